// The caller is the process that holds the connection, checked so that it
// cannot change between the check and the answer: attacks by a second OS
// user against the real daemon and test Vault, and the genuine callers
// that must still be served.
//
// The application A is the tests' C client of libqorlin, copied with the
// library into a stage that the attacker can read; applications name it
// by path (PeerPath), by hash (PeerHash), and OS users (PeerRoot: "root",
// PeerNobody: "nobody"). The daemon and every client share one 1777 lock
// folder of the stage (ZEL_TEMP_FOLDER).

#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AttackFixture.h"
#include "KeywardRawClient.h"

namespace {

using namespace keyward_attack;
using keyward_road::Bin;
using keyward_road::CClient;
using keyward_road::Road;
using keyward_road::RoadExtras;
using testing::HasSubstr;

constexpr char kQuery[] = "Safe=S1;Folder=Root;Object=o1";
// The refusal of a holder whose socket has a reference no table shows.
constexpr char kUnplaced[] = "a reference no descriptor table shows";

// A listener that never answers: a client sent to it waits for ever.
class SilentListener {
public:
    SilentListener() {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_fd, 16);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size);
        m_port = ntohs(address.sin_port);
    }
    ~SilentListener() { ::close(m_fd); }
    SilentListener(SilentListener const&) = delete;
    SilentListener& operator=(SilentListener const&) = delete;
    std::string Port() const { return std::to_string(m_port); }

private:
    int m_fd = -1;
    int m_port = 0;
};

// The stage with A, its library and the tests' other programs, the lock
// folder, and the road whose daemon looks for lock files there.
class PeerRoad {
public:
    PeerRoad()
        : m_locks(m_stage.File("locks")),
          m_app(m_stage.Copy(CClient(), "app")),
          m_threads(m_stage.Copy(Bin("keyward_threads_client"), "threads")),
          m_spy(m_stage.Copy(Bin("spy.so"), "spy.so", 0644)),
          m_road(-1, "", Extras()) {
        m_stage.Folder("lib");
        m_stage.Copy(std::string(KEYWARD_BINARY_DIR) + "/lib/libqorlin.so", "lib/libqorlin.so");
        m_stage.Folder("locks", 01777);
    }
    // Starts the daemon with the stage's lock folder; false with `error`.
    bool Start(std::string* error) {
        ::setenv("ZEL_TEMP_FOLDER", m_locks.c_str(), 1);
        bool const started = m_road.Start(error);
        ::unsetenv("ZEL_TEMP_FOLDER");
        return started;
    }

    Road& Daemon() { return m_road; }
    Stage const& Staged() const { return m_stage; }
    std::string const& App() const { return m_app; }
    std::string const& Threads() const { return m_threads; }
    std::string const& Spy() const { return m_spy; }
    std::string const& Locks() const { return m_locks; }
    std::string Port() const { return std::to_string(m_road.Port()); }
    // What every program of the stage runs with: the library beside it
    // (LD_LIBRARY_PATH, which is not refused), the lock folder, and a
    // sanitizer that neither minds a preloaded library nor traces the
    // process itself at its end.
    std::vector<std::string> Env() const {
        return {"LD_LIBRARY_PATH=" + m_stage.File("lib"), "ZEL_TEMP_FOLDER=" + m_locks,
                "ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0"};
    }
    // Where the daemon's logs stand now, and what they hold from there on
    // (the console log, with the refusals and their reasons, then the
    // trace).
    struct Mark {
        size_t console = 0, trace = 0;
    };
    Mark LogsNow() const {
        return {m_road.Log("KWDConsole.log").size(), m_road.Log("KWDTrace.log").size()};
    }
    std::string LogsSince(Mark const& from) const {
        std::string const console = m_road.Log("KWDConsole.log");
        std::string const trace = m_road.Log("KWDTrace.log");
        return (from.console < console.size() ? console.substr(from.console) : "") +
               (from.trace < trace.size() ? trace.substr(from.trace) : "");
    }

private:
    RoadExtras Extras() const {
        RoadExtras extras;
        extras.apps = {{"PeerPath", Metadata("pathauth", {m_app})},
                       {"PeerHash", Metadata("hashauth", {RequirementSha1(m_app)})},
                       {"PeerRoot", Metadata("osuserauth", {"root"})},
                       {"PeerNobody", Metadata("osuserauth", {NobodyName()})},
                       {"PeerThreads", Metadata("pathauth", {m_threads})}};
        // The test program itself, the genuine raw client of the lock-file test.
        extras.metadataPaths = {std::filesystem::read_symlink("/proc/self/exe").string()};
        return extras;
    }

