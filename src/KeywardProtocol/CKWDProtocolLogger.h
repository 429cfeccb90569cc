#pragma once
// The provider protocol's component logger: the 501E line of every protocol
// and file-hash exception, the message trace lines and the 018W warning of
// the command-ACL reader go through it.
//
// Nothing is written until the hosting program calls InitLogger with a map
// from the four categories below to its own log masks; until then records
// are dropped (exceptions are still raised).
//
// Instance() never returns null; the first call creates the one instance
// (race-free when several threads make the first call at once) and it lives
// until the process ends. Logging is thread-safe as for
// CQZGComponentLoggerBase.

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGComponentLoggerBase.h"

class CKWDProtocolLogger : public CQZGComponentLoggerBase {
public:
    static constexpr unsigned int LOG_CATEGORY_CONSOLE = 1;
    static constexpr unsigned int LOG_CATEGORY_ERRORS = 2;
    static constexpr unsigned int LOG_CATEGORY_EXCEPTIONS = 4;
    static constexpr unsigned int LOG_CATEGORY_TRACE = 8;

    static CKWDProtocolLogger* Instance();
    ~CKWDProtocolLogger() override;

    static CKWDProtocolLogger* m_pLogger;

private:
    CKWDProtocolLogger() = default;
};
