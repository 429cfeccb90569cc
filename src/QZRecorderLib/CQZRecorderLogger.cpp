#include "QZRecorderLib/CQZRecorderLogger.h"

#include <cstdarg>
#include <mutex>

CQZRecorderLogger* CQZRecorderLogger::m_pLogger = nullptr;

CQZRecorderLogger* CQZRecorderLogger::GetInstance() {
    static std::once_flag once;
    // Never deleted: exceptions may still be raised while statics are torn down.
    std::call_once(once, [] { m_pLogger = new CQZRecorderLogger(); });
    return m_pLogger;
}

CQZRecorderLogger::~CQZRecorderLogger() = default;

void QZRecorderLog(unsigned int categories, char const* sourceClass, char const* sourceFile,
                   int line, char const* format, ...) {
    va_list args;
    va_start(args, format);
    CQZRecorderLogger::GetInstance()->LogV(categories, true, sourceClass, sourceFile, line, format,
                                           args);
    va_end(args);
}
