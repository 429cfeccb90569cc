#include "MultiPlatClient/XtcpSreq.h"

#include "Cryptolib/ISymmetricSeal.h"
#include "Cryptolib/VQPKI/VQPKICert.h"
#include "MultiPlatClient/AnswerRecords.h"
#include "MultiPlatClient/CMLTLogger.h"
#include "MultiPlatClient/CommFraming.h"
#include "MultiPlatClient/CommMessages.h"
#include "MultiPlatClient/SocketWait.h"
#include "MultiPlatClient/TransportHandlerData.h"
#include "MultiPlatClient/UICallbacks.h"
#include "MultiPlatClient/VersionAdjust.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGDescriptorShortage.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGDestructableBuffer.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NStringException.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVaultProtocolExceptions.h"
#include "Owbglbl/TaggedAlloc.h"
#include "Owbglbl/VQTypeVer.h"
#include "OwbglblWire/BufferCompression.h"
#include "vqserv/VaultProtocol/QZVAnswerConverter.h"
#include "vqserv/VaultProtocol/QZVOutputProcessRecords.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr std::int64_t kHeaderHostSize = sizeof(PROCESS_HEADER);
// The scalar kind LONGBE: the session word, the session marker and the data
// ticket travel in it.
constexpr std::uint64_t kTypeLongBE = 86;
// The raw data part of an answer.
constexpr std::uint64_t kTypeRawDataBlock = 50;
// The logged-off check: a reset this soon after the send means the Vault
// dropped the session.
constexpr std::int64_t kLoggedOffWindowMs = 2000;

// A tagged buffer freed (after wiping) on every way out.
class TaggedBuffer {
public:
    TaggedBuffer() = default;
    TaggedBuffer(TaggedBuffer const&) = delete;
    TaggedBuffer& operator=(TaggedBuffer const&) = delete;
    ~TaggedBuffer() { Reset(); }
    void Reset() {
        if (m_p != nullptr) {
            OPENSSL_cleanse(m_p, m_size);
            TaggedFree(reinterpret_cast<void**>(&m_p));
        }
        m_size = 0;
    }
    bool Allocate(std::size_t size, char const* tag = TAG_NOHEADER) {
        Reset();
        m_p = static_cast<char*>(TaggedAlloc(size, tag));
        if (m_p == nullptr)
            return false;
        std::memset(m_p, 0, size);
        m_size = size;
        return true;
    }
    void Adopt(char* p, std::size_t size) {
        Reset();
        m_p = p;
        m_size = size;
    }
    char* Release() {
        char* p = m_p;
        m_p = nullptr;
        m_size = 0;
        return p;
    }
    char* Get() const { return m_p; }
    std::size_t Size() const { return m_size; }

private:
    char* m_p = nullptr;
    std::size_t m_size = 0;
};

bool SetNoDelay(int socket, bool on) {
    int const value = on ? 1 : 0;
    return ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value) == 0;
}

bool IsLongRunning(unsigned m) {
    return m == kServiceLogon || m == kServiceLogoff || m == kServiceUserUnlock ||
           m == kServiceTwoFifteen;
}

// The state of one exchange.
struct Exchange {
    BUNDLEINFO* bundle;
    Comm_server_block* block;
    UIContext* context;
    QZVOutputRecordBase* answerRecord;
    CommCallContext call;
    VersionAdjustInfo adjuster;
    unsigned m;  // service number of the first request
    short p;     // its process type
    std::int64_t sentAtMs = 0;
    bool interimSeen = false;
    bool dataDeferred = false;
};

void LoggedOffCheck(Exchange& x, bool finalWait) {
    if (x.interimSeen || GetLastCommError() != COMM_ERROR_RESET)
        return;
    if (MonotonicMs() - x.sentAtMs >= kLoggedOffWindowMs)
        return;
    if (x.m == kServiceLogon || (finalWait && x.m == kServiceGetServerCertificate))
        return;
    x.block->bLoggedOff = 1;
    ReportAutomaticLogoff(x.block);
}

// Receives one header (unsealed with the session seal once there is one).
long ReceiveHeader(Exchange& x, PROCESS_HEADER* header) {
    // The final header a transfer's status polling already read.
    if (x.block->bPendingHeader != 0) {
        *header = x.block->PendingHeader;
        x.block->bPendingHeader = 0;
        return 0;
    }
    long produced = 0;
    return ReceiveTypedRecord(
        x.block->iControlSocket, VQ_TYPE_PROCESS_HEADER, GetCommBlockVaultVersion(x.block), 0,
        x.block->GetSeal(), COMM_ERROR_TEXT_SIZE, header, x.block->szErrorText, &produced, &x.call);
}

enum class WaitOutcome { Final, DataConnection, Failed };

