#pragma once
// The flow of every password request: the daemon must serve password
// requests (165E), the request must be valid (081E, 259E, 010E, 011E), the
// application object comes from the cache or, when missing or stale, from
// the Vault (saved back), the calling process is authenticated, a query
// that names a dual account is narrowed to the active object (and written
// back into the request), the password comes from the cache or the Vault
// (saved back), a password that is being changed is waited for or refused
// (282E), and the response carries the asked properties. Every outcome is
// audited through the audit writer (KWDAuditWriter.h): one 001I record for
// an answer; for a failure one 002E record in the audit log, one 002E
// console line and one "KWDAU002E" system-log record, within the bound of
// the caller's uid (the failure audit never throws; a request without a
// usable application descriptor is audited with an empty application).
// Each record ends with who asked (". Caller: ...", KWDCaller.h): what the
// variant's caller check established (m_caller), or only the connection's
// uid where no check ran.
//
// The Vault is used only through the request's IKWDPasswordVaultAccess
// (KWDPasswordVaultAccess.h). A Vault that cannot be reached
// (CKWDKeywardErrorConnectionToVaultException) is tolerated only where a
// cached object can answer: a stale cached application, a cached password.
// Any other failure of the Vault checks (the application user removed,
// locked or refused, a failed transaction) is a refusal: the application's
// cached object and its connections are removed and the request fails.
// Not-found and too-many answers of the Vault always fail. A password read
// from the Vault replaces its cached copy under the copy's key (found
// through the application's connection, or by its location in the Vault),
// so the cache never holds two entries of one object, nor two connections
// of one application, password and query.
//
// The variants (by application identifier, by credential file) fill the
// pure steps. One handler per request and thread, no lock of its own; the
// cache, the configuration and the Vault access lock themselves. When the
// request changed the cache, the cache is written to its persistent file as
// the handler is destroyed, also after a failure.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Keyward/CKWDBaseRequestHandler.h"
#include "Keyward/CKWDCacheHandler.h"
#include "Keyward/CKWDOMObjectApp.h"
#include "Keyward/CKWDOMObjectPass.h"
#include "Keyward/CKWDPasswordQuery.h"
#include "Keyward/KWDAuditWriter.h"
#include "Keyward/KWDCaller.h"
#include "Keyward/KWDPasswordVaultAccess.h"
#include "KeywardProtocol/KWDTypes.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGTimeStamp.h"

class CKWDOMObjectAppPassConnection;
class CKWDPasswordRequest;
class CQZOMObjectBase;

class CKWDPasswordRequestHandler : public CKWDBaseRequestHandler {
public:
    // The property values of a password object that the password manager reads.
    static char const PROPERTY_START_CHANGE_NOT_BEFORE[];  // "StartChangeNotBefore"
    static char const PROPERTY_IN_PROCESS[];               // "InProcess"

    CKWDPasswordRequestHandler() = default;
    explicit CKWDPasswordRequestHandler(CKWDRequestBase* request);
    ~CKWDPasswordRequestHandler() override;

    Stringic GetServiceName() override;
    // The base run; a failure is audited and thrown on unchanged.
    CKWDResponseBase* HandleRequest() override;

    // The "Type" of the metadata's one ZEL/AuthMechanism element; 001E
    // (CKWDKeywardInternalErrorException, 27) for anything else.
    static Stringic GetAuthMechanismType(Stringic const& metadata);

    // Whether the password manager's change time of the answered password
    // has come (001E 16 without one).
    bool IsHLKChangeTime(int64_t vaultTimeOffset);
    // Whether the password manager changes or reconciles the password read
    // from the Vault now ("InProcess" ChangeTask / ReconcileTask).
    bool IsPasswordChangeInProcess();
    // What is left of `timeoutMs` since the request began (0 for none;
    // 286E when it has run out).
    int64_t GetTimeLeft(int timeoutMs);

    CKWDOMObjectPass* GetPasswordObject() const { return m_pPassword.get(); }

protected:
    void PrepareRequest() override;
    void ProcessRequest() override;
    CKWDResponseBase* CreateResponse() override;

    // The request's audit record (KWDAuditWriter.h) as far as the request
    // went: the local road's; the relayed variants fill in their own.
    virtual KWDRequestAudit AuditRecord();
    // The record, served or refused with `reason`, to the writer; never
    // throws.
    virtual void AuditSuccess();
    void AuditFailure(std::string const& reason);

    // The uid the audit records name (CallerText's).
    std::optional<uid_t> CallerUid() const;
    virtual CKWDOMObjectApp* GetApplicationObject() { return m_pApplication.get(); }
    // The application's look-up term in the cache (CKWDOMObjectApp::IdTerm
    // or PathTerm).
    virtual Stringic GetApplicationCacheIdentifier() = 0;
    virtual void ValidateApplicationAuthType() = 0;
    virtual void VerifyApplicationUser() = 0;
    virtual void ReadApplicationFromVault() = 0;
    virtual void ValidateApplicationDescriptor() = 0;
    virtual void AuthenticateApplication() = 0;
    virtual void GetApplicationFromCache();
    virtual void GetApplicationFromVault();
    virtual void GetPasswordFromVault();
    // The pause between two reads of a password that is being changed.
    virtual void WaitBeforeNextRead(int milliseconds);

