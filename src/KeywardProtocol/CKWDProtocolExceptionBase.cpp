#include "KeywardProtocol/CKWDProtocolExceptionBase.h"

#include "KeywardProtocol/CKWDProtocolLogger.h"

CKWDProtocolExceptionBase::CKWDProtocolExceptionBase(std::string const& name,
                                                     std::string const& className,
                                                     std::string const& message, int code,
                                                     int codeEx, std::string const& file, int line,
                                                     bool useProductPrefix, bool useComponentPrefix)
    : CQZGComponentException(name, className, message, code, codeEx, file, line, "PR",
                             useProductPrefix, useComponentPrefix) {
    // The message is data ("%s"), never the format.
    CKWDProtocolLogger::Instance()->Log(CKWDProtocolLogger::LOG_CATEGORY_EXCEPTIONS, true,
                                        "CKWDProtocolExceptionBase", "KWDProtocolExceptionBase",
                                        __LINE__, "501E Protocol exception was thrown. Message: %s",
                                        GetMessage().c_str());
}

CKWDProtocolExceptionBase::~CKWDProtocolExceptionBase() = default;
