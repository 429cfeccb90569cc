#include "Keyward/KWDServiceNotice.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "MultiPlatClient/SocketWait.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGJob.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGThreadPool.h"
#include "QZProviderEngine/CKWDKeyward.h"
#include "QZProviderEngine/CKWDTcpServer.h"
#include "VQOSLib/xnotifyunix.h"

namespace {

using Clock = std::chrono::steady_clock;

// How often the status line is looked at when no watchdog asks for more.
constexpr auto kStatusLook = std::chrono::seconds(1);

// The probe's own job: it marks that a pool thread ran it.
struct Probe {
    std::mutex lock;
    std::condition_variable ran;
    bool done = false;
};

class ProbeJob : public CQZGJob {
public:
    // In the requests' own basket: it waits where they wait.
    explicit ProbeJob(std::shared_ptr<Probe> probe) : m_probe(std::move(probe)) {
        SetCategory(CKWDKeyward::APPS_THREAD_POOL_APP_REQUESTS_BASKET);
        SetDeleteAfterRun(true);
    }
    void Execute() override {
        std::lock_guard<std::mutex> hold(m_probe->lock);
        m_probe->done = true;
        m_probe->ran.notify_all();
    }

private:
    std::shared_ptr<Probe> m_probe;
};

// Whether the applications pool answers: a job put on it runs within
// `wait`, or every job it runs is inside a bounded socket wait of a request
// (ThreadsInBoundedWaits counts only the request workers' waits). `pending`
// is the probe put on the pool before, which a busy pool may not have run
// yet: it is waited on again, so that one probe at most is queued however
// long the pool stays busy; a new one is put on the pool once it ran.
bool PoolAnswers(std::chrono::milliseconds wait, std::shared_ptr<Probe>& pending) {
    CQZGThreadPool* pool = CKWDKeyward::GetInstance()->GetApplicationsPool();
    if (pool == nullptr)
        return false;
    if (pending != nullptr) {
        std::lock_guard<std::mutex> hold(pending->lock);
        if (pending->done)
            pending.reset();
    }
    if (pending == nullptr) {
        auto probe = std::make_shared<Probe>();
        auto* job = new ProbeJob(probe);
        if (pool->AddJob(job) < 0) {
            delete job;
            return false;
        }
        pending = std::move(probe);
    }
    std::shared_ptr<Probe> const probe = pending;
    std::unique_lock<std::mutex> hold(probe->lock);
    if (probe->ran.wait_for(hold, wait, [&] { return probe->done; }))
        return true;
    // Every running job waits on a peer (the Vault) within its bound: each
    // answers by then, so the path is slow, not stuck.
    long const running = pool->GetRunningJobsCount();
    return running > 0 && ThreadsInBoundedWaits() >= running;
}

// Two loops, each on a thread of its own: the status, which reads the
// cache's counts under the cache's lock (a long refresh may hold it), never
// holds up the pings.
class Watcher {
public:
    explicit Watcher(uint64_t watchdogUs) : m_watchdogUs(watchdogUs) {}

    // Both loops end at the daemon's stop flag too: the pools stop before
    // Stop is called, and the request path's end is no fault to restart.
    void StatusLoop() {
        while (Sleep(kStatusLook) && !CKWDKeyward::IsStopFlagSet())
            SendStatusOnChange();
    }
    void PingLoop() {
        auto const period = std::chrono::microseconds(m_watchdogUs / 2);
        // A quarter of the period for the pool's job: the ping still goes
        // out within the period when it passes.
        auto const wait = std::max(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::microseconds(m_watchdogUs / 4)),
                                   std::chrono::milliseconds(1));
        CKWDTcpServer const* server = CKWDKeyward::GetInstance()->GetTcpServer();
        uint64_t rounds = server != nullptr ? server->Rounds() : 0;
        // The first ping at once: the loop turned since the port listens.
        bool first = true;
        std::shared_ptr<Probe> pending;
        do {
            uint64_t const now = server != nullptr ? server->Rounds() : 0;
            if (server != nullptr && (first || now != rounds) && PoolAnswers(wait, pending))
                XNotifyServiceManager("WATCHDOG=1");
            rounds = now;
            first = false;
        } while (Sleep(period) && !CKWDKeyward::IsStopFlagSet());
    }
    bool HasPings() const { return m_watchdogUs != 0; }
    void Stop() {
        std::lock_guard<std::mutex> hold(m_lock);
        m_bStop = true;
        m_wake.notify_all();
    }
    void NoteSent(std::string const& line) { m_lastStatus = line; }

private:
    // False once stopped.
    template <class Duration>
    bool Sleep(Duration duration) {
        std::unique_lock<std::mutex> hold(m_lock);
        return !m_wake.wait_for(hold, duration, [this] { return m_bStop; });
    }
    void SendStatusOnChange() {
        std::string const line = kwdservicenotice::StatusLine(KWDStatusFacts::Gather());
        if (line == m_lastStatus)
            return;
        m_lastStatus = line;
        XNotifyServiceManager(("STATUS=" + line).c_str());
    }

    uint64_t const m_watchdogUs;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_bStop = false;
    std::string m_lastStatus;  // the status thread's own once it runs
};

std::unique_ptr<Watcher> g_watcher;
std::thread g_status;
std::thread g_pings;

}  // namespace

std::string kwdservicenotice::StatusLine(KWDStatusFacts const& facts) {
    std::string const vault =
        facts.vaultReachable
            ? std::string("Vault reachable")
            : "Vault unreachable since " + KWDDaemonFigures::TimeText(facts.vaultLostUs);
    std::string const refresh = facts.refresh.lastEndUs == 0
                                    ? std::string("no refresh yet")
                                    : "last refresh " +
                                          KWDDaemonFigures::TimeText(facts.refresh.lastEndUs) +
                                          (facts.refresh.lastSucceeded ? " succeeded" : " failed");
    return std::to_string(facts.passwordsCached) + " passwords cached; " + vault + "; " + refresh;
}

void KWDServiceNoticeStart() {
    if (!XServiceManagerListens() || g_watcher)
        return;
    g_watcher = std::make_unique<Watcher>(XServiceWatchdogMicros());
    // The first status goes with the readiness, in one datagram.
    std::string const line = kwdservicenotice::StatusLine(KWDStatusFacts::Gather());
    XNotifyServiceManager(
        ("READY=1\nMAINPID=" + std::to_string(::getpid()) + "\nSTATUS=" + line).c_str());
    g_watcher->NoteSent(line);
    g_status = std::thread([] { g_watcher->StatusLoop(); });
    if (g_watcher->HasPings())
        g_pings = std::thread([] { g_watcher->PingLoop(); });
}

void KWDServiceNoticeStop() {
    if (!g_watcher)
        return;
    XNotifyServiceManager("STOPPING=1");
    g_watcher->Stop();
    for (std::thread* thread : {&g_status, &g_pings})
        if (thread->joinable())
            thread->join();
    g_watcher.reset();
}
