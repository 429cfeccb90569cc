/*
 * Fills one transport block from a Vault's definition, lends it two pooled connections around a
 * call, and moves its session key out and in under encryption. Init comes first because it creates
 * the filled block. AcquireSockets then stores slot numbers in this object and descriptors in the
 * transport block, and SaveSockets returns both through GiveBack. Because the two are kept apart,
 * CloseSocket can drop the descriptors while the slots stay held. Both kinds of copy run through
 * CopyTransportBlock, and DecodeSessionKey reverses EncodeSessionKey.
 */
#include "Nimbet/NimbetServer/ServerBase/CQZSCommServerBlock.h"

#include <fcntl.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <cstring>
#include <ctime>
#include <typeinfo>

#include "Cryptolib/ISymmetricSeal.h"
#include "MultiPlatClient/CommConnections.h"
#include "MultiPlatClient/CommFraming.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGDestructableBuffer.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCryptoKeyGen.h"
#include "Nimbet/NimbetServer/ServerBase/CQZSServerTrace.h"
#include "Nimbet/NimbetServer/ServerBase/CQZSSocketPooling.h"

namespace {

constexpr char kSource[] = "CQZSCommServerBlock";
// How long a borrowed connection may be reused before the transport
// reconnects (the pool's own idle rule is the peer's).
constexpr std::int64_t kBorrowedExpirySeconds = 10000;
constexpr std::int32_t kSocketKeepSeconds = 60;

// At most capacity - 1 bytes of the text into a zero-filled field, the
// rest of the field zeroed, so every text stays terminated.
template <std::size_t N>
void CopyText(char (&field)[N], char const* text, std::size_t limit = N - 1) {
    // A caller's own limit has to stay below N. With N = 16 and the default limit of 15, a
    // 20-character text keeps 15 characters and the last byte stays zero. The field is wiped
    // before the copy, so text must not point into it.
    std::size_t const length = ::strnlen(text, limit);
    OPENSSL_cleanse(field, N);
    std::memcpy(field, text, length);
}

// The way back from FromPool: the transport's 0 becomes kNoSocket, and other descriptors pass
// unchanged.
int ToPool(int descriptor) {
    return descriptor != 0 ? descriptor : CQZSSocketPooling::kNoSocket;
}

// The transport block's form of a lent descriptor. The transport reads 0 as
// "no connection", so a connection the pool lends as descriptor 0 moves to
// another descriptor first; were it left at 0 the transport would open a
// second connection and the first would never be closed. Descriptor 0 then
// names the null device, so that no later connection lands on it.
int FromPool(int descriptor) {
    if (descriptor == CQZSSocketPooling::kNoSocket)
        return 0;
    if (descriptor != 0)
        return descriptor;
    // Example with 0 to 2 in use: the connection is duplicated to 3, the null device opens as 4,
    // dup2 puts it on 0 (closing the old 0), 4 is closed and 3 is returned.
    int const moved = ::fcntl(0, F_DUPFD_CLOEXEC, 1);
    int const null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    // Without the null device, 0 is simply closed. Left open, it would be a second descriptor of
    // the same connection, and closing the moved one would not end it.
    if (null < 0 || ::dup2(null, 0) != 0)
        ::close(0);
    if (null > 0)
        ::close(null);
    return moved > 0 ? moved : 0;
}

}  // namespace

CQZSCommServerBlock::CQZSCommServerBlock() = default;

CQZSCommServerBlock::~CQZSCommServerBlock() {
    if (m_pBlock != nullptr)
        m_pBlock->ReleaseSeal();
}

