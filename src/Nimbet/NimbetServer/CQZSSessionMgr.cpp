/*
 * Keeps the registry of sessions and of the instances callers hold on them, one map keyed by
 * folded names and type, the other by token value. Creating or attaching finds or builds the
 * session, asks it for a new instance, then gives that instance a token through which later calls
 * find it again. Ending takes the token out first, then the session itself once its last instance
 * has gone. A single read/write lock guards both maps, and helpers whose names end in Locked
 * expect it to be held already. Background jobs copy a list of keys under the lock and then visit
 * each session through a short-lived instance of its own.
 */
#include "Nimbet/NimbetServer/CQZSSessionMgr.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <cstdio>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGExceptionAssertion.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGJob.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogsMgr.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGSessionToken.h"
#include "Nimbet/NimbetGenericPrivate/CQZGTokenGen.h"
#include "Nimbet/NimbetServer/CQZSSession.h"
#include "Nimbet/NimbetServer/CQZSSessionInstance.h"
#include "Nimbet/NimbetServer/CQZSSessionTransactionsMgr.h"
#include "Nimbet/NimbetServer/CQZSVaultAgentMgr.h"
#include "Nimbet/NimbetServer/CQZSVaultMgr.h"

namespace {

constexpr char kSourceFile[] = "Nimbet/NimbetServer/CQZSSessionMgr";

// Hands the source position of the next log entry or error to the logs manager, so it has to run
// just before the write it belongs to.
void PrepareLog(int line) {
    CQZGLogsMgr::GetInstance()->PrepareSource("Nimb", "CQZSSessionMgr", kSourceFile, line);
}

// Records the caller's line, sets the error on the calling thread and returns what SetError
// returns, so a failing method can report and leave in one statement.
template <class... TArgs>
long Fail(int line, char const* code, TArgs... args) {
    PrepareLog(line);
    return g_ThreadError.GetRef().SetError(code, args...);
}

// NFC, then full case folding, as UTF-8.
std::string Fold(char const* utf8) {
    // A null pointer is treated as empty text, so names that are not set still give a usable key
    // part.
    icu::UnicodeString value = icu::UnicodeString::fromUTF8(utf8 != nullptr ? utf8 : "");
    UErrorCode status = U_ZERO_ERROR;
    icu::Normalizer2 const* nfc = icu::Normalizer2::getNFCInstance(status);
    // If the normalizer cannot be had or fails, the text as given is folded instead. Folding
    // therefore reports no error, and two spellings that differ only in composition may then stay
    // different.
    if (U_SUCCESS(status)) {
        icu::UnicodeString normal = nfc->normalize(value, status);
        if (U_SUCCESS(status))
            value = normal;
    }
    // Folding makes names compare without regard to case: "Bob" and "BOB" both become "bob", and
    // the full form also turns a sharp s into "ss", so the length can change.
    value.foldCase(U_FOLD_CASE_DEFAULT);
    std::string out;
    value.toUTF8String(out);
    return out;
}

std::string Fold(CQZGI18NString const& text) {
    return Fold(text.GetUTF8());
}
std::string Fold(Stringic const& text) {
    return Fold(text.Cstr());
}

// Holds the manager's lock while it lives (released early with Release).
class Hold {
public:
    // The constructor blocks until the lock is taken, which is why m_bHeld can start as true. Pass
    // write as true wherever either map will change.
    Hold(CQZGRWLock& lock, bool write) : m_Lock(lock) {
        if (write)
            m_Lock.LockForWrite();
        else
            m_Lock.LockForRead();
    }
    ~Hold() { Release(); }
    // The flag makes a second call harmless: after an early Release the destructor finds m_bHeld
    // false and does not give up a lock it no longer has.
    void Release() {
        if (m_bHeld)
            m_Lock.ReleaseLock();
        m_bHeld = false;
    }
    // Call this only after Release. It takes the lock without looking at m_bHeld, and the
    // destructor gives it back just once.
    void Again(bool write) {
        if (write)
            m_Lock.LockForWrite();
        else
            m_Lock.LockForRead();
        m_bHeld = true;
    }
    // A copy would release the same lock a second time from its own destructor.
    Hold(Hold const&) = delete;
    Hold& operator=(Hold const&) = delete;

private:
    CQZGRWLock& m_Lock;
    bool m_bHeld = true;
};

// A session opened without a credential file matches only a request without one. A request for
// "a.cred" matches a session holding "a.cred" but not one holding nothing, and the paths are
// compared as plain text, so two spellings of one path differ.
bool SameCredFile(MuscleString const& requested, CQZSSession const& session) {
    CQZGUnixFSFileName const* held = session.GetCredFileName();
    if (requested.Length() == 0)
        return held == nullptr;
    return held != nullptr && MuscleString(held->Cstr()) == requested;
}

}  // namespace

