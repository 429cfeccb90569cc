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

// The request message as its steps build it: the packed host form, the
// layouts of the Vault's version, the network form in clear, sealed, and
// with the key exchange of a pre-authenticated logon in front.
struct RequestMessage {
    TaggedBuffer packed;  // the header and the blocks with their alignment gaps
    PROCESS_HEADER* header = nullptr;
    BINVERSIONINFO const* version = nullptr;
    VQ_TYPEVER const* longDescriptor = nullptr;
    VQ_TYPEVER const* headerDescriptor = nullptr;
    VQ_TYPEVER const* blockDescriptor = nullptr;
    std::int64_t sessionWord = 0;
    std::size_t wordWire = 0;
    std::size_t headerWire = 0;
    std::size_t blocksWire = 0;
    TaggedBuffer clear;
    TaggedBuffer prefix;  // the key exchange
    TaggedBuffer sealed;
    TaggedBuffer whole;
    char const* bytes = nullptr;  // what goes out
    std::size_t length = 0;
};

// The bundle packed into its host form, headed by the block's user index.
long PackRequest(Exchange& x, char const* userName, RequestMessage& m) {
    Comm_server_block* block = x.block;
    char* packedRaw = nullptr;
    long const result = PackBundleRequest(x.bundle, 403, userName, &packedRaw, &x.adjuster);
    if (packedRaw != nullptr) {
        // The whole host buffer: the blocks with their alignment gaps.
        std::size_t extent = static_cast<std::size_t>(kHeaderHostSize);
        for (std::int64_t i = 0; i < x.bundle->lTotalCount; ++i) {
            extent = (extent + 7) & ~std::size_t{7};
            auto const* blockIn =
                reinterpret_cast<Db_remcell_process_block const*>(packedRaw + extent);
            extent += static_cast<std::size_t>(blockIn->DataLength) + 65;
        }
        m.packed.Adopt(packedRaw, extent);
    }
    if (result != 0) {
        FormatCommMessage(block->szErrorText, COMM_ERROR_TEXT_SIZE, kOWBCM008S,
                          static_cast<int>(result));
        return CloseControl(x, COMM_CLOSE_HTTP, result);
    }
    m.header = reinterpret_cast<PROCESS_HEADER*>(m.packed.Get());
    m.header->SessionWord = block->lUserIndex;
    return 0;
}

// The process block at `cursor` of the packed form, after its alignment gap;
// its host length into *length.
Db_remcell_process_block const* PackedBlockAt(RequestMessage const& m, std::size_t& cursor,
                                              std::size_t* length) {
    cursor = (cursor + 7) & ~std::size_t{7};
    auto const* processBlock =
        reinterpret_cast<Db_remcell_process_block const*>(m.packed.Get() + cursor);
    *length = static_cast<std::size_t>(processBlock->DataLength) + 65;
    return processBlock;
}

