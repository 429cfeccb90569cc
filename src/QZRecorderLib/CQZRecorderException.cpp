#include "QZRecorderLib/CQZRecorderException.h"

#include "QZRecorderLib/CQZRecorderLogger.h"

CQZRecorderBaseException::CQZRecorderBaseException(std::string const& name,
                                                   std::string const& className,
                                                   std::string const& message, int code, int codeEx,
                                                   std::string const& file, int line,
                                                   bool useProductPrefix, bool useComponentPrefix)
    : CQZGComponentException(name, className, message, code, codeEx, file, line, "RC",
                             useProductPrefix, useComponentPrefix) {
    // The message goes in as data ("%s"), never as the format.
    QZRecorderLog(CQZRecorderLogger::LOG_CATEGORY_EXCEPTIONS, className.c_str(), file.c_str(), line,
                  "001E Recorder exception occurred. %s (Codes: %d, %d)", GetMessage().c_str(),
                  GetCode(), GetCodeEx());
}

CQZRecorderBaseException::~CQZRecorderBaseException() = default;
