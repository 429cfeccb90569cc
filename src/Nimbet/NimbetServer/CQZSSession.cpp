/*
 * Keeps the state of one user's connection to a Vault and shares it among the instances that run
 * the calls. The master m_CommBlock is filled by a logon, and m_SyncGeneration numbers its
 * versions: a recorded logon raises the number, SyncSessionInstance copies the master to an
 * instance with a lower one, and UpdateFromSessionInstance copies back from an instance that is
 * level. m_Lock guards this state. Methods that change the instance list take no lock themselves
 * and need it held by their caller, which Acquire and Release do across several calls.
 */
#include "Nimbet/NimbetServer/CQZSSession.h"

#include <cstdio>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGExceptionAssertion.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogsMgr.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCryptoKeyGen.h"
#include "Nimbet/NimbetServer/CQZSCachedVQSVC.h"
#include "Nimbet/NimbetServer/CQZSFileHelpers.h"
#include "Nimbet/NimbetServer/CQZSSessionInstance.h"
#include "Nimbet/NimbetServer/CQZSVQSVCFileBlock.h"
#include "Nimbet/NimbetServer/CQZSVQSVCFileWrite.h"
#include "Nimbet/NimbetServer/CQZSVaultAgentMgr.h"
#include "Nimbet/NimbetServer/CQZSVaultMgr.h"
#include "Nimbet/NimbetServer/ServerBase/CQZSClock.h"
#include "Nimbet/NimbetServer/ServerBase/CQZSFlatMetaDataCache.h"
#include "Nimbet/NimbetServer/ServerBase/CQZSMDCSafes.h"
#include "Nimbet/NimbetServer/ServerBase/CQZSMDCSafesUserPersonal.h"
#include "Nimbet/NimbetServer/ServerBase/CQZSMetaDataCacheDirty.h"
#include "Nimbet/NimbetServer/ServerBase/CQZSTreeMetaDataCache.h"
#include "Owbui/Authentication/ClientAuth.h"

namespace {

constexpr char kSourceFile[] = "Nimbet/NimbetServer/CQZSSession";
using Opt = SQZGSessionCharacters;

// Holds the session lock for reading or writing while it lives.
class LockHold {
public:
    // The destructor releases in either mode, also when an exception such as that of
    // ThrowNotLoggedOn leaves the scope.
    LockHold(CQZGRWLock& lock, bool write) : m_Lock(lock) {
        if (write)
            m_Lock.LockForWrite();
        else
            m_Lock.LockForRead();
    }
    ~LockHold() { m_Lock.ReleaseLock(); }
    LockHold(LockHold const&) = delete;
    LockHold& operator=(LockHold const&) = delete;

private:
    CQZGRWLock& m_Lock;
};

std::int64_t NowMicros() {
    return CQZSClock::Now().uSeconds();
}

// The SHA-256 digest of a key's bytes into `out` (wiped on release); false
// when the digest cannot be made.
bool KeyDigest(CQZGDestructableBuffer const& key, CQZGDestructableBuffer& out) {
    // Sized for the largest digest OpenSSL makes; SHA-256 fills 32 bytes of it, and only `length`
    // bytes are loaded.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    bool const made = EVP_Digest(static_cast<unsigned char*>(key), key.GetSize(), digest, &length,
                                 EVP_sha256(), nullptr) == 1;
    if (made)
        out.Load(reinterpret_cast<char const*>(digest), length);
    // Wiped on both outcomes, so no digest bytes stay in this buffer.
    OPENSSL_cleanse(digest, sizeof digest);
    return made;
}

// Whole seconds from a stamp in microseconds to now (0: unset = the epoch).
std::int64_t SecondsSince(std::int64_t micros) {
    // Division drops the fraction: 1999999 microseconds count as 1 second.
    return (NowMicros() - micros) / 1000000;
}

// Null before the agent manager is initialized; the time tests then use their built-in 540 or 1800
// seconds.
SQZGServerInfraGlobal const* InfraGlobal() {
    if (!CQZSVaultAgentMgr::IsInitialized())
        return nullptr;
    return &CQZSVaultAgentMgr::GetInstance()->GetInfraGlobal();
}

IQZSVaultDirectory* Vaults() {
    if (!CQZSVaultAgentMgr::IsInitialized())
        return nullptr;
    return CQZSVaultAgentMgr::GetInstance()->GetVaultMgr();
}

}  // namespace

