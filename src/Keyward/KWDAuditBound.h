#pragma once
// How much of one uid's audit is written in full, a minute at a time (the
// minute counted from that uid's first record in it, and over 60 seconds
// later on the clock, whatever the uid's next record is: a refusal, an
// unreadable message or a served request's texts):
// - refusals: the first kFullPerMinute of the minute are audited one by
//   one; every further one of that minute is only counted, by application
//   and reason, and given once as a summary when the minute is over;
// - served requests: the first `inFull` of the minute (the writer's figure,
//   KWDServedInFullPerMinute) keep their own records; every further one of
//   that minute is only counted, by application and program, with the times
//   of the first and the last counted, and given once as a summary when the
//   minute is over. The texts the caller chose stand in a record in full
//   while the uid's records of the minute held at most kTextBytesPerMinute
//   bytes of them; beyond, they are replaced by their length and digest
//   (KWDAuditWriter.h).
// The caller chooses the application, the query and the reason of every
// request it makes, so the bound is by the uid the kernel showed for the
// connection, not by anything the client sent; the requests whose uid was
// not established share one count.
//
// A summary keeps at most kPairsKept (application, reason) or (application,
// program) pairs with their counts, in the order first seen; the rest are
// counted together. Each text of a pair is kept as a field of the summary's
// line (KWDAuditText.h): the application cut at kApplicationKept bytes of
// that form with the mark of the cut (two applications that share those
// bytes are told apart by the mark's digest), the reason's message number
// as it is, the program as the writer's cut gives it (made only for a
// counted one).
//
// Every bound of a uid's records shares its minute: the refusals audited
// in full (and the console lines they write), the unreadable messages'
// console lines (KWDUnreadMessage.h), which count as refusals, the served
// requests audited in full and their texts.
//
// Thread-safe (one lock); time comes from the caller (a steady clock, the
// daemon's from Now()), so a step of the wall clock neither ends a minute
// early nor keeps it open. Memory: one entry per uid audited within the
// last minute, and the summaries of ended minutes until Due gives them.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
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

    // The refusals, or the served requests, of one uid's minute that were
    // only counted.
    struct Summary {
        enum class Kind { kRefusals, kServed };
        Kind kind = Kind::kRefusals;
        std::optional<uid_t> uid;
        std::chrono::system_clock::time_point since;  // the minute's first record
        // Served: the wall-clock times of the first and the last counted.
        std::chrono::system_clock::time_point first;
        std::chrono::system_clock::time_point last;
        uint64_t total = 0;
        // "application", "reason" (refusals) or "program" (served), each as
        // its field in the line, and the count; at most kPairsKept.
        struct Pair {
            std::string application;
            std::string second;
            uint64_t count = 0;
            // The two texts as counted, before they were shown, where they are
            // no longer than their fields keep (`counted`): one more of the
            // same texts is told without showing them again.
            bool counted = false;
            std::string countedApplication;
            std::string countedSecond;
        };
        std::vector<Pair> pairs;
        uint64_t others = 0;  // of the pairs beyond them

        // Refusals: "<total> further failures ... of <who> in the minute from
        // <time> ...: [app] [reason]: n; ..."; served: "<total> further
        // successful fetches ... of <who> from <first> to <last> ...: [app]
        // [program]: n; ..." (the text after the record's code).
        std::string Text() const;
    };

    // Whether this refusal is audited in full; else it is counted.
    // `reason` is kept by its first word (a message number).
    bool Admit(std::optional<uid_t> uid, std::string const& application, std::string const& reason,
               Clock::time_point now);
    // How a served request is audited.
    enum class Served {
        kCounted,        // beyond the uid's figure: counted, no record of its own
        kInFull,         // its own record, the caller's texts in it in full
        kTextsMeasured,  // its own record, the caller's texts by length and digest
    };
    // One of the first `inFull` served requests of the uid's minute has its
    // own record, and its caller texts of `bytes` stand in it in full while
    // the uid's minute holds room for them (they are then counted against
    // it); every further one is counted by application and program, the
    // program kept as `shown` gives it (the writer's cut, made only then).
    Served AdmitServed(std::optional<uid_t> uid, std::string const& application,
                       std::string_view program, std::string (*shown)(std::string_view),
                       unsigned inFull, std::size_t bytes, Clock::time_point now);
    // The summaries of the minutes that ended by `now` (every one held when
    // `all`, as at the daemon's stop), each given once.
    std::vector<Summary> Due(Clock::time_point now, bool all = false);

    // The daemon's one bound, and the time its callers give it: the
    // provider's monotonic clock (QZCacheMonotonicMicros), which a test
    // drives; the summaries' times are the provider's wall clock.
    static KWDAuditBound& Shared();
    static Clock::time_point Now();

private:
    struct Minute {
        Clock::time_point start;
        std::chrono::system_clock::time_point since;
        unsigned full = 0;          // refusals audited in full
        unsigned served = 0;        // served requests audited in full
        std::size_t textBytes = 0;  // served requests' caller texts in full
        Summary counted;            // refusals
        Summary servedCounted;
    };
    // Whether the minute is over at `now`.
    static bool Over(Minute const& minute, Clock::time_point now);
    // The uid's minute at `now`: one begun then when it has none or its
    // last is over (whose counts then wait in m_ended for Due). Under m_lock.
    Minute& MinuteOf(std::optional<uid_t> uid, Clock::time_point now);
    // Moves the minute's counts, when it has any, to m_ended.
    void End(Minute& minute);
    // Counts one more of `summary`'s pair (application, second), the second
    // as `shown` shows it.
    static void Count(Summary& summary, std::string const& application, std::string_view second,
                      std::string (*shown)(std::string_view));
    // nullopt (no uid) sorts first and is one key.
    std::map<std::optional<uid_t>, Minute> m_minutes;
    std::vector<Summary> m_ended;
    std::mutex m_lock;
};
