#include "DAXSu/RUXClientCommon/CRUXClientExceptionBase.h"

#include "DAXSu/RUXClientCommon/CRUXClientLogger.h"

CRUXClientExceptionBase::CRUXClientExceptionBase(std::string const& name,
                                                 std::string const& className,
                                                 std::string const& message, int code, int codeEx,
                                                 std::string const& file, int line,
                                                 bool useProductPrefix, bool useComponentPrefix)
    : CQZGComponentException(name, className, message, code, codeEx, file, line, "RUXC",
                             useProductPrefix, useComponentPrefix) {
    // The message goes in as data ("%s"), never as the format.
    CRUXClientLogger::Instance()->Log(CRUXClientLogger::LOG_CATEGORY_EXCEPTIONS, true,
                                      "P23CRUXClientExceptionBase",
                                      "DAXSu/RUXClientCommon/RUXClientExceptionBase", __LINE__,
                                      "001E RUX client exception occurred. %s (Codes: %d, %d)",
                                      GetMessage().c_str(), GetCode(), GetCodeEx());
}

CRUXClientExceptionBase::~CRUXClientExceptionBase() = default;
