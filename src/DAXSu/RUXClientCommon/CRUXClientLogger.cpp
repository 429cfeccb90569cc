#include "DAXSu/RUXClientCommon/CRUXClientLogger.h"

#include <mutex>

CRUXClientLogger* CRUXClientLogger::m_pLogger = nullptr;

CRUXClientLogger* CRUXClientLogger::Instance() {
    static std::once_flag once;
    // Never deleted: exceptions may still be raised while statics are torn down.
    std::call_once(once, [] { m_pLogger = new CRUXClientLogger(); });
    return m_pLogger;
}

CRUXClientLogger::~CRUXClientLogger() = default;
