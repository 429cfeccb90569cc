/*
 * Opens, reuses and closes the sockets of a connection block, and holds the helpers around them
 * for the parameter file, version checks, transfer counts and error texts. ResolveAddress has to
 * fill in the addresses first; ClientConnect then keeps or replaces the wanted socket and calls
 * ConnectNonBlocking, which connects directly or through the proxy. A socket field of 0 means that
 * there is no connection, and the closing functions restore that value. Failures return a code and
 * leave their text in the block.
 */
#include "MultiPlatClient/CommConnections.h"

#include "MultiPlatClient/CommFraming.h"
#include "MultiPlatClient/CommMessages.h"
#include "MultiPlatClient/CommProxy.h"
#include "MultiPlatClient/SocketWait.h"
#include "MultiPlatClient/TransportHandlerData.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGDescriptorShortage.h"
#include "Owbglbl/SafeString.h"
#include "VQOSLib/xerrnonoteunix.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

const unsigned char COMM_GREETING[COMM_GREETING_SIZE] = {
    0x80, 0x4C, 0x01, 0x03, 0x00, 0x00, 0x33, 0x00, 0x00, 0x00, 0x10,
    // 17 cipher specs
    0x00, 0x00, 0x04, 0x00, 0x00, 0x05, 0x00, 0x00, 0x0A, 0x01, 0x00, 0x80, 0x07, 0x00, 0xC0, 0x03,
    0x00, 0x80, 0x00, 0x00, 0x09, 0x06, 0x00, 0x40, 0x00, 0x00, 0x64, 0x00, 0x00, 0x62, 0x00, 0x00,
    0x03, 0x00, 0x00, 0x06, 0x02, 0x00, 0x80, 0x04, 0x00, 0x80, 0x00, 0x00, 0x13, 0x00, 0x00, 0x12,
    0x00, 0x00, 0x63,
    // the fixed 16-byte challenge
    0x4B, 0x65, 0x79, 0x77, 0x61, 0x72, 0x64, 0x20, 0x67, 0x72, 0x65, 0x65, 0x74, 0x69, 0x6E, 0x67};

namespace {

int* SocketField(Comm_server_block* block, long kind) {
    // Control wins when both bits are set; anything without the control bit means the data socket.
    return (kind & COMM_SOCKET_CONTROL) != 0 ? &block->iControlSocket : &block->iDataSocket;
}

std::int64_t* ExpiryField(Comm_server_block* block, long kind) {
    return (kind & COMM_SOCKET_CONTROL) != 0 ? &block->tControlExpiry : &block->tDataExpiry;
}

// The IPv4 address of a dotted text or a host name; false when neither.
bool ResolveIPv4(char const* text, in_addr* out) {
    // A dotted address is taken as it is, without asking the resolver.
    if (::inet_pton(AF_INET, text, out) == 1)
        return true;
    addrinfo hints{};
    // Restricting the lookup to IPv4 is what makes the cast to sockaddr_in below valid. The first
    // address found is used.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(text, nullptr, &hints, &found) != 0 || found == nullptr)
        return false;
    *out = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
    return true;
}

void CloseFd(int* field) {
    // Clearing the field makes a second call harmless; otherwise it could close a descriptor
    // number that has been given out again in the meantime.
    if (*field != 0) {
        ::close(*field);
        *field = 0;
    }
}

}  // namespace

// Prepares the block for connecting without opening a socket. The block counts as open only after
// every needed address has been resolved, and Xtcpcls refuses a block that is not open.
long Comm_server_block::ResolveAddress() {
    szErrorText[0] = '\0';
    RemoteAddress = sockaddr_in{};
    RemoteAddress.sin_family = AF_INET;
    RemoteAddress.sin_port = htons(usServerPort);
    iOutputSocket = 0;
    if (!ResolveIPv4(szServerAddress, &RemoteAddress.sin_addr)) {
        SetCommErrorText(this, kOWBCM002S, szServerAddress);
        return 518;
    }
    if (Proxy.bEnabled != 0) {
        // Every connection of the session goes to the proxy first.
        Proxy.SocketAddress = sockaddr_in{};
        Proxy.SocketAddress.sin_family = AF_INET;
        Proxy.SocketAddress.sin_port = htons(Proxy.usPort);
        if (!ResolveIPv4(Proxy.szAddress, &Proxy.SocketAddress.sin_addr)) {
            SetCommErrorText(this, kOWBCM002S, Proxy.szAddress);
            return 518;
        }
    }
    // The wildcard address is replaced by the real one once a connection is up.
    LocalAddress = sockaddr_in{};
    LocalAddress.sin_family = AF_INET;
    LocalAddress.sin_addr.s_addr = htonl(INADDR_ANY);
    bOpen = 1;
    return 0;
}

