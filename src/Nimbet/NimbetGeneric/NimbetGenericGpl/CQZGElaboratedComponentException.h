#pragma once
// A component exception that also carries a message code and fills its
// message in one of three ways, each of which then writes the exception to its
// component's log through WriteToLog (supplied by every derived class):
//   NimbetMessagePrintf(code, values...)  the code's catalogue text formatted
//                                         with the values; the exception's
//                                         code becomes the code's number (-1
//                                         and the registry's miss text for a
//                                         code without an entry);
//   OldSchoolMessagePrintf(format, ...)   a printf format written in the
//                                         raising code's source (its first 9
//                                         characters become the message code);
//   SetErrorStr(text)                     a ready text, never interpreted.
// Text from outside (names, paths, peer data, another exception's message)
// goes in as a "%s" value or through SetErrorStr, never as a format. Messages
// longer than 4095 characters are cut.
//
// The raising code builds the object, calls exactly one of the three, and
// throws it. Copyable; belongs to the thread that raised it. Failure: a code
// whose first three characters match no registered prefix makes the registry
// throw CQZGExceptionAssertion out of NimbetMessagePrintf.

#include <string>
#include <utility>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGComponentException.h"

class CQZGElaboratedComponentException : public CQZGComponentException {
public:
    // Size of the formatting buffer, NUL included.
    static constexpr unsigned kMessageBufferSize = 4096;

    CQZGElaboratedComponentException(std::string const& name, std::string const& className,
                                     int codeEx, std::string const& file, int line,
                                     std::string const& componentPrefix, bool useProductPrefix,
                                     bool useComponentPrefix);
    CQZGElaboratedComponentException(CQZGElaboratedComponentException const& other) = default;
    CQZGElaboratedComponentException& operator=(CQZGElaboratedComponentException const& other) =
        default;
    ~CQZGElaboratedComponentException() override;

    // Each returns the result of WriteToLog().
    virtual int NimbetMessagePrintf(char const* code, ...);
    virtual int OldSchoolMessagePrintf(char const* format, ...)
        __attribute__((format(printf, 2, 3)));
    virtual int WriteToLog() = 0;
    int SetErrorStr(char const* text);
    // A text that NimbetMessagePrintf and OldSchoolMessagePrintf put after
    // the formatted message (the system's text of an error number that the
    // catalogue text shows bare, the file it concerns); set it before them.
    void SetMessageNote(std::string note) { m_strMessageNote = std::move(note); }

    // The message code; empty until one of the three operations ran.
    std::string const& GetMessageCode() const { return m_strMessageCode; }

protected:
    std::string m_strMessageCode;
    std::string m_strMessageNote;
};