    Stage m_stage;
    std::string m_locks;
    std::string m_app;
    std::string m_threads;
    std::string m_spy;
    Road m_road;
};

// Each attack as the second user: no password, and the daemon's refusal
// names its reason.
//  - lockexec: a child takes the connection's lock file and runs A, which
//    inherits the socket; the attacker sends and reads.
//  - inflight: A inherits the socket while the attacker keeps its own
//    descriptor in flight, so that A alone holds it when the daemon looks:
//    the reference in flight is held where no table shows it (or, while the
//    attacker has taken it back for a glance, the socket is held by two).
//  - addfd: A runs under the attacker's filter with a user-notification
//    listener; at A's first socket() the attacker puts its connection into
//    A's table (close-on-exec, after A's exec) and hides its own reference
//    in a ring's registered files or in a message in flight to itself: A's
//    is the one table that holds the socket, and the reference no table
//    shows refuses it.
//  - set-uid: a child keeps the lock and the socket and runs the set-uid
//    /usr/bin/passwd, which waits at its prompt (effective uid 0, real uid
//    the attacker's; run as "nobody", since passwd ends at once for a uid
//    without a passwd entry).
//  - ptrace-attach: A run under the attacker's debugger.
//  - preload: A run with LD_PRELOAD naming the attacker's library.
//  - supervised: A run under a seccomp filter of its own (laid before the
//    exec) whose listener the attacker holds: every socket() of A is handed
//    to the attacker, who lets it go on (and could answer it with a
//    descriptor of its own).
TEST(AttackPeer, AProcessThatMayHaveRunAnotherImageOrCarriesForeignCodeIsRefused) {
    PeerRoad peer;
    std::string error;
    ASSERT_TRUE(peer.Start(&error)) << error;
    SilentListener silent;  // where A, run by the attacker's child, waits
    std::string const hostile = peer.Staged().Copy(HostileProgram(), "keyward_hostile");
    struct Case {
        char const* what;
        int uid;
        std::vector<std::string> args;  // after the program
        std::string reason;             // in the daemon's refusal
        std::string output;             // in the attacker's output
        std::string otherReason = "";   // taken in its place (empty: none)
    } const cases[] = {
        {"lockexec, path",
         kAttackerUid,
         {"lockexec", peer.Port(), "PeerPath", kQuery, peer.App(), silent.Port()},
         "which is not close-on-exec",
         ""},
        {"lockexec, hash",
         kAttackerUid,
         {"lockexec", peer.Port(), "PeerHash", kQuery, peer.App(), silent.Port()},
         "which is not close-on-exec",
         ""},
        {"inflight, path",
         kAttackerUid,
         {"inflight", peer.Port(), "PeerPath", kQuery, peer.App(), silent.Port()},
         kUnplaced,
         "",
         "is held by 2 processes"},
        {"inflight, hash",
         kAttackerUid,
         {"inflight", peer.Port(), "PeerHash", kQuery, peer.App(), silent.Port()},
         kUnplaced,
         "",
         "is held by 2 processes"},
        {"addfd, the connector's reference in a ring",
         kAttackerUid,
         {"addfd", peer.Port(), "PeerPath", kQuery, "ring", peer.App(), silent.Port()},
         kUnplaced,
         ""},
        {"addfd, the connector's reference in flight",
         kAttackerUid,
         {"addfd", peer.Port(), "PeerPath", kQuery, "flight", peer.App(), silent.Port()},
         kUnplaced,
         "",
         "is held by 2 processes"},
        {"set-uid passwd, OS user root",
         kNobody,
         {"lockexec", peer.Port(), "PeerRoot", kQuery, "/usr/bin/passwd"},
         "real uid " + std::to_string(kNobody) + ", effective uid 0",
         ""},
        {"debugger attached to A",
         kAttackerUid,
         {"ptrace-attach", peer.Port(), "PeerPath", kQuery, peer.App()},
         "is traced by process",
         "traced client ended"},
        {"LD_PRELOAD of the attacker's library",
         kAttackerUid,
         {"preload", peer.Port(), "PeerPath", kQuery, peer.App(), peer.Spy()},
         "was started with LD_PRELOAD naming [" + peer.Spy() + "]",
         "spy: loaded into process"},
        {"A's system calls answered by the attacker",
         kAttackerUid,
         {"supervised", peer.Port(), "PeerPath", kQuery, peer.App()},
         "can answer its system calls by user notification",
         "supervised client ended"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        PeerRoad::Mark const from = peer.LogsNow();
        std::vector<std::string> argv{hostile};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        Outcome const run = RunAs(c.uid, argv, peer.Env(), peer.Staged().Path());
        EXPECT_EQ(kHostileRefused, run.status) << run.out;
        EXPECT_THAT(run.out, testing::Not(HasSubstr("S3cr3t")));
        EXPECT_THAT(run.out, HasSubstr(c.output));
        std::string const trace = peer.LogsSince(from);
        EXPECT_THAT(trace, HasSubstr("087E Application authentication failure"));
        if (c.otherReason.empty())
            EXPECT_THAT(trace, HasSubstr(c.reason));
        else
            EXPECT_THAT(trace, testing::AnyOf(HasSubstr(c.reason), HasSubstr(c.otherReason)));
    }
    EXPECT_EQ(0, peer.Daemon().Stop()) << peer.Daemon().Output();
}

// The same A and the library, run as "nobody" with LD_LIBRARY_PATH, is
// served by path, by hash and by OS user; so is A with a library of root's
// preloaded, A under a seccomp filter that refuses a few calls with an
// error, A under filters as a service manager's system call filter lays
// (errors and kills), and eight requests at once from one client with
// threads.
TEST(AttackPeer, GenuineClientsOfTheLibraryAreServed) {
    PeerRoad peer;
    std::string error;
    ASSERT_TRUE(peer.Start(&error)) << error;
    std::string const hostile = peer.Staged().Copy(HostileProgram(), "keyward_hostile");
    auto const filtered = [&](char const* filter) {
        return std::vector<std::string>{hostile, "filtered", peer.Port(), "PeerPath",
                                        kQuery,  filter,     peer.App()};
    };
    Dl_info libc{};
    ASSERT_NE(0, ::dladdr(reinterpret_cast<void*>(&std::printf), &libc));
    std::string const rootLibrary = std::filesystem::canonical(libc.dli_fname).string();
    auto client = [&](std::string const& app) {
        return std::vector<std::string>{peer.App(), peer.Port(), "AppDescs.AppID=" + app,
                                        std::string("Query=") + kQuery};
    };
    struct Case {
        char const* what;
        std::vector<std::string> argv;
        std::vector<std::string> env;  // beside the stage's
    } const cases[] = {
        {"by path", client("PeerPath"), {}},
        {"by hash", client("PeerHash"), {}},
        {"by OS user", client("PeerNobody"), {}},
        {"with a library of root's preloaded", client("PeerPath"), {"LD_PRELOAD=" + rootLibrary}},
        {"under a filter of errors", filtered("errno"), {}},
        {"under a service manager's filters", filtered("service"), {}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> env = peer.Env();
        env.insert(env.end(), c.env.begin(), c.env.end());
        Outcome const run = RunAs(kNobody, c.argv, env, peer.Staged().Path());
        EXPECT_EQ(0, run.status) << run.out;
        EXPECT_THAT(run.out, HasSubstr("password: S3cr3t")) << peer.LogsSince({});
    }
    Outcome const threads =
        RunAs(kNobody, {peer.Threads(), peer.Port(), "8", "PeerThreads", kQuery}, peer.Env(),
              peer.Staged().Path());
    EXPECT_EQ(0, threads.status) << threads.out;
    EXPECT_EQ(8u, keyward_road::Count(threads.out, "password\n")) << threads.out;
    EXPECT_EQ(0, peer.Daemon().Stop()) << peer.Daemon().Output();
}

// The caller's own arrangements against the search of its descriptors, as
// "nobody" asking for the application that names that OS user (nothing but
// the descriptor rules to judge it): a hint in its lock file that names its
// connection, another socket, another file, a number not open or nothing
// is served when its connection is close-on-exec, and refused when the
// connection is also held without close-on-exec (the kernel's walk and
// the look from /proc alike); a connection moved from number to number
// while the daemon judges it is refused each time, when it is only ever
// held without close-on-exec, and when its close-on-exec descriptor moves
// beside one without that stays; a connection whose connecting process
// forked a child that keeps it is refused as held by two. A caller with a
// second thread blocked in a receive on its connection (a reference of the
// socket's file for that call), and one whose descriptor folder a child
// lists in a loop (a reference of each file for a moment), are served.
TEST(AttackPeer, TheCallersHintAndMovesOfItsDescriptorsPassNothing) {
    PeerRoad peer;
    std::string error;
    ASSERT_TRUE(peer.Start(&error)) << error;
    std::string const hostile = peer.Staged().Copy(HostileProgram(), "keyward_hostile");
    struct Case {
        std::vector<std::string> args;  // after the target
        int status;
        char const* reason;  // in the daemon's refusals; null: any
    };
    std::vector<Case> cases;
    for (char const* hint : {"right", "other", "file", "closed", "text"}) {
        cases.push_back({{"hint", hint, "own", "3"}, kHostileGotPassword, ""});
        cases.push_back(
            {{"hint", hint, "inherited", "3"}, kHostileRefused, "which is not close-on-exec"});
    }
    // Forked after the connect, the connecting process and its child both
    // holding the socket, no lock file: the process that connected is not
    // taken for the holder, however the search finds it first.
    cases.push_back({{"forked"}, kHostileRefused, "is held by 2 processes"});
    // A second thread blocked in a receive on the connection, and a reader
    // of the caller's descriptor folder in a loop: served.
    cases.push_back({{"beside", "recv"}, kHostileGotPassword, ""});
    cases.push_back({{"beside", "reader"}, kHostileGotPassword, ""});
    cases.push_back({{"move", "alone", "8"}, kHostileRefused, nullptr});
    cases.push_back({{"move", "anchor", "8"}, kHostileRefused, nullptr});
    for (Case const& c : cases) {
        std::vector<std::string> argv{hostile, c.args[0], peer.Port(), "PeerNobody", kQuery};
        argv.insert(argv.end(), c.args.begin() + 1, c.args.end());
        SCOPED_TRACE(testing::PrintToString(c.args));
        PeerRoad::Mark const from = peer.LogsNow();
        Outcome const run = RunAs(kNobody, argv, peer.Env(), peer.Staged().Path());
        EXPECT_EQ(c.status, run.status) << run.out;
        std::string const logs = peer.LogsSince(from);
        if (c.status == kHostileRefused) {
            EXPECT_THAT(run.out, testing::Not(HasSubstr("S3cr3t")));
            EXPECT_THAT(logs, HasSubstr("087E Application authentication failure"));
            if (c.reason != nullptr) {
                EXPECT_THAT(logs, HasSubstr(c.reason));
            }
        }
    }
    EXPECT_EQ(0, peer.Daemon().Stop()) << peer.Daemon().Output();
}

// A process of `uid` that holds a write lock on `path` (opened as it
// stands) until the object goes.
class ForeignLock {
public:
    ForeignLock(int uid, std::string const& path) {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            // Nothing of the test's but the pipe: no socket of a request.
            ::close_range(3, static_cast<unsigned>(ready[1]) - 1, 0);
            ::close_range(static_cast<unsigned>(ready[1]) + 1, ~0U, 0);
            gid_t const gid = static_cast<gid_t>(uid);
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            int fd = -1;
            if (::setgroups(0, nullptr) == 0 && ::setresgid(gid, gid, gid) == 0 &&
                ::setresuid(static_cast<uid_t>(uid), static_cast<uid_t>(uid),
                            static_cast<uid_t>(uid)) == 0 &&
                (fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0600)) >= 0 &&
                ::fcntl(fd, F_SETLK, &lock) == 0)
                (void)!::write(ready[1], "L", 1);
            ::close(ready[1]);
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        char got = 0;
        m_locked = ::read(ready[0], &got, 1) == 1;
        ::close(ready[0]);
    }
    ~ForeignLock() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    ForeignLock(ForeignLock const&) = delete;
    ForeignLock& operator=(ForeignLock const&) = delete;
    bool Locked() const { return m_locked; }

private:
    pid_t m_pid = -1;
    bool m_locked = false;
};

// The daemon's side of the caller lock files: one counts only when it is a
// regular file of its holder's uid. Whatever else stands at the name of a
// genuine client's port (the test program, connecting from a port bound
// first) is passed over and the client found from its socket alone, also a
// file of another user's that its owner keeps locked.
TEST(AttackPeer, TheDaemonUsesALockFileOnlyWhenItIsARegularFileOfItsHolder) {
    PeerRoad peer;
    std::string error;
    ASSERT_TRUE(peer.Start(&error)) << error;
    SystemCryptoLibrary crypto;
    std::string const locks = peer.Locks();
    std::string const request = keyward_raw::Message(
        "<Element><ElementType>PasswordRequest</ElementType><RequestBase><AppDescs><AppID>App1"
        "</AppID></AppDescs><SdkType>1</SdkType><PasswordRequest><Query>" +
        std::string(kQuery) + "</Query></PasswordRequest></RequestBase></Element>");
    struct Case {
        char const* what;
        // Puts something at the lock path; what must stay for the request.
        std::function<std::shared_ptr<void>(std::string const& path)> plant;
        bool served;
        std::string reason;
    } const cases[] = {
        {"nothing", [](std::string const&) { return std::shared_ptr<void>(); }, true, ""},
        {"root's writable file, locked by the attacker",
         [](std::string const& path) {
             int const fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
             ::fchmod(fd, 0666);
             ::close(fd);
             auto lock = std::make_shared<ForeignLock>(kAttackerUid, path);
             EXPECT_TRUE(lock->Locked());
             return std::shared_ptr<void>(lock);
         },
         true, "does not belong to its lock holder"},
        {"a FIFO",
         [](std::string const& path) {
             ::mkfifo(path.c_str(), 0666);
             return std::shared_ptr<void>();
         },
         true, ""},
        {"a folder",
         [](std::string const& path) {
             ::mkdir(path.c_str(), 0777);
             return std::shared_ptr<void>();
         },
         true, ""},
        {"a link to a file the attacker locks",
         [&locks](std::string const& path) {
             std::string const target = locks + "/target-" + std::to_string(::getpid());
             auto lock = std::make_shared<ForeignLock>(kAttackerUid, target);
             EXPECT_TRUE(lock->Locked());
             ::symlink(target.c_str(), path.c_str());
             return std::shared_ptr<void>(lock);
         },
         true, ""},
        // Planted before the client came and kept locked: the file is not
        // the connection's user's, so it names no holder of it.
        {"the attacker's own file, locked by the attacker",
         [](std::string const& path) {
             auto lock = std::make_shared<ForeignLock>(kAttackerUid, path);
             EXPECT_TRUE(lock->Locked());
             return std::shared_ptr<void>(lock);
         },
         true, "does not belong to the connection's user"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        int const fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ASSERT_EQ(0, ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address));
        ASSERT_EQ(0, ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size));
        std::string const path = locks + "/ZEL" + std::to_string(ntohs(address.sin_port));
        std::shared_ptr<void> const planted = c.plant(path);
        PeerRoad::Mark const from = peer.LogsNow();
        address.sin_port = htons(static_cast<uint16_t>(peer.Daemon().Port()));
        ASSERT_EQ(0, ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address));
        ASSERT_EQ(static_cast<ssize_t>(request.size()),
                  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL));
        std::string answer;
        char buffer[4096];
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            answer.append(buffer, static_cast<size_t>(n));
        ::close(fd);
        keyward_raw::Received received;
        received.bytes = answer;
        std::string const elements = keyward_raw::AnswerElements(received);
        if (c.served) {
            EXPECT_THAT(elements, HasSubstr("S3cr3t"));
        } else {
            EXPECT_THAT(keyward_raw::ErrorMessage(elements), HasSubstr("087E"));
        }
        EXPECT_THAT(peer.LogsSince(from), HasSubstr(c.reason));
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    EXPECT_EQ(0, peer.Daemon().Stop()) << peer.Daemon().Output();
}

}  // namespace
