/*
 * Renders the daemon's status figures as Prometheus text and puts it in place of one file, round
 * after round, from a background thread. KWDMetricsFileStart creates the Loop and its thread; each
 * round gathers fresh facts, has KWDMetricsText build the text in a Writer and hands it to
 * KWDWriteMetricsFile. The stop flag is shared between threads under the Loop's lock.
 * KWDMetricsFileStop sets it, joins the thread and only then frees the Loop, which the thread uses
 * until it ends.
 */
#include "Keyward/KWDMetricsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "QZProviderEngine/CKWDKeyward.h"
#include "QZProviderEngine/CKWDKeywardLogger.h"
#include "QZProviderEngine/QZRegCompLoggerBase.h"

namespace {

constexpr char kUnit[] = "Keyward/KWDMetricsFile";
constexpr char kClass[] = "KWDMetricsFile";

// Seconds since 1970 as the format writes a time; 0 for "never".
std::string Seconds(KWDDaemonFigures::Micros us) {
    char text[32];
    // The milliseconds are cut, not rounded: 1234567 microseconds give "1.234". The padding keeps
    // leading zeros, so 5007000 gives "5.007" and not "5.7"; 0 gives "0.000".
    std::snprintf(text, sizeof text, "%lld.%03lld", static_cast<long long>(us / 1000000),
                  static_cast<long long>(us % 1000000 / 1000));
    return text;
}

// Collects the text in call order. Family must come before the samples of its name, as the format
// wants the HELP and TYPE lines ahead of them. Nothing is escaped here, so label values and help
// texts must hold no quote, backslash or line break that would need it.
class Writer {
public:
    void Family(char const* name, char const* type, char const* help) {
        m_text +=
            std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
    }
    void Sample(std::string const& name, std::string const& value) {
        m_text += name + " " + value + "\n";
    }
    void Gauge(char const* name, char const* help, std::string const& value) {
        Family(name, "gauge", help);
        Sample(name, value);
    }
    // One counter by code; a code is letters and digits alone (or "other"),
    // so it needs no escaping as a label value.
    void ByCode(char const* name, char const* help,
                std::vector<std::pair<std::string, uint64_t>> const& counts) {
        // With no counts the family still appears, by its HELP and TYPE lines alone. The pair
        // "331E" and 2 gives one line whose label is code="331E" and whose value is 2.
        Family(name, "counter", help);
        for (auto const& [code, n] : counts)
            Sample(std::string(name) + "{code=\"" + code + "\"}", std::to_string(n));
    }
    std::string Take() { return std::move(m_text); }

private:
    std::string m_text;
};

class Loop {
public:
    Loop(std::string path, int seconds, long groupId)
        : m_path(std::move(path)), m_seconds(seconds), m_groupId(groupId) {}
    void Run() {
        // The first write comes before any wait, so the file does not lag the start by an
        // interval. A stop asked for during a write takes effect once that write is done.
        do {
            WriteOnce();
        } while (Sleep());
    }
    void Stop() {
        // Setting the flag under the lock keeps it from falling between the waiter's check and its
        // wait, where the wake-up would be lost and the join would last up to a whole interval.
        std::lock_guard<std::mutex> hold(m_lock);
        m_bStop = true;
        m_wake.notify_all();
    }

private:
    bool Sleep() {
        std::unique_lock<std::mutex> hold(m_lock);
        // True means the interval ran out with no stop, so the loop goes on. The predicate also
        // covers spurious wake-ups and a stop set before the wait began. The interval counts from
        // the end of a write: with 60 seconds and a write of 2, rounds start 62 seconds apart.
        return !m_wake.wait_for(hold, std::chrono::seconds(m_seconds), [this] { return m_bStop; });
    }
    void WriteOnce() {
        std::string const failed =
            KWDWriteMetricsFile(m_path, KWDMetricsText(KWDStatusFacts::Gather()), m_groupId);
        if (failed.empty()) {
            m_bFailing = false;
            return;
        }
        // Only the first failure of a run is logged; a success clears the mark, so the next
        // failure is logged again. The writer thread alone touches the mark, hence no lock.
        if (m_bFailing)
            return;
        m_bFailing = true;
        CKWDKeywardLogger::WriteFree(QZRegCompLoggerBase::LOG_CATEGORY_TRACE, kClass, kUnit,
                                     __LINE__, "Metrics file [%s] was not written: %s",
                                     m_path.c_str(), failed.c_str());
    }

    std::string const m_path;
    int const m_seconds;
    long const m_groupId;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_bStop = false;
    bool m_bFailing = false;  // the loop's own
};

std::unique_ptr<Loop> g_loop;
std::thread g_thread;

// Reads errno, so it must be called straight after the step that failed, before another call can
// change it.
std::string Reason(char const* step) {
    return std::string(step) + ": " + std::strerror(errno);
}

}  // namespace

