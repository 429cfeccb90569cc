#include "OSObjects/CQZOSOLogger.h"

#include <mutex>

CQZOSOLogger* CQZOSOLogger::m_pLogger = nullptr;

CQZOSOLogger* CQZOSOLogger::Instance() {
    static std::once_flag once;
    // Never deleted: exceptions may still be raised while statics are torn down.
    std::call_once(once, [] { m_pLogger = new CQZOSOLogger(); });
    return m_pLogger;
}

CQZOSOLogger::~CQZOSOLogger() = default;
