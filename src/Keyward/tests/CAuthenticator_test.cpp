// Authentication of real callers: client processes on loopback connections
// with their lock files, scripts under shells, call stacks, and relayed
// requests with remote descriptors.

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Keyward/CAuthenticatorLocal.h"
#include "Keyward/CAuthenticatorProxy.h"
#include "Keyward/CAuthenticatorWebservice.h"
#include "Keyward/CKWDOMObjectApp.h"
#include "Keyward/KWDAncestry.h"
#include "Keyward/KWDCallerCheck.h"
#include "Keyward/tests/AuthTestKit.h"
#include "KeywardProtocol/CKWDPasswordProxyRequest.h"
#include "KeywardProtocol/CKWDPasswordRequest.h"
#include "KeywardProtocol/CKWDPasswordWebserviceRequest.h"
#include "KeywardProtocol/KWDXmlReader.h"
#include "QZCallerFacts/tests/PeerProcessKit.h"

namespace {

using authkit::Raised;
using peerkit::PeerClient;
using peerkit::RealPath;

constexpr char kRefused[] = "KWDAP087E Application authentication failure";

std::string Metadata(std::string const& authReq) {
    return "<Metadata><ZEL><AuthMechanism Type=\"AppID\"/><AuthReq>" + authReq +
           "</AuthReq></ZEL></Metadata>";
}

std::string PathReq(std::string const& path, char const* attributes = "") {
    return "<pathauth><v ReqVal=\"" + path + "\" " + attributes + "/></pathauth>";
}

std::string Req(char const* type, std::string const& value) {
    return std::string("<") + type + "><v ReqVal=\"" + value + "\"/></" + type + ">";
}

CKWDOMObjectApp App(std::string const& authReq) {
    return CKWDOMObjectApp("Applications\\App1", "App1", "App1", CKWDOMObjectApp::AUTH_APP_ID,
                           Metadata(authReq), false, false);
}

// A password request as it arrives: the request base's keys as written.
std::unique_ptr<CKWDRequestBase> Request(std::string const& base, int socket) {
    std::string const text = "<Element><ElementType>PasswordRequest</ElementType><RequestBase>" +
                             base + "<PasswordRequest/></RequestBase></Element>";
    std::string why;
    std::unique_ptr<CKWDXmlTree> tree = KWDReadXml(text.data(), text.size(), why);
    CKWDXmlDocument doc(tree.get());
    CKWDXmlNode node = doc.GetRootElement();
    std::unique_ptr<CKWDMessageElement> element =
        CKWDMessageElement::CreateAndLoadMessageElementFromXml(980000, doc, node);
    std::unique_ptr<CKWDRequestBase> request(dynamic_cast<CKWDRequestBase*>(element.release()));
    request->SetSocket(socket);
    request->SetSocketPort(-1);
    return request;
}

// Makes the kernel refuse the calling thread every file it opens from now
// on (EMFILE, open files limit reached), and with `sockets` every socket it
// makes; the other threads are not touched.
bool RefuseFilesOnThisThread(bool sockets = false) {
    // Each refused call jumps over the calls after it and the allow.
    std::vector<unsigned> refused = {SYS_openat, SYS_open, SYS_pidfd_open};
    if (sockets)
        refused.push_back(SYS_socket);
    std::vector<sock_filter> filter = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))};
    for (size_t i = 0; i < refused.size(); ++i)
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, refused[i],
                                  static_cast<unsigned char>(refused.size() - i), 0));
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EMFILE));
    sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

std::string AppBase(int sdkType, std::string const& more = "") {
    return "<AppDescs><AppID>App1</AppID></AppDescs><SdkType>" + std::to_string(sdkType) +
           "</SdkType>" + more;
}

std::string Frame(int level, std::string const& path, char const* hash = "") {
    std::string const hashKey =
        *hash != '\0' ? std::string("<ExecutableHash>") + hash + "</ExecutableHash>" : "";
    return "<F><Level>" + std::to_string(level) + "</Level><ExecutablePath>" + path +
           "</ExecutablePath>" + hashKey + "</F>";
}

