// What the tests that run the test command provider as a real process share:
// a port for it and a 0755 folder for its lock and log files, removed with
// what it holds.

#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "testvault/TestVaultFixture.h"

namespace cmdprovider_kit {

// A free port on 127.0.0.1 for the provider, below the ephemeral range.
inline int FreePort() {
    return TestVaultFreePort("127.0.0.1");
}

class Folder {
public:
    explicit Folder(std::string const& prefix, std::string const& base = "/tmp") {
        std::string pattern = base + "/" + prefix + "-XXXXXX";
        if (char* made = ::mkdtemp(pattern.data()))
            m_path = made;
        ::chmod(m_path.c_str(), 0755);
    }
    ~Folder() {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    Folder(Folder const&) = delete;
    Folder& operator=(Folder const&) = delete;
    std::string const& Path() const { return m_path; }

private:
    std::string m_path;
};

}  // namespace cmdprovider_kit
