/*
 * Fixes the component prefix for the library's exceptions and sends their message to the library's
 * logger as an error record. The constructor passes the prefix down to the base, and WriteToLog
 * builds and hands over the record.
 */
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGenGplExceptionBase.h"

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogMessageInfo.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGenGplLogger.h"

namespace {

constexpr char const* kComponentPrefix = "CQZG";

// Source information of the log record, as the generic layer names it: the
// run-time type name of a pointer to the class and the path without extension.
constexpr char const* kSourceClass = "P22CQZGenGplExceptionBase";
// The record names this fixed place for each exception of the family; the throw site's file and
// line go to the base constructor instead.
constexpr char const* kSourceFile =
    "../../../Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGComponentException";
constexpr int kSourceLine = 146;

}  // namespace

CQZGenGplExceptionBase::CQZGenGplExceptionBase(std::string const& name,
                                               std::string const& className, int codeEx,
                                               std::string const& file, int line,
                                               bool useProductPrefix, bool useComponentPrefix)
    : CQZGElaboratedComponentException(name, className, codeEx, file, line, kComponentPrefix,
                                       useProductPrefix, useComponentPrefix) {}

CQZGenGplExceptionBase::~CQZGenGplExceptionBase() = default;

// The message is logged as it stands, since both prefixes are switched off on the record. The
// result is 0 whatever the logger does.
int CQZGenGplExceptionBase::WriteToLog() {
    CQZGLogMessageInfo record(nullptr, CQZGenGplLogger::LC_ERROR);
    record.SetStr(m_strMessage.c_str());
    record.SetUseProductPrefix(false);
    record.SetUseComponentPrefix(false);
    record.SetSourceInfo(kSourceClass, kSourceFile, kSourceLine);
    CQZGenGplLogger::Instance()->LogMessage(record);
    return 0;
}
