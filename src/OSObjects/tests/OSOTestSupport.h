#pragma once
// Fixtures shared by the OS-object tests: a private temporary folder, a
// capture of the records that reach the generic component logger, a child
// process runner and a helper that returns the exception a call throws.

#include <gtest/gtest.h>

#include <sys/types.h>
#include <functional>
#include <string>
#include <vector>

// A folder made with mkdtemp, removed with everything in it at the end.
class OSOTempDir {
public:
    OSOTempDir();
    ~OSOTempDir();
    std::string const& Path() const { return m_path; }
    std::string File(std::string const& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Maps the generic component logger's OS-object categories to themselves
// and records every record it writes. One capture at a time.
class OSOLogCapture {
public:
    struct Record {
        unsigned int requested;
        std::string text;
        std::string sourceClass;
    };
    explicit OSOLogCapture(std::vector<unsigned int> categories);
    ~OSOLogCapture();
    std::vector<Record> const& Records() const;
    size_t CountWithMask(unsigned int mask) const;
};

// Runs `body` in a forked child, which exits with its result.
pid_t OSOSpawn(std::function<int()> body);
// Waits for the child; its exit code, or 128 + signal.
int OSOWaitExit(pid_t pid);

// The exception of type E that `call` throws; a test failure when it throws
// nothing (other exception types pass through and fail the test).
template <class E, class F>
E OSOThrown(F&& call) {
    try {
        call();
    } catch (E const& e) {
        return e;
    }
    ADD_FAILURE() << "expected exception was not thrown";
    throw std::runtime_error("expected exception was not thrown");
}