// ---- CQZSSessionKey -----------------------------------------------------------------

CQZSSessionKey::CQZSSessionKey(CQZGI18NString const& userName, Stringic const& vaultName,
                               CQZGI18NString const& parentUserName, std::int32_t sessionType)
    : m_UserName(userName),
      m_VaultName(vaultName),
      m_ParentUserName(parentUserName),
      m_SessionType(sessionType) {
    // The line feeds keep neighbouring parts apart, so vault "ab" with user "c" cannot collide
    // with vault "a" with user "bc". Vault "Main", no parent, user "Bob" and type 0 give
    // "main\n\nbob\n0\n". The empty parent still takes its place, which separates a direct session
    // of Bob from a child session of the same name.
    m_Folded = Fold(vaultName) + "\n" + Fold(parentUserName) + "\n" + Fold(userName) + "\n" +
               std::to_string(sessionType) + "\n";
}

// Only the folded text counts, so keys differing just in letter case are equal. With descending
// order, vault "b" comes before vault "a", and within one vault a key naming an ordinary parent
// comes before those with none.
bool CQZSSessionKey::operator<(CQZSSessionKey const& other) const {
    // Descending order of the folded texts.
    return other.m_Folded < m_Folded;
}

// ---- CQZSSessionMgr ---------------------------------------------------------------------

CQZSSessionMgr::CQZSSessionMgr() = default;

// Instances are deleted before the sessions they point to. No lock is taken, so no other thread
// may still be using the manager.
CQZSSessionMgr::~CQZSSessionMgr() {
    for (auto& entry : m_Instances)
        delete entry.second;
    m_Instances.clear();
    m_Sessions.clear();
}

// Rebuilds the map key from a session's own properties. It has to yield the same key the session
// was stored under, because EndInstance erases the session by it.
CQZSSessionKey CQZSSessionMgr::KeyOf(CQZSSession const& session) {
    return CQZSSessionKey(session.GetUserName(), session.GetVaultNameText(),
                          session.GetParentUserName(), session.GetSessionType());
}

// A missing session is not an error: the result is 0 and session stays null, so callers must test
// both. A session that is found comes back acquired, and the caller owes it one Release on every
// path. The manager's lock must be held.
long CQZSSessionMgr::FindSessionLocked(CQZSSessionKey const& key, CQZSSession*& session) {
    session = nullptr;
    auto const found = m_Sessions.find(key);
    if (found == m_Sessions.end())
        return 0;
    if (found->second->Acquire() != 0)
        return Fail(__LINE__, "QZSSM008E");
    session = found->second.get();
    return 0;
}

CQZSSessionInstance* CQZSSessionMgr::FindInstanceLocked(std::uint64_t value) {
    auto const found = m_Instances.find(value);
    return found != m_Instances.end() ? found->second : nullptr;
}

// Makes an instance reachable by giving it a unique token, and needs the write lock. Until this
// succeeds, no token look-up can return the instance.
long CQZSSessionMgr::GenerateTokenLocked(CQZSSessionInstance* instance,
                                         SQZGSessionFactoryResult& result) {
    for (;;) {
        CQZGTokenGen token;
        if (long const rc = token.Generate(); rc != 0)
            return rc;
        std::uint64_t const value = token.GetValue();
        // Zero is never handed out as a token value; another one is drawn instead.
        if (value == 0)
            continue;
        // emplace leaves an existing entry alone and reports false, so a value already in use
        // costs one more round and never redirects another caller's token.
        if (!m_Instances.emplace(value, instance).second)
            continue;
        // The instance keeps the token as well, because ending it later erases the map entry by
        // this value.
        instance->SetToken(token);
        result.Token = token;
        return 0;
    }
}

