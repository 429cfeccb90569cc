#include "Nimbet/NimbetGeneric/NimbetSedes/QZVaultProtocolExceptions.h"

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogMessageInfo.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVaultProtocolLogger.h"

namespace {

constexpr char kSourceFile[] = "Nimbet/NimbetGeneric/NimbetSedes/QZVaultProtocolExceptions";

}  // namespace

QZVaultProtocolBaseException::QZVaultProtocolBaseException(std::string const& exceptionName,
                                                           std::string const& thrower, int code,
                                                           std::string const& file, int line,
                                                           bool useProductPrefix,
                                                           bool useComponentPrefix)
    : CQZGElaboratedComponentException(exceptionName, thrower, code, file, line, kComponent,
                                       useProductPrefix, useComponentPrefix) {}

QZVaultProtocolBaseException::~QZVaultProtocolBaseException() = default;

int QZVaultProtocolBaseException::WriteRecord(unsigned int category, char const* sourceClass,
                                              int line) {
    CQZGLogMessageInfo record(nullptr, category);
    record.SetStr(m_strMessage.c_str());
    record.SetUseProductPrefix(false);
    record.SetUseComponentPrefix(false);
    record.SetSourceInfo(sourceClass, kSourceFile, line);
    QZVaultProtocolLogger::Instance()->LogMessage(record);
    return 0;
}

int QZVaultProtocolBaseException::WriteToLog() {
    return WriteRecord(QZVaultProtocolLogger::LC_ABNORMAL, "QZVaultProtocolBaseException",
                       __LINE__);
}

int QZVaultInputReceiveException::WriteToLog() {
    return WriteRecord(QZVaultProtocolLogger::LC_INPARMS_ERROR, kName, __LINE__);
}

int QZVaultInputSendException::WriteToLog() {
    return WriteRecord(QZVaultProtocolLogger::LC_INPARMS_ERROR, kName, __LINE__);
}

QZVaultProtocolWrongUsageException::~QZVaultProtocolWrongUsageException() = default;
QZVaultProtocolAssertionException::~QZVaultProtocolAssertionException() = default;
QZVaultOutputSerializationException::~QZVaultOutputSerializationException() = default;
QZVaultOutputDeserializationException::~QZVaultOutputDeserializationException() = default;
QZVaultInputReceiveException::~QZVaultInputReceiveException() = default;
QZVaultInputSendException::~QZVaultInputSendException() = default;