// Reads headers while they are interim (318). `phaseStartMs` and `bound`
// are the maximum service duration's start and length (0 = none).
WaitOutcome ReadInterimHeaders(Exchange& x, PROCESS_HEADER* header, std::int64_t phaseStartMs,
                               std::int64_t maxDurationMs, bool shortened, bool finalWait,
                               bool dataAllowed, long* result) {
    std::int64_t const requestTimeoutMs = x.block->lRequestTimeout;
    for (;;) {
        if (finalWait && x.block->bForceStopTransaction.load() != 0) {
            CMLTLogger::Trace(__FILE__, __LINE__, "%s",
                              "ReceiveBlock ended with Db_process_status and "
                              "bForceStopTransaction is true. Therefore Closing control socket.");
            ClientCloseSocketBySocket(x.block->iControlSocket, &x.call, COMM_CLOSE_ALWAYS);
            *result = -1;
            return WaitOutcome::Failed;
        }
        long const received = ReceiveHeader(x, header);
        if (received != 0) {
            if (received == 501 && shortened)
                SetCommErrorText(x.block, "%s", kOWBCM094E);
            *result = received;
            return WaitOutcome::Failed;
        }
        if (header->Operation != VQ_OPERATION_STATUS) {
            if (header->Operation == VQ_OPERATION_DATA_CONNECT && dataAllowed)
                return WaitOutcome::DataConnection;
            return WaitOutcome::Final;
        }
        x.interimSeen = true;
        std::int64_t const elapsedMs = MonotonicMs() - phaseStartMs;
        if (maxDurationMs > 0 && elapsedMs >= maxDurationMs) {
            SetCommErrorText(x.block, "%s", kOWBCM094E);
            ClientCloseSocketBySocket(x.block->iControlSocket, &x.call, COMM_CLOSE_ALWAYS);
            *result = -1;
            return WaitOutcome::Failed;
        }
        if (IsLongRunning(x.m) && x.block->bStrictTimeout != 0 &&
            elapsedMs > requestTimeoutMs / 1000 * 1000) {
            FormatCommMessage(x.block->szErrorText, COMM_ERROR_TEXT_SIZE, kOWBCM020S, 99999,
                              static_cast<int>(x.m));
            ClientCloseSocketBySocket(x.block->iControlSocket, &x.call, COMM_CLOSE_HTTP);
            *result = -1;
            return WaitOutcome::Failed;
        }
        x.block->lTransactionId = header->SessionWord;
        // An HTTP front end waits for the client's answer to each interim
        // header before it passes the Vault's next reply on.
        long const tagged = SendHttpTag(&x.block->iControlSocket, "stts", &x.call);
        if (tagged != 0) {
            *result = tagged;
            return WaitOutcome::Failed;
        }
        SetTransStatusCode(header->TransferWord);
        UIUpdateTransStatus(static_cast<long>(header->TransferWord), x.block, nullptr);
    }
}

// The data connection a 316 asks for, with the request's comm function.
long ServeDataConnection(Exchange& x, PROCESS_HEADER const& header) {
    Comm_server_block* block = x.block;
    block->lTransactionId = header.TransferWord;
    BINVERSIONINFO const* version = GetCommBlockVaultVersion(block);
    if (!BinVersionIsLess(version, &VERSION_1_60) || version->parts[0] == 0) {
        std::int64_t const keep = header.SessionWord;
        if (block->iSocketKeepPeriod == 0 || block->iSocketKeepPeriod > keep) {
            block->tControlExpiry += keep - block->iSocketKeepPeriod;
            block->iSocketKeepPeriod = static_cast<std::int32_t>(keep);
        }
    }
    // An HTTP front end opens its way to the data connection when the client
    // answers the request for it on the control connection.
    long result = SendHttpTag(&block->iControlSocket, "comm", &x.call);
    if (result != 0)
        return result;
    std::int64_t const connectTime = std::time(nullptr);
    result = ClientConnect(COMM_SOCKET_DATA, &x.call);
    if (result != 0) {
        ClientCloseSocket(COMM_SOCKET_CONTROL | COMM_SOCKET_DATA, &x.call,
                          result == 527 ? COMM_CLOSE_HTTP : COMM_CLOSE_ALWAYS);
        return result;
    }
    block->tDataExpiry = connectTime + block->iSocketKeepPeriod;
    if (!SetNoDelay(block->iDataSocket, true)) {
        FormatCommError(block->szErrorText, kOWBCM004S, errno, __FILE__, __LINE__, -1);
        return 511;
    }
    result = SendSessionMarker(&block->iDataSocket, &x.call);
    if (result == 0) {
        // The data ticket: the transaction word with bit 31 set, in clear.
        std::int64_t const ticket =
            static_cast<std::int64_t>(static_cast<std::int32_t>(header.TransferWord | 0x80000000));
        long consumed = 0;
        result = SendTypedRecord(&block->iDataSocket, kTypeLongBE, version, 8, nullptr, &ticket,
                                 block->szErrorText, &consumed, &x.call);
    }
    if (result != 0)
        return result;
    if (!SetNoDelay(block->iDataSocket, false)) {
        FormatCommError(block->szErrorText, kOWBCM004S, errno, __FILE__, __LINE__, -1);
        return 511;
    }
    BUNDLEREQUEST* first = x.bundle->pHead;
    long const commResult = first->pfnComm(block, first->pCommData);
    if (x.m == kServiceLogon)
        SetHookArmed(0);
    ClientCloseSocket(COMM_SOCKET_DATA, &x.call,
                      commResult == 0 ? COMM_CLOSE_HTTP10 : COMM_CLOSE_ALWAYS);
    if (commResult < 0) {
        ClientCloseSocket(COMM_SOCKET_CONTROL, &x.call, COMM_CLOSE_ALWAYS);
        return commResult;
    }
    if (commResult > 1) {
        // The comm function left the control connection in doubt.
        int const seconds = GetLastCommError() == COMM_ERROR_TIMEOUT ? 2 : 15;
        pollfd item{block->iControlSocket, POLLIN, 0};
        int const ready = block->iControlSocket != 0 ? ::poll(&item, 1, seconds * 1000) : 0;
        if (IsTransferCancelled() != 0 || ready <= 0) {
            ClientCloseSocket(COMM_SOCKET_CONTROL, &x.call, COMM_CLOSE_ALWAYS);
            return commResult;
        }
    }
    if (x.m == kServiceLogon)
        x.adjuster.VaultVersion = *GetCommBlockVaultVersion(block);
    return 0;
}

long CloseControl(Exchange& x, long mode, long result) {
    ClientCloseSocket(COMM_SOCKET_CONTROL, &x.call, mode);
    return result;
}

