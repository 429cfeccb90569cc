/*
 * Writes a log line whenever a ZEL exception is built, and supplies the logger that takes it. The
 * exceptions and the daemon's registration object both go through the same CQZZELLogger instance,
 * so the settings the daemon applies by way of the registration also govern the exception lines.
 */
#include "QZZELLib/QZZELExceptionBase.h"

#include <mutex>

namespace {
constexpr char kUnit[] = "QZZELLib/QZZELLib/QZZELExceptionBase";
using B = QZRegCompLoggerBase;
}  // namespace

CQZZELLogger* CQZZELLogger::m_pLogger = nullptr;
MuscleString const QZZELRegCompLogger::ZEL_MSGS_PREFIX("AP");

// The base class is complete when the body runs, so GetMessage returns the composed text with its
// prefixes. Derived classes inherit this constructor and need no logging of their own.
CQZZELExceptionBase::CQZZELExceptionBase(std::string const& name, std::string const& className,
                                         std::string const& message, int code, int codeEx,
                                         std::string const& file, int line, bool useProductPrefix,
                                         bool useComponentPrefix)
    : CQZGComponentException(name, className, message, code, codeEx, file, line, kProduct,
                             useProductPrefix, useComponentPrefix) {
    // The composed message is outside text: it goes in through "%s".
    CQZZELLogger::Instance()->Log(
        CQZZELLogger::LOG_CATEGORY_EXCEPTIONS, true, "P19CQZZELExceptionBase", kUnit, __LINE__,
        "001E ZEL exception occurred. %s (Codes: %d, %d)", GetMessage().c_str(), code, codeEx);
}

CQZZELExceptionBase::~CQZZELExceptionBase() = default;

CZELUninitializedHandler::~CZELUninitializedHandler() = default;

CQZZELLogger* CQZZELLogger::Instance() {
    static std::once_flag once;
    std::call_once(once, [] { m_pLogger = new CQZZELLogger(); });
    return m_pLogger;
}

CQZZELLogger::~CQZZELLogger() = default;

// Each row gives the debug level that turns a category on, the category in this library and the
// daemon's mask it maps to.
QZZELRegCompLogger::QZZELRegCompLogger()
    : QZTableRegCompLogger(
          ZEL_MSGS_PREFIX,
          {{B::DEBUG_LEVEL_ALWAYS, CQZZELLogger::LOG_CATEGORY_CONSOLE, B::LOG_MASK_CONSOLE},
           {B::DEBUG_LEVEL_ALWAYS, CQZZELLogger::LOG_CATEGORY_ERRORS, B::LOG_MASK_ERRORS},
           {B::DEBUG_LEVEL_EXCEPTIONS, CQZZELLogger::LOG_CATEGORY_EXCEPTIONS,
            B::LOG_MASK_EXCEPTIONS},
           {B::DEBUG_LEVEL_TRACE, CQZZELLogger::LOG_CATEGORY_TRACE, B::LOG_MASK_TRACE}},
          ELevels::kKeyward) {}

CQZGComponentLoggerBase* QZZELRegCompLogger::GetComponentLogger() {
    return CQZZELLogger::Instance();
}