// The first library the process maps whose name contains `name`.
std::string MappedLibrary(int pid, std::string const& name) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        size_t const slash = line.find('/');
        if (slash != std::string::npos && line.find(name, slash) != std::string::npos)
            return line.substr(slash);
    }
    return "";
}

// The outcome of Authenticate and CheckRequirements: "accepted" or the text.
std::string Authenticated(CAuthenticatorBase& authenticator, CKWDRequestBase& request,
                          CKWDOMObjectApp const& app) {
    return Raised([&] {
        authenticator.Authenticate(request, app);
        authenticator.CheckRequirements();
    });
}

class CAuthenticator : public authkit::AuthTest {
protected:
    void SetUp() override {
        AuthTest::SetUp();
        SetInvestigatorTempFolder(m_folder.Path().c_str());
        m_settings.shells = {"/usr/bin/bash"};
        m_python = RealPath(peerkit::Python());
        m_user = getpwuid(geteuid())->pw_name;
    }
    void TearDown() override {
        KWDSetInstalledClientPath("");
        SetInvestigatorTempFolder("");
        AuthTest::TearDown();
    }

    // The outcome; the finding's console line of a refusal in m_finding.
    std::string Local(std::string const& authReq, std::string const& base, int socket) {
        CAuthenticatorLocal authenticator;
        std::unique_ptr<CKWDRequestBase> request = Request(base, socket);
        std::string const outcome = Authenticated(authenticator, *request, App(authReq));
        std::optional<KWDCheckFinding> const finding = authenticator.Finding();
        m_finding = finding ? KWDAuditFindingText(*finding) : "";
        return outcome;
    }

    std::string m_finding;
    peerkit::TempFolder m_folder;
    peerkit::LoopbackListener m_listener;
    std::string m_python;
    std::string m_user;
};

TEST_F(CAuthenticator, ALocalClientIsKnownByTheProcessTheKernelNames) {
    PeerClient client(m_listener.Port(), m_folder.Path());
    int const socket = m_listener.Accept();
    peerkit::AuthLogCapture log;
    std::string const authReq = PathReq(m_python) +
                                Req("hashauth", peerkit::OpensslSha1(m_python)) +
                                Req("osuserauth", m_user);
    EXPECT_EQ("accepted", Local(authReq, AppBase(1), socket));
    EXPECT_TRUE(log.Has("The lock holder " + std::to_string(client.Pid()) +
                        " holds the connection's socket"));
}

TEST_F(CAuthenticator, CallersThatAreNotTheApplicationAreRefusedWith087E) {
    struct Case {
        char const* what;
        std::string authReq;
        std::string base;
        bool otherLockHolder;
        std::string reason;  // in the 087E finding
    } const cases[] = {
        {"path not in the metadata", PathReq("/opt/app/bin/client"), AppBase(1), false,
         "path \"" + m_python + ";"},
        {"lock held by another process", PathReq(m_python), AppBase(1), true,
         "the lock file names process"},
        {"claimed path only", PathReq("/opt/claimed"),
         AppBase(1, "<ExecPath>/opt/claimed</ExecPath>"), false, "Diagnostic Info: 21"},
        {"host name required locally", Req("hostnameauth", "db1"), AppBase(1), false,
         "132E Unsupported authentication type"},
        {"unknown type", Req("colorauth", "red"), AppBase(1), false,
         "132E Unsupported authentication type"},
        {"no AppID descriptor", PathReq(m_python), "<AppDescs><Other>x</Other></AppDescs>", false,
         "Application  (KWDPR007E Application descriptor [AppID] does not exist"},
        {"metadata not valid", "<pathauth>", AppBase(1), false, "Diagnostic Info: 24"},
    };
    for (Case const& c : cases) {
        PeerClient client(m_listener.Port(), c.otherLockHolder ? "" : m_folder.Path());
        int const socket = m_listener.Accept();
        std::unique_ptr<peerkit::LockHolder> other;
        if (c.otherLockHolder)
            other = std::make_unique<peerkit::LockHolder>(m_folder.Path() + "/ZEL" +
                                                          std::to_string(client.LocalPort()));
        EXPECT_EQ(kRefused, Local(c.authReq, c.base, socket)) << c.what;
        EXPECT_EQ(0u, m_finding.find("087E Application authentication failure for Application "))
            << c.what << ": " << m_finding;
        EXPECT_NE(std::string::npos, m_finding.find(c.reason)) << c.what << ": " << c.reason;
    }
}

