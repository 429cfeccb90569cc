#include "DAXSu/CDAXSUBaseException.h"

#include "DAXSu/CDAXSULogger.h"

CDAXSUBaseException::CDAXSUBaseException(std::string const& name, std::string const& className,
                                         std::string const& message, int code, int codeEx,
                                         std::string const& file, int line, bool useProductPrefix,
                                         bool useComponentPrefix, std::string const& extra)
    : CQZGComponentException(name, className, message, code, codeEx, file, line, "SU",
                             useProductPrefix, useComponentPrefix),
      m_strExtra(extra) {
    // The message goes in as data ("%s"), never as the format.
    CDAXSULogger::Instance()->Log(CDAXSULogger::LOG_CATEGORY_EXCEPTIONS, true,
                                  "P19CDAXSUBaseException", "DAXSu/DAXSu/DAXSUBaseException",
                                  __LINE__, "001E ambrel exception occurred. %s (Codes: %d, %d)",
                                  GetMessage().c_str(), GetCode(), GetCodeEx());
}

CDAXSUBaseException::~CDAXSUBaseException() = default;

std::string CDAXSUBaseException::GetComponentName() const {
    return "SU";
}