// A constructor has no return value, so a failed set-up of the communication block is kept in
// m_InitResult. A parent user name marks the session as a child (marker 3), which changes its log
// line here and leaves it without an m_pMDCSafes of its own.
CQZSSession::CQZSSession(MuscleString const& vaultName, MuscleString const& credFileName,
                         CQZGI18NString const& userName, CQZGI18NString const& parentUserName,
                         SQZGSessionCharacters const& characters, std::int32_t sessionType)
    : m_ChildMarker(parentUserName.IsEmpty() ? 0 : 3),
      m_UserName(userName),
      m_VaultName(vaultName.Cstr()),
      m_ParentUserName(parentUserName),
      m_SessionType(sessionType),
      m_Characters(characters),
      m_pCached(std::make_unique<CQZSCachedVQSVCContainer>()) {
    if (credFileName.Length() != 0)
        m_pCredFileName = std::make_unique<CQZGUnixFSFileName>(credFileName.Cstr());
    m_LastAccessTime.store(NowMicros());
    PrepareLog(__LINE__);
    if (m_ChildMarker == 3)
        CQZGLogsMgr::GetInstance()->Write(8, "New Child Session created for Agent Session [%s].",
                                          m_ParentUserName.GetUTF8());
    else
        CQZGLogsMgr::GetInstance()->Write(8, "%s", "New Session created.");
    if (IQZSVaultDirectory* vaults = Vaults())
        m_InitResult = m_CommBlock.Init(*vaults, vaultName, userName, IsSocketPooling() ? 1 : 0,
                                        GetCommOption400() ? 1 : 0, GetCommOption800() ? 1 : 0, -1);
    else
        m_InitResult = g_ThreadError.GetRef().SetError("QZSVM006E", vaultName.Cstr());
    // A session without Safes cache has no files cache (the invariants of
    // ApplyCharacteristics), except that SessionDontUseFilesMetaDataCache
    // leaves the files cache out at creation.
    ApplyCharacteristics(m_Characters);
    // Must follow ApplyCharacteristics, which may have just built these two; the Safes caches
    // stay.
    if ((m_Characters.SessionOptions & Opt::SessionDontUseFilesMetaDataCache) != 0) {
        m_pMDCDirty.reset();
        m_pMDCFiles.reset();
    }
}

CQZSSession::~CQZSSession() = default;

void CQZSSession::PrepareLog(int line) const {
    CQZGLogsMgr::GetInstance()->PrepareWriter(
        MuscleString("Nimb"), MuscleString("CQZSSession"), MuscleString(kSourceFile), line,
        Stringic(m_UserName.GetUTF8()), m_VaultName, Stringic(), MuscleString());
}

// The flag alone is not enough: the session also needs key material, either a seal in the
// communication block or the encoded state that StoreSessionKey saved. Takes no lock, so the
// caller holds m_Lock; IsLoggedOnLocked is for callers that do not.
bool CQZSSession::IsLoggedOn() const {
    return m_bLoggedOn && (m_CommBlock.HasSessionSeal() || m_SavedState.Size() != 0);
}

bool CQZSSession::IsLoggedOnLocked() {
    LockHold hold(m_Lock, false);
    return IsLoggedOn();
}

MuscleString CQZSSession::GetVaultName() const {
    return MuscleString(m_VaultName.Cstr());
}

MuscleString CQZSSession::GetIdentifierText() const {
    char text[32];
    std::snprintf(text, sizeof text, "%p", static_cast<void const*>(this));
    return MuscleString(text);
}

bool CQZSSession::CopyCredFileName(CQZGUnixFSFileName& out) const {
    if (m_pCredFileName == nullptr)
        return false;
    out = *m_pCredFileName;
    return true;
}

void CQZSSession::CopyLogonInfo(SQZGLogonInfo& out) {
    LockHold hold(m_Lock, false);
    out = m_LogonInfo;
    // The caller's copy carries no session key, whatever m_LogonInfo holds.
    out.SessionKeyKey.Clear();
}

// ---- Characteristics and metadata caches --------------------------------------------

SQZGSessionCharacters CQZSSession::SetCharacteristics(SQZGSessionCharacters const& characters) {
    LockHold hold(m_Lock, true);
    m_Characters = characters;
    m_CommBlock.SetSocketPooling(IsSocketPooling() ? 1 : 0);
    ApplyCharacteristics(m_Characters);
    return m_Characters;
}