std::string KWDMetricsText(KWDStatusFacts const& facts) {
    using F = KWDDaemonFigures;
    auto const count = [](uint64_t n) { return std::to_string(n); };
    Writer out;
    out.Family("keyward_build_info", "gauge", "The daemon's version.");
    out.Sample("keyward_build_info{version=\"" + facts.version + "\"}", "1");
    out.Gauge("keyward_start_time_seconds", "When the daemon started, in seconds since 1970.",
              Seconds(facts.startedUs));
    out.Gauge("keyward_passwords_cached", "The passwords the cache holds.",
              count(facts.passwordsCached));
    out.Gauge("keyward_applications_cached", "The applications the cache holds.",
              count(facts.applicationsCached));
    out.Gauge("keyward_vault_reachable", "1 while the daemon reaches the Vault, else 0.",
              facts.vaultReachable ? "1" : "0");
    // The time of loss is passed on only while the Vault is unreachable, so one kept from an
    // earlier outage does not show after reconnection.
    out.Gauge("keyward_vault_unreachable_since_seconds",
              "When the connection to the Vault was lost, in seconds since 1970; 0 while it "
              "stands.",
              Seconds(facts.vaultReachable ? 0 : facts.vaultLostUs));
    out.Family("keyward_requests_total", "counter", "The requests answered since the start.");
    out.Sample("keyward_requests_total{result=\"served\"}", count(facts.served));
    out.Sample("keyward_requests_total{result=\"refused\"}", count(facts.refused));
    out.ByCode("keyward_refusals_total", "The refused requests by the refusal's message code.",
               facts.refusals);
    out.ByCode("keyward_vault_errors_total", "The Vault's failed calls by their message code.",
               facts.vaultErrors);
    F::Refresh const& refresh = facts.refresh;
    out.Gauge("keyward_last_refresh_time_seconds",
              "When the last refresh cycle ended, in seconds since 1970; 0 before the first.",
              Seconds(refresh.lastEndUs));
    // Before the first cycle ends, lastEndUs is 0 and the gauge is 0, whatever lastSucceeded
    // holds.
    out.Gauge("keyward_last_refresh_success", "1 when the last refresh cycle succeeded, else 0.",
              refresh.lastEndUs != 0 && refresh.lastSucceeded ? "1" : "0");
    out.Gauge("keyward_last_successful_refresh_time_seconds",
              "When the last refresh cycle that succeeded ended, in seconds since 1970.",
              Seconds(refresh.lastGoodEndUs));
    // Milliseconds become microseconds for Seconds: 2500 turn into 2500000 and print as "2.500".
    out.Gauge("keyward_last_successful_refresh_duration_seconds",
              "How long the last refresh cycle that succeeded took.",
              Seconds(refresh.lastGoodMs * 1000));
    out.Gauge("keyward_next_refresh_time_seconds",
              "When the background refresh runs next, in seconds since 1970; 0 when none runs.",
              Seconds(refresh.nextUs));
    out.Gauge("keyward_last_save_time_seconds",
              "When the cache was last saved to its persistent file, in seconds since 1970.",
              Seconds(facts.lastSaveUs));
    return out.Take();
}

std::string KWDWriteMetricsFile(std::string const& path, std::string const& text, long groupId) {
    size_t const slash = path.rfind('/');
    if (slash == std::string::npos)
        return "no full path";
    // ".keyward-metrics.XXXXXX" beside it: hidden, and no ".prom" name.
    std::string temporary = path.substr(0, slash + 1) + ".keyward-metrics.XXXXXX";
    // The new file lies in the target's own folder because rename replaces a file in one step only
    // within one file system. mkostemp creates it readable by the owner alone, and it stays so
    // until fchmod.
    int const fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return Reason("mkostemp");
    std::string failed;
    mode_t const mode = groupId >= 0 ? 0640 : 0644;
    // The group is set before the mode, so the group read bit of 0640 never serves the group the
    // file was created with. The uid of -1 leaves the owner as it is.
    if (groupId >= 0 && ::fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(groupId)) != 0)
        failed = Reason("fchown");
    if (failed.empty() && ::fchmod(fd, mode) != 0)
        failed = Reason("fchmod");
    // A write may take only part of the text, so the loop goes on from what is done; an
    // interrupted one is tried again. An earlier failure skips the loop.
    for (size_t done = 0; failed.empty() && done < text.size();) {
        ssize_t const n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            failed = Reason("write");
        else
            done += static_cast<size_t>(n);
    }
    // Flushed before the rename, so that after a crash the final name does not stand for content
    // that never reached the disk.
    if (failed.empty() && ::fsync(fd) != 0)
        failed = Reason("fsync");
    // The descriptor is closed on every path, but a close error is reported only when no earlier
    // step failed, which keeps the first reason.
    if (::close(fd) != 0 && failed.empty())
        failed = Reason("close");
    if (failed.empty() && ::rename(temporary.c_str(), path.c_str()) != 0)
        failed = Reason("rename");
    // After any failure the temporary file is removed and the previous file at the path stays
    // untouched.
    if (!failed.empty())
        ::unlink(temporary.c_str());
    return failed;
}

void KWDMetricsFileStart() {
    CKWDKeyward const* keyward = CKWDKeyward::GetInstance();
    if (g_loop || keyward->GetMetricsFile().empty())
        return;
    g_loop = std::make_unique<Loop>(keyward->GetMetricsFile(), keyward->GetMetricsInterval(),
                                    keyward->GetMetricsGroupId());
    // The thread reaches the Loop through g_loop, so g_loop must be set before the thread starts
    // and stay set until the join.
    g_thread = std::thread([] { g_loop->Run(); });
}

void KWDMetricsFileStop() {
    if (!g_loop)
        return;
    g_loop->Stop();
    if (g_thread.joinable())
        g_thread.join();
    g_loop.reset();
}