// Packs, converts, seals and sends the request message.
long SendRequest(Exchange& x, char const* userName, x509_st*& certificate) {
    Comm_server_block* block = x.block;
    char* packedRaw = nullptr;
    long result = PackBundleRequest(x.bundle, 403, userName, &packedRaw, &x.adjuster);
    TaggedBuffer packed;
    if (packedRaw != nullptr) {
        // The whole host buffer: the blocks with their alignment gaps.
        std::size_t extent = static_cast<std::size_t>(kHeaderHostSize);
        for (std::int64_t i = 0; i < x.bundle->lTotalCount; ++i) {
            extent = (extent + 7) & ~std::size_t{7};
            auto const* blockIn =
                reinterpret_cast<Db_remcell_process_block const*>(packedRaw + extent);
            extent += static_cast<std::size_t>(blockIn->DataLength) + 65;
        }
        packed.Adopt(packedRaw, extent);
    }
    if (result != 0) {
        FormatCommMessage(block->szErrorText, COMM_ERROR_TEXT_SIZE, kOWBCM008S,
                          static_cast<int>(result));
        return CloseControl(x, COMM_CLOSE_HTTP, result);
    }
    auto* header = reinterpret_cast<PROCESS_HEADER*>(packed.Get());
    header->SessionWord = block->lUserIndex;

    BINVERSIONINFO const* version = GetCommBlockVaultVersion(block);
    VQ_TYPEVER const* longDescriptor = nullptr;
    VQ_TYPEVER const* headerDescriptor = nullptr;
    VQ_TYPEVER const* blockDescriptor = nullptr;
    VQ_STATUS status = VQ_GetTypeVerDescriptor(kTypeLongBE, version, &longDescriptor);
    if (status == VQ_OK)
        status = VQ_GetTypeVerDescriptor(VQ_TYPE_PROCESS_HEADER, version, &headerDescriptor);
    if (status == VQ_OK)
        status = VQ_GetTypeVerDescriptorEx(VQ_OPERATION_REQUEST, version, &blockDescriptor);
    if (status != VQ_OK) {
        FormatCommMessage(block->szErrorText, COMM_ERROR_TEXT_SIZE, kOWBCM036E,
                          static_cast<int>(status));
        return CloseControl(x, COMM_CLOSE_HTTP, status);
    }
    // The session word: the parent's user index for a child session.
    std::int64_t const sessionWord =
        block->pParent != nullptr ? block->pParent->lUserIndex : header->SessionWord;
    std::size_t wordWire = 0, headerWire = 0, blocksWire = 0, consumed = 0, produced = 0;
    status = VQ_TypeVerHtonSize(longDescriptor, &sessionWord, 0, &consumed, &wordWire, VQ_NO_LIMIT);
    if (status == VQ_OK)
        status =
            VQ_TypeVerHtonSize(headerDescriptor, header, 0, &consumed, &headerWire, VQ_NO_LIMIT);
    std::size_t cursor = static_cast<std::size_t>(kHeaderHostSize);
    for (std::int64_t i = 0; status == VQ_OK && i < x.bundle->lTotalCount; ++i) {
        cursor = (cursor + 7) & ~std::size_t{7};
        auto const* processBlock =
            reinterpret_cast<Db_remcell_process_block const*>(packed.Get() + cursor);
        std::size_t const length = static_cast<std::size_t>(processBlock->DataLength) + 65;
        std::size_t wire = 0;
        status = VQ_TypeVerHtonSize(blockDescriptor, processBlock, length, &consumed, &wire,
                                    VQ_NO_LIMIT);
        blocksWire += wire;
        cursor += length;
    }
    if (status != VQ_OK) {
        FormatCommMessage(block->szErrorText, COMM_ERROR_TEXT_SIZE, kOWBCM034E,
                          static_cast<int>(status));
        return CloseControl(x, COMM_CLOSE_HTTP, status);
    }
    TaggedBuffer clear;
    if (!clear.Allocate(wordWire + headerWire + blocksWire)) {
        FormatCommMessage(block->szErrorText, COMM_ERROR_TEXT_SIZE, kOWBCM034E, 0);
        return CloseControl(x, COMM_CLOSE_HTTP, 521);
    }
    result = SendSessionMarker(&block->iControlSocket, &x.call);
    if (result != 0)
        return result;
    status = VQ_TypeVerHton(longDescriptor, &sessionWord, 0, clear.Get(), &consumed, &produced);
    if (status == VQ_OK)
        status = VQ_TypeVerHton(headerDescriptor, header, 0, clear.Get() + wordWire, &consumed,
                                &produced);
    std::size_t out = wordWire + headerWire;
    cursor = static_cast<std::size_t>(kHeaderHostSize);
    std::size_t packedLength = static_cast<std::size_t>(kHeaderHostSize);
    for (std::int64_t i = 0; status == VQ_OK && i < x.bundle->lTotalCount; ++i) {
        cursor = (cursor + 7) & ~std::size_t{7};
        auto const* processBlock =
            reinterpret_cast<Db_remcell_process_block const*>(packed.Get() + cursor);
        std::size_t const length = static_cast<std::size_t>(processBlock->DataLength) + 65;
        packedLength += length;
        if (packedLength > static_cast<std::size_t>(header->TotalLength)) {
            FormatCommMessage(block->szErrorText, COMM_ERROR_TEXT_SIZE, kOWBCM036E, 502);
            return CloseControl(x, COMM_CLOSE_HTTP, 502);
        }
        status = VQ_TypeVerHton(blockDescriptor, processBlock, length, clear.Get() + out, &consumed,
                                &produced);
        out += produced;
        cursor += length;
    }
    if (status != VQ_OK) {
        FormatCommMessage(block->szErrorText, COMM_ERROR_TEXT_SIZE, kOWBCM036E,
                          static_cast<int>(status));
        return CloseControl(x, COMM_CLOSE_HTTP, status);
    }

    // Sealing: a logged-on session, a child session or a pre-authenticated
    // logon seals header and blocks; only a plain logon goes in clear.
    bool const sealed = sessionWord != -1 || certificate != nullptr || block->pParent != nullptr;
    // A pre-authenticated logon: the key exchange makes the session seal and
    // goes in front of the message.
    TaggedBuffer prefix;
    if (certificate != nullptr) {
        if (sessionWord != -1 || block->pParent != nullptr) {
            FormatCommMessage(block->szErrorText, COMM_ERROR_TEXT_SIZE, kOWBCM083E, 3);
            return CloseControl(x, COMM_CLOSE_HTTP, -1);
        }
        char* exchange = nullptr;
        long exchangeLength = 0;
        x509_st* const consumed = certificate;
        certificate = nullptr;  // PrepareSessionSeal releases it
        result = PrepareSessionSeal(consumed, version, &x.call, &exchangeLength, &exchange);
        if (result != 0)
            return result;
        prefix.Adopt(exchange, static_cast<std::size_t>(exchangeLength));
    }
    TaggedBuffer message;
    char const* bytes = clear.Get();
    std::size_t length = out;
    if (sealed) {
        ISymmetricSeal* headerSeal =
            block->pParent != nullptr ? block->pParent->GetSeal() : block->GetSeal();
        ISymmetricSeal* blocksSeal = block->pParent != nullptr && block->lUserIndex == -1
                                         ? block->pParent->GetSeal()
                                         : block->GetSeal();
        if (headerSeal == nullptr || blocksSeal == nullptr) {
            SetCommErrorText(block, "%s", kOWBCM062S);
            return CloseControl(x, COMM_CLOSE_HTTP, -1);
        }
        std::uint64_t const headerSealed =
            headerSeal->GetSealedSize(static_cast<std::uint32_t>(headerWire));
        std::uint64_t const blocksSealed =
            blocksSeal->GetSealedSize(static_cast<std::uint32_t>(blocksWire));
        if (!message.Allocate(wordWire + headerSealed + blocksSealed)) {
            SetCommErrorText(block, "%s", kOWBCM023S);
            return CloseControl(x, COMM_CLOSE_HTTP, 521);
        }
        std::memcpy(message.Get(), clear.Get(), wordWire);
        std::uint32_t sealedLength = 0;
        VQCRYPTO_STATUS code = headerSeal->Seal(
            static_cast<std::uint32_t>(headerWire), clear.Get() + wordWire,
            static_cast<std::uint32_t>(headerSealed), &sealedLength, message.Get() + wordWire);
        std::uint32_t blocksLength = 0;
        if (code == 0)
            code = blocksSeal->Seal(static_cast<std::uint32_t>(blocksWire),
                                    clear.Get() + wordWire + headerWire,
                                    static_cast<std::uint32_t>(blocksSealed), &blocksLength,
                                    message.Get() + wordWire + sealedLength);
        if (code != 0) {
            FormatCommMessage(block->szErrorText, COMM_ERROR_TEXT_SIZE, kOWBCM008S,
                              static_cast<int>(code));
            return CloseControl(x, COMM_CLOSE_HTTP, static_cast<long>(code));
        }
        bytes = message.Get();
        length = wordWire + sealedLength + blocksLength;
    }
    TaggedBuffer whole;
    if (prefix.Get() != nullptr) {
        if (!whole.Allocate(prefix.Size() + length)) {
            SetCommErrorText(block, "%s", kOWBUI405S);
            return CloseControl(x, COMM_CLOSE_HTTP, 521);
        }
        std::memcpy(whole.Get(), prefix.Get(), prefix.Size());
        std::memcpy(whole.Get() + prefix.Size(), bytes, length);
        bytes = whole.Get();
        length += prefix.Size();
    }
    bool const noDelay = x.m == kServiceWaitForNotification || x.m == kServicePublishNotification;
    if (noDelay && !SetNoDelay(block->iControlSocket, true)) {
        FormatCommError(block->szErrorText, kOWBCM004S, errno, __FILE__, __LINE__, -1);
        return 511;
    }
    long sent = 0;
    result = SendData(&block->iControlSocket, static_cast<long>(length), bytes, block->szErrorText,
                      &sent, &x.call);
    if (result != 0)
        return result;
    if (noDelay && !SetNoDelay(block->iControlSocket, false)) {
        FormatCommError(block->szErrorText, kOWBCM004S, errno, __FILE__, __LINE__, -1);
        return 511;
    }
    if (x.m != kServiceLogon)
        SetHookArmed(0);
    x.sentAtMs = MonotonicMs();
    return 0;
}