// The caches depend on each other: without the metadata cache option there are none at all, and
// without a personal Safes cache there is no files cache. The steps go in that order, so the files
// part can rely on the settled personal cache. Caches that remain are given the new period and are
// not rebuilt. The caller holds the write lock, except in the constructor, where no other thread
// knows the object yet.
void CQZSSession::ApplyCharacteristics(SQZGSessionCharacters const& c) {
    if ((c.SessionOptions & Opt::UseMetaDataCache) == 0) {
        m_pMDCDirty.reset();
        m_pMDCFiles.reset();
        m_pMDCPersonal.reset();
        m_pMDCSafes.reset();
        return;
    }
    // The personal period decides for both Safes caches: with it at 0 and MetaDataCacheTime at 60,
    // both go, and the test further down then drops the files cache despite the 60.
    if (c.MDCSafesUserPersonalEntriesExpirationPeriod == 0) {
        m_pMDCPersonal.reset();
        m_pMDCSafes.reset();
    } else if (m_pMDCSafes != nullptr) {
        m_pMDCSafes->SetExpirationPeriod(
            static_cast<std::int64_t>(c.MDCSafesEntriesExpirationPeriod));
        if (m_pMDCPersonal != nullptr)
            m_pMDCPersonal->SetExpirationPeriod(
                static_cast<std::int64_t>(c.MDCSafesUserPersonalEntriesExpirationPeriod));
    } else {
        // A child gets no m_pMDCSafes, so applying characteristics to it again comes back to this
        // branch; hence the test below for a personal cache that already exists.
        if (m_ChildMarker != 3)
            m_pMDCSafes = std::make_unique<CQZSMDCSafes>(
                static_cast<std::int64_t>(c.MDCSafesEntriesExpirationPeriod), this);
        auto const personalPeriod =
            static_cast<std::int64_t>(c.MDCSafesUserPersonalEntriesExpirationPeriod);
        if (m_pMDCPersonal != nullptr)
            m_pMDCPersonal->SetExpirationPeriod(personalPeriod);
        else
            m_pMDCPersonal = std::make_unique<CQZSMDCSafesUserPersonal>(personalPeriod, this);
    }
    if (m_pMDCPersonal == nullptr || c.MetaDataCacheTime == 0) {
        m_pMDCDirty.reset();
        m_pMDCFiles.reset();
        return;
    }
    auto const cacheTime = static_cast<std::int64_t>(c.MetaDataCacheTime);
    // The flat or tree form is chosen only when the cache is made; a live cache keeps its form and
    // gets just the new time.
    if (m_pMDCFiles != nullptr) {
        m_pMDCFiles->SetExpirationPeriod(cacheTime);
        return;
    }
    if ((c.SessionOptions & Opt::SessionFlatFilesMetaDataCache) != 0)
        m_pMDCFiles = std::make_unique<CQZSFlatMetaDataCache>(cacheTime, this);
    else
        m_pMDCFiles = std::make_unique<CQZSTreeMetaDataCache>(cacheTime, this);
    m_pMDCDirty = std::make_unique<CQZSMetaDataCacheDirty>();
}

bool CQZSSession::IsUseMetaDataCache() const {
    return (m_Characters.SessionOptions & Opt::UseMetaDataCache) != 0;
}
bool CQZSSession::IsDontUseFilesMetaDataCache() const {
    return (m_Characters.SessionOptions & Opt::SessionDontUseFilesMetaDataCache) != 0;
}
bool CQZSSession::IsSocketPooling() const {
    return (m_Characters.SessionOptions & Opt::SessionUseSocketPooling) != 0;
}
bool CQZSSession::IsFlatMetaDataCache() const {
    return (m_Characters.SessionOptions & Opt::SessionFlatFilesMetaDataCache) != 0;
}
bool CQZSSession::GetCommOption400() const {
    return (m_Characters.SessionOptions & Opt::SessionTcpNoDelayForFiles) != 0;
}
bool CQZSSession::GetCommOption800() const {
    return (m_Characters.SessionOptions & Opt::SessionAbandonStalledRequests) != 0;
}

// Does not return. The exception is given the thread's error object, which must therefore be
// filled first.
void CQZSSession::ThrowNotLoggedOn(int line) {
    PrepareLog(line);
    g_ThreadError.GetRef().SetError("QZSTM006E");
    throw CQZGExceptionAssertion(&g_ThreadError.GetRef(), MuscleString("CQZSSession"),
                                 MuscleString("Nimb"), CQZGUnixFSFileName(kSourceFile), line);
}

// Returns the files cache in either form, or null when there is none. The lock covers only the
// logon test; the raw pointer stays valid only until a SetCharacteristics drops the cache. Throws
// when not logged on.
IQZSMetaDataCache* CQZSSession::GetMDCFilesFlat() {
    bool loggedOn;
    {
        LockHold hold(m_Lock, false);
        loggedOn = IsLoggedOn();
    }
    if (!loggedOn)
        ThrowNotLoggedOn(__LINE__);
    return m_pMDCFiles.get();
}

