// The Unix-domain socket object: descriptors passed between two processes
// through a named datagram socket in a private folder.

#include "OSObjects/CQZGOSOSocket.h"
#include "OSObjects/CQZGOSOExceptions.h"
#include "OSObjects/tests/OSOTestSupport.h"
#include "VQOSLib/tests/xsignalstorm.h"

#include <dirent.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <chrono>
#include <optional>
#include <string>

namespace {

int OpenDescriptorCount() {
    int count = 0;
    DIR* dir = ::opendir("/proc/self/fd");
    while (dirent* entry = ::readdir(dir))
        count += entry->d_name[0] != '.';
    ::closedir(dir);
    return count;
}

std::string ReadAll(int fd) {
    char buffer[64] = {};
    ssize_t got = ::read(fd, buffer, sizeof buffer - 1);
    return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : "";
}

class CQZGOSOSocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        name = dir.File("pass.sock");
        owner.first = ::getgid();
        owner.second = ::getuid();
    }
    // A child that sends `count` pipe read ends, each holding its index,
    // as user `uid` (when root) after `delayMs`.
    pid_t SendFromChild(int count, uid_t uid = ::getuid(), int delayMs = 0) {
        return OSOSpawn([this, count, uid, delayMs] {
            if (uid != ::getuid() &&
                (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 ||
                 ::setresuid(uid, uid, uid) != 0))
                return 3;
            ::usleep(static_cast<useconds_t>(delayMs) * 1000);
            std::vector<int> ends;
            for (int i = 0; i < count; ++i) {
                int p[2];
                if (::pipe(p) != 0)
                    return 2;
                std::string text = std::to_string(i);
                (void)::write(p[1], text.data(), text.size());
                ::close(p[1]);
                ends.push_back(p[0]);
            }
            CQZGOSOSocket client(MuscleString(name.c_str()));
            client.InitClient();
            client.SendMessage(ends.data(), count);
            client.TermClient();
            return 0;
        });
    }
    OSOTempDir dir;
    std::string name;
    CQZGOSOUID owner;
};

}  // namespace

TEST_F(CQZGOSOSocketTest, ThreeDescriptorsArriveInOrderInAnotherProcess) {
    CQZGOSOSocket server(MuscleString(name.c_str()));
    EXPECT_STREQ("client", server.GetInitSide().Cstr());
    server.InitServer(owner);
    EXPECT_STREQ("server", server.GetInitSide().Cstr());
    struct stat status {};
    ASSERT_EQ(0, ::stat(name.c_str(), &status));
    EXPECT_TRUE(S_ISSOCK(status.st_mode));
    EXPECT_EQ(0644u, status.st_mode & 0777);
    EXPECT_EQ(owner.second, status.st_uid);

    pid_t child = SendFromChild(3);
    int fds[3] = {-1, -1, -1};
    EXPECT_EQ(3, server.RecvMessage(3, fds, 5));
    EXPECT_EQ(0, OSOWaitExit(child));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(std::to_string(i), ReadAll(fds[i])) << i;
        ::close(fds[i]);
    }
    server.TermServer();
    EXPECT_NE(0, ::access(name.c_str(), F_OK));
    EXPECT_EQ(-1, server.GetFD());
}

TEST_F(CQZGOSOSocketTest, FewerDescriptorsThanAskedLeaveMinusOne) {
    CQZGOSOSocket server(MuscleString(name.c_str()));
    server.InitServer(owner);
    pid_t child = SendFromChild(1);
    int fds[3] = {7, 7, 7};
    EXPECT_EQ(1, server.RecvMessage(3, fds, 5));
    EXPECT_EQ(0, OSOWaitExit(child));
    EXPECT_EQ("0", ReadAll(fds[0]));
    EXPECT_EQ(-1, fds[1]);
    EXPECT_EQ(-1, fds[2]);
    ::close(fds[0]);
    server.TermServer();
}

