// Whole requests through the request manager against a fake daemon on a
// real loopback socket: the message on the wire and its key, the caller lock
// file while the daemon holds the request, the retries after the daemon's
// authentication failure, the answers it refuses, the time budget, and what
// the core leaves of its host process (signal handlers, locale, descriptors).

#include <fcntl.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "KeywardProtocol/CKWDExecCmdResponses.h"
#include "KeywardProtocol/CKWDPasswordRequest.h"
#include "OSObjects/CQZGOSOUserLockFolder.h"
#include "OSObjects/tests/OSOSeccompNotices.h"
#include "Qorlin/QorlinCommon/CQRLNCallerLock.h"
#include "Qorlin/QorlinCommon/CQRLNExceptions.h"
#include "Qorlin/QorlinCommon/CQRLNMaterial.h"
#include "Qorlin/QorlinCommon/CQRLNProviderListener.h"
#include "Qorlin/QorlinCommon/CQRLNRequestsMgr.h"
#include "Qorlin/QorlinCommon/tests/FakeProvider.h"
#include "Qorlin/QorlinCommon/tests/QorlinTestSupport.h"

namespace {

char const kAuthFailure[] = "KWDAP087E Application authentication failure";

std::unique_ptr<CQRLNRequest> Request(FakeProvider const& fake,
                                      std::vector<std::pair<char const*, std::string>> attributes) {
    std::unique_ptr<CQRLNRequest> request(
        CQRLNRequest::CreateRequest("Password", CQRLNRequest::MESSAGE_SOURCE_CLIENT));
    request->SetAttribute("ConnectionParms.Port", std::to_string(fake.Port()).c_str());
    request->SetAttribute("Query", "Safe=S1;Folder=Root;Object=o1");
    for (auto const& [name, value] : attributes)
        request->SetAttribute(name, value.c_str());
    return request;
}

std::unique_ptr<CQRLNResponse> RunRequest(CQRLNRequest& request) {
    return std::unique_ptr<CQRLNResponse>(CQRLNRequestsMgr::Instance()->RunRequest(&request));
}

std::string Value(CQRLNResponse& response, char const* name) {
    CKWDAttributeValues const values = response.GetAttribute(name);
    return values.size() == 1 ? values.front().Cstr() : "<" + std::to_string(values.size()) + ">";
}

// The daemon's error answer as the core raises it.
struct DaemonError {
    std::string text;
    int code = 0;
    int reported = 0;  // CQRLNErrorCode
};

DaemonError RunRefused(CQRLNRequest& request) {
    try {
        RunRequest(request);
    } catch (CQRLNRequestFailed const& e) {
        return {e.GetMessage(), e.GetCodeEx(), CQRLNErrorCode(e)};
    }
    ADD_FAILURE() << "the request was not refused";
    return {};
}

bool Exists(std::string const& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

std::string Sha1Hex(std::string const& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha1(), nullptr);
    std::string hex;
    char pair[3];
    for (unsigned i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, "%02X", digest[i]);
        hex += pair;
    }
    return hex;
}

// Sets or clears ZEL_TEMP_FOLDER for one scope.
class TempFolderVariable {
public:
    explicit TempFolderVariable(char const* value) {
        if (value != nullptr)
            ::setenv(CQRLNCallerLock::kVariable, value, 1);
        else
            ::unsetenv(CQRLNCallerLock::kVariable);
    }
    ~TempFolderVariable() { ::unsetenv(CQRLNCallerLock::kVariable); }
};

TEST(CQRLNRequestsMgrTest, AnApplicationRequestTravelsUnderThePortKeyWithItsLockFile) {
    TempFolderVariable unset(nullptr);
    FakeProvider fake({FakeAnswer::Password("S3cr3t", {{"UserName", "alice"}, {"Address", ""}})});
    std::unique_ptr<CQRLNRequest> request = Request(fake, {{"AppDescs.AppID", "App1"}});
    std::unique_ptr<CQRLNResponse> response = RunRequest(*request);
    EXPECT_EQ(Value(*response, "Password"), "S3cr3t");
    EXPECT_EQ(Value(*response, "PassProps.UserName"), "alice");
    EXPECT_EQ(Value(*response, "PassProps.Address"), "");
    EXPECT_EQ(request->GetProtocolRequest()->GetConnectionTimeout(), 30);

    std::vector<FakeExchange> const seen = fake.Exchanges();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].failure, "");
    EXPECT_EQ(seen[0].protocolVersion, 980000);
    EXPECT_EQ(seen[0].protocolInfo, 3);
    EXPECT_EQ(seen[0].encryptor, CKWDEncDecBase::EKind::kVarKeyPort);
    ASSERT_NE(seen[0].request, nullptr);
    EXPECT_STREQ(seen[0].request->GetApplicationAuthType().Cstr(), "AppID");
    EXPECT_EQ(seen[0].request->GetConnectionTimeout(), 30);
    // While the daemon held the request: ZEL<port> in its sub-folder of this
    // user's own folder of /tmp where a daemon made that folder, else
    // /tmp/ZEL<port>; 0600, write-locked by this process; afterwards it is
    // gone.
    std::string const own = CQZGOSOUserLockFolder::UserFolder("/tmp", ::geteuid());
    std::string const shared = "/tmp/ZEL" + std::to_string(seen[0].peerPort);
    EXPECT_EQ(seen[0].lockPath, CQZGOSOUserLockFolder::Usable(own, ::geteuid())
                                    ? CQZGOSOUserLockFolder::SpreadPlace(shared, ::geteuid())
                                    : shared);
    EXPECT_TRUE(seen[0].lockRegular);
    EXPECT_EQ(seen[0].lockMode, 0600u);
    EXPECT_EQ(seen[0].lockWriter, static_cast<long>(::getpid()));
    EXPECT_FALSE(Exists(seen[0].lockPath));
}

