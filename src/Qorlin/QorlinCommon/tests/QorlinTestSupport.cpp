#include "Qorlin/QorlinCommon/tests/QorlinTestSupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>

QorlinTempFolder::QorlinTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qorlin-XXXXXX").string();
    if (char* made = ::mkdtemp(pattern.data()))
        m_path = made;
}

QorlinTempFolder::~QorlinTempFolder() {
    std::error_code ignored;
    if (!m_path.empty())
        std::filesystem::remove_all(m_path, ignored);
}

std::string QorlinTempFolder::Write(std::string const& name, std::string const& content) const {
    std::string const path = m_path + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

extern char** environ;

QorlinOutcome QorlinRunProgram(char const* path, char const* name,
                               std::vector<std::string> const& args,
                               std::vector<std::string> const& extraEnv) {
    QorlinTempFolder folder;
    std::string const out = folder.Path() + "/out", err = folder.Path() + "/err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT, 0600);
    std::vector<char*> argv{const_cast<char*>(name)};
    for (std::string const& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> env;
    for (std::string const& entry : extraEnv)
        env.push_back(const_cast<char*>(entry.c_str()));
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string_view const name(*entry, std::strcspn(*entry, "="));
        if (std::none_of(extraEnv.begin(), extraEnv.end(), [&](std::string const& given) {
                return given.compare(0, given.find('='), name) == 0;
            }))
            env.push_back(*entry);
    }
    env.push_back(nullptr);
    QorlinOutcome run;
    if (posix_spawn(&run.pid, path, &actions, nullptr, argv.data(), env.data()) == 0) {
        int status = 0;
        while (::waitpid(run.pid, &status, 0) < 0 && errno == EINTR) {
        }
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = QorlinReadFile(out);
    run.err = QorlinReadFile(err);
    return run;
}

std::string QorlinReadFile(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int QorlinOpenDescriptors() {
    int count = 0;
    for (auto const& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

CQZGException QorlinRaised(std::function<void()> const& call) {
    try {
        call();
    } catch (CQZGException const& e) {
        return e;
    }
    ADD_FAILURE() << "no exception was raised";
    return CQZGException();
}
