#pragma once
// The daemon's own component logger, through which nearly every source of the
// engine writes, and its audit logger. Categories (shared with every daemon
// component, QZRegCompLoggerBase): console 1, errors 2, exceptions 4, trace 8,
// refresh 16; the audit logger has the one category LOG_CATEGORY_AUDIT 1.
//
// Nothing is written until the daemon object initialises the logger (its
// InitLogger step, later the main component registration); until then lines
// are dropped. Instance() never returns null; the instance is created once
// (race-free) and never destroyed, so lines written while statics are torn
// down still find it. Thread-safe as CQZGComponentLoggerBase.
//
// Formats: `format` is always the caller's literal; outside text goes in
// through "%s" or WriteText.

#include <cstdarg>
#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGComponentLoggerBase.h"

class CKWDKeywardLogger : public CQZGComponentLoggerBase {
public:
    static CKWDKeywardLogger* Instance();
    ~CKWDKeywardLogger() override;

    // One numbered line ("035I ..."), with the product and component prefixes.
    static void Write(unsigned int mask, std::string const& className, char const* unit, int line,
                      char const* format, ...) __attribute__((format(printf, 5, 6)));
    // One free-text line, written without prefixes.
    static void WriteFree(unsigned int mask, std::string const& className, char const* unit,
                          int line, char const* format, ...) __attribute__((format(printf, 5, 6)));
    // A finished text, never used as a format; `prefixes` as for the two
    // above; `systemLogCopy` false for a console line whose writer sends
    // its own record of the event to the system log.
    static void WriteText(unsigned int mask, std::string const& className, char const* unit,
                          int line, std::string const& text, bool prefixes,
                          bool systemLogCopy = true);

    static CKWDKeywardLogger* m_pLogger;

private:
    CKWDKeywardLogger() = default;
    static void WriteV(unsigned int mask, std::string const& className, char const* unit, int line,
                       bool prefixes, char const* format, va_list args)
        __attribute__((format(printf, 6, 0)));
};

class CKWDKeywardAudit : public CQZGComponentLoggerBase {
public:
    static constexpr unsigned int LOG_CATEGORY_AUDIT = 1;

    static CKWDKeywardAudit* Instance();
    ~CKWDKeywardAudit() override;

private:
    CKWDKeywardAudit() = default;
};
