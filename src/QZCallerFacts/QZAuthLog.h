#pragma once
// Where application authentication (the investigators, the authentication
// model and the authenticators) writes its log lines, and the engine name
// its internal-error texts carry.
//
// The daemon hands its own component logger over at start-up (SetLogger)
// before the TCP server accepts a connection; until then, and when it hands
// over null, lines are dropped. The categories are the daemon logger's:
// console 1, errors 2, exceptions 4, trace 8.
//
// Formats are the callers' literals; outside text (paths, user names,
// exception texts) goes in through "%s". Thread-safe: the logger pointer is
// atomic and the engine name is read under a lock; writing is as thread-safe
// as the logger handed over.

#include <cstdarg>
#include <string>

class CQZGComponentLoggerBase;

class QZAuthLog {
public:
    static constexpr unsigned int LOG_CATEGORY_CONSOLE = 1;
    static constexpr unsigned int LOG_CATEGORY_ERRORS = 2;
    static constexpr unsigned int LOG_CATEGORY_EXCEPTIONS = 4;
    static constexpr unsigned int LOG_CATEGORY_TRACE = 8;

    // Not owned; it must outlive every later line.
    static void SetLogger(CQZGComponentLoggerBase* logger);
    static CQZGComponentLoggerBase* GetLogger();
    static void SetEngineName(std::string name);
    static std::string GetEngineName();

    // One line under `mask`; `prefixes` switches the product and component
    // prefixes on (error and coded lines) or off (plain trace lines).
    static void Write(unsigned int mask, bool prefixes, std::string const& className,
                      char const* unit, int line, char const* format, ...)
        __attribute__((format(printf, 6, 7)));
    // Whether a line under `mask` would be written: the macros below ask it
    // first, so that a line no log takes makes neither its class's text nor
    // its arguments (most trace lines, at every request).
    static bool WouldWrite(unsigned int mask);
};

// A trace line with the prefixes or without, made only when it would be
// written.
#define QZ_AUTH_TRACE_LINE(prefixes, className, ...)                                        \
    do {                                                                                    \
        if (QZAuthLog::WouldWrite(QZAuthLog::LOG_CATEGORY_TRACE))                           \
            QZAuthLog::Write(QZAuthLog::LOG_CATEGORY_TRACE, (prefixes), (className), kUnit, \
                             __LINE__, __VA_ARGS__);                                        \
    } while (false)
// A plain trace line (no prefixes) of the calling unit (kUnit).
#define QZ_AUTH_TRACE(className, ...) QZ_AUTH_TRACE_LINE(false, (className), __VA_ARGS__)
// A coded trace line that keeps the prefixes ("264I ...").
#define QZ_AUTH_TRACE_CODED(className, ...) QZ_AUTH_TRACE_LINE(true, (className), __VA_ARGS__)
// An error line (console and errors, with the prefixes).
#define QZ_AUTH_ERROR(className, ...)                                                        \
    QZAuthLog::Write(QZAuthLog::LOG_CATEGORY_CONSOLE | QZAuthLog::LOG_CATEGORY_ERRORS, true, \
                     (className), kUnit, __LINE__, __VA_ARGS__)
