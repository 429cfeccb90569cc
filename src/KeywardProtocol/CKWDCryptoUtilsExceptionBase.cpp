#include "KeywardProtocol/CKWDCryptoUtilsExceptionBase.h"

#include "KeywardProtocol/CKWDProtocolLogger.h"

CKWDCryptoUtilsExceptionBase::CKWDCryptoUtilsExceptionBase(
    std::string const& name, std::string const& className, std::string const& message, int code,
    int codeEx, std::string const& file, int line, bool useProductPrefix, bool useComponentPrefix)
    : CQZGComponentException(name, className, message, code, codeEx, file, line, "CU",
                             useProductPrefix, useComponentPrefix) {
    CKWDProtocolLogger::Instance()->Log(
        CKWDProtocolLogger::LOG_CATEGORY_EXCEPTIONS, true, className, "KWDCryptoUtilsExceptionBase",
        line, "501E Cryptography utilities exception was thrown. Message: %s",
        GetMessage().c_str());
}

CKWDCryptoUtilsExceptionBase::~CKWDCryptoUtilsExceptionBase() = default;
