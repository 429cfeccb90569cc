#pragma once
// Saves a cache to its persistent storage after it has changed: a change
// asks for a save (Changed), and SaveThrough returns once a save that holds
// the change is written, so that a request answers only after its change is
// in the file. The changes that arrive while a save runs are taken into
// the next one, which the first of their callers makes while the others
// wait for it: a change waits at most for the save in progress and its own,
// and a burst of changes costs one save per save's time, not one a change.
// Each save is the cache's own (SaveToPersistentStorage with the digest
// line, under the cache's lock): whole, and atomic through the storage.
//
// A save that fails keeps the changes waiting and is tried again after
// `retryMs` by the saver's thread; while saves fail, SaveThrough tries no
// save of its own before that time and returns false at once (the request is
// answered; its change reaches the file with the next save that works). The
// failure is logged once while it lasts (336E, with the reason), and once
// more when a save works again (337I): a full disk costs two lines, not one
// a request.
//
// Flush saves at once when a change waits. The saver runs as a long-running
// job of the daemon (Execute) until the daemon's stop or Stop, and flushes
// as it ends; its owner flushes once more after the request threads have
// ended, so a clean stop loses no change.
//
// The cache is not owned and must outlive the saver. Changed, SaveThrough,
// Flush and Stop may be called from any thread; saves never overlap.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGJob.h"

class CQZCache;

class CKWDCacheSaver : public CQZGJob {
public:
    // The wait before a failed save is tried again.
    static constexpr int kRetryMs = 1000;

    explicit CKWDCacheSaver(CQZCache* cache, int retryMs = kRetryMs);
    ~CKWDCacheSaver() override;
    CKWDCacheSaver(CKWDCacheSaver const&) = delete;
    CKWDCacheSaver& operator=(CKWDCacheSaver const&) = delete;

    void PreExecute() override {}
    void Execute() override;
    void PostExecute() override {}

    CQZCache* GetCache() const { return m_pCache; }
    // The cache has changed: a save follows at once, or after the one in
    // progress. The change's number, for SaveThrough.
    uint64_t Changed();
    // Returns once a save that holds change `change` is written (true),
    // making that save when none has; false when it failed or saves are
    // failing (the change stays waiting for the retry).
    bool SaveThrough(uint64_t change);
    // Saves now when a change waits; false when that save failed.
    bool Flush();
    // Ends Execute (which flushes).
    void Stop();

private:
    using Clock = std::chrono::steady_clock;
    bool ShouldStop() const;
    // Flush's save; the caller holds m_saving.
    bool SaveWaiting();

    CQZCache* m_pCache;
    std::chrono::milliseconds m_retry;
    std::mutex m_saving;  // one save at a time; taken before m_lock
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_bChanged = false;
    uint64_t m_nChanges = 0;      // the changes asked for so far
    uint64_t m_nSaved = 0;        // the changes the last save written holds
    Clock::time_point m_retryAt;  // after a failed save, the next not before then
    bool m_bStop = false;
    bool m_bFailing = false;  // the last save failed (336E logged)
};