// Receives the body of the final answer, unseals and uncompresses it;
// *answer is the host message (header, uncompressed body, trailer).
long ReceiveAnswerBody(Exchange& x, PROCESS_HEADER const& header, TaggedBuffer* answer) {
    Comm_server_block* block = x.block;
    BINVERSIONINFO const* version = GetCommBlockVaultVersion(block);
    // The lengths come from the wire: unsigned, bounded, consistent.
    if (header.TotalLength < kHeaderHostSize || header.TrailerLength < 0 ||
        header.TotalLength - kHeaderHostSize < header.TrailerLength ||
        header.TotalLength > XTCP_MAX_ANSWER_SIZE) {
        SetCommErrorText(block, "%s", kOWBCM023S);
        return CloseControl(x, COMM_CLOSE_HTTP, 521);
    }
    long const bodyLength =
        static_cast<long>(header.TotalLength - header.TrailerLength - kHeaderHostSize);
    long const trailerLength = static_cast<long>(header.TrailerLength);
    CQZGDestructableBuffer body;
    try {
        body.ReallocSize(static_cast<unsigned long>(bodyLength + trailerLength + 1), false);
    } catch (std::bad_alloc const&) {
        SetCommErrorText(block, "%s", kOWBCM023S);
        return CloseControl(x, COMM_CLOSE_HTTP, 521);
    }
    long received = 0;
    long result = ReceiveTypedRecord(
        block->iControlSocket, 0, version, bodyLength, block->GetSeal(), COMM_ERROR_TEXT_SIZE,
        static_cast<char*>(body), block->szErrorText, &received, &x.call);
    if (result == 0 && trailerLength > 0)
        result = ReceiveTypedRecord(block->iControlSocket, 0, version, trailerLength, nullptr,
                                    COMM_ERROR_TEXT_SIZE, static_cast<char*>(body) + bodyLength,
                                    block->szErrorText, &received, &x.call);
    if (result != 0)
        return result;
    std::uint64_t announced = 0;
    if (ReadCompressedBufferLength(static_cast<char*>(body), static_cast<std::size_t>(bodyLength),
                                   version, &announced) != 0 ||
        announced > static_cast<std::uint64_t>(XTCP_MAX_ANSWER_SIZE)) {
        SetCommErrorText(block, "%s", kOWBCM023S);
        return CloseControl(x, COMM_CLOSE_HTTP, 521);
    }
    std::size_t const hostSize = static_cast<std::size_t>(announced) +
                                 static_cast<std::size_t>(trailerLength) +
                                 static_cast<std::size_t>(kHeaderHostSize);
    TaggedBuffer host;
    if (!host.Allocate(hostSize)) {
        SetCommErrorText(block, "%s", kOWBCM023S);
        return CloseControl(x, COMM_CLOSE_HTTP, 521);
    }
    std::memcpy(host.Get(), &header, sizeof header);
    std::size_t outLength = static_cast<std::size_t>(announced);
    int const code =
        UncompressBuffer(host.Get() + kHeaderHostSize, &outLength, static_cast<char*>(body),
                         static_cast<std::size_t>(bodyLength), version);
    if (code != 0) {
        FormatCommMessage(block->szErrorText, COMM_ERROR_TEXT_SIZE, kOWBCM028S, code);
        return CloseControl(x, COMM_CLOSE_HTTP, code);
    }
    if (trailerLength > 0)
        std::memcpy(host.Get() + kHeaderHostSize + outLength, static_cast<char*>(body) + bodyLength,
                    static_cast<std::size_t>(trailerLength));
    auto* hostHeader = reinterpret_cast<PROCESS_HEADER*>(host.Get());
    hostHeader->TotalLength =
        static_cast<std::int64_t>(kHeaderHostSize + outLength + trailerLength);
    answer->Adopt(host.Release(), hostSize);
    return 0;
}

