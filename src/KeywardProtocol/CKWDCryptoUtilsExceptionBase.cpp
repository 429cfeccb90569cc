#include "KeywardProtocol/CKWDCryptoUtilsExceptionBase.h"

#include "KeywardProtocol/CKWDProtocolLogger.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogMessageInfo.h"

CKWDCryptoUtilsExceptionBase::CKWDCryptoUtilsExceptionBase(
    std::string const& name, std::string const& className, std::string const& message, int code,
    int codeEx, std::string const& file, int line, bool useProductPrefix, bool useComponentPrefix)
    : CQZGComponentException(name, className, message, code, codeEx, file, line, "CU",
                             useProductPrefix, useComponentPrefix) {
    CQZGLogMessageInfo record(nullptr, CKWDProtocolLogger::LOG_CATEGORY_EXCEPTIONS,
                              "501E Cryptography utilities exception was thrown. Message: %s",
                              GetMessage().c_str());
    record.SetSourceInfo(className, "KWDCryptoUtilsExceptionBase", line);
    CKWDProtocolLogger::Instance()->LogMessage(record);
}

CKWDCryptoUtilsExceptionBase::~CKWDCryptoUtilsExceptionBase() = default;