    void ValidateInputParameters();
    void GetApplication();
    // Called while a daemon exception is handled: whether it lets a cached
    // object answer in place of the Vault's (the Vault out of reach, 007E;
    // the application user's details it could not give, 093E; an
    // application identifier it knows no user by, 008E with OWBTS012E).
    // Any other refusal of the Vault evicts the cached application.
    static bool CachedCopyAnswers();
    // ReadApplicationFromVault's rules for every variant: `read` gives the
    // application's definition (into m_pVaultApplication), kept only when
    // `accepts` its metadata, else `refusal` (124E / 125E) with the new
    // object's name and 2. A Vault out of reach, or one that could not give
    // the user's details, leaves a stale cached object to answer; a refused
    // application user is 008E (9); every other refusal evicts the cached
    // object. A read that replaces a cached object takes its key.
    void ReadApplicationDefinition(std::function<std::unique_ptr<CKWDOMObjectApp>()> const& read,
                                   bool (*accepts)(MuscleString const&), char const* refusal) {
        ReadApplicationDefinition(read, accepts, refusal, m_pApplication, m_pVaultApplication);
    }
    // The same for any application of the request: `cached` its cached
    // object, `fromVault` the one read.
    void ReadApplicationDefinition(std::function<std::unique_ptr<CKWDOMObjectApp>()> const& read,
                                   bool (*accepts)(MuscleString const&), char const* refusal,
                                   std::unique_ptr<CKWDOMObjectApp>& cached,
                                   std::unique_ptr<CKWDOMObjectApp>& fromVault);
    void SaveApplicationToCache() {
        SaveApplicationToCache(m_pApplication, m_pVaultApplication, "");
    }
    // `fromVault`, when there is one, replaces `cached`, which is stamped
    // and written to the cache; `which` names it in the trace ("remote ").
    void SaveApplicationToCache(std::unique_ptr<CKWDOMObjectApp>& cached,
                                std::unique_ptr<CKWDOMObjectApp>& fromVault, char const* which);
    // Reads the request's query (m_query, the grammar's 502E / 503E pass
    // through) and narrows a dual-account query to the active object.
    void ApplyDualAccountFilter();
    void GetPasswordFromCache();
    void SavePasswordToCache();
    // Whether the cache holds a connection of the same application, password,
    // query and format.
    bool IsConnectionCached(CKWDOMObjectAppPassConnection const& connection) const;
    void GetPassword();
    void WaitForOrRefuseChangingPassword();
    // What the Vault's "not found" said of the object: the provider's own
    // search or fetch found none, or the application may not use it.
    enum class VaultSaid { kNoSuchObject, kNotForApplication };
    // After such an answer: the cached copy this request found goes with
    // every connection to it where there is no such object, and only the
    // application's connection to it where the application may not use it.
    // Other refusals call nothing and remove nothing.
    void ForgetWhatTheVaultSaidIsGone(VaultSaid said);
    // Removes the application's cached object and its connections.
    void EvictApplication() { EvictApplication(m_pApplication); }
    void EvictApplication(std::unique_ptr<CKWDOMObjectApp>& application);
    CKWDResponseBase* CreateResponseObject(CKWDStringMap& properties);

    CKWDPasswordRequest* PasswordRequest() const;
    // The value of the request's application descriptor; empty when the
    // request names none or both.
    std::string ApplicationDescriptorValue() const;
    Stringic ProviderUserName();
    // ". Caller: ..." for the audit records.
    std::string CallerText() const;
    static bool IsFresh(CQZOMObjectBase const* object);
    static std::string ClassName(CKWDPasswordRequestHandler const* self);

    std::unique_ptr<CKWDOMObjectPass> m_pPassword;
    bool m_bCacheChanged = false;
    Stringic m_strAppUserName;
    std::unique_ptr<CKWDOMObjectApp> m_pApplication;
    std::unique_ptr<CKWDCacheHandler> m_pCacheHandler;
    std::unique_ptr<IKWDPasswordVaultAccess> m_pVaultHandler;
    unsigned int m_uAppAuthType = 0;
    bool m_bApplicationChanged = false;
    bool m_bAppUserVerified = false;
    Stringic m_strPasswordPath;
    Stringic m_strReason;
    CQZGTimeStamp m_startTime;
    // The request's query as read once; the cache, the Vault and the stored
    // connection take its elements.
    CKWDPasswordQuery m_query;
    // The request's one application descriptor, as the validation found it;
    // empty until then (and when the request names none or both).
    Stringic m_descriptorName;
    std::unique_ptr<CKWDOMObjectApp> m_pVaultApplication;
    std::unique_ptr<CKWDOMObjectPass> m_pVaultPassword;
    // m_pPassword is the object this request read from the Vault.
    bool m_bPasswordFromVault = false;
    // Who asked, as the variant's caller check established it; empty until
    // the check began.
    std::optional<KWDCaller> m_caller;
    // Why the variant's caller check refused the caller; empty unless it did.
    std::optional<KWDCheckFinding> m_finding;
};
