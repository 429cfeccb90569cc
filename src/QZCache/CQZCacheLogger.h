#pragma once
// The cache library's component logger: every line of the cache, its
// objects, its persistence and its data mappers goes through it.
//
// Nothing is written until the hosting program maps the four categories
// below to its own log masks with InitLogger (the daemon does so at
// start-up, with the component prefix "CH"); until then lines are dropped.
//
// Instance() never returns null; the first call creates the one instance
// (race-free) and it lives until the process ends. Logging is thread-safe
// as for CQZGComponentLoggerBase.

#include <cstdarg>
#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGComponentLoggerBase.h"

class CQZCacheLogger : public CQZGComponentLoggerBase {
public:
    static constexpr unsigned int LOG_CATEGORY_CONSOLE = 1;
    static constexpr unsigned int LOG_CATEGORY_ERRORS = 2;
    static constexpr unsigned int LOG_CATEGORY_EXCEPTIONS = 4;
    static constexpr unsigned int LOG_CATEGORY_TRACE = 8;

    static CQZCacheLogger* Instance();
    ~CQZCacheLogger() override;

    // Formats one line (only when a log would take it) and writes it with
    // its source class, unit and line. The format is the caller's literal.
    static void Write(unsigned int mask, std::string const& className, char const* unit, int line,
                      char const* format, ...) __attribute__((format(printf, 5, 6)));
    static void WriteV(unsigned int mask, std::string const& className, char const* unit, int line,
                       char const* format, va_list args) __attribute__((format(printf, 5, 0)));

    static CQZCacheLogger* m_pLogger;

private:
    CQZCacheLogger() = default;
};
