#pragma once
// The component logger of the Vault protocol layer (request parameter text,
// answer records, their exceptions): one process-wide instance, created on the
// first Instance call and never destroyed. It writes nothing until the program
// maps its categories with InitLogger (CQZGComponentLoggerBase).
//
// Thread-safe as CQZGComponentLoggerBase; Instance may be called from any
// thread.

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGComponentLoggerBase.h"

class QZVaultProtocolLogger : public CQZGComponentLoggerBase {
public:
    // Exceptions of the layer, except those of the request parameter text.
    static constexpr unsigned int LC_ABNORMAL = 0x01;
    static constexpr unsigned int LC_ERROR = 0x02;
    static constexpr unsigned int LC_CONSOLE = 0x04;
    // The start-up message and truncation warnings of answer fields.
    static constexpr unsigned int LC_TRACE = 0x08;
    static constexpr unsigned int LC_INPARMS_ABNORMAL = 0x10;
    // Exceptions of the request parameter text.
    static constexpr unsigned int LC_INPARMS_ERROR = 0x20;
    static constexpr unsigned int LC_INPARMS_CONSOLE = 0x40;
    static constexpr unsigned int LC_INPARMS_TRACE = 0x80;

    static QZVaultProtocolLogger* Instance();
    ~QZVaultProtocolLogger() override;

    // The instance once made; null before the first Instance call.
    static QZVaultProtocolLogger* s_pLogger;

private:
    QZVaultProtocolLogger() = default;
};
