#pragma once
// The daemon's running figures for its operators: the requests answered and
// refused (by the refusal's message code), the Vault's failed calls (by the
// code the Vault or its transport gave), when the Vault was lost, the refresh
// cycles' times and results, the next cycle, the persistent file's last
// save. `wardkeep Status`, the service manager's status line and the metrics
// file read them; nothing in them is a secret or names an application.
//
// One process-wide instance (Daemon()), made on first use and never freed;
// tests make their own. The request path, the refresh and the saver only
// add to them: every figure is an atomic, so no writer takes a lock and no
// writer waits for a reader. A reader sees each figure whole; two figures
// read one after the other may come from either side of a change.
//
// The figures of one kind of event by code (KWDCodeCounts) sit in a bounded
// table: a code that finds no room counts under "other", so no outside text
// can grow the table. A code is a message code as this system writes them
// (letters, then digits, then one letter: "KWDAP331E", "OWBCM012S").

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class KWDCodeCounts {
public:
    static constexpr std::size_t kSlots = 64;
    static constexpr std::size_t kMaxCodeLength = 15;
    static constexpr char kOther[] = "other";

    // One more of `code`; a text that is no message code, or finds no room,
    // counts under kOther. Returns the place it was counted at (kSlots for
    // kOther), for CodeAt.
    std::size_t Add(std::string_view code);
    // The code counted at `place`; empty for a place not in use.
    std::string CodeAt(std::size_t place) const;
    // Every code with its count, in the order of the codes.
    std::vector<std::pair<std::string, uint64_t>> Counts() const;
    uint64_t Total() const;

    // The message code that `text` begins with ("KWDAP331E Maintenance ..."
    // gives "KWDAP331E"); empty when it begins with none.
    static std::string CodeOf(std::string_view text);

private:
    struct Slot {
        // 0 free, 1 being claimed (its code not yet written), 2 in use.
        std::atomic<int> state{0};
        char code[kMaxCodeLength + 1] = {};
        std::atomic<uint64_t> count{0};
    };
    Slot m_slots[kSlots];
    std::atomic<uint64_t> m_other{0};
};

class KWDDaemonFigures {
public:
    // Microseconds since 1970; 0 stands for "never".
    using Micros = int64_t;

    static KWDDaemonFigures& Daemon();
    static Micros NowUs();

    // The request path: an answer sent, or an error answered (its text).
    void NoteServed() { m_served.fetch_add(1, std::memory_order_relaxed); }
    void NoteRefused(std::string_view errorText);
    uint64_t Served() const { return m_served.load(std::memory_order_relaxed); }
    uint64_t Refused() const { return m_refusals.Total(); }
    KWDCodeCounts const& Refusals() const { return m_refusals; }

    // A failed Vault call, by the text of its error.
    void NoteVaultError(std::string_view errorText);
    KWDCodeCounts const& VaultErrors() const { return m_vaultErrors; }
    std::string LastVaultError() const;
    // The connection to the Vault was lost (at `us`) or is back.
    // The first loss counts: a loss noted again while lost changes nothing.
    void NoteVaultLost(Micros us);
    void NoteVaultBack();
    Micros VaultLostSince() const { return m_vaultLostUs.load(); }

    // The refresh: a cycle that started at `startUs` ended now with
    // `succeeded`; the next cycle is due at `us`.
    void NoteRefresh(Micros startUs, bool succeeded);
    void NoteNextRefresh(Micros us) { m_nextRefreshUs.store(us); }
    struct Refresh {
        Micros lastEndUs = 0;  // 0: no cycle has ended yet
        bool lastSucceeded = false;
        Micros lastGoodEndUs = 0;
        int64_t lastGoodMs = 0;
        Micros nextUs = 0;
    };
    Refresh GetRefresh() const;

    // The persistent file the cache is saved to (set once, at its saver's
    // making) and the end of its last save.
    void NotePersistentFile(std::string const& path);
    void NoteSaved(Micros us) { m_lastSaveUs.store(us); }
    std::string PersistentFile() const;
    Micros LastSave() const { return m_lastSaveUs.load(); }

    Micros StartedUs() const { return m_startedUs; }

    // Bumped at each change that the service manager's status line shows
    // (the Vault lost or back, a refresh ended), for a watcher to compare.
    uint64_t Changes() const { return m_changes.load(); }
    void NoteChange() { m_changes.fetch_add(1); }

    // "2027-01-02T12:22:44Z"; "none" for 0.
    static std::string TimeText(Micros us);

private:
    Micros const m_startedUs = NowUs();
    std::atomic<uint64_t> m_served{0};
    KWDCodeCounts m_refusals;
    KWDCodeCounts m_vaultErrors;
    // Where the last Vault error was counted; -1: none yet.
    std::atomic<long> m_lastVaultError{-1};
    std::atomic<Micros> m_vaultLostUs{0};
    std::atomic<Micros> m_lastRefreshEndUs{0};
    std::atomic<bool> m_lastRefreshSucceeded{false};
    std::atomic<Micros> m_lastGoodRefreshEndUs{0};
    std::atomic<int64_t> m_lastGoodRefreshMs{0};
    std::atomic<Micros> m_nextRefreshUs{0};
    mutable std::mutex m_fileLock;
    std::string m_persistentFile;
    std::atomic<Micros> m_lastSaveUs{0};
    std::atomic<uint64_t> m_changes{0};
};