// Asks the session for an instance but gives it no token; callers that want it found later must
// call GenerateTokenLocked too. The session should be acquired around the call.
long CQZSSessionMgr::NewSessionInstance(CQZSSession* session,
                                        SQZGSessionInstanceCharacters const& characters,
                                        CQZSSessionInstance* parent, CQZSSessionInstance*& instance,
                                        SQZGSessionFactoryResult& result) {
    instance = session->CreateSessionInstance(characters, parent, result);
    // A null instance must never be reported as success, so the thread's last error is used and -1
    // stands in when none was recorded. An old error left on the thread would be returned here,
    // which is why the job loops clear it first.
    if (instance == nullptr)
        return g_ThreadError.GetRef().GetLastErrorCode() != 0
                   ? g_ThreadError.GetRef().GetLastErrorCode()
                   : -1;
    return 0;
}

// Serves both CreateSession, with kind 0, and CreateSharedSession, with kind 2. An existing
// session under the same key is reused only if its kind and credential file agree. On reuse, the
// characters argument has no effect, since it is passed only when a session is built.
long CQZSSessionMgr::CreateOrReuse(int kind, MuscleString const& credFileName,
                                   CQZGI18NString const& userName, Stringic const& vaultName,
                                   SQZGSessionCharacters const& characters,
                                   SQZGSessionInstanceCharacters const& instanceCharacters,
                                   CQZSSessionInstance*& instance, SQZGSessionFactoryResult& result,
                                   std::int32_t sessionType) {
    instance = nullptr;
    CQZSVaultMgr* vaults = CQZSVaultAgentMgr::IsInitialized()
                               ? CQZSVaultAgentMgr::GetInstance()->GetVaultMgr()
                               : nullptr;
    if (vaults == nullptr || !vaults->IsVaultExists(vaultName))
        return Fail(__LINE__, "QZSVM006E", vaultName.Cstr());
    // Shared sessions are always filed under type 0, whatever the caller passed: kind 2 with
    // sessionType 5 gives type 0, while kind 0 with 5 keeps 5.
    std::int32_t const type = kind == 2 ? 0 : sessionType;
    CQZSSessionKey const key(userName, vaultName, CQZGI18NString(), type);
    // The write lock covers both the look-up and the insertion, so two threads asking for the same
    // key cannot each build a session.
    Hold hold(m_Lock, true);
    CQZSSession* session = nullptr;
    if (long const found = FindSessionLocked(key, session); found != 0)
        return found;
    if (session != nullptr) {
        // The key does not contain the kind, so a shared and an ordinary session of type 0 for the
        // same user meet here and the second request is refused.
        if (session->GetSessionKind() != kind) {
            session->Release();
            return Fail(__LINE__, kind == 2 ? "QZSSM003E" : "QZSSM004E", userName.GetUTF8());
        }
        // Reusing a shared session requires a credential file to be named. For kind 0 two absent
        // files count as the same, but for kind 2 an empty name fails even when the session holds
        // none.
        bool const sameFile =
            kind == 2 ? credFileName.Length() != 0 && SameCredFile(credFileName, *session)
                      : SameCredFile(credFileName, *session);
        if (!sameFile) {
            session->Release();
            return Fail(__LINE__, "QZSSM002E", userName.GetUTF8());
        }
    } else {
        std::unique_ptr<CQZSSession> made;
        if (kind == 2)
            made = std::make_unique<CQZSAgentSession>(MuscleString(vaultName.Cstr()), credFileName,
                                                      userName, characters);
        else
            made = std::make_unique<CQZSSession>(MuscleString(vaultName.Cstr()), credFileName,
                                                 userName, CQZGI18NString(), characters, type);
        // A session whose construction failed is dropped here by its unique_ptr, before it can
        // enter the map.
        if (long const init = made->GetInitResult(); init != 0)
            return init;
        // Acquired by hand to match what FindSessionLocked does for an existing session, so the
        // one Release further down fits both branches.
        if (made->Acquire() != 0)
            return Fail(__LINE__, "QZSSM008E");
        // The plain pointer is taken before the move; afterwards the map owns the session and made
        // is empty.
        session = made.get();
        m_Sessions.emplace(key, std::move(made));
    }
    long rc = NewSessionInstance(session, instanceCharacters, nullptr, instance, result);
    session->Release();
    if (rc == 0)
        rc = GenerateTokenLocked(instance, result);
    return rc;
}

