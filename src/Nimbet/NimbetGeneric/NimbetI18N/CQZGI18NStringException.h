#pragma once
// The exceptions of the Unicode layer. Every failure of the Unicode string,
// its container, assist buffers, converters and header record is thrown as
// one of the classes below, all derived directly from CQZGI18NBaseException
// (component "I18N"); the class tells the kind of failure, the message code
// ("QZS8N...", catalogue CQZGMessagesI18N) and its formatted text tell which.
//
//   CQZGI18NWrongUsageException               a call the layer does not allow
//   CQZGI18NAssertionException                an internal inconsistency
//   CQZGI18NIcuException                      ICU failed
//   CQZGI18NSerializationException            writing the wire form failed
//   CQZGI18NDeserializationException          reading the wire form failed
//   CQZGI18NAssistBufferAssertionException    internal error of an assist buffer
//   CQZGI18NAssistBufferOverflowException     a caller's buffer is too small
//   CQZGI18NAssistBufferWrongUsageException   a wrong binding of a caller's buffer
//
// Raise with RaiseI18NException<Class>(thrower, file, line, code, values...):
// it builds the exception, sets its message from the catalogue (which writes
// exactly one record to the generic component logger, category
// LC_I18N_ABNORMAL, before anything is thrown) and throws a copy; the copy
// does not log again. Catch by reference, as CQZGI18NBaseException& or one of
// the classes. Copyable; an exception belongs to the thread that raised it.

#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGElaboratedComponentException.h"

class CQZGI18NBaseException : public CQZGElaboratedComponentException {
public:
    // The component text of every exception of the layer.
    static constexpr char kComponent[] = "I18N";

    // exceptionName: the class's own name as text; thrower: the raising class
    // (the run-time type name of a pointer to it, or "CQZGI18NString");
    // code: 0, the number is set from the catalogue by NimbetMessagePrintf.
    CQZGI18NBaseException(std::string const& exceptionName, std::string const& thrower, int code,
                          std::string const& file, int line, bool useProductPrefix,
                          bool useComponentPrefix);
    CQZGI18NBaseException(CQZGI18NBaseException const& other) = default;
    CQZGI18NBaseException& operator=(CQZGI18NBaseException const& other) = default;
    ~CQZGI18NBaseException() override;

    // One record with the message text to the generic component logger under
    // LC_I18N_ABNORMAL, without product or component prefix; returns 0.
    int WriteToLog() override;
};

// Each class adds no data; kName is the text it is raised with. Besides its
// own copy, each can be made from any exception of the family: the copy of
// the component-exception part and the message text, as a raise throws it.
#define QZG_I18N_EXCEPTION_CLASS(Name)                                                      \
    class Name : public CQZGI18NBaseException {                                             \
    public:                                                                                 \
        static constexpr char kName[] = #Name;                                              \
        using CQZGI18NBaseException::CQZGI18NBaseException;                                 \
        Name(Name const& other) = default;                                                  \
        explicit Name(CQZGI18NBaseException const& other) : CQZGI18NBaseException(other) {} \
        Name& operator=(Name const& other) = default;                                       \
        ~Name() override;                                                                   \
    }

QZG_I18N_EXCEPTION_CLASS(CQZGI18NWrongUsageException);
QZG_I18N_EXCEPTION_CLASS(CQZGI18NAssertionException);
QZG_I18N_EXCEPTION_CLASS(CQZGI18NIcuException);
QZG_I18N_EXCEPTION_CLASS(CQZGI18NSerializationException);
QZG_I18N_EXCEPTION_CLASS(CQZGI18NDeserializationException);
QZG_I18N_EXCEPTION_CLASS(CQZGI18NAssistBufferAssertionException);
QZG_I18N_EXCEPTION_CLASS(CQZGI18NAssistBufferOverflowException);
QZG_I18N_EXCEPTION_CLASS(CQZGI18NAssistBufferWrongUsageException);

#undef QZG_I18N_EXCEPTION_CLASS

// The raise of the whole layer: build, set the catalogue message (logs once),
// throw a copy. `file` is the raising source as a path without extension,
// e.g. "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NContainer". The values fill
// the catalogue text of `code` in order, as printf values (int, char const*).
template <class TException, class... TValues>
[[noreturn]] void RaiseI18NException(std::string const& thrower, char const* file, int line,
                                     char const* code, TValues... values) {
    TException local(TException::kName, thrower, 0, file, line, false, false);
    local.NimbetMessagePrintf(code, values...);
    throw TException(local);
}
