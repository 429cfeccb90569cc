#pragma once
// The OS objects' own component logger. No program initialises it, so its
// records (one per CQZOSOExceptionBase raised) are dropped unless a program
// calls InitLogger on it.
//
// Instance() never returns null; the first call creates the one instance
// (safe when several threads make it at once) and it lives until the process
// ends. Logging is thread-safe as for CQZGComponentLoggerBase.

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGComponentLoggerBase.h"

class CQZOSOLogger : public CQZGComponentLoggerBase {
public:
    // Component categories (trace 4 comes before errors 8 here).
    static constexpr unsigned int LOG_CATEGORY_CONSOLE = 1;
    static constexpr unsigned int LOG_CATEGORY_EXCEPTIONS = 2;
    static constexpr unsigned int LOG_CATEGORY_TRACE = 4;
    static constexpr unsigned int LOG_CATEGORY_ERRORS = 8;

    static CQZOSOLogger* Instance();
    ~CQZOSOLogger() override;

    static CQZOSOLogger* m_pLogger;

private:
    CQZOSOLogger() = default;
};
