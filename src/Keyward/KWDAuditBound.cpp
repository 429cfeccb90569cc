/*
 * Decides, per uid and minute, whether an audit record is written in full or folded into a count,
 * and turns the counts into summary lines. Admit and AdmitServed both go through MinuteOf, so
 * refusals and served requests share one minute per uid while spending separate allowances. What
 * exceeds an allowance goes to Count. An ended minute's summaries move to m_ended, either when the
 * uid's next record arrives or when Due sweeps the map, and wait there until Due hands them over.
 * The entry points that touch this state take m_lock; the private helpers rely on it being held
 * already.
 */
#include "Keyward/KWDAuditBound.h"

#include <algorithm>
#include <ctime>

#include "Keyward/KWDAuditText.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/ShownText.h"
#include "QZCache/QZCacheClock.h"

namespace {

// A reason's message number: its first word, at most this long.
constexpr std::size_t kReasonKept = 16;

// Without a space, find gives npos and the minimum falls to the text's own size, so a one-word
// reason is kept whole up to 16 bytes; "335E lost events" gives "335E", and an empty reason stays
// empty.
std::string ReasonCode(std::string const& reason) {
    std::size_t const end = reason.find(' ');
    return reason.substr(0, std::min<std::size_t>({end, reason.size(), kReasonKept}));
}

std::string LocalTime(std::chrono::system_clock::time_point at) {
    std::time_t const seconds = std::chrono::system_clock::to_time_t(at);
    std::tm parts{};
    ::localtime_r(&seconds, &parts);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return text;
}

// The provider's wall clock.
std::chrono::system_clock::time_point WallNow() {
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::microseconds(QZCacheWallMicros())));
}

}  // namespace

// The counts shown after the colon add up to the total, since Count puts each record either in a
// pair or in the others.
std::string KWDAuditBound::Summary::Text() const {
    std::string const who = uid ? "uid [" + std::to_string(*uid) + "]"
                                : std::string("callers whose uid was not established");
    bool const served = kind == Kind::kServed;
    std::string text =
        served ? std::to_string(total) + " further successful fetches of a password by " + who +
                     " from " + LocalTime(first) + " to " + LocalTime(last) +
                     " were not audited one by one (each one's time and pid are not kept); by "
                     "application and program:"
               : std::to_string(total) + " further failures to fetch a password of " + who +
                     " in the minute from " + LocalTime(since) +
                     " were not audited one by one; by application and reason:";
    char const* separator = " ";
    for (Pair const& pair : pairs) {
        text += separator;
        text += "[" + pair.application + "] [" + pair.second + "]: " + std::to_string(pair.count);
        separator = "; ";
    }
    if (others != 0)
        text +=
            std::string(separator) +
            (served ? "other applications and programs: " : "other applications and reasons: ") +
            std::to_string(others);
    return text;
}

bool KWDAuditBound::Over(Minute const& minute, Clock::time_point now) {
    return now - minute.start >= kMinute;
}

// Leaves moved-from summaries behind, so the minute must be replaced or erased right after, as
// both callers do.
void KWDAuditBound::End(Minute& minute) {
    for (Summary* summary : {&minute.counted, &minute.servedCounted})
        if (summary->total != 0)
            m_ended.push_back(std::move(*summary));
}

void KWDAuditBound::Count(Summary& summary, std::string const& application, std::string_view second,
                          std::string (*shown)(std::string_view)) {
    ++summary.total;
    // The same texts show the same: their pair, without showing them.
    for (Summary::Pair& pair : summary.pairs) {
        // Compares the raw texts first, which spares a repeated request the cost of being shown
        // again.
        if (pair.counted && pair.countedApplication == application &&
            pair.countedSecond == second) {
            ++pair.count;
            return;
        }
    }
    std::string const kept = KWDAuditField(application, kApplicationKept);
    std::string const keptSecond = shown(second);
    // Different raw texts can have the same shown form, and texts too long to be kept raw never
    // match above; both join their pair here.
    for (Summary::Pair& pair : summary.pairs) {
        if (pair.application == kept && pair.second == keptSecond) {
            ++pair.count;
            return;
        }
    }
    if (summary.pairs.size() < kPairsKept) {
        Summary::Pair pair;
        pair.application = kept;
        pair.second = keptSecond;
        pair.count = 1;
        // Kept within the fields' own bounds: a summary holds no more.
        if (application.size() <= kApplicationKept && second.size() <= kCallerTextKept) {
            pair.counted = true;
            pair.countedApplication = application;
            pair.countedSecond = second;
        }
        summary.pairs.push_back(std::move(pair));
    } else
        ++summary.others;
}

