#include "MultiPlatClient/CMLTLogger.h"

#include <cstdarg>

CMLTLogger* CMLTLogger::s_pLogger = nullptr;

CMLTLogger* CMLTLogger::Instance() {
    // The guarded local makes a first call from several threads at once safe.
    static CMLTLogger* const instance = (s_pLogger = new CMLTLogger());
    return instance;
}

CMLTLogger::~CMLTLogger() = default;

void CMLTLogger::Trace(char const* file, int line, char const* format, ...) {
    CMLTLogger* logger = Instance();
    va_list args;
    va_start(args, format);
    logger->LogV(LC_TRACE, true, "STATIC", file, line, format, args, logger);
    va_end(args);
}
