/*
 * A moment is kept twice, as seconds plus microseconds for arithmetic and as local calendar fields
 * for printing. Changes of time go through TimeT2TimeStamp, which fills the calendar from the
 * seconds, and uSeconds2TimeStamp adds the microseconds afterwards. Sums and differences work on
 * the single count from uSeconds. The string methods all end in Render, which picks or checks a
 * printf pattern and throws if a given one does not fit.
 */
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGTimeStamp.h"

#include <sys/time.h>
#include <time.h>

#include <cstdio>
#include <typeinfo>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGErrorContext.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGExceptionAssertion.h"
#include "VQOSLib/xtime.h"

namespace {

char const* const kSourceFile = "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGTimeStamp";

// The built-in patterns, ended by an empty row (rows of 64 characters).
char const kPatterns[][64] = {
    "%02d/%02d/%04d - %02d:%02d:%02d.%06d", "%04d-%02d-%02d___%02d-%02d-%02d_%06d",
    "%02d/%02d/%04d - %02d:%02d:%02d",      "%d/%d/%d - %02d:%02d:%02d",
    "%04d-%02d-%02d_%02d-%02d-%02d",        "",
};

// The seven values are passed as int; a conversion that reads anything else
// (a string, a pointer, a long, "%n", a "*" width) would read past them or
// write through them. Only flags, a width, a precision and one of the integer
// conversions are accepted; "%%" is a literal percent sign.
bool HasOnlyIntegerConversions(char const* p) {
    // Each pass handles one literal character or one whole conversion. "%-5d" passes, "%ld" fails
    // at the l, and a lone "%" at the end fails because the terminator is no conversion.
    while (*p != '\0') {
        if (*p++ != '%')
            continue;
        if (*p == '%') {
            ++p;
            continue;
        }
        while (*p == '-' || *p == '+' || *p == ' ' || *p == '0' || *p == '#')
            ++p;
        while (*p >= '0' && *p <= '9')
            ++p;
        if (*p == '.') {
            ++p;
            while (*p >= '0' && *p <= '9')
                ++p;
        }
        switch (*p) {
            case 'd':
            case 'i':
            case 'u':
            case 'x':
            case 'X':
            case 'o':
            case 'c':
                ++p;
                break;
            default:
                return false;
        }
    }
    return true;
}

[[noreturn]] void RaisePatternError(int line) {
    MuscleString const className(typeid(CQZGTimeStamp*).name());
    // The context is prepared before SetError, and the error is set before the throw, because the
    // exception is built from the thread's error object.
    PrepareErrorContext(className.Cstr(), kSourceFile, line);
    CQZGError& errors = g_ThreadError.GetRef();
    errors.SetError("QZSGG001E");
    throw CQZGExceptionAssertion(&errors, className, MuscleString("Nimb"),
                                 CQZGUnixFSFileName(kSourceFile), line);
}

}  // namespace

// A negative value means not counted yet; Time2StrPattern fills it in on first use.
int32_t CQZGTimeStamp::m_Time2StrPatternsVecSize = -1;

CQZGTimeStamp::CQZGTimeStamp() {
    ClearTimeStamp();
}

CQZGTimeStamp::CQZGTimeStamp(time_t const& t) {
    // Needed first, because TimeT2TimeStamp leaves the microseconds alone and, if the conversion
    // fails, the calendar fields too.
    ClearTimeStamp();
    TimeT2TimeStamp(t);
}

CQZGTimeStamp::CQZGTimeStamp(bool now) {
    ClearTimeStamp();
    if (now)
        Now();
}

CQZGTimeStamp& CQZGTimeStamp::Now() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    // A double holds whole numbers exactly up to about 9.0e15, and present-day times in
    // microseconds are near 1.7e15, so no microsecond is lost.
    double const us = static_cast<double>(tv.tv_sec) * 1000000.0 + static_cast<double>(tv.tv_usec);
    uSeconds2TimeStamp(static_cast<int64_t>(us));
    return *this;
}