// An answered request leaves no descriptor open: its socket and its lock
// file's are closed once the answer is read (counted between the first
// request, which may make what the process keeps, and the second, each
// time after the fake in this process let go of its end).
TEST(CQRLNRequestsMgrTest, AnAnsweredRequestClosesItsSocketAndItsLockFile) {
    TempFolderVariable unset(nullptr);
    FakeProvider fake({FakeAnswer::Password("S3cr3t", {}), FakeAnswer::Password("S3cr3t", {})});
    std::unique_ptr<CQRLNRequest> request = Request(fake, {{"AppDescs.AppID", "App1"}});
    EXPECT_EQ(Value(*RunRequest(*request), "Password"), "S3cr3t");
    ASSERT_TRUE(fake.WaitForClosedConnections(1));
    int const before = QorlinOpenDescriptors();
    EXPECT_EQ(Value(*RunRequest(*request), "Password"), "S3cr3t");
    ASSERT_TRUE(fake.WaitForClosedConnections(2));
    EXPECT_EQ(QorlinOpenDescriptors(), before);
    std::vector<FakeExchange> const seen = fake.Exchanges();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[1].lockExists);
    EXPECT_FALSE(Exists(seen[1].lockPath));
}

TEST(CQRLNRequestsMgrTest, TextsOutsideAsciiTravelByteForByteWithoutALocale) {
    // The core never sets a locale; in the "C" locale UTF-8 texts still go
    // out and come back unchanged.
    ASSERT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
    std::string const password = "p\xC3\xA4ss-\xE6\x9D\xB1";
    FakeProvider fake({FakeAnswer::Password(password, {{"UserName", "j\xC3\xBCrgen"}})});
    std::unique_ptr<CQRLNRequest> request =
        Request(fake, {{"AppDescs.AppID", "App1"}, {"Query", "Safe=S\xC3\xA4;Object=o1"}});
    std::unique_ptr<CQRLNResponse> response = RunRequest(*request);
    EXPECT_EQ(Value(*response, "Password"), password);
    EXPECT_EQ(Value(*response, "PassProps.UserName"), "j\xC3\xBCrgen");
    std::vector<FakeExchange> const seen = fake.Exchanges();
    ASSERT_EQ(seen.size(), 1u);
    ASSERT_NE(seen[0].request, nullptr);
    EXPECT_EQ(std::string(seen[0].request->GetAttribute("Query").front().Cstr()),
              "Safe=S\xC3\xA4;Object=o1");
}

TEST(CQRLNRequestsMgrTest, TheLockFileLiesInTheConfiguredTemporaryFolder) {
    QorlinTempFolder folder;
    TempFolderVariable variable(folder.Path().c_str());
    FakeProvider fake({FakeAnswer::Password("S3cr3t")}, folder.Path());
    std::unique_ptr<CQRLNRequest> request = Request(fake, {{"AppDescs.AppID", "App1"}});
    RunRequest(*request);
    std::vector<FakeExchange> const seen = fake.Exchanges();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].lockPath, folder.Path() + "/ZEL" + std::to_string(seen[0].peerPort));
    EXPECT_EQ(seen[0].lockWriter, static_cast<long>(::getpid()));
    EXPECT_FALSE(Exists(seen[0].lockPath));
}

TEST(CQRLNRequestsMgrTest, ATemporaryFolderNameAtTheLimitIsRefused) {
    FakeProvider fake({FakeAnswer::Password("S3cr3t")});
    long const limit = CQRLNCallerLock::LengthLimit();
    {
        TempFolderVariable variable(std::string(static_cast<std::size_t>(limit), 'a').c_str());
        std::unique_ptr<CQRLNRequest> request = Request(fake, {{"AppDescs.AppID", "App1"}});
        EXPECT_EQ(QorlinRaisedText([&] { RunRequest(*request); }),
                  "QRLTC510E Environment variable [ZEL_TEMP_FOLDER] is larger than the maximum "
                  "allowed size [" +
                      std::to_string(limit) + "]");
    }
}

// Where no lock file can be made at all (QZSCU092E from the lock file
// function: a folder that does not exist, a file in its place; so a folder
// another user filled, whose attack the system tests play), the request
// goes on without one, as after five taken names, and is answered.
TEST(CQRLNRequestsMgrTest, ARequestGoesOnWithoutALockFileWhereNoneCanBeMade) {
    QorlinTempFolder folder;
    folder.Write("file", "x");
    long const limit = CQRLNCallerLock::LengthLimit();
    struct Case {
        char const* what;
        std::string folder;
    } const cases[] = {
        // One shorter than the limit is taken as the folder.
        {"a folder that does not exist", "/" + std::string(limit - 2, 'a')},
        {"a file in place of the folder", folder.Path() + "/file"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolderVariable variable(c.folder.c_str());
        FakeProvider fake({FakeAnswer::Password("S3cr3t")}, c.folder);
        std::unique_ptr<CQRLNRequest> request = Request(fake, {{"AppDescs.AppID", "App1"}});
        std::unique_ptr<CQRLNResponse> const response = RunRequest(*request);
        EXPECT_EQ(Value(*response, "Password"), "S3cr3t");
        std::vector<FakeExchange> const seen = fake.Exchanges();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_FALSE(seen[0].lockExists);
        EXPECT_EQ(seen[0].lockWriter, -1);
    }
}

// What one request saw of the caller lock file in a network namespace of
// its own whose ephemeral range is kRangeSize ports: the fake daemon takes
// one of them; of the others all are taken by planted entries (a folder, a
// FIFO, a link to a missing file, another user's 0600 file) but `free`. Runs
// in a child (the namespace and the range are the child's alone); the report
// reads "<answer> <lock> <planted> <left>" (after "(daemon's port) " when
// the fake daemon took the port meant to be free): the password or the error, the
// lock file the daemon saw held ("ZEL<port>" held by the client, or "none"),
// whether every planted entry is as it was, and what is left in the folder
// besides them.
constexpr int kRangeFirst = 40000;
constexpr int kRangeSize = 4;

// What `body` reports, run in a forked child (a process whose requests
// begin there: it has answered none).
std::string InFreshProcess(std::function<std::string()> const& body) {
    int report[2];
    if (::pipe(report) != 0)
        return "no pipe";
    std::fflush(nullptr);
    pid_t const child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        std::string const out = body();
        (void)!::write(report[1], out.data(), out.size());
        ::_exit(0);
    }
    ::close(report[1]);
    std::string got;
    char buffer[512];
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;)
        got.append(buffer, static_cast<size_t>(n));
    ::close(report[0]);
    ::waitpid(child, nullptr, 0);
    return got;
}

