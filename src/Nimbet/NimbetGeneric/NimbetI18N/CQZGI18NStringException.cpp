/*
 * Gives the exceptions of the Unicode layer their construction, their log output and their
 * destructors. The base constructor adds the component text and passes everything on, and
 * WriteToLog reads the message as it stands when called, so the message has to be set first.
 */
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NStringException.h"

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogMessageInfo.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGenGplLogger.h"

namespace {

// Source information of the log record: the base class's pointer type name
// and this file, as the generic layer names its sources.
constexpr char kSourceClass[] = "P21CQZGI18NBaseException";
constexpr char kSourceFile[] = "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NStringException";

}  // namespace

CQZGI18NBaseException::CQZGI18NBaseException(std::string const& exceptionName,
                                             std::string const& thrower, int code,
                                             std::string const& file, int line,
                                             bool useProductPrefix, bool useComponentPrefix)
    : CQZGElaboratedComponentException(exceptionName, thrower, code, file, line, kComponent,
                                       useProductPrefix, useComponentPrefix) {}

CQZGI18NBaseException::~CQZGI18NBaseException() = default;

int CQZGI18NBaseException::WriteToLog() {
    CQZGLogMessageInfo record(nullptr, CQZGenGplLogger::LC_I18N_ABNORMAL);
    record.SetStr(m_strMessage.c_str());
    // Both prefixes are switched off for the record, whatever the constructor was told for the
    // exception.
    record.SetUseProductPrefix(false);
    record.SetUseComponentPrefix(false);
    // The line recorded is this one, not the place of the raise.
    record.SetSourceInfo(kSourceClass, kSourceFile, __LINE__);
    CQZGenGplLogger::Instance()->LogMessage(record);
    return 0;
}

// The class macro only declares these destructors, so a class added there needs its definition
// here too, or the program will not link.
CQZGI18NWrongUsageException::~CQZGI18NWrongUsageException() = default;
CQZGI18NAssertionException::~CQZGI18NAssertionException() = default;
CQZGI18NIcuException::~CQZGI18NIcuException() = default;
CQZGI18NSerializationException::~CQZGI18NSerializationException() = default;
CQZGI18NDeserializationException::~CQZGI18NDeserializationException() = default;
CQZGI18NAssistBufferAssertionException::~CQZGI18NAssistBufferAssertionException() = default;
CQZGI18NAssistBufferOverflowException::~CQZGI18NAssistBufferOverflowException() = default;
CQZGI18NAssistBufferWrongUsageException::~CQZGI18NAssistBufferWrongUsageException() = default;