long CQZSCommServerBlock::Init(IQZSVaultDirectory& vaults, MuscleString const& vaultName,
                               CQZGI18NString const& userIdentifier, int socketPooling,
                               int sessionOption10, int sessionOption11, long maxServiceDuration) {
    m_bSocketPooling = socketPooling;
    m_ControlSlot = -1;
    m_DataSlot = -1;
    m_VaultName = vaultName;
    m_pVaults = &vaults;
    SQZGVaultDetails details;
    CQZGIP address;
    long result = vaults.GetVaultDetails(m_VaultName, details);
    if (result >= 0)
        result = vaults.GetVaultCurrentAddress(m_VaultName, address);
    if (result < 0)
        return result;

    // Built aside and moved into m_pBlock as the last step, so the member never holds a
    // half-filled block.
    auto block = std::make_unique<Comm_server_block>();
    ResetCommBlockTransport(block.get());
    // Two 16-bit counts share one value, records per send in the low half and records per chunk in
    // the high half: 10 and 500 give 500 * 65536 + 10 = 32768010.
    block->lTransferCounts[0] = static_cast<std::int64_t>(
        (details.NumOfRecordsPerSend & 0xFFFF) | ((details.NumOfRecordsPerChunk & 0xFFFF) << 16));
    block->NormalizeTransferCounts();
    CopyText(block->szServerAddress, address.GetValue().Cstr());
    block->usServerPort = static_cast<std::uint16_t>(details.Port);
    block->lRequestTimeout = static_cast<std::int64_t>(details.Timeout) * 1000;
    block->iSocketKeepPeriod = kSocketKeepSeconds;
    block->UserName = userIdentifier;

    ProxySettings& proxy = block->Proxy;
    CopyText(proxy.szAddress, details.ProxyAddress.GetValue().Cstr(), 255);
    proxy.usPort = static_cast<std::uint16_t>(details.ProxyPort);
    CopyText(proxy.szUserName, details.ProxyUser.Cstr());
    CopyText(proxy.szPassword, details.ProxyPwd.Cstr());
    // Tests the copied field, so it has to follow the password copy. A user name without a
    // password does not turn authentication on.
    proxy.bAuthRequired = proxy.szPassword[0] != '\0' ? 1 : 0;
    CopyText(proxy.szDomain, details.ProxyDomainName.Cstr());
    proxy.bEnabled = details.ProxyType != SQZGVaultDetails::kNoProxy ? 1 : 0;
    proxy.ucType = static_cast<std::uint8_t>(details.ProxyType);

    block->uiSessionType = COMM_SESSION_TCP;
    // A proxy of another type stays on the TCP session unless the Vault is marked as behind a
    // firewall. The HTTP 1.0 setting counts only once HTTP has been chosen.
    if (details.ProxyType == SQZGVaultDetails::kProxyHttp || details.bBehindFirewall) {
        block->uiSessionType = COMM_SESSION_HTTP;
        if (details.bUseOnlyHTTP1_0)
            block->bHttp10 = 1;
    }
    block->pParent = nullptr;
    block->bOpen = 1;
    std::uint32_t const none = 0;
    // The bits are added to what the block already has; a setting that is off clears nothing.
    block->uiOptionFlags |=
        (details.bPreAuthSecuredSession ? std::uint32_t{COMM_OPTION_PREAUTH} : none) |
        (details.bTrustSSC ? std::uint32_t{COMM_OPTION_TRUST_SELF_SIGNED} : none) |
        (details.bAllowSSCFor3PartyAuth ? std::uint32_t{COMM_OPTION_SELF_SIGNED_RADIUS} : none);
    block->bGreeting = details.bEnhancedSSL ? 1 : 0;
    CopyText(block->szCTLFileName, details.CTLFileName.Cstr());
    block->bDataNoDelay = sessionOption10 != 0 ? 1 : 0;
    block->bStrictTimeout = sessionOption11 != 0 ? 1 : 0;
    block->lMaxServiceDuration = maxServiceDuration;
    m_pBlock = std::move(block);
    return 0;
}

bool CQZSCommServerBlock::HasSessionSeal() const {
    return m_pBlock != nullptr && m_pBlock->GetSeal() != nullptr;
}

long CQZSCommServerBlock::GetMaxServiceDuration() const {
    return m_pBlock != nullptr ? static_cast<long>(m_pBlock->lMaxServiceDuration) : -1;
}

void CQZSCommServerBlock::SetMaxServiceDuration(long milliseconds) {
    if (m_pBlock != nullptr)
        m_pBlock->lMaxServiceDuration = milliseconds;
}

