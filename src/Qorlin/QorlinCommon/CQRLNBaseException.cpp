/*
 * Hands the constructor's arguments unchanged to the component exception base and adds only the
 * fixed component code.
 */
#include "Qorlin/QorlinCommon/CQRLNBaseException.h"

CQRLNBaseException::CQRLNBaseException(std::string const& name, std::string const& className,
                                       std::string const& message, int code, int codeEx,
                                       std::string const& file, int line, bool useProductPrefix,
                                       bool useComponentPrefix)
    : CQZGComponentException(name, className, message, code, codeEx, file, line, "TC",
                             useProductPrefix, useComponentPrefix) {}

// Defined out of line, which anchors the class's vtable and type information in this one object
// file.
CQRLNBaseException::~CQRLNBaseException() = default;
