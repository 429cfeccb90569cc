#pragma once
// What the caches of a server session read of the session that owns them:
// the texts of their log lines' context. The server session implements it;
// the caches hold a pointer to it that they do not own (the session outlives
// its caches) and treat a null pointer as a session with empty texts.
//
// The texts do not change while the caches exist, so the caches read them
// without a lock; an implementation must be callable from any thread.

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"

class IQZSSessionIdentity {
public:
    // The user the session is logged on as.
    virtual CQZGI18NString GetUserName() const = 0;
    // The name of the session's Vault.
    virtual MuscleString GetVaultName() const = 0;
    // The session's identifier as text (the request id of the Safes caches'
    // lines).
    virtual MuscleString GetIdentifierText() const = 0;

protected:
    ~IQZSSessionIdentity() = default;
};