// The cleared state has month 0 and day 0, so it is not the calendar of time 0.
void CQZGTimeStamp::ClearTimeStamp() {
    m_Time = 0;
    m_Year = m_Month = m_Day = m_Hour = m_Minute = m_Second = 0;
    m_uSeconds = 0;
}

void CQZGTimeStamp::TimeT2TimeStamp(time_t const& t) {
    m_Time = t;
    // The calendar of the second this thread read last: a log line reads
    // the clock twice, and lines come many a second. It holds for the time
    // zone it was read in (tzset replaces the names and the offset).
    thread_local struct {
        bool valid = false;
        time_t time = 0;
        char const* zone = nullptr;
        long offset = 0;
        struct tm parts {};
    } last;
    if (!last.valid || last.time != t || last.zone != tzname[0] || last.offset != timezone) {
        struct tm parts {};
        time_t copy = t;
        // On failure the stored calendar is not replaced, so it still matches its own key. m_Time
        // already has the new value by then.
        if (Xlocaltime_r(&copy, &parts) == nullptr)
            return;  // out of the library's range: the calendar fields stay as they were
        last.valid = true;
        last.time = t;
        last.zone = tzname[0];
        last.offset = timezone;
        last.parts = parts;
    }
    struct tm const& parts = last.parts;
    // The library counts years from 1900 and months from 0, so 124 and 2 become 2024 and 3.
    m_Year = static_cast<uint16_t>(parts.tm_year + 1900);
    m_Month = static_cast<uint16_t>(parts.tm_mon + 1);
    m_Day = static_cast<uint16_t>(parts.tm_mday);
    m_Hour = static_cast<uint16_t>(parts.tm_hour);
    m_Minute = static_cast<uint16_t>(parts.tm_min);
    m_Second = static_cast<uint16_t>(parts.tm_sec);
}

void CQZGTimeStamp::uSeconds2TimeStamp(int64_t const& us) {
    // The division cuts toward zero: 1234567890 gives 1234 seconds and 567890 microseconds, and
    // -1500000 gives -1 and -500000. In both cases uSeconds puts the same total together again.
    int64_t const seconds = static_cast<int64_t>(static_cast<double>(us) / 1000000.0);
    TimeT2TimeStamp(static_cast<time_t>(seconds));
    m_uSeconds = static_cast<int32_t>(us - seconds * 1000000);
}

int64_t CQZGTimeStamp::uSeconds() const {
    return static_cast<int64_t>(m_Time) * 1000000 + m_uSeconds;
}

long CQZGTimeStamp::SecondsFromMidnight() const {
    // Taken from the local wall clock: 13:05:09 gives 46800 + 300 + 9 = 47109. On a day when the
    // clocks change, this differs from the time really elapsed.
    return static_cast<long>(m_Hour) * 3600 + static_cast<long>(m_Minute) * 60 + m_Second;
}

CQZGTimeStamp CQZGTimeStamp::operator+(CQZGTimeStamp const& other) const {
    // The right-hand stamp serves as a duration, its distance from time 0, as built by Hours,
    // Minutes or Seconds. The calendar is worked out anew for the sum.
    CQZGTimeStamp sum;
    sum.uSeconds2TimeStamp(uSeconds() + other.uSeconds());
    return sum;
}

int64_t CQZGTimeStamp::SecsDiff(CQZGTimeStamp const& a, CQZGTimeStamp const& b) {
    // Positive when a is the later one, and cut toward zero: 1.9 seconds apart gives 1, and -1.9
    // gives -1.
    return static_cast<int64_t>(static_cast<double>(a.uSeconds() - b.uSeconds()) / 1000000.0);
}

int64_t CQZGTimeStamp::MiliSecsDiff(CQZGTimeStamp const& a, CQZGTimeStamp const& b) {
    return static_cast<int64_t>(static_cast<double>(a.uSeconds() - b.uSeconds()) / 1000.0);
}

CQZGTimeStamp CQZGTimeStamp::Hours(double h) {
    // The cast drops any part of a second and selects the time_t constructor over the bool one.
    // Hours(1.5) holds 5400 seconds.
    return CQZGTimeStamp(static_cast<time_t>(h * 3600));
}

