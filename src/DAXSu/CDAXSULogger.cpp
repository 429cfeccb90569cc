#include "DAXSu/CDAXSULogger.h"

#include <mutex>

CDAXSULogger* CDAXSULogger::m_pLogger = nullptr;

CDAXSULogger* CDAXSULogger::Instance() {
    static std::once_flag once;
    // Never deleted: exceptions may still be raised while statics are torn down.
    std::call_once(once, [] { m_pLogger = new CDAXSULogger(); });
    return m_pLogger;
}

CDAXSULogger::~CDAXSULogger() = default;
