#include "QZCache/CQZCacheLogger.h"

#include <cstdarg>
#include <mutex>

CQZCacheLogger* CQZCacheLogger::m_pLogger = nullptr;

CQZCacheLogger* CQZCacheLogger::Instance() {
    static std::once_flag once;
    // Never deleted: exceptions may still be raised while statics are torn down.
    std::call_once(once, [] { m_pLogger = new CQZCacheLogger(); });
    return m_pLogger;
}

CQZCacheLogger::~CQZCacheLogger() = default;

void CQZCacheLogger::Write(unsigned int mask, std::string const& className, char const* unit,
                           int line, char const* format, ...) {
    va_list args;
    va_start(args, format);
    WriteV(mask, className, unit, line, format, args);
    va_end(args);
}

void CQZCacheLogger::WriteV(unsigned int mask, std::string const& className, char const* unit,
                            int line, char const* format, va_list args) {
    Instance()->LogV(mask, true, className, unit, line, format, args);
}
