#pragma once
// Fixtures shared by the cross-component tests: a private temporary folder
// (mkdtemp, removed with its content), file reading, and the start of the
// Unicode string layer and of the cryptography library as the daemon does
// it at start-up.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Cryptolib/vqcpdef.h"
#include "Cryptolib/vqcrypto_init.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/SQZGI18NGlobal.h"

class SystemTempFolder {
public:
    SystemTempFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "keyward-system-XXXXXX").string();
        if (char* made = mkdtemp(pattern.data()))
            m_path = made;
    }
    ~SystemTempFolder() {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    SystemTempFolder(SystemTempFolder const&) = delete;
    SystemTempFolder& operator=(SystemTempFolder const&) = delete;

    std::string const& Path() const { return m_path; }
    std::string File(std::string const& name) const { return m_path + "/" + name; }
    std::string Write(std::string const& name, std::string const& content) const {
        std::ofstream(File(name), std::ios::binary) << content;
        return File(name);
    }
    // Every regular file below the folder, with its whole content.
    std::vector<std::pair<std::string, std::string>> AllFiles() const {
        std::vector<std::pair<std::string, std::string>> files;
        for (auto const& entry : std::filesystem::recursive_directory_iterator(m_path))
            if (entry.is_regular_file())
                files.emplace_back(entry.path().string(), Read(entry.path().string()));
        return files;
    }
    static std::string Read(std::string const& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static std::vector<std::string> Lines(std::string const& path) {
        std::vector<std::string> lines;
        std::istringstream in(Read(path));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

private:
    std::string m_path;
};

// The Unicode layer runs once for the whole program (the daemon starts it
// once and never stops it); texts here are UTF-8 only, so the code page does
// not matter.
inline void SystemStartUnicodeLayer() {
    setenv("LANG", "C.UTF-8", 1);
    if (!CQZGI18NString::s_bInitialized)
        CQZGI18NString::Init(SQZGI18NGlobal());
}

// The cryptography library without FIPS mode and with its default
// providers, for the length of one test.
class SystemCryptoLibrary {
public:
    SystemCryptoLibrary() {
        EXPECT_EQ(vqcrypto_init_ex(0), VQCRYPTO_OK);
        EXPECT_EQ(vqcpdef_register_all_algs(), VQCRYPTO_OK);
    }
    ~SystemCryptoLibrary() { vqcrypto_shutdown(); }
    SystemCryptoLibrary(SystemCryptoLibrary const&) = delete;
    SystemCryptoLibrary& operator=(SystemCryptoLibrary const&) = delete;
};
