#include "DAXSu/RUXClientCommon/CRUXClientExceptionBase.h"

#include "DAXSu/RUXClientCommon/CRUXClientLogger.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogMessageInfo.h"

CRUXClientExceptionBase::CRUXClientExceptionBase(std::string const& name,
                                                 std::string const& className,
                                                 std::string const& message, int code, int codeEx,
                                                 std::string const& file, int line,
                                                 bool useProductPrefix, bool useComponentPrefix)
    : CQZGComponentException(name, className, message, code, codeEx, file, line, "RUXC",
                             useProductPrefix, useComponentPrefix) {
    // The message goes in as data ("%s"), never as the format.
    CQZGLogMessageInfo record(nullptr, CRUXClientLogger::LOG_CATEGORY_EXCEPTIONS,
                              "001E RUX client exception occurred. %s (Codes: %d, %d)",
                              GetMessage().c_str(), GetCode(), GetCodeEx());
    record.SetSourceInfo("P23CRUXClientExceptionBase",
                         "DAXSu/RUXClientCommon/RUXClientExceptionBase", __LINE__);
    CRUXClientLogger::Instance()->LogMessage(record);
}

CRUXClientExceptionBase::~CRUXClientExceptionBase() = default;
