#pragma once
// The component logger of the Vault client transport: one process-wide
// instance, made on the first Instance call and never destroyed. It writes
// nothing until its owner (the Vault agent manager) maps its categories with
// InitLogger. The transport hands it only the lines that name it (the
// WaitForNotification hints); its byte and error traces go to UITSTrace.
//
// Thread-safe as CQZGComponentLoggerBase; Instance may be called from any
// thread. No line it gets ever carries a password, key or ticket.

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGComponentLoggerBase.h"

class CMLTLogger : public CQZGComponentLoggerBase {
public:
    static constexpr unsigned int LC_ABNORMAL = 1;
    static constexpr unsigned int LC_ERROR = 2;
    static constexpr unsigned int LC_CONSOLE = 4;
    static constexpr unsigned int LC_TRACE = 8;

    static CMLTLogger* Instance();
    ~CMLTLogger() override;

    // The instance once made; null before the first Instance call.
    static CMLTLogger* s_pLogger;

    // Writes one trace-level line (source "STATIC", the given file and line)
    // when the map takes LC_TRACE; formats nothing otherwise.
    static void Trace(char const* file, int line, char const* format, ...)
        __attribute__((format(printf, 3, 4)));

private:
    CMLTLogger() = default;
};