// What `body` reports, run in a child whose network namespace is its own
// with an ephemeral range of `size` ports from kRangeFirst on; "setup"
// when no such namespace could be had.
std::string InSmallPortRange(std::function<std::string()> const& body, int size = kRangeSize) {
    return InFreshProcess([&] {
        return QorlinEnterPortRange(kRangeFirst, kRangeFirst + size - 1) ? body()
                                                                         : std::string("setup");
    });
}

std::string RequestAmongTakenNames(int free) {
    QorlinTempFolder folder;
    return InSmallPortRange([&] {
        std::string out;
        {
            ::setenv(CQRLNCallerLock::kVariable, folder.Path().c_str(), 1);
            FakeProvider fake({FakeAnswer::Password("S3cr3t")}, folder.Path());
            std::vector<std::string> planted;
            int kind = 0;
            for (int port = kRangeFirst; port < kRangeFirst + kRangeSize; ++port) {
                if (port == fake.Port() || port == kRangeFirst + free)
                    continue;
                std::string const name = folder.Path() + "/ZEL" + std::to_string(port);
                switch (kind++ % 4) {
                    case 0:
                        ::mkdir(name.c_str(), 0755);
                        break;
                    case 1:
                        ::mkfifo(name.c_str(), 0644);
                        break;
                    case 2:
                        ::symlink((folder.Path() + "/victim").c_str(), name.c_str());
                        break;
                    default:
                        ::close(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600));
                        (void)!::chown(name.c_str(), 12345, 12345);
                }
                planted.push_back(name);
            }
            std::vector<struct stat> before(planted.size());
            for (size_t i = 0; i < planted.size(); ++i)
                ::lstat(planted[i].c_str(), &before[i]);
            std::unique_ptr<CQRLNRequest> request = Request(fake, {{"AppDescs.AppID", "App1"}});
            out = fake.Port() == kRangeFirst + free ? "(daemon's port) " : "";
            try {
                out += Value(*RunRequest(*request), "Password");
            } catch (CQZGException const& e) {
                out += e.GetMessage();
            }
            std::vector<FakeExchange> const seen = fake.Exchanges();
            out += seen.size() == 1 && seen[0].lockWriter == static_cast<long>(::getpid())
                       ? " ZEL" + std::to_string(seen[0].peerPort)
                       : " none";
            bool intact = true;
            for (size_t i = 0; i < planted.size(); ++i) {
                struct stat after {};
                intact = intact && ::lstat(planted[i].c_str(), &after) == 0 &&
                         after.st_ino == before[i].st_ino && after.st_mode == before[i].st_mode &&
                         after.st_uid == before[i].st_uid && after.st_size == before[i].st_size;
            }
            out += intact ? " intact" : " changed";
            size_t left = 0;
            for (auto const& entry : std::filesystem::directory_iterator(folder.Path()))
                left += std::find(planted.begin(), planted.end(), entry.path().string()) ==
                        planted.end();
            out += " " + std::to_string(left);
        }
        return out;
    });
}

// A taken lock file name is never used: the client binds another port and
// makes that port's file; when every port it can get has a taken name, it
// asks without a lock file. Either way it is answered, and nothing planted
// is opened, followed or changed.
TEST(CQRLNRequestsMgrTest, ATakenLockFileNameIsNeverUsed) {
    if (::geteuid() != 0) {
        if (std::getenv("CI") != nullptr && std::string(std::getenv("CI")) == "true")
            FAIL() << "a network namespace of the test's own needs root";
        GTEST_SKIP() << "a network namespace of the test's own needs root";
    }
    // One free port: one of the four that the fake daemon does not take
    // and that is not planted. Ports are tried until it comes.
    for (int free = 0; free < kRangeSize; ++free) {
        std::string const report = RequestAmongTakenNames(free);
        SCOPED_TRACE(report);
        // The fake daemon may have taken the port meant to be free.
        if (report.find("(daemon's port)") == 0)
            EXPECT_EQ(report, "(daemon's port) S3cr3t none intact 0");
        else
            EXPECT_EQ(report, "S3cr3t ZEL" + std::to_string(kRangeFirst + free) + " intact 0");
    }
    // No free port at all.
    EXPECT_EQ(RequestAmongTakenNames(-kRangeFirst - 1), "S3cr3t none intact 0");
}

// Every port of the range but the fake daemon's is in TIME_WAIT of other
// programs' ordinary clients, so that no port can be bound and the connect
// chooses one: the request is answered, and while the daemon held it the
// lock file of the port the connect chose was held by this process.
TEST(CQRLNRequestsMgrTest, APortTheConnectChoseHasItsLockFileBeforeTheRequestIsSent) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a network namespace of the test's own needs root";
    std::string const report = InSmallPortRange([] {
        QorlinTempFolder folder;
        TempFolderVariable variable(folder.Path().c_str());
        FakeProvider fake({FakeAnswer::Password("S3cr3t")}, folder.Path());
        std::string out = std::to_string(QorlinFillRangeWithTimeWait(30001, kRangeSize - 1));
        std::unique_ptr<CQRLNRequest> request = Request(fake, {{"AppDescs.AppID", "App1"}});
        try {
            out += " " + Value(*RunRequest(*request), "Password");
        } catch (CQZGException const& e) {
            out += " " + e.GetMessage();
        }
        std::vector<FakeExchange> const seen = fake.Exchanges();
        bool const held =
            seen.size() == 1 && seen[0].lockWriter == static_cast<long>(::getpid()) &&
            seen[0].lockPath == folder.Path() + "/ZEL" + std::to_string(seen[0].peerPort);
        return out + (held ? " held" : " not held");
    });
    EXPECT_EQ(report, std::to_string(kRangeSize - 1) + " S3cr3t held");
}

