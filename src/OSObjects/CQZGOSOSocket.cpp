// The Unix-domain datagram socket object that passes open descriptors
// between processes.

#include "OSObjects/CQZGOSOSocket.h"

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGenGplLogger.h"
#include "OSObjects/CQZGOSOExceptions.h"
#include "VQOSLib/xdescriptorunix.h"
#include "VQOSLib/xerrnonoteunix.h"
#include "VQOSLib/xfilesunix.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstring>
#include <vector>

Stringic const CQZGOSOSocket::SOCKET_PREFIX("/var/opt/TOLXzel/temp/");

namespace {

constexpr char kSourceFile[] = "../../OSObjects/OSObjects/CQZGOSOSocket";
constexpr char const* kClass = CQZGOSOSocket::__class__;
// The run-time type name of a pointer to the class, the source class of the
// object's trace lines.
constexpr char kTraceClass[] = "P13CQZGOSOSocket";

// One trace line through the generic component logger under LC_OSO_TRACE.
void __attribute__((format(printf, 2, 3))) Trace(int line, char const* format, ...) {
    va_list args;
    va_start(args, format);
    CQZGenGplLogger::Instance()->LogV(CQZGenGplLogger::LC_OSO_TRACE, true, kTraceClass, kSourceFile,
                                      line, format, args);
    va_end(args);
}

#define SOCKET_TRACE(...) Trace(__LINE__, __VA_ARGS__)

}  // namespace

CQZGOSOSocket::CQZGOSOSocket(MuscleString const& name) {
    SetSocketName(name);
}

CQZGOSOSocket::~CQZGOSOSocket() = default;

CQZGOSOSocket::CQZGOSOSocket(MuscleString const& name, MuscleString const& folder) {
    SetSocketName(name);
    SetSocketFolder(folder);
}

void CQZGOSOSocket::SetSocketName(MuscleString const& name) {
    m_socketName = name;
}

void CQZGOSOSocket::SetSocketFolder(MuscleString const& folder) {
    m_socketFolder = folder;
}

void CQZGOSOSocket::SetAllowedSenderUid(uint32_t uid) {
    m_allowedSender = uid;
    m_allowedSenderSet = true;
}

Stringic CQZGOSOSocket::GetInitSide() const {
    return Stringic(m_initSide == 2 ? "server" : "client");
}

void CQZGOSOSocket::Init() {
    if (m_socketName.Length() == 0)
        OSO_THROW(SocketInitializationException, kClass, -1, kSourceFile, "QZSCU041E");
    if (m_socketFolder.Length() > 0) {
        // The path is composed once; the name holds it from then on.
        MuscleString path(m_socketFolder);
        path += MuscleString("/");
        path += m_socketName;
        m_socketName = path;
        m_socketFolder = MuscleString("");
    }
    // A longer name would not fit the address with its NUL (and would be cut
    // to another, possibly foreign, name).
    if (m_socketName.Length() >= sizeof m_address.sun_path)
        OSO_THROW_TEXT(SocketInitializationException, kClass, ENAMETOOLONG, kSourceFile,
                       "017E Domain socket name is too long (%u characters, at most %u).",
                       m_socketName.Length(), static_cast<unsigned>(sizeof m_address.sun_path - 1));
    std::memset(&m_address, 0, sizeof m_address);
    m_address.sun_family = AF_UNIX;
    std::memcpy(m_address.sun_path, m_socketName.Cstr(), m_socketName.Length() + 1);

    SOCKET_TRACE("001I Creating domain socket [%s]", m_socketName.Cstr());
    // Close-on-exec: no program this process starts holds the socket.
    m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_fd == -1) {
        int err = errno;
        OSO_THROW(SocketInitializationException, kClass, err, kSourceFile, "QZSCU042E",
                  GetInitSide().Cstr(), err);
    }
    SOCKET_TRACE("003I %s domain socket was created (fd: %d)", GetInitSide().Cstr(), m_fd);
}

void CQZGOSOSocket::InitClient() {
    SOCKET_TRACE("013I %s domain socket initialization", GetInitSide().Cstr());
    m_initSide = 1;
    Init();
}

