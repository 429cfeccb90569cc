#pragma once
// The command line's own exceptions: failures of its argument parser, whose
// text is one of the "QRLCL" messages exactly as printed. Copyable value
// types of the generic family.

#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGException.h"

class CCLIQRLNBaseException : public CQZGException {
public:
    CCLIQRLNBaseException(std::string const& name, std::string const& className,
                          std::string const& message, int code, int codeEx, std::string const& file,
                          int line)
        : CQZGException(name, className, message, code, codeEx, file, line) {}
    ~CCLIQRLNBaseException() override;
};

class CCLIQRLNArgumentsParseException : public CCLIQRLNBaseException {
public:
    using CCLIQRLNBaseException::CCLIQRLNBaseException;
    ~CCLIQRLNArgumentsParseException() override;
};
