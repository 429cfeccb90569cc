// What the tests that run the test command provider as a real process share:
// a port for it, a 0755 folder for its lock and log files, removed with what
// it holds, and the provider itself as a child process.

#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

inline std::string Slurp(std::string const& path) {
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// The test provider `program` as a child process with `args`, its
// ZEL_TEMP_FOLDER `folder` and its log <folder>/provider.log, as `uid` when
// one is given; ready once it printed "ready", killed with the object
// unless Wait() saw its end.
class Provider {
public:
    Provider(std::string const& program, std::vector<std::string> args, std::string const& folder,
             uid_t uid = static_cast<uid_t>(-1))
        : m_port(FreePort()), m_log(folder + "/provider.log") {
        int out[2];
        if (::pipe(out) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::setenv("ZEL_TEMP_FOLDER", folder.c_str(), 1);
            if (uid != static_cast<uid_t>(-1)) {
                ::close(::open(m_log.c_str(), O_WRONLY | O_CREAT, 0666));
                ::chmod(m_log.c_str(), 0666);
                if (::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0)
                    ::_exit(126);
            }
            std::vector<std::string> all = {program, "--port", std::to_string(m_port), "--log",
                                            m_log};
            all.insert(all.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (std::string& a : all)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        char ready[6] = {};
        m_ready = ::read(out[0], ready, 6) == 6;
        ::close(out[0]);
    }
    ~Provider() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    Provider(Provider const&) = delete;
    Provider& operator=(Provider const&) = delete;
    bool Ready() const { return m_ready; }
    // Waits for the provider's end; its exit status (128 + signal).
    int Wait() {
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::string Port() const { return std::to_string(m_port); }
    int PortNumber() const { return m_port; }
    std::string Log() const { return Slurp(m_log); }

private:
    int m_port;
    std::string m_log;
    pid_t m_pid = -1;
    bool m_ready = false;
};

}  // namespace cmdprovider_kit
