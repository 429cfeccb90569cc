#include "CLP/CLPStandardOptions.h"
#include "CLPBuildCommit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<const char*> Line(std::vector<const char*> args) {
    args.insert(args.begin(), "prog");
    return args;
}

// Only the first argument, written exactly so, is one of the two: a later
// one may be an option's value or a word of a command the program runs.
TEST(CLPStandardOptions, TheFirstArgumentExactlyAsWritten) {
    struct Case {
        std::vector<const char*> args;
        int option;
    } const cases[] = {
        {{}, CLP_STANDARD_NONE},
        {{"--help"}, CLP_STANDARD_HELP},
        {{"--version"}, CLP_STANDARD_VERSION},
        {{"--help", "-mode", "CONSOLE"}, CLP_STANDARD_HELP},
        {{"-mode", "--help"}, CLP_STANDARD_NONE},
        {{"ls", "--version"}, CLP_STANDARD_NONE},
        {{"--HELP"}, CLP_STANDARD_NONE},
        {{"-help"}, CLP_STANDARD_NONE},
        {{"--help=all"}, CLP_STANDARD_NONE},
        {{"--versions"}, CLP_STANDARD_NONE},
        {{"-?"}, CLP_STANDARD_NONE},
        {{""}, CLP_STANDARD_NONE},
    };
    for (const Case& c : cases) {
        std::vector<const char*> const line = Line(c.args);
        EXPECT_EQ(c.option, CLPFindStandardOption(static_cast<int>(line.size()), line.data()))
            << (c.args.empty() ? "(none)" : c.args[0]);
    }
    EXPECT_EQ(CLP_STANDARD_NONE, CLPFindStandardOption(0, nullptr));
}

// "--help" runs the program's usage printer, "--version" prints the version
// line; both say they answered. Anything else prints nothing.
TEST(CLPStandardOptions, TheAnswerIsTheUsageOrTheVersionLine) {
    struct Case {
        const char* arg;
        bool answered;
        int usages;
        std::string out;
    } const cases[] = {
        {"--help", true, 1, ""},
        {"--version", true, 0, "prog version 9.80.0.94 (commit " CLP_BUILD_COMMIT ")\n"},
        {"-?", false, 0, ""},
        {"file.cred", false, 0, ""},
    };
    for (const Case& c : cases) {
        int usages = 0;
        std::vector<const char*> const line = Line({c.arg});
        testing::internal::CaptureStdout();
        int const status = CLPAnswerStandardOption(
            static_cast<int>(line.size()), line.data(), "prog",
            [](void* data) { ++*static_cast<int*>(data); }, &usages, 7);
        EXPECT_EQ(c.out, testing::internal::GetCapturedStdout()) << c.arg;
        EXPECT_EQ(c.answered ? 0 : CLP_NOT_ANSWERED, status) << c.arg;
        EXPECT_EQ(c.usages, usages) << c.arg;
    }
}

}  // namespace
