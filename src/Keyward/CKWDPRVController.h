#pragma once
// The controller of the provider itself (an IQZController of the daemon
// object), beside the ZEL controller:
// - Prepare: adds the provider's object types (applications, passwords,
//   their connections: CKWDOMDataMapper) to the data-mapper tables, once
//   per process, so that a persistent cache written by an earlier run can
//   be read back;
// - Start: registers the handler of each request of its table (the
//   maintenance requests, the command guard's lay question) with the
//   service manager under the request's element type, in every mode of the
//   daemon (327E for a second registration),
//   and starts the thread that writes the audit's summaries whose minute
//   ended without a request after it (KWDAuditSummaryTimer);
// - RequestsEnded: ends that thread and writes the counts not yet audited,
//   of refusals and served requests (KWDAuditWriter::WriteSummaries);
// - Stop: ends that thread where RequestsEnded did not.
// Runs on the main thread during start-up and termination.
//
// CKWDPRVSingleton holds the one controller: GetInstance makes the holder
// and its controller on first use (race-free); Release deletes both.

#include "Keyward/KWDAuditSummaryTimer.h"
#include "QZProviderEngine/IQZController.h"

class CKWDPRVController : public IQZController {
public:
    void Prepare() override;
    void Start() override;
    void RequestsEnded() override;
    void Stop() override;

private:
    KWDAuditSummaryTimer m_summaries;
};

class CKWDPRVSingleton {
public:
    static CKWDPRVSingleton* GetInstance();
    static void Release();
    CKWDPRVController* GetController() const { return m_pController; }

private:
    CKWDPRVSingleton();
    ~CKWDPRVSingleton();
    CKWDPRVController* m_pController;
};
