// A caller and the provider in two processes over a loopback TCP connection,
// the way the daemon serves a password request: the caller holds a lock
// file, builds an XML request with a Unicode text field and a secret sealed
// under the built-in key, and sends it framed by its NUL; the provider reads
// the frame, finds the caller through the lock file, unseals, parses and
// answers. A request whose sealed text was changed, and one naming a lock
// file nobody holds, are refused.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include <openssl/crypto.h>

#include "Cryptolib/vqcrypto_constkey.h"
#include "Cryptolib/vqcrypto_status.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGException.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "OSObjects/CQZGOSOProcess.h"
#include "OSObjects/CQZGOSOSocket.h"
#include "OSObjects/CQZGOSOUnixCommonUtils.h"
#include "QZXML/CQZXMLDomDocument.h"
#include "QZXML/CQZXMLDomNode.h"
#include "QZXML/CQZXMLDomParser.h"
#include "QZXML/CQZXMLDomWriter.h"
#include "QZXML/CQZXMLLib.h"
#include "SystemTestSupport.h"

namespace {

using NT = CQZXMLDomNode;

constexpr int kTimeout = 5;  // seconds per wait; nothing here waits that long
// "Grüße aus Köln – 東京 Ωμέγα 😀": Latin-1, general punctuation, CJK, Greek
// and a character outside the basic plane (a surrogate pair in UTF-16).
char const kUnicodeText[] =
    "Gr\xC3\xBC\xC3\x9F"
    "e aus K\xC3\xB6ln \xE2\x80\x93 \xE6\x9D\xB1\xE4\xBA\xAC \xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE"
    "\xB1 \xF0\x9F\x98\x80";
constexpr int kUnicodeCodePoints = 27;
char const kSecret[] = "s3cr\xC3\xA9t-p\xC3\xA4ss";  // "s3crét-päss"

// The three requests the caller sends, in this order.
enum class Request { kGood, kTampered, kUnheldLock };

// Seals `secret` under the built-in key: the hex text.
std::string Seal(std::string const& secret) {
    char hex[512];
    unsigned hexLen = 0;
    if (ConstEncrypt(secret.data(), static_cast<int>(secret.size()), sizeof hex, 2, hex, &hexLen) !=
        0)
        return "";
    std::string sealed(hex);
    OPENSSL_cleanse(hex, sizeof hex);
    return sealed;
}

// The caller's request as XML text.
std::string BuildRequest(std::string const& lockFile, std::string const& sealed) {
    CQZXMLDomDocument document = CQZXMLDomDocument::Create("PasswordRequest");
    CQZXMLDomNode root = document.GetRootElement();
    root.SetAttribute("Version", "1");
    struct Field {
        char const* name;
        std::string text;
        bool unicode;
    } const fields[] = {
        {"Reason", CQZGI18NString(I18N_ENCODING_UTF8, kUnicodeText).GetUTF8(), true},
        {"LockFile", lockFile, false},
        {"Secret", sealed, false},
    };
    for (Field const& field : fields) {
        CQZXMLDomNode element = document.CreateElement(field.name);
        CQZXMLDomNode text = field.unicode ? document.CreateTextElementI18N(field.text, true)
                                           : document.CreateTextElement(field.text);
        element.AppendChild(text);
        root.AppendChild(element);
    }
    std::string xml = CQZXMLDomWriter().Write(document);
    document.Release();
    return xml;
}

// What the provider learnt from one request.
struct Served {
    std::string status;  // "OK", "REFUSED-SEAL", "REFUSED-CALLER", "REFUSED-XML"
    std::string reason;  // the Unicode field, UTF-8
    int codePoints = 0;
    std::string secret;
    int callerPid = 0;
    std::string callerExe;
};

// The provider's handling of one request text; the answer goes back as XML.
Served Serve(std::string const& xml) {
    Served served;
    CQZXMLDomParser parser;
    try {
        parser.Parse("request", xml, true);
    } catch (CQZXMLException const&) {
        served.status = "REFUSED-XML";
        return served;
    }
    CQZXMLDomNode root = parser.GetDocument().GetRootElement();
    served.reason = root.GetFirstChild(NT::NODE_TYPE_ELEMENT, "Reason").GetTextContentI18N();
    served.codePoints =
        CQZGI18NString(I18N_ENCODING_UTF8, served.reason.c_str()).GetCodePointCount();
    std::string const lockFile =
        root.GetFirstChild(NT::NODE_TYPE_ELEMENT, "LockFile").GetTextContent();
    std::string const sealed = root.GetFirstChild(NT::NODE_TYPE_ELEMENT, "Secret").GetTextContent();
    // The caller first: an unknown caller learns nothing about the seal.
    try {
        served.callerPid = CQZGOSOProcess::GetProcessPid(MuscleString(lockFile.c_str()));
        served.callerExe = CQZGOSOProcess::GetProcessFilename(served.callerPid).Cstr();
    } catch (CQZGException const&) {
        served.status = "REFUSED-CALLER";
        return served;
    }
    char plain[512];
    unsigned plainLen = 0;
    int const rc = ConstDecrypt(sealed.c_str(), static_cast<unsigned>(sealed.size()), sizeof plain,
                                2, plain, &plainLen);
    if (rc != 0) {
        served.status = "REFUSED-SEAL";
        return served;
    }
    served.secret.assign(plain, plainLen);
    OPENSSL_cleanse(plain, sizeof plain);
    served.status = "OK";
    return served;
}

std::string BuildAnswer(Served const& served) {
    CQZXMLDomDocument document = CQZXMLDomDocument::Create("PasswordAnswer");
    CQZXMLDomNode root = document.GetRootElement();
    root.SetAttribute("Status", served.status);
    if (served.status == "OK") {
        CQZXMLDomNode echo = document.CreateElement("Reason");
        CQZXMLDomNode text = document.CreateTextElementI18N(served.reason, true);
        echo.AppendChild(text);
        root.AppendChild(echo);
    }
    std::string xml = CQZXMLDomWriter().Write(document);
    document.Release();
    return xml;
}

// A TCP connection to 127.0.0.1:port, or -1.
int ConnectLoopback(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (fd != -1 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        fd = -1;
    }
    return fd;
}

// The caller, run in the forked child: 0 when every answer was the expected
// one, else the number of the first step that went wrong.
int RunCaller(int port, std::string const& lockPath, std::string const& unheldPath) {
    CQZXMLLib xml(false);  // the library runs already, started before the fork
    int lockFd = -1;
    char lockName[PATH_MAX];
    std::snprintf(lockName, sizeof lockName, "%s", lockPath.c_str());
    CQZGOSOUnixCommonUtils::LockFile(&lockFd, lockName);
    if (lockFd == -1)
        return 2;
    int const fd = ConnectLoopback(port);
    if (fd == -1)
        return 3;
    std::string const sealed = Seal(kSecret);
    if (sealed.empty())
        return 4;
    std::string tampered = sealed;
    tampered[tampered.size() / 2] = tampered[tampered.size() / 2] == 'A' ? 'B' : 'A';
    struct Step {
        std::string request;
        char const* status;
    } const steps[] = {
        {BuildRequest(lockPath, sealed), "OK"},
        {BuildRequest(lockPath, tampered), "REFUSED-SEAL"},
        {BuildRequest(unheldPath, sealed), "REFUSED-CALLER"},
    };
    int step = 10;
    for (Step const& s : steps) {
        try {
            CQZGOSOSocket::SendString(fd, Stringic(s.request.c_str()), kTimeout, 0);
            Stringic answer;
            CQZGOSOSocket::RecieveString(fd, answer, kTimeout, 0);
            CQZXMLDomParser parser;
            parser.Parse("answer", answer.Cstr(), true);
            CQZXMLDomNode root = parser.GetDocument().GetRootElement();
            if (root.GetAttribute("Status") != s.status)
                return step + 1;
            if (std::string(s.status) == "OK" &&
                root.GetFirstChild(NT::NODE_TYPE_ELEMENT, "Reason").GetTextContentI18N() !=
                    kUnicodeText)
                return step + 2;
        } catch (...) {
            return step + 3;
        }
        step += 10;
    }
    ::close(fd);
    CQZGOSOUnixCommonUtils::UnLockFile(&lockFd, lockName);
    return 0;
}

class SystemProviderExchangeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { SystemStartUnicodeLayer(); }
    void SetUp() override {
        ::signal(SIGPIPE, SIG_IGN);
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_NE(-1, m_listener);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(0, ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address));
        ASSERT_EQ(0, ::listen(m_listener, 1));
        socklen_t size = sizeof address;
        ASSERT_EQ(0, ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size));
        m_port = ntohs(address.sin_port);
    }
    void TearDown() override {
        if (m_child > 0) {
            ::kill(m_child, SIGKILL);
            ::waitpid(m_child, nullptr, 0);
        }
        if (m_listener != -1)
            ::close(m_listener);
    }
    // The caller's connection; -1 when none comes within the time-out (a
    // caller that failed early must not leave the test waiting).
    int Accept() {
        pollfd waiting{m_listener, POLLIN, 0};
        if (::poll(&waiting, 1, kTimeout * 1000) != 1)
            return -1;
        return ::accept(m_listener, nullptr, nullptr);
    }
    int WaitChild() {
        int status = 0;
        pid_t const waited = ::waitpid(m_child, &status, 0);
        m_child = -1;
        if (waited == -1)
            return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    SystemTempFolder m_folder;
    SystemCryptoLibrary m_crypto;
    CQZXMLLib m_xml{true};
    int m_listener = -1;
    int m_port = 0;
    pid_t m_child = -1;
};

