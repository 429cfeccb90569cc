#pragma once
// How many refusals of one uid are audited one by one: the first
// kFullPerMinute of each minute (counted from that uid's first refusal of
// the minute) in full; every further one of that minute only counted, by
// application and reason, and given once as a summary when the minute is
// over. The caller chooses the application and the query of every refusal
// it makes, so the bound is by the uid the kernel showed for the
// connection, not by anything the client sent; the refusals whose uid was
// not established share one count.
//
// A summary keeps at most kPairsKept (application, reason) pairs with
// their counts, in the order first seen; the rest are counted together.
// The application text is kept to kApplicationKept bytes.
//
// Thread-safe (one lock); time comes from the caller (a steady clock), so
// a step of the wall clock neither ends a minute early nor keeps it open.
// Memory: one entry per uid refused within the last minute.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class KWDRefusalBound {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr unsigned kFullPerMinute = 5;
    static constexpr Clock::duration kMinute = std::chrono::seconds(60);
    static constexpr std::size_t kPairsKept = 8;
    static constexpr std::size_t kApplicationKept = 100;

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
    // The summaries of the minutes that ended by `now` (every one held when
    // `all`, as at the daemon's stop), each given once.
    std::vector<Summary> Due(Clock::time_point now, bool all = false);

    // The daemon's one bound.
    static KWDRefusalBound& Shared();

private:
    struct Minute {
        Clock::time_point start;
        std::chrono::system_clock::time_point since;
        unsigned full = 0;
        Summary counted;
    };
    // nullopt (no uid) sorts first and is one key.
    std::map<std::optional<uid_t>, Minute> m_minutes;
    std::mutex m_lock;
};
