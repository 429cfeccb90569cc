#include "KeywardProtocol/CKWDProtocolLogger.h"

#include <mutex>

CKWDProtocolLogger* CKWDProtocolLogger::m_pLogger = nullptr;

CKWDProtocolLogger* CKWDProtocolLogger::Instance() {
    static std::once_flag once;
    // Never deleted: exceptions may still be raised while statics are torn down.
    std::call_once(once, [] { m_pLogger = new CKWDProtocolLogger(); });
    return m_pLogger;
}

CKWDProtocolLogger::~CKWDProtocolLogger() = default;
