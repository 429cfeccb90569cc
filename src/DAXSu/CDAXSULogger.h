#pragma once
// The su front end's own component logger. The log set-up of the front end
// maps its categories when the debug option asks for logging; before that,
// and in runs without logging, every record is dropped.
//
// Instance() never returns null; the one instance lives until the process
// ends. Logging is thread-safe as for CQZGComponentLoggerBase.

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGComponentLoggerBase.h"

class CDAXSULogger : public CQZGComponentLoggerBase {
public:
    static constexpr unsigned int LOG_CATEGORY_CONSOLE = 1;
    static constexpr unsigned int LOG_CATEGORY_ERRORS = 2;
    static constexpr unsigned int LOG_CATEGORY_EXCEPTIONS = 4;  // one record per exception
    static constexpr unsigned int LOG_CATEGORY_TRACE = 8;       // every other record

    static CDAXSULogger* Instance();
    ~CDAXSULogger() override;

    static CDAXSULogger* m_pLogger;

private:
    CDAXSULogger() = default;
};