TEST_F(CQZGOSOSocketTest, DescriptorsBeyondTheCountAreClosed) {
    CQZGOSOSocket server(MuscleString(name.c_str()));
    server.InitServer(owner);
    int before = OpenDescriptorCount();
    pid_t child = SendFromChild(3);
    int fd = -1;
    EXPECT_EQ(1, server.RecvMessage(1, &fd, 5));
    EXPECT_EQ(0, OSOWaitExit(child));
    EXPECT_EQ(before + 1, OpenDescriptorCount());
    ::close(fd);
    server.TermServer();
}

// The socket file may let others write (its folder decides as much as its
// mode); the kernel-attested sender of each datagram is what is checked.
TEST_F(CQZGOSOSocketTest, OnlyTheAllowedUserPassesDescriptors) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to send as another user";
    ASSERT_EQ(0, ::chmod(dir.Path().c_str(), 0711));
    constexpr uid_t kNobody = 65534;
    struct Case {
        char const* what;
        uid_t sender;
        std::optional<uint32_t> allowed;  // none: the socket's owner (root)
        bool accepted;
    } cases[] = {
        {"the owner", 0, std::nullopt, true},
        {"another user", kNobody, std::nullopt, false},
        {"the user allowed instead", kNobody, kNobody, true},
        {"the owner when another is allowed", 0, kNobody, false},
    };
    for (auto const& c : cases) {
        CQZGOSOSocket server(MuscleString(name.c_str()));
        if (c.allowed)
            server.SetAllowedSenderUid(*c.allowed);
        server.InitServer(owner);
        ASSERT_EQ(0, ::chmod(name.c_str(), 0666));
        int const before = OpenDescriptorCount();
        pid_t child = SendFromChild(2, c.sender);
        int fds[2] = {-1, -1};
        if (c.accepted) {
            EXPECT_EQ(2, server.RecvMessage(2, fds, 5)) << c.what;
            EXPECT_EQ("0", ReadAll(fds[0])) << c.what;
            EXPECT_EQ("1", ReadAll(fds[1])) << c.what;
            ::close(fds[0]);
            ::close(fds[1]);
        } else {
            auto e =
                OSOThrown<SocketReceiveMessageException>([&] { server.RecvMessage(2, fds, 5); });
            EXPECT_EQ(EPERM, e.GetCodeEx()) << c.what;
            EXPECT_NE(std::string::npos, e.GetMessage().find("Refused descriptors from user " +
                                                             std::to_string(c.sender)))
                << e.GetMessage();
            EXPECT_EQ(-1, fds[0]) << c.what;
            EXPECT_EQ(before, OpenDescriptorCount()) << c.what << ": passed descriptors closed";
        }
        EXPECT_EQ(0, OSOWaitExit(child)) << c.what;
        server.TermServer();
    }
}

TEST_F(CQZGOSOSocketTest, SignalsNeitherEndNorStretchTheWait) {
    CQZGOSOSocket server(MuscleString(name.c_str()));
    server.InitServer(owner);
    // A signal every 20 ms for 30 s: a wait that started again at a signal
    // would outlast the bound below, which a loaded machine keeps.
    XSignalStorm storm(20, 30000);
    pid_t child = SendFromChild(1, ::getuid(), 300);
    int fd = -1;
    EXPECT_EQ(1, server.RecvMessage(1, &fd, 5));
    EXPECT_EQ(0, OSOWaitExit(child));
    ::close(fd);

    auto const start = std::chrono::steady_clock::now();
    auto e = OSOThrown<SocketReceiveMessageException>([&] { server.RecvMessage(1, &fd, 1); });
    auto const took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ("QZSCU045E Failed in receive message. Select has failed with error code: 0.",
              e.GetMessage());
    EXPECT_GE(took, std::chrono::milliseconds(900));
    EXPECT_LT(took, std::chrono::seconds(20));
    server.TermServer();
}