// A socket of address reuse bound to `port` and connected to 127.0.0.1:
// `to` (its request sent, so that the fake daemon, which serves one
// connection at a time, answers it and goes on): while it stays open, a
// client's connect from that port to the same daemon fails with
// EADDRNOTAVAIL. -1 when it cannot be had.
int ConnectedFrom(int port, int to) {
    int const fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int const one = 1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    local.sin_port = htons(static_cast<uint16_t>(port));
    sockaddr_in remote = local;
    remote.sin_port = htons(static_cast<uint16_t>(to));
    if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0 ||
        ::send(fd, "x", 2, MSG_NOSIGNAL) != 2) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

// The request's text is written under the key of the port it leaves from:
// where the port drawn first has its connection to the daemon already
// (another socket's, bound with address reuse), the connect draws another
// port and the text goes under that one's key. Every fourth port of a
// range of 64 is so held (a request's first draw meets one about a quarter
// of the time, and one of 24 requests all but surely does), the rest left
// free (a request gives up after kConnectDraws held ports in a row, and its
// own port may wait in TIME_WAIT a while after it), and each request is
// answered.
TEST(CQRLNRequestsMgrTest, ARequestFromAPortDrawnAgainIsSealedUnderThatPort) {
    if (::geteuid() != 0) {
        if (std::getenv("CI") != nullptr && std::string(std::getenv("CI")) == "true")
            FAIL() << "a network namespace of the test's own needs root";
        GTEST_SKIP() << "a network namespace of the test's own needs root";
    }
    constexpr int kRequests = 24;
    constexpr int kPorts = 64;
    std::string const report = InSmallPortRange(
        [] {
            QorlinTempFolder folder;
            TempFolderVariable variable(folder.Path().c_str());
            FakeProvider fake({FakeAnswer::Password("S3cr3t")}, folder.Path());
            std::vector<int> held;
            std::string out;
            for (int port = kRangeFirst; port < kRangeFirst + kPorts; port += 4)
                if (port != fake.Port()) {
                    held.push_back(ConnectedFrom(port, fake.Port()));
                    if (held.back() < 0)
                        out += "port " + std::to_string(port) + " not held ";
                }
            std::unique_ptr<CQRLNRequest> request = Request(fake, {{"AppDescs.AppID", "App1"}});
            for (int i = 0; i < kRequests; ++i) {
                try {
                    out += Value(*RunRequest(*request), "Password") + " ";
                } catch (CQZGException const& e) {
                    out += "[" + e.GetMessage() + "] ";
                }
            }
            for (int fd : held)
                ::close(fd);
            return out;
        },
        kPorts);
    std::string expected;
    for (int i = 0; i < kRequests; ++i)
        expected += "S3cr3t ";
    EXPECT_EQ(report, expected);
}
// The lock file names the request's descriptor where the daemon may not
// know it: at a process's first request, where the socket is on another
// number than the last answered request's, and in a forked child (a
// process new to the daemon, on the number its parent's last request had);
// a request on the number of the last answered one writes nothing, also
// after an error answer (the daemon's memory of the answered one stays).
// Each report line: what the daemon found in the file ("hint" when it named
// the request's socket, "empty", or what else), and the answer.
TEST(CQRLNRequestsMgrTest, TheLockFileHintsTheDescriptorWhereTheDaemonMayNotKnowIt) {
    std::string const report = InFreshProcess([] {
        QorlinTempFolder folder;
        TempFolderVariable variable(folder.Path().c_str());
        FakeProvider fake({FakeAnswer::Password("S3cr3t"), FakeAnswer::Password("S3cr3t"),
                           FakeAnswer::Error(1, "KWDCH002E refused"),
                           FakeAnswer::Password("S3cr3t"), FakeAnswer::Password("S3cr3t")},
                          folder.Path());
        std::unique_ptr<CQRLNRequest> asked = Request(fake, {{"AppDescs.AppID", "App1"}});
        int socketOn = -1;
        // One request: its answer and the number its socket was on (the
        // lowest free one, free again after it).
        auto request = [&] {
            std::string out;
            try {
                out = Value(*RunRequest(*asked), "Password");
            } catch (CQZGException const& e) {
                out = "refused";
            }
            int const lowest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            ::close(lowest);
            socketOn = lowest;
            return out;
        };
        // What the daemon found in the file of its last exchange.
        auto found = [&](int on) {
            std::vector<FakeExchange> const seen = fake.Exchanges();
            std::string const text = seen.empty() ? "none" : seen.back().lockText;
            return text.empty()                        ? std::string("empty")
                   : text == std::to_string(on) + "\n" ? std::string("hint")
                                                       : text;
        };
        auto ask = [&] {
            std::string const answer = request();
            return found(socketOn) + " " + answer + "\n";
        };
        std::string out = ask();
        out += ask();
        out += ask();
        // The next socket on another number: the lowest one taken meanwhile.
        int const taken = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        out += taken == socketOn ? "" : "lowest not taken\n";
        std::string moved = ask();
        out += moved.replace(0, moved.find(' '), moved.find("hint") == 0 ? "moved" : "not moved");
        // A child's request, on the number of its parent's last answered
        // request (every free number below it taken first); the file is
        // looked at here, where the fake daemon runs.
        int const parentsLast = socketOn;
        std::string const child = InFreshProcess([&] {
            std::vector<int> below;
            for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) {
                if (fd >= parentsLast) {
                    ::close(fd);
                    break;
                }
                below.push_back(fd);
            }
            std::string const answer = request();
            return std::to_string(socketOn) + " " + answer;
        });
        out += (child.find(std::to_string(parentsLast) + " ") == 0 ? "" : "another number ") +
               found(parentsLast) + child.substr(child.find(' ')) + "\n";
        out += ask();
        ::close(taken);
        return out;
    });
    EXPECT_EQ(report,
              "hint S3cr3t\n"
              "empty S3cr3t\n"
              "empty refused\n"
              "moved S3cr3t\n"
              "hint S3cr3t\n"
              "empty S3cr3t\n");
}

