#include "Nimbet/NimbetServer/CQZSGeneratedTransactions.h"

#include "Nimbet/NimbetGeneric/NimbetSedes/QZVServiceInParms.h"

void QZSReleaseServiceCall(IQZSServiceCallContext& context, std::unique_ptr<CQZSVQSVC> call) {
    if (call == nullptr || context.GetBundleInProgress() == nullptr)
        return;  // deleted here
    for (std::size_t i = 0;; ++i) {
        CQZSVQSVC* const kept = context.GetBundleCall(i);
        if (kept == nullptr)
            return;  // never chained: nobody else will free it
        if (kept == call.get()) {
            call.release();  // the bundle's now
            return;
        }
    }
}

void QZSBindToConnection(SQZGBase const& parms, Comm_server_block* block) {
    QZVServiceInParms* const request = parms.GetServiceInParms();
    if (request == nullptr || block == nullptr)
        return;
    request->SetSeparator(GetCommBlockSeparator(block));
    request->SetVaultVersion(GetCommBlockVaultVersion(block));
}