// A caller read while the daemon has no descriptor left for /proc is no
// authentication failure: the daemon's own failure (001E) names the
// shortage, the caller is not refused; with descriptors again it is
// accepted. Once with its lock file (only its own descriptors read), once
// without (every process looked at).
TEST_F(CAuthenticator, ACallerReadWhileTheDaemonIsShortOfDescriptorsIsNotRefused) {
    std::string const authReq = PathReq(m_python) + Req("osuserauth", m_user);
    for (bool const locked : {true, false}) {
        SCOPED_TRACE(locked ? "with its lock file" : "without a lock file");
        PeerClient client(m_listener.Port(), locked ? m_folder.Path() : "");
        int const socket = m_listener.Accept();
        // Every failure text the attempt may build, once before the shortage.
        EXPECT_EQ(kRefused, Local(PathReq("/opt/app/bin/client"), AppBase(1), socket));
        peerkit::AuthLogCapture log;
        std::string outcome;
        // On a thread of its own that the kernel refuses every new file
        // (EMFILE), as it does a process at its open files limit; its pipes
        // still work (the sanitizers of a checked build make some).
        std::thread([&] {
            ASSERT_TRUE(RefuseFilesOnThisThread());
            outcome = Local(authReq, AppBase(1), socket);
        }).join();
        EXPECT_NE(std::string::npos, outcome.find("001E")) << outcome;
        EXPECT_NE(std::string::npos, outcome.find("short of descriptors")) << outcome;
        EXPECT_FALSE(log.Has("087E Application authentication failure for Application "));
        // Its finding has the refusal's number.
        EXPECT_EQ(0u, m_finding.find("001E The daemon ran short of descriptors (its open files "
                                     "limit or the system's) while it authenticated Application "))
            << m_finding;
        EXPECT_EQ("accepted", Local(authReq, AppBase(1), socket));
    }
}

// A request thread's first look-up in the kernel's socket table opens its
// netlink socket; with no descriptor for it, nor for the table's procfs
// copy, the caller is not known, and the refusal is the daemon's shortage,
// not 087E. A caller of its own and a script under its shell, whose reads
// (script, shell, parent) come after.
TEST_F(CAuthenticator,
       AThreadsFirstSocketTableLookUpWhileTheDaemonIsShortOfDescriptorsIsNotRefused) {
    std::string const program = m_folder.Write("client.py", PeerClient::kScript);
    std::string const script =
        m_folder.Write("fetch.sh", "/usr/bin/python3 " + program + " \"$1\" \"$2\" alone\n", 0755);
    // The test's client stands in for the installed command-line client.
    KWDSetInstalledClientPath(m_python);
    std::string const port = std::to_string(m_listener.Port());
    struct Case {
        char const* what;
        std::vector<std::string> caller;
        std::string authReq;
        int sdkType;
    } const cases[] = {
        {"a client",
         {m_python, program, port, m_folder.Path(), "alone"},
         PathReq(m_python) + Req("osuserauth", m_user),
         1},
        {"a script",
         {"/usr/bin/bash", script, port, m_folder.Path()},
         PathReq(script) + Req("hashauth", peerkit::OpensslSha1(script)),
         2},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        peerkit::ChildProcess caller(c.caller);
        caller.ReadLine();
        int const socket = m_listener.Accept();
        peerkit::AuthLogCapture log;
        std::string outcome;
        std::thread([&] {
            ASSERT_TRUE(RefuseFilesOnThisThread(true));
            outcome = Local(c.authReq, AppBase(c.sdkType), socket);
        }).join();
        EXPECT_NE(std::string::npos, outcome.find("001E")) << outcome;
        EXPECT_NE(std::string::npos, outcome.find("short of descriptors")) << outcome;
        EXPECT_FALSE(log.Has("087E Application authentication failure for Application "));
        EXPECT_EQ(0u, m_finding.find("001E The daemon ran short of descriptors (")) << m_finding;
        EXPECT_EQ("accepted", Local(c.authReq, AppBase(c.sdkType), socket));
    }
}