TEST_F(SystemProviderExchangeTest, RequestRoundTripTamperedSealAndUnknownCaller) {
    std::string const lockPath = m_folder.File("caller.lock");
    std::string const unheldPath = m_folder.Write("nobody.lock", "");
    m_child = ::fork();
    ASSERT_NE(-1, m_child);
    if (m_child == 0)
        ::_exit(RunCaller(m_port, lockPath, unheldPath));

    int fd = Accept();
    ASSERT_NE(-1, fd);
    char selfExe[PATH_MAX] = {};
    ASSERT_NE(nullptr, ::realpath("/proc/self/exe", selfExe));

    Served served[3];
    for (Served& one : served) {
        Stringic request;
        ASSERT_NO_THROW(CQZGOSOSocket::RecieveString(fd, request, kTimeout, 0));
        std::string const text = request.Cstr();
        // The frame holds one whole document, its declaration first.
        EXPECT_EQ(0u, text.rfind("<?xml", 0)) << text;
        one = Serve(text);
        ASSERT_NO_THROW(
            CQZGOSOSocket::SendString(fd, Stringic(BuildAnswer(one).c_str()), kTimeout, 0));
    }
    ::close(fd);

    EXPECT_EQ("OK", served[0].status);
    EXPECT_EQ(kUnicodeText, served[0].reason);
    EXPECT_EQ(kUnicodeCodePoints, served[0].codePoints);
    EXPECT_EQ(kSecret, served[0].secret);
    EXPECT_EQ(m_child, served[0].callerPid);
    EXPECT_EQ(selfExe, served[0].callerExe);

    EXPECT_EQ("REFUSED-SEAL", served[1].status);
    EXPECT_EQ(m_child, served[1].callerPid);
    EXPECT_EQ("", served[1].secret);

    EXPECT_EQ("REFUSED-CALLER", served[2].status);
    EXPECT_EQ("", served[2].secret);

    EXPECT_EQ(0, WaitChild());
}

// The frame is the unit: a provider that reads a document cut short by the
// caller's close gets the closed-connection failure, never half a request.
TEST_F(SystemProviderExchangeTest, RequestCutShortIsNotServed) {
    std::string const lockPath = m_folder.File("caller.lock");
    m_child = ::fork();
    ASSERT_NE(-1, m_child);
    if (m_child == 0) {
        int const fd = ConnectLoopback(m_port);
        if (fd == -1)
            ::_exit(3);
        std::string const whole = BuildRequest(lockPath, Seal(kSecret));
        std::string const half = whole.substr(0, whole.size() / 2);  // no NUL
        bool const sent =
            ::send(fd, half.data(), half.size(), 0) == static_cast<ssize_t>(half.size());
        ::close(fd);
        ::_exit(sent ? 0 : 4);
    }
    int fd = Accept();
    ASSERT_NE(-1, fd);
    Stringic request;
    EXPECT_THROW(CQZGOSOSocket::RecieveString(fd, request, kTimeout, 0), CQZGException);
    ::close(fd);
    EXPECT_EQ(0, WaitChild());
}

}  // namespace