// Makes the wanted socket ready for use: an expired or unusable one is closed, a missing one is
// created, bound and connected, and the greeting is sent if the block asks for it. A connection
// that is still good skips the bind, the connect and the greeting.
long ClientConnect(long kind, CommCallContext* context) {
    Comm_server_block* block = context != nullptr ? context->pBlock : nullptr;
    if (block == nullptr) {
        UITSTrace(2, __FILE__, __LINE__, "%s", "ClientConnect received a null Comm block");
        return -1;
    }
    if ((kind & (COMM_SOCKET_CONTROL | COMM_SOCKET_DATA)) == 0) {
        UITSTrace(2, __FILE__, __LINE__, "ClientConnect received an invalid socket type %ld", kind);
        return -1;
    }
    // One call serves one socket, so a kind with both bits set is treated as control.
    long const which = (kind & COMM_SOCKET_CONTROL) != 0 ? COMM_SOCKET_CONTROL : COMM_SOCKET_DATA;
    int* field = SocketField(block, which);
    std::int64_t const now = std::time(nullptr);
    bool newConnection = false;
    // An expiry equal to the current second still counts as valid: with an expiry of 1000 the
    // socket is kept at 1000 and closed at 1001. An expiry of 0 always forces a new connection.
    if (*ExpiryField(block, which) < now) {
        ClientCloseSocket(static_cast<int>(which), context, COMM_CLOSE_ALWAYS);
        newConnection = true;
    }
    if (*field != 0) {
        // A live idle connection has nothing to read: the peek fails with
        // EAGAIN. Anything else (closed, reset, unread bytes) replaces it.
        bool keep = false;
        // The socket has to be non-blocking for the peek, or the call would hang on exactly the
        // healthy idle connection it is meant to recognise.
        if (SwitchBlocking(*field, false) && !newConnection) {
            char probe;
            ssize_t const got = ::recv(*field, &probe, 1, MSG_PEEK);
            keep = got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
        if (!keep) {
            ClientCloseSocket(static_cast<int>(which), context, COMM_CLOSE_ALWAYS);
            newConnection = true;
        }
    } else {
        newConnection = true;
    }
    if (*field == 0) {
        // The close-on-exec flag keeps the connection from leaking into programs this process
        // starts.
        int const fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            // This process's shortage, not the Vault's: the session says so.
            CQZGDescriptorShortage::Note(errno);
            FormatCommError(block->szErrorText, kOWBCM003S, errno, __FILE__, __LINE__, -1);
            return 510;
        }
        *field = fd;
    }
    // Has to precede the bind, which is the call this option influences.
    int const one = 1;
    if (::setsockopt(*field, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
        FormatCommError(block->szErrorText, kOWBCM004S, errno, __FILE__, __LINE__, -1);
        return 511;
    }
    if (newConnection) {
        // LocalAddress may still hold the port of a connection made earlier. Port 0 lets the
        // system pick a free one, while the address part is kept, so later connections leave from
        // the same local address.
        sockaddr_in bindAddress = block->LocalAddress;
        bindAddress.sin_family = AF_INET;
        bindAddress.sin_port = 0;
        if (::bind(*field, reinterpret_cast<sockaddr*>(&bindAddress), sizeof bindAddress) != 0) {
            FormatCommError(block->szErrorText, kOWBCM005S, errno, __FILE__, __LINE__, -1);
            return -1;
        }
    }
    // The bind has already fixed the port, so it can be read before connecting. The address is
    // stored in the block, where the next bind picks it up.
    if (which == COMM_SOCKET_CONTROL) {
        sockaddr_in local{};
        socklen_t length = sizeof local;
        if (::getsockname(*field, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
            FormatCommMessage(block->szErrorText, sizeof block->szErrorText, kOWBCM014S, -1, errno);
            return -1;
        }
        block->LocalAddress = local;
        block->usLocalPort = ntohs(local.sin_port);
    }
    // Undoes the non-blocking mode that the peek needed.
    if (!SwitchBlocking(*field, true, block->szErrorText))
        return 515;
    // A socket whose own address and port equal the target could end up connected to itself.
    if (std::memcmp(&block->LocalAddress, &block->RemoteAddress, sizeof(sockaddr_in)) == 0) {
        FormatCommError(block->szErrorText, kOWBCM010S, 0, __FILE__, __LINE__, 0);
        return 507;
    }
    // A kept connection is already connected and greeted.
    if (!newConnection)
        return 0;
    long const connected = ConnectNonBlocking(
        block, *field, reinterpret_cast<sockaddr const*>(&block->RemoteAddress),
        sizeof block->RemoteAddress, reinterpret_cast<sockaddr*>(&block->LocalAddress),
        sizeof block->LocalAddress, block->szErrorText);
    // A negative result is a system error that still needs its text. Positive codes such as 515
    // are passed on unchanged below.
    if (connected < 0) {
        // Saved at once, because the calls that build the message may change errno.
        int const error = errno;
        char address[INET_ADDRSTRLEN] = "?";
        ::inet_ntop(AF_INET, &block->RemoteAddress.sin_addr, address, sizeof address);
        FormatCommMessage(block->szErrorText, sizeof block->szErrorText, kOWBCM022S, 516, error,
                          XErrnoNote(error).c_str(), address,
                          static_cast<unsigned>(ntohs(block->RemoteAddress.sin_port)));
        return 516;
    }
    if (connected != 0)
        return connected;
    if (which == COMM_SOCKET_CONTROL) {
        // A failure is ignored here, since the port read after the bind is still in place.
        sockaddr_in local{};
        socklen_t length = sizeof local;
        if (::getsockname(*field, reinterpret_cast<sockaddr*>(&local), &length) == 0)
            block->usLocalPort = ntohs(local.sin_port);
    }
    if (block->bGreeting == 0)
        return 0;
    // The raw mode applies to the greeting alone. The previous value is put back whether or not
    // the send worked.
    std::int32_t const raw = context->bRawSend;
    context->bRawSend = 1;
    long sent = 0;
    long const result =
        SendData(field, COMM_GREETING_SIZE, COMM_GREETING, block->szErrorText, &sent, context);
    context->bRawSend = raw;
    return result;
}

// Connects in non-blocking mode and switches the socket back to blocking only after success. On
// failure the caller reads errno for its message.
long ConnectNonBlocking(Comm_server_block* block, int socket, sockaddr const* remote,
                        unsigned remoteLength, sockaddr* local, unsigned localLength,
                        char* errorText) {
    (void)errorText;
    if (!SwitchBlocking(socket, false, block->szErrorText))
        return 515;
    // Directly, or through the proxy's handshake.
    long const result = ConnectViaProxy(block, socket, remote, remoteLength);
    auto const* in = reinterpret_cast<sockaddr_in const*>(remote);
    // The address is in network byte order, so on a little-endian machine the lowest byte is the
    // first number: 0x0100007F prints as 127.0.0.1.
    UITSTrace(5, __FILE__, __LINE__,
              "ConnectNonBlocking: Connect to (%d.%d.%d.%d) (Code %ld,%d,%d)",
              in->sin_addr.s_addr & 0xFF, (in->sin_addr.s_addr >> 8) & 0xFF,
              (in->sin_addr.s_addr >> 16) & 0xFF, (in->sin_addr.s_addr >> 24) & 0xFF, result,
              GetLastCommError(), errno);
    if (result != 0)
        return result;
    // The mode switch and getsockname may overwrite errno, so it is saved here and restored before
    // the return.
    int const savedErrno = errno;
    if (!SwitchBlocking(socket, true, block->szErrorText))
        return 515;
    auto* localIn = reinterpret_cast<sockaddr_in*>(local);
    // Only a wildcard address is replaced; one that is already known stays.
    if (localIn != nullptr && localIn->sin_addr.s_addr == htonl(INADDR_ANY)) {
        socklen_t length = localLength;
        ::getsockname(socket, local, &length);
    }
    errno = savedErrno;
    return 0;
}

// Closes all sockets of the block whatever their expiry. A second call without a new
// ResolveAddress returns 523, because the open flag is gone.
long Xtcpcls(Comm_server_block* block) {
    if (block->bOpen == 0) {
        FormatCommError(block->szErrorText, kOWBCM024S, 0, __FILE__, __LINE__, 0);
        return 523;
    }
    CloseFd(&block->iOutputSocket);
    CloseFd(&block->iControlSocket);
    CloseFd(&block->iDataSocket);
    block->bOpen = 0;
    return 0;
}

// The mode decides whether anything is closed at all: always, for HTTP sessions or HTTP 1.0, or
// for HTTP 1.0 only. A mode that does not apply leaves the sockets open and still returns 0, so
// the result does not tell whether a socket was closed.
int ClientCloseSocket(int kinds, CommCallContext* context, long mode) {
    Comm_server_block* block = context != nullptr ? context->pBlock : nullptr;
    if (block == nullptr)
        return -1;
    bool happens = false;
    if (mode == COMM_CLOSE_ALWAYS)
        happens = true;
    else if (mode == COMM_CLOSE_HTTP)
        happens = block->uiSessionType == COMM_SESSION_HTTP || block->bHttp10 != 0;
    else
        happens = block->bHttp10 != 0;
    if (!happens)
        return 0;
    // Unlike in ClientConnect, both bits may be set here, and then both sockets are closed.
    if ((kinds & COMM_SOCKET_CONTROL) != 0) {
        UITSTrace(5, __FILE__, __LINE__,
                  "ClientCloseSocket: Closing Control Socket %d (Code %d,%d)",
                  block->iControlSocket, 0, 0);
        CloseFd(&block->iControlSocket);
    }
    if ((kinds & COMM_SOCKET_DATA) != 0) {
        UITSTrace(5, __FILE__, __LINE__, "ClientCloseSocket: Closing Data Socket %d (Code %d,%d)",
                  block->iDataSocket, 0, 0);
        CloseFd(&block->iDataSocket);
    }
    return 0;
}

// Goes through the block's fields when the descriptor belongs to one of them, so that the field is
// cleared too and the mode is respected. A foreign descriptor is closed whatever the mode.
long ClientCloseSocketBySocket(int socket, CommCallContext* context, long mode) {
    Comm_server_block* block = context != nullptr ? context->pBlock : nullptr;
    if (block != nullptr && socket != 0) {
        if (socket == block->iControlSocket)
            return ClientCloseSocket(COMM_SOCKET_CONTROL, context, mode);
        if (socket == block->iDataSocket)
            return ClientCloseSocket(COMM_SOCKET_DATA, context, mode);
    }
    if (socket > 0)
        ::close(socket);
    return 0;
}

void ExternalCloseSocket(int socket) {
    if (socket > 0)
        ::close(socket);
}

// Puts the session fields back to their starting values and releases the seal. It closes no socket
// and leaves the addresses alone.
void ResetCommBlockTransport(Comm_server_block* block) {
    block->uiSessionType = COMM_SESSION_TCP;
    block->tLastActivity = 0;
    block->bRelogon = 0;
    block->lUserIndex = -1;
    block->lTransactionId = -1;
    block->szErrorText[0] = '\0';
    block->Proxy.bEnabled = 0;
    block->Proxy.lSize = sizeof(ProxySettings);
    block->pParent = nullptr;
    block->iSocketKeepPeriod = 0;
    block->bHttp10 = 0;
    block->lTransferCounts[0] = 0x000F000F;
    block->ReleaseSeal();
    block->bGreeting = 0;
    block->uiOptionFlags = 0;
}

// Returns the number of characters actually in the buffer, also when the name was cut: with a
// capacity of 8 and an id of 10 characters, 13 would be needed and 7 is returned.
int GetVaultMutexName(Comm_server_block* block, char* out, unsigned capacity) {
    // One byte more than the id field, so the name is terminated even if the id fills the field
    // completely.
    char id[COMM_VAULT_ID_SIZE + 1] = {};
    std::memcpy(id, block->szVaultId, COMM_VAULT_ID_SIZE);
    int const written = std::snprintf(out, capacity, "LOG%s", id);
    return written < 0 ? 0 : (static_cast<unsigned>(written) < capacity ? written : capacity - 1);
}

namespace {

// A decimal value whose first character is a digit (so not negative).
bool ReadUnsigned(char const* text, long long* value) {
    // Rejects signs and leading blanks, which strtoll itself would accept.
    if (text[0] < '0' || text[0] > '9')
        return false;
    char* end = nullptr;
    // Cleared first, because strtoll reports a value out of range only through errno and leaves it
    // alone on success.
    errno = 0;
    long long const number = std::strtoll(text, &end, 10);
    if (errno != 0)
        return false;
    *value = number;
    return true;
}

// Names the parameter but not its value, so a refused password does not end up in the error text.
long InvalidParameter(Comm_server_block* block, char const* name) {
    SetCommErrorText(block, "Invalid Parameter -%s", name);
    return 522;
}

}  // namespace

// Reads lines of the form name=value and stops at the first one it cannot accept. Parameters taken
// before that line stay set in the block.
long ReadCommParameterFile(Comm_server_block* block, char const* path) {
    block->szErrorText[0] = '\0';
    block->UserName.Clear();
    OPENSSL_cleanse(block->szParmFilePassword, sizeof block->szParmFilePassword);
    std::FILE* file = std::fopen(path, "re");
    if (file == nullptr) {
        SetCommErrorText(block, "%s", kOWBCM015S);
        return 522;
    }
    struct stat status {};
    // Checks the file that is already open, not the path, so both refer to the same file. Mode
    // 0600 passes; 0640 leaves 040 after the mask and does not.
    bool const ownerOnly = ::fstat(::fileno(file), &status) == 0 && (status.st_mode & 077) == 0;
    char line[258];
    char name[258];
    char value[258];
    long result = 0;
    while (result == 0 && std::fgets(line, sizeof line, file) != nullptr) {
        if (line[0] == '*' || line[0] == '\n' || line[0] == '\0')
            continue;
        // The equals sign becomes a blank, so one scan splits name and value, and blanks around
        // the sign do not matter. The value ends at the next white space.
        char* equals = std::strchr(line, '=');
        if (equals == nullptr) {
            SetCommErrorText(block, "%s", kOWBCM016S);
            result = 522;
            break;
        }
        *equals = ' ';
        // The width of 257 leaves room for the terminator in the 258-byte buffers.
        if (std::sscanf(line, "%257s %257s", name, value) < 2) {
            SetCommErrorText(block, "%s", kOWBCM016S);
            result = 522;
            break;
        }
        long long number = 0;
        if (std::strcmp(name, "ServerName") == 0) {
            if (std::strlen(value) > 255)
                result = InvalidParameter(block, name);
            else
                SafeStrncpy(block->szServerAddress, value, sizeof block->szServerAddress);
        } else if (std::strcmp(name, "Userid") == 0) {
            if (std::strlen(value) > 128)
                result = InvalidParameter(block, name);
            else
                block->UserName.SetAscii(value, -2);
        } else if (std::strcmp(name, "Password") == 0) {
            // A password in a file that others may read is refused.
            if (std::strlen(value) > 8 || !ownerOnly)
                result = InvalidParameter(block, name);
            else
                SafeStrncpy(block->szParmFilePassword, value, sizeof block->szParmFilePassword);
        } else if (std::strcmp(name, "ServerInputPortNumber") == 0) {
            if (!ReadUnsigned(value, &number))
                result = InvalidParameter(block, name);
            else
                block->usServerPort = static_cast<std::uint16_t>(number & 0xFFFF);
        } else if (std::strcmp(name, "RequestTimeout") == 0) {
            if (!ReadUnsigned(value, &number))
                result = InvalidParameter(block, name);
            else
                block->lRequestTimeout = number;
        } else {
            result = InvalidParameter(block, name);
        }
        OPENSSL_cleanse(line, sizeof line);
        OPENSSL_cleanse(value, sizeof value);
    }
    // The breaks above leave the loop before its own wipe, so the buffers are cleared once more
    // here.
    OPENSSL_cleanse(line, sizeof line);
    OPENSSL_cleanse(value, sizeof value);
    std::fclose(file);
    return result;
}

int IsCommBlockFlagSet(Comm_server_block* block) {
    // Gives the masked bits themselves, so callers should test for nonzero and not for 1.
    return static_cast<int>(block->uiOptionFlags & COMM_OPTION_SETMODE);
}

int CompareVaultVersion(Comm_server_block* block, BINVERSIONINFO const* version) {
    return BinVersionCompare(&block->SessionInfo.VaultVersion, version);
}

#define COMM_VERSION_COMPARE_DEF(suffix, constant)              \
    int CompareVaultVersion##suffix(Comm_server_block* block) { \
        return CompareVaultVersion(block, &constant);           \
    }
// Expands to one comparison function per version constant in the list, so a new version is added
// to the list and not here.
COMM_VERSION_COMPARISONS(COMM_VERSION_COMPARE_DEF)
#undef COMM_VERSION_COMPARE_DEF

namespace {

// Presets apply from version 1.60 on, whereas SetDefaultNetworkPerformance acts only below it, so
// for a given Vault just one of the two changes the counts.
void ApplyPreset(Comm_server_block* block, int setFirst, std::int64_t first, std::int64_t others) {
    if (BinVersionIsLess(&block->SessionInfo.VaultVersion, &VERSION_1_60))
        return;
    // The first count is replaced only on request; the loop therefore starts at index 1.
    if (setFirst != 0)
        block->lTransferCounts[0] = first;
    for (std::size_t i = 1; i < COMM_TRANSFER_COUNT_COUNT; ++i)
        block->lTransferCounts[i] = others;
}

}  // namespace

void SetDefaultNetworkPerformance(Comm_server_block* block) {
    if (!BinVersionIsLess(&block->SessionInfo.VaultVersion, &VERSION_1_60))
        return;
    for (std::int64_t& count : block->lTransferCounts)
        count = 15;
}

void SetHighPerformanceNetwork(Comm_server_block* block, int setFirst) {
    ApplyPreset(block, setFirst, 50, 50);
}

void SetLowPerformanceNetwork(Comm_server_block* block, int setFirst) {
    // With setFirst the counts become 16, 2, 2 and so on; without it the first keeps its value.
    ApplyPreset(block, setFirst, 16, 2);
}

int IsLowPerformanceNetwork(double kilobytesPerSecond) {
    // The limit itself is not low: 29.9 gives 1, and 30.0 gives 0.
    return kilobytesPerSecond < 30.0 ? 1 : 0;
}

// Looks at the first and last count only, as the setters above give the same value to all counts
// after the first. A match still yields 0 behind an HTTP proxy or with HTTP 1.0.
int IsNetworkPerformancePreset(Comm_server_block* block) {
    // Only the low 16 bits are compared, so the 0x000F000F set by the reset reads as 15.
    std::int64_t const first = block->lTransferCounts[0] & 0xFFFF;
    std::int64_t const last = block->lTransferCounts[COMM_TRANSFER_COUNT_COUNT - 1] & 0xFFFF;
    bool const preset =
        (first == 15 && last == 15) || (first == 16 && last == 2) || (first == 50 && last == 50);
    return preset && block->Proxy.ucType != PROXY_TYPE_HTTP && block->bHttp10 == 0 ? 1 : 0;
}

long FormatCommError(char* errorText, char const* format, long code, char const* file, int line,
                     long systemError) {
    // A null format means the text is already in the buffer and only has to be traced.
    if (format == nullptr) {
        UITSTrace(2, file, line, "%s", errorText);
        return 0;
    }
    // A caller that leaves the system error to errno (-1) reports a failed
    // system call: its text follows the diagnostic numbers.
    bool const fromErrno = systemError == -1;
    // Fetched before the formatting below can change it.
    if (fromErrno)
        systemError = errno;
    // A format without %d is copied literally and never interpreted, and it gets no system error
    // note.
    if (std::strstr(format, "%d") != nullptr) {
        // The formats of this call hold only %d conversions: the code, then
        // the system error number.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        std::snprintf(errorText, COMM_ERROR_TEXT_SIZE, format, static_cast<int>(code),
                      static_cast<int>(systemError));
#pragma GCC diagnostic pop
        if (fromErrno) {
            std::string text = errorText;
            // The note goes before any trailing line breaks: for a text of four characters and a
            // newline it is inserted at index 4, and the newline stays last.
            size_t const end = text.find_last_not_of('\n') + 1;
            text.insert(end, XErrnoNote(static_cast<int>(systemError)));
            SafeStrncpy(errorText, text.c_str(), COMM_ERROR_TEXT_SIZE);
        }
    } else {
        SafeStrncpy(errorText, format, COMM_ERROR_TEXT_SIZE);
    }
    UITSTrace(2, file, line, "%s", errorText);
    return 0;
}

// For texts that need more than the two numbers FormatCommError can fill in. A text longer than
// the capacity is cut and still terminated.
long FormatCommMessage(char* errorText, std::size_t capacity, char const* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(errorText, capacity, format, args);
    va_end(args);
    UITSTrace(2, __FILE__, __LINE__, "%s", errorText);
    return 0;
}

// Writes nothing, yet the callers' arguments are still evaluated.
void UITSTrace(int, char const*, int, char const*, ...) {}
