#include "OSObjects/CQZGOSOExceptionBase.h"

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogMessageInfo.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGenGplLogger.h"

CQZGOSOExceptionBase::CQZGOSOExceptionBase(std::string const& name, std::string const& className,
                                           int codeEx, std::string const& file, int line,
                                           bool useProductPrefix, bool useComponentPrefix)
    : CQZGElaboratedComponentException(name, className, codeEx, file, line, "I18N",
                                       useProductPrefix, useComponentPrefix) {}

CQZGOSOExceptionBase::~CQZGOSOExceptionBase() = default;

int CQZGOSOExceptionBase::WriteToLog() {
    CQZGLogMessageInfo record(nullptr, CQZGenGplLogger::LC_OSO_ABNORMAL);
    record.SetStr(GetMessage().c_str());
    record.SetUseProductPrefix(false);
    record.SetUseComponentPrefix(false);
    record.SetSourceInfo("P20CQZGOSOExceptionBase",
                         "../../OSObjects/OSObjects/CQZGOSOExceptionBase", __LINE__);
    CQZGenGplLogger::Instance()->LogMessage(record);
    return 0;
}