TEST_F(CAuthenticator, CallStackFilesMustBeMappedByTheCallerAndAreHashedByTheDaemon) {
    PeerClient client(m_listener.Port(), m_folder.Path());
    int const socket = m_listener.Accept();
    std::string const libc = MappedLibrary(client.Pid(), "libc.so");
    ASSERT_FALSE(libc.empty());
    // Level 0 the interpreter, level 1 its C library, level 2 the interpreter again.
    std::string const stack = "<AppCallStack>" + Frame(0, m_python, "AB") + Frame(1, libc) +
                              Frame(2, m_python) + "</AppCallStack>";
    std::string const base = AppBase(1, stack);
    EXPECT_EQ("accepted",
              Local(PathReq(m_python) + PathReq(libc, "IsInheritable=\"yes\""), base, socket));
    EXPECT_EQ(kRefused, Local(PathReq(libc), base, socket));  // libc is not level 0
    std::string const hashes = "<hashauth><v ReqVal=\"" + peerkit::OpensslSha1(m_python) +
                               "\"/><v ReqVal=\"" + peerkit::OpensslSha1(libc) + "\"/></hashauth>";
    EXPECT_EQ("accepted", Local(hashes, base, socket));
    // The hash a frame brings is the client's word only.
    EXPECT_EQ(kRefused, Local(Req("hashauth", "AB") + Req("osuserauth", m_user), base, socket));

    // A stack counts only with a level 0 frame of the caller's own image: a
    // file it maps (mmap, never run) names no caller, and the other frames
    // never stand in for the image.
    struct Case {
        std::string frames;
        std::string reason;
    } const foreign[] = {
        {Frame(0, libc),
         "Call stack level 0 frame [" + libc + "] is not the image the calling process runs"},
        {Frame(1, libc) + Frame(2, m_python),
         "Call stack without a level 0 frame: it does not name the calling process's own image"},
    };
    for (Case const& c : foreign) {
        for (std::string const& authReq :
             {PathReq(libc), Req("hashauth", peerkit::OpensslSha1(libc))}) {
            peerkit::AuthLogCapture log;
            std::string const frames = "<AppCallStack>" + c.frames + "</AppCallStack>";
            EXPECT_EQ(kRefused, Local(authReq, AppBase(1, frames), socket)) << c.frames;
            EXPECT_TRUE(log.Has(c.reason)) << c.frames;
        }
    }
    // The image's hash is always there: the hash of a mapped file alone
    // does not pass a requirement that lists only it.
    EXPECT_EQ(kRefused, Local(Req("hashauth", peerkit::OpensslSha1(libc)), base, socket));

    // Files the caller does not map, and what must never be opened for
    // reading until its end: a FIFO (no writer ever comes), a device
    // without end, a link to the interpreter the caller does map.
    std::string const fifo = m_folder.Path() + "/fifo";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    std::string const link = m_folder.Path() + "/python-link";
    ASSERT_EQ(0, symlink(m_python.c_str(), link.c_str()));
    for (std::string const& named :
         {m_folder.Write("stranger.so", "not mapped"), fifo, std::string("/dev/zero"), link}) {
        for (char const* type : {"pathauth", "hashauth"}) {
            peerkit::AuthLogCapture log;
            std::string const frames = "<AppCallStack>" + Frame(0, named) + "</AppCallStack>";
            EXPECT_EQ(kRefused, Local(Req(type, "x"), AppBase(1, frames), socket)) << named;
            EXPECT_TRUE(
                log.Has("Call stack file [" + named + "] is not a file of the calling process"))
                << named;
        }
    }
}

