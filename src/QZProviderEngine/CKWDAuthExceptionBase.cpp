/*
 * Writes a 009E line to the authentication log whenever one of these exceptions is constructed
 * from its parts, and offers a shortcut for raising internal errors. The product code is fixed to
 * "AP" here, so derived types do not pass it.
 */
#include "QZProviderEngine/CKWDAuthExceptionBase.h"

#include "QZProviderEngine/QZAuthLog.h"

CKWDAuthExceptionBase::CKWDAuthExceptionBase(std::string const& name, std::string const& className,
                                             std::string const& message, int code, int codeEx,
                                             std::string const& file, int line,
                                             bool useProductPrefix, bool useComponentPrefix)
    : CQZGComponentException(name, className, message, code, codeEx, file, line, "AP",
                             useProductPrefix, useComponentPrefix) {
    std::string const engine = QZAuthLog::GetEngineName();
    // Logging waits for the constructor body because GetMessage() needs the base class to be built
    // already.
    QZAuthLog::Write(QZAuthLog::LOG_CATEGORY_EXCEPTIONS, true, "CKWDAuthExceptionBase",
                     "KWDAuthExceptionBase", __LINE__,
                     "009E %s exception occurred. %s (Codes: %d, %d)", engine.c_str(),
                     GetMessage().c_str(), code, codeEx);
}

CKWDAuthExceptionBase::~CKWDAuthExceptionBase() = default;

// The unit and line come from the caller, so the exception points at the place that found the
// error.
void KWDAuthInternalError(std::string const& className, char const* unit, int line,
                          char const* reason, int diagnostic) {
    std::string const engine = QZAuthLog::GetEngineName();
    KWDAuthRaise<CKWDAuthInternalErrorException>(
        "CKWDAuthInternalErrorException", className, -1, unit, line,
        StFormatMsg("001E %s internal error (Error: %s, Diagnostic Info: %d)", engine.c_str(),
                    reason, diagnostic));
}
