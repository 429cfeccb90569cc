// Test support of the transport's wire utilities: a private folder for the
// files a test writes, the Unicode layer started with UTF-8 (file names are
// Unicode strings), file helpers and the gzip command line as the
// independent peer of the gzip layer.
#pragma once

#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Owbglbl/tests/WireBytes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

class WireFileFixture : public ::testing::Test {
protected:
    void SetUp() override {
        SQZGI18NGlobal settings;
        settings.m_strCodepageName = "UTF-8";
        CQZGI18NString::s_I18NGlobal = settings;
        CQZGI18NString::Init(settings);
        char pattern[] = "/tmp/owbglblwire-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        folder_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        if (CQZGI18NString::s_bInitialized)
            CQZGI18NString::Term();
        CQZGI18NString::s_I18NGlobal = SQZGI18NGlobal();
    }

    std::string Path(const std::string& leaf) const { return folder_ + "/" + leaf; }
    static CQZGI18NString Name(const std::string& path) {
        CQZGI18NString name;
        name.SetUTF8(path.c_str(), -2);
        return name;
    }
    static void WriteFile(const std::string& path, const wire::Bytes& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(out.good()) << path;
    }
    static wire::Bytes ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return wire::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Runs a shell command line; its exit status.
    static int Run(const std::string& command) {
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    static bool HaveGzipTool() { return Run("gzip --version >/dev/null 2>&1") == 0; }

    // Bytes that compress poorly (a linear congruential sequence), so that
    // deflate's output reaches the file while the input is still coming.
    static wire::Bytes Noise(std::size_t count, std::uint32_t seed = 1) {
        wire::Bytes out(count);
        for (auto& b : out) {
            seed = seed * 1103515245u + 12345u;
            b = static_cast<unsigned char>(seed >> 16);
        }
        return out;
    }
    // Lines of text that compress well.
    static wire::Bytes Lines(std::size_t count) {
        std::string text;
        for (std::size_t i = 0; text.size() < count; ++i)
            text += "line " + std::to_string(i) + " of the compressed test content\n";
        text.resize(count);
        return wire::Text(text);
    }

    std::string folder_;
};
