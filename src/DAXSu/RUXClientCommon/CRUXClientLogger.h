#pragma once
// The privileged-command client's own component logger, kept apart from the
// front end's. Until the front end's log set-up calls InitLogger on it (with
// the same callback and map as its own logger) every record is dropped.
//
// Instance() never returns null; the one instance lives until the process
// ends. Logging is thread-safe as for CQZGComponentLoggerBase.

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGComponentLoggerBase.h"

class CRUXClientLogger : public CQZGComponentLoggerBase {
public:
    static constexpr unsigned int LOG_CATEGORY_CONSOLE = 1;
    static constexpr unsigned int LOG_CATEGORY_ERRORS = 2;
    static constexpr unsigned int LOG_CATEGORY_EXCEPTIONS = 4;
    static constexpr unsigned int LOG_CATEGORY_TRACE = 8;

    static CRUXClientLogger* Instance();
    ~CRUXClientLogger() override;

    static CRUXClientLogger* m_pLogger;

private:
    CRUXClientLogger() = default;
};
