// cmdprovider: a stand-in for the privileged-command provider in the tests of
// the su front end. It is made of the project's own layers and plays the
// provider's side of the dialogue as the front end relies on it:
//
//   cmdprovider --port N --log FILE [--script a,b,...] [--rc N]
//               [--output TEXT] [--records N] [--socket-folder DIR]
//               [--rs-answers FILE] [--error-text TEXT]
//
// It listens on 127.0.0.1:N, prints "ready" on standard output once it
// listens, and serves one connection. Every message is decrypted with the key
// derived from the peer's port. Each request is logged (type, command,
// arguments, options with "p" masked, the information map, the names of the
// environment variables, the caller lock file "RUX"+peer port in
// $ZEL_TEMP_FOLDER or /tmp: its mode and the process holding its write lock)
// and answered by the next word of the script:
//   error123      error 123 (the Vault password is needed); the dialogue goes on
//   error         another error (code 7, "Refused by the test provider", or
//                 the text of --error-text as it is given, control
//                 characters and all)
//   acls          a ListACLsResponse
//   unexpected    a PasswordResponse, which no front end expects
//   execrs        an ExecRSCmdResponse (the guard's answer, not the front end's)
//   ack           for a run request: creates the descriptor socket
//                 <socket-folder>/<DAXSU_UUID> when DAXSU_STDIO_OPTIONS is not
//                 "0" (given to the owner of the caller lock file, mode 0644,
//                 so that the caller and no other user may send), opens the control FIFO
//                 <tmp>/<DAXSU_UUID> for reading, acknowledges, receives the descriptors (or the
//                 front end's AckResponse), writes --output to the pty slave DAXSU_SLAVE_NAME,
//                 reads --records control records and ends with an ExecCmdResponse of --rc and the
//                 output's length.
// With --rs-answers it plays the command-execution service of the command
// guard instead: it serves one connection per line of FILE, in order, logs
// the request and answers with an ExecRSCmdResponse that holds exactly the
// fields the line names, as tab-separated Name=value pairs (Rc, ErrorMessage,
// CmdBitLevel, PreloadType, AllowWritablePath, DenyWritablePath; a field the
// line leaves out is missing from the answer's XML). A line "error123" sends
// error 123 first and answers the resent request with the next line; a line
// that begins with Hold=<file> is answered once <file> exists. A line
// "Lay=N" answers the guard's question of a lay instead, with verdict N (a
// stand-in for the daemon's confirmation, at the port its marker names).
// Tests only: every failure is logged ("failure ...") and ends the program
// with status 1. Never logs the password itself.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Cryptolib/vqcpdef.h"
#include "Cryptolib/vqcrypto_init.h"
#include "KeywardProtocol/CKWDCommandACL.h"
#include "KeywardProtocol/CKWDElementLevel.h"
#include "KeywardProtocol/CKWDEncDecVarKey.h"
#include "KeywardProtocol/CKWDErrorResponse.h"
#include "KeywardProtocol/CKWDExecCmdRequest.h"
#include "KeywardProtocol/CKWDExecCmdResponses.h"
#include "KeywardProtocol/CKWDListACLsResponse.h"
#include "KeywardProtocol/CKWDMessage.h"
#include "KeywardProtocol/CKWDPasswordResponse.h"
#include "KeywardProtocol/IKWDMaterial.h"
#include "KeywardProtocol/KWDRequestTypes.h"
#include "KeywardProtocol/tests/PortMaterial.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGException.h"
#include "OSObjects/CQZGOSOSocket.h"
#include "OSObjects/CQZGOSOUnixCommonUtils.h"

