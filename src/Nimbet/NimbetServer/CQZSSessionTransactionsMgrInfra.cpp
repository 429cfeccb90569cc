// The notification, activity-log, tunnel and self-service operations of
// CQZSSessionTransactionsMgr: generated transactions; the summary log, whose
// object identifiers go in chunks that keep each request within the Vault's
// limit; the tunnel, whose control socket and seal duplicate move into the
// caller's result; the ticket decryption, whose tickets the object sends on
// the data connection; the key-cache operation, whose request its
// parameters write before the object exists; the slave registration. All
// but the slave registration and the key-cache operation are refused while
// a bundle is being collected.

#include <cstring>
#include <memory>
#include <string>

#include "MultiPlatClient/UITSServ.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGExceptionAssertion.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVServiceInParms.h"
#include "Nimbet/NimbetServer/CQZSSessionTransactionsMgrHost.h"
#include "Nimbet/NimbetServer/CQZSVQSVC_ag_Log.h"
#include "Nimbet/NimbetServer/CQZSVQSVC_ag_Slave.h"
#include "Nimbet/NimbetServer/CQZSVQSVC_ag_Tunnel.h"

namespace {

// The room of one request for everything but its object identifiers.
constexpr long kSumLogRequestRoom = 19715;

std::size_t Utf8Length(CQZGI18NString const& text) {
    if (text.IsEmpty())
        return 0;
    char const* utf8 = text.GetUTF8();
    return utf8 != nullptr ? std::strlen(utf8) : 0;
}

QZS_TRANSACTIONS_SELF(QZS_TX_DECLARE)

}  // namespace

QZS_TRANSACTIONS_LOG(QZS_MANAGER_DEFINE)
QZS_TRANSACTIONS_NOTIFICATION(QZS_MANAGER_DEFINE)
QZS_TRANSACTIONS_SELF(QZS_MANAGER_DEFINE)

// The summary log. A list of object identifiers that does not fit one
// request goes in chunks of whole groups, each request's text within the
// Vault's room counted in the bytes it travels as; the chunks' answers are
// joined and post-processed once, as one list (so a pair whose halves came
// in two chunks is still merged). A group that alone does not fit fails the
// call (nothing is sent for it); any failure leaves the caller's list empty.
std::int64_t CQZSSessionTransactionsMgr::SumLog(SQZGSumLogParms& parms, SQZGLogOutputList& result) {
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    BeginOperation(MuscleString());
    SQZGSumLogParms copy;
    copy = parms;
    Comm_server_block* const block = GetCommBlock();
    QZSBindToConnection(copy, block);
    if (GetBundleInProgress() != nullptr)
        return RefuseInBundle("SumLog");
    BINVERSIONINFO const* const vault = GetCommBlockVaultVersion(block);
    char const* const separator = copy.GetServiceInParms()->GetSeparator();

    std::unique_ptr<QZVServiceInParms> text;
    auto build = [&]() -> long {
        text = std::make_unique<QZVServiceInParms>(separator, vault);
        std::string failure;
        int const rc = copy.BuildServiceInParms(*text, vault, failure);
        if (rc != 0)
            SetCommErrorText(block, "%s", failure.c_str());
        return rc;
    };
    auto run = [&](SQZGLogOutputList& into, bool postProcess) -> long {
        CQZSVQSVCSumLog call(this, copy, *text, &into, postProcess);
        return ExecuteVQSVC(&call);
    };

    CQZGI18NSplitProperty& identifiers = copy.ObjectIdentifiers;
    if (!identifiers.HasMoreItems()) {
        if (long const rc = build(); rc != 0)
            return rc;
        return run(result, true);
    }
    result.Clear();
    int const limit = copy.MaxRecordsToOutput;
    if (long const rc = build(); rc != 0)
        return rc;
    long const fullLength = static_cast<long>(Utf8Length(identifiers.GetWholeValue()));
    long const budget =
        kSumLogRequestRoom - (static_cast<long>(text->GetParmsBuffer(0).size()) - fullLength);
    int const itemsPerGroup = copy.GetSplitIntegralSize();
    if (itemsPerGroup == 0)
        throw CQZGExceptionAssertion(
            "GetSplitIntegralSize was not implemented for SQZGSumLogParms.", -1, -1,
            "CQZSSessionTransactionsMgr", "Nimb", __FILE__, __LINE__);
    long rc = 0;
    bool first = true;
    while (rc == 0 && identifiers.HasMoreItems()) {
        identifiers.FillNextChunk(static_cast<int>(budget), itemsPerGroup);
        long const chunkLength = static_cast<long>(Utf8Length(identifiers));
        if (chunkLength >= budget) {
            rc = ReportError(__LINE__, "QZSVL020E", "A group of object identifiers",
                             static_cast<int>(budget));
            break;
        }
        if (!(first && chunkLength == fullLength))
            if ((rc = build()) != 0)
                break;
        first = false;
        SQZGLogOutputList chunk;
        rc = run(chunk, false);
        if (rc == 0)
            for (SQZGLogOutput const* record : chunk.LogOutputs)
                result.LogOutputs.Append(std::make_unique<SQZGLogOutput>(*record));
        if (limit != -1) {
            int const remaining = limit - static_cast<int>(result.LogOutputs.size());
            copy.MaxRecordsToOutput = remaining;
            if (remaining < 1)
                break;
        }
    }
    if (rc != 0) {
        result.Clear();
        return rc;
    }
    copy.MaxRecordsToOutput = limit;
    PostProcessLogOutputList(result, &copy, vault);
    return 0;
}