TEST_F(CAuthenticator, TheCommandLineClientIsJudgedByTheScriptItsShellRuns) {
    std::string const program = m_folder.Write("client.py", PeerClient::kScript);
    std::string const script =
        m_folder.Write("fetch.sh", "/usr/bin/python3 " + program + " \"$1\" \"$2\" alone\n", 0755);
    std::string const authReq = PathReq(script) + Req("hashauth", peerkit::OpensslSha1(script));
    // The test's client stands in for the installed command-line client.
    KWDSetInstalledClientPath(m_python);
    {
        peerkit::ChildProcess shell(
            {"/usr/bin/bash", script, std::to_string(m_listener.Port()), m_folder.Path()});
        shell.ReadLine();
        int const socket = m_listener.Accept();
        EXPECT_EQ("accepted", Local(authReq, AppBase(2), socket));
        EXPECT_EQ(kRefused, Local(PathReq(m_python), AppBase(2), socket));
    }
    {
        // The same script with another program as its command-line client,
        // or a parent shell that ran another program after the fork.
        peerkit::ChildProcess shell(
            {"/usr/bin/bash", script, std::to_string(m_listener.Port()), m_folder.Path()});
        shell.ReadLine();
        int const socket = m_listener.Accept();
        KWDSetInstalledClientPath("");
        peerkit::AuthLogCapture log;
        EXPECT_EQ(kRefused, Local(authReq, AppBase(2), socket));
        EXPECT_TRUE(log.Has("sent a command-line request but is not the installed qorlincmd"));
        KWDSetInstalledClientPath(m_python);
        QZProcessEvents::Daemon().Executed(shell.Pid());
        EXPECT_EQ(kRefused, Local(authReq, AppBase(2), socket));
        EXPECT_TRUE(log.Has("started another program after it forked process")) << [&] {
            std::string all;
            for (auto const& line : log.Lines())
                all += line.text + "\n";
            return all;
        }();
    }
    {
        // Events lost while the script ran: the caller is told so, not
        // refused as one that is not the application.
        peerkit::ChildProcess shell(
            {"/usr/bin/bash", script, std::to_string(m_listener.Port()), m_folder.Path()});
        shell.ReadLine();
        int const socket = m_listener.Accept();
        QZProcessEvents::Daemon().Lost();
        CAuthenticatorLocal authenticator;
        std::unique_ptr<CKWDRequestBase> request = Request(AppBase(2), socket);
        try {
            authenticator.Authenticate(*request, App(authReq));
            ADD_FAILURE() << "served although the events above it were lost";
        } catch (CKWDKeywardProcessEventsLost const& e) {
            EXPECT_NE(std::string::npos, e.GetMessage().find("335E")) << e.GetMessage();
            EXPECT_NE(std::string::npos, e.GetMessage().find("process events were lost"))
                << e.GetMessage();
        }
    }
    {
        // An untrusted shell is reported as such, not as 087E.
        peerkit::ChildProcess shell(
            {"/usr/bin/dash", script, std::to_string(m_listener.Port()), m_folder.Path()});
        shell.ReadLine();
        int const socket = m_listener.Accept();
        CAuthenticatorLocal authenticator;
        std::unique_ptr<CKWDRequestBase> request = Request(AppBase(2), socket);
        EXPECT_THROW(authenticator.Authenticate(*request, App(authReq)),
                     CKWDKeywardUnauthorizedScript);
    }
}

TEST_F(CAuthenticator, AnApplicationWithoutRequirementsIsNotInvestigated) {
    peerkit::AuthLogCapture log;
    EXPECT_EQ("accepted", Local("", AppBase(1), -1));
    EXPECT_FALSE(log.Has("Investigating process"));
}