namespace {

constexpr int kWaitSeconds = 20;
constexpr int kPasswordDemand = 123;

struct Options {
    int port = 0;
    std::string log;
    std::vector<std::string> script = {"ack"};
    int rc = 0;
    std::string output;
    int records = 0;
    std::string socketFolder = "/var/opt/TOLXzel/temp";
    std::string rsAnswers;
    std::string errorText = "Refused by the test provider";
};

std::ofstream g_log;

void Log(std::string const& line) {
    g_log << line << std::endl;
}

[[noreturn]] void Fail(std::string const& why) {
    Log("failure " + why);
    std::exit(1);
}

std::string TempFolder() {
    char const* folder = std::getenv("ZEL_TEMP_FOLDER");
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

long WriteLockHolder(std::string const& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return -1;
    char file[64];
    std::snprintf(file, sizeof file, "%02x:%02x:%lu", major(status.st_dev), minor(status.st_dev),
                  static_cast<unsigned long>(status.st_ino));
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string id, kind, mode, access, pid, where;
        fields >> id >> kind >> mode >> access >> pid >> where;
        if (kind == "POSIX" && access == "WRITE" && where == file)
            return std::stol(pid);
    }
    return -1;
}

class Session {
public:
    Session(int fd, Options const& options) : m_fd(fd), m_options(options) {
        m_peerPort = CQZGOSOSocket::GetSocketPeerNumber(fd);
        auto* material = new PortMaterial(m_peerPort);
        material->generateFromMaterial();
        m_crypto = std::make_unique<CKWDEncDecVarKey>(material);
    }

    // The one element of the next message.
    std::unique_ptr<CKWDMessageElement> Receive() {
        Stringic text;
        CQZGOSOSocket::RecieveString(m_fd, text, kWaitSeconds, 0);
        CKWDMessage message;
        message.LoadMessageHeaderFromXmlStr(text);
        m_version = message.GetProtocolVersion();
        message.SetEncryptorDecryptor(m_crypto.get());
        message.LoadMessageFromXmlStr(text);
        if (message.GetMessageElementsList().size() != 1)
            Fail("a message without exactly one element");
        CKWDMessageElement const* element = message.GetMessageElementsList().front().get();
        if (auto const* request = dynamic_cast<CKWDRequestBase const*>(element))
            return std::unique_ptr<CKWDMessageElement>(request->Clone());
        if (auto const* response = dynamic_cast<CKWDResponseBase const*>(element))
            return std::unique_ptr<CKWDMessageElement>(response->Clone());
        Fail(std::string("element of kind ") + element->GetMessageElementType().Cstr());
    }

    void Send(std::unique_ptr<CKWDMessageElement> element) {
        CKWDMessage reply;
        reply.SetHeader(
            CKWDHeader(m_version, CKWDHeader::ENCRYPTION_ALGO_AES | CKWDHeader::KEY_SIZE_128));
        reply.AddMessageElement(std::move(element));
        reply.SetEncryptorDecryptor(m_crypto.get());
        CQZGOSOSocket::SendString(m_fd, Stringic(reply.WriteMessageToXmlStr()), kWaitSeconds, 0);
    }

    void LogRequest(CKWDExecCmdRequest const& request) {
        Log("request type=" + std::to_string(request.GetRUXRequestType()) +
            " command=" + request.GetCommand().Cstr());
        for (Stringic const& arg : request.GetCommandArguments())
            Log(std::string("arg ") + arg.Cstr());
        for (auto const& [name, value] : request.GetDaxsuOptionsMap())
            Log(std::string("option ") + name.Cstr() + "=" +
                (name == CKWDExecCmdRequest::DAXSU_OPTION_PASSWORD ? "****" : value.Cstr()));
        for (auto const& [name, value] : request.GetDaxsuInformationMap())
            Log(std::string("info ") + name.Cstr() + "=" + value.Cstr());
        for (Stringic const& variable : request.GetEnvironmentVariablesList()) {
            std::string const entry = variable.Cstr();
            Log("env " + entry.substr(0, entry.find('=')));
        }
        std::string const lock = LockPath();
        struct stat status {};
        if (::lstat(lock.c_str(), &status) == 0) {
            char mode[8];
            std::snprintf(mode, sizeof mode, "%o", status.st_mode & 07777);
            Log(std::string("lock mode=") + mode + (S_ISREG(status.st_mode) ? " regular" : "") +
                " writer=" + std::to_string(WriteLockHolder(lock)));
        } else {
            Log("lock none");
        }
    }

