// A 32-bit application: the C program of the 32-bit tree (build/i386),
// linked with the 32-bit libqorlin, asks this build's daemon for a password
// and is authenticated by its own path, as any application.

#include <gtest/gtest.h>

#include <elf.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "I386Tree.h"
#include "KeywardRoadFixture.h"
#include "OSObjects/tests/OSOChildProcess.h"

namespace {

using namespace keyward_road;

std::string const kClient = std::string(KEYWARD_I386_DIR) + "/src/Qorlin/CQorlin/qorlin_c_client";
std::string const kLibrary = std::string(KEYWARD_I386_DIR) + "/lib/libqorlin.so";

// Whether the file is a 32-bit x86 ELF object.
bool IsI386(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    Elf32_Ehdr header{};
    in.read(reinterpret_cast<char*>(&header), sizeof header);
    return in.good() && std::string(reinterpret_cast<char*>(header.e_ident), 4) == ELFMAG &&
           header.e_ident[EI_CLASS] == ELFCLASS32 && header.e_machine == EM_386;
}

TEST(Qorlin32, A32BitApplicationGetsItsPasswordFromTheDaemon) {
    KEYWARD_REQUIRE_I386_TREE(std::filesystem::exists(kClient));
    EXPECT_TRUE(IsI386(kClient));
    EXPECT_TRUE(IsI386(kLibrary));
    // The daemon and the Vault of this build: without them the test fails.
    ASSERT_TRUE(std::filesystem::exists(Bin("keyward")));
    RoadExtras extras;
    extras.metadataPaths = {std::filesystem::canonical(kClient).string()};
    Road road(-1, "", extras);
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error;
    ShellRun run = Shell(kClient + " " + std::to_string(road.Port()) + " PassProps.UserName");
    EXPECT_EQ(0, run.status) << run.out;
    EXPECT_NE(run.out.find("password: S3cr3t,"), std::string::npos) << run.out;
    // Another 32-bit program at a path the application does not name is refused.
    std::string const copy = road.Logs() + "/../other_client";
    ASSERT_TRUE(osotest::CopyClosedOnExec(kClient, copy));
    ShellRun const other = Shell(copy + " " + std::to_string(road.Port()) + " PassProps.UserName");
    EXPECT_NE(0, other.status);
    EXPECT_EQ(other.out.find("S3cr3t"), std::string::npos) << other.out;
    EXPECT_EQ(0, road.Stop()) << road.Output();
}

}  // namespace