// Hands every request of the bundle its status, text and answer.
long DistributeAnswer(Exchange& x, char* answer, std::size_t answerSize, int collect) {
    Comm_server_block* block = x.block;
    auto const* header = reinterpret_cast<PROCESS_HEADER const*>(answer);
    BINVERSIONINFO const* version = GetCommBlockVaultVersion(block);
    x.bundle->lAnsweredCount = 0;
    std::int64_t const count =
        header->BlockCount < x.bundle->lTotalCount ? header->BlockCount : x.bundle->lTotalCount;
    std::size_t cursor = static_cast<std::size_t>(kHeaderHostSize);
    try {
        Db_process_end_block_NG end;
        for (std::int64_t i = 0; i < count; ++i) {
            std::uint64_t const endSize =
                end.Deserialize(version, answer + cursor, answerSize - cursor, true);
            BUNDLEVECENTRY* entry = x.bundle->Entry(i);
            entry->lStatus = static_cast<long>(end.GetNumber("Rc"));
            if (entry->lStatus == 0)
                ++x.bundle->lAnsweredCount;
            entry->ErrorText.SetUTF8(end.GetText("Error_msg").c_str(), -2);
            entry->lAnswerValue = end.GetNumber("uiTransactionId");
            std::int64_t const records = end.GetNumber("Output_records_count");
            std::int64_t const output = end.GetNumber("Output_size");
            std::int64_t const raw = end.GetNumber("Raw_output_size");
            if (output < 0 || raw < 0 || records < 0 ||
                static_cast<std::uint64_t>(output + raw) > answerSize - cursor - endSize ||
                8 * records > output) {
                SetCommErrorText(block, "%s", kOWBCM023S);
                return CloseControl(x, COMM_CLOSE_HTTP, 513);
            }
            if (output + raw > 0 && collect != 0) {
                std::size_t const size = static_cast<std::size_t>(endSize + output + raw);
                char* copy = static_cast<char*>(TaggedAlloc(size, TAG_DBPRCEND));
                if (copy == nullptr) {
                    SetCommErrorText(block, "%s", kOWBCM023S);
                    return CloseControl(x, COMM_CLOSE_HTTP, 513);
                }
                std::memcpy(copy, answer + cursor, size);
                entry->pBuffer = copy;
                entry->pIndex = copy + endSize;
                entry->lRecordCount = records;
                entry->iRecordCount = static_cast<std::int32_t>(records);
                entry->pData = entry->pIndex + 8 * records;
                entry->lLength = output - 8 * records;
                entry->lRawLength = raw;
            }
            if (collect != 0)
                cursor += static_cast<std::size_t>(endSize + output + raw);
        }
    } catch (QZVaultProtocolBaseException const& e) {
        SetCommErrorText(block, "%s", e.GetMessage().c_str());
        CloseControl(x, COMM_CLOSE_HTTP, 0);
        return e.GetCode() != 0 ? e.GetCode() : -1;
    }
    return 0;
}

