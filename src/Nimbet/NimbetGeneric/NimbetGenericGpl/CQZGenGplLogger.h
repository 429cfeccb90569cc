#pragma once
// The generic library's component logger: one process-wide instance through
// which the library's classes (thread pool, disciplines, worker threads,
// Unicode string exceptions, OS objects) write their trace and error records.
// The program maps these categories to its log categories with InitLogger.
//
// Instance() never returns null and the instance is never destroyed. Logging
// is thread-safe as for CQZGComponentLoggerBase.

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGComponentLoggerBase.h"

class CQZGenGplLogger : public CQZGComponentLoggerBase {
public:
    static constexpr unsigned int LC_ABNORMAL = 0x1;
    static constexpr unsigned int LC_ERROR = 0x2;
    static constexpr unsigned int LC_CONSOLE = 0x4;
    static constexpr unsigned int LC_TRACE = 0x8;
    static constexpr unsigned int LC_I18N_ABNORMAL = 0x10;
    static constexpr unsigned int LC_I18N_ERROR = 0x20;
    static constexpr unsigned int LC_I18N_CONSOLE = 0x40;
    static constexpr unsigned int LC_I18N_TRACE = 0x80;
    static constexpr unsigned int LC_OSO_ABNORMAL = 0x100;
    static constexpr unsigned int LC_OSO_ERROR = 0x200;
    static constexpr unsigned int LC_OSO_CONSOLE = 0x400;
    static constexpr unsigned int LC_OSO_TRACE = 0x800;

    static CQZGenGplLogger* Instance();
    ~CQZGenGplLogger() override;

    static CQZGenGplLogger* s_pLogger;

private:
    CQZGenGplLogger() = default;
};
