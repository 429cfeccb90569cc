#pragma once
// The recording library's exceptions (component code "RC"): the message is
// the product prefix current when it is made, "RC" and the raiser's text
// without blanks ("PLRRC022E ..." in the player). Building one writes one
// record about it to CQZRecorderLogger (LOG_CATEGORY_EXCEPTIONS, "001E
// Recorder exception occurred. <text> (Codes: <code>, <code-ex>)").
//
// CQZRecorderBaseException is the root the player's own exceptions derive
// from; CQZRecorderException is the one the library raises, always through
// QZ_RECORDER_THROW. Copyable values; texts never carry recorded data.

#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGComponentException.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/StFormatMsg.h"

class CQZRecorderBaseException : public CQZGComponentException {
public:
    CQZRecorderBaseException(std::string const& name, std::string const& className,
                             std::string const& message, int code, int codeEx,
                             std::string const& file, int line, bool useProductPrefix,
                             bool useComponentPrefix);
    CQZRecorderBaseException(CQZRecorderBaseException const&) = default;
    ~CQZRecorderBaseException() override;
};

class CQZRecorderException : public CQZRecorderBaseException {
public:
    using CQZRecorderBaseException::CQZRecorderBaseException;
};

// Raises CQZRecorderException from `sourceClass` with code -1, the given
// code-ex and the formatted text; both prefix flags on.
#define QZ_RECORDER_THROW(sourceClass, codeEx, ...)                                               \
    throw CQZRecorderException("CQZRecorderException", sourceClass, StFormatMsg(__VA_ARGS__), -1, \
                               static_cast<int>(codeEx), __FILE__, __LINE__, true, true)
