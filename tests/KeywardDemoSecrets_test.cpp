// The README's demo keeps its secrets off every command line, where any user
// of the host reads them (/proc/PID/cmdline, `ps`): each program it starts
// records its arguments before it runs, and no record holds the provider's
// or the application's password of the demo's seed.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <string>

#include "KeywardRoadFixture.h"

namespace {

using keyward_road::ShellRun;
using ::testing::HasSubstr;
using ::testing::Not;

TEST(KeywardDemo, NoSecretGoesOnACommandLine) {
    SystemTempFolder folder;
    std::string const bin = folder.File("bin");
    std::string const arguments = folder.File("arguments.txt");
    std::filesystem::create_directory(bin);
    // In place of each program, one that writes its arguments (one line per
    // run) and becomes the program.
    for (char const* program : {"testvault", "keyward", "Mintcard", "qorlincmd"}) {
        std::string const wrapper = bin + "/" + program;
        folder.Write("bin/" + std::string(program), "#!/bin/bash\nprintf '%s ' \"$0\" \"$@\" >>" +
                                                        arguments + "\necho >>" + arguments +
                                                        "\nexec " + KEYWARD_BINARY_DIR + "/bin/" +
                                                        program + " \"$@\"\n");
        ::chmod(wrapper.c_str(), 0755);
    }
    // The daemon starts its reader from beside its own image (the build's,
    // once the wrapper has run it); the demo asks for it in its folder.
    std::filesystem::create_symlink(std::string(KEYWARD_BINARY_DIR) + "/bin/keyward-reader",
                                    bin + "/keyward-reader");
    std::string const steps = folder.File("demo-steps.txt");
    ShellRun const demo = keyward_road::RunDemo(bin, steps, "KEYWARD_DEMO_KEEP=1");
    std::string const said = SystemTempFolder::Read(steps);
    EXPECT_EQ(0, demo.status) << demo.out << "\n" << said;
    EXPECT_EQ("S3cr3t", demo.out) << said;

    // The kept folder holds the seed with both passwords.
    std::smatch kept;
    ASSERT_TRUE(std::regex_search(said, kept, std::regex("files and logs kept in (\\S+)"))) << said;
    std::string const work = kept[1];
    std::string const seed = SystemTempFolder::Read(work + "/vault/seed.ini");
    std::smatch passwords;
    std::regex const password("Password = \"([^\"]+)\"");
    std::vector<std::string> secrets;
    for (auto at = std::sregex_iterator(seed.begin(), seed.end(), password);
         at != std::sregex_iterator(); ++at)
        secrets.push_back((*at)[1]);
    std::error_code ignored;
    std::filesystem::remove_all(work, ignored);
    ASSERT_EQ(2u, secrets.size()) << seed;

    std::string const recorded = SystemTempFolder::Read(arguments);
    for (char const* program : {"testvault", "keyward", "Mintcard", "qorlincmd"})
        EXPECT_THAT(recorded, HasSubstr(bin + "/" + program)) << recorded;
    for (std::string const& secret : secrets)
        EXPECT_THAT(recorded, Not(HasSubstr(secret))) << recorded;
}

}  // namespace