// Every way out of a request that fails before an answer leaves no lock
// file either: no daemon listening, and a provider user that is no uid.
TEST(CQRLNRequestsMgrTest, ARequestThatFailsBeforeSendingLeavesNoLockFile) {
    QorlinTempFolder folder;
    TempFolderVariable variable(folder.Path().c_str());
    // Nothing listens at the port, nor can while the test runs (a client
    // waits for a daemon that may listen again).
    ClosedPort const closed;
    int const port = closed.Port();
    FakeProvider fake({FakeAnswer::Password("S3cr3t")}, folder.Path());
    struct Case {
        int port;
        char const* providerUid;
        char const* raised;  // a part of the raised text
    } const cases[] = {
        {port, nullptr, "QRLTC006E"},
        {fake.Port(), "x", "QRLTC511E"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.raised);
        if (c.providerUid != nullptr)
            ::setenv(CQRLNProviderListener::kVariable, c.providerUid, 1);
        std::unique_ptr<CQRLNRequest> request(
            CQRLNRequest::CreateRequest("Password", CQRLNRequest::MESSAGE_SOURCE_CLIENT));
        request->SetAttribute("ConnectionParms.Port", std::to_string(c.port).c_str());
        request->SetAttribute("AppDescs.AppID", "App1");
        EXPECT_NE(QorlinRaisedText([&] { RunRequest(*request); }).find(c.raised),
                  std::string::npos);
        ::unsetenv(CQRLNProviderListener::kVariable);
        EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
    }
}

TEST(CQRLNRequestsMgrTest, AnErrorAnswerIsRaisedWithTheDaemonsTextAndCode) {
    FakeProvider fake({FakeAnswer::Error(87, kAuthFailure)});
    std::unique_ptr<CQRLNRequest> request = Request(fake, {{"AppDescs.AppID", "App1"}});
    DaemonError const error = RunRefused(*request);
    EXPECT_EQ(error.text, kAuthFailure);
    EXPECT_EQ(error.code, 87);
    EXPECT_EQ(error.reported, 87);
    // Without a credential file there is nothing to retry.
    EXPECT_EQ(fake.Exchanges().size(), 1u);
}

TEST(CQRLNRequestsMgrTest, AuthenticationFailuresAreRetriedWhenTheOsUserIsVerified) {
    // A credential file that cannot be read counts as verifying the OS user.
    std::pair<char const*, std::string> const credFile{"AppDescs.CredFilePath",
                                                       "/nonexistent/app.cred"};
    {
        FakeProvider fake({FakeAnswer::Error(87, kAuthFailure),
                           FakeAnswer::Error(88, "kwdap087e second"),
                           FakeAnswer::Error(89, "KWDAP087E third")});
        std::unique_ptr<CQRLNRequest> request = Request(fake, {credFile});
        DaemonError const error = RunRefused(*request);
        EXPECT_EQ(error.text, "KWDAP087E third");
        EXPECT_EQ(error.code, 89);
        std::vector<FakeExchange> const seen = fake.Exchanges();
        ASSERT_EQ(seen.size(), 3u);
        for (FakeExchange const& exchange : seen)
            EXPECT_EQ(exchange.lockWriter, static_cast<long>(::getpid()));
        // Every attempt is a new connection.
        EXPECT_NE(seen[0].peerPort, seen[1].peerPort);
        EXPECT_NE(seen[1].peerPort, seen[2].peerPort);
    }
    {
        FakeProvider fake({FakeAnswer::Error(87, kAuthFailure), FakeAnswer::Password("S3cr3t")});
        std::unique_ptr<CQRLNRequest> request = Request(fake, {credFile});
        EXPECT_EQ(Value(*RunRequest(*request), "Password"), "S3cr3t");
        EXPECT_EQ(fake.Exchanges().size(), 2u);
    }
    {
        // Another error ends the call at once.
        FakeProvider fake({FakeAnswer::Error(5, "KWDAP125E Something else")});
        std::unique_ptr<CQRLNRequest> request = Request(fake, {credFile});
        EXPECT_EQ(RunRefused(*request).text, "KWDAP125E Something else");
        EXPECT_EQ(fake.Exchanges().size(), 1u);
    }
}