    int Fd() const { return m_fd; }
    std::string LockPath() const { return TempFolder() + "/RUX" + std::to_string(m_peerPort); }

private:
    int m_fd;
    Options const& m_options;
    int m_peerPort = 0;
    int m_version = 0;
    std::unique_ptr<CKWDEncDecVarKey> m_crypto;
};

std::string Info(CKWDExecCmdRequest const& request, char const* name) {
    CKWDStringMap const info = request.GetDaxsuInformationMap();
    auto const found = info.find(Stringic(name));
    return found == info.end() ? "" : found->second.Cstr();
}

bool WaitReadable(int fd, int seconds) {
    pollfd wait{fd, POLLIN, 0};
    return ::poll(&wait, 1, seconds * 1000) > 0;
}

// The socket is the caller's (the owner of its lock file): a datagram
// socket takes a send only from a user who may write it.
int MakeDescriptorSocket(std::string const& path, std::string const& lock) {
    int const fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (fd < 0 || path.size() >= sizeof address.sun_path)
        Fail("descriptor socket " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size());
    ::unlink(path.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        Fail("bind " + path + ": " + std::strerror(errno));
    struct stat caller {};
    if (::lstat(lock.c_str(), &caller) != 0 ||
        ::lchown(path.c_str(), caller.st_uid, caller.st_gid) != 0 ||
        ::fchmodat(AT_FDCWD, path.c_str(), 0644, 0) != 0)
        Fail("descriptor socket owner " + path + ": " + std::strerror(errno));
    return fd;
}

void ReceiveDescriptors(int fd) {
    if (!WaitReadable(fd, kWaitSeconds))
        Fail("no descriptor datagram");
    char data[16];
    iovec io{data, sizeof data};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 8)];
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t const got = ::recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
    if (got < 0)
        Fail(std::string("recvmsg: ") + std::strerror(errno));
    int count = 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
            continue;
        size_t const n = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < n; ++i) {
            int received = -1;
            std::memcpy(&received, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
            struct stat status {};
            ::fstat(received, &status);
            Log("fd " + std::to_string(count) + " " +
                (S_ISREG(status.st_mode)    ? "file"
                 : S_ISFIFO(status.st_mode) ? "pipe"
                 : S_ISCHR(status.st_mode)  ? "char"
                                            : "other"));
            ::close(received);
            ++count;
        }
    }
    Log("fds " + std::to_string(count) + " data=" + std::to_string(got));
}

