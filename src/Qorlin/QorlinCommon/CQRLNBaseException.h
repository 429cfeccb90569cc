#pragma once
// The root of the client core's exceptions. Its message is the product
// prefix (when asked; the core sets "QRL" when it starts, "UNKNOWN" before),
// the component code "TC" (when asked) and the text formed where it was
// raised ("006E Failed to connect to provider ..."), with nothing between
// them. The one class that asks for neither is CQRLNRequestFailed, which
// carries the daemon's own error text (CQRLNExceptions.h).
//
// Copyable value type; an exception belongs to the thread that raised it.

#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGComponentException.h"

class CQRLNBaseException : public CQZGComponentException {
public:
    CQRLNBaseException(std::string const& name, std::string const& className,
                       std::string const& message, int code, int codeEx, std::string const& file,
                       int line, bool useProductPrefix, bool useComponentPrefix);
    CQRLNBaseException(CQRLNBaseException const&) = default;
    ~CQRLNBaseException() override;
};