long CQZSSessionMgr::CreateSession(MuscleString const& credFileName, CQZGI18NString const& userName,
                                   Stringic const& vaultName,
                                   SQZGSessionCharacters const& characters,
                                   SQZGSessionInstanceCharacters const& instanceCharacters,
                                   CQZSSessionInstance*& instance, SQZGSessionFactoryResult& result,
                                   std::int32_t sessionType) {
    return CreateOrReuse(0, credFileName, userName, vaultName, characters, instanceCharacters,
                         instance, result, sessionType);
}

long CQZSSessionMgr::CreateSharedSession(MuscleString const& credFileName,
                                         CQZGI18NString const& userName, Stringic const& vaultName,
                                         SQZGSessionCharacters const& characters,
                                         SQZGSessionInstanceCharacters const& instanceCharacters,
                                         CQZSSessionInstance*& instance,
                                         SQZGSessionFactoryResult& result,
                                         std::int32_t sessionType) {
    return CreateOrReuse(2, credFileName, userName, vaultName, characters, instanceCharacters,
                         instance, result, sessionType);
}

// Opens a session for a user beneath a shared one, found through parentToken. Each call builds two
// instances: a copy of the shared instance, and the child's own instance with that copy as its
// parent. Only the second is returned to the caller.
long CQZSSessionMgr::CreateChildSession(
    CQZGSessionToken const& parentToken, MuscleString const& credFileName,
    CQZGI18NString const& userName, SQZGSessionCharacters const& characters,
    SQZGSessionInstanceCharacters const& instanceCharacters, CQZSSessionInstance*& instance,
    SQZGSessionFactoryResult& result, std::int32_t sessionType) {
    instance = nullptr;
    Hold hold(m_Lock, true);
    CQZSSessionInstance* shared = parentToken.GetToken() != nullptr
                                      ? FindInstanceLocked(parentToken.GetToken()->GetValue())
                                      : nullptr;
    if (shared == nullptr)
        return Fail(__LINE__, "QZSSM005E");
    CQZSSession* parentSession = shared->GetSession();
    // Only a session of kind 2 can be a parent, so a child cannot be stacked on another child.
    if (parentSession->GetSessionKind() != 2)
        return Fail(__LINE__, "QZSSM003E", parentSession->GetUserName().GetUTF8());
    // The parent's user name is part of the key, so the same user under two shared sessions gets
    // two separate child sessions. The vault is the parent's and cannot be chosen by the caller.
    CQZSSessionKey const key(userName, parentSession->GetVaultNameText(),
                             parentSession->GetUserName(), sessionType);
    CQZSSession* child = nullptr;
    if (long const found = FindSessionLocked(key, child); found != 0)
        return found;
    if (child == nullptr) {
        auto made = std::make_unique<CQZSChildSession>(parentSession, credFileName, userName,
                                                       characters, sessionType);
        if (long const init = made->GetInitResult(); init != 0)
            return init;
        if (made->Acquire() != 0)
            return Fail(__LINE__, "QZSSM008E");
        child = made.get();
        m_Sessions.emplace(key, std::move(made));
    } else if (child->GetSessionKind() != 3) {
        child->Release();
        return Fail(__LINE__, "QZSSM001E", userName.GetUTF8());
    } else if (!SameCredFile(credFileName, *child)) {
        child->Release();
        return Fail(__LINE__, "QZSSM002E", userName.GetUTF8());
    }
    // A private copy of the shared instance that only this child uses.
    if (parentSession->Acquire() != 0) {
        child->Release();
        return Fail(__LINE__, "QZSSM008E");
    }
    SQZGSessionFactoryResult scratch;
    CQZSSessionInstance* copy = parentSession->CreateSessionInstance(
        shared->GetSessionInstanceCharacters(), nullptr, scratch);
    if (copy != nullptr) {
        // The copy takes over the source's token reference and logon state before the sync and
        // before the child's instance is built on it.
        copy->SetSourceToken(shared->GetToken());
        copy->SetLogonCalled(shared->IsLogonCalled());
        copy->SyncWithSessionLocked(false);
    }
    parentSession->Release();
    long rc = copy != nullptr ? 0 : -1;
    if (rc == 0)
        rc = NewSessionInstance(child, instanceCharacters, copy, instance, result);
    child->Release();
    // The copy's token is written to scratch, so the result passed back carries the token of the
    // child's instance alone.
    if (copy != nullptr && (rc = GenerateTokenLocked(copy, scratch)) == 0 && instance != nullptr)
        rc = GenerateTokenLocked(instance, result);
    return rc;
}