void CQZSCommServerBlock::ForceStopTransaction() {
    // Only raises a flag; the connection is not touched here, and without a transport block the
    // request is not remembered.
    if (m_pBlock != nullptr)
        m_pBlock->bForceStopTransaction = 1;
}

void CQZSCommServerBlock::ReleaseSessionSeal() {
    if (m_pBlock != nullptr)
        m_pBlock->ReleaseSeal();
}

void CQZSCommServerBlock::CopyTransportBlock(CQZSCommServerBlock const& other, bool clearSockets) {
    Comm_server_block* parent = nullptr;
    if (m_pBlock != nullptr) {
        parent = m_pBlock->pParent;
        // Released before the copy is taken, so other has to be a different object; operator=
        // returns early for that reason.
        m_pBlock->ReleaseSeal();
    } else {
        m_pBlock = std::make_unique<Comm_server_block>();
    }
    // A source without a transport block counts as a failed copy and ends in the assertion below.
    int const copied =
        other.m_pBlock != nullptr ? m_pBlock->CopyFrom(other.m_pBlock.get(), true) : -1;
    m_pBlock->pParent = parent;
    // Zeroing closes nothing, so connections this block held must be closed or given back before a
    // copy. After a failed copy the descriptors are dropped even when sharing was asked for.
    if (clearSockets || copied != 0) {
        // Two blocks never own one connection.
        m_pBlock->iControlSocket = 0;
        m_pBlock->iDataSocket = 0;
    }
    // Thrown last, so whoever catches it finds the parent link restored and no descriptors in the
    // block.
    if (copied != 0)
        CQZSThrowAssertion("CopyCommServerBlock failed.", -1, copied, typeid(this).name(), kSource,
                           __LINE__);
}

void CQZSCommServerBlock::CopyCommServerBlock(CQZSCommServerBlock const& other) {
    // The Vault name, the manager, the pooling switch and the slots of this object stay as they
    // are.
    CopyTransportBlock(other, true);
}

CQZSCommServerBlock& CQZSCommServerBlock::operator=(CQZSCommServerBlock const& other) {
    if (this == &other)
        return *this;
    // The slots and the pooling switch are not copied: shared connections can go back to the pool
    // only through the object that borrowed them. If the transport copy throws, the name and the
    // manager have already changed.
    m_VaultName = other.m_VaultName;
    m_pVaults = other.m_pVaults;
    CopyTransportBlock(other, false);
    return *this;
}

void CQZSCommServerBlock::LinkParent(CQZSCommServerBlock const* parent) {
    if (parent == nullptr)
        return;
    if (m_pBlock == nullptr)
        m_pBlock = std::make_unique<Comm_server_block>();
    // Stores the address of the parent's transport block, not of the parent object, so that block
    // has to outlive the link. Init builds a fresh block with no parent, so linking comes after
    // Init.
    m_pBlock->pParent = parent->m_pBlock.get();
}

long CQZSCommServerBlock::SetAddress(CQZGIP const& address) {
    if (m_pBlock == nullptr)
        return -1;
    CopyText(m_pBlock->szServerAddress, address.GetValue().Cstr());
    return 0;
}

long CQZSCommServerBlock::RefreshVaultAddress() {
    if (m_pBlock == nullptr || m_VaultName.Length() == 0 || m_pVaults == nullptr)
        return -1;
    CQZGIP address;
    long const result = m_pVaults->GetVaultCurrentAddress(m_VaultName, address);
    if (result < 0)
        return result;
    CopyText(m_pBlock->szServerAddress, address.GetValue().Cstr());
    return 0;
}

// The member pointer selects which time-out is read; 20 seconds become 20000 milliseconds. Both
// callers write the same lRequestTimeout, so the later call wins, and ApplyTimeout brings back the
// normal value after a switch.
long CQZSCommServerBlock::ApplyTimeoutOf(std::uint64_t SQZGVaultDetails::*seconds) {
    if (m_pBlock == nullptr || m_VaultName.Length() == 0 || m_pVaults == nullptr)
        return -1;
    SQZGVaultDetails details;
    long const result = m_pVaults->GetVaultDetails(m_VaultName, details);
    if (result < 0)
        return result;
    m_pBlock->lRequestTimeout = static_cast<std::int64_t>(details.*seconds) * 1000;
    return 0;
}

