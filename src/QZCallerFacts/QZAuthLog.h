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
};

// A plain trace line (no prefixes) of the calling unit (kUnit).
#define QZ_AUTH_TRACE(className, ...)                                                    \
    QZAuthLog::Write(QZAuthLog::LOG_CATEGORY_TRACE, false, (className), kUnit, __LINE__, \
                     __VA_ARGS__)
// A coded trace line that keeps the prefixes ("264I ...").
#define QZ_AUTH_TRACE_CODED(className, ...) \
    QZAuthLog::Write(QZAuthLog::LOG_CATEGORY_TRACE, true, (className), kUnit, __LINE__, __VA_ARGS__)
// An error line (console and errors, with the prefixes).
#define QZ_AUTH_ERROR(className, ...)                                                        \
    QZAuthLog::Write(QZAuthLog::LOG_CATEGORY_CONSOLE | QZAuthLog::LOG_CATEGORY_ERRORS, true, \
                     (className), kUnit, __LINE__, __VA_ARGS__)
