// Time base of the OS layer: microsecond time stamps, millisecond sleeping and
// the small time-record functions.
//
// An XVQTime value is a signed 64-bit count of microseconds since
// 1970-01-01 00:00:00 UTC; the Vault protocol's records and the provider's
// caches carry it. Every function here is safe to call from any thread once
// XVQTimeInit has run (the first call sets the base up; later calls do
// nothing). Functions return status or values and never throw.
#pragma once

#include <cstdint>
#include <ctime>

// Microseconds since the Unix epoch.
using XVQTimeValue = int64_t;

// The system library's time-and-milliseconds record, laid out as 16 bytes.
struct XMSTime {
    int64_t time;      // seconds since the epoch
    uint16_t millitm;  // milliseconds, 0..999
    int16_t timezone;  // minutes west of Greenwich
    int16_t dstflag;   // daylight-saving flag
    int16_t reserved;  // padding of the record
};
static_assert(sizeof(XMSTime) == 16, "time record is 16 bytes");

// Broken-down local time with milliseconds and the seconds it came from.
struct XSystemTime {
    uint16_t wYear;
    uint16_t wMonth;      // 1..12
    uint16_t wDayOfWeek;  // 0 = Sunday
    uint16_t wDay;
    uint16_t wHour;
    uint16_t wMinute;
    uint16_t wSecond;
    uint16_t wMilliseconds;
    int64_t seconds;  // seconds since the epoch
};

// A time in 100-nanosecond steps since 1601-01-01, split as the callers expect.
struct XFileTime {
    uint64_t dwLowDateTime;   // the whole value
    uint64_t dwHighDateTime;  // the value shifted right by 32
    int64_t seconds;          // seconds since the epoch
};

// Sets the time base up on the first call; later calls do nothing.
void XVQTimeInit();
// The current time in microseconds, also stored through `out` when given.
// Calling it before XVQTimeInit is a programming error and stops the process.
XVQTimeValue XVQTime(XVQTimeValue* out);
XVQTimeValue XVQTimeDiff(XVQTimeValue a, XVQTimeValue b);
double XVQTimeGetResolution();
XVQTimeValue XVQTimeFrom_time_t(time_t seconds);
// Truncates toward zero: -1500000 gives -1.
time_t Time_tFrom_XVQTime(XVQTimeValue value);
// The decimal text as a signed 64-bit value (0 for text without digits).
XVQTimeValue XVQTimeFromString(const char* text);

// Sleeps ms / 1000 whole seconds, then the remaining milliseconds; returns the
// result of the second sleep (0, or -1 with errno).
int XSleep(uint32_t ms);
// The millisecond part (0..999) of the current time, also stored in `out`.
int xGetMS(int* out);
void XGetMSTime(XMSTime* out);
void XGetSystemTime(XSystemTime* out);
// The same record under the name the cryptography library's callers use.
inline void XGetLocalTime(XSystemTime* out) {
    XGetSystemTime(out);
}
bool XSystemTimeToFileTime(const XSystemTime* systemTime, XFileTime* fileTime);
// -1, 0 or 1 as a is earlier than, equal to or later than b.
int XCompareFileTime(const XFileTime* a, const XFileTime* b);

struct tm* Xlocaltime_r(const time_t* t, struct tm* out);
struct tm* Xgmtime_r(const time_t* t, struct tm* out);
char* Xasctime_r(const struct tm* t, char* buffer);
char* Xctime_r(const time_t* t, char* buffer);