// The layouts of the session word, the header and the blocks at the Vault's
// version, and the network sizes of the three; the session word is the
// parent's user index for a child session.
long SizeRequest(Exchange& x, RequestMessage& m) {
    Comm_server_block* block = x.block;
    m.version = GetCommBlockVaultVersion(block);
    VQ_STATUS status = VQ_GetTypeVerDescriptor(kTypeLongBE, m.version, &m.longDescriptor);
    if (status == VQ_OK)
        status = VQ_GetTypeVerDescriptor(VQ_TYPE_PROCESS_HEADER, m.version, &m.headerDescriptor);
    if (status == VQ_OK)
        status = VQ_GetTypeVerDescriptorEx(VQ_OPERATION_REQUEST, m.version, &m.blockDescriptor);
    if (status != VQ_OK) {
        FormatCommMessage(block->szErrorText, COMM_ERROR_TEXT_SIZE, kOWBCM036E,
                          static_cast<int>(status));
        return CloseControl(x, COMM_CLOSE_HTTP, status);
    }
    m.sessionWord = block->pParent != nullptr ? block->pParent->lUserIndex : m.header->SessionWord;
    std::size_t consumed = 0;
    status = VQ_TypeVerHtonSize(m.longDescriptor, &m.sessionWord, 0, &consumed, &m.wordWire,
                                VQ_NO_LIMIT);
    if (status == VQ_OK)
        status = VQ_TypeVerHtonSize(m.headerDescriptor, m.header, 0, &consumed, &m.headerWire,
                                    VQ_NO_LIMIT);
    std::size_t cursor = static_cast<std::size_t>(kHeaderHostSize);
    for (std::int64_t i = 0; status == VQ_OK && i < x.bundle->lTotalCount; ++i) {
        std::size_t length = 0;
        Db_remcell_process_block const* processBlock = PackedBlockAt(m, cursor, &length);
        std::size_t wire = 0;
        status = VQ_TypeVerHtonSize(m.blockDescriptor, processBlock, length, &consumed, &wire,
                                    VQ_NO_LIMIT);
        m.blocksWire += wire;
        cursor += length;
    }
    if (status != VQ_OK) {
        FormatCommMessage(block->szErrorText, COMM_ERROR_TEXT_SIZE, kOWBCM034E,
                          static_cast<int>(status));
        return CloseControl(x, COMM_CLOSE_HTTP, status);
    }
    return 0;
}

// The session marker on the control connection, then the message's network
// form in clear: the session word, the header and the blocks (never more
// blocks than the header's length holds).
long ConvertRequest(Exchange& x, RequestMessage& m) {
    Comm_server_block* block = x.block;
    if (!m.clear.Allocate(m.wordWire + m.headerWire + m.blocksWire)) {
        FormatCommMessage(block->szErrorText, COMM_ERROR_TEXT_SIZE, kOWBCM034E, 0);
        return CloseControl(x, COMM_CLOSE_HTTP, 521);
    }
    long const result = SendSessionMarker(&block->iControlSocket, &x.call);
    if (result != 0)
        return result;
    std::size_t consumed = 0, produced = 0;
    VQ_STATUS status =
        VQ_TypeVerHton(m.longDescriptor, &m.sessionWord, 0, m.clear.Get(), &consumed, &produced);
    if (status == VQ_OK)
        status = VQ_TypeVerHton(m.headerDescriptor, m.header, 0, m.clear.Get() + m.wordWire,
                                &consumed, &produced);
    std::size_t out = m.wordWire + m.headerWire;
    std::size_t cursor = static_cast<std::size_t>(kHeaderHostSize);
    std::size_t packedLength = static_cast<std::size_t>(kHeaderHostSize);
    for (std::int64_t i = 0; status == VQ_OK && i < x.bundle->lTotalCount; ++i) {
        std::size_t length = 0;
        Db_remcell_process_block const* processBlock = PackedBlockAt(m, cursor, &length);
        packedLength += length;
        if (packedLength > static_cast<std::size_t>(m.header->TotalLength)) {
            FormatCommMessage(block->szErrorText, COMM_ERROR_TEXT_SIZE, kOWBCM036E, 502);
            return CloseControl(x, COMM_CLOSE_HTTP, 502);
        }
        status = VQ_TypeVerHton(m.blockDescriptor, processBlock, length, m.clear.Get() + out,
                                &consumed, &produced);
        out += produced;
        cursor += length;
    }
    if (status != VQ_OK) {
        FormatCommMessage(block->szErrorText, COMM_ERROR_TEXT_SIZE, kOWBCM036E,
                          static_cast<int>(status));
        return CloseControl(x, COMM_CLOSE_HTTP, status);
    }
    m.bytes = m.clear.Get();
    m.length = out;
    return 0;
}