// A listener that has not taken the connection when the client looks (its
// end half made): nothing is sent on it. Where the flags allow retries (bit
// 8) the request goes once more on a new connection, which the listener now
// takes; without (a request by application id) it fails saying what befell
// the connection. Either way the listener got nothing on the first one.
TEST(CQRLNRequestsMgrTest, AConnectionTheListenerHasNotTakenIsMadeAgainWhereRetriesAreAllowed) {
    struct Case {
        char const* what;
        std::vector<std::pair<char const*, std::string>> attributes;
        bool answered;
    } const cases[] = {
        {"the OS user verified", {{"AppDescs.CredFilePath", "/nonexistent/app.cred"}}, true},
        {"by application id", {{"AppDescs.AppID", "App1"}}, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        FakeProvider fake({FakeAnswer::Password("S3cr3t")});
        fake.DeferFirstConnection();
        std::unique_ptr<CQRLNRequest> request = Request(fake, c.attributes);
        if (c.answered) {
            EXPECT_EQ(Value(*RunRequest(*request), "Password"), "S3cr3t");
        } else {
            EXPECT_EQ(QorlinRaisedText([&] { RunRequest(*request); }),
                      "QRLTC025E Sent nothing to the listener on port [" +
                          std::to_string(fake.Port()) +
                          "]: it has not taken the connection: the kernel holds the listener's "
                          "end half made, with no socket and no owner yet (its queue of "
                          "connections was full, or it defers its accept)");
        }
        ASSERT_TRUE(fake.WaitForExchanges(c.answered ? 2 : 1));
        std::vector<FakeExchange> const seen = fake.Exchanges();
        ASSERT_EQ(seen.size(), c.answered ? 2u : 1u);
        EXPECT_FALSE(seen[0].failure.empty()) << "the first connection carried a request";
        EXPECT_FALSE(seen[0].lockExists);
        if (c.answered) {
            EXPECT_EQ(seen[1].failure, "");
            EXPECT_NE(seen[0].peerPort, seen[1].peerPort);
        }
    }
}

// A connection reset in the listener's queue before the client sent a byte
// (a daemon that stopped with it queued), seen by the connect's wait (the
// listener's end gone when the listener check looked for it): the
// request is asked again of the listener there once it listens, and
// answered. It used to fail at once, "QRLTC006E Failed to connect to
// provider (... Rc=[104] (Connection reset by peer))", where the same
// reset seen by the send or the receive was asked again; a restart under
// load met it now and then.
TEST(CQRLNRequestsMgrTest, AConnectionResetInTheListenersQueueIsAskedAgain) {
    FakeProvider fake({FakeAnswer::Password("S3cr3t")});
    fake.HoldNextConnection();
    std::unique_ptr<CQRLNRequest> request = Request(fake, {{"AppDescs.AppID", "App1"}});
    std::string answered;
    bool reset = false;
    // The connection is reset while the client's first send after its
    // connect is held: the look of the listener check, before its wait.
    ASSERT_TRUE(QorlinWithCallsHeld(
        {SYS_sendto},
        [&] {
            try {
                answered = Value(*RunRequest(*request), "Password");
            } catch (CQZGException const& e) {
                answered = e.GetMessage();
            }
        },
        [&] {
            if (!reset && fake.Queued())
                reset = fake.ResetHeld();
        }))
        << "no seccomp filter";
    EXPECT_TRUE(reset);
    EXPECT_EQ(answered, "S3cr3t");
    ASSERT_TRUE(fake.WaitForExchanges(1));
    EXPECT_EQ(fake.Exchanges().size(), 1u);
}

TEST(CQRLNRequestsMgrTest, ACredentialFileWithoutTheOsUserBitHasNoLockAndNoRetry) {
    QorlinTempFolder folder;
    std::string const path = folder.Write("app.cred", "Username=app\nVerificationsFlag=4\n");
    FakeProvider fake({FakeAnswer::Error(87, kAuthFailure)});
    std::unique_ptr<CQRLNRequest> request = Request(fake, {{"AppDescs.CredFilePath", path}});
    EXPECT_EQ(RunRefused(*request).text, kAuthFailure);
    std::vector<FakeExchange> const seen = fake.Exchanges();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0].lockExists);
}

TEST(CQRLNRequestsMgrTest, VerificationFlagsComeFromTheCredentialFile) {
    QorlinTempFolder folder;
    struct Case {
        char const* content;
        int flags;
    } const cases[] = {
        {"VerificationsFlag=4\n", 4},
        {"Username=u\r\nVerificationsFlag=19\r\n", 19},
        {"  VerificationsFlag=12abc", 12},
        {"VerificationsFlag=0\n", 8},
        {"VerificationsFlag=-3\n", 8},
        {"VerificationsFlag=x\n", 8},
        {"VerificationsFlag = 4\n", 8},
        {"Username=u\n", 8},
        {"", 8},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.content);
        std::string const path = folder.Write("flags.cred", c.content);
        EXPECT_EQ(CQRLNRequestsMgr::GetCredFileVerificationFlags(path.c_str()), c.flags);
    }
    EXPECT_EQ(CQRLNRequestsMgr::GetCredFileVerificationFlags("/nonexistent/x.cred"), 8);
}

TEST(CQRLNRequestsMgrTest, TheCredentialFileHashIsSentUnlessTurnedOff) {
    QorlinTempFolder folder;
    std::string const content = "Username=app\nVerificationsFlag=4\nPassword=0123ABCD\n";
    std::string const path = folder.Write("app.cred", content);
    for (bool sendHash : {true, false}) {
        SCOPED_TRACE(sendHash);
        FakeProvider fake({FakeAnswer::Password("S3cr3t")});
        std::unique_ptr<CQRLNRequest> request = Request(fake, {{"AppDescs.CredFilePath", path}});
        if (!sendHash)
            request->SetAttribute("DontSendHash", "true");
        RunRequest(*request);
        std::vector<FakeExchange> const seen = fake.Exchanges();
        ASSERT_EQ(seen.size(), 1u);
        ASSERT_NE(seen[0].request, nullptr);
        CKWDMapList const descriptors = seen[0].request->GetApplicationDescriptors();
        auto const hash = descriptors.find("CredFileHash");
        if (sendHash) {
            ASSERT_NE(hash, descriptors.end());
            ASSERT_EQ(hash->second.size(), 1u);
            EXPECT_EQ(hash->second.front().Cstr(), Sha1Hex(content));
        } else {
            EXPECT_EQ(hash, descriptors.end());
        }
        // The caller's own element is left as it was.
        EXPECT_FALSE(request->GetProtocolRequest()->IsDescriptorExist("CredFileHash"));
    }
}

