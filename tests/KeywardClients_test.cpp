// Both clients (qorlincmd and the C program over libqorlin) against the real
// daemon and test Vault of KeywardRoadFixture.h: the daemon's refusals with
// their code and text, the caller lock file as the daemon sees it during a
// request, an application whose metadata names another mechanism, an
// application the Vault refuses, which the cache no longer serves, and (by
// the raw client) request types the daemon has no handler for.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "KeywardRawClient.h"
#include "KeywardRoadFixture.h"
#include "OSObjects/CQZGOSOProcess.h"
#include "OSObjects/CQZGOSOUserLockFolder.h"

namespace {

using testing::HasSubstr;
using namespace keyward_road;

// The C program's answer lines (without its first, "early" line).
ShellRun CProgram(Road const& road, std::string const& arguments, std::string const& env = "",
                  int port = 0) {
    ShellRun run = Shell(env + " " + CClient() + " " +
                         std::to_string(port != 0 ? port : road.Port()) + " " + arguments);
    size_t const answer = run.out.find('\n');
    run.out.erase(0, answer == std::string::npos ? run.out.size() : answer + 1);
    return run;
}

// qorlincmd run directly (not by the application's script) at the daemon's port.
ShellRun Qorlincmd(Road const& road, std::string const& arguments) {
    return Shell(Bin("qorlincmd") + " GetPassword -p ConnectionParms.Port=" +
                 std::to_string(road.Port()) + " " + arguments);
}

// The request's own refusals come before any authentication, so they reach
// a client however it was started; the text goes to qorlincmd's standard
// error (exit 255) and to the C program through the request handle. The
// descriptors are the protocol's ("PR"), the empty value the handler's
// ("AP").
TEST(KeywardClients, TheDaemonsRefusalsReachBothClientsWithCodeAndText) {
    Road road(-1);
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error;
    char const query[] = "\"Query=Safe=S1;Folder=Root;Object=o1\"";
    struct Case {
        char const* what;
        std::string qorlincmd;  // empty: the command line refuses it on its own
        std::string library;
        std::string text;
    } const cases[] = {
        {"no application descriptor", std::string("-p ") + query, query,
         "KWDPR010E The request misses an application descriptor (CredFilePath or AppID)"},
        {"both application descriptors",
         std::string("-p AppDescs.AppID=App1 -p AppDescs.CredFilePath=/tmp/app.cred -p ") + query,
         std::string("AppDescs.AppID=App1 AppDescs.CredFilePath=/tmp/app.cred ") + query,
         "KWDPR011E The request contains both application descriptors CredFilePath and AppID and "
         "only one application descriptor can be specified"},
        {"an empty application identifier", "", std::string("AppDescs.AppID= ") + query,
         "KWDAP134E Application descriptor AppID is empty"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.qorlincmd.empty()) {
            ShellRun const command = Qorlincmd(road, c.qorlincmd + " -o Password");
            EXPECT_EQ(255, command.status);
            EXPECT_EQ(c.text, command.out);
        }
        ShellRun const library = CProgram(road, c.library);
        EXPECT_EQ(3, library.status);
        EXPECT_EQ("error: -1 " + c.text, library.out);
    }
    // A caller outside App1's metadata: the same failure for both clients.
    std::string const refused = "KWDAP087E Application authentication failure";
    ShellRun const command =
        Qorlincmd(road, "-p AppDescs.AppID=App1 -p " + std::string(query) + " -o Password");
    EXPECT_EQ(255, command.status);
    EXPECT_THAT(command.out, HasSubstr(refused));
    EXPECT_EQ(0u, Count(road.Log("KWDAudit.log"), "KWDAU001I"));
    EXPECT_EQ(0, road.Stop()) << road.Output();
}

// A relay in this test process between a client and the daemon: it accepts
// one connection, looks at the client's lock file ("ZEL" + the client's port
// in its own folder of `clientLocks`, or in `clientLocks` itself) while the client waits for its
// answer, then connects to the daemon from 127.0.0.2 at the client's own port (so the daemon
// derives the same key and looks for the same lock file name) and passes the bytes both ways. To
// the daemon the calling process is this test program.
class Relay {
public:
    Relay(int daemonPort, std::string clientLocks)
        : m_daemonPort(daemonPort), m_clientLocks(std::move(clientLocks)) {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = Loopback(INADDR_LOOPBACK, 0);
        socklen_t length = sizeof address;
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 1);
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~Relay() {
        Finish();
        ::close(m_listener);
    }
    int Port() const { return m_port; }
    // Waits for the relayed exchange to end (accepts no more).
    void Finish() {
        ::shutdown(m_listener, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
    }
    // After Finish: the client's lock file as it was during the request.
    bool lockExists = false;
    unsigned lockMode = 0;
    std::string lockHolder;  // the executable of the write-lock holder

private:
    static sockaddr_in Loopback(in_addr_t address, int port) {
        sockaddr_in loopback{};
        loopback.sin_family = AF_INET;
        loopback.sin_addr.s_addr = htonl(address);
        loopback.sin_port = htons(static_cast<uint16_t>(port));
        return loopback;
    }
    void Serve() {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        int const client =
            ::accept4(m_listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
        if (client < 0)
            return;
        int const clientPort = ntohs(peer.sin_port);
        // The client writes its request only once it holds the lock.
        pollfd request{client, POLLIN, 0};
        ::poll(&request, 1, 30000);
        // In its sub-folder of the client's own folder where the daemon made
        // that folder, else in the shared one.
        std::string const shared = m_clientLocks + "/ZEL" + std::to_string(clientPort);
        std::string lock = CQZGOSOUserLockFolder::SpreadPlace(shared, ::geteuid());
        struct stat status {};
        if (::stat(lock.c_str(), &status) != 0)
            lock = shared;
        lockExists = ::stat(lock.c_str(), &status) == 0;
        lockMode = status.st_mode & 07777;
        try {
            lockHolder = CQZGOSOProcess::GetProcessFilename(
                             CQZGOSOProcess::GetProcessPid(MuscleString(lock.c_str())))
                             .Cstr();
        } catch (...) {
        }
        int const daemon = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in const from = Loopback(INADDR_LOOPBACK + 1, clientPort);
        sockaddr_in const to = Loopback(INADDR_LOOPBACK, m_daemonPort);
        if (::bind(daemon, reinterpret_cast<sockaddr const*>(&from), sizeof from) == 0 &&
            ::connect(daemon, reinterpret_cast<sockaddr const*>(&to), sizeof to) == 0)
            Pass(client, daemon);
        ::close(daemon);
        ::close(client);
    }
    // Both directions until either side ends.
    static void Pass(int client, int daemon) {
        pollfd ends[2] = {{client, POLLIN, 0}, {daemon, POLLIN, 0}};
        char buffer[4096];
        while (::poll(ends, 2, 30000) > 0)
            for (int i = 0; i < 2; ++i) {
                if (ends[i].revents == 0)
                    continue;
                ssize_t const n = ::recv(ends[i].fd, buffer, sizeof buffer, 0);
                if (n <= 0 ||
                    ::send(ends[1 - i].fd, buffer, static_cast<size_t>(n), MSG_NOSIGNAL) != n)
                    return;
            }
    }

    int m_daemonPort;
    std::string m_clientLocks;
    int m_listener = -1;
    int m_port = 0;
    std::thread m_thread;
};

// The daemon's and the clients' lock folder.
class LockFolder {
public:
    explicit LockFolder(std::string path) : m_path(std::move(path)) {
        std::filesystem::create_directories(m_path);
    }
    std::string const& Path() const { return m_path; }
    std::string Env() const { return "ZEL_TEMP_FOLDER=" + m_path; }

private:
    std::string m_path;
};

// The calling process is the one the kernel names for the connection; the
// lock file only cross-checks it. Here the caller is this test program,
// which App1's metadata names. While the request runs the client holds its
// lock file (0600, write-locked); when that file lies where the daemon looks
// (the same ZEL_TEMP_FOLDER), it names the client, not the caller, and the
// daemon refuses, although the metadata names the client's program too.
TEST(KeywardClients, ALockHolderThatIsNotTheConnectingProcessIsRefused) {
    RoadExtras extras;
    extras.metadataPaths = {std::filesystem::read_symlink("/proc/self/exe").string()};
    Road road(-1, "", extras);
    LockFolder const daemons(road.Folder().File("daemon-locks"));
    LockFolder const own(road.Folder().File("client-locks"));
    ::setenv("ZEL_TEMP_FOLDER", daemons.Path().c_str(), 1);
    std::string error;
    bool const started = road.Start(&error);
    ::unsetenv("ZEL_TEMP_FOLDER");
    ASSERT_TRUE(started) << error;
    struct Case {
        char const* what;
        LockFolder const& clientLocks;
        std::string answer;
    } const cases[] = {
        {"the client's lock file elsewhere", own, "password: S3cr3t,alice"},
        {"the client's lock file where the daemon looks", daemons,
         "error: -1 KWDAP087E Application authentication failure"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Relay relay(road.Port(), c.clientLocks.Path());
        ShellRun const run =
            CProgram(road, "PassProps.UserName", c.clientLocks.Env(), relay.Port());
        relay.Finish();
        EXPECT_EQ(c.answer, run.out);
        EXPECT_TRUE(relay.lockExists);
        EXPECT_EQ(0600u, relay.lockMode);
        EXPECT_EQ(std::filesystem::canonical(CClient()).string(), relay.lockHolder);
        // Gone once the request ended (the daemon's users' lock folders stay).
        for (auto const& entry : std::filesystem::directory_iterator(c.clientLocks.Path()))
            EXPECT_EQ("ZELusers", entry.path().filename().string());
    }
    EXPECT_THAT(road.Log("KWDTrace.log"), HasSubstr("the lock file names process"));
    EXPECT_EQ(0, road.Stop()) << road.Output();
}

// The application must be one that identifies itself by its identifier:
// metadata naming the credential-file mechanism, or none at all, is 125E
// (the Vault's object, Diagnostic Info 2), for both clients.
TEST(KeywardClients, AnApplicationWhoseMetadataNamesNoIdentifierIsRefused) {
    std::string const refused =
        "KWDAP125E The App1 application can be identified only by credential file and not by "
        "AppID as application descriptor (Diagnostic Info: 2)";
    for (char const* metadata :
         {"<Metadata><ZEL><AuthMechanism Type=\"CredFile\"/></ZEL></Metadata>", ""}) {
        SCOPED_TRACE(metadata);
        Road road(-1);
        road.Vault().AddFile("app1.xml", metadata);
        std::string error;
        ASSERT_TRUE(road.Start(&error)) << error;
        ShellRun const command = road.Command();
        EXPECT_EQ(255, command.status);
        EXPECT_EQ(refused, command.out);
        EXPECT_EQ("error: -1 " + refused, road.Library().out);
        EXPECT_EQ(2u, Count(road.Log("KWDAudit.log"), "KWDAU002E"));
        EXPECT_EQ(0, road.Stop()) << road.Output();
    }
}

// Every request reads the Vault (VaultAccessInterval 0). Once the Vault has
// refused App1's user, the cached application is gone: with the Vault away
// afterwards neither client is answered from the cache, unlike a Vault that
// was merely out of reach (run B of the road).
TEST(KeywardClients, AnApplicationTheVaultRefusedIsNotServedFromTheCache) {
    Road road(0);
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error;
    ASSERT_EQ("S3cr3t,alice", road.Command().out);
    ASSERT_EQ("ok", road.Vault().Control("fault Kind=Rc Service=CanUserLogonServ "
                                         "Text=OWBTS004E Authentication failure for User App1."));
    ShellRun const refused = road.Command();
    EXPECT_EQ(255, refused.status);
    EXPECT_THAT(refused.out,
                HasSubstr("KWDAP008E Problem occurred while trying to use user in the Vault"));
    EXPECT_THAT(refused.out, HasSubstr("OWBTS004E Authentication failure for User App1."));
    ASSERT_TRUE(road.Vault().Pause());
    ShellRun const command = road.Command();
    EXPECT_EQ(255, command.status);
    EXPECT_THAT(command.out, HasSubstr("007E Connection to the Vault has failed"));
    ShellRun const library = road.Library();
    EXPECT_THAT(library.out, testing::StartsWith("error: "));
    EXPECT_THAT(road.Log("KWDTrace.log"), testing::Not(HasSubstr("Returning an old password")));
    ASSERT_TRUE(road.Vault().Resume());
    EXPECT_EQ(1u, Count(road.Log("KWDAudit.log"), "KWDAU001I"));
    EXPECT_EQ(3u, Count(road.Log("KWDAudit.log"), "KWDAU002E"));
    EXPECT_EQ(0, road.Stop()) << road.Output();
}

// A request type without a handler in this daemon is answered with 165E
// naming the type, and the daemon goes on. (The relayed requests have
// theirs: KeywardRelayedRequest_test.cpp.)
TEST(KeywardClients, ARequestTypeWithoutAHandlerIsAnswered165E) {
    SystemCryptoLibrary crypto;
    Road road(-1);
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error;
    struct Case {
        char const* type;
        std::string body;
    } const cases[] = {
        {"ExecCmdRequest", "<ExecCmdRequest><Command>/bin/true</Command></ExecCmdRequest>"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.type);
        std::string const elements = keyward_raw::AnswerElements(keyward_raw::Exchange(
            road.Port(), keyward_raw::Message(std::string("<Element><ElementType>") + c.type +
                                              "</ElementType><RequestBase>" + c.body +
                                              "</RequestBase></Element>")));
        EXPECT_EQ(std::string("KWDKW165E The Provider can't serve ") + c.type +
                      " requests because the user type doesn't support it",
                  keyward_raw::ErrorMessage(elements))
            << elements;
        EXPECT_THAT(elements, HasSubstr("<ErrorCode>-1</ErrorCode>"));
    }
    EXPECT_EQ("S3cr3t,alice", road.Command().out);
    EXPECT_EQ(0, road.Stop()) << road.Output();
}

}  // namespace