long CQZSCommServerBlock::ApplyTimeout() {
    return ApplyTimeoutOf(&SQZGVaultDetails::Timeout);
}

long CQZSCommServerBlock::ApplySwitchVaultAddressTimeout() {
    return ApplyTimeoutOf(&SQZGVaultDetails::SwitchVaultAddressTimeout);
}

CQZSSocketPooling* CQZSCommServerBlock::Pool(long& error) {
    // A non-null result also proves that m_pBlock exists, which AcquireSockets and SaveSockets
    // rely on when they use it unchecked. A missing manager, transport block or pool gives the
    // same error.
    CQZSSocketPooling* pool = m_pVaults != nullptr && m_pBlock != nullptr
                                  ? m_pVaults->GetSocketPool(m_VaultName)
                                  : nullptr;
    error = pool != nullptr ? 0 : g_ThreadError.GetRef().SetError("QZSVM006E", m_VaultName.Cstr());
    return pool;
}

long CQZSCommServerBlock::AcquireSockets() {
    if (m_bSocketPooling == 0)
        return 0;
    long result = 0;
    CQZSSocketPooling* pool = Pool(result);
    if (pool == nullptr)
        return result;
    int descriptor = CQZSSocketPooling::kNoSocket;
    result = pool->GetSocket(m_ControlSlot, descriptor);
    if (result != 0)
        return result;
    // Stored before the data connection is requested, because the failure path below gives back
    // whatever iControlSocket holds.
    m_pBlock->iControlSocket = FromPool(descriptor);
    descriptor = CQZSSocketPooling::kNoSocket;
    result = pool->GetSocket(m_DataSlot, descriptor);
    if (result != 0) {
        // The control slot goes back: a failed data socket must not cost
        // the pool a slot.
        GiveBack(*pool, m_ControlSlot, m_pBlock->iControlSocket, false);
        return result;
    }
    m_pBlock->iDataSocket = FromPool(descriptor);
    // An absolute time in seconds, shared by both connections and renewed with each successful
    // acquire.
    std::int64_t const expiry =
        static_cast<std::int64_t>(std::time(nullptr)) + kBorrowedExpirySeconds;
    m_pBlock->tControlExpiry = expiry;
    m_pBlock->tDataExpiry = expiry;
    return 0;
}

long CQZSCommServerBlock::GiveBack(CQZSSocketPooling& pool, int& slot, int& descriptor,
                                   bool keepDescriptor) {
    if (slot < 0)
        return 0;  // nothing held
    // Example with slot 3 and descriptor 12: normally the pool gets (3, 12) and the block's
    // descriptor becomes 0; with keepDescriptor the pool gets (3, kNoSocket) and the block still
    // holds 12.
    int back = keepDescriptor ? CQZSSocketPooling::kNoSocket : ToPool(descriptor);
    long const result = pool.ReleaseSocket(static_cast<std::uint32_t>(slot), back);
    // Cleared even when the pool reports an error, so a repeated call finds nothing held and
    // returns 0.
    slot = -1;
    if (!keepDescriptor)
        descriptor = 0;
    return result;
}

long CQZSCommServerBlock::SaveSockets(bool keepControl) {
    if (m_bSocketPooling == 0)
        return 0;
    long result = 0;
    CQZSSocketPooling* pool = Pool(result);
    if (pool == nullptr)
        return result;
    // The result is not looked at, so the data slot goes back even if this one fails. Only the
    // control connection can be kept.
    GiveBack(*pool, m_ControlSlot, m_pBlock->iControlSocket, keepControl);
    return GiveBack(*pool, m_DataSlot, m_pBlock->iDataSocket, false);
}

long CQZSCommServerBlock::SaveSocketsIntoPool() {
    return SaveSockets(false);
}

