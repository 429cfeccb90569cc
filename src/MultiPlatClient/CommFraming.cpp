#include "MultiPlatClient/CommFraming.h"

#include "Cryptolib/ISymmetricSeal.h"
#include "Cryptolib/SymmetricSealFactory.h"
#include "Cryptolib/VQPKI/VQPKICert.h"
#include "Cryptolib/vqcrypto_hash.h"
#include "Cryptolib/vqcrypto_rng.h"
#include "Cryptolib/vqcrypto_sym.h"
#include "MultiPlatClient/CMLTLogger.h"
#include "MultiPlatClient/CommMessages.h"
#include "MultiPlatClient/CommProxy.h"
#include "MultiPlatClient/ProxyAuthMessages.h"
#include "MultiPlatClient/ServiceCallTypes.h"
#include "MultiPlatClient/SocketWait.h"
#include "MultiPlatClient/TransportHandlerData.h"
#include "MultiPlatClient/XtcpSreq.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGDestructableBuffer.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVOutputRecordBase.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVaultProtocolExceptions.h"
#include "Owbglbl/SafeString.h"
#include "Owbglbl/TaggedAlloc.h"
#include "Owbglbl/VQTransportRecords.h"
#include "Owbglbl/VQTypeVer.h"
#include "VQOSLib/xtime.h"

#include <sys/socket.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// Reads of at most this many bytes gather in a staging buffer and touch the
// caller's buffer once.
constexpr long kStagingLimit = 1023;
constexpr std::size_t kStagingSize = 1032;

Comm_server_block* BlockOf(CommCallContext* context) {
    return context != nullptr ? context->pBlock : nullptr;
}

void CloseBySocket(int socket, CommCallContext* context, long mode) {
    ClientCloseSocketBySocket(socket, context, mode);
}

// The socket field a receive works on may be cleared by a close: report
// closes through the context.
long ModeSwitchFailed(int socket, CommCallContext* context) {
    CloseBySocket(socket, context, COMM_CLOSE_ALWAYS);
    return 515;
}

void TraceWaitForNotification(CommCallContext* context, char const* line) {
    Comm_server_block* block = BlockOf(context);
    if (block != nullptr && block->uiCurrentService == kServiceWaitForNotification)
        CMLTLogger::Trace(__FILE__, __LINE__, "%s", line);
}

}  // namespace

namespace {

// Every wrapped request carries the next number of the process.
std::atomic<long> g_HttpRequestCounter{0};

constexpr long kEnvelopeReserve = 1279;
constexpr int kEagainAttempts = 11;

// Sends all `length` bytes; on EAGAIN sleeps 10 ms and tries again, at most
// 11 attempts in a row. The count sent, or -1 when nothing went out.
long SendWithRetries(int socket, void const* data, long length) {
    auto const* bytes = static_cast<unsigned char const*>(data);
    long sent = 0;
    int attempts = 0;
    while (sent < length) {
        ssize_t const count =
            ::send(socket, bytes + sent, static_cast<std::size_t>(length - sent), MSG_NOSIGNAL);
        if (count > 0) {
            sent += static_cast<long>(count);
            attempts = 0;
            continue;
        }
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) &&
            ++attempts < kEagainAttempts) {
            XSleep(10);
            continue;
        }
        break;
    }
    return sent > 0 || length == 0 ? sent : -1;
}

// A peek or read that retries EAGAIN as the send does.
long ReceiveWithRetries(int socket, void* data, long length, int flags) {
    for (int attempt = 0;; ++attempt) {
        ssize_t const count = ::recv(socket, data, static_cast<std::size_t>(length), flags);
        if (count >= 0)
            return static_cast<long>(count);
        if ((errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) ||
            attempt + 1 >= kEagainAttempts)
            return -1;
        XSleep(10);
    }
}

// Waits for the socket to become readable: the context's time-out, or the
// request time-out when the context gives none (a read after a consumed
// header must let the body arrive).
bool WaitReadable(int socket, CommCallContext const* context) {
    std::int64_t const timeout = context != nullptr && context->iTimeout > 0
                                     ? static_cast<std::int64_t>(context->iTimeout) * 1000
                                     : GetRequestTimeout();
    WaitBound const bound(timeout);
    return WaitForSocket(socket, false, bound) == SocketWaitResult::Ready;
}

// Reads at most `length` bytes after a wait; the count or -1.
long TimedRead(int socket, void* data, long length, CommCallContext const* context) {
    if (!WaitReadable(socket, context))
        return -1;
    return ReceiveWithRetries(socket, data, length, 0);
}

// Appends printf output to the envelope; false when it does not fit.
bool AppendLine(char* output, long capacity, long* used, char const* format, ...)
    __attribute__((format(printf, 4, 5)));
bool AppendLine(char* output, long capacity, long* used, char const* format, ...) {
    va_list args;
    va_start(args, format);
    int const written =
        std::vsnprintf(output + *used, static_cast<std::size_t>(capacity - *used), format, args);
    va_end(args);
    if (written < 0 || written >= capacity - *used) {
        output[*used] = '\0';
        return false;
    }
    *used += written;
    return true;
}