TEST_F(CQZGOSOSocketTest, WaitOnADescriptorAbove1023) {
    CQZGOSOSocket server(MuscleString(name.c_str()));
    server.InitServer(owner);
    int high = ::dup2(server.GetFD(), 1600);
    ASSERT_EQ(1600, high);
    ::close(server.GetFD());
    server.SetFD(high);
    pid_t child = SendFromChild(1);
    int fd = -1;
    EXPECT_EQ(1, server.RecvMessage(1, &fd, 5));
    EXPECT_EQ(0, OSOWaitExit(child));
    ::close(fd);
    server.TermServer();
}

TEST_F(CQZGOSOSocketTest, NoDatagramIsATimeoutAndNoControlMessageIsRefused) {
    CQZGOSOSocket server(MuscleString(name.c_str()));
    server.InitServer(owner);
    int fd = -1;
    auto timeout = OSOThrown<SocketReceiveMessageException>([&] { server.RecvMessage(1, &fd, 0); });
    EXPECT_EQ("QZSCU045E Failed in receive message. Select has failed with error code: 0.",
              timeout.GetMessage());

    int plain = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", name.c_str());
    ASSERT_EQ(1, ::sendto(plain, "x", 1, 0, reinterpret_cast<sockaddr*>(&address), sizeof address));
    ::close(plain);
    auto none = OSOThrown<SocketReceiveMessageException>([&] { server.RecvMessage(1, &fd, 1); });
    EXPECT_EQ("QZSCU047E Failed to receive message. Unknown control message type (type: 0).",
              none.GetMessage());
    EXPECT_EQ(-1, fd);
    server.TermServer();
}

TEST_F(CQZGOSOSocketTest, NamesThatCannotBeBoundAreRefusedBeforeASocketExists) {
    CQZGOSOSocket empty;
    auto e = OSOThrown<SocketInitializationException>([&] { empty.InitClient(); });
    EXPECT_EQ("QZSCU041E", e.GetMessageCode());
    EXPECT_EQ(-1, empty.GetFD());

    std::string longName = dir.Path() + "/" + std::string(120, 'n');
    CQZGOSOSocket tooLong(MuscleString(longName.c_str()));
    auto t = OSOThrown<SocketInitializationException>([&] { tooLong.InitServer(owner); });
    EXPECT_EQ(ENAMETOOLONG, t.GetCodeEx());
    EXPECT_EQ(-1, tooLong.GetFD());
}

TEST_F(CQZGOSOSocketTest, SecondServerOnAnExistingFileFailsToBind) {
    CQZGOSOSocket first(MuscleString(name.c_str()));
    first.InitServer(owner);
    first.Term();  // closes, leaves the file
    CQZGOSOSocket second(MuscleString(name.c_str()));
    auto e = OSOThrown<SocketInitializationException>([&] { second.InitServer(owner); });
    EXPECT_EQ("QZSCU043E", e.GetMessageCode());
    EXPECT_EQ(EADDRINUSE, e.GetCodeEx());
    second.TermServer();
    EXPECT_NE(0, ::access(name.c_str(), F_OK));
    second.TermServer();  // no file any more: only closes
}

TEST_F(CQZGOSOSocketTest, FolderAndNameComposeThePath) {
    CQZGOSOSocket server(MuscleString("joined.sock"), MuscleString(dir.Path().c_str()));
    server.InitServer(owner);
    struct stat status {};
    EXPECT_EQ(0, ::stat(dir.File("joined.sock").c_str(), &status));
    pid_t child = OSOSpawn([this] {
        int p[2];
        if (::pipe(p) != 0)
            return 2;
        CQZGOSOSocket client;
        client.SetSocketFolder(MuscleString(dir.Path().c_str()));
        client.SetSocketName(MuscleString("joined.sock"));
        client.InitClient();
        client.SendMessage(p, 2);
        client.TermClient();
        return 0;
    });
    int fds[2] = {-1, -1};
    EXPECT_EQ(2, server.RecvMessage(2, fds, 5));
    EXPECT_EQ(0, OSOWaitExit(child));
    ::close(fds[0]);
    ::close(fds[1]);
    server.TermServer();
    EXPECT_NE(0, ::access(dir.File("joined.sock").c_str(), F_OK));
}