// With sameInstance the caller gets the very instance the token names; otherwise a new instance on
// the same session, with its own token.
long CQZSSessionMgr::AttachSessionInstance(bool sameInstance, CQZGSessionToken const& token,
                                           SQZGSessionInstanceCharacters const& characters,
                                           CQZSSessionInstance*& instance,
                                           SQZGSessionFactoryResult& result) {
    instance = nullptr;
    // Both presence and size are checked before GetValue reads the token.
    if (token.GetToken() == nullptr || token.GetToken()->GetSize() != CQZGToken::kSize)
        return Fail(__LINE__, "QZSSM005E");
    Hold hold(m_Lock, true);
    CQZSSessionInstance* found = FindInstanceLocked(token.GetToken()->GetValue());
    if (found == nullptr)
        return Fail(__LINE__, "QZSSM005E");
    CQZSSession* session = found->GetSession();
    if ((session->GetSessionOptions() & SQZGSessionCharacters::SessionCallerManaged) != 0) {
        // A session that seals its state opens only with the key it was
        // sealed with; a wrong key gets the answer of an unknown token, so
        // nothing tells the caller that the token half was right.
        CQZGDestructableBuffer key;
        if (!session->IsStoredSessionKey(token.GetKey(key) == 0 ? &key : nullptr))
            return Fail(__LINE__, "QZSSM005E");
    }
    // No token is generated here, so all holders share one instance, and ending it through any of
    // them ends it for the others.
    if (sameInstance) {
        result.SessionCharacters = session->GetCharacteristics();
        result.VaultName = session->GetVaultNameText();
        result.UserIdentifier = session->GetUserName();
        result.UserName = session->GetLoggedOnUserName();
        result.Token = found->GetToken();
        result.bLoggedOn = found->IsLogonCalled();
        session->Touch();
        instance = found;
        return 0;
    }
    if (session->Acquire() != 0)
        return Fail(__LINE__, "QZSSM008E");
    // The new instance is made with the caller's characteristics and then
    // takes over the source's (its options, such as the automatic Safe
    // opening of the daemon's master sessions) and logon state.
    long rc = NewSessionInstance(session, characters, found->GetParentInstance(), instance, result);
    if (rc == 0) {
        instance->CopyFromParentInstance(*found);
        instance->SyncWithSessionLocked(false);
    }
    session->Release();
    if (rc == 0)
        rc = GenerateTokenLocked(instance, result);
    return rc;
}

// Used by jobs that hold only a key. A session that has gone since the key was listed gives -1
// without setting an error, and RunJobOnSessions then moves on.
long CQZSSessionMgr::CreateSessionInstanceByKey(CQZSSessionKey const& key,
                                                SQZGSessionInstanceCharacters const& characters,
                                                CQZSSessionInstance*& instance,
                                                SQZGSessionFactoryResult& result) {
    instance = nullptr;
    Hold hold(m_Lock, true);
    CQZSSession* session = nullptr;
    if (long const found = FindSessionLocked(key, session); found != 0)
        return found;
    if (session == nullptr)
        return -1;
    long rc = NewSessionInstance(session, characters, nullptr, instance, result);
    session->Release();
    if (rc == 0)
        rc = GenerateTokenLocked(instance, result);
    return rc;
}

// ---- Look-up and tokens ---------------------------------------------------------------------