constexpr char kAcceptLine[] =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/pdf, */*\r\n";

}  // namespace

int ParseHttpStatusLine(long length, char const* bytes, int* status) {
    if (length < 13 || bytes == nullptr)
        return 0;
    if (strncasecmp(bytes, "HTTP/1.1 ", 9) != 0 && strncasecmp(bytes, "HTTP/1.0 ", 9) != 0)
        return 0;
    long at = 9;
    while (at < length && bytes[at] == ' ')
        ++at;
    if (at + 3 > length)
        return 0;
    int code = 0;
    for (long i = at; i < at + 3; ++i) {
        if (bytes[i] < '0' || bytes[i] > '9')
            return 0;
        code = code * 10 + (bytes[i] - '0');
    }
    *status = code;
    return 1;
}

long CommCallContext::ClientWrapSendBuffer(void const* body, long bodyLength, char* output,
                                           long capacity, long* outLength, long kind) {
    Comm_server_block* block = pBlock;
    if (block == nullptr) {
        UITSTrace(2, __FILE__, __LINE__, "%s", "ClientWrapSendBuffer received a null Comm block");
        return -1;
    }
    *outLength = 0;
    if (capacity > 0)
        output[0] = '\0';
    long const counter = g_HttpRequestCounter.fetch_add(1) + 1;
    if (block->bHttp10 != 0) {
        ClientCloseSocket(static_cast<int>(kind), this, COMM_CLOSE_ALWAYS);
        long const connected = ClientConnect(kind, this);
        if (connected != 0) {
            ClientCloseSocket(static_cast<int>(kind), this, COMM_CLOSE_ALWAYS);
            return connected < 0 ? connected : -connected;
        }
    }
    char const socketLetter = (kind & COMM_SOCKET_CONTROL) != 0 ? 'C' : 'D';
    bool const proxy = block->Proxy.bEnabled != 0;
    char const* version = block->bHttp10 != 0 ? "1.0" : "1.1";
    long used = 0;
    bool fits = true;
    if (proxy)
        fits = AppendLine(output, capacity, &used,
                          "POST http://%s/proxy.html?ui=%c%ldXXX%ld HTTP/%s\r\n",
                          block->szServerAddress, socketLetter,
                          static_cast<long>(block->lTransactionId), counter, version);
    else if (block->bHttp10 != 0)
        fits = AppendLine(output, capacity, &used, "POST /proxy.html?ui=%c%ldXXX%ld HTTP/1.0\r\n",
                          socketLetter, static_cast<long>(block->lTransactionId), counter);
    else
        fits = AppendLine(output, capacity, &used, "%s", "POST /default.asp HTTP/1.1\r\n");
    fits = fits && AppendLine(output, capacity, &used, "%s", kAcceptLine);
    fits = fits && AppendLine(output, capacity, &used, "%s", "Accept-Language: he\r\n");
    fits = fits && AppendLine(output, capacity, &used, "%s",
                              "User-Agent: Mozilla/4.0 (compatible; MSIE 5.5; Windows NT 4.0)\r\n");
    fits = fits && AppendLine(output, capacity, &used, "Content-Length: %ld\r\n", bodyLength);
    fits = fits && AppendLine(output, capacity, &used, "Host: %s\r\n", block->szServerAddress);
    if (fits && proxy && block->Proxy.bAuthRequired != 0) {
        char lines[512];
        fits = BuildBasicAuthorizationLines(block->Proxy.szUserName, block->Proxy.szPassword, lines,
                                            sizeof lines) == 1 &&
               AppendLine(output, capacity, &used, "%s", lines);
        OPENSSL_cleanse(lines, sizeof lines);
    }
    if (fits && block->bHttp10 == 0)
        fits = AppendLine(output, capacity, &used, "%s", "Connection: Keep-Alive\r\n");
    fits = fits && AppendLine(output, capacity, &used, "%s", "\r\n");
    // A header alone (no body) announces bytes that follow in sends of their own.
    if (!fits || bodyLength < 0 || (body != nullptr && bodyLength > capacity - used)) {
        OPENSSL_cleanse(output, static_cast<std::size_t>(capacity));
        UITSTrace(2, __FILE__, __LINE__, "%s", "ClientWrapSendBuffer: the envelope does not fit");
        return -1;
    }
    if (body != nullptr && bodyLength > 0)
        std::memcpy(output + used, body, static_cast<std::size_t>(bodyLength));
    *outLength = used + (body != nullptr ? bodyLength : 0);
    return 0;
}

long CommCallContext::SendDataConnectionHttpHeader(long contentLength) {
    char header[1024];
    long length = 0;
    if (ClientWrapSendBuffer(nullptr, contentLength, header, sizeof header, &length,
                             COMM_SOCKET_DATA) != 0)
        return -1;
    // The announced content follows in plain sends: nothing of it is here.
    long const result = SendWithRetries(pBlock->iDataSocket, header, length);
    return result;
}

long SkipHttpContinue(int socket, int waitSeconds) {
    CommCallContext context{nullptr, waitSeconds, 0};
    WaitBound const bound(static_cast<std::int64_t>(waitSeconds) * 1000);
    if (WaitForSocket(socket, false, bound) != SocketWaitResult::Ready)
        return 0;
    char peeked[1024];
    ssize_t const count = ::recv(socket, peeked, 1023, MSG_PEEK | MSG_DONTWAIT);
    if (count < 13)
        return 0;
    std::size_t const end = FindHttpHeaderEnd(peeked, static_cast<std::size_t>(count));
    if (end == 0 || strncasecmp(peeked, "HTTP/1.1 100 ", 13) != 0)
        return 0;
    (void)context;
    return ReceiveWithRetries(socket, peeked, static_cast<long>(end), 0);
}

long SendHttpTag(int* socket, char const (&tag)[5], CommCallContext* context) {
    Comm_server_block* block = BlockOf(context);
    if (block == nullptr || block->uiSessionType != COMM_SESSION_HTTP)
        return 0;
    long sent = 0;
    return SendData(socket, 4, tag, block->szErrorText, &sent, context);
}

long SessionTypeSend(int* socket, void const* data, long length, CommCallContext* context) {
    Comm_server_block* block = BlockOf(context);
    if (block == nullptr || block->uiSessionType == COMM_SESSION_TCP) {
        // The count of the last send, as a plain TCP send reports it.
        for (int attempt = 0;; ++attempt) {
            ssize_t const sent =
                ::send(*socket, data, static_cast<std::size_t>(length), MSG_NOSIGNAL);
            if (sent >= 0)
                return static_cast<long>(sent);
            if ((errno != EAGAIN && errno != EWOULDBLOCK) || attempt + 1 >= kEagainAttempts)
                return -1;
            XSleep(10);
        }
    }
    if (block->uiSessionType != COMM_SESSION_HTTP)
        return -1;
    if (context->bRawSend != 0)
        return SendWithRetries(*socket, data, length) == length ? length : -1;
    long kind = 0;
    if (*socket != 0 && *socket == block->iControlSocket)
        kind = COMM_SOCKET_CONTROL;
    else if (*socket != 0 && *socket == block->iDataSocket)
        kind = COMM_SOCKET_DATA;
    else
        return -1;
    if (length < 0 || length > 0x7FFFFFFF - kEnvelopeReserve)
        return -1;
    CQZGDestructableBuffer wrapped;
    try {
        wrapped.ReallocSize(static_cast<std::size_t>(length + kEnvelopeReserve), false);
    } catch (std::bad_alloc const&) {
        return -1;
    }
    long wrappedLength = 0;
    long const code = context->ClientWrapSendBuffer(
        data, length, static_cast<char*>(wrapped), length + kEnvelopeReserve, &wrappedLength, kind);
    if (code < 0)
        return code;
    // A reconnect of an HTTP/1.0 session replaced the block's socket.
    int const current = kind == COMM_SOCKET_CONTROL ? block->iControlSocket : block->iDataSocket;
    if (current != *socket)
        *socket = current;
    long const sent = SendWithRetries(*socket, static_cast<char*>(wrapped), wrappedLength);
    return sent == wrappedLength ? length : -1;
}

long SessionTypeReceive(int socket, void* data, long length, CommCallContext* context) {
    Comm_server_block* block = BlockOf(context);
    if (block == nullptr || block->uiSessionType == COMM_SESSION_TCP) {
        ssize_t got;
        do {
            got = ::recv(socket, data, static_cast<std::size_t>(length), 0);
        } while (got < 0 && errno == EINTR && IsTransferCancelled() == 0);
        return got < 0 ? -1 : static_cast<long>(got);
    }
    if (block->uiSessionType != COMM_SESSION_HTTP || length <= 0)
        return -1;
    ProxySettings* proxy = &block->Proxy;
    proxy->uiStatus = 0;
    proxy->szDiagnostic[0] = '\0';
    if (length > 0x7FFFFFFF - 1025)
        return -1;
    CQZGDestructableBuffer staging;
    try {
        staging.ReallocSize(static_cast<std::size_t>(length + 1025), false);
    } catch (std::bad_alloc const&) {
        return -1;
    }
    char* buffer = static_cast<char*>(staging);
    for (;;) {
        long const peeked = ReceiveWithRetries(socket, buffer, length + 1024, MSG_PEEK);
        if (peeked < 0)
            return -1;
        int status = 0;
        if (ParseHttpStatusLine(peeked, buffer, &status) == 0) {
            long const count = TimedRead(socket, buffer, length, context);
            if (count < 0)
                return -1;
            std::memcpy(data, buffer, static_cast<std::size_t>(count));
            return count;
        }
        std::size_t const end = FindHttpHeaderEnd(buffer, static_cast<std::size_t>(peeked));
        if (end == 0)
            return -1;
        if (status == 100) {
            if (ReceiveWithRetries(socket, buffer, static_cast<long>(end), 0) !=
                    static_cast<long>(end) ||
                !WaitReadable(socket, context))
                return -1;
            continue;
        }
        if (status == 200) {
            if (ReceiveWithRetries(socket, buffer, static_cast<long>(end), 0) !=
                static_cast<long>(end))
                return -1;
            long const count = TimedRead(socket, buffer, length, context);
            if (count < 0)
                return -1;
            std::memcpy(data, buffer, static_cast<std::size_t>(count));
            return count;
        }
        // Another status: nothing is consumed; the header is the reason.
        buffer[end] = '\0';
        std::size_t const shown = std::min<std::size_t>(
            {end, static_cast<std::size_t>(255), static_cast<std::size_t>(length - 1)});
        std::memcpy(data, buffer, shown);
        static_cast<char*>(data)[shown] = '\0';
        proxy->uiStatus = static_cast<std::uint32_t>(status);
        SafeStrncpy(proxy->szDiagnostic, buffer, sizeof proxy->szDiagnostic);
        return -static_cast<long>(status);
    }
}

long SendData(int* socket, long length, void const* data, char* errorText, long* sent,
              CommCallContext* context) {
    SetLastCommError(0);
    *sent = 0;
    long result = 0;
    int fd = *socket;
    WaitBound const bound(GetRequestTimeout());
    auto const* bytes = static_cast<unsigned char const*>(data);
    while (*sent < length) {
        if (!SwitchBlocking(fd, false, errorText))
            return ModeSwitchFailed(fd, context);
        SocketWaitResult const ready = WaitForSocket(fd, true, bound);
        if (ready == SocketWaitResult::Ready) {
            long const count = SessionTypeSend(socket, bytes + *sent, length - *sent, context);
            // An HTTP/1.0 session's send may have opened a new connection.
            fd = *socket;
            if (count >= 0) {
                *sent += count;
                CallServerSvcHook();
                continue;
            }
            long const code = count == -1 ? 512 : -count;
            FormatCommMessage(errorText, COMM_ERROR_TEXT_SIZE, kOWBCM009S, static_cast<int>(code),
                              0);
            CloseBySocket(fd, context, COMM_CLOSE_ALWAYS);
            result = code;
        } else if (ready == SocketWaitResult::TimedOut) {
            FormatCommError(errorText, kOWBCM012S, 0, __FILE__, __LINE__, 0);
            CloseBySocket(fd, context, COMM_CLOSE_ALWAYS);
            result = 501;
        } else if (errno == EINTR && IsTransferCancelled() != 0) {
            FormatCommError(errorText, kOWBCM042S, 0, __FILE__, __LINE__, 0);
            CloseBySocket(fd, context, COMM_CLOSE_HTTP);
            result = 527;
        } else if (errno == EINTR || errno == ETIMEDOUT) {
            FormatCommError(errorText, kOWBCM012S, 0, __FILE__, __LINE__, 0);
            CloseBySocket(fd, context, COMM_CLOSE_ALWAYS);
            result = 501;
        } else {
            FormatCommMessage(errorText, COMM_ERROR_TEXT_SIZE, kOWBCM009S, 4720, errno);
            CloseBySocket(fd, context, COMM_CLOSE_ALWAYS);
            result = 4720;
        }
        break;
    }
    if (result == 0 && !SwitchBlocking(fd, true, errorText))
        result = ModeSwitchFailed(fd, context);
    if (result == 501)
        SetLastCommError(COMM_ERROR_TIMEOUT);
    UITSTrace(15, __FILE__, __LINE__, "SendData: sent %ld bytes on %d (Code %ld,%d)", *sent, fd,
              result, GetLastCommError());
    return result;
}

long ReceiveData(int socket, long length, int errorCapacity, void* destination, char* errorText,
                 long* received, CommCallContext* context) {
    CommCallContext copy = context != nullptr ? *context : CommCallContext{};
    if (length <= 0)
        copy.iTimeout = 0;
    SetLastCommError(0);
    *received = 0;
    long const wanted = length > 0 ? length : -length;
    bool const staged = wanted <= kStagingLimit;
    unsigned char staging[kStagingSize];
    auto* target = staged ? staging : static_cast<unsigned char*>(destination);
    long result = 0;
    WaitBound const bound(GetRequestTimeout());
    std::size_t const capacity =
        errorCapacity > 0 ? static_cast<std::size_t>(errorCapacity) : COMM_ERROR_TEXT_SIZE;
    while (*received < wanted) {
        if (!SwitchBlocking(socket, false, errorText)) {
            result = ModeSwitchFailed(socket, context);
            break;
        }
        SocketWaitResult const ready = WaitForSocket(socket, false, bound);
        if (ready == SocketWaitResult::Ready) {
            long const count =
                SessionTypeReceive(socket, target + *received, wanted - *received, &copy);
            if (count > 0) {
                *received += count;
                if (length > 0)
                    continue;
                break;
            }
            if (count < -1) {
                // An HTTP status of a proxy or web front end; its header is
                // the reason.
                Comm_server_block* block = BlockOf(context);
                FormatCommMessage(errorText, capacity, kOWBCM087E, staged ? 1 : 2,
                                  block != nullptr ? block->Proxy.szDiagnostic : "");
                CloseBySocket(socket, context, COMM_CLOSE_ALWAYS);
                result = -count;
                break;
            }
            int const error = errno;
            TraceWaitForNotification(context,
                                     "Bytes_received<=0, probabely due to unlock/logoff/relogon. "
                                     "SyncWithSession is needed.");
            FormatCommMessage(errorText, capacity, kOWBCM020S, 513, count < 0 ? error : 0);
            CloseBySocket(socket, context, COMM_CLOSE_ALWAYS);
            if (count < 0 && error == ECONNRESET)
                SetLastCommError(COMM_ERROR_RESET);
            result = 513;
        } else if (ready == SocketWaitResult::TimedOut) {
            FormatCommError(errorText, kOWBCM012S, 0, __FILE__, __LINE__, 0);
            CloseBySocket(socket, context, COMM_CLOSE_ALWAYS);
            result = 501;
        } else if (errno == EINTR && IsTransferCancelled() != 0) {
            FormatCommError(errorText, kOWBCM042S, 0, __FILE__, __LINE__, 0);
            CloseBySocket(socket, context, COMM_CLOSE_HTTP);
            result = 527;
        } else if (errno == EINTR || errno == ETIMEDOUT) {
            FormatCommError(errorText, kOWBCM012S, 0, __FILE__, __LINE__, 0);
            CloseBySocket(socket, context, COMM_CLOSE_ALWAYS);
            result = 501;
        } else {
            int const error = errno;
            FormatCommMessage(errorText, capacity, kOWBCM020S, 513, error);
            CloseBySocket(socket, context, COMM_CLOSE_ALWAYS);
            if (error == ECONNRESET)
                SetLastCommError(COMM_ERROR_RESET);
            result = 513;
        }
        break;
    }
    if (result == 0 && !SwitchBlocking(socket, true, errorText))
        result = ModeSwitchFailed(socket, context);
    if (staged && *received > 0)
        std::memcpy(destination, staging, static_cast<std::size_t>(*received));
    if (staged)
        OPENSSL_cleanse(staging, sizeof staging);
    if (result == 501)
        SetLastCommError(COMM_ERROR_TIMEOUT);
    UITSTrace(15, __FILE__, __LINE__, "ReceiveData: received %ld bytes on %d (Code %ld,%d)",
              *received, socket, result, GetLastCommError());
    return result;
}

long SendSealedBuffer(int* socket, long plainLength, ISymmetricSeal* seal, void const* plain,
                      char* errorText, long* sent, CommCallContext* context) {
    *sent = 0;
    std::uint64_t const sealedSize = seal->GetSealedSize(static_cast<std::uint32_t>(plainLength));
    std::vector<unsigned char> sealed;
    try {
        sealed.resize(sealedSize);
    } catch (std::bad_alloc const&) {
        ClientCloseSocketBySocket(*socket, context, COMM_CLOSE_HTTP);
        FormatCommMessage(errorText, COMM_ERROR_TEXT_SIZE, kOWBCM009S, 4581, errno);
        return 512;
    }
    std::uint32_t sealedLength = 0;
    VQCRYPTO_STATUS const code =
        seal->Seal(static_cast<std::uint32_t>(plainLength), plain,
                   static_cast<std::uint32_t>(sealed.size()), &sealedLength, sealed.data());
    if (code != 0) {
        FormatCommError(errorText, kOWBCM033E, static_cast<long>(code), __FILE__, __LINE__, 0);
        return 512;
    }
    return SendData(socket, static_cast<long>(sealedLength), sealed.data(), errorText, sent,
                    context);
}

long UnsealReceivedBuffer(int socket, long plainLength, ISymmetricSeal* seal, int errorCapacity,
                          void* destination, char* errorText, long* plainReceived,
                          CommCallContext* context) {
    *plainReceived = 0;
    long const magnitude = plainLength > 0 ? plainLength : -plainLength;
    std::uint64_t const sealedSize = seal->GetSealedSize(static_cast<std::uint32_t>(magnitude));
    std::vector<unsigned char> sealed;
    try {
        sealed.resize(sealedSize);
    } catch (std::bad_alloc const&) {
        ClientCloseSocketBySocket(socket, context, COMM_CLOSE_HTTP);
        FormatCommError(errorText, kOWBCM023S, 0, __FILE__, __LINE__, 0);
        return 513;
    }
    std::size_t const capacity =
        errorCapacity > 0 ? static_cast<std::size_t>(errorCapacity) : COMM_ERROR_TEXT_SIZE;
    long got = 0;
    long result = 0;
    std::uint32_t plainLengthOut = 0;
    VQCRYPTO_STATUS code = 0;
    if (plainLength > 0) {
        result = ReceiveData(socket, static_cast<long>(sealedSize), errorCapacity, sealed.data(),
                             errorText, &got, context);
        if (result != 0)
            return result;
        code = seal->Unseal(static_cast<std::uint32_t>(got), sealed.data(),
                            static_cast<std::uint32_t>(magnitude), &plainLengthOut, destination);
    } else {
        // A frame of unknown length: read what is there, and while it does not
        // unseal read on until it does or the largest frame has arrived. The
        // seal checks its authentication code before it records anything, so
        // trying an incomplete frame leaves the seal as it was.
        long total = 0;
        for (;;) {
            result = ReceiveData(socket, -(static_cast<long>(sealedSize) - total), errorCapacity,
                                 sealed.data() + total, errorText, &got, context);
            if (result != 0)
                return result;
            total += got;
            code =
                seal->Unseal(static_cast<std::uint32_t>(total), sealed.data(),
                             static_cast<std::uint32_t>(magnitude), &plainLengthOut, destination);
            if (code == 0 || total >= static_cast<long>(sealedSize))
                break;
        }
    }
    if (code != 0) {
        Comm_server_block* block = BlockOf(context);
        bool const notification =
            block != nullptr && block->uiCurrentService == kServiceWaitForNotification;
        if (notification)
            CMLTLogger::Trace(__FILE__, __LINE__, "vqcrypto_symunseal_message failed Rc=%d.",
                              static_cast<int>(code));
        ClientCloseSocketBySocket(socket, context,
                                  notification ? COMM_CLOSE_ALWAYS : COMM_CLOSE_HTTP);
        FormatCommMessage(errorText, capacity, kOWBCM027S, static_cast<int>(code), 4);
        return -1;
    }
    if (plainLength > 0 && static_cast<long>(plainLengthOut) != plainLength) {
        ClientCloseSocketBySocket(socket, context, COMM_CLOSE_HTTP);
        FormatCommMessage(errorText, capacity, kOWBCM011S, -1);
        return -1;
    }
    *plainReceived = static_cast<long>(plainLengthOut);
    return 0;
}

long SendTypedRecord(int* socket, std::int64_t recordType, BINVERSIONINFO const* peer,
                     long hostLength, ISymmetricSeal* seal, void const* host, char* errorText,
                     long* hostConsumed, CommCallContext* context) {
    *hostConsumed = 0;
    CQZGDestructableBuffer frame;
    void const* bytes = host;
    long frameLength = hostLength;
    if (recordType != 0) {
        VQ_TYPEVER const* descriptor = nullptr;
        VQ_STATUS status =
            VQ_GetTypeVerDescriptor(static_cast<std::uint64_t>(recordType), peer, &descriptor);
        if (status != VQ_OK) {
            FormatCommError(errorText, kOWBCM036E, static_cast<long>(status), __FILE__, __LINE__,
                            0);
            return static_cast<long>(status);
        }
        std::size_t consumed = 0;
        std::size_t networkSize = 0;
        status = VQ_TypeVerHtonSize(descriptor, host, static_cast<std::size_t>(hostLength),
                                    &consumed, &networkSize, VQ_NO_LIMIT);
        if (status != VQ_OK) {
            FormatCommError(errorText, kOWBCM034E, static_cast<long>(status), __FILE__, __LINE__,
                            0);
            ClientCloseSocketBySocket(*socket, context, COMM_CLOSE_HTTP);
            return static_cast<long>(status);
        }
        try {
            frame.ReallocSize(networkSize, false);
        } catch (std::bad_alloc const&) {
            ClientCloseSocketBySocket(*socket, context, COMM_CLOSE_HTTP);
            FormatCommMessage(errorText, COMM_ERROR_TEXT_SIZE, kOWBCM009S, 4891, errno);
            return 512;
        }
        std::size_t produced = 0;
        status = VQ_TypeVerHton(descriptor, host, static_cast<std::size_t>(hostLength),
                                static_cast<char*>(frame), &consumed, &produced);
        if (status != VQ_OK) {
            FormatCommError(errorText, kOWBCM036E, static_cast<long>(status), __FILE__, __LINE__,
                            0);
            ClientCloseSocketBySocket(*socket, context, COMM_CLOSE_HTTP);
            return static_cast<long>(status);
        }
        bytes = static_cast<char*>(frame);
        frameLength = static_cast<long>(produced);
        hostLength = static_cast<long>(consumed);
    }
    long sent = 0;
    long const result =
        seal != nullptr
            ? SendSealedBuffer(socket, frameLength, seal, bytes, errorText, &sent, context)
            : SendData(socket, frameLength, bytes, errorText, &sent, context);
    if (result != 0)
        return result;
    if (seal == nullptr && sent < frameLength) {
        ClientCloseSocketBySocket(*socket, context, COMM_CLOSE_HTTP);
        FormatCommMessage(errorText, COMM_ERROR_TEXT_SIZE, kOWBCM009S, 4955, errno);
        return 512;
    }
    *hostConsumed = hostLength;
    return 0;
}

long ReceiveTypedRecord(int socket, std::int64_t recordType, BINVERSIONINFO const* peer,
                        long length, ISymmetricSeal* seal, int errorCapacity, void* destination,
                        char* errorText, long* hostProduced, CommCallContext* context) {
    *hostProduced = 0;
    std::size_t const capacity =
        errorCapacity > 0 ? static_cast<std::size_t>(errorCapacity) : COMM_ERROR_TEXT_SIZE;
    long got = 0;
    if (recordType == 0) {
        long const result =
            seal != nullptr
                ? UnsealReceivedBuffer(socket, length, seal, errorCapacity, destination, errorText,
                                       &got, context)
                : ReceiveData(socket, length, errorCapacity, destination, errorText, &got, context);
        if (result != 0)
            return result;
        if (length > 0 && got < length) {
            FormatCommMessage(errorText, capacity, kOWBCM035E, 0);
            ClientCloseSocketBySocket(socket, context, COMM_CLOSE_HTTP);
            return -1;
        }
        *hostProduced = got;
        return 0;
    }
    VQ_TYPEVER const* descriptor = nullptr;
    VQ_STATUS status =
        VQ_GetTypeVerDescriptor(static_cast<std::uint64_t>(recordType), peer, &descriptor);
    if (status != VQ_OK) {
        FormatCommMessage(errorText, capacity, kOWBCM035E, static_cast<int>(status));
        return static_cast<long>(status);
    }
    std::size_t networkSize = 0;
    std::size_t hostSize = 0;
    status = VQ_TypeVerNtohSize(descriptor, nullptr, static_cast<std::size_t>(length), &networkSize,
                                &hostSize, VQ_NO_LIMIT);
    if (status != VQ_OK) {
        FormatCommMessage(errorText, capacity, kOWBCM034E, static_cast<int>(status));
        ClientCloseSocketBySocket(socket, context, COMM_CLOSE_HTTP);
        return static_cast<long>(status);
    }
    CQZGDestructableBuffer frame;
    try {
        frame.ReallocSize(networkSize, false);
    } catch (std::bad_alloc const&) {
        FormatCommMessage(errorText, capacity, kOWBCM008S, 0);
        ClientCloseSocketBySocket(socket, context, COMM_CLOSE_HTTP);
        return 521;
    }
    long const wire = static_cast<long>(networkSize);
    long const result =
        seal != nullptr ? UnsealReceivedBuffer(socket, wire, seal, errorCapacity,
                                               static_cast<char*>(frame), errorText, &got, context)
                        : ReceiveData(socket, wire, errorCapacity, static_cast<char*>(frame),
                                      errorText, &got, context);
    if (result != 0)
        return result;
    if (got < wire) {
        FormatCommMessage(errorText, capacity, kOWBCM035E, 0);
        ClientCloseSocketBySocket(socket, context, COMM_CLOSE_HTTP);
        return -1;
    }
    std::size_t consumed = 0;
    std::size_t produced = 0;
    status = VQ_TypeVerNtoh(descriptor, static_cast<char*>(frame), static_cast<std::size_t>(length),
                            destination, &consumed, &produced, got);
    if (status != VQ_OK) {
        FormatCommMessage(errorText, capacity, kOWBCM035E, static_cast<int>(status));
        ClientCloseSocketBySocket(socket, context, COMM_CLOSE_HTTP);
        return static_cast<long>(status);
    }
    *hostProduced = static_cast<long>(produced);
    return 0;
}

// The records of the logon handshake travel without their type number:
// the Vault knows from the step which record comes (the password change is
// 314 bytes from 7.00, 80 before, with nothing in front).
constexpr bool kSkipTypeNumber = true;

long SendTypedRecordEx(int* socket, QZVOutputRecordBase* record, BINVERSIONINFO const* peer,
                       ISymmetricSeal* seal, char* errorText, CommCallContext* context) {
    CQZGDestructableBuffer frame;
    std::uint64_t size = 0;
    try {
        size = record->Serialize(peer, nullptr, kSkipTypeNumber);
        if (size == 0 || size > 0x7FFFFFFF) {
            FormatCommMessage(errorText, COMM_ERROR_TEXT_SIZE, kOWBCM034E, 0);
            ClientCloseSocketBySocket(*socket, context, COMM_CLOSE_HTTP);
            return -1;
        }
        try {
            frame.ReallocSize(size, false);
        } catch (std::bad_alloc const&) {
            ClientCloseSocketBySocket(*socket, context, COMM_CLOSE_HTTP);
            FormatCommMessage(errorText, COMM_ERROR_TEXT_SIZE, kOWBCM009S, 5012, errno);
            return 512;
        }
        if (record->Serialize(peer, static_cast<char*>(frame), kSkipTypeNumber) == 0) {
            FormatCommMessage(errorText, COMM_ERROR_TEXT_SIZE, kOWBCM036E, 0);
            ClientCloseSocketBySocket(*socket, context, COMM_CLOSE_HTTP);
            return -1;
        }
    } catch (QZVaultProtocolBaseException const& e) {
        std::snprintf(errorText, COMM_ERROR_TEXT_SIZE, "%s", e.GetMessage().c_str());
        ClientCloseSocketBySocket(*socket, context, COMM_CLOSE_HTTP);
        return -1;
    }
    long sent = 0;
    long const length = static_cast<long>(size);
    long const result =
        seal != nullptr
            ? SendSealedBuffer(socket, length, seal, static_cast<char*>(frame), errorText, &sent,
                               context)
            : SendData(socket, length, static_cast<char*>(frame), errorText, &sent, context);
    if (result != 0)
        return result;
    if (seal == nullptr && sent < length) {
        ClientCloseSocketBySocket(*socket, context, COMM_CLOSE_HTTP);
        FormatCommMessage(errorText, COMM_ERROR_TEXT_SIZE, kOWBCM009S, 5063, errno);
        return 512;
    }
    return 0;
}

long ReceiveTypedRecordEx(int socket, QZVOutputRecordBase* record, BINVERSIONINFO const* peer,
                          ISymmetricSeal* seal, char* errorText, CommCallContext* context) {
    try {
        std::uint64_t const size = record->Deserialize(peer, nullptr, 0, kSkipTypeNumber);
        if (size == 0 || size > 0x7FFFFFFF) {
            FormatCommMessage(errorText, COMM_ERROR_TEXT_SIZE, kOWBCM034E, 0);
            ClientCloseSocketBySocket(socket, context, COMM_CLOSE_HTTP);
            return -1;
        }
        CQZGDestructableBuffer frame;
        try {
            frame.ReallocSize(size, false);
        } catch (std::bad_alloc const&) {
            FormatCommMessage(errorText, COMM_ERROR_TEXT_SIZE, kOWBCM008S, 0);
            ClientCloseSocketBySocket(socket, context, COMM_CLOSE_HTTP);
            return -1;
        }
        long got = 0;
        long const length = static_cast<long>(size);
        long const result =
            seal != nullptr
                ? UnsealReceivedBuffer(socket, length, seal, COMM_ERROR_TEXT_SIZE,
                                       static_cast<char*>(frame), errorText, &got, context)
                : ReceiveData(socket, length, COMM_ERROR_TEXT_SIZE, static_cast<char*>(frame),
                              errorText, &got, context);
        if (result != 0)
            return result;
        if (got < length) {
            FormatCommMessage(errorText, COMM_ERROR_TEXT_SIZE, kOWBCM035E, 0);
            ClientCloseSocketBySocket(socket, context, COMM_CLOSE_HTTP);
            return -1;
        }
        if (record->Deserialize(peer, static_cast<char*>(frame), static_cast<std::uint64_t>(got),
                                kSkipTypeNumber) < 1) {
            FormatCommMessage(errorText, COMM_ERROR_TEXT_SIZE, kOWBCM035E, 0);
            ClientCloseSocketBySocket(socket, context, COMM_CLOSE_HTTP);
            return -1;
        }
    } catch (QZVaultProtocolBaseException const& e) {
        std::snprintf(errorText, COMM_ERROR_TEXT_SIZE, "%s", e.GetMessage().c_str());
        ClientCloseSocketBySocket(socket, context, COMM_CLOSE_HTTP);
        return -1;
    }
    return 0;
}

int GetSessionKeyMaterial(Comm_server_block* block, unsigned capacity, unsigned char* destination) {
    unsigned keySize = 0;
    if (block->GetSeal() == nullptr || capacity < COMM_SESSION_KEY_SIZE ||
        vqcrypto_sym_get_key_size_in_bytes(block->iSymmetricAlgorithm, &keySize) != 0)
        return -1;
    std::memcpy(destination, block->SessionKey, COMM_SESSION_KEY_SIZE);
    return 0;
}

int SetSessionKeyMaterial(unsigned capacity, unsigned char const* source, Comm_server_block* target,
                          ISymmetricSeal* templateSeal) {
    if (source == nullptr || capacity < COMM_SESSION_KEY_SIZE)
        return -1;
    std::memcpy(target->SessionKey, source, COMM_SESSION_KEY_SIZE);
    bool allZero = true;
    for (std::size_t i = 0; i < COMM_SESSION_KEY_SIZE; ++i)
        allZero = allZero && source[i] == 0;
    if (allZero || templateSeal == nullptr)
        return 0;
    VQCRYPTO_STATUS code = 0;
    ISymmetricSeal* clone = templateSeal->Clone(&code);
    if (clone == nullptr)
        return static_cast<int>(code);
    code = clone->ResetKey(target->SessionKey, COMM_SESSION_KEY_SIZE);
    if (code != 0) {
        delete clone;
        return static_cast<int>(code);
    }
    target->SetSeal(clone);
    return 0;
}

int GetSessionKeyMaterialSize() {
    return static_cast<int>(COMM_SESSION_KEY_SIZE);
}

namespace {

// The key exchange of a pre-authenticated logon as its steps build it: the
// random bytes and the seed (wiped when it goes), the seal they make, the
// three records' layouts and network sizes.
struct KeyExchange {
    KeyExchange() = default;
    KeyExchange(KeyExchange const&) = delete;
    KeyExchange& operator=(KeyExchange const&) = delete;
    ~KeyExchange() {
        OPENSSL_cleanse(seed, sizeof seed);
        OPENSSL_cleanse(&random, sizeof random);
    }
    SESSION_KEY_MATERIAL random{};
    unsigned char seed[80];
    std::unique_ptr<ISymmetricSeal> seal;
    std::int64_t marker = -2;
    KEY_EXCHANGE_INFO info{};
    VQ_TYPEVER const* descriptors[3] = {};
    std::size_t wire[3] = {};
    void const* Host(int i) const {
        void const* const hosts[3] = {&marker, &info, &random};
        return hosts[i];
    }
};

// The random bytes, the session key from the seed of the public label and
// their first 64, and the session's seal (of the key for seal type 1, else
// of the seed).
long MakeKeyExchangeSeal(Comm_server_block* block, KeyExchange& k) {
    char* errorText = block->szErrorText;
    VQCRYPTO_STATUS code = vqcrypto_rng_get_random_bytes(GetTransportCryptoProvider(),
                                                         sizeof k.random, k.random.Random);
    if (code != 0) {
        FormatCommMessage(errorText, COMM_ERROR_TEXT_SIZE, kOWBCM027S, static_cast<int>(code), 169);
        return -1;
    }
    unsigned keySize = 0;
    code = vqcrypto_sym_get_key_size_in_bytes(block->iSymmetricAlgorithm, &keySize);
    if (code != 0 || keySize == 0 || keySize > COMM_SESSION_KEY_SIZE) {
        FormatCommMessage(errorText, COMM_ERROR_TEXT_SIZE, kOWBCM027S, static_cast<int>(code), 170);
        return -1;
    }
    // The seed: the public label, then the first 64 random bytes.
    std::memcpy(k.seed, VQ_KEY_EXCHANGE_SEED_LABEL, 16);
    std::memcpy(k.seed + 16, k.random.Random, 64);
    OPENSSL_cleanse(block->SessionKey, sizeof block->SessionKey);
    code = vqcrypto_hash_generate_mask(block->iHashAlgorithm, sizeof k.seed, k.seed, keySize,
                                       block->SessionKey);
    if (code != 0) {
        FormatCommMessage(errorText, COMM_ERROR_TEXT_SIZE, kOWBCM027S, static_cast<int>(code), 171);
        return -1;
    }
    int const sealType = ChooseSymmetricSealType(
        &block->SessionInfo.VaultVersion,
        static_cast<unsigned char>(block->SessionInfo.EncInfo.CipherSuiteVersion));
    ISymmetricSeal* seal =
        sealType == 1
            ? CreateSymmetricSeal(sealType, block->iSymmetricAlgorithm, keySize, block->SessionKey,
                                  GetTransportCryptoProvider(), COMM_SEAL_ROLE_CLIENT, &code)
            : CreateSymmetricSeal(sealType, block->iSymmetricAlgorithm, sizeof k.seed, k.seed,
                                  GetTransportCryptoProvider(), COMM_SEAL_ROLE_CLIENT, &code);
    if (seal == nullptr) {
        FormatCommMessage(errorText, COMM_ERROR_TEXT_SIZE, kOWBCM027S, static_cast<int>(code), 172);
        return -1;
    }
    k.seal.reset(seal);
    return 0;
}

// The layouts and network sizes of the three records: LONGBE -2 at the
// peer's version, KEY_EXCHANGE_INFO in its oldest layout, the key material
// at the peer's version.
long SizeKeyExchange(CommCallContext* context, BINVERSIONINFO const* peer, KeyExchange& k) {
    char* errorText = BlockOf(context)->szErrorText;
    std::uint64_t const types[3] = {86, VQ_TYPE_KEY_EXCHANGE_INFO, VQ_TYPE_SESSION_KEY_MATERIAL};
    BINVERSIONINFO const* versions[3] = {peer, &VERSION_4_1, peer};
    k.info.Kind = 1;
    k.info.ClientVersion = GetNimbetClientAppInfo()->Version;
    for (int i = 0; i < 3; ++i) {
        VQ_STATUS status = VQ_GetTypeVerDescriptor(types[i], versions[i], &k.descriptors[i]);
        if (status != VQ_OK) {
            FormatCommMessage(errorText, COMM_ERROR_TEXT_SIZE, kOWBCM036E_Encode,
                              static_cast<int>(status), i + 1);
            ClientCloseSocket(COMM_SOCKET_CONTROL, context, COMM_CLOSE_HTTP);
            return static_cast<long>(status);
        }
        std::size_t consumed = 0;
        status =
            VQ_TypeVerHtonSize(k.descriptors[i], k.Host(i), 0, &consumed, &k.wire[i], VQ_NO_LIMIT);
        if (status != VQ_OK) {
            FormatCommMessage(errorText, COMM_ERROR_TEXT_SIZE, kOWBCM034E_Size,
                              static_cast<int>(status), i + 1);
            ClientCloseSocket(COMM_SOCKET_CONTROL, context, COMM_CLOSE_HTTP);
            return static_cast<long>(status);
        }
    }
    return 0;
}

// The message: the marker and the information in their network form, then
// the key material's encrypted with the certificate's public key (RSA-OAEP),
// exactly the key's length; a tagged allocation into *message.
long EncodeKeyExchange(x509_st* certificate, CommCallContext* context, KeyExchange& k,
                       char** message, long* messageLength) {
    Comm_server_block* block = BlockOf(context);
    char* errorText = block->szErrorText;
    int const keyBits = VQPKI_CertGetKeySize(certificate);
    if (keyBits <= 0 || keyBits % 8 != 0) {
        FormatCommMessage(errorText, COMM_ERROR_TEXT_SIZE, kOWBCM027S, keyBits, 174);
        return -1;
    }
    std::size_t const keyBytes = static_cast<std::size_t>(keyBits) / 8;
    std::size_t const total = k.wire[0] + k.wire[1] + keyBytes;
    char* out = static_cast<char*>(TaggedAlloc(total, TAG_NOHEADER));
    CQZGDestructableBuffer material;
    try {
        material.ReallocSize(k.wire[2], false);
    } catch (std::bad_alloc const&) {
        if (out != nullptr)
            TaggedFree(reinterpret_cast<void**>(&out));
    }
    if (out == nullptr) {
        SetCommErrorText(block, "%s", kOWBUI405S);
        ClientCloseSocket(COMM_SOCKET_CONTROL, context, COMM_CLOSE_HTTP);
        return 521;
    }
    char* targets[3] = {out, out + k.wire[0], static_cast<char*>(material)};
    for (int i = 0; i < 3; ++i) {
        std::size_t consumed = 0;
        std::size_t produced = 0;
        VQ_STATUS const status =
            VQ_TypeVerHton(k.descriptors[i], k.Host(i), 0, targets[i], &consumed, &produced);
        if (status != VQ_OK) {
            FormatCommMessage(errorText, COMM_ERROR_TEXT_SIZE, kOWBCM036E_Encode,
                              static_cast<int>(status), i + 4);
            ClientCloseSocket(COMM_SOCKET_CONTROL, context, COMM_CLOSE_HTTP);
            TaggedFree(reinterpret_cast<void**>(&out));
            return static_cast<long>(status);
        }
    }
    int encrypted = 0;
    int const rc = VQPKI_CertPublicEncrypt(
        certificate, reinterpret_cast<unsigned char const*>(static_cast<char*>(material)),
        static_cast<int>(k.wire[2]), reinterpret_cast<unsigned char*>(out + k.wire[0] + k.wire[1]),
        static_cast<int>(keyBytes), &encrypted);
    // The layer's result is the output length (negative on failure).
    if (rc < 0 || encrypted != static_cast<int>(keyBytes)) {
        FormatCommMessage(errorText, COMM_ERROR_TEXT_SIZE, kOWBCM027S, rc, 173);
        TaggedFree(reinterpret_cast<void**>(&out));
        return -1;
    }
    *message = out;
    *messageLength = static_cast<long>(total);
    return 0;
}

}  // namespace

long PrepareSessionSeal(x509_st* certificate, BINVERSIONINFO const* peer, CommCallContext* context,
                        long* messageLength, char** message) {
    // The certificate is released on every path.
    struct CertificateRelease {
        x509_st* certificate;
        ~CertificateRelease() {
            if (certificate != nullptr)
                VQPKI_CertFree(certificate);
        }
    } const release{certificate};
    Comm_server_block* block = BlockOf(context);
    if (certificate == nullptr || block == nullptr || messageLength == nullptr ||
        message == nullptr) {
        if (block != nullptr)
            FormatCommMessage(block->szErrorText, COMM_ERROR_TEXT_SIZE, kOWBCM083E, 2);
        return -1;
    }
    *messageLength = 0;
    *message = nullptr;
    KeyExchange k;
    long result = MakeKeyExchangeSeal(block, k);
    if (result == 0)
        result = SizeKeyExchange(context, peer, k);
    if (result == 0)
        result = EncodeKeyExchange(certificate, context, k, message, messageLength);
    if (result != 0)
        return result;
    block->SetSeal(k.seal.release());
    return 0;
}

long ReceivePushedAnswer(char** answer, long* answerLength, char* userName,
                         Comm_server_block* block, long requestValue) {
    *answer = nullptr;
    *answerLength = 0;
    block->szErrorText[0] = '\0';
    if (block->bOpen == 0) {
        SetCommErrorText(block, "%s", kOWBCM024S);
        return 523;
    }
    if (block->iOutputSocket == 0) {
        SetCommErrorText(block, "%s", kOWBCM026S);
        return 525;
    }
    CommCallContext context{block, static_cast<std::int32_t>(block->lRequestTimeout / 1000), 0};
    // The output socket listens: the Vault connects to it and pushes the
    // answer on that connection, which becomes the control connection. The
    // listening socket serves this one answer.
    int const listening = block->iOutputSocket;
    block->iOutputSocket = 0;
    WaitBound const bound(requestValue != 0 ? GetRequestTimeout() : 0);
    int pushed = -1;
    if (WaitForSocket(listening, false, bound) == SocketWaitResult::Ready)
        pushed = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listening);
    if (pushed < 0) {
        FormatCommError(block->szErrorText, kOWBCM012S, 0, __FILE__, __LINE__, 0);
        return 501;
    }
    ClientCloseSocket(COMM_SOCKET_CONTROL, &context, COMM_CLOSE_ALWAYS);
    block->iControlSocket = pushed;
    if (!SwitchBlocking(pushed, true, block->szErrorText)) {
        ClientCloseSocket(COMM_SOCKET_CONTROL, &context, COMM_CLOSE_ALWAYS);
        return 515;
    }
    constexpr long kMostPushed = 1000;
    unsigned char received[kMostPushed];
    long got = 0;
    long result =
        ReceiveTypedRecord(block->iControlSocket, 0, nullptr, -kMostPushed, block->GetSeal(),
                           COMM_ERROR_TEXT_SIZE, received, block->szErrorText, &got, &context);
    if (result != 0)
        return result;
    BINVERSIONINFO const* version = GetCommBlockVaultVersion(block);
    VQ_TYPEVER const* descriptor = nullptr;
    VQ_STATUS status = VQ_GetTypeVerDescriptor(VQ_TYPE_PROCESS_HEADER, version, &descriptor);
    if (status != VQ_OK) {
        FormatCommMessage(block->szErrorText, COMM_ERROR_TEXT_SIZE, kOWBCM035E_Pushed,
                          static_cast<int>(status), static_cast<int>(requestValue),
                          block->szServerAddress);
        return static_cast<long>(status);
    }
    std::size_t networkSize = 0;
    std::size_t hostSize = 0;
    status = VQ_TypeVerNtohSize(descriptor, received, sizeof(PROCESS_HEADER), &networkSize,
                                &hostSize, static_cast<std::size_t>(got));
    if (status != VQ_OK || networkSize > static_cast<std::size_t>(got) ||
        hostSize != sizeof(PROCESS_HEADER)) {
        FormatCommMessage(block->szErrorText, COMM_ERROR_TEXT_SIZE, kOWBCM034E,
                          static_cast<int>(status));
        return status != VQ_OK ? static_cast<long>(status) : -1;
    }
    std::size_t const rest = static_cast<std::size_t>(got) - networkSize;
    std::size_t const total = sizeof(PROCESS_HEADER) + rest;
    char* host = static_cast<char*>(TaggedAlloc(total, TAG_NOHEADER));
    if (host == nullptr) {
        SetCommErrorText(block, "%s", kOWBCM023S);
        return 513;
    }
    std::size_t consumed = 0;
    std::size_t produced = 0;
    status = VQ_TypeVerNtoh(descriptor, received, sizeof(PROCESS_HEADER), host, &consumed,
                            &produced, static_cast<std::size_t>(got));
    auto* header = reinterpret_cast<PROCESS_HEADER*>(host);
    // The answer is what arrived: a header that announces more (or a trailer
    // beyond the body) is refused rather than read past.
    if (status != VQ_OK || header->TrailerLength < 0 ||
        static_cast<std::uint64_t>(header->TrailerLength) > rest) {
        OPENSSL_cleanse(host, total);
        TaggedFree(reinterpret_cast<void**>(&host));
        FormatCommMessage(block->szErrorText, COMM_ERROR_TEXT_SIZE, kOWBCM035E_Pushed,
                          static_cast<int>(status), static_cast<int>(requestValue),
                          block->szServerAddress);
        return -1;
    }
    std::memcpy(host + sizeof(PROCESS_HEADER), received + networkSize, rest);
    OPENSSL_cleanse(received, sizeof received);
    header->TotalLength = static_cast<std::int64_t>(total);
    int collect = 0;
    result = UITSProcessEndBlock(&host, version, requestValue, block->szErrorText, &collect,
                                 nullptr, nullptr);
    if (result != 0) {
        if (host != nullptr)
            TaggedFree(reinterpret_cast<void**>(&host));
        ClientCloseSocket(COMM_SOCKET_CONTROL, &context, COMM_CLOSE_HTTP);
        return result;
    }
    char* records = nullptr;
    long resultType = 0;
    char name[129] = {};
    TakeMultiBlockAnswer(reinterpret_cast<PROCESS_HEADER const*>(host), &records, &resultType,
                         userName != nullptr ? userName : name);
    if (records != nullptr)
        TaggedFree(reinterpret_cast<void**>(&records));
    *answer = host;
    *answerLength = reinterpret_cast<PROCESS_HEADER const*>(host)->TotalLength;
    return 0;
}
