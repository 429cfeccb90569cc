#pragma once
// CQZGTimeStamp: a point in time (seconds since the epoch with a microsecond
// part) kept together with its local-time breakdown, and rendered in a small
// set of fixed patterns. The same type serves as a duration: Hours, Minutes
// and Seconds build a stamp that lies that far after the epoch, and
// operator+ adds two stamps' microsecond counts.
//
// The calendar fields are the local breakdown (localtime_r, the process's
// time zone) of the seconds whenever they were set through TimeT2TimeStamp,
// which every setter uses; TimeT2TimeStamp leaves the microseconds as they
// were. Comparisons look at seconds and microseconds only.
//
// A plain value: copy freely; concurrent use of one stamp needs the caller's
// lock. Seconds and microsecond counts are 64-bit on every platform.
//
// Failure: only the rendering forms with a pattern fail. A pattern with the
// wrong number of "%" characters, or with a conversion other than a plain
// integer one ("%d", "%02d", ...; "%%" counts as two "%"), pushes QZSGG001E
// on the calling thread's error stack and throws CQZGExceptionAssertion.
// Patterns are the program's literals, never outside text.

#include <cstdint>
#include <ctime>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"

class CQZGTimeStamp {
public:
    // A cleared stamp: every field 0.
    CQZGTimeStamp();
    // Cleared, then TimeT2TimeStamp(t); microseconds 0.
    explicit CQZGTimeStamp(time_t const& t);
    // Cleared; set to the current time when `now` is true.
    explicit CQZGTimeStamp(bool now);
    CQZGTimeStamp(CQZGTimeStamp const&) = default;
    CQZGTimeStamp& operator=(CQZGTimeStamp const&) = default;

    // Setters.
    CQZGTimeStamp& Now();
    void ClearTimeStamp();
    void TimeT2TimeStamp(time_t const& t);
    // From a count of microseconds since the epoch.
    void uSeconds2TimeStamp(int64_t const& us);

    // Queries.
    int64_t uSeconds() const;
    time_t Seconds() const { return m_Time; }
    long SecondsFromMidnight() const;
    unsigned short GetYear() const { return m_Year; }
    unsigned short GetMonth() const { return m_Month; }
    unsigned short GetDay() const { return m_Day; }
    unsigned short GetHour() const { return m_Hour; }
    unsigned short GetMinute() const { return m_Minute; }
    unsigned short GetSecond() const { return m_Second; }
    int32_t GetMicroseconds() const { return m_uSeconds; }

    bool operator==(CQZGTimeStamp const& other) const { return uSeconds() == other.uSeconds(); }
    bool operator!=(CQZGTimeStamp const& other) const { return uSeconds() != other.uSeconds(); }
    bool operator<(CQZGTimeStamp const& other) const { return uSeconds() < other.uSeconds(); }
    bool operator<=(CQZGTimeStamp const& other) const { return uSeconds() <= other.uSeconds(); }
    bool operator>(CQZGTimeStamp const& other) const { return uSeconds() > other.uSeconds(); }
    bool operator>=(CQZGTimeStamp const& other) const { return uSeconds() >= other.uSeconds(); }
    // A stamp set from the sum of both microsecond counts.
    CQZGTimeStamp operator+(CQZGTimeStamp const& other) const;

    // a - b in whole seconds / milliseconds, truncated toward zero.
    static int64_t SecsDiff(CQZGTimeStamp const& a, CQZGTimeStamp const& b);
    static int64_t MiliSecsDiff(CQZGTimeStamp const& a, CQZGTimeStamp const& b);
    // Durations: h hours, m minutes, s seconds after the epoch, truncated
    // toward zero to whole seconds; microseconds 0.
    static CQZGTimeStamp Hours(double h);
    static CQZGTimeStamp Minutes(double m);
    static CQZGTimeStamp Seconds(double s);

    // Pattern of the built-in table (1 to 5), or the empty text for any
    // other index.
    static MuscleString Time2StrPattern(int index);

    // Day-first rendering: day, month, year, hour, minute, second,
    // microseconds; an empty pattern (or an index outside 1 to 5) means
    // pattern 1. The pattern must hold six or seven "%" characters.
    MuscleString Time2String() const;
    MuscleString Time2String(int index) const;
    MuscleString Time2String(MuscleString pattern) const;
    // Year-first rendering: year, month, day, hour, minute, second,
    // microseconds; an empty pattern means pattern 2. The pattern must hold
    // at most seven "%" characters.
    MuscleString Time2SortableString() const;
    MuscleString Time2SortableString(int index) const;
    MuscleString Time2SortableString(MuscleString pattern) const;

    // The same for CQZGTimeStamp(t) (microseconds 0).
    static MuscleString Time2String(time_t const& t);
    static MuscleString Time2String(time_t const& t, int index);
    static MuscleString Time2String(time_t const& t, MuscleString pattern);
    static MuscleString Time2SortableString(time_t const& t);
    static MuscleString Time2SortableString(time_t const& t, int index);
    static MuscleString Time2SortableString(time_t const& t, MuscleString pattern);

    // Number of rows of the pattern table; -1 until Time2StrPattern first runs.
    static int32_t m_Time2StrPatternsVecSize;

private:
    MuscleString Render(MuscleString const& pattern, bool sortable) const;

    time_t m_Time;
    uint16_t m_Year;
    uint16_t m_Month;
    uint16_t m_Day;
    uint16_t m_Hour;
    uint16_t m_Minute;
    uint16_t m_Second;
    int32_t m_uSeconds;
};
