#pragma once
// The common steps of a transaction row of the session transactions manager
// (the rows themselves are tables of their area: CQZSGeneratedTransactions.h
// and the area headers that need no other area's objects).
//
// QZSRunTransaction<Row>(host, parms[, result]), in this order:
//   1. the Safe of the manager's log context becomes the call's Safe name
//      (the object's row gives it; empty for services without a Safe);
//   2. a copy of the input, default-constructed and assigned;
//   3. the copy's request block takes the connection's separator and the
//      Vault's protocol version;
//   4. refused in a bundle (QZS_TX_REFUSED_IN_BUNDLE): while a bundle is
//      being collected the manager's refusal (QZSTM601E with the row's name)
//      is the result, no object is made and the result is untouched;
//   5. Safes from the cache (QZS_TX_SAFES_FROM_MDC): when the manager may
//      use the Safes part of the cache and its reader fills the result, the
//      line "<Name>: Data retrieved from MDC." and 0, no object;
//   6. the object, run by the manager's executor; its code is the result;
//   7. cache update (QZS_TX_UPDATES_MDC): whatever the code, when the
//      manager allows an update, the object's UpdateMetaDataCache (which
//      writes only after a successful run);
//   8. the object is deleted unless the bundle being collected keeps it; an
//      object that a bundle was given but did not keep (its chaining
//      failed) is deleted too.
//
// The host is the manager (or a stand-in); it provides:
//   IQZSServiceCallContext* CallContext();
//   void SetLogSafeName(MuscleString const& safeName);
//   long RefuseInBundle(char const* operation);      // QZSTM601E, its code
//   bool ShouldUseMDCSafes(bool checkOnly);
//   bool ShouldUpdateMDC(bool ignoreBundle);
//   long ReadSafesFromMDC(Parms const&, Result&);     // 0 when it filled
//   void LogMDCAnswer(char const* line);             // category 0x10
//   long ExecuteVQSVC(CQZSVQSVC* call);
//
// Results: 0, or the code of the refusal or of the run. Exceptions of the
// copy, the object's constructor or the executor pass through; the object
// is freed on the way out unless the bundle keeps it.
// Threads: the manager's thread, under the instance's busy lock.

#include <memory>
#include <string>
#include <type_traits>

#include "MultiPlatClient/Comm_server_block.h"
#include "Nimbet/NimbetServer/CQZSServiceCallSteps.h"
#include "Nimbet/NimbetServer/CQZSVQSVC.h"
#include "Nimbet/NimbetServer/IQZSServiceCallContext.h"

enum : unsigned {
    QZS_TX_REFUSED_IN_BUNDLE = 0x1,
    QZS_TX_SAFES_FROM_MDC = 0x2,
    QZS_TX_UPDATES_MDC = 0x4,
};

template <class TObject, unsigned TFlags>
struct QZSTransactionRow {
    using Object = TObject;
    using Parms = typename TObject::Parms;
    using Result = typename TObject::Result;
    static constexpr unsigned kFlags = TFlags;
};

template <class TRow, class THost, class... TResult>
long QZSRunTransaction(THost& host, typename TRow::Parms const& parms, TResult*... result) {
    using Object = typename TRow::Object;
    constexpr bool kHasResult = !std::is_void_v<typename TRow::Result>;
    static_assert(sizeof...(TResult) == (kHasResult ? 1 : 0), "the row's result");
    IQZSServiceCallContext* const context = host.CallContext();

    host.SetLogSafeName(Object::Row::SafeName(parms));
    typename TRow::Parms copy;
    copy = parms;
    QZSBindToConnection(copy, context->GetCommBlock());

    if constexpr ((TRow::kFlags & QZS_TX_REFUSED_IN_BUNDLE) != 0) {
        if (context->GetBundleInProgress() != nullptr)
            return host.RefuseInBundle(TRow::kName);
    }
    if constexpr ((TRow::kFlags & QZS_TX_SAFES_FROM_MDC) != 0) {
        if (host.ShouldUseMDCSafes(false) && host.ReadSafesFromMDC(copy, *result...) == 0) {
            host.LogMDCAnswer((std::string(TRow::kName) + ": Data retrieved from MDC.").c_str());
            return 0;
        }
    }
    auto call = std::make_unique<Object>(context, copy, result...);
    long const rc = host.ExecuteVQSVC(call.get());
    if constexpr ((TRow::kFlags & QZS_TX_UPDATES_MDC) != 0) {
        if (host.ShouldUpdateMDC(false))
            call->UpdateMetaDataCache(0);
    }
    QZSReleaseServiceCall(*context, std::move(call));
    return rc;
}

// The transaction type of a row of the table of session operations
// (QZSSessionOperations.h) whose Server column is Run or Row:
// QZSTx<Operation>, named after its operation.
#define QZS_TX_DECLARE(Operation, Parms, Result, Bridge, Key, Client, Server, Object, Flags) \
    QZS_TX_DECLARE_##Server(Operation, Object, Flags)
#define QZS_TX_DECLARE_Run(Operation, Object, Flags)             \
    struct QZSTx##Operation : QZSTransactionRow<Object, Flags> { \
        static constexpr char kName[] = #Operation;              \
    };
#define QZS_TX_DECLARE_Row QZS_TX_DECLARE_Run
#define QZS_TX_DECLARE_Own(Operation, Object, Flags)
