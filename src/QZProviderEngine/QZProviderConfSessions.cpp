#include "QZProviderEngine/QZProviderConfSessions.h"

#include "Nimbet/NimbetServer/IQZSessionTransactions.h"
#include "QZProviderEngine/CQZProviderSessionSupplier.h"
#include "QZProviderEngine/QZServiceCommon.h"

namespace {

// One session of the provider user as the configuration uses it.
class ConfVaultSession : public IQZConfVaultSession {
public:
    explicit ConfVaultSession(IQZSessionTransactions* session) : m_pSession(session) {}
    IQZSessionTransactions*& Session() { return m_pSession; }

    long FileFetch(SQZGFileFetchParms const& parms, SQZGFileFetchResult& result) override {
        SQZGFileFetchParms input(parms);
        return static_cast<long>(m_pSession->FileFetch(input, result));
    }
    long FileDetails(SQZGFileDetailsParms const& parms, SQZGFile& details) override {
        SQZGFileDetailsParms input(parms);
        return static_cast<long>(m_pSession->FileDetails(input, details));
    }
    long FileStore(SQZGFileStoreParms const& parms, SQZGFileHandleResult& result) override {
        SQZGFileStoreParms input(parms);
        return static_cast<long>(m_pSession->FileStore(input, result));
    }

private:
    IQZSessionTransactions* m_pSession;
};

}  // namespace

IQZConfVaultSession* QZProviderConfSessions::GetSession(int maxServiceDuration,
                                                        bool withErrorCallback) {
    return new ConfVaultSession(m_supplier.GetSession(maxServiceDuration, withErrorCallback));
}

void QZProviderConfSessions::ReleaseSession(IQZConfVaultSession** session) {
    if (session == nullptr || *session == nullptr)
        return;
    auto* wrapped = static_cast<ConfVaultSession*>(*session);
    *session = nullptr;
    m_supplier.ReleaseSession(wrapped->Session());
    delete wrapped;
}

void QZProviderConfSessions::CheckVaultConnection() {
    QZServiceCommon::CheckVaultConnection(&m_supplier);
}
