/*
 * Hands the ready text, codes and source place to the component exception base under the component
 * "OS", then logs the finished exception once through CQZOSOLogger.
 */
#include "OSObjects/CQZOSOExceptionBase.h"

#include "OSObjects/CQZOSOLogger.h"

// The base is complete before the body runs, so GetMessage() already returns the prefixed text and
// the record shows exactly what a catcher will read.
CQZOSOExceptionBase::CQZOSOExceptionBase(std::string name, std::string className,
                                         std::string message, int code, int codeEx,
                                         std::string file, int line, bool useProductPrefix,
                                         bool useComponentPrefix)
    : CQZGComponentException(name, className, message, code, codeEx, file, line, "OS",
                             useProductPrefix, useComponentPrefix) {
    // The message is formatted as data ("%s"), never used as the format.
    CQZOSOLogger::Instance()->Log(CQZOSOLogger::LOG_CATEGORY_EXCEPTIONS, true,
                                  "P19CQZOSOExceptionBase",
                                  "../../OSObjects/OSObjects/QZOSOExceptionBase", __LINE__,
                                  "001E OS Objects exception occurred. %s (Codes: %d, %d)",
                                  GetMessage().c_str(), GetCode(), GetCodeEx());
}

CQZOSOExceptionBase::~CQZOSOExceptionBase() = default;
