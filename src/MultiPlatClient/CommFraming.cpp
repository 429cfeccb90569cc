#include "MultiPlatClient/CommFraming.h"

#include "Cryptolib/ISymmetricSeal.h"
#include "Cryptolib/vqcrypto_sym.h"
#include "MultiPlatClient/CMLTLogger.h"
#include "MultiPlatClient/CommMessages.h"
#include "MultiPlatClient/SocketWait.h"
#include "MultiPlatClient/TransportHandlerData.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGDestructableBuffer.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVOutputRecordBase.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVaultProtocolExceptions.h"
#include "Owbglbl/VQTypeVer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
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

long SessionTypeSend(int* socket, void const* data, long length, CommCallContext* context) {
    Comm_server_block* block = BlockOf(context);
    if (block != nullptr && block->uiSessionType != COMM_SESSION_TCP && context->bRawSend == 0)
        return -1;
    ssize_t const sent = ::send(*socket, data, static_cast<std::size_t>(length), MSG_NOSIGNAL);
    return sent < 0 ? -1 : static_cast<long>(sent);
}

long SessionTypeReceive(int socket, void* data, long length, CommCallContext* context) {
    Comm_server_block* block = BlockOf(context);
    if (block != nullptr && block->uiSessionType != COMM_SESSION_TCP)
        return -1;
    ssize_t got;
    do {
        got = ::recv(socket, data, static_cast<std::size_t>(length), 0);
    } while (got < 0 && errno == EINTR && IsTransferCancelled() == 0);
    return got < 0 ? -1 : static_cast<long>(got);
}

long SendData(int* socket, long length, void const* data, char* errorText, long* sent,
              CommCallContext* context) {
    SetLastCommError(0);
    *sent = 0;
    long result = 0;
    int const fd = *socket;
    WaitBound const bound(GetRequestTimeout());
    auto const* bytes = static_cast<unsigned char const*>(data);
    while (*sent < length) {
        if (!SwitchBlocking(fd, false, errorText))
            return ModeSwitchFailed(fd, context);
        SocketWaitResult const ready = WaitForSocket(fd, true, bound);
        if (ready == SocketWaitResult::Ready) {
            long const count = SessionTypeSend(socket, bytes + *sent, length - *sent, context);
            if (count >= 0) {
                *sent += count;
                CallServerSvcHook();
                continue;
            }
            FormatCommMessage(errorText, COMM_ERROR_TEXT_SIZE, kOWBCM009S, 512, 0);
            CloseBySocket(fd, context, COMM_CLOSE_ALWAYS);
            result = 512;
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

long SendTypedRecordEx(int* socket, QZVOutputRecordBase* record, BINVERSIONINFO const* peer,
                       ISymmetricSeal* seal, char* errorText, CommCallContext* context) {
    CQZGDestructableBuffer frame;
    std::uint64_t size = 0;
    try {
        size = record->Serialize(peer, nullptr, false);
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
        if (record->Serialize(peer, static_cast<char*>(frame), false) == 0) {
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
        std::uint64_t const size = record->Deserialize(peer, nullptr, 0, false);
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
                                false) < 1) {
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
