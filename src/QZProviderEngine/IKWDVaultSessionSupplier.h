#pragma once
// The provider's Vault sessions as the engine's start-up, termination and
// Vault-connection guard use them: the service-library infrastructure, the
// Vault definition, the main session and the flags read after start-up.
//
// The program hands one implementation to CKWDKeyward::SetSessionSupplier
// before start-up; the daemon object does not own it. Operations report
// failure by throwing a CQZGException (043E, 054E, 099E, 107E, 164E as the
// supplier raises them). IsVaultConnectionAvailable may be called from any
// thread.

#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGUnixFSFileName.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"

// The outcome of one renewal of the provider user's password.
struct SKWDPasswordRenewal {
    enum EResult { kNoSession, kRenewed, kFailed };
    EResult m_eResult = kNoSession;
    std::string m_strError;         // kFailed: the Vault's error text
    std::string m_strReleaseError;  // the session could not be given back
    // kFailed: the credential file cannot be written here (a read-only file
    // system, an immutable file), so no change can be recorded; or a write
    // of it failed (a full folder).
    bool m_bFileNotWritable = false;
};

class CQZSVault;

class IKWDVaultSessionSupplier {
public:
    virtual ~IKWDVaultSessionSupplier() = default;

    virtual void StartInfrastructure() = 0;
    virtual void TerminateInfrastructure() = 0;
    // The fixed tag that is one input of the cache cipher's key.
    virtual MuscleString GetProductTag() = 0;
    virtual Stringic GetUserIdFromCredFile(CQZGUnixFSFileName const& credFile) = 0;
    // The Vault of `vaultFile` as it was loaded, kept while the service
    // library runs (its values judged by the start); null where the
    // supplier holds none to show.
    virtual CQZSVault const* LoadVault(CQZGUnixFSFileName const& vaultFile,
                                       Stringic const& vaultName) = 0;
    // Does not throw when the Vault is out of reach: WasFirstLogonSuccessful
    // then answers false.
    virtual void OpenMainSession() = 0;
    // The provider type bits of the provider user (1 ZEL, 2 RUX, 4 GRNPADB).
    virtual int RetrieveProviderUserType() = 0;
    virtual int GetInstalledProvidersCount(bool fromVault) = 0;
    virtual bool WasFirstLogonSuccessful() = 0;
    virtual bool IsUnrecoverableErrorReported() = 0;
    // Seconds during which the Vault is not approached again.
    virtual int ComputeVaultAccessTiming() = 0;
    virtual Stringic GetVaultActiveAddress() = 0;
    // Logs off and releases the main session; 099E on failure.
    virtual void DeleteSession() = 0;
    virtual bool IsVaultConnectionAvailable() = 0;
    // Takes a session of the provider user (with the connection-error
    // callback), has the Vault give that user a new random password, which
    // the session layer commits into the credential file, and gives the
    // session back. Throws CKWDKeywardErrorConnectionToVaultException while
    // the Vault is avoided after a communication error.
    virtual SKWDPasswordRenewal RenewProviderPassword() = 0;
};