// A pre-authenticated logon: the key exchange makes the session seal and
// goes in front of the message (only a logon without a session may have
// one); the certificate is PrepareSessionSeal's from here on.
long PrepareKeyExchange(Exchange& x, x509_st*& certificate, RequestMessage& m) {
    Comm_server_block* block = x.block;
    if (certificate == nullptr)
        return 0;
    if (m.sessionWord != -1 || block->pParent != nullptr) {
        FormatCommMessage(block->szErrorText, COMM_ERROR_TEXT_SIZE, kOWBCM083E, 3);
        return CloseControl(x, COMM_CLOSE_HTTP, -1);
    }
    char* exchange = nullptr;
    long exchangeLength = 0;
    x509_st* const consumed = certificate;
    certificate = nullptr;  // PrepareSessionSeal releases it
    long const result =
        PrepareSessionSeal(consumed, m.version, &x.call, &exchangeLength, &exchange);
    if (result != 0)
        return result;
    m.prefix.Adopt(exchange, static_cast<std::size_t>(exchangeLength));
    return 0;
}

// Header and blocks sealed, each as one frame after the session word in
// clear: a child session's header under its parent's seal, its blocks too
// before it has a user index of its own.
long SealRequest(Exchange& x, RequestMessage& m) {
    Comm_server_block* block = x.block;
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
        headerSeal->GetSealedSize(static_cast<std::uint32_t>(m.headerWire));
    std::uint64_t const blocksSealed =
        blocksSeal->GetSealedSize(static_cast<std::uint32_t>(m.blocksWire));
    if (!m.sealed.Allocate(m.wordWire + headerSealed + blocksSealed)) {
        SetCommErrorText(block, "%s", kOWBCM023S);
        return CloseControl(x, COMM_CLOSE_HTTP, 521);
    }
    std::memcpy(m.sealed.Get(), m.clear.Get(), m.wordWire);
    std::uint32_t sealedLength = 0;
    VQCRYPTO_STATUS code = headerSeal->Seal(
        static_cast<std::uint32_t>(m.headerWire), m.clear.Get() + m.wordWire,
        static_cast<std::uint32_t>(headerSealed), &sealedLength, m.sealed.Get() + m.wordWire);
    std::uint32_t blocksLength = 0;
    if (code == 0)
        code = blocksSeal->Seal(static_cast<std::uint32_t>(m.blocksWire),
                                m.clear.Get() + m.wordWire + m.headerWire,
                                static_cast<std::uint32_t>(blocksSealed), &blocksLength,
                                m.sealed.Get() + m.wordWire + sealedLength);
    if (code != 0) {
        FormatCommMessage(block->szErrorText, COMM_ERROR_TEXT_SIZE, kOWBCM008S,
                          static_cast<int>(code));
        return CloseControl(x, COMM_CLOSE_HTTP, static_cast<long>(code));
    }
    m.bytes = m.sealed.Get();
    m.length = m.wordWire + sealedLength + blocksLength;
    return 0;
}

// The key exchange in front of the message.
long JoinKeyExchange(Exchange& x, RequestMessage& m) {
    if (!m.whole.Allocate(m.prefix.Size() + m.length)) {
        SetCommErrorText(x.block, "%s", kOWBUI405S);
        return CloseControl(x, COMM_CLOSE_HTTP, 521);
    }
    std::memcpy(m.whole.Get(), m.prefix.Get(), m.prefix.Size());
    std::memcpy(m.whole.Get() + m.prefix.Size(), m.bytes, m.length);
    m.bytes = m.whole.Get();
    m.length += m.prefix.Size();
    return 0;
}