CQZSMetaDataCacheDirty* CQZSSession::GetMetaDataCacheDirty() {
    bool loggedOn;
    {
        LockHold hold(m_Lock, false);
        loggedOn = IsLoggedOn();
    }
    if (!loggedOn)
        ThrowNotLoggedOn(__LINE__);
    // The dirty record is made for both forms, but callers get it only for the tree form.
    return IsFlatMetaDataCache() ? nullptr : m_pMDCDirty.get();
}

void CQZSSession::ClearSafesCaches() {
    LockHold hold(m_Lock, true);
    ClearSafesCachesNoLock();
}

// For callers that already hold the write lock, such as RecordLogoff. The caches are emptied, not
// removed.
void CQZSSession::ClearSafesCachesNoLock() {
    if (m_pMDCSafes != nullptr)
        m_pMDCSafes->Clear();
    if (m_pMDCPersonal != nullptr)
        m_pMDCPersonal->Clear();
}

long CQZSSession::MDCFilesFlatGC() {
    LockHold hold(m_Lock, true);
    PrepareLog(__LINE__);
    CQZGLogsMgr::GetInstance()->Write(32, "Start GC MDCFilsFlat for session [%s]",
                                      m_UserName.GetUTF8());
    if (!IsLoggedOn())
        ThrowNotLoggedOn(__LINE__);
    long const result = m_pMDCFiles != nullptr ? m_pMDCFiles->GarbageCollector() : 0;
    PrepareLog(__LINE__);
    CQZGLogsMgr::GetInstance()->Write(32, "Done GC MDCFilsFlat for session [%s]",
                                      m_UserName.GetUTF8());
    return result;
}

// ---- Logon and logoff ---------------------------------------------------------------

void CQZSSession::LockLogon() {
    m_LogonLock.Lock();
    ++m_LogonHeld;
}

void CQZSSession::UnlockLogon() {
    // An unlock without a matching lock is ignored. The count falls before the release, while the
    // lock is still held.
    if (m_LogonHeld.load() <= 0)
        return;
    --m_LogonHeld;
    m_LogonLock.Release();
}

// The caller holds the write lock. The master block is replaced before the generation rises: with
// the number going from 4 to 5, an instance at 4 copies the new state at its next sync.
void CQZSSession::RecordLogonNoLock(std::int32_t sessionID, SQZGLogonInfo const& info,
                                    CQZGI18NString const& loggedOnUser,
                                    CQZSCommServerBlock& block) {
    m_LoggedOnUserName = loggedOnUser;
    m_CommBlock.CopyCommServerBlock(block);
    ++m_SyncGeneration;
    m_bLoggedOn = true;
    if (m_pMDCPersonal != nullptr)
        m_pMDCPersonal->MarkAllSafesClosed();
    m_SessionID = sessionID;
    m_LogonInfo = info;
    // The session key and a partial impersonation's key go only to the
    // logon's caller.
    m_LogonInfo.SessionKeyKey.Clear();
    m_LogonInfo.PartialImpersonationSymEncryptionKey.Clear();
}

// With alreadyLoggedOn the stored logon and the generation stay as they are; the instance, the
// client name and the password flag are updated all the same. `options` returns the session
// options as read under the lock.
long CQZSSession::RecordLogon(std::int32_t sessionID, SQZGLogonParms const& parms,
                              SQZGLogonInfo const& info, CQZGI18NString const& loggedOnUser,
                              bool alreadyLoggedOn, CQZSCommServerBlock& block,
                              CQZSSessionInstance* instance, std::uint64_t& options,
                              bool twoPasswordsInCredFile) {
    LockHold hold(m_Lock, true);
    options = m_Characters.SessionOptions;
    if (!alreadyLoggedOn)
        RecordLogonNoLock(sessionID, info, loggedOnUser, block);
    // Level with the session, the instance that logged on is not overwritten by its next sync and
    // may pass changes back through UpdateFromSessionInstance.
    if (instance != nullptr)
        instance->SetSyncGeneration(m_SyncGeneration.load());
    m_ClientApp = MuscleString(parms.ClientID.Cstr());
    m_bTwoPasswordsInCredFile = twoPasswordsInCredFile;
    return 0;
}

