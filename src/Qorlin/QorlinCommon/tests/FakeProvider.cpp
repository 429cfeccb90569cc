#include "Qorlin/QorlinCommon/tests/FakeProvider.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "Cryptolib/vqcpdef.h"
#include "Cryptolib/vqcrypto_init.h"
#include "KeywardProtocol/CKWDEncDecVarKey.h"
#include "KeywardProtocol/CKWDErrorResponse.h"
#include "KeywardProtocol/CKWDMaintenanceResponse.h"
#include "KeywardProtocol/CKWDMessage.h"
#include "KeywardProtocol/CKWDPasswordRequest.h"
#include "KeywardProtocol/CKWDPasswordResponse.h"
#include "KeywardProtocol/IKWDMaterial.h"
#include "KeywardProtocol/tests/PortMaterial.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGException.h"
#include "OSObjects/CQZGOSOSocket.h"
#include "OSObjects/CQZGOSOUserLockFolder.h"

namespace {

constexpr int kWaitSeconds = 5;

void StartProtocolLibraries() {
    if (vqcrypto_is_initialized() == 0) {
        vqcrypto_init_ex(0);
        vqcpdef_register_all_algs();
    }
}

std::unique_ptr<CKWDMessageElement> PasswordElement(FakeAnswer const& answer) {
    CKWDStringMap properties;
    for (auto const& [name, value] : answer.properties)
        properties[Stringic(name.c_str())] = Stringic(value.c_str());
    return std::make_unique<CKWDPasswordResponse>(1, destructablestring(answer.password.c_str()), 0,
                                                  destructablestring(), properties, false);
}

void AddAnswer(CKWDMessage& message, FakeAnswer const& answer) {
    switch (answer.kind) {
        case FakeAnswer::Kind::kPassword:
            message.AddMessageElement(PasswordElement(answer));
            break;
        case FakeAnswer::Kind::kError:
            message.AddMessageElement(std::make_unique<CKWDErrorResponse>(
                1, answer.errorCode, Stringic(answer.errorText.c_str())));
            break;
        case FakeAnswer::Kind::kTwoElements:
            message.AddMessageElement(PasswordElement(answer));
            message.AddMessageElement(PasswordElement(answer));
            break;
        case FakeAnswer::Kind::kRequestElement:
            message.AddMessageElement(std::make_unique<CKWDPasswordRequest>());
            break;
        case FakeAnswer::Kind::kMaintenance: {
            CKWDStringList lines;
            for (std::string const& line : answer.lines)
                lines.emplace_back(line.c_str());
            message.AddMessageElement(
                std::make_unique<CKWDMaintenanceResponse>(0, answer.ended, lines));
            break;
        }
        case FakeAnswer::Kind::kNoAnswer:
            break;
    }
}

}  // namespace

FakeAnswer FakeAnswer::Password(std::string password,
                                std::vector<std::pair<std::string, std::string>> properties) {
    FakeAnswer answer;
    answer.password = std::move(password);
    answer.properties = std::move(properties);
    return answer;
}

FakeAnswer FakeAnswer::Error(int code, std::string text) {
    FakeAnswer answer;
    answer.kind = Kind::kError;
    answer.errorCode = code;
    answer.errorText = std::move(text);
    return answer;
}

FakeAnswer FakeAnswer::Of(Kind kind) {
    FakeAnswer answer = Password("S3cr3t");
    answer.kind = kind;
    return answer;
}

FakeAnswer FakeAnswer::Maintenance(std::vector<std::string> lines, bool ended) {
    FakeAnswer answer;
    answer.kind = Kind::kMaintenance;
    answer.lines = std::move(lines);
    answer.ended = ended;
    return answer;
}

FakeProvider::FakeProvider(std::vector<FakeAnswer> script, std::string lockFolder)
    : m_script(std::move(script)), m_lockFolder(std::move(lockFolder)) {
    StartProtocolLibraries();
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listener == -1 ||
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 16) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { Serve(); });
}

FakeProvider::~FakeProvider() {
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_listener != -1)
        ::close(m_listener);
}

void FakeProvider::DeferFirstConnection() {
    int const seconds = 10;
    ::setsockopt(m_listener, IPPROTO_TCP, TCP_DEFER_ACCEPT, &seconds, sizeof seconds);
    m_deferring = true;
}

void FakeProvider::HoldNextConnection() {
    m_held = Held::Holding;
}

