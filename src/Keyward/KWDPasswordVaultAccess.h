#pragma once
// What a password request handler asks of the Vault for one request: the
// Vault handler's reads (the application user's logon check, the
// application's definition, the password object) and the provider
// session supplier's facts (the provider's own user name, the Vault clock
// offset, whether the Vault connection is up), plus the text of the
// location query that names one Vault object.
//
// One object per request, made by the factory in force
// (KWDCreatePasswordVaultAccess) when the handler prepares its request and
// destroyed with the handler (which gives its Vault session back). The
// daemon's program installs the factory over the Vault handler; tests
// install doubles. Failures are thrown as the Vault handler throws them:
// CKWDKeywardErrorConnectionToVaultException (007E, 291E, 292E, 100E) for
// a Vault that cannot be reached, CKWDKeywardProblemWithApplicationUser,
// CKWDKeywardUnableToGetUserDetailsException, CKWDKeywardPasswordNotFound-
// Exception, CKWDKeywardTooManyPasswordsException and the other members of
// the daemon's family for refusals and failed transactions.

#include <cstdint>
#include <memory>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"

class CKWDOMObjectApp;
class CKWDOMObjectPass;
class CKWDPasswordQuery;
class IQZSessionTransactions;

class IKWDPasswordVaultAccess {
public:
    virtual ~IKWDPasswordVaultAccess();

    virtual void VerifyApplicationUserCanLogon(MuscleString const& userName) = 0;
    // The reads of the rest of the request go through `session`, the
    // application's own session from its credential file, which the access
    // object gives back to the session supplier when it goes; 001E
    // (CKWDKeywardSessionNotValid, 17) when it is null.
    virtual void UseApplicationSession(IQZSessionTransactions* session) = 0;
    // A new application object of the password cache, owned by the caller;
    // an empty `appName` is the user the session is logged on as.
    virtual std::unique_ptr<CKWDOMObjectApp> GetAppFromVault(MuscleString const& path, int authType,
                                                             Stringic const& userName,
                                                             Stringic const& appName) = 0;
    // A new password object, owned by the caller; `location` receives the
    // location query of the object found as soon as it is known.
    virtual std::unique_ptr<CKWDOMObjectPass> GetPassFromVault(CKWDPasswordQuery const& query,
                                                               Stringic const& reason,
                                                               CKWDOMObjectApp* application,
                                                               Stringic& location) = 0;
    virtual Stringic GetProviderUserName() = 0;
    // Seconds between this host's clock and the Vault's (0 before a logon).
    virtual int64_t GetVaultTimeOffset() = 0;
    virtual bool IsVaultConnected() = 0;
};

using KWDPasswordVaultAccessFactory = std::unique_ptr<IKWDPasswordVaultAccess> (*)();
// Null restores "none": preparing a request then fails with 001E.
void KWDSetPasswordVaultAccessFactory(KWDPasswordVaultAccessFactory factory);
// A new access object; 001E (CKWDKeywardInternalErrorException, 30) when no
// factory is installed.
std::unique_ptr<IKWDPasswordVaultAccess> KWDCreatePasswordVaultAccess();