KWDAuditBound::Minute& KWDAuditBound::MinuteOf(std::optional<uid_t> uid, Clock::time_point now) {
    auto [at, fresh] = m_minutes.try_emplace(uid);
    Minute& minute = at->second;
    // A fresh entry has no start time yet, so it must not be tested with Over; it goes straight to
    // the setup below.
    if (!fresh && !Over(minute, now))
        return minute;
    if (!fresh) {
        End(minute);
        // Resets the allowances as well as the summaries, so the new minute starts with nothing
        // spent.
        minute = Minute();
    }
    minute.start = now;
    minute.since = WallNow();
    minute.counted.uid = uid;
    minute.counted.since = minute.since;
    minute.servedCounted.kind = Summary::Kind::kServed;
    minute.servedCounted.uid = uid;
    minute.servedCounted.since = minute.since;
    return minute;
}

bool KWDAuditBound::Admit(std::optional<uid_t> uid, std::string const& application,
                          std::string const& reason, Clock::time_point now) {
    std::lock_guard<std::mutex> hold(m_lock);
    Minute& minute = MinuteOf(uid, now);
    if (minute.full < kFullPerMinute) {
        ++minute.full;
        return true;
    }
    Count(minute.counted, application, ReasonCode(reason),
          [](std::string_view code) { return ShownField(code); });
    return false;
}

KWDAuditBound::Served KWDAuditBound::AdmitServed(std::optional<uid_t> uid,
                                                 std::string const& application,
                                                 std::string_view program,
                                                 std::string (*shown)(std::string_view),
                                                 unsigned inFull, std::size_t bytes,
                                                 Clock::time_point now) {
    std::lock_guard<std::mutex> hold(m_lock);
    Minute& minute = MinuteOf(uid, now);
    if (minute.served < inFull) {
        ++minute.served;
        // A record whose texts do not fit still uses up one of the `inFull` places but is not
        // charged for bytes. With 16000 bytes held, one of 500 is measured, and a later one of 300
        // still fits and brings the sum to 16300.
        if (minute.textBytes + bytes > kTextBytesPerMinute)
            return Served::kTextsMeasured;
        minute.textBytes += bytes;
        return Served::kInFull;
    }
    Summary& counted = minute.servedCounted;
    auto const wall = WallNow();
    // Must come before Count, which raises the total and would hide that this is the first counted
    // request.
    if (counted.total == 0)
        counted.first = wall;
    counted.last = wall;
    Count(counted, application, program, shown);
    return Served::kCounted;
}

std::vector<KWDAuditBound::Summary> KWDAuditBound::Due(Clock::time_point now, bool all) {
    std::lock_guard<std::mutex> hold(m_lock);
    for (auto at = m_minutes.begin(); at != m_minutes.end();) {
        if (!all && !Over(at->second, now)) {
            ++at;
            continue;
        }
        // Ending the minute before the erase saves its counts; a uid with nothing counted leaves
        // no summary.
        End(at->second);
        at = m_minutes.erase(at);
    }
    std::vector<Summary> due;
    // The swap empties m_ended under the lock, so no later call gives the same summary again.
    due.swap(m_ended);
    return due;
}

KWDAuditBound& KWDAuditBound::Shared() {
    static KWDAuditBound bound;
    return bound;
}

KWDAuditBound::Clock::time_point KWDAuditBound::Now() {
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(
        std::chrono::microseconds(QZCacheMonotonicMicros())));
}