CQZSSessionInstance* CQZSSessionMgr::FindInstanceByToken(CQZGSessionToken const& token) {
    if (token.GetToken() == nullptr)
        return nullptr;
    return FindInstanceByTokenValue(*token.GetToken());
}

CQZSSessionInstance* CQZSSessionMgr::FindInstanceByTokenValue(CQZGDestructableBuffer const& value) {
    // A buffer of another size cannot be a token, so it is turned away before it is converted and
    // before the lock is taken.
    if (value.GetSize() != CQZGToken::kSize)
        return nullptr;
    Hold hold(m_Lock, false);
    CQZSSessionInstance* found = FindInstanceLocked(CQZGToken(value).GetValue());
    if (found != nullptr && found->GetSession() != nullptr)
        found->GetSession()->Touch();
    return found;
}

// Fills the result from an instance the caller already holds, which must not be null. An instance
// without a session, or whose session is ending, is refused.
long CQZSSessionMgr::GetSessionToken(CQZSSessionInstance* instance,
                                     SQZGSessionFactoryResult& result) {
    Hold hold(m_Lock, false);
    CQZSSession* session = instance->GetSession();
    if (session == nullptr || session->IsEnding())
        return Fail(__LINE__, "QZSSM008E");
    result.SessionCharacters = session->GetCharacteristics();
    result.VaultName = session->GetVaultNameText();
    result.UserIdentifier = session->GetUserName();
    result.UserName = session->GetLoggedOnUserName();
    result.Token = instance->GetToken();
    result.bLoggedOn = instance->IsLogonCalled();
    return 0;
}

// Takes no lock of its own, so the caller must hold the write lock. Only the map entry goes; the
// instance is not deleted.
void CQZSSessionMgr::RemoveToken(CQZGToken const& token) {
    m_Instances.erase(token.GetValue());
}

std::size_t CQZSSessionMgr::GetSessionsCount() {
    Hold hold(m_Lock, false);
    return m_Sessions.size();
}

// ---- Ending ---------------------------------------------------------------------------------

long CQZSSessionMgr::EndSessionInstance(CQZGSessionToken const& token) {
    // Locked by hand instead of through Hold because EndInstance releases the lock itself. Look-up
    // and ending share one locked stretch, so no other thread can end the instance in between.
    m_Lock.LockForWrite();
    CQZSSessionInstance* instance =
        token.GetToken() != nullptr ? FindInstanceLocked(token.GetToken()->GetValue()) : nullptr;
    if (instance == nullptr) {
        m_Lock.ReleaseLock();
        return Fail(__LINE__, "QZSSM005E");
    }
    return EndInstance(instance, true);
}

// The pointer is not checked against the map, so it must still be valid. After a return of 0 it
// has been deleted and must not be used.
long CQZSSessionMgr::EndSessionInstance(CQZSSessionInstance* instance) {
    m_Lock.LockForWrite();
    return EndInstance(instance, true);
}

long CQZSSessionMgr::EndInstance(CQZSSessionInstance* instance, bool) {
    // The manager's write lock is held on entry and released on every path.
    CQZSSession* session = instance->GetSession();
    if (session == nullptr) {
        m_Lock.ReleaseLock();
        return Fail(__LINE__, "QZSSM005E");
    }
    if (session->Acquire() != 0) {
        m_Lock.ReleaseLock();
        return Fail(__LINE__, "QZSSM008E");
    }
    // Built while the session is certain to exist. It is a separate object, so it can be handed to
    // erase, which destroys the session.
    CQZSSessionKey const key = KeyOf(*session);
    bool last = false;
    bool logoffNeeded = false;
    session->RemoveSessionInstance(instance, last, logoffNeeded);
    // The token is withdrawn before the lock can be dropped below, so no other thread can find an
    // instance that is being ended.
    m_Instances.erase(instance->GetToken().GetValue());
    session->Release();
    if (last && logoffNeeded) {
        // Logoff runs outside the lock so that other threads can use the manager meanwhile. The
        // session stays in the map until the lock is taken again, which keeps it alive for the
        // logoff.
        m_Lock.ReleaseLock();
        instance->LogoffSessionInstance();
        m_Lock.LockForWrite();
    }
    if (last)
        m_Sessions.erase(key);
    delete instance;
    m_Lock.ReleaseLock();
    return 0;
}