long CQZSSession::RecordLogonAs(std::int32_t sessionID, Stringic const& clientApp,
                                SQZGLogonInfo const& info, CQZGI18NString const& loggedOnUser,
                                CQZSCommServerBlock& block, CQZSSessionInstance* instance,
                                std::uint64_t& options) {
    LockHold hold(m_Lock, true);
    options = m_Characters.SessionOptions;
    RecordLogonNoLock(sessionID, info, loggedOnUser, block);
    if (instance != nullptr)
        instance->SetSyncGeneration(m_SyncGeneration.load());
    // Session ID 4 takes the client name from the parent instance's session and ignores
    // `clientApp`; with other IDs an empty `clientApp` leaves the old name.
    if (sessionID == 4) {
        CQZSSessionInstance* parent = instance != nullptr ? instance->GetParentInstance() : nullptr;
        if (parent != nullptr && parent->GetSession() != nullptr)
            m_ClientApp = parent->GetSession()->GetClientApp();
    } else if (clientApp.Length() != 0) {
        m_ClientApp = MuscleString(clientApp.Cstr());
    }
    return 0;
}

// m_bLoggedOn goes false here, which alone makes IsLoggedOn false even while a saved key state
// remains. A null instance skips the copy of the block.
long CQZSSession::RecordLogoff(CQZSSessionInstance* instance) {
    LockHold hold(m_Lock, true);
    if (instance != nullptr)
        m_CommBlock.CopyCommServerBlock(instance->GetCommServerBlock());
    m_bLoggedOn = false;
    ResetInstancesLogonCalled();
    ClearSafesCachesNoLock();
    return 0;
}

int CQZSSession::GetLogonCalledInstancesCount() {
    LockHold hold(m_Lock, false);
    return CountLogonCalledInstances();
}

int CQZSSession::CountLogonCalledInstances() const {
    int count = 0;
    for (CQZSSessionInstance* instance : m_Instances)
        if (instance->IsLogonCalled())
            ++count;
    return count;
}

void CQZSSession::ResetInstancesLogonCalled() {
    for (CQZSSessionInstance* instance : m_Instances)
        instance->SetLogonCalled(false);
}

// ---- Instances and synchronisation ------------------------------------------------------

long CQZSSession::Acquire() {
    // On success the write lock stays held after the return, until Release. On -1 it has already
    // been released, so only a caller that got 0 may call Release.
    m_Lock.LockForWrite();
    if (m_bEnding) {
        m_Lock.ReleaseLock();
        return -1;
    }
    m_bAcquired = true;
    return 0;
}

void CQZSSession::Release() {
    if (!m_bAcquired)
        return;
    // Cleared while the lock is still held; after the release the next Acquire may already have
    // set it.
    m_bAcquired = false;
    m_Lock.ReleaseLock();
}

// Needs the session lock, which it does not take. The instance is owned by a unique_ptr until it
// enters the list, so a failing Init destroys it and leaves the list untouched, though `result` is
// partly filled by then.
CQZSSessionInstance* CQZSSession::CreateSessionInstance(
    SQZGSessionInstanceCharacters const& characters, CQZSSessionInstance* parent,
    SQZGSessionFactoryResult& result) {
    auto instance = std::make_unique<CQZSSessionInstance>(this, characters);
    CQZSSessionInstance* made = instance.get();
    result.SessionCharacters = m_Characters;
    FillFactoryResult(result);
    if (IQZSVaultDirectory* vaults = Vaults()) {
        long const init = made->GetCommServerBlock().Init(
            *vaults, GetVaultName(), m_UserName, IsSocketPooling() ? 1 : 0,
            GetCommOption400() ? 1 : 0, GetCommOption800() ? 1 : 0,
            m_CommBlock.GetMaxServiceDuration());
        if (init != 0)
            return nullptr;
    }
    Comm_server_block* own = made->GetCommServerBlock().GetCommBlock();
    Comm_server_block const* master = m_CommBlock.GetCommBlock();
    if (own != nullptr && master != nullptr)
        own->SessionInfo = master->SessionInfo;
    made->SetParentInstance(parent);
    made->SetSessionInstanceCharacters(characters);
    result.bLoggedOn = made->IsLogonCalled();
    if (parent != nullptr && m_ClientApp.Length() == 0 && parent->GetSession() != nullptr)
        m_ClientApp = parent->GetSession()->GetClientApp();
    // The list holds a raw pointer. RemoveSessionInstance and ExpireIfIdle take it out without
    // deleting it, so the instance is left to their callers.
    m_Instances.push_back(instance.release());
    ++m_InstanceCount;
    m_LastAccessTime.store(NowMicros());
    return made;
}

