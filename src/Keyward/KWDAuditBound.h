#pragma once
// How much of one uid's audit is written in full, a minute at a time (the
// minute counted from that uid's first record in it):
// - refusals: the first kFullPerMinute of the minute are audited one by
//   one; every further one of that minute is only counted, by application
//   and reason, and given once as a summary when the minute is over;
// - served requests: every one keeps its own record, and the texts the
//   caller chose stand in it in full while the uid's records of the minute
//   held at most kTextBytesPerMinute bytes of them; beyond, they are
//   replaced by their length and digest (KWDAuditWriter.h).
// The caller chooses the application, the query and the reason of every
// request it makes, so the bound is by the uid the kernel showed for the
// connection, not by anything the client sent; the requests whose uid was
// not established share one count.
//
// A summary keeps at most kPairsKept (application, reason) pairs with
// their counts, in the order first seen; the rest are counted together.
// The application text is kept to kApplicationKept bytes.
//
// Thread-safe (one lock); time comes from the caller (a steady clock), so
// a step of the wall clock neither ends a minute early nor keeps it open.
// Memory: one entry per uid audited within the last minute.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class KWDAuditBound {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr unsigned kFullPerMinute = 5;
    static constexpr Clock::duration kMinute = std::chrono::seconds(60);
    static constexpr std::size_t kPairsKept = 8;
    static constexpr std::size_t kApplicationKept = 100;
    static constexpr std::size_t kTextBytesPerMinute = 16384;

    // The refusals of one uid's minute that were only counted.
    struct Summary {
        std::optional<uid_t> uid;
        std::chrono::system_clock::time_point since;  // the minute's first refusal
        uint64_t total = 0;
        // "application", "reason", count; at most kPairsKept.
        struct Pair {
            std::string application;
            std::string reason;
            uint64_t count = 0;
        };
        std::vector<Pair> pairs;
        uint64_t others = 0;  // of the pairs beyond them

        // "<total> further failures ... of <who> since <time>: [app] [reason]: n; ..."
        // (the words after the provider's name in the audit record).
        std::string Text() const;
    };

    // Whether this refusal is audited in full; else it is counted.
    // `reason` is kept by its first word (a message number).
    bool Admit(std::optional<uid_t> uid, std::string const& application, std::string const& reason,
               Clock::time_point now);
    // Whether the uid's next refusal would be audited in full, without
    // counting one: for the lines a refusal writes before its audit.
    bool InFull(std::optional<uid_t> uid, Clock::time_point now);
    // Whether a served request's caller texts of `bytes` stand in full in
    // its record; when they do, they are counted against the uid's minute.
    bool TextsInFull(std::optional<uid_t> uid, std::size_t bytes, Clock::time_point now);
    // The summaries of the minutes that ended by `now` (every one held when
    // `all`, as at the daemon's stop), each given once.
    std::vector<Summary> Due(Clock::time_point now, bool all = false);

    // The daemon's one bound.
    static KWDAuditBound& Shared();

private:
    struct Minute {
        Clock::time_point start;
        std::chrono::system_clock::time_point since;
        unsigned full = 0;          // refusals audited in full
        std::size_t textBytes = 0;  // served requests' caller texts in full
        Summary counted;
    };
    // The uid's minute, begun at `now` when it has none (Due ends the ones
    // that are over). Under m_lock.
    Minute& MinuteOf(std::optional<uid_t> uid, Clock::time_point now);
    // nullopt (no uid) sorts first and is one key.
    std::map<std::optional<uid_t>, Minute> m_minutes;
    std::mutex m_lock;
};
