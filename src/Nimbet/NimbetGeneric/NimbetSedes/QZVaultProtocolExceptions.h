#pragma once
// The exceptions of the Vault protocol layer. Every failure of the request
// parameter text and of the answer records is one of the six classes below,
// each derived from QZVaultProtocolBaseException alone (component "QZVO"); the
// class tells the kind of failure, the message code (catalogue
// CQZGMessagesSedes, "GXFMT...") and its text tell which:
//
//   QZVaultProtocolWrongUsageException      the layer used as it must not be
//   QZVaultProtocolAssertionException       an internal precondition failed
//   QZVaultOutputSerializationException     writing a field of a record failed
//   QZVaultOutputDeserializationException   reading a field of a record failed
//   QZVaultInputReceiveException            reading a request parameter failed
//   QZVaultInputSendException               writing a request parameter failed
//
// Callers catch QZVaultProtocolBaseException by reference and read the message
// number (GetCode) and text (GetMessage). Raise with
// RaiseVaultProtocolException<Class>(thrower, file, line, code, values...): it
// builds the exception, sets its message from the catalogue (which writes one
// record to QZVaultProtocolLogger: LC_INPARMS_ERROR for the two request-text
// classes, LC_ABNORMAL for the others) and throws a copy, which does not log
// again. Messages never carry secret values: the raising code passes a mask in
// their place. Copyable; an exception belongs to the thread that raised it.

#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGElaboratedComponentException.h"

class QZVaultProtocolBaseException : public CQZGElaboratedComponentException {
public:
    // The component text of every exception of the layer.
    static constexpr char kComponent[] = "QZVO";

    // exceptionName: the class's own name; thrower: the raising class; code: 0
    // (the number is set from the catalogue by NimbetMessagePrintf).
    QZVaultProtocolBaseException(std::string const& exceptionName, std::string const& thrower,
                                 int code, std::string const& file, int line, bool useProductPrefix,
                                 bool useComponentPrefix);
    QZVaultProtocolBaseException(QZVaultProtocolBaseException const& other) = default;
    QZVaultProtocolBaseException& operator=(QZVaultProtocolBaseException const& other) = default;
    ~QZVaultProtocolBaseException() override;

    // One record with the message text, without product or component prefix,
    // under LC_ABNORMAL; returns 0.
    int WriteToLog() override;

protected:
    int WriteRecord(unsigned int category, char const* sourceClass, int line);
};

// Each class adds no data; kName is the text it is raised with. EXTRA is
// empty, or the WriteToLog override of the two request-text classes, which log
// under LC_INPARMS_ERROR and name their own class.
#define QZV_PROTOCOL_EXCEPTION_CLASS(Name, EXTRA)                         \
    class Name : public QZVaultProtocolBaseException {                    \
    public:                                                               \
        static constexpr char kName[] = #Name;                            \
        using QZVaultProtocolBaseException::QZVaultProtocolBaseException; \
        Name(Name const& other) = default;                                \
        Name& operator=(Name const& other) = default;                     \
        ~Name() override;                                                 \
        EXTRA                                                             \
    }

#define QZV_OWN_LOG_RECORD int WriteToLog() override;
QZV_PROTOCOL_EXCEPTION_CLASS(QZVaultProtocolWrongUsageException, );
QZV_PROTOCOL_EXCEPTION_CLASS(QZVaultProtocolAssertionException, );
QZV_PROTOCOL_EXCEPTION_CLASS(QZVaultOutputSerializationException, );
QZV_PROTOCOL_EXCEPTION_CLASS(QZVaultOutputDeserializationException, );
QZV_PROTOCOL_EXCEPTION_CLASS(QZVaultInputReceiveException, QZV_OWN_LOG_RECORD);
QZV_PROTOCOL_EXCEPTION_CLASS(QZVaultInputSendException, QZV_OWN_LOG_RECORD);
#undef QZV_OWN_LOG_RECORD
#undef QZV_PROTOCOL_EXCEPTION_CLASS

// The raise of the whole layer: build, set the catalogue message (logs once),
// throw a copy. `file` is the raising source as a path without extension. The
// values fill the catalogue text of `code` in order, as printf values.
template <class TException, class... TValues>
[[noreturn]] void RaiseVaultProtocolException(std::string const& thrower, char const* file,
                                              int line, char const* code, TValues... values) {
    TException local(TException::kName, thrower, 0, file, line, false, false);
    local.NimbetMessagePrintf(code, values...);
    throw TException(local);
}

// The same with a ready text (never interpreted as a format); the message
// number is -1 and the code is the text's first nine characters.
template <class TException>
[[noreturn]] void RaiseVaultProtocolExceptionText(std::string const& thrower, char const* file,
                                                  int line, char const* text) {
    TException local(TException::kName, thrower, 0, file, line, false, false);
    local.SetErrorStr(text);
    throw TException(local);
}
