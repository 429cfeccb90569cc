/*
 * Collects the daemon's figures into one KWDStatusFacts and turns such a struct into the text
 * lines of a status report. Gathering and wording are kept apart: Gather alone touches the
 * daemon's singletons, while the KWDStatusLines that takes facts works from its argument, so the
 * same facts always give the same lines. The overload without arguments joins the two for the
 * present moment.
 */
#include "Keyward/KWDStatusLines.h"

#include <unistd.h>

#include "CLP/CLPStandardOptions.h"
#include "Keyward/CKWDOMObjectApp.h"
#include "Keyward/CKWDOMObjectPass.h"
#include "KeywardProtocol/CKWDMaintenanceRequest.h"
#include "QZCache/CQZCache.h"
#include "QZProviderEngine/CKWDKeyward.h"
#include "QZProviderEngine/IKWDVaultSessionSupplier.h"
#include "QZZELLib/QZZELController.h"

// The figures are read one after another, not as one snapshot, so a daemon at work may move some
// of them between two reads: the total of refusals need not equal the sum of the counts by code.
KWDStatusFacts KWDStatusFacts::Gather() {
    KWDDaemonFigures const& figures = KWDDaemonFigures::Daemon();
    KWDStatusFacts facts;
    facts.version =
        std::to_string(CLP_VERSION_PARTS[0]) + "." + std::to_string(CLP_VERSION_PARTS[1]) + "." +
        std::to_string(CLP_VERSION_PARTS[2]) + "." + std::to_string(CLP_VERSION_PARTS[3]);
    facts.pid = static_cast<long>(::getpid());
    facts.startedUs = figures.StartedUs();
    // Each pointer on the way is tested, and a missing one leaves the defaults of the struct: an
    // empty mode, and vaultReachable true.
    if (CKWDKeyward* keyward = CKWDKeyward::GetInstance(); keyward != nullptr) {
        facts.mode = keyward->GetModeDisplayName().Cstr();
        if (IKWDVaultSessionSupplier* supplier = keyward->GetSessionSupplier())
            facts.vaultReachable = supplier->IsVaultConnectionAvailable();
    }
    // The counts stay 0 while the controller or its cache does not exist yet.
    if (CQZZELController* controller = CQZZELSingleton::GetInstance()->GetController())
        if (CQZCache* cache = controller->GetCache()) {
            facts.passwordsCached = cache->CountObjectsByType(CKWDOMObjectPass::Type, false);
            facts.applicationsCached = cache->CountObjectsByType(CKWDOMObjectApp::Type, false);
        }
    facts.vaultLostUs = figures.VaultLostSince();
    facts.lastVaultError = figures.LastVaultError();
    facts.refresh = figures.GetRefresh();
    facts.persistentFile = figures.PersistentFile();
    facts.lastSaveUs = figures.LastSave();
    facts.served = figures.Served();
    facts.refusals = figures.Refusals().Counts();
    facts.refused = figures.Refused();
    facts.vaultErrors = figures.VaultErrors().Counts();
    return facts;
}

std::vector<std::string> KWDStatusLines(KWDStatusFacts const& facts) {
    using F = KWDDaemonFigures;
    auto const count = [](uint64_t n) { return std::to_string(n); };
    // An unreachable Vault is given with the time it was lost and the last error, in brackets;
    // with no error recorded the brackets hold "no error code".
    std::string vault = "Vault: reachable";
    if (!facts.vaultReachable)
        vault =
            std::string(CKWDMaintenanceRequest::kStatusVaultUnreachable) + " since " +
            F::TimeText(facts.vaultLostUs) + " (" +
            (facts.lastVaultError.empty() ? std::string("no error code") : facts.lastVaultError) +
            ")";
    F::Refresh const& refresh = facts.refresh;
    // These fourteen lines are always present and in this order. A time of 0 in the refresh
    // figures means that none has ended. The last refresh and the last good one are separate:
    // after a good one of 1200 ms and then a failed one, the first line ends in "failed" and the
    // second still in "(took 1200 ms)".
    std::vector<std::string> lines = {
        "version: " + facts.version,
        "pid: " + std::to_string(facts.pid),
        "start time: " + F::TimeText(facts.startedUs),
        "mode: " + facts.mode,
        "passwords cached: " + count(facts.passwordsCached),
        "applications cached: " + count(facts.applicationsCached),
        vault,
        "last refresh: " + (refresh.lastEndUs == 0
                                ? std::string("none")
                                : F::TimeText(refresh.lastEndUs) +
                                      (refresh.lastSucceeded ? " succeeded" : " failed")),
        "last successful refresh: " + (refresh.lastGoodEndUs == 0
                                           ? std::string("none")
                                           : F::TimeText(refresh.lastGoodEndUs) + " (took " +
                                                 std::to_string(refresh.lastGoodMs) + " ms)"),
        "next refresh: " + F::TimeText(refresh.nextUs),
        "persistent file: " + (facts.persistentFile.empty() ? "none" : facts.persistentFile),
        "last save: " + F::TimeText(facts.lastSaveUs),
        "requests served: " + count(facts.served),
        "requests refused: " + count(facts.refused),
    };
    // One line for each code counted, so the report's length varies: a pair of "330E" and 3 gives
    // "refused 330E: 3", and an empty list adds nothing.
    for (auto const& [code, n] : facts.refusals)
        lines.push_back("refused " + code + ": " + count(n));
    for (auto const& [code, n] : facts.vaultErrors)
        lines.push_back("Vault error " + code + ": " + count(n));
    return lines;
}

std::vector<std::string> KWDStatusLines() {
    return KWDStatusLines(KWDStatusFacts::Gather());
}