long CQZSSessionTransactionsMgr::BeginOutsideBundle(char const* operation) {
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    BeginOperation(MuscleString());
    return RefuseInBundle(operation);
}

std::int64_t CQZSSessionTransactionsMgr::StartTunnel(SQZGStartTunnelParms& /*parms*/,
                                                     SQZGStartTunnelResult& result) {
    // The tunnel takes the connection itself: nothing of a bundle could
    // follow it on that connection.
    if (long const refused = BeginOutsideBundle("StartTunnel"); refused != 0)
        return refused;
    CQZSVQSVCStartTunnel call(this);
    if (long const rc = ExecuteVQSVC(&call); rc != 0)
        return rc;
    Comm_server_block* const block = GetCommBlock();
    std::unique_ptr<ISymmetricSeal> secret;
    if (ISymmetricSeal* const seal = block->GetSeal(); seal != nullptr) {
        VQCRYPTO_STATUS code = 0;
        secret.reset(seal->Clone(&code));
        if (secret == nullptr)
            return ReportError(__LINE__, "QZSTM003E", "The tunnel's seal could not be duplicated.");
    }
    // One owner of the socket: the caller's result. The block forgets it, so
    // that neither the pool nor the next call uses or closes the tunnel.
    result.TunnelSocket = block->iControlSocket;
    block->iControlSocket = 0;
    result.TunnelSecret = std::move(secret);
    return 0;
}

std::int64_t CQZSSessionTransactionsMgr::DecryptTickets(SQZGDecryptTicketsParms& parms,
                                                        SQZGDecryptTicketsResult& result) {
    if (long const refused = BeginOutsideBundle("DecryptTickets"); refused != 0)
        return refused;
    // A ticket or key the records cannot hold whole is refused before
    // anything is sent (never cut).
    if (int const refused = parms.CheckValid(); refused < 0)
        return refused;
    CQZSVQSVCDecryptTickets call(this, parms, &result);
    return ExecuteVQSVC(&call);
}

std::int64_t CQZSSessionTransactionsMgr::KeyCacheOperation(SQZGKeyCacheOperationParms& parms,
                                                           SQZGKeyCacheOperationResult& result) {
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    BeginOperation(MuscleString());
    SQZGKeyCacheOperationParms copy;
    copy = parms;
    Comm_server_block* const block = GetCommBlock();
    QZSBindToConnection(copy, block);
    QZVServiceInParms text(copy.GetServiceInParms()->GetSeparator(),
                           GetCommBlockVaultVersion(block));
    std::string failure;
    if (int const rc = copy.BuildRequest(text, failure); rc != 0) {
        // No object is made: the writer's code is the call's.
        SetCommErrorText(block, "%.256s", failure.c_str());
        return rc;
    }
    // The object keeps its own copy of the request: a bundle being collected
    // may keep the object after this call.
    auto call = std::make_unique<CQZSVQSVCKeyCacheOperation>(this, copy, text, &result);
    long const rc = ExecuteVQSVC(call.get());
    QZSReleaseServiceCall(*this, std::move(call));
    return rc;
}