// After a process-type request: the transaction id from the first end
// block, then the output socket, listening on the control connection's local
// address and port for the answer the Vault will push.
long OpenOutputSocket(Exchange& x, char const* answer, std::size_t answerSize) {
    Comm_server_block* block = x.block;
    auto const* header = reinterpret_cast<PROCESS_HEADER const*>(answer);
    if (header->Operation == VQ_OPERATION_ANSWER && header->BlockCount > 0) {
        try {
            Db_process_end_block_NG end;
            end.Deserialize(GetCommBlockVaultVersion(block), answer + kHeaderHostSize,
                            answerSize - kHeaderHostSize, true);
            block->lTransactionId = end.GetNumber("ClientIndex");
        } catch (QZVaultProtocolBaseException const& e) {
            SetCommErrorText(block, "%s", e.GetMessage().c_str());
            return e.GetCode() != 0 ? e.GetCode() : -1;
        }
    }
    int const fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        // This process's shortage, not the Vault's: the session says so.
        CQZGDescriptorShortage::Note(errno);
        FormatCommError(block->szErrorText, kOWBCM003S, errno, __FILE__, __LINE__, -1);
        return 510;
    }
    int const one = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
        FormatCommError(block->szErrorText, kOWBCM004S, errno, __FILE__, __LINE__, -1);
        ::close(fd);
        return 511;
    }
    sockaddr_in local = block->LocalAddress;
    local.sin_family = AF_INET;
    local.sin_port = htons(block->usLocalPort);
    int const bound = ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    if (bound != 0) {
        FormatCommError(block->szErrorText, kOWBCM005S, bound, __FILE__, __LINE__, -1);
        ::close(fd);
        return -1;
    }
    int const listening = ::listen(fd, 1);
    if (listening != 0) {
        FormatCommMessage(block->szErrorText, COMM_ERROR_TEXT_SIZE, kOWBCM017S, listening, errno);
        ::close(fd);
        return -1;
    }
    block->iOutputSocket = fd;
    return 0;
}

}  // namespace

