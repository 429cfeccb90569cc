/*
 * Keeps the printf formats for error descriptions and passes the exception's fields unchanged to
 * its base.
 */
#include "QZXML/CQZXMLException.h"

#include <iterator>

// Arguments must match the chosen entry: 0 and 4 take a string and an int, 2 and 5 a string and
// two ints.
char const* const CQZXMLException::pszErrStrings[6] = {
    "XERCES error (Reason: %s, Code:%d)",        "Out of memory",
    "SAX parse error (Reason: %s, Code:%d, %d)", "Invalid node type for function",
    "DOM error (Reason: %s, Code:%d)",           "File handling error (Reason: %s, Code:%d,%d)",
};

CQZXMLException::CQZXMLException(std::string const& name, std::string const& className,
                                 std::string const& description, int code, int codeEx,
                                 std::string const& file, int line)
    : CQZGException(name, className, description, code, codeEx, file, line) {}

CQZXMLException::~CQZXMLException() = default;

char const* CQZXMLException::GetErrString(int index) {
    constexpr int kLast = static_cast<int>(std::size(pszErrStrings)) - 1;
    // Both -1 and 6 become 5 here.
    if (index < 0 || index > kLast)
        index = kLast;
    return pszErrStrings[index];
}
