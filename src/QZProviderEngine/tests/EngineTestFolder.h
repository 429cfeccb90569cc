#pragma once
// A private folder (0700) for one test, removed with everything in it.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

class EngineTestFolder : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kwd-engine-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::string Path(std::string const& name) const { return folder + "/" + name; }
    static std::string Read(std::string const& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void Write(std::string const& path, std::string const& bytes) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }
    static mode_t Mode(std::string const& path) {
        struct stat status {};
        return ::lstat(path.c_str(), &status) == 0 ? (status.st_mode & 07777) : 0;
    }
    std::string folder;
};