long UITSProcessEndBlock(char** answer, BINVERSIONINFO const* version, long diagnostic,
                         char* errorText, int* collect, UIContext* context,
                         QZVOutputRecordBase* answerRecord) {
    auto const* header = reinterpret_cast<PROCESS_HEADER const*>(*answer);
    if (header->Operation != VQ_OPERATION_ANSWER) {
        std::snprintf(errorText, COMM_ERROR_TEXT_SIZE, kOWBCM035E_Two, -1,
                      static_cast<int>(diagnostic));
        return -1;
    }
    VQ_TYPEVER const* placeholder = nullptr;
    VQ_STATUS const lookup =
        VQ_GetTypeVerDescriptor(VQ_TYPE_PROCESS_END_PLACEHOLDER, version, &placeholder);
    if (lookup != VQ_OK) {
        std::snprintf(errorText, COMM_ERROR_TEXT_SIZE, kOWBCM035E_Two, static_cast<int>(lookup),
                      static_cast<int>(diagnostic));
        return lookup;
    }
    std::uint64_t const total = static_cast<std::uint64_t>(header->TotalLength);
    std::uint64_t const trailerLength = static_cast<std::uint64_t>(header->TrailerLength);
    char const* body = *answer + kHeaderHostSize;
    std::uint64_t const bodyLength = total - kHeaderHostSize - trailerLength;
    char const* trailer = body + bodyLength;
    bool const oldVault = BinVersionIsLess(version, &VERSION_2_50) != 0;
    unsigned const service = static_cast<unsigned>(diagnostic);
    try {
        QZVAnswerConverter manager(version);
        Db_process_end_block_NG end;
        struct Part {
            std::uint64_t endSize, records, recordsNetwork, recordsHost, rawNetwork, rawHost;
        };
        std::vector<Part> parts;
        std::uint64_t cursor = 0;
        std::uint64_t trailerCursor = 0;
        std::uint64_t hostTotal = kHeaderHostSize;
        std::uint64_t largest = 0;
        int mode = -1;
        for (std::int64_t b = 0; b < header->BlockCount; ++b) {
            Part part{};
            part.endSize = end.Deserialize(version, body + cursor, bodyLength - cursor, true);
            std::int64_t count = end.GetNumber("Output_records_count");
            std::int64_t const raw = end.GetNumber("Raw_output_size");
            if (oldVault && raw > 0)
                --count;
            if (count < 0 || raw < 0 ||
                static_cast<std::uint64_t>(raw) > trailerLength - trailerCursor) {
                std::snprintf(errorText, COMM_ERROR_TEXT_SIZE, kOWBCM034E, -3);
                return -3;
            }
            part.records = static_cast<std::uint64_t>(count);
            std::uint64_t one = 0;
            long status = SizeAnswerRecords(&manager, body + cursor + part.endSize,
                                            bodyLength - cursor - part.endSize, count,
                                            &part.recordsNetwork, &part.recordsHost, &one, service);
            if (status != 0) {
                std::snprintf(errorText, COMM_ERROR_TEXT_SIZE, kOWBCM034E,
                              static_cast<int>(status));
                return status;
            }
            if (raw > 0) {
                VQ_TYPEVER const* rawDescriptor = nullptr;
                std::size_t consumed = 0, produced = 0;
                status = VQ_FindTypeVer(kTypeRawDataBlock, version, &rawDescriptor);
                if (status == VQ_OK)
                    status = VQ_TypeVerNtohSize(rawDescriptor, trailer + trailerCursor,
                                                static_cast<std::size_t>(raw), &consumed, &produced,
                                                raw);
                if (status != VQ_OK) {
                    std::snprintf(errorText, COMM_ERROR_TEXT_SIZE, kOWBCM035E,
                                  static_cast<int>(status));
                    return status;
                }
                part.rawNetwork = static_cast<std::uint64_t>(raw);
                part.rawHost = (produced + 7) & ~std::size_t{7};
            }
            int const blockCollect =
                UIOutputFinalizeOneItem(service, -1, nullptr, 0, context) != 0 || raw > 0 ? 1 : 0;
            if (mode == -1)
                mode = blockCollect;
            else if (mode != blockCollect) {
                std::snprintf(errorText, COMM_ERROR_TEXT_SIZE, "%s", kOWBCM092E);
                return -1;
            }
            hostTotal += part.endSize + (blockCollect != 0 ? part.recordsHost + part.rawHost : 0);
            if (one > largest)
                largest = one;
            cursor += part.endSize + part.recordsNetwork;
            trailerCursor += part.rawNetwork;
            parts.push_back(part);
        }
        bool const collecting = mode != 0;
        if (!collecting)
            hostTotal = kHeaderHostSize + (parts.empty() ? 0 : parts.front().endSize) + largest;
        TaggedBuffer host;
        if (!host.Allocate(hostTotal)) {
            std::snprintf(errorText, COMM_ERROR_TEXT_SIZE, kOWBCM035E, 521);
            return 521;
        }
        std::memcpy(host.Get(), header, sizeof *header);
        cursor = 0;
        trailerCursor = 0;
        std::uint64_t out = kHeaderHostSize;
        for (Part const& part : parts) {
            end.Deserialize(version, body + cursor, bodyLength - cursor, true);
            std::uint64_t network = 0;
            std::uint64_t recordsHost = 0;
            std::uint64_t const room =
                collecting ? part.recordsHost : hostTotal - kHeaderHostSize - part.endSize;
            long status = ConvertAnswerRecords(
                &manager, version, body + cursor + part.endSize, bodyLength - cursor - part.endSize,
                static_cast<std::int64_t>(part.records), host.Get() + out + part.endSize, room,
                &network, &recordsHost, service, collecting, context, answerRecord);
            if (status != 0) {
                std::snprintf(errorText, COMM_ERROR_TEXT_SIZE, kOWBCM034E,
                              static_cast<int>(status));
                return status;
            }
            std::uint64_t rawHost = 0;
            if (part.rawNetwork > 0) {
                VQ_TYPEVER const* rawDescriptor = nullptr;
                std::size_t consumed = 0, produced = 0;
                status = VQ_FindTypeVer(kTypeRawDataBlock, version, &rawDescriptor);
                if (status == VQ_OK)
                    status =
                        VQ_TypeVerNtoh(rawDescriptor, trailer + trailerCursor,
                                       static_cast<std::size_t>(part.rawNetwork),
                                       host.Get() + out + part.endSize + recordsHost, &consumed,
                                       &produced, static_cast<std::int64_t>(part.rawNetwork));
                if (status != VQ_OK) {
                    std::snprintf(errorText, COMM_ERROR_TEXT_SIZE, kOWBCM035E,
                                  static_cast<int>(status));
                    return status;
                }
                rawHost = part.rawHost;
            }
            if (collecting) {
                end.SetNumber("Output_size", static_cast<std::int64_t>(recordsHost));
                end.SetNumber("Raw_output_size", static_cast<std::int64_t>(rawHost));
                end.SetNumber("Length",
                              static_cast<std::int64_t>(part.endSize + recordsHost + rawHost));
            }
            std::uint64_t const written = end.Serialize(version, nullptr, false);
            if (written != part.endSize) {
                std::snprintf(errorText, COMM_ERROR_TEXT_SIZE, kOWBCM036E, -1);
                return -1;
            }
            end.Serialize(version, host.Get() + out, false);
            if (collecting)
                out += part.endSize + recordsHost + rawHost;
            cursor += part.endSize + part.recordsNetwork;
            trailerCursor += part.rawNetwork;
        }
        reinterpret_cast<PROCESS_HEADER*>(host.Get())->TotalLength =
            static_cast<std::int64_t>(collecting ? out : hostTotal);
        TaggedFree(reinterpret_cast<void**>(answer));
        *answer = host.Release();
        *collect = collecting ? 1 : 0;
    } catch (QZVaultProtocolBaseException const& e) {
        std::snprintf(errorText, COMM_ERROR_TEXT_SIZE, "%s", e.GetMessage().c_str());
        return e.GetCode() != 0 ? e.GetCode() : -1;
    } catch (CQZGI18NBaseException const& e) {
        std::snprintf(errorText, COMM_ERROR_TEXT_SIZE, "%s", e.GetMessage().c_str());
        return e.GetCode() != 0 ? e.GetCode() : -1;
    }
    return 0;
}

long SendSessionMarker(int* socket, CommCallContext* context) {
    Comm_server_block* block = context->pBlock;
    if (block == nullptr || block->bSessionMarker == 0)
        return 0;
    std::int64_t const marker = -3;
    long consumed = 0;
    return SendTypedRecord(socket, kTypeLongBE, GetCommBlockVaultVersion(block), 8, nullptr,
                           &marker, block->szErrorText, &consumed, context);
}

long GetAnswerRecordsLength(void const*) {
    return 0;
}

