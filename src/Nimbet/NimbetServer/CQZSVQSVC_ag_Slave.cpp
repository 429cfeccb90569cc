/*
 * Runs the slave registration through the generated service template and the key-cache operation
 * through a request of its own. The key-cache object keeps the request text when built, sends it
 * from SendOwnRequest and reads the collected answer in ProcessOutput. Registration needs just a
 * record table here.
 */
#include "Nimbet/NimbetServer/CQZSVQSVC_ag_Slave.h"

#include "Nimbet/NimbetServer/CQZSAnswerItems.h"

namespace {

// The transaction code of the key-cache service.
constexpr long kKeyCacheTransaction = 275;

constexpr QZSRecordRule kRegisterSlaveRecords[] = {
    {100, false, 0, "RegisterSlaveResults", "", &QZSReadInto<SQZGRegisterSlaveResults>},
};

}  // namespace

std::span<QZSRecordRule const> QZSRegisterSlaveRow::Records() {
    return kRegisterSlaveRecords;
}

template class CQZSVQSVCGenerated<QZSRegisterSlaveRow>;

CQZSVQSVCKeyCacheOperation::CQZSVQSVCKeyCacheOperation(IQZSServiceCallContext* manager,
                                                       SQZGKeyCacheOperationParms const& parms,
                                                       QZVServiceInParms& request,
                                                       SQZGKeyCacheOperationResult* result)
    : CQZSVQSVCwithServerReply(manager, MuscleString()), m_pResult(result) {
    m_ServiceName = "VQSVCKeyCacheOperation";
    PrepareCallInfo(nullptr, &parms.BundleParms, false);
    KeepOwnRequest(request);
}

int CQZSVQSVCKeyCacheOperation::SendOwnRequest() {
    return SendKeptRequest(kKeyCacheTransaction);
}

// A failed call returns its own code and leaves the result alone. A successful call with no
// collected data returns 0 and also leaves it alone, so 0 does not tell a caller that records
// arrived.
long CQZSVQSVCKeyCacheOperation::ProcessOutput() {
    if (m_Rc != 0)
        return m_Rc;
    return ReadGuarded([this] {
        if (m_OutputCollector.pData != nullptr)
            QZSReadAnswerTree(*m_pResult, m_OutputCollector, VaultVersion(), "KeyCacheOperation",
                              KeyCacheDomainInfoOutputNG::kOutputId);
        return 0L;
    });
}
