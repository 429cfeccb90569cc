#pragma once
// Base of the OS-object exceptions that carry a ready text instead of a
// catalogue code (the network utilities' address operations, the socket's
// port queries). Its message is the product prefix (when asked), "OS" (when
// asked) and the text, run together. Building one writes one record
// "001E OS Objects exception occurred. ..." through CQZOSOLogger.
//
// Copyable value type (a copy does not log again); an object belongs to the
// thread that raised it.

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGComponentException.h"

#include <string>

class CQZOSOExceptionBase : public CQZGComponentException {
public:
    CQZOSOExceptionBase(std::string name, std::string className, std::string message, int code,
                        int codeEx, std::string file, int line, bool useProductPrefix,
                        bool useComponentPrefix);
    CQZOSOExceptionBase(CQZOSOExceptionBase const&) = default;
    ~CQZOSOExceptionBase() override;
};