// ---- Session lists and job runs ---------------------------------------------------------------

long CQZSSessionMgr::GetSessionsList(ESessionsListType type, std::vector<CQZSSessionKey>& list) {
    Hold hold(m_Lock, false);
    for (auto const& [key, session] : m_Sessions) {
        bool take = false;
        switch (type) {
            case SessionsListKeepAlive:
                take = session->IsKeepAliveDue();
                break;
            case SessionsListPasswordChange:
                take = session->IsPasswordChangeDue();
                break;
            case SessionsListMDCFilesFlatGC:
                take = session->IsMDCFilesFlatGCApplicable();
                break;
            case SessionsListAll:
                take = true;
                break;
        }
        if (take)
            list.push_back(key);
    }
    return 0;
}

// Runs step on every listed session through a temporary instance. The manager's lock is not held
// during step. What step returns is discarded; the result is that of the latest ending, so endings
// of 0, 7 and 0 give 0.
long CQZSSessionMgr::RunJobOnSessions(CQZGJob* job, std::vector<CQZSSessionKey> const& list,
                                      JobStep step) {
    long result = 0;
    for (CQZSSessionKey const& key : list) {
        // Stopping is checked between sessions only, so a step that has begun is allowed to
        // finish.
        if (job != nullptr && job->IsPoolStopping())
            return result;
        // Clears what the previous session left on this thread, so that a failure below reports
        // its own code.
        g_ThreadError.GetRef().ClearError();
        CQZSSessionInstance* instance = nullptr;
        SQZGSessionFactoryResult scratch;
        if (CreateSessionInstanceByKey(key, SQZGSessionInstanceCharacters(), instance, scratch) !=
                0 ||
            instance == nullptr) {
            PrepareLog(__LINE__);
            CQZGLogsMgr::GetInstance()->Write(
                9, "%s",
                "Temporary job Session Instance creation was failed, probably because the "
                "session was deleted by another thread. We'll Continue to the next session.");
            // A session that disappeared is no failure of the job.
            result = 0;
            continue;
        }
        if (step != nullptr)
            step(instance);
        // step receives the pointer by reference and may set it to null, in which case there is
        // nothing left to end.
        if (instance != nullptr) {
            result = EndSessionInstance(instance);
            if (result != 0) {
                // One temporary instance that cannot be ended stops no job.
                PrepareLog(__LINE__);
                CQZGLogsMgr::GetInstance()->Write(
                    9, "Failed Delete temporary Session Instnace (%ld)", result);
            }
        }
    }
    return result;
}

// Drops the instances of idle sessions and returns one temporary instance for each session that is
// to be ended. The sessions are not erased here, since that would invalidate the loop over the
// map; the caller does it through EndInstance.
long CQZSSessionMgr::CollectExpiredSessions(std::vector<CQZSSessionInstance*>& collected) {
    Hold hold(m_Lock, true);
    long result = 0;
    for (auto& [key, session] : m_Sessions) {
        if (session->Acquire() != 0) {
            result = Fail(__LINE__, "QZSSM008E");
            break;
        }
        std::vector<CQZSSessionInstance*> dropped;
        if (session->ExpireIfIdle(dropped)) {
            for (CQZSSessionInstance* instance : dropped) {
                // The map entry is erased first because the token has to be read from the instance
                // before it is deleted.
                m_Instances.erase(instance->GetToken().GetValue());
                delete instance;
            }
            // Only a session none of whose instances is busy is ended now;
            // one with a busy instance is left for a later run.
            if (session->GetInstancesCount() == 0) {
                SQZGSessionFactoryResult scratch;
                CQZSSessionInstance* temporary = nullptr;
                // The emptied session needs an instance again for EndInstance to work on. This one
                // gets no entry in the token map, so nobody can attach to it.
                if (NewSessionInstance(session.get(), SQZGSessionInstanceCharacters(), nullptr,
                                       temporary, scratch) == 0) {
                    temporary->SetLogonCalled(true);
                    collected.push_back(temporary);
                }
            }
        }
        session->Release();
    }
    return result;
}

