/*
 * Stores the values of the root exception as given and serves its fixed error texts by index.
 */
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGException.h"

#include <iterator>

char const* const CQZGException::pszErrStrings[] = {
    "Failed to allocate memory",
    "Failed to open file %s",
    "Value %s is not valied for %s",
    "Object null reference",
    "Failed to perform customized function %s",
    "Unknown error occurred",
};

namespace {

// Index of the last text in the table; it must move along if texts are inserted before it.
constexpr int kUnknownError = 5;

}  // namespace

CQZGException::CQZGException() = default;

CQZGException::CQZGException(std::string const& name, std::string const& className,
                             std::string const& message, int code, int codeEx,
                             std::string const& file, int line)
    : m_strMessage(message),
      m_nCode(code),
      m_nCodeEx(codeEx),
      m_strClassName(className),
      m_strExceptionName(name),
      m_strFileName(file),
      m_nLine(line) {}

CQZGException::~CQZGException() = default;

char const* CQZGException::GetErrString(int index) {
    // The upper bound follows the table's size, so -1 and 6 both fall back to the last text.
    if (index < 0 || index >= static_cast<int>(std::size(pszErrStrings)))
        index = kUnknownError;
    return pszErrStrings[index];
}