TEST(CQRLNRequestsMgrTest, AnswersThatAreNotOneResponseAreRefusedAndLeaveNothingBehind) {
    struct Case {
        FakeAnswer answer;
        char const* text;  // a part of the raised text
    } const cases[] = {
        {FakeAnswer::Of(FakeAnswer::Kind::kTwoElements),
         "QRLTC011E Response message contains more than one response"},
        {FakeAnswer::Of(FakeAnswer::Kind::kRequestElement),
         "QRLTC012E Response message does not contain a valid response element"},
        {FakeAnswer::Of(FakeAnswer::Kind::kNoAnswer), "QZSCU051E"},
    };
    // A connection closed before any byte of the answer is asked once more
    // (a stopping daemon drops what it has not taken); the others once.
    auto const exchanges = [](FakeAnswer const& answer) {
        return answer.kind == FakeAnswer::Kind::kNoAnswer ? 2u : 1u;
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        int const before = QorlinOpenDescriptors();
        std::vector<FakeExchange> seen;
        {
            FakeProvider fake({c.answer});
            std::unique_ptr<CQRLNRequest> request = Request(fake, {{"AppDescs.AppID", "App1"}});
            std::string const raised = QorlinRaisedText([&] { RunRequest(*request); });
            EXPECT_NE(raised.find(c.text), std::string::npos) << raised;
            seen = fake.Exchanges();
        }
        // The fake's descriptors are gone with it; the client's must be too.
        EXPECT_EQ(QorlinOpenDescriptors(), before);
        ASSERT_EQ(seen.size(), exchanges(c.answer));
        for (FakeExchange const& exchange : seen) {
            EXPECT_TRUE(exchange.lockExists);
            EXPECT_FALSE(Exists(exchange.lockPath));
        }
    }
}

TEST(CQRLNRequestsMgrTest, NoDaemonListeningIsAConnectionFailure) {
    // Nothing listens at the port, nor can while the test runs (a client
    // waits for a daemon that may listen again).
    ClosedPort const closed;
    int const port = closed.Port();
    std::unique_ptr<CQRLNRequest> request(
        CQRLNRequest::CreateRequest("Password", CQRLNRequest::MESSAGE_SOURCE_CLIENT));
    request->SetAttribute("ConnectionParms.Port", std::to_string(port).c_str());
    request->SetAttribute("AppDescs.AppID", "App1");
    EXPECT_EQ(QorlinRaisedText([&] { RunRequest(*request); }),
              "QRLTC006E Failed to connect to provider (Reason=[failed to connect to socket, "
              "provider address 127.0.0.1 port " +
                  std::to_string(port) + "], Rc=[111] (Connection refused))");
}

TEST(CQRLNRequestsMgrTest, TheTimeOutBoundsTheWholeRequest) {
    FakeProvider fake({FakeAnswer::Password("S3cr3t").After(4000)});
    std::unique_ptr<CQRLNRequest> request =
        Request(fake, {{"AppDescs.AppID", "App1"}, {"ConnectionParms.Timeout", "1"}});
    auto const start = std::chrono::steady_clock::now();
    std::string const raised = QorlinRaisedText([&] { RunRequest(*request); });
    // A time-out that bounded only each read would let the answer arrive
    // after its 4 s: no error then.
    EXPECT_NE(raised.find("QZSCU054E"), std::string::npos) << raised;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

TEST(CQRLNRequestsMgrTest, ASpentBudgetEndsInATimeOutNeverInANegativeWait) {
    // Reading the credential file's flags (a FIFO whose writer comes after
    // two seconds) uses up more than the one second the request has. What is
    // left is 0, never -1: the request fails as timed out (QZSCU054E), not
    // with a wait the socket layer refuses (QZSCU055E, EINVAL).
    QorlinTempFolder folder;
    std::string const fifo = folder.Path() + "/slow.cred";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2200));
        int const fd = ::open(fifo.c_str(), O_WRONLY);
        ASSERT_NE(fd, -1);
        ASSERT_GT(::write(fd, "VerificationsFlag=8\n", 20), 0);
        ::close(fd);
    });
    FakeProvider fake({FakeAnswer::Password("S3cr3t").After(300)});
    std::unique_ptr<CQRLNRequest> request =
        Request(fake, {{"AppDescs.CredFilePath", fifo}, {"ConnectionParms.Timeout", "1"}});
    std::string const raised = QorlinRaisedText([&] { RunRequest(*request); });
    writer.join();
    EXPECT_NE(raised.find("QZSCU054E"), std::string::npos) << raised;
    ASSERT_TRUE(fake.WaitForExchanges(1));
    EXPECT_FALSE(Exists(fake.Exchanges()[0].lockPath));
}

TEST(CQRLNRequestsMgrTest, TheSingleStepsNeedAClientAndRaiseErrorAnswers) {
    CQRLNRequestsMgr* manager = CQRLNRequestsMgr::Instance();
    CKWDPasswordRequest element;
    CKWDAckResponse ack;
    char const kNoClient[] = "QRLTC023E Tcp client in invalid";
    EXPECT_EQ(QorlinRaisedText([&] { manager->SendRequest(&element, nullptr, 5); }), kNoClient);
    EXPECT_EQ(QorlinRaisedText([&] { delete manager->ReceiveResponse(nullptr, 5); }), kNoClient);
    EXPECT_EQ(QorlinRaisedText([&] { manager->SendResponse(&ack, nullptr, 5); }), kNoClient);

    FakeProvider fake({FakeAnswer::Password("S3cr3t"), FakeAnswer::Error(42, "KWDAP042E no"),
                       FakeAnswer::Password("S3cr3t")});
    std::unique_ptr<CQRLNRequest> request = Request(fake, {{"AppDescs.AppID", "App1"}});
    {
        CQRLNTcpClient client(fake.Port());
        client.Connect(5);
        manager->SendRequestCommon(request.get(), &client, 5);
        std::unique_ptr<CQRLNResponse> response(manager->ReceiveResponseCommon(&client, 5));
        EXPECT_EQ(Value(*response, "Password"), "S3cr3t");
    }
    {
        CQRLNTcpClient client(fake.Port());
        client.Connect(5);
        manager->SendRequest(request->GetProtocolRequest(), &client, 5);
        try {
            delete manager->ReceiveResponse(&client, 5);
            ADD_FAILURE() << "the error answer was not raised";
        } catch (CQRLNRequestFailed const& e) {
            EXPECT_EQ(e.GetMessage(), "KWDAP042E no");
            EXPECT_EQ(e.GetCodeEx(), 42);
        }
    }
    {
        CQRLNTcpClient client(fake.Port());
        client.Connect(5);
        manager->SendResponse(&ack, &client, 5);
        delete manager->ReceiveResponse(&client, 5);
    }
    std::vector<FakeExchange> const seen = fake.Exchanges();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].elementType, "PasswordRequest");
    // The single steps lock no file.
    EXPECT_FALSE(seen[0].lockExists);
    EXPECT_EQ(seen[2].elementType, "AckResponse");
}