// The requirements of one metadata text are loaded once and shared; a
// changed text is loaded anew (so a changed application is judged by its new
// metadata), a text that does not load is never kept, and the oldest of more
// texts than are kept goes first.
TEST_F(CAuthenticator, RequirementsAreKeptByTheirMetadataText) {
    struct Requirements : CAuthenticatorLocal {
        CKWDAuthRequirements const* Of(std::string const& authReq) {
            CreateApplicationRequirements(App(authReq));
            return GetRequirements();
        }
    };
    std::string const first = Req("osuserauth", "kept-first");
    CKWDAuthRequirements const* const loaded = Requirements().Of(first);
    Requirements holder;
    EXPECT_EQ(loaded, holder.Of(first)) << "the same text is not parsed again";
    CKWDAuthRequirements const* const changed = Requirements().Of(Req("osuserauth", "kept-two"));
    EXPECT_NE(loaded, changed);
    ASSERT_NE(nullptr, changed->FindElement("osuserauth"));
    EXPECT_STREQ("kept-two",
                 changed->FindElement("osuserauth")->GetValues().front()->GetValue().Cstr());
    for (int i = 0; i < 2; ++i)
        EXPECT_NE(std::string::npos,
                  Raised([&] { Requirements().Of("<pathauth>"); }).find("Diagnostic Info: 24"))
            << "a text that fails, every time";

    // A new request with the changed text of an application is judged by it.
    PeerClient client(m_listener.Port(), m_folder.Path());
    int const socket = m_listener.Accept();
    EXPECT_EQ("accepted", Local(Req("osuserauth", m_user), AppBase(1), socket));
    EXPECT_EQ(kRefused, Local(Req("osuserauth", "someone-else"), AppBase(1), socket));
    EXPECT_EQ("accepted", Local(Req("osuserauth", m_user), AppBase(1), socket));

    for (size_t i = 0; i < CAuthenticatorBase::kKeptRequirements; ++i)
        Requirements().Of(Req("osuserauth", "filler" + std::to_string(i)));
    EXPECT_NE(loaded, Requirements().Of(first)) << "the oldest went first";
    EXPECT_STREQ(
        "kept-first",
        holder.GetRequirements()->FindElement("osuserauth")->GetValues().front()->GetValue().Cstr())
        << "a request keeps the set it took";
}

TEST_F(CAuthenticator, ARelayedRequestIsJudgedByItsRemoteDescriptors) {
    auto proxy = [](CKWDMapList remote) {
        return CKWDPasswordProxyRequest(
            CKWDMapList{{"AppID", {"Relay1"}}}, {}, CKWDPasswordRequest::PASSWORD_QUERY_TYPE_QUERY,
            "", 0, "", CKWDPasswordRequest::PASSWORD_QUERY_FORMAT_EXACT_VALUE, remote, false, "");
    };
    CKWDMapList const remote{{"AppID", {"R1"}},
                             {"ipauth", {"10.0.0.1", "10.0.0.2"}},
                             {"hostnameauth", {"app1"}},
                             {"osuserauth", {"u1", "u2"}},
                             {"pathauth", {"/opt/r1/bin/app"}}};
    struct Case {
        std::string authReq;
        char const* outcome;
        char const* reason;
    } const cases[] = {
        {Req("ipauth", "APP1") + PathReq("/opt/r1/bin/app"), "accepted", ""},
        {Req("osuserauth", "u1"), kRefused, "osuser \"u1;u2\" is unauthorized"},
        {Req("hostnameauth", "app1"), kRefused, "Diagnostic Info: 21"},
        {Req("certificatesnauth", "01"), kRefused,
         "007E Application descriptor [certificatesnauth] does not exist"},
    };
    for (Case const& c : cases) {
        CKWDPasswordProxyRequest request = proxy(remote);
        CAuthenticatorProxy authenticator;
        EXPECT_EQ(c.outcome, Authenticated(authenticator, request, App(c.authReq))) << c.authReq;
        std::optional<KWDCheckFinding> const finding = authenticator.Finding();
        EXPECT_EQ(c.outcome == std::string(kRefused), finding.has_value()) << c.authReq;
        EXPECT_NE(std::string::npos, (finding ? KWDAuditFindingText(*finding) : "").find(c.reason))
            << c.reason;
        EXPECT_EQ("R1", std::string(authenticator.GetDescriptors()->GetAppId().Cstr()));
    }
    CKWDPasswordProxyRequest request = proxy(remote);
    CAuthenticatorProxy authenticator;
    authenticator.Authenticate(request, App(Req("ipauth", "x")));
    std::string order;
    for (auto const& value : authenticator.GetDescriptors()->FindElement("ipauth")->GetValues())
        order += std::string(value->GetValue().Cstr()) + ";";
    EXPECT_EQ("10.0.0.1;10.0.0.2;app1;", order);
}