void CQZGOSOSocket::InitServer(CQZGOSOUID const& owner) {
    SOCKET_TRACE("013I %s domain socket initialization", GetInitSide().Cstr());
    m_initSide = 2;
    m_socketOwner = owner;
    Init();

    int on = 1;
    if (::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) < 0) {
        int err = errno;
        OSO_THROW(SocketInitializationException, kClass, err, kSourceFile, "QZSCU043E", m_fd, err);
    }
    // The kernel then adds the sender's credentials to every datagram, so
    // that RecvMessage knows who passes descriptors; set before the socket
    // has a name, so that no datagram arrives without them.
    if (::setsockopt(m_fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) < 0) {
        int err = errno;
        OSO_THROW(SocketInitializationException, kClass, err, kSourceFile, "QZSCU043E", m_fd, err);
    }
    SOCKET_TRACE("011I Binding socket. socket fd: %d", m_fd);
    if (::bind(m_fd, reinterpret_cast<sockaddr const*>(&m_address), sizeof m_address) == -1) {
        int err = errno;
        OSO_THROW(SocketInitializationException, kClass, err, kSourceFile, "QZSCU043E", m_fd, err);
    }
    SOCKET_TRACE("012I Setting permissions on domain socket file [%s]", m_socketName.Cstr());
    AddSocketFilePermissions();
}

int CQZGOSOSocket::AddSocketFilePermissions() {
    char const* name = m_socketName.Cstr();
    if (!XFileExists(name))
        return 0;
    // lchown: a link put in the socket's place does not pass the ownership on.
    if (::lchown(name, m_socketOwner.second, m_socketOwner.first) != 0) {
        int err = errno;
        OSO_THROW(SocketReceiveMessageException, kClass, err, kSourceFile, "QZSCU048E", name, err);
    }
    // Nor the mode: a link there is refused instead of followed.
    if (::fchmodat(AT_FDCWD, name, 0644, AT_SYMLINK_NOFOLLOW) != 0) {
        int err = errno;
        OSO_THROW(SocketReceiveMessageException, kClass, err, kSourceFile, "QZSCU049E", name, err);
    }
    return 0;
}

void CQZGOSOSocket::SendMessage(int* fds, int count) {
    if (count < 0 || (count > 0 && fds == nullptr))
        OSO_THROW(SocketSendMessageException, kClass, EINVAL, kSourceFile, "QZSCU044E", EINVAL);
    size_t const bytes = sizeof(int) * static_cast<size_t>(count);
    // CMSG_SPACE/CMSG_LEN, not a fixed header size: the header is 12 bytes on
    // 32-bit builds and 16 on 64-bit ones.
    std::vector<char> control(CMSG_SPACE(bytes), '\0');
    iovec data = {nullptr, 0};  // the datagram carries no bytes
    msghdr message{};
    message.msg_name = &m_address;
    message.msg_namelen = sizeof m_address;
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = CMSG_LEN(bytes);
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(bytes);
    if (bytes > 0)
        std::memcpy(CMSG_DATA(header), fds, bytes);

    SOCKET_TRACE("004I Sending message on socket %d. Number of fds sent: %d", m_fd, count);
    ssize_t sent = ::sendmsg(m_fd, &message, 0);
    if (sent == -1) {
        int err = errno;
        OSO_THROW(SocketSendMessageException, kClass, err, kSourceFile, "QZSCU044E", err);
    }
    SOCKET_TRACE("006I Sending message on socket %d. Number of sent bytes: %d", m_fd,
                 static_cast<int>(sent));
}

