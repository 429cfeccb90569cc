#include "MultiPlatClient/CMLTLogger.h"

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogMessageInfo.h"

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
    if (!logger->WouldLog(LC_TRACE))
        return;
    va_list args;
    va_start(args, format);
    CQZGLogMessageInfo record(LC_TRACE, logger, format, args);
    va_end(args);
    record.SetSourceInfo("STATIC", file, line);
    logger->LogMessage(record);
}