void RunCommand(Session& session, CKWDExecCmdRequest const& request, Options const& options) {
    std::string const uuid = Info(request, "DAXSU_UUID");
    std::string const stdio = Info(request, "DAXSU_STDIO_OPTIONS");
    int socket = -1;
    if (stdio != "0" && !stdio.empty())
        socket = MakeDescriptorSocket(options.socketFolder + "/" + uuid, session.LockPath());
    std::string const fifoPath = TempFolder() + "/" + uuid;
    int const fifo = ::open(fifoPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fifo < 0)
        Fail("control FIFO " + fifoPath + ": " + std::strerror(errno));
    struct stat status {};
    ::fstat(fifo, &status);
    char mode[8];
    std::snprintf(mode, sizeof mode, "%o", status.st_mode & 07777);
    Log(std::string("fifo mode=") + mode);
    session.Send(std::make_unique<CKWDAckResponse>(1));
    if (socket >= 0) {
        ReceiveDescriptors(socket);
        ::close(socket);
        ::unlink((options.socketFolder + "/" + uuid).c_str());
    } else {
        std::unique_ptr<CKWDMessageElement> ack = session.Receive();
        Log(std::string("front end sent ") + ack->GetMessageElementType().Cstr());
    }
    std::string const slave = Info(request, "DAXSU_SLAVE_NAME");
    if (!slave.empty()) {
        int const out = ::open(slave.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (out < 0)
            Fail("slave " + slave + ": " + std::strerror(errno));
        CQZGOSOUnixCommonUtils::Write(out, MuscleString(options.output.c_str()));
        ::close(out);
    }
    // The FIFO is non-blocking: wait for each record, then read it whole.
    ::fcntl(fifo, F_SETFL, 0);
    for (int i = 0; i < options.records; ++i) {
        if (!WaitReadable(fifo, kWaitSeconds))
            Fail("no control record");
        Log(std::string("control ") + CQZGOSOUnixCommonUtils::ReadWithLength(fifo).Cstr());
    }
    session.Send(std::make_unique<CKWDExecCmdResponse>(1, options.rc, MuscleString(),
                                                       static_cast<int>(options.output.size())));
    ::close(fifo);  // held until the command's end is reported
    Log("done rc=" + std::to_string(options.rc));
}

std::unique_ptr<CKWDMessageElement> AclsAnswer() {
    CKWDCommandACLList acls;
    acls.push_back(std::make_shared<CKWDCommandACL>(MuscleString("Allow"),
                                                    MuscleString("/usr/bin/id"), MuscleString(""),
                                                    CKWDCaseSensitiveMap{}));
    CKWDCaseSensitiveMap restrictions;
    restrictions[MuscleString("NOEXEC")] = MuscleString("Yes");
    return std::make_unique<CKWDListACLsResponse>(1, MuscleString("vaultuser"),
                                                  MuscleString("root"), acls, restrictions);
}

// An ExecRSCmdResponse that carries only the fields it is given, each as the
// text the service writes.
class RSAnswer : public CKWDElementLevel<RSAnswer, CKWDResponseBase> {
public:
    explicit RSAnswer(std::vector<std::pair<std::string, std::string>> fields)
        : CKWDElementLevel(1) {
        for (auto const& [name, value] : fields) {
            m_keys.emplace_back(name.c_str());
            m_values.emplace_back(value.c_str());
        }
    }
    Stringic GetMessageElementType() const override {
        return MESSAGE_ELEMENT_TYPE_EXEC_RS_CMD_RESPONSE;
    }
    CKWDResponseBase* Clone() const override { return new RSAnswer(*this); }
    static Stringic const& LevelNodeName() {
        return CKWDExecRSCmdResponse::XML_KEY_EXEC_RS_CMD_RESPONSE;
    }
    static constexpr char kSourceUnit[] = "cmdprovider";

protected:
    friend class CKWDElementLevel<RSAnswer, CKWDResponseBase>;
    CKWDFields Fields() {
        CKWDFields fields;
        for (size_t i = 0; i < m_keys.size(); ++i)
            fields.emplace_back(m_keys[i], &m_values[i]);
        return fields;
    }

private:
    std::vector<Stringic> m_keys;
    std::vector<MuscleString> m_values;
};

std::unique_ptr<CKWDMessageElement> RSAnswerOf(std::string const& line) {
    std::vector<std::pair<std::string, std::string>> fields;
    std::istringstream pairs(line);
    for (std::string pair; std::getline(pairs, pair, '\t');) {
        size_t const equals = pair.find('=');
        if (equals == std::string::npos)
            Fail("answer field without '=': " + pair);
        fields.emplace_back(pair.substr(0, equals), pair.substr(equals + 1));
    }
    return std::make_unique<RSAnswer>(fields);
}

// An answer line that begins with "Hold=<file>\t" is sent once <file>
// exists (the test changes something while the question is open, then
// makes the file); the field is not part of the answer.
void HoldUntilReleased(std::string& line) {
    if (line.rfind("Hold=", 0) != 0)
        return;
    size_t const tab = line.find('\t');
    std::string const release = line.substr(5, tab == std::string::npos ? tab : tab - 5);
    line = tab == std::string::npos ? "" : line.substr(tab + 1);
    for (int waited = 0; ::access(release.c_str(), F_OK) != 0; ++waited) {
        if (waited > kWaitSeconds * 100)
            Fail("not released: " + release);
        ::usleep(10000);
    }
}

// The command guard's questions: one connection per answer line.
void ServeGuard(int listener, Options const& options) {
    std::ifstream answers(options.rsAnswers);
    for (std::string line; std::getline(answers, line);) {
        int const fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            Fail("accept");
        Session session(fd, options);
        if (line.rfind("Lay=", 0) == 0) {
            std::unique_ptr<CKWDMessageElement> element = session.Receive();
            auto const* lay = dynamic_cast<CKWDGuardLayRequest const*>(element.get());
            if (lay == nullptr)
                Fail(std::string("unexpected element ") + element->GetMessageElementType().Cstr());
            KWDGuardLayRow::Question const& asked = lay->Values();
            Log("lay thread=" + std::to_string(asked.threadId) +
                " type=" + std::to_string(asked.preloadType) +
                " filters=" + std::to_string(asked.filters) + " answer " + line);
            session.Send(std::make_unique<CKWDGuardLayResponse>(
                KWDGuardLayRow::Answer{.verdict = std::atoi(line.c_str() + 4)}));
            ::close(fd);
            continue;
        }
        for (;;) {
            std::unique_ptr<CKWDMessageElement> element = session.Receive();
            auto const* request = dynamic_cast<CKWDExecCmdRequest const*>(element.get());
            if (request == nullptr)
                Fail(std::string("unexpected element ") + element->GetMessageElementType().Cstr());
            session.LogRequest(*request);
            Log("answer " + line);
            if (line != "error123")
                break;
            session.Send(std::make_unique<CKWDErrorResponse>(
                1, kPasswordDemand, Stringic("Vault password is required")));
            if (!std::getline(answers, line))
                Fail("no answer after error123");
        }
        HoldUntilReleased(line);
        session.Send(RSAnswerOf(line));
        ::close(fd);
    }
}

void Serve(int listener, Options const& options) {
    int const fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        Fail("accept");
    Session session(fd, options);
    for (std::string const& step : options.script) {
        std::unique_ptr<CKWDMessageElement> element = session.Receive();
        auto const* request = dynamic_cast<CKWDExecCmdRequest const*>(element.get());
        if (request == nullptr)
            Fail(std::string("unexpected element ") + element->GetMessageElementType().Cstr());
        session.LogRequest(*request);
        Log("answer " + step);
        if (step == "error123") {
            session.Send(std::make_unique<CKWDErrorResponse>(
                1, kPasswordDemand, Stringic("Vault password is required")));
            continue;
        }
        if (step == "error")
            session.Send(
                std::make_unique<CKWDErrorResponse>(1, 7, Stringic(options.errorText.c_str())));
        else if (step == "acls")
            session.Send(AclsAnswer());
        else if (step == "unexpected")
            session.Send(std::make_unique<CKWDPasswordResponse>(
                1, destructablestring("x"), 0, destructablestring(), CKWDStringMap{}, false));
        else if (step == "execrs")
            session.Send(std::make_unique<CKWDExecRSCmdResponse>());
        else if (step == "ack")
            RunCommand(session, *request, options);
        else
            Fail("unknown script word " + step);
        break;
    }
    ::close(fd);
}

Options Parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string const name = argv[i];
        std::string const value = argv[i + 1];
        if (name == "--port")
            options.port = std::atoi(value.c_str());
        else if (name == "--log")
            options.log = value;
        else if (name == "--rc")
            options.rc = std::atoi(value.c_str());
        else if (name == "--output")
            options.output = value;
        else if (name == "--records")
            options.records = std::atoi(value.c_str());
        else if (name == "--socket-folder")
            options.socketFolder = value;
        else if (name == "--rs-answers")
            options.rsAnswers = value;
        else if (name == "--error-text")
            options.errorText = value;
        else if (name == "--script") {
            options.script.clear();
            std::istringstream words(value);
            for (std::string word; std::getline(words, word, ',');)
                options.script.push_back(word);
        }
    }
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    Options const options = Parse(argc, argv);
    g_log.open(options.log.empty() ? "/dev/null" : options.log, std::ios::app);
    vqcrypto_init_ex(0);
    vqcpdef_register_all_algs();
    int const listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int const on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(options.port));
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 4) != 0)
        Fail(std::string("listen: ") + std::strerror(errno));
    std::printf("ready\n");
    std::fflush(stdout);
    try {
        if (options.rsAnswers.empty())
            Serve(listener, options);
        else
            ServeGuard(listener, options);
    } catch (CQZGException const& e) {
        Fail(e.GetMessage());
    }
    ::close(listener);
    return 0;
}