// The messages of a connection share its key; a client connected again
// from another port seals under that port's key, never the one before.
TEST(CQRLNRequestsMgrTest, EachConnectionOfOneClientIsSealedUnderItsOwnPort) {
    CQRLNRequestsMgr* manager = CQRLNRequestsMgr::Instance();
    FakeProvider fake({FakeAnswer::Password("first"), FakeAnswer::Password("second")});
    std::unique_ptr<CQRLNRequest> request = Request(fake, {{"AppDescs.AppID", "App1"}});
    CQRLNTcpClient client(fake.Port());
    std::vector<int> ports;
    for (char const* expected : {"first", "second"}) {
        client.Open();
        // A port that happens to be the one before proves nothing: another
        // one is drawn while that one stays set aside.
        if (!ports.empty() && client.GetSourcePort() == ports.back())
            client.Open();
        client.Connect(5);
        ports.push_back(client.GetSourcePort());
        manager->SendRequestCommon(request.get(), &client, 5);
        std::unique_ptr<CQRLNResponse> response(manager->ReceiveResponseCommon(&client, 5));
        EXPECT_EQ(Value(*response, "Password"), expected);
        client.Disconnect();
    }
    EXPECT_NE(ports[0], ports[1]);
    std::vector<FakeExchange> const seen = fake.Exchanges();
    ASSERT_EQ(seen.size(), 2u);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].failure, "") << i;
        EXPECT_EQ(seen[i].peerPort, ports[i]) << i;
    }
}

TEST(CQRLNRequestsMgrTest, TheKeyMaterialIsTheLocalPort) {
    FakeProvider fake({FakeAnswer::Password("x")});
    CQRLNTcpClient client(fake.Port());
    client.Connect(5);
    CQRLNMaterial material(client.GetSocket());
    material.generateFromMaterial();
    ASSERT_EQ(material.GetSize(), 1);
    EXPECT_STREQ(material.GetMaterialArray()[0], std::to_string(client.GetSourcePort()).c_str());
    material.ErrorRebuild();
    EXPECT_EQ(material.GetSize(), 1);
}

// Runs `body` in a child process; true when it returned true there.
bool InChild(bool (*body)()) {
    std::fflush(nullptr);
    pid_t const pid = ::fork();
    if (pid == 0)
        std::exit(body() ? 0 : 1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int const kHostSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGSEGV, SIGABRT};

bool HandlersAre(void (*expected)(int), int except = 0) {
    for (int signal : kHostSignals) {
        struct sigaction now {};
        ::sigaction(signal, nullptr, &now);
        if (signal != except && signal != SIGSEGV && now.sa_handler != expected)
            return false;
    }
    return true;
}

TEST(CQRLNRequestsMgrTest, TheCoreLeavesTheHostsSignalsAndLocaleAlone) {
    EXPECT_TRUE(InChild([] {
        for (int signal : kHostSignals)
            if (signal != SIGSEGV)
                ::signal(signal, SIG_DFL);
        std::setlocale(LC_ALL, "C");
        CQRLNRequestsMgr::Terminate();
        CQRLNRequestsMgr::Instance()->Init();
        FakeProvider fake({FakeAnswer::Password("S3cr3t")});
        std::unique_ptr<CQRLNRequest> request = Request(fake, {{"AppDescs.AppID", "App1"}});
        bool const answered = Value(*RunRequest(*request), "Password") == "S3cr3t";
        bool const locale = std::string(std::setlocale(LC_ALL, nullptr)) == "C";
        return answered && locale && HandlersAre(SIG_DFL);
    }));
}

TEST(CQRLNRequestsMgrTest, ASignalSetStartsTheHandlersOnEveryInitWithoutMakingThingsTwice) {
    EXPECT_TRUE(InChild([] {
        CQRLNRequestsMgr::Terminate();
        sigset_t keep;
        sigemptyset(&keep);
        sigaddset(&keep, SIGPIPE);
        ::signal(SIGPIPE, SIG_DFL);
        CQRLNRequestsMgr::Instance()->Init(&keep, 0);
        CQRLNRequestsMgr::Instance()->Init(&keep, 0);
        struct sigaction pipe {};
        ::sigaction(SIGPIPE, nullptr, &pipe);
        struct sigaction interrupt {};
        ::sigaction(SIGINT, nullptr, &interrupt);
        // Leak checking at the child's exit covers the second Init.
        CQRLNRequestsMgr::Terminate();
        return pipe.sa_handler == SIG_DFL && interrupt.sa_handler != SIG_DFL;
    }));
}

TEST(CQRLNRequestsMgrTest, ATerminatedCoreStartsAgain) {
    CQRLNRequestsMgr::Terminate();
    CQRLNRequestsMgr::Terminate();
    CQRLNRequestsMgr::Instance()->Init();
    FakeProvider fake({FakeAnswer::Password("S3cr3t")});
    std::unique_ptr<CQRLNRequest> request = Request(fake, {{"AppDescs.AppID", "App1"}});
    EXPECT_EQ(Value(*RunRequest(*request), "Password"), "S3cr3t");
}

}  // namespace