// Ends idle sessions first, then runs the file collection over those that remain. A session that
// cannot be ended is logged and does not change the result.
long CQZSSessionMgr::SessionsGarbageCollection(CQZGJob* job) {
    std::vector<CQZSSessionInstance*> collected;
    long result = CollectExpiredSessions(collected);
    if (result != 0) {
        PrepareLog(__LINE__);
        CQZGLogsMgr::GetInstance()->Write(9, "%s", "Failed get sessions list.");
    } else {
        for (CQZSSessionInstance* instance : collected) {
            if (job != nullptr && job->IsPoolStopping())
                break;
            g_ThreadError.GetRef().ClearError();
            // Locked afresh for each instance, since EndInstance always returns with the lock
            // released. Other threads get their turn between two endings.
            m_Lock.LockForWrite();
            long const ended = EndInstance(instance, true);
            if (ended != 0) {
                PrepareLog(__LINE__);
                CQZGLogsMgr::GetInstance()->Write(
                    9, "Failed to Delete temporary GC Session Instnace (%ld)", ended);
            }
        }
        SQZGServerInfraGlobal const* settings =
            CQZSVaultAgentMgr::IsInitialized() ? &CQZSVaultAgentMgr::GetInstance()->GetInfraGlobal()
                                               : nullptr;
        // The file collection runs unless the settings switch it off, so it also runs when no
        // settings are available.
        if (settings == nullptr || !settings->bDisableMDCFilesFlatGC) {
            PrepareLog(__LINE__);
            CQZGLogsMgr::GetInstance()->Write(32, "%s", "GC MDCFilsFlat is starting.");
            std::vector<CQZSSessionKey> list;
            result = GetMDCFilesFlatGCSessionsList(list);
            if (result == 0)
                result = RunJobOnSessions(job, list, &JobRunSessionMDCFilesFlatGC);
            PrepareLog(__LINE__);
            CQZGLogsMgr::GetInstance()->Write(32, "%s", "Done GC MDCFilsFlat.");
        }
    }
    if (CQZSVaultAgentMgr::IsInitialized()) {
        PrepareLog(__LINE__);
        CQZGLogsMgr::GetInstance()->Write(32, "%s", "GC Application Loggers is starting.");
        PrepareLog(__LINE__);
        CQZGLogsMgr::GetInstance()->Write(32, "%s", "Done GC Application Loggers.");
    }
    return result;
}

// Only listing and ending errors reach the caller. Whether a password change worked is seen in the
// log line that JobRunSessionChangePassword writes.
long CQZSSessionMgr::SessionsPasswordChange(CQZGJob* job) {
    std::vector<CQZSSessionKey> list;
    if (long const listed = GetPasswordChangeSessionsList(list); listed != 0) {
        PrepareLog(__LINE__);
        CQZGLogsMgr::GetInstance()->Write(9, "%s", "Failed get sessions list.");
        return listed;
    }
    return RunJobOnSessions(job, list, &JobRunSessionChangePassword);
}

long CQZSSessionMgr::JobRunSessionChangePassword(CQZSSessionInstance*& instance) {
    instance->SetLogonCalled(true);
    CQZSSessionTransactionsMgr manager(instance);
    SQZGChangeToRandomPasswordFromFileParms parms;
    SQZGSessionTransactionGenericResult result;
    long const rc = static_cast<long>(manager.ChangeToRandomPasswordFromFile(parms, result));
    PrepareLog(__LINE__);
    // The session's address in hexadecimal serves as its identifier in the log, next to the result
    // code.
    CQZGLogsMgr::GetInstance()->Write(
        8, "Changing password during session [%lx] Rc=[%ld]",
        static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(instance->GetSession())), rc);
    return rc;
}

long CQZSSessionMgr::JobRunSessionMDCFilesFlatGC(CQZSSessionInstance*& instance) {
    instance->SetLogonCalled(true);
    // An assertion is turned into a return code here. Left to escape, it would leave
    // RunJobOnSessions before the temporary instance is ended and skip the remaining sessions.
    // Other exception types are not caught.
    try {
        return instance->GetSession()->MDCFilesFlatGC();
    } catch (CQZGExceptionAssertion const& e) {
        return e.GetCode();
    }
}