long CQZSCommServerBlock::SaveSocketsIntoPoolKeepControl() {
    return SaveSockets(true);
}

void CQZSCommServerBlock::CloseSocket() {
    if (m_pBlock == nullptr)
        return;
    if (m_pBlock->iControlSocket != 0) {
        CQZSTrace(SQZSTraceContext(), typeid(this).name(), kSource, __LINE__,
                  "closing control socket [%d]", m_pBlock->iControlSocket);
        ::close(m_pBlock->iControlSocket);
    }
    if (m_pBlock->iDataSocket != 0) {
        CQZSTrace(SQZSTraceContext(), typeid(this).name(), kSource, __LINE__,
                  "closing data socket [%d]", m_pBlock->iDataSocket);
        ::close(m_pBlock->iDataSocket);
    }
    // With both at 0 a second call closes nothing, and a later SaveSocketsIntoPool returns the
    // slots as empty instead of handing the pool closed descriptors.
    m_pBlock->iControlSocket = 0;
    m_pBlock->iDataSocket = 0;
}

long CQZSCommServerBlock::EncodeSessionKey(CQZGCryptoKeyGen& key, CQZGBuffer& out,
                                           std::unique_ptr<ISymmetricSeal>& seal) {
    // The step number in the error tells where the move stopped: 2 buffer, 3 export, 4 encryption,
    // 5 clone.
    auto fail = [](int step, long code) {
        return g_ThreadError.GetRef().SetError("QZSTM030E", step, static_cast<int>(code));
    };
    int const size = GetSessionKeyMaterialSize();
    // Holds the key state in plain form, hence the destructable buffer. A size other than the one
    // requested is treated as a failure.
    CQZGDestructableBuffer state(static_cast<unsigned long>(size));
    if (state.GetSize() != static_cast<unsigned long>(size))
        return fail(2, 2);
    int const exported = m_pBlock != nullptr
                             ? GetSessionKeyMaterial(m_pBlock.get(), static_cast<unsigned>(size),
                                                     static_cast<unsigned char*>(state))
                             : -1;
    // A missing transport block shows up here as -1, so the code below may use m_pBlock unchecked.
    if (exported != 0)
        return fail(3, exported);
    long const encrypted = key.Encrypt(state, out);
    if (encrypted != 0)
        return fail(4, encrypted);
    // Up to here a failure leaves the block's key in place. From here on the key exists only
    // encrypted in out, even if the clone then fails.
    OPENSSL_cleanse(m_pBlock->SessionKey, sizeof m_pBlock->SessionKey);
    ISymmetricSeal* own = m_pBlock->GetSeal();
    // Has to come before Clone, so that the seal handed to the caller carries no keys.
    own->ClearKey();
    VQCRYPTO_STATUS code = 0;
    std::unique_ptr<ISymmetricSeal> clone(own->Clone(&code));
    // A null clone with status 0 is reported as -1, so the error never carries a success code.
    if (clone == nullptr)
        return fail(5, code != 0 ? code : -1);
    seal = std::move(clone);
    m_pBlock->ReleaseSeal();
    return 0;
}

long CQZSCommServerBlock::DecodeSessionKey(CQZGCryptoKeyGen& key, CQZGBuffer const& in,
                                           ISymmetricSeal* seal) {
    auto fail = [](int step, long code) {
        return g_ThreadError.GetRef().SetError("QZSTM031E", step, static_cast<int>(code));
    };
    CQZGDestructableBuffer state;
    // Step 1 is the decryption; a missing transport block, an empty key state and a failed import
    // all report step 2.
    long const decrypted = key.Decrypt(in, state);
    if (decrypted != 0)
        return fail(1, decrypted);
    if (m_pBlock == nullptr)
        return fail(2, -1);
    // An empty state never reaches the import and counts as -1.
    int const imported =
        state.GetSize() != 0
            ? SetSessionKeyMaterial(static_cast<unsigned>(state.GetSize()),
                                    static_cast<unsigned char*>(state), m_pBlock.get(), seal)
            : -1;
    if (imported != 0)
        return fail(2, imported);
    return 0;
}
