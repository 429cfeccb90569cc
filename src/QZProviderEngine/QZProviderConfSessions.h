#pragma once
// The configuration layer's view of the provider's sessions: each session
// it takes is a session of the provider user from the session supplier,
// wrapped so that the configuration reaches only its two file calls.
// Owned by the supplier (CQZProviderSessionSupplier::GetConfSessions).
// Threads as the supplier: any thread may take and give back sessions; a
// session is used by the thread that took it.

#include "QZProviderEngine/QZConfVaultSession.h"

class CQZProviderSessionSupplier;

class QZProviderConfSessions : public IQZConfSessionSupplier {
public:
    explicit QZProviderConfSessions(CQZProviderSessionSupplier& supplier) : m_supplier(supplier) {}

    // CKWDKeywardErrorConnectionToVaultException as the supplier's GetSession.
    IQZConfVaultSession* GetSession(int maxServiceDuration, bool withErrorCallback) override;
    void ReleaseSession(IQZConfVaultSession** session) override;
    // 007E while the supplier marks the Vault as unreachable.
    void CheckVaultConnection() override;

private:
    CQZProviderSessionSupplier& m_supplier;
};