bool FakeProvider::ResetHeld() {
    Held holding = Held::Holding;
    m_held.compare_exchange_strong(holding, Held::Resetting);
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (m_held != Held::Reset && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return m_held == Held::Reset;
}

bool FakeProvider::Queued() const {
    pollfd wait{m_listener, POLLIN, 0};
    return ::poll(&wait, 1, 0) == 1;
}

std::vector<FakeExchange> FakeProvider::Exchanges() const {
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_exchanges;
}

bool FakeProvider::WaitForExchanges(std::size_t count) const {
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            if (m_exchanges.size() >= count)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

bool FakeProvider::WaitForClosedConnections(std::size_t count) const {
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (m_closed.load() < count) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

long FakeProvider::WriteLockHolder(std::string const& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return -1;
    char file[64];
    std::snprintf(file, sizeof file, "%02x:%02x:%lu", major(status.st_dev), minor(status.st_dev),
                  static_cast<unsigned long>(status.st_ino));
    // "1: POSIX  ADVISORY  WRITE 4711 fe:00:1234 0 EOF"; waiters carry "->".
    // The kernel writes the list a page at a time and starts each page anew
    // from a count of lines: while other processes take and drop locks, a
    // line can fall between two pages, so a lock not seen is looked for in
    // a few reads more.
    for (int read = 0; read < 5; ++read) {
        std::ifstream locks("/proc/locks");
        for (std::string line; std::getline(locks, line);) {
            std::istringstream fields(line);
            std::string id, kind, mode, access, pid, where, start, end;
            fields >> id >> kind >> mode >> access >> pid >> where >> start >> end;
            if (kind == "POSIX" && access == "WRITE" && where == file && start == "0" &&
                end == "EOF")
                return std::stol(pid);
        }
    }
    return -1;
}

void FakeProvider::Serve() {
    while (!m_stop) {
        if (m_held == Held::Holding) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        pollfd wait{m_listener, POLLIN, 0};
        if (::poll(&wait, 1, 50) <= 0)
            continue;
        // Held since the poll began: the connection stays in the queue.
        if (m_held == Held::Holding)
            continue;
        int const fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd == -1)
            continue;
        if (Held const held = m_held; held == Held::Holding || held == Held::Resetting) {
            linger const none{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &none, sizeof none);
            ::close(fd);
            m_held = Held::Reset;
            continue;
        }
        if (m_deferring.exchange(false)) {
            int const none = 0;
            ::setsockopt(m_listener, IPPROTO_TCP, TCP_DEFER_ACCEPT, &none, sizeof none);
        }
        Handle(fd);
        ::close(fd);
        ++m_closed;
    }
}

void FakeProvider::Handle(int fd) {
    FakeExchange seen;
    std::size_t index = 0;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        index = m_exchanges.size();
    }
    FakeAnswer const& answer = m_script[std::min(index, m_script.size() - 1)];
    std::unique_ptr<CKWDEncDecVarKey> encryptor;
    try {
        seen.peerPort = CQZGOSOSocket::GetSocketPeerNumber(fd);
        Stringic text;
        CQZGOSOSocket::RecieveString(fd, text, kWaitSeconds, 0);

        // As the daemon looks: the name's sub-folder of the client's own
        // folder first, then that folder, then the lock folder itself.
        std::string const shared = m_lockFolder + "/ZEL" + std::to_string(seen.peerPort);
        struct stat status {};
        seen.lockPath = CQZGOSOUserLockFolder::SpreadPlace(shared, ::geteuid());
        if (::lstat(seen.lockPath.c_str(), &status) != 0)
            seen.lockPath = CQZGOSOUserLockFolder::SecondPlace(shared, ::geteuid());
        if (::lstat(seen.lockPath.c_str(), &status) != 0)
            seen.lockPath = shared;
        seen.lockExists = ::lstat(seen.lockPath.c_str(), &status) == 0;
        seen.lockRegular = seen.lockExists && S_ISREG(status.st_mode);
        seen.lockMode = status.st_mode & 07777;
        seen.lockWriter = WriteLockHolder(seen.lockPath);
        if (seen.lockRegular) {
            std::ifstream file(seen.lockPath);
            std::getline(file, seen.lockText, '\0');
        }

        CKWDMessage header;
        header.LoadMessageHeaderFromXmlStr(text);
        seen.protocolVersion = header.GetProtocolVersion();
        seen.protocolInfo = header.GetProtocolInfo();
        seen.encryptor = CKWDEncDecBase::SelectEncryptor(seen.protocolVersion, seen.protocolInfo);
        if (seen.encryptor != CKWDEncDecBase::EKind::kVarKeyPort) {
            seen.failure = "unexpected header";
        } else {
            auto* material = new PortMaterial(seen.peerPort);
            material->generateFromMaterial();
            encryptor = std::make_unique<CKWDEncDecVarKey>(material);
            CKWDMessage request;
            request.SetEncryptorDecryptor(encryptor.get());
            request.LoadMessageFromXmlStr(text);
            if (request.GetMessageElementsList().size() == 1) {
                CKWDMessageElement const* element = request.GetMessageElementsList().front().get();
                seen.elementType = element->GetMessageElementType().Cstr();
                if (auto const* asked = dynamic_cast<CKWDRequestBase const*>(element))
                    seen.request.reset(asked->Clone());
            }
        }
    } catch (CQZGException const& e) {
        seen.failure = e.GetMessage();
    }
    // Recorded before the answer goes out, so that a client holding the
    // answer finds its exchange here.
    Record(seen);
    if (!seen.failure.empty() || answer.kind == FakeAnswer::Kind::kNoAnswer)
        return;
    if (answer.delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(answer.delayMs));
    try {
        CKWDMessage reply;
        reply.SetHeader(CKWDHeader(seen.protocolVersion, seen.protocolInfo));
        AddAnswer(reply, answer);
        reply.SetEncryptorDecryptor(encryptor.get());
        CQZGOSOSocket::SendString(fd, Stringic(reply.WriteMessageToXmlStr()), kWaitSeconds, 0);
    } catch (CQZGException const&) {
        // The client has gone (its time-out): what it sees is its test's matter.
    }
}

void FakeProvider::Record(FakeExchange const& seen) {
    std::lock_guard<std::mutex> hold(m_mutex);
    m_exchanges.push_back(seen);
}

ClosedPort::ClosedPort() : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        m_port = ntohs(address.sin_port);
}

ClosedPort::~ClosedPort() {
    if (m_fd >= 0)
        ::close(m_fd);
}