CQZGTimeStamp CQZGTimeStamp::Minutes(double m) {
    return CQZGTimeStamp(static_cast<time_t>(m * 60));
}

CQZGTimeStamp CQZGTimeStamp::Seconds(double s) {
    return CQZGTimeStamp(static_cast<time_t>(s));
}

MuscleString CQZGTimeStamp::Time2StrPattern(int index) {
    if (m_Time2StrPatternsVecSize < 0) {
        int32_t rows = 0;
        // The empty last row ends the count, so a new pattern must go before it and be shorter
        // than 64 characters.
        while (kPatterns[rows][0] != '\0')
            ++rows;
        m_Time2StrPatternsVecSize = rows;
    }
    // Indexes start at 1, so 1 is the first row and 5 the last. Others give an empty string, which
    // Render replaces with its default.
    if (index < 1 || index > m_Time2StrPatternsVecSize)
        return MuscleString("");
    return MuscleString(kPatterns[index - 1]);
}

MuscleString CQZGTimeStamp::Render(MuscleString const& pattern, bool sortable) const {
    MuscleString const chosen = pattern.Length() == 0 ? Time2StrPattern(sortable ? 2 : 1) : pattern;
    if (pattern.Length() != 0) {
        // Both signs of a "%%" count as marks. The limit of 7 keeps the conversions from
        // outnumbering the seven values passed below; surplus values are ignored by snprintf.
        unsigned const marks = pattern.GetNumInstancesOf('%');
        bool const countOk = sortable ? marks <= 7 : (marks >= 6 && marks <= 7);
        if (!countOk || !HasOnlyIntegerConversions(pattern.Cstr()))
            RaisePatternError(__LINE__);
    }
    // Only the order of the values changes here, so the pattern has to match: year first for
    // sortable strings, day first otherwise.
    int const first = sortable ? m_Year : m_Day;
    int const third = sortable ? m_Day : m_Year;
    // snprintf cuts longer output to 255 characters and still ends it with a null.
    char buffer[256] = {};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // The pattern was checked above to hold integer conversions only.
    snprintf(buffer, sizeof buffer, chosen.Cstr(), first, static_cast<int>(m_Month), third,
             static_cast<int>(m_Hour), static_cast<int>(m_Minute), static_cast<int>(m_Second),
             static_cast<int>(m_uSeconds));
#pragma GCC diagnostic pop
    return MuscleString(buffer);
}

MuscleString CQZGTimeStamp::Time2String() const {
    return Render(MuscleString(""), false);
}
MuscleString CQZGTimeStamp::Time2String(int index) const {
    return Render(Time2StrPattern(index), false);
}
MuscleString CQZGTimeStamp::Time2String(MuscleString pattern) const {
    return Render(pattern, false);
}
MuscleString CQZGTimeStamp::Time2SortableString() const {
    return Render(MuscleString(""), true);
}
MuscleString CQZGTimeStamp::Time2SortableString(int index) const {
    return Render(Time2StrPattern(index), true);
}
MuscleString CQZGTimeStamp::Time2SortableString(MuscleString pattern) const {
    return Render(pattern, true);
}

MuscleString CQZGTimeStamp::Time2String(time_t const& t) {
    // The stamp is built from whole seconds, so a pattern with microseconds prints them as 000000.
    return CQZGTimeStamp(t).Time2String();
}
MuscleString CQZGTimeStamp::Time2String(time_t const& t, int index) {
    return CQZGTimeStamp(t).Time2String(index);
}
MuscleString CQZGTimeStamp::Time2String(time_t const& t, MuscleString pattern) {
    return CQZGTimeStamp(t).Time2String(pattern);
}
MuscleString CQZGTimeStamp::Time2SortableString(time_t const& t) {
    return CQZGTimeStamp(t).Time2SortableString();
}
MuscleString CQZGTimeStamp::Time2SortableString(time_t const& t, int index) {
    return CQZGTimeStamp(t).Time2SortableString(index);
}
MuscleString CQZGTimeStamp::Time2SortableString(time_t const& t, MuscleString pattern) {
    return CQZGTimeStamp(t).Time2SortableString(pattern);
}