// The message on the control connection (without delay for the
// notification services); the send's time for the logged-off check.
long SendMessage(Exchange& x, RequestMessage const& m) {
    Comm_server_block* block = x.block;
    bool const noDelay = x.m == kServiceWaitForNotification || x.m == kServicePublishNotification;
    if (noDelay && !SetNoDelay(block->iControlSocket, true)) {
        FormatCommError(block->szErrorText, kOWBCM004S, errno, __FILE__, __LINE__, -1);
        return 511;
    }
    long sent = 0;
    long const result = SendData(&block->iControlSocket, static_cast<long>(m.length), m.bytes,
                                 block->szErrorText, &sent, &x.call);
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

// Packs, converts, seals and sends the request message. Sealing: a
// logged-on session, a child session or a pre-authenticated logon seals
// header and blocks; only a plain logon goes in clear.
long SendRequest(Exchange& x, char const* userName, x509_st*& certificate) {
    RequestMessage m;
    long result = PackRequest(x, userName, m);
    if (result == 0)
        result = SizeRequest(x, m);
    if (result == 0)
        result = ConvertRequest(x, m);
    if (result != 0)
        return result;
    bool const sealed =
        m.sessionWord != -1 || certificate != nullptr || x.block->pParent != nullptr;
    result = PrepareKeyExchange(x, certificate, m);
    if (result == 0 && sealed)
        result = SealRequest(x, m);
    if (result == 0 && m.prefix.Get() != nullptr)
        result = JoinKeyExchange(x, m);
    if (result != 0)
        return result;
    return SendMessage(x, m);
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

namespace {

// One end block of an answer and what follows it: its records and raw data,
// in their network and host sizes.
struct AnswerPart {
    std::uint64_t endSize, records, recordsNetwork, recordsHost, rawNetwork, rawHost;
};

// The conversion of an answer's end blocks into their host form, as its two
// passes hand it on: the sizes of every part and the mode (collected into one
// buffer, or handed item by item to the user interface), then the host form.
struct EndBlockConversion {
    EndBlockConversion(PROCESS_HEADER const* h, BINVERSIONINFO const* v, long diagnostic,
                       char* text, UIContext* ui, QZVOutputRecordBase* record)
        : header(h),
          version(v),
          service(static_cast<unsigned>(diagnostic)),
          errorText(text),
          context(ui),
          answerRecord(record),
          manager(v) {}
    PROCESS_HEADER const* header;
    BINVERSIONINFO const* version;
    unsigned service;
    char* errorText;
    UIContext* context;
    QZVOutputRecordBase* answerRecord;
    QZVAnswerConverter manager;
    Db_process_end_block_NG end;
    char const* body = nullptr;
    std::uint64_t bodyLength = 0;
    char const* trailer = nullptr;
    std::uint64_t trailerLength = 0;
    bool oldVault = false;  // before 2.50 a raw part counts as one of the records
    std::vector<AnswerPart> parts;
    std::uint64_t hostTotal = kHeaderHostSize;
    std::uint64_t largest = 0;  // the largest record (item by item)
    int mode = -1;              // 1 collected, 0 item by item, -1 not known yet
};

long ConversionFailure(EndBlockConversion& c, char const* format, long code) {
    std::snprintf(c.errorText, COMM_ERROR_TEXT_SIZE, format, static_cast<int>(code));
    return code;
}

// The host size of a part's raw data (rounded up to 8).
long SizeRawData(EndBlockConversion& c, std::uint64_t trailerCursor, std::int64_t raw,
                 AnswerPart& part) {
    VQ_TYPEVER const* rawDescriptor = nullptr;
    std::size_t consumed = 0, produced = 0;
    long status = VQ_FindTypeVer(kTypeRawDataBlock, c.version, &rawDescriptor);
    if (status == VQ_OK)
        status = VQ_TypeVerNtohSize(rawDescriptor, c.trailer + trailerCursor,
                                    static_cast<std::size_t>(raw), &consumed, &produced, raw);
    if (status != VQ_OK)
        return ConversionFailure(c, kOWBCM035E, status);
    part.rawNetwork = static_cast<std::uint64_t>(raw);
    part.rawHost = (produced + 7) & ~std::size_t{7};
    return 0;
}

// The first pass: each end block, the sizes of its records and raw data,
// and whether the answer is collected (every block alike) or handed item by
// item.
long SizeAnswerParts(EndBlockConversion& c) {
    std::uint64_t cursor = 0;
    std::uint64_t trailerCursor = 0;
    for (std::int64_t b = 0; b < c.header->BlockCount; ++b) {
        AnswerPart part{};
        part.endSize = c.end.Deserialize(c.version, c.body + cursor, c.bodyLength - cursor, true);
        std::int64_t count = c.end.GetNumber("Output_records_count");
        std::int64_t const raw = c.end.GetNumber("Raw_output_size");
        if (c.oldVault && raw > 0)
            --count;
        if (count < 0 || raw < 0 ||
            static_cast<std::uint64_t>(raw) > c.trailerLength - trailerCursor) {
            std::snprintf(c.errorText, COMM_ERROR_TEXT_SIZE, kOWBCM034E, -3);
            return -3;
        }
        part.records = static_cast<std::uint64_t>(count);
        std::uint64_t one = 0;
        long status = SizeAnswerRecords(&c.manager, c.body + cursor + part.endSize,
                                        c.bodyLength - cursor - part.endSize, count,
                                        &part.recordsNetwork, &part.recordsHost, &one, c.service);
        if (status != 0)
            return ConversionFailure(c, kOWBCM034E, status);
        if (raw > 0) {
            status = SizeRawData(c, trailerCursor, raw, part);
            if (status != 0)
                return status;
        }
        int const blockCollect =
            UIOutputFinalizeOneItem(c.service, -1, nullptr, 0, c.context) != 0 || raw > 0 ? 1 : 0;
        if (c.mode == -1)
            c.mode = blockCollect;
        else if (c.mode != blockCollect) {
            std::snprintf(c.errorText, COMM_ERROR_TEXT_SIZE, "%s", kOWBCM092E);
            return -1;
        }
        c.hostTotal += part.endSize + (blockCollect != 0 ? part.recordsHost + part.rawHost : 0);
        if (one > c.largest)
            c.largest = one;
        cursor += part.endSize + part.recordsNetwork;
        trailerCursor += part.rawNetwork;
        c.parts.push_back(part);
    }
    return 0;
}

// A part's raw data in its host form after its records.
long ConvertRawData(EndBlockConversion& c, AnswerPart const& part, std::uint64_t trailerCursor,
                    char* to) {
    VQ_TYPEVER const* rawDescriptor = nullptr;
    std::size_t consumed = 0, produced = 0;
    long status = VQ_FindTypeVer(kTypeRawDataBlock, c.version, &rawDescriptor);
    if (status == VQ_OK)
        status = VQ_TypeVerNtoh(rawDescriptor, c.trailer + trailerCursor,
                                static_cast<std::size_t>(part.rawNetwork), to, &consumed, &produced,
                                static_cast<std::int64_t>(part.rawNetwork));
    if (status != VQ_OK)
        return ConversionFailure(c, kOWBCM035E, status);
    return 0;
}

// The second pass: each part's records and raw data into `host` after its
// end block, which then names their host sizes (collected; item by item the
// records go to the user interface and the one area holds the largest).
long ConvertAnswerParts(EndBlockConversion& c, char* host, bool collecting,
                        std::uint64_t* hostLength) {
    std::uint64_t cursor = 0;
    std::uint64_t trailerCursor = 0;
    std::uint64_t out = kHeaderHostSize;
    for (AnswerPart const& part : c.parts) {
        c.end.Deserialize(c.version, c.body + cursor, c.bodyLength - cursor, true);
        std::uint64_t network = 0;
        std::uint64_t recordsHost = 0;
        std::uint64_t const room =
            collecting ? part.recordsHost : c.hostTotal - kHeaderHostSize - part.endSize;
        long status = ConvertAnswerRecords(&c.manager, c.version, c.body + cursor + part.endSize,
                                           c.bodyLength - cursor - part.endSize,
                                           static_cast<std::int64_t>(part.records),
                                           host + out + part.endSize, room, &network, &recordsHost,
                                           c.service, collecting, c.context, c.answerRecord);
        if (status != 0)
            return ConversionFailure(c, kOWBCM034E, status);
        std::uint64_t rawHost = 0;
        if (part.rawNetwork > 0) {
            status =
                ConvertRawData(c, part, trailerCursor, host + out + part.endSize + recordsHost);
            if (status != 0)
                return status;
            rawHost = part.rawHost;
        }
        if (collecting) {
            c.end.SetNumber("Output_size", static_cast<std::int64_t>(recordsHost));
            c.end.SetNumber("Raw_output_size", static_cast<std::int64_t>(rawHost));
            c.end.SetNumber("Length",
                            static_cast<std::int64_t>(part.endSize + recordsHost + rawHost));
        }
        std::uint64_t const written = c.end.Serialize(c.version, nullptr, false);
        if (written != part.endSize) {
            std::snprintf(c.errorText, COMM_ERROR_TEXT_SIZE, kOWBCM036E, -1);
            return -1;
        }
        c.end.Serialize(c.version, host + out, false);
        if (collecting)
            out += part.endSize + recordsHost + rawHost;
        cursor += part.endSize + part.recordsNetwork;
        trailerCursor += part.rawNetwork;
    }
    *hostLength = out;
    return 0;
}

// Both passes: the host form replaces the answer.
long ConvertEndBlocks(EndBlockConversion& c, char** answer, int* collect) {
    long const sized = SizeAnswerParts(c);
    if (sized != 0)
        return sized;
    bool const collecting = c.mode != 0;
    if (!collecting)
        c.hostTotal = kHeaderHostSize + (c.parts.empty() ? 0 : c.parts.front().endSize) + c.largest;
    TaggedBuffer host;
    if (!host.Allocate(c.hostTotal)) {
        std::snprintf(c.errorText, COMM_ERROR_TEXT_SIZE, kOWBCM035E, 521);
        return 521;
    }
    std::memcpy(host.Get(), c.header, sizeof *c.header);
    std::uint64_t out = 0;
    long const converted = ConvertAnswerParts(c, host.Get(), collecting, &out);
    if (converted != 0)
        return converted;
    reinterpret_cast<PROCESS_HEADER*>(host.Get())->TotalLength =
        static_cast<std::int64_t>(collecting ? out : c.hostTotal);
    TaggedFree(reinterpret_cast<void**>(answer));
    *answer = host.Release();
    *collect = collecting ? 1 : 0;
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
    try {
        EndBlockConversion c(header, version, diagnostic, errorText, context, answerRecord);
        c.body = *answer + kHeaderHostSize;
        c.bodyLength = total - kHeaderHostSize - trailerLength;
        c.trailer = c.body + c.bodyLength;
        c.trailerLength = trailerLength;
        c.oldVault = BinVersionIsLess(version, &VERSION_2_50) != 0;
        return ConvertEndBlocks(c, answer, collect);
    } catch (QZVaultProtocolBaseException const& e) {
        std::snprintf(errorText, COMM_ERROR_TEXT_SIZE, "%s", e.GetMessage().c_str());
        return e.GetCode() != 0 ? e.GetCode() : -1;
    } catch (CQZGI18NBaseException const& e) {
        std::snprintf(errorText, COMM_ERROR_TEXT_SIZE, "%s", e.GetMessage().c_str());
        return e.GetCode() != 0 ? e.GetCode() : -1;
    }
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

namespace {

// The exchange's start: a logged-off session sends nothing but a logon or
// logoff; the thread's time-out and marks; the request adapted to the
// Vault's version; an open block, at most one pushed answer pending; the
// control connection.
long OpenExchange(Exchange& x) {
    Comm_server_block* block = x.block;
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
    long const result = ClientConnect(COMM_SOCKET_CONTROL, &x.call);
    if (result != 0) {
        ClientCloseSocket(COMM_SOCKET_CONTROL, &x.call,
                          result == 527 ? COMM_CLOSE_HTTP : COMM_CLOSE_ALWAYS);
        return result;
    }
    block->tControlExpiry = connectedAt + block->iSocketKeepPeriod;
    return 0;
}

// The final header, after the interim ones: for a request with a comm
// function the data connection it asks for first (or a final header at
// once), each phase within the maximum service duration; a notification
// wait within the context's own time (30 s by default).
long WaitForFinalHeader(Exchange& x, PROCESS_HEADER* header) {
    Comm_server_block* block = x.block;
    std::int64_t const maxDuration = block->lMaxServiceDuration;
    std::int64_t const timeoutMs = block->lRequestTimeout;
    bool const shorten = maxDuration >= 1 && maxDuration / 1000 < timeoutMs / 1000;
    std::int64_t const phaseStartMs = MonotonicMs();
    long result = 0;
    if (x.bundle->pHead->pfnComm != nullptr) {
        if (shorten)
            SetRequestTimeout(maxDuration);
        WaitOutcome const outcome =
            ReadInterimHeaders(x, header, phaseStartMs, maxDuration, shorten, false, true, &result);
        SetRequestTimeout(timeoutMs);
        if (outcome == WaitOutcome::Failed) {
            LoggedOffCheck(x, false);
            return result;
        }
        if (outcome == WaitOutcome::Final)
            return 0;
        result = ServeDataConnection(x, *header);
        if (result != 0)
            return result;
    }
    bool waitShortened = shorten;
    if (shorten)
        SetRequestTimeout(maxDuration);
    if (x.m == kServiceWaitForNotification) {
        int wait = x.context != nullptr ? x.context->iNotificationWait : 0;
        if (wait < 1)
            wait = 30;
        SetRequestTimeout(static_cast<std::int64_t>(wait) * 1000);
        waitShortened = false;
        CMLTLogger::Trace(__FILE__, __LINE__,
                          "Multiplat set for WaitForNotification SetCommRequestTimeout=%d",
                          wait * 1000);
    }
    WaitOutcome const outcome = ReadInterimHeaders(x, header, phaseStartMs, maxDuration,
                                                   waitShortened, true, false, &result);
    SetRequestTimeout(timeoutMs);
    SetHookArmed(0);
    if (outcome == WaitOutcome::Failed) {
        LoggedOffCheck(x, true);
        if (UIIsProgressStopped() != 0) {
            SetCommErrorText(block, "%s", kCanceledByUser);
            result = -1;
        }
        return result;
    }
    return 0;
}

// The final answer: its body, converted, handed to every request of the
// bundle, the operation and user name to the caller; then the control
// connection (closed on HTTP/1.0) and, after a process-type request, the
// output socket for the answer the Vault will push.
long TakeFinalAnswer(Exchange& x, PROCESS_HEADER const& header, long* operation, char* userName) {
    Comm_server_block* block = x.block;
    TaggedBuffer answer;
    long result = ReceiveAnswerBody(x, header, &answer);
    if (result == 0) {
        char* raw = answer.Release();
        std::size_t const rawSize =
            static_cast<std::size_t>(reinterpret_cast<PROCESS_HEADER const*>(raw)->TotalLength);
        answer.Adopt(raw, rawSize);
        int collect = 1;
        char* converted = answer.Release();
        result = UITSProcessEndBlock(&converted, GetCommBlockVaultVersion(block),
                                     static_cast<long>(x.bundle->pTail->lServiceId),
                                     block->szErrorText, &collect, x.context, x.answerRecord);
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
    return result;
}

}  // namespace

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
    long result = OpenExchange(x);
    if (result != 0)
        return result;
    PROCESS_HEADER header{};
    result = SendRequest(x, userName, certificate);
    if (result == 0)
        result = WaitForFinalHeader(x, &header);
    if (result == 0)
        result = TakeFinalAnswer(x, header, operation, userName);
    SetTransStatusCode(0);
    return result;
}
