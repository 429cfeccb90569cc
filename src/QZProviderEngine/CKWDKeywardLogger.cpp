/*
 * Passes the daemon's log lines to one process-wide logger and creates the audit logger beside it.
 * The printf-style entry points pack their arguments into a va_list and meet in WriteV, which
 * differs for them only in the prefix flag, while finished text goes straight to LogText. Both
 * instances are made on first use and never deleted.
 */
#include "QZProviderEngine/CKWDKeywardLogger.h"

#include <mutex>

// Stays null until the first Instance() call, which sets it while creating the logger; code that
// needs the logger should call Instance().
CKWDKeywardLogger* CKWDKeywardLogger::m_pLogger = nullptr;

CKWDKeywardLogger* CKWDKeywardLogger::Instance() {
    // Made once by the first caller; every later call (several for each
    // trace line a request asks about) reads one guard.
    static CKWDKeywardLogger* const logger = m_pLogger = new CKWDKeywardLogger();
    return logger;
}

CKWDKeywardLogger::~CKWDKeywardLogger() = default;

void CKWDKeywardLogger::Write(unsigned int mask, std::string const& className, char const* unit,
                              int line, char const* format, ...) {
    va_list args;
    // The list is used up by WriteV and must be ended in this same function, so it cannot be
    // passed on twice.
    va_start(args, format);
    WriteV(mask, className, unit, line, true, format, args);
    va_end(args);
}

void CKWDKeywardLogger::WriteFree(unsigned int mask, std::string const& className, char const* unit,
                                  int line, char const* format, ...) {
    va_list args;
    va_start(args, format);
    WriteV(mask, className, unit, line, false, format, args);
    va_end(args);
}

void CKWDKeywardLogger::WriteV(unsigned int mask, std::string const& className, char const* unit,
                               int line, bool prefixes, char const* format, va_list args) {
    Instance()->LogV(mask, prefixes, className, unit, line, format, args);
}

void CKWDKeywardLogger::WriteText(unsigned int mask, std::string const& className, char const* unit,
                                  int line, std::string const& text, bool prefixes,
                                  bool systemLogCopy) {
    Instance()->LogText(mask, prefixes, className, unit, line, text, systemLogCopy);
}

CKWDKeywardAudit* CKWDKeywardAudit::Instance() {
    static std::once_flag once;
    static CKWDKeywardAudit* instance = nullptr;
    // Concurrent first callers wait here until the one instance exists, so the plain pointer is
    // set before anyone returns it.
    std::call_once(once, [] { instance = new CKWDKeywardAudit(); });
    return instance;
}

CKWDKeywardAudit::~CKWDKeywardAudit() = default;