// A web service's client is judged only by what the web service forwarded
// about it: its OS user (with regard to case), its address and its
// certificate serial; a path or hash of a remote client cannot be verified
// and is never taken from the request.
TEST_F(CAuthenticator, AWebServiceClientIsJudgedByTheForwardedFactsOnly) {
    CKWDMapList const remote{{"AppID", {"R1"}},
                             {"ipauth", {"10.0.0.9", "127.0.0.1"}},
                             {"osuserauth", {"alice"}},
                             {"pathauth", {"/opt/r1/bin/app"}}};
    struct Case {
        std::string authReq;
        char const* outcome;
        char const* reason;
    } const cases[] = {
        {Req("osuserauth", "alice"), "accepted", ""},
        {Req("osuserauth", "Alice"), kRefused, "is unauthorized"},
        {Req("ipauth", "127.0.0.1"), "accepted", ""},
        {PathReq("/opt/r1/bin/app"), kRefused, "Diagnostic Info: 21"},
        {Req("hostnameauth", "app1"), kRefused, "Diagnostic Info: 21"},
        {Req("certificatesnauth", "01"),
         "KWDAP330E Failed to verify application authentication data: Could not obtain client "
         "certificate details.",
         ""},
    };
    for (Case const& c : cases) {
        CKWDPasswordWebserviceRequest request(
            CKWDMapList{{"AppID", {"Web1"}}}, {}, CKWDPasswordRequest::PASSWORD_QUERY_TYPE_QUERY,
            "", 0, "", CKWDPasswordRequest::PASSWORD_QUERY_FORMAT_EXACT_VALUE, remote, false);
        CAuthenticatorWebservice authenticator;
        peerkit::AuthLogCapture log;
        EXPECT_EQ(c.outcome, Authenticated(authenticator, request, App(c.authReq))) << c.authReq;
        EXPECT_TRUE(log.Has(c.reason)) << c.reason;
    }
    // The second attempt adds the names of the last address that lead back
    // to it: 127.0.0.1 is "localhost" both ways.
    CKWDPasswordWebserviceRequest request(
        CKWDMapList{{"AppID", {"Web1"}}}, {}, CKWDPasswordRequest::PASSWORD_QUERY_TYPE_QUERY, "", 0,
        "", CKWDPasswordRequest::PASSWORD_QUERY_FORMAT_EXACT_VALUE, remote, false);
    CAuthenticatorWebservice authenticator;
    EXPECT_EQ(kRefused, Authenticated(authenticator, request, App(Req("ipauth", "localhost"))));
    ASSERT_TRUE(authenticator.HasIPAuthElement());
    authenticator.AddIPAuthHostNames();
    EXPECT_EQ("accepted", Raised([&] { authenticator.CheckRequirements(); }));
}

// A reverse-resolved name counts only when its forward look-up gives the
// address back: whoever controls an address's reverse entry could name
// any host with it.
TEST(CAuthenticatorWebservice, OnlyForwardConfirmedNamesOfTheAddressCount) {
    std::map<std::string, std::vector<std::string>> const forward{
        {"db1.example", {"10.0.0.5"}},
        {"alias.example", {"10.0.0.7", "10.0.0.5"}},
        {"payroll.example", {"10.9.9.9"}},
    };
    auto const lookup = [&](std::string const& name) {
        auto const found = forward.find(name);
        return found == forward.end() ? std::vector<std::string>() : found->second;
    };
    std::list<Stringic> const names{"db1.example", "payroll.example", "alias.example",
                                    "unknown.example"};
    std::list<Stringic> const kept =
        CAuthenticatorWebservice::ForwardConfirmedNames("10.0.0.5", names, lookup);
    std::vector<std::string> texts;
    for (Stringic const& name : kept)
        texts.emplace_back(name.Cstr());
    EXPECT_EQ((std::vector<std::string>{"db1.example", "alias.example"}), texts);
    EXPECT_TRUE(CAuthenticatorWebservice::ForwardConfirmedNames("10.0.0.6", names, lookup).empty());
}

}  // namespace