void CQZSSession::RemoveSessionInstance(CQZSSessionInstance* instance, bool& last,
                                        bool& logoffNeeded) {
    last = false;
    logoffNeeded = false;
    for (auto it = m_Instances.begin(); it != m_Instances.end(); ++it) {
        if (*it == instance) {
            m_Instances.erase(it);
            --m_InstanceCount;
            break;
        }
    }
    if (m_InstanceCount.load() != 0)
        return;
    // From here on Acquire refuses the session, so it cannot gain an instance that way while it is
    // being ended.
    m_bEnding = true;
    last = true;
    // Only the instance removed last is asked, and for a caller-managed session no logoff is
    // requested.
    logoffNeeded =
        instance->IsLogonCalled() && (m_Characters.SessionOptions & Opt::SessionCallerManaged) == 0;
}

long CQZSSession::UpdateFromSessionInstance(CQZSSessionInstance* instance) {
    LockHold hold(m_Lock, true);
    // An instance that is not level is ignored: with the session at 7, one at 6 changes nothing,
    // while one at 7 is copied and both move to 8.
    if (instance->GetSyncGeneration() != m_SyncGeneration.load())
        return 0;
    m_CommBlock.CopyCommServerBlock(instance->GetCommServerBlock());
    instance->SetSyncGeneration(++m_SyncGeneration);
    return 0;
}

long CQZSSession::SyncSessionInstance(CQZSSessionInstance* instance) {
    LockHold hold(m_Lock, false);
    return SyncSessionInstanceLocked(instance);
}

// The caller holds m_Lock at least for reading: the session is only read, and the writes go to the
// instance.
long CQZSSession::SyncSessionInstanceLocked(CQZSSessionInstance* instance) {
    std::int64_t const generation = m_SyncGeneration.load();
    if (instance->GetSyncGeneration() >= generation)
        return 0;
    PrepareLog(__LINE__);
    CQZGLogsMgr::GetInstance()->Write(8, "%s", "Synchronizing with session.");
    instance->GetCommServerBlock().CopyCommServerBlock(m_CommBlock);
    instance->SetSyncGeneration(generation);
    instance->SetSessionInstanceCharacters(instance->GetSessionInstanceCharacters());
    return 0;
}

long CQZSSession::CopyCommStateTo(CQZSCommServerBlock& block) {
    LockHold hold(m_Lock, false);
    block.CopyCommServerBlock(m_CommBlock);
    return 0;
}

// ---- Session key ---------------------------------------------------------------------------

long CQZSSession::StoreSessionKey(CQZSCommServerBlock& block, CQZGCryptoKeyGen& key) {
    LockHold hold(m_Lock, true);
    // Encoded into locals first, so a failing EncodeSessionKey leaves the earlier saved state in
    // place. The session stores the encoded state, its seal and a digest of the key, not the key
    // itself.
    CQZGBuffer state;
    std::unique_ptr<ISymmetricSeal> seal;
    long const result = block.EncodeSessionKey(key, state, seal);
    if (result != 0)
        return result;
    m_SavedState = state;
    m_pSavedSeal = std::move(seal);
    if (!KeyDigest(key, m_SessionKeyDigest)) {
        PrepareLog(__LINE__);
        return g_ThreadError.GetRef().SetError("QZSTM045E");
    }
    return 0;
}

bool CQZSSession::IsStoredSessionKey(CQZGDestructableBuffer const* key) {
    LockHold hold(m_Lock, false);
    if (m_SessionKeyDigest.GetSize() == 0)
        return true;
    CQZGDestructableBuffer digest;
    if (key == nullptr || !KeyDigest(*key, digest) ||
        digest.GetSize() != m_SessionKeyDigest.GetSize())
        return false;
    // The size test above gives both buffers the same length; CRYPTO_memcmp then takes the same
    // time wherever the first difference lies.
    return CRYPTO_memcmp(static_cast<unsigned char*>(digest),
                         static_cast<unsigned char*>(m_SessionKeyDigest), digest.GetSize()) == 0;
}

long CQZSSession::VerifySessionKey(CQZGDestructableBuffer const* key, CQZSCommServerBlock& block,
                                   bool& restored) {
    // Stays false when the session is not caller-managed, although the result is 0; a caller must
    // read it to learn whether the block received a key.
    restored = false;
    LockHold hold(m_Lock, false);
    if ((m_Characters.SessionOptions & Opt::SessionCallerManaged) == 0)
        return 0;
    if (key == nullptr) {
        PrepareLog(__LINE__);
        return g_ThreadError.GetRef().SetError("QZSTM032E");
    }
    CQZGCryptoKeyGen keyGen(*key);
    if (block.DecodeSessionKey(keyGen, m_SavedState, m_pSavedSeal.get()) != 0) {
        PrepareLog(__LINE__);
        return g_ThreadError.GetRef().SetError("QZSTM045E");
    }
    restored = true;
    return 0;
}