int CQZGOSOSocket::RecvMessage(int count, int* fds, int seconds) {
    if (count < 0 || (count > 0 && fds == nullptr))
        OSO_THROW(SocketReceiveMessageException, kClass, -1, kSourceFile, "QZSCU045E", -1);
    for (int i = 0; i < count; ++i)
        fds[i] = -1;

    // poll: no limit on the descriptor number.
    short revents = 0;
    int ready = seconds < 0 ? -1
                            : XPollDescriptor(m_fd, POLLIN,
                                              static_cast<int>(std::min<long long>(
                                                  static_cast<long long>(seconds) * 1000, INT_MAX)),
                                              &revents);
    if (ready == 1 && (revents & POLLNVAL))
        ready = -1;
    if (ready != 1)
        OSO_THROW(SocketReceiveMessageException, kClass, -1, kSourceFile, "QZSCU045E", ready);

    // Room for as many descriptors as one datagram can carry (the kernel's
    // SCM_MAX_FD), so that a sender of more than `count` has them arrive
    // (and closed below) instead of cut; a cut is refused (MSG_CTRUNC).
    constexpr int kMaxPassed = 253;
    size_t const bytes = sizeof(int) * static_cast<size_t>(std::max(count, kMaxPassed));
    // Room for the sender's credentials (first) and the descriptors asked for.
    std::vector<char> control(CMSG_SPACE(sizeof(ucred)) + CMSG_SPACE(bytes), '\0');
    iovec data = {nullptr, 0};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    // MSG_CMSG_CLOEXEC: the received descriptors are close-on-exec from the
    // start, so no program this process starts inherits them.
    ssize_t received;
    do {
        received = ::recvmsg(m_fd, &message, MSG_CMSG_CLOEXEC);
    } while (received == -1 && errno == EINTR);
    if (received == -1) {
        int err = errno;
        OSO_THROW(SocketReceiveMessageException, kClass, err, kSourceFile, "QZSCU046E", err);
    }

    // Control data that did not fit: some descriptors were dropped by the
    // kernel, so the set is not the one sent.
    bool const truncated = (message.msg_flags & MSG_CTRUNC) != 0;
    std::vector<int> passed;
    bool rights = false;
    bool credentials = false;
    ucred sender{};
    int otherType = 0;  // the first control message that is neither
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
         header = CMSG_NXTHDR(&message, header)) {
        bool const socketLevel = header->cmsg_level == SOL_SOCKET;
        if (socketLevel && header->cmsg_type == SCM_RIGHTS && header->cmsg_len >= CMSG_LEN(0)) {
            size_t const n = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            size_t const at = passed.size();
            passed.resize(at + n);
            if (n > 0)
                std::memcpy(passed.data() + at, CMSG_DATA(header), n * sizeof(int));
            rights = true;
        } else if (socketLevel && header->cmsg_type == SCM_CREDENTIALS &&
                   header->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
            std::memcpy(&sender, CMSG_DATA(header), sizeof sender);
            credentials = true;
        } else if (otherType == 0) {
            otherType = header->cmsg_type;
        }
    }
    // The kernel attests the sender's user: descriptors from anyone but the
    // allowed user are refused, and closed so that they do not stay open in
    // this process.
    uint32_t const allowed = m_allowedSenderSet ? m_allowedSender : m_socketOwner.second;
    if (!credentials || sender.uid != allowed) {
        for (int fd : passed)
            ::close(fd);
        OSO_THROW_TEXT(SocketReceiveMessageException, kClass, EPERM, kSourceFile,
                       "024E Refused descriptors from user %d (allowed: %u).",
                       credentials ? static_cast<int>(sender.uid) : -1, allowed);
    }
    if (truncated) {
        for (int fd : passed)
            ::close(fd);
        OSO_THROW_TEXT(SocketReceiveMessageException, kClass, EMSGSIZE, kSourceFile,
                       "026E Refused a descriptor datagram whose control data was cut.");
    }
    if (!rights) {
        // Anything else is not a set of descriptors; refuse it rather than
        // read its bytes as descriptor numbers.
        OSO_THROW(SocketReceiveMessageException, kClass, -1, kSourceFile, "QZSCU047E", otherType);
    }
    int copied = 0;
    for (int fd : passed) {
        if (copied < count)
            fds[copied++] = fd;
        else
            ::close(fd);  // not asked for: would leak in this process
    }
    return copied;
}

void CQZGOSOSocket::Term() {
    Close();
}

void CQZGOSOSocket::TermServer() {
    SOCKET_TRACE("008I Unlinking domain socket [%s]", m_socketName.Cstr());
    if (XFileExists(m_socketName.Cstr()) && ::unlink(m_socketName.Cstr()) != 0) {
        int const error = errno;
        SOCKET_TRACE("007E Failed to unlink domain socket [%s]. Error code: %d%s",
                     m_socketName.Cstr(), error, XErrnoNote(error).c_str());
    }
    SOCKET_TRACE("014I %s domain socket termination", GetInitSide().Cstr());
    Term();
}

void CQZGOSOSocket::TermClient() {
    SOCKET_TRACE("014I %s domain socket termination", GetInitSide().Cstr());
    Term();
}
