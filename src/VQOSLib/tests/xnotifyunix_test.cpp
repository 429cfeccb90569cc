/*
 * Tests the service manager notifications and the watchdog interval, both steered by environment
 * variables. Each case sets its variables through a scoped Environment, calls the library and
 * compares the result; for delivery, a Receiver bound in the same process reads the datagram back.
 * The receiver must be bound before the send, and the variables must be gone before the next case,
 * which the scopes ensure.
 */
#include "VQOSLib/xnotifyunix.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <stddef.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "xtempfolder.h"

namespace {

// A service manager's end of the datagrams, bound to `name` (a path, or
// "@..." for an abstract name).
class Receiver {
public:
    // Needs a non-empty name that fits in sun_path. A failed bind is only recorded, for the test
    // to check through bound().
    explicit Receiver(const std::string& name) {
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, name.data(), name.size());
        const bool abstract = name[0] == '@';
        if (abstract)
            address.sun_path[0] = '\0';
        // The length tells the two kinds of name apart. A path counts its terminator: "/a" gives
        // the offset of sun_path plus 3. An abstract name counts exactly its own bytes, since a
        // further zero would become part of the name: "@ab" also gives plus 3, with the "@" turned
        // into a zero byte.
        bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&address),
                      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size() +
                                             (abstract ? 0 : 1))) == 0;
        // Limits the wait in Take() to two seconds, so a datagram that never arrives fails the
        // comparison instead of hanging the test.
        timeval wait{2, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    }
    ~Receiver() { close(fd_); }
    bool bound() const { return bound_; }
    // Gives an empty string on a timeout or an error; a datagram beyond 512 bytes would be cut.
    std::string Take() const {
        char buffer[512];
        const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
        return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : std::string();
    }

private:
    int fd_ = -1;
    bool bound_ = false;
};

// Sets the variables for one case and takes them away after it.
struct Environment {
    // Keeps the name's pointer, not a copy, so the string must outlive this object. A null value
    // unsets the variable.
    Environment(const char* name, const char* value) : name_(name) {
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~Environment() { unsetenv(name_); }
    const char* name_;
};

TEST(XNotifyUnixTest, TheDatagramReachesAPathOrAnAbstractName) {
    XTempFolder folder;
    // The process id keeps test programs running at the same time from binding the same abstract
    // name.
    const std::string abstract = "@xnotify-test-" + std::to_string(getpid());
    for (const std::string& name : {folder / "notify.sock", abstract}) {
        SCOPED_TRACE(name);
        Receiver receiver(name);
        ASSERT_TRUE(receiver.bound()) << std::strerror(errno);
        Environment socket("NOTIFY_SOCKET", name.c_str());
        EXPECT_TRUE(XServiceManagerListens());
        EXPECT_EQ(XNotifyServiceManager("READY=1\nSTATUS=3 passwords cached"), 1);
        EXPECT_EQ(receiver.Take(), "READY=1\nSTATUS=3 passwords cached");
    }
}

TEST(XNotifyUnixTest, NamesThatReachNoSocket) {
    XTempFolder folder;
    struct Case {
        const char* what;
        std::string name;  // the variable's value; "-" for none at all
        int result;
        int error;  // errno after a failure
    } const cases[] = {
        {"no variable", "-", 0, 0},
        {"an empty variable", "", 0, 0},
        {"a relative path", "notify.sock", -1, EINVAL},
        {"a path beyond a socket address", "/" + std::string(sizeof(sockaddr_un{}.sun_path), 'a'),
         -1, ENAMETOOLONG},
        {"nobody listens", folder / "none.sock", -1, ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Environment socket("NOTIFY_SOCKET", c.name == "-" ? nullptr : c.name.c_str());
        // Any non-empty value counts as listening, even one whose send then fails with -1.
        EXPECT_EQ(XServiceManagerListens(), c.result != 0);
        errno = 0;
        EXPECT_EQ(XNotifyServiceManager("READY=1"), c.result);
        if (c.result < 0) {
            EXPECT_EQ(errno, c.error);
        }
    }
}

TEST(XNotifyUnixTest, TheWatchdogIsThisProcesssOnly) {
    const std::string self = std::to_string(getpid());
    // Any id but our own will do; no such process has to exist.
    const std::string other = std::to_string(getpid() + 1);
    struct Case {
        const char* usec;  // null: unset
        const char* pid;   // null: unset
        uint64_t micros;
    } const cases[] = {
        {"30000000", nullptr, 30000000},
        {"30000000", self.c_str(), 30000000},
        {"30000000", other.c_str(), 0},
        {"30000000", "12x", 0},
        {nullptr, nullptr, 0},
        {"", nullptr, 0},
        {"-5", nullptr, 0},
        {"15s", nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.usec ? c.usec : "(unset)") + " " + (c.pid ? c.pid : "(unset)"));
        Environment usec("WATCHDOG_USEC", c.usec);
        Environment pid("WATCHDOG_PID", c.pid);
        EXPECT_EQ(XServiceWatchdogMicros(), c.micros);
    }
}

}  // namespace
