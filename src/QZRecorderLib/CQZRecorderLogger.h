#pragma once
// The recording library's own component logger. The program that links the
// library maps its four categories to application categories (InitLogger);
// until then every record is dropped.
//
// GetInstance() never returns null; the one instance lives until the process
// ends. Logging is thread-safe as for CQZGComponentLoggerBase.

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGComponentLoggerBase.h"

class CQZRecorderLogger : public CQZGComponentLoggerBase {
public:
    static constexpr unsigned int LOG_CATEGORY_CONSOLE = 1;
    static constexpr unsigned int LOG_CATEGORY_ERRORS = 2;
    static constexpr unsigned int LOG_CATEGORY_EXCEPTIONS = 4;  // 001E, one per exception
    static constexpr unsigned int LOG_CATEGORY_TRACE = 8;       // informational steps

    static CQZRecorderLogger* GetInstance();
    ~CQZRecorderLogger() override;

    static CQZRecorderLogger* m_pLogger;

private:
    CQZRecorderLogger() = default;
};

// One record of the library: `categories` of CQZRecorderLogger, source class
// and file as given, the text formatted printf-style. Formatting is skipped
// when no category would be written.
void QZRecorderLog(unsigned int categories, char const* sourceClass, char const* sourceFile,
                   int line, char const* format, ...) __attribute__((format(printf, 5, 6)));