long XtcpSreqNG(BUNDLEINFO* bundle, long* operation, char* userName, Comm_server_block* block,
                x509_st* certificate, UIContext* context, QZVOutputRecordBase* answerRecord) {
    assert(*operation == 403 && "XtcpSreqNG is called with operation 403");
    if (*operation != 403)
        std::abort();
    // The certificate is this exchange's: released on every path.
    struct CertificateRelease {
        x509_st*& certificate;
        ~CertificateRelease() {
            if (certificate != nullptr)
                VQPKI_CertFree(certificate);
        }
    } const release{certificate};
    Exchange x{bundle, block, context, answerRecord, {block, 0, 0}, {}, 0, 0};
    x.m = static_cast<unsigned>(bundle->pHead->lServiceId);
    x.p = bundle->pHead->sProcessType;
    if (block->bLoggedOff != 0 && x.m != kServiceLogon && x.m != kServiceLogoff) {
        ReportAutomaticLogoff(block);
        return -1;
    }
    SetRequestTimeout(block->lRequestTimeout);
    x.call.iTimeout = static_cast<std::int32_t>(block->lRequestTimeout / 1000);
    block->szErrorText[0] = '\0';
    block->bPendingHeader = 0;
    SetTransStatusCode(0);
    SetCancelRequested(0);
    SetHookArmed(x.m == kServiceNinetyFive || (x.m == 24 && x.p == 1) ? 0 : 1);
    x.adjuster.ClientVersion = GetNimbetClientAppInfo()->Version;
    x.adjuster.VaultVersion = *GetCommBlockVaultVersion(block);
    x.adjuster.pfnGetRequestSize = &VersionAdjust_GetRequestSize;
    x.adjuster.pfnAdjustRequest = &VersionAdjust_AdjustRequest;

    long result = 0;
    if (block->bOpen == 0) {
        SetCommErrorText(block, "%s", kOWBCM024S);
        return 523;
    }
    if (x.p != 0 && block->iOutputSocket != 0) {
        // A process-type request waits for its pushed answer on the output
        // socket; only one may be pending.
        SetCommErrorText(block, "%s", kOWBCM025S);
        return 524;
    }
    std::int64_t const connectedAt = std::time(nullptr);
    result = ClientConnect(COMM_SOCKET_CONTROL, &x.call);
    if (result != 0) {
        ClientCloseSocket(COMM_SOCKET_CONTROL, &x.call,
                          result == 527 ? COMM_CLOSE_HTTP : COMM_CLOSE_ALWAYS);
        return result;
    }
    block->tControlExpiry = connectedAt + block->iSocketKeepPeriod;

    result = SendRequest(x, userName, certificate);
    if (result != 0) {
        SetTransStatusCode(0);
        return result;
    }

    std::int64_t const maxDuration = block->lMaxServiceDuration;
    std::int64_t const timeoutMs = block->lRequestTimeout;
    bool const shorten = maxDuration >= 1 && maxDuration / 1000 < timeoutMs / 1000;
    PROCESS_HEADER header{};
    std::int64_t const phaseStartMs = MonotonicMs();
    bool finalHeader = false;
    if (bundle->pHead->pfnComm != nullptr) {
        if (shorten)
            SetRequestTimeout(maxDuration);
        WaitOutcome const outcome = ReadInterimHeaders(x, &header, phaseStartMs, maxDuration,
                                                       shorten, false, true, &result);
        SetRequestTimeout(timeoutMs);
        if (outcome == WaitOutcome::Failed) {
            LoggedOffCheck(x, false);
            SetTransStatusCode(0);
            return result;
        }
        if (outcome == WaitOutcome::DataConnection) {
            result = ServeDataConnection(x, header);
            if (result != 0) {
                SetTransStatusCode(0);
                return result;
            }
        } else {
            finalHeader = true;
        }
    }
    if (!finalHeader) {
        bool waitShortened = shorten;
        if (shorten)
            SetRequestTimeout(maxDuration);
        if (x.m == kServiceWaitForNotification) {
            int wait = context != nullptr ? context->iNotificationWait : 0;
            if (wait < 1)
                wait = 30;
            SetRequestTimeout(static_cast<std::int64_t>(wait) * 1000);
            waitShortened = false;
            CMLTLogger::Trace(__FILE__, __LINE__,
                              "Multiplat set for WaitForNotification SetCommRequestTimeout=%d",
                              wait * 1000);
        }
        WaitOutcome const outcome = ReadInterimHeaders(x, &header, phaseStartMs, maxDuration,
                                                       waitShortened, true, false, &result);
        SetRequestTimeout(timeoutMs);
        SetHookArmed(0);
        if (outcome == WaitOutcome::Failed) {
            LoggedOffCheck(x, true);
            if (UIIsProgressStopped() != 0) {
                SetCommErrorText(block, "%s", kCanceledByUser);
                result = -1;
            }
            SetTransStatusCode(0);
            return result;
        }
    }

    TaggedBuffer answer;
    result = ReceiveAnswerBody(x, header, &answer);
    if (result == 0) {
        char* raw = answer.Release();
        std::size_t const rawSize =
            static_cast<std::size_t>(reinterpret_cast<PROCESS_HEADER const*>(raw)->TotalLength);
        answer.Adopt(raw, rawSize);
        int collect = 1;
        char* converted = answer.Release();
        result = UITSProcessEndBlock(&converted, GetCommBlockVaultVersion(block),
                                     static_cast<long>(bundle->pTail->lServiceId),
                                     block->szErrorText, &collect, context, answerRecord);
        std::size_t const convertedSize =
            converted != nullptr
                ? static_cast<std::size_t>(
                      reinterpret_cast<PROCESS_HEADER const*>(converted)->TotalLength)
                : 0;
        answer.Adopt(converted, convertedSize);
        if (result != 0) {
            CloseControl(x, COMM_CLOSE_HTTP, 0);
        } else {
            *operation = static_cast<long>(header.Operation);
            std::memcpy(userName, header.UserName, sizeof header.UserName);
            result = DistributeAnswer(x, answer.Get(), answer.Size(), collect);
        }
    }
    if (result == 0)
        ClientCloseSocket(COMM_SOCKET_CONTROL, &x.call, COMM_CLOSE_HTTP10);
    if (result == 0 && x.p != 0)
        result = OpenOutputSocket(x, answer.Get(), answer.Size());
    SetTransStatusCode(0);
    return result;
}