// ---- Times and the periodic jobs' tests --------------------------------------------------------

void CQZSSession::SetLastTransactionTime() {
    m_LastTransactionTime.store(NowMicros());
}

// Kept apart from the transaction time: an access alone delays the idle test but not keep-alive.
void CQZSSession::Touch() {
    m_LastAccessTime.store(NowMicros());
}

bool CQZSSession::IsKeepAliveDue() {
    LockHold hold(m_Lock, false);
    std::uint64_t const options = m_Characters.SessionOptions;
    if ((options & Opt::SessionCallerManaged) != 0 || (options & Opt::SessionKeepAlive) == 0 ||
        !IsLoggedOn())
        return false;
    SQZGServerInfraGlobal const* settings = InfraGlobal();
    std::int64_t const interval = settings != nullptr ? settings->uiImAliveInterval : 540;
    // Strictly more than the interval: with 540, a session is due at 541 whole seconds, not at
    // 540. A transaction stamp still at 0 counts from the epoch and is due at once.
    return SecondsSince(m_LastTransactionTime.load()) > interval;
}

// There is no time test: an eligible session is due whenever it is asked, so the pace comes from
// how often the caller asks.
bool CQZSSession::IsPasswordChangeDue() {
    LockHold hold(m_Lock, false);
    std::uint64_t const options = m_Characters.SessionOptions;
    return (options & Opt::SessionCallerManaged) == 0 &&
           (options & Opt::SessionPeriodicPasswordChange) != 0 && IsLoggedOn();
}

bool CQZSSession::IsMDCFilesFlatGCApplicable() {
    LockHold hold(m_Lock, false);
    return GetSessionKind() != 3 && IsLoggedOn();
}

// Both stamps must be older than the limit. With 1800 seconds, a last transaction 2000 seconds ago
// and an access 100 seconds ago keep the session. A stamp of 0 is unset, and such a session does
// not expire.
bool CQZSSession::IsIdleExpired() const {
    if ((m_Characters.SessionOptions & Opt::SessionCollectWhenIdle) == 0)
        return false;
    std::int64_t const lastRun = m_LastTransactionTime.load();
    std::int64_t const lastAccess = m_LastAccessTime.load();
    if (lastRun == 0 || lastAccess == 0)
        return false;
    SQZGServerInfraGlobal const* settings = InfraGlobal();
    std::int64_t const life = settings != nullptr ? settings->uiIdleSessionTimeout : 1800;
    return SecondsSince(lastRun) > life && SecondsSince(lastAccess) > life;
}

// True means that the session's idle time has run out, even if busy or held instances stay behind.
// The caller holds the session lock; `dropped` receives the pointers taken off the list, which the
// caller has to end.
bool CQZSSession::ExpireIfIdle(std::vector<CQZSSessionInstance*>& dropped) {
    if (!IsIdleExpired())
        return false;
    // An instance that serves a call right now stays with the session (and
    // the session stays while it does), and so does a live child's parent
    // instance, which the child goes on using; the others go.
    for (auto it = m_Instances.begin(); it != m_Instances.end();) {
        if ((*it)->IsBusy() || (*it)->IsHeldByChild()) {
            ++it;
            continue;
        }
        dropped.push_back(*it);
        it = m_Instances.erase(it);
        --m_InstanceCount;
    }
    return true;
}

// ---- Open files -------------------------------------------------------------------------

std::int64_t CQZSSession::AddOpenFile(std::unique_ptr<SQZGFileHandle> record) {
    return m_OpenFiles.AddEntry(std::move(record));
}

// The table throws for an unknown handle; callers here get null. The shared pointer keeps a record
// usable even if CloseOpenFile removes it from the table meanwhile.
std::shared_ptr<SQZGFileHandle> CQZSSession::GetOpenFile(std::int64_t handle) {
    try {
        return m_OpenFiles.GetEntry(handle);
    } catch (CQZGExceptionAssertion const&) {
        return nullptr;
    }
}

Stringic CQZSSession::GetOpenFileSafeName(std::int64_t handle) {
    std::shared_ptr<SQZGFileHandle> const record = GetOpenFile(handle);
    return record != nullptr ? record->SafeName : Stringic();
}

CQZGVaultFileName CQZSSession::GetOpenFileVaultPath(std::int64_t handle) {
    std::shared_ptr<SQZGFileHandle> const record = GetOpenFile(handle);
    return record != nullptr ? QZSVaultFilePath(record->Folder.Cstr(), record->FileName.Cstr())
                             : CQZGVaultFileName();
}

