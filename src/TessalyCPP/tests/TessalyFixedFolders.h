// The set-up tool's fixed folders (/etc/opt/TOLXzel, /var/opt/TOLXzel,
// /var/tmp/zel-install-logs and their RUX twins) for tests: a child process
// enters a private mount namespace in which /etc/opt, /var/opt and /var/tmp
// are folders of the test's scratch folder, so the tool writes there and the
// machine's own folders stay as they are. Needs root (CAP_SYS_ADMIN).
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace tessaly_test {

// A scratch folder standing in for the three system folders.
class FixedFolders {
public:
    FixedFolders() {
        char folder[] = "/tmp/tessaly_fixed_XXXXXX";
        if (::mkdtemp(folder) != nullptr)
            m_root = folder;
        for (char const* name : {"etc_opt", "var_opt", "var_tmp"})
            std::filesystem::create_directory(m_root + "/" + name);
        ::chmod((m_root + "/var_tmp").c_str(), 01777);
    }
    ~FixedFolders() {
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    FixedFolders(FixedFolders const&) = delete;
    FixedFolders& operator=(FixedFolders const&) = delete;

    std::string const& Root() const { return m_root; }
    // Where a path under one of the three folders lies outside the namespace.
    std::string Outside(std::string const& path) const {
        for (auto const& [system, mine] : Map())
            if (path.rfind(system, 0) == 0)
                return m_root + "/" + mine + path.substr(std::strlen(system));
        return path;
    }
    void Write(std::string const& path, std::string const& content) const {
        std::filesystem::create_directories(std::filesystem::path(Outside(path)).parent_path());
        std::ofstream(Outside(path)) << content;
    }
    std::string Read(std::string const& path) const {
        std::ifstream in(Outside(path));
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // In a child: the private namespace over the scratch folders; false
    // when it cannot be made.
    bool Enter() const {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return false;
        for (auto const& [system, mine] : Map())
            if (::mount((m_root + "/" + mine).c_str(), system, nullptr, MS_BIND, nullptr) != 0)
                return false;
        return true;
    }

    // Runs `body` in a forked child inside the namespace; its exit status,
    // or 125 when the namespace could not be made.
    int RunInside(std::function<int()> const& body) const {
        pid_t const child = ::fork();
        if (child == 0)
            ::_exit(Enter() ? body() : 125);
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    static std::vector<std::pair<char const*, char const*>> Map() {
        return {{"/etc/opt", "etc_opt"}, {"/var/opt", "var_opt"}, {"/var/tmp", "var_tmp"}};
    }
    std::string m_root;
};

// Whether a failed namespace may be skipped: never under CI.
inline bool UnderCI() {
    char const* ci = std::getenv("CI");
    return ci != nullptr && std::strcmp(ci, "true") == 0;
}

}  // namespace tessaly_test
