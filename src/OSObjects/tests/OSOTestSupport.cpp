/*
 * Implements the fixtures, with one process-wide record list behind the log capture: the logger is
 * given the plain function Collect, which appends to g_records under g_lock, and starting a
 * capture empties what an earlier one gathered. The child helpers work as a pair: OSOSpawn turns
 * the body's result into an exit code and OSOWaitExit decodes it.
 */
#include "OSObjects/tests/OSOTestSupport.h"

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogMessageInfo.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGenGplLogger.h"

#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>

namespace {
std::mutex g_lock;
std::vector<OSOLogCapture::Record> g_records;

void Collect(CQZGLogMessageInfo& record) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_records.push_back({record.GetRequestedLogCategoryMask(), record.GetLogMessage(),
                         record.GetSourceClassName()});
}
}  // namespace

OSOTempDir::OSOTempDir() {
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/oso_test_XXXXXX";
    char* made = ::mkdtemp(pattern);
    if (made == nullptr)
        throw std::runtime_error("mkdtemp failed");
    m_path = made;
}

OSOTempDir::~OSOTempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

OSOLogCapture::OSOLogCapture(std::vector<unsigned int> categories) {
    std::map<unsigned int, unsigned int> map;
    for (unsigned int c : categories)
        map[c] = c;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        g_records.clear();
    }
    CQZGenGplLogger::Instance()->InitLogger(&Collect, map, "", "");
}

OSOLogCapture::~OSOLogCapture() {
    CQZGenGplLogger::Instance()->ResetLogger();
}

std::vector<OSOLogCapture::Record> const& OSOLogCapture::Records() const {
    return g_records;
}

size_t OSOLogCapture::CountWithMask(unsigned int mask) const {
    std::lock_guard<std::mutex> hold(g_lock);
    size_t count = 0;
    for (auto const& r : g_records)
        count += (r.requested & mask) != 0;
    return count;
}

pid_t OSOSpawn(std::function<int()> body) {
    pid_t pid = ::fork();
    if (pid == 0) {
        int code = 99;
        try {
            code = body();
        } catch (...) {
            // An exception must not unwind further, or the child would go on running its copy of
            // the test program; it becomes exit code 98.
            code = 98;
        }
        ::_exit(code);
    }
    return pid;
}

int OSOWaitExit(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) == -1) {
        if (errno != EINTR)
            return -1;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // Reached for a child ended by a signal: signal 9 gives 137.
    return 128 + WTERMSIG(status);
}