// For an unknown handle only hasContext is set (to false); the other outputs stay untouched.
std::shared_ptr<SQZGFileHandle> CQZSSession::GetOpenFileInfo(
    std::int64_t handle, MuscleString& folder, MuscleString& path, MuscleString* narrow,
    OpenFileRecord& token, BlockWriteContext& context, CQZGI18NString& contextPath,
    bool& hasContext) {
    hasContext = false;
    std::shared_ptr<SQZGFileHandle> record = GetOpenFile(handle);
    if (record == nullptr)
        return nullptr;
    folder = MuscleString(record->Folder.Cstr());
    path = MuscleString(QZSVaultFilePath(record->Folder.Cstr(), record->FileName.Cstr()).Cstr());
    QZSNameOpenFile(*record, narrow, token);
    // CopyFetchInfo runs only if a seek state was set; hasContext then carries its answer.
    hasContext = record->bSeekSet && CopyFetchInfo(record->SeekState, context, contextPath);
    return record;
}

bool CQZSSession::CloseOpenFile(std::int64_t handle) {
    try {
        m_OpenFiles.DeleteEntry(handle);
        return true;
    } catch (CQZGExceptionAssertion const&) {
        return false;
    }
}

// ---- Interrupted stores ----------------------------------------------------------------

void CQZSSession::RememberInterruptedStore(std::string const& path, std::string const& digest) {
    // m_StoresLock guards just this map, so the three methods here do not touch m_Lock. A later
    // interruption at the same path replaces the digest.
    std::lock_guard<std::mutex> lock(m_StoresLock);
    m_InterruptedStores[path] = digest;
}

bool CQZSSession::IsInterruptedStoreOf(std::string const& path, std::string const& digest) {
    std::lock_guard<std::mutex> lock(m_StoresLock);
    auto const found = m_InterruptedStores.find(path);
    // An empty digest matches nothing, not even an empty stored one.
    return found != m_InterruptedStores.end() && !digest.empty() && found->second == digest;
}

void CQZSSession::ForgetInterruptedStore(std::string const& path) {
    std::lock_guard<std::mutex> lock(m_StoresLock);
    m_InterruptedStores.erase(path);
}

// ---- Derived sessions
// ------------------------------------------------------------------------------

CQZSAgentSession::CQZSAgentSession(MuscleString const& vaultName, MuscleString const& credFileName,
                                   CQZGI18NString const& userName,
                                   SQZGSessionCharacters const& characters)
    : CQZSSession(vaultName, credFileName, userName, CQZGI18NString(), characters, 0) {}

// `parent` must not be null: its Vault and user name go to the base constructor, and that user
// name, when not empty, makes the marker 3.
CQZSChildSession::CQZSChildSession(CQZSSession* parent, MuscleString const& credFileName,
                                   CQZGI18NString const& userName,
                                   SQZGSessionCharacters const& characters,
                                   std::int32_t sessionType)
    : CQZSSession(parent->GetVaultName(), credFileName, userName, parent->GetUserName(), characters,
                  sessionType),
      m_pParent(parent) {}

void CQZSSession::FillFactoryResult(SQZGSessionFactoryResult& result) {
    // Handing a session out counts as an access and restarts that part of its idle time.
    Touch();
    result.VaultName = m_VaultName;
    result.UserIdentifier = m_UserName;
    result.UserName = m_LoggedOnUserName;
}

// `copy` runs under the read lock, because the entry belongs to the cache; it must not call
// methods that take the write lock, nor keep the reference.
bool CQZSSession::FindCachedVQSVC(MuscleString const& name, SQZGBase const& parms,
                                  std::function<void(SQZGBase const& kept)> const& copy) {
    LockHold hold(m_Lock, false);
    CQZSCachedVQSVC const* entry = nullptr;
    if (!m_pCached->GetCachedResult(name, parms, m_Characters.VQSVCCacheTime, entry) ||
        entry == nullptr || entry->GetResult() == nullptr)
        return false;
    copy(*entry->GetResult());
    return true;
}

void CQZSSession::AddCachedVQSVC(std::unique_ptr<CQZSCachedVQSVC> answer, MuscleString const& name,
                                 SQZGBase const& parms) {
    // Exclusive, since adding changes the container that FindCachedVQSVC searches under the read
    // lock.
    LockHold hold(m_Lock, true);
    m_pCached->AddCachedResult(std::move(answer), name, m_Characters.VQSVCCacheTime, parms);
}
