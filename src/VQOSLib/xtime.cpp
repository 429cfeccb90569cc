/*
 * Reads the realtime clock and turns it into microsecond stamps, milliseconds and time records,
 * and sleeps for given intervals. NowTimeval is the clock reading behind XVQTime, xGetMS,
 * XGetMSTime and XGetSystemTime. XVQTimeInit must run before XVQTime, which otherwise stops the
 * process. The record XGetSystemTime fills can go to XSystemTimeToFileTime, whose results
 * XCompareFileTime puts in order.
 */
#include "VQOSLib/xtime.h"

#include <sys/time.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

std::atomic<int> g_timeInitialised{0};
double g_timeResolution = 0.0;

constexpr int64_t kMicrosPerSecond = 1000000;
// 100-nanosecond steps between 1601-01-01 and 1970-01-01.
constexpr uint64_t kFileTimeEpochOffset = 116444736000000000ULL;
constexpr uint64_t kFileTimeStepsPerSecond = 10000000ULL;

// Sleeps the whole interval; a signal that interrupts it does not shorten it.
int SleepFully(struct timespec interval) {
    // When a signal cuts the sleep short, nanosleep writes the time still left back into
    // `interval`, so the next turn sleeps just the rest. Another error ends the loop with errno
    // kept.
    while (nanosleep(&interval, &interval) != 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return 0;
}

void NowTimeval(struct timeval* tv) {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    tv->tv_sec = ts.tv_sec;
    tv->tv_usec = ts.tv_nsec / 1000;
}

}  // namespace

void XVQTimeInit() {
    int expected = 0;
    if (g_timeInitialised.compare_exchange_strong(expected, 1)) {
        g_timeResolution = 1.0;
    }
}

XVQTimeValue XVQTime(XVQTimeValue* out) {
    if (g_timeInitialised.load() == 0) {
        // A time stamp before the base exists would be meaningless to every caller.
        fputs("assertion failed: time base not initialised (XVQTimeInit)\n", stderr);
        abort();
    }
    struct timeval tv;
    NowTimeval(&tv);
    // Widened to 64 bits before the multiplication; 5 s and 250000 us give 5250000.
    const XVQTimeValue now = static_cast<int64_t>(tv.tv_sec) * kMicrosPerSecond + tv.tv_usec;
    if (out != nullptr) {
        *out = now;
    }
    return now;
}

// Negative when `a` is earlier than `b`. The stamps follow the wall clock, so setting it back
// between two readings can give a negative span too.
XVQTimeValue XVQTimeDiff(XVQTimeValue a, XVQTimeValue b) {
    return a - b;
}

double XVQTimeGetResolution() {
    return g_timeResolution;
}

XVQTimeValue XVQTimeFrom_time_t(time_t seconds) {
    return static_cast<int64_t>(seconds) * kMicrosPerSecond;
}

time_t Time_tFrom_XVQTime(XVQTimeValue value) {
    return static_cast<time_t>(value / kMicrosPerSecond);  // C++ division truncates toward zero
}

XVQTimeValue XVQTimeFromString(const char* text) {
    if (text == nullptr) {
        return 0;
    }
    // Reading stops at the first character that is not a digit, so "12ab" gives 12; a number out
    // of range gives the nearest 64-bit limit, with errno ERANGE.
    return strtoll(text, nullptr, 10);
}

int XSleep(uint32_t ms) {
    struct timespec whole = {static_cast<time_t>(ms / 1000), 0};
    if (whole.tv_sec > 0) {
        SleepFully(whole);
    }
    // nanosleep refuses a nanosecond count of a whole second or more, hence the split: 2500 ms
    // sleeps 2 s, then 500000000 ns.
    struct timespec rest = {0, static_cast<long>(ms % 1000) * 1000000L};
    return SleepFully(rest);
}

int xGetMS(int* out) {
    struct timeval tv;
    NowTimeval(&tv);
    const int ms = static_cast<int>(tv.tv_usec / 1000);
    if (out != nullptr) {
        *out = ms;
    }
    return ms;
}

void XGetMSTime(XMSTime* out) {
    if (out == nullptr) {
        return;
    }
    struct timeval tv;
    NowTimeval(&tv);
    struct tm local;
    time_t seconds = tv.tv_sec;
    localtime_r(&seconds, &local);
    out->time = tv.tv_sec;
    out->millitm = static_cast<uint16_t>(tv.tv_usec / 1000);
    // tm_gmtoff counts seconds east of Greenwich, the record minutes west: 7200 becomes -120.
    out->timezone = static_cast<int16_t>(-local.tm_gmtoff / 60);
    out->dstflag = static_cast<int16_t>(local.tm_isdst > 0 ? 1 : 0);
    out->reserved = 0;
}

void XGetSystemTime(XSystemTime* out) {
    if (out == nullptr) {
        return;
    }
    struct timeval tv;
    NowTimeval(&tv);
    time_t seconds = tv.tv_sec;
    struct tm local;
    localtime_r(&seconds, &local);
    out->wYear = static_cast<uint16_t>(local.tm_year + 1900);
    out->wMonth = static_cast<uint16_t>(local.tm_mon + 1);
    out->wDayOfWeek = static_cast<uint16_t>(local.tm_wday);
    out->wDay = static_cast<uint16_t>(local.tm_mday);
    out->wHour = static_cast<uint16_t>(local.tm_hour);
    out->wMinute = static_cast<uint16_t>(local.tm_min);
    out->wSecond = static_cast<uint16_t>(local.tm_sec);
    out->wMilliseconds = static_cast<uint16_t>(tv.tv_usec / 1000);
    out->seconds = tv.tv_sec;
}

bool XSystemTimeToFileTime(const XSystemTime* systemTime, XFileTime* fileTime) {
    if (systemTime == nullptr || fileTime == nullptr) {
        errno = EINVAL;
        return false;
    }
    // Worked out from `seconds` alone: 1 gives 116444736010000000. For a time before 1970 the
    // unsigned arithmetic wraps round to the right value, so -1 gives 116444735990000000.
    const uint64_t value =
        static_cast<uint64_t>(systemTime->seconds) * kFileTimeStepsPerSecond + kFileTimeEpochOffset;
    fileTime->dwLowDateTime = value;
    fileTime->dwHighDateTime = value >> 32;
    fileTime->seconds = systemTime->seconds;
    return true;
}

int XCompareFileTime(const XFileTime* a, const XFileTime* b) {
    // The low field holds the whole value and the high field never falls as that value grows, so
    // the sums order as the times do. Neither pointer may be null.
    const uint64_t left = a->dwLowDateTime + a->dwHighDateTime * kFileTimeStepsPerSecond;
    const uint64_t right = b->dwLowDateTime + b->dwHighDateTime * kFileTimeStepsPerSecond;
    if (left < right) {
        return -1;
    }
    return left > right ? 1 : 0;
}

struct tm* Xlocaltime_r(const time_t* t, struct tm* out) {
    return localtime_r(t, out);
}
struct tm* Xgmtime_r(const time_t* t, struct tm* out) {
    return gmtime_r(t, out);
}
// `buffer` must have room for the 26 bytes asctime_r may write; the same holds for Xctime_r.
char* Xasctime_r(const struct tm* t, char* buffer) {
    return asctime_r(t, buffer);
}
char* Xctime_r(const time_t* t, char* buffer) {
    return ctime_r(t, buffer);
}
