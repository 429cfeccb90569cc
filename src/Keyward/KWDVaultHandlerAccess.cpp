/*
 * Carries out the Vault access of a password request by passing each call to a CKWDVaultHandler of
 * its own or to the shared provider session supplier. The object owns the application session it
 * is given and releases it to the supplier when another replaces it or when the object goes. What
 * the handler fetches is handed to the caller as owned pointers.
 */
#include "Keyward/KWDVaultHandlerAccess.h"

#include "Keyward/CKWDOMObjectApp.h"
#include "Keyward/CKWDOMObjectPass.h"
#include "Keyward/CKWDVaultHandler.h"
#include "QZProviderEngine/CKWDKeyward.h"
#include "QZProviderEngine/CQZProviderSessionSupplier.h"

namespace {

class CKWDVaultHandlerAccess : public IKWDPasswordVaultAccess {
public:
    void VerifyApplicationUserCanLogon(MuscleString const& userName) override {
        m_handler.VerifyApplicationUserCanLogon(userName);
    }
    void UseApplicationSession(IQZSessionTransactions* session) override {
        // The handler is moved to the new session first, so that it no longer uses the earlier one
        // when that is released.
        m_handler.SetSession(session);
        // An application session given before is no longer borrowed.
        if (m_applicationSession.session != nullptr)
            Supplier()->ReleaseSession(m_applicationSession.session);
        m_applicationSession.session = session;
    }
    std::unique_ptr<CKWDOMObjectApp> GetAppFromVault(MuscleString const& path, int authType,
                                                     Stringic const& userName,
                                                     Stringic const& appName) override {
        // An empty application name selects the handler's lookup without a name; otherwise the
        // name goes along and the path is passed as a Stringic.
        if (appName.Length() == 0)
            return std::unique_ptr<CKWDOMObjectApp>(
                m_handler.GetAppFromVault(path, authType, userName));
        return std::unique_ptr<CKWDOMObjectApp>(
            m_handler.GetAppFromVault(Stringic(path.Cstr()), authType, userName, appName));
    }
    std::unique_ptr<CKWDOMObjectPass> GetPassFromVault(CKWDPasswordQuery const& query,
                                                       Stringic const& reason,
                                                       CKWDOMObjectApp* application,
                                                       Stringic& location) override {
        return std::unique_ptr<CKWDOMObjectPass>(
            m_handler.GetPassFromVault(query, reason, application, location));
    }
    Stringic GetProviderUserName() override {
        return Supplier()->GetUserIdFromCredFile(CKWDKeyward::GetInstance()->GetCredFile());
    }
    int64_t GetVaultTimeOffset() override { return Supplier()->GetVaultTimeDiff(); }
    bool IsVaultConnected() override { return Supplier()->IsVaultConnected(); }

private:
    static CQZProviderSessionSupplier* Supplier() {
        return CQZProviderSessionSupplier::GetInstance();
    }

    // Given back after the handler, which only borrows it, has gone.
    struct ApplicationSession {
        IQZSessionTransactions* session = nullptr;
        ~ApplicationSession() {
            // Null when UseApplicationSession was never called: there is then nothing to release.
            if (session != nullptr)
                Supplier()->ReleaseSession(session);
        }
    } m_applicationSession;
    // Must stay declared after m_applicationSession: members are destroyed in reverse order, so
    // the handler goes first and the session it borrows is released afterwards.
    CKWDVaultHandler m_handler;
};

}  // namespace

std::unique_ptr<IKWDPasswordVaultAccess> MakeKWDVaultHandlerAccess() {
    return std::make_unique<CKWDVaultHandlerAccess>();
}
