#pragma once
// Conversion of UTF-8 text into the XML library's own UTF-16 strings.
// No state; the library must be running (CQZXMLLib).

#include "QZXML/CQZXMLException.h"

#include <xercesc/util/XercesDefs.hpp>

#include <string>

class CQZXMLUtil {
public:
    CQZXMLUtil() = default;
    ~CQZXMLUtil() = default;

    // A new zero-terminated library string holding `utf8` converted; the
    // caller owns it and frees it with XMLString::release. The text ends at
    // its first zero byte. Bytes that are not UTF-8, or a multi-byte sequence
    // cut off at the end, raise CQZXMLException code 0 (class "STATIC") with
    // nothing left allocated.
    static XMLCh* UTF8XMLFromString(std::string const& utf8);
};
