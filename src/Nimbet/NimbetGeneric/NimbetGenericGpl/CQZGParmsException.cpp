/*
 * Turns an error number and a list of ready-made strings into the exception that the
 * parameter-file layer throws. A raise picks a text from the fixed table, fills its conversions in
 * order, adds the system's error text for a few file failures and throws the result by value. Two
 * free helpers serve the wording: one prints a text's position as an ordinal, the other cuts the
 * source location out of a finished report.
 */
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsException.h"

#include "VQOSLib/xerrnonoteunix.h"

// The position in this table is the error code that throwers pass as a bare number, so entries
// must not be moved or removed. The order of the conversions in a text is the order in which its
// throwers list their values. A new text goes at the end together with a higher kTextCount:
// raising the count alone would leave a null pointer here, which FormatText would read through.
char const* const CQZGParmsException::m_pszErrStrings[kTextCount] = {
    /*  0 */ "Attribute has no default",
    /*  1 */ "Wrong IP address or DNS name [%s]",
    /*  2 */ "Wrong IP address [%s]",
    /*  3 */ "Parms file [%s] open failed",
    /*  4 */ "Parms file [%s] open for write failed",
    /*  5 */ "Parms file [%s] line [%d]: Missing section end mark before new one starts",
    /*  6 */ "Parms file [%s] line [%d]: Unexpected section end mark",
    /*  7 */ "Parms file [%s] line [%d]: Section end mark name differs from section start mark",
    /*  8 */ "Parms file [%s] line [%d]: Unexpected quotes before parameter specifed",
    /*  9 */ "Parms file [%s] line [%d]: Unexpected quotes before assignment character",
    /* 10 */ "Parms file [%s] line [%d]: Unexpected quotes",
    /* 11 */ "Parms file [%s] line [%d]: Missing parameter name",
    /* 12 */ "Parms file [%s] line [%d]: Unexpected assignment character",
    /* 13 */ "Parms file [%s] line [%d]: Unexpected character after parameter value",
    /* 14 */ "Parms file [%s] line [%d]: Missing quotes closing",
    /* 15 */ "Parms file [%s] line [%d]: Missing section start trailer",
    /* 16 */ "Parms file [%s] line [%d]: Missing section end trailer",
    /* 17 */ "Parms file [%s] line [%d]: Missing parameter value for parameter <%s>",
    /* 18 */ "Parms file [%s] line [%d]: Unexpected line",
    /* 19 */ "Parms file [%s]: Write to file during save failed",
    /* 20 */ "Parms file [%s] line [%d]: Missing value after separation character.",
    /* 21 */ "Parms file [%s] line [%d]: Missing separator outside quotes",
    /* 22 */ "Parms file [%s] line [%d]: Unexpected quote in value",
    /* 23 */ "Parms file [%s] line [%d]: Parameter <%s> is unknown or obsolete",
    /* 24 */ "Parms file [%s] line [%d]: Parameter <%s> mustn't contain more than one value",
    /* 25 */ "Parms file [%s] line [%d]: Parameter <%s> mustn't contain more than %d values",
    /* 26 */
    "Parms file [%s] line [%d]: Parameter <%s> %s value mustn't contain more than %d characters",
    /* 27 */ "Parms file [%s] line [%d]: Parameter <%s> %s value contains illegal characters",
    /* 28 */ "Parms file [%s] line [%d]: Parameter <%s> %s value mustn't contain blanks",
    /* 29 */ "Parms file [%s] line [%d]: Parameter <%s> %s value mustn't contain commas",
    /* 30 */ "Parms file [%s] line [%d]: Parameter <%s> %s IP address is illegal",
    /* 31 */ "Parms file [%s] line [%d]: Parameter <%s> %s value must be numeric",
    /* 32 */ "Parms file [%s] line [%d]: Parameter <%s> %s value must be in range (%d - %d)",
    /* 33 */ "Parms file [%s] line [%d]: Parameter <%s> %s value must be one of the following: %s",
    /* 34 */
    "Parms file [%s] line [%d]: Section [%s] which contains mandatory parameters is missing",
    /* 35 */ "Parms file [%s] line [%d]: Section [%s]: Mandatory parameter <%s> is missing",
    /* 36 */ "Parms file [%s] line [%d]: Section [%s] is not recognized",
    /* 37 */ "Parms file [%s] line [%d]: Section with name [%s] already exists",
    /* 38 */ "Parms file [%s] line [%d]: Missing value in quotes",
    /* 39 */ "Parms file [%s] is illegal",
    /* 40 */ "Parms file [%s] can't be loaded",
    /* 41 */ "Parms file [%s] can't be saved",
    /* 42 */ "CQZGTimeStamp string pattern error",
    /* 43 */ "Cannot load stack environment",
    /* 44 */ "Stack environment is unknown",
    /* 45 */ "Cannot clean stack environment",
    /* 46 */ "Buffer is empty. Can't reference void*",
    /* 47 */ "Log Path [%s] not found. Code [%d]",
    /* 48 */ "Log Path [%s] is not a directory",
    /* 49 */ "Failed to create log directory [%s]. Code [%d]",
    /* 50 */ "Failed to open log file [%s]. Code [%d]",
    /* 51 */ "Failed updating parameter [%s] in file [%s], parameter does not exist",
    /* 52 */ "Failed updating parameter [%s] in file [%s], section does not exist",
    /* 53 */ "Unknown error occurred",
    /* 54 */
    "Parms file [%s] line [%d]: Parameter <%s> %s value must be positive or negative number",
    /* 55 */
    "Parms file [%s] line [%d]: The file begins with a UTF-8 byte order mark (EF BB BF), which a "
    "parameters file must not have",
};

namespace {

// The longest message kept, as the generic layer's formatter bounds its texts.
constexpr std::string::size_type kMaxMessage = 2046;

char const* const kExceptionName = "CQZGParmsException";

}  // namespace

CQZGParmsException::CQZGParmsException(std::string const& name, std::string const& sourceClass,
                                       std::string const& message, int code, int codeEx,
                                       std::string const& file, int line)
    : CQZGException(name, sourceClass, message, code, codeEx, file, line) {}

// Any number outside the table, such as -1 or 56, gets the text of entry 53, so the result can be
// used as an array element without a check. Only the text is replaced; an exception raised with
// such a code keeps the code itself.
char const* CQZGParmsException::GetErrString(int code) {
    if (code < 0 || code >= kTextCount)
        code = kUnknownError;
    return m_pszErrStrings[code];
}

// Copies the text and puts the next value in place of each conversion, whatever its letter, since
// the values are strings already. Text 17 with the values a.par, 12 and Port gives "Parms file
// [a.par] line [12]: Missing parameter value for parameter <Port>". Surplus values are ignored.
std::string CQZGParmsException::FormatText(int textIndex,
                                           std::initializer_list<std::string> values) {
    char const* text = GetErrString(textIndex);
    auto next = values.begin();
    std::string out;
    for (char const* p = text; *p != '\0'; ++p) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        // Tested before the conversions, as otherwise the second percent sign would be taken for a
        // conversion letter and use up a value.
        if (p[1] == '%') {
            out += '%';
            ++p;
            continue;
        }
        // A conversion: skip its length modifiers up to the conversion letter.
        char const* q = p + 1;
        // Only these length letters are skipped. Flags, widths and precisions are not understood:
        // in %5d the value would replace %5 and the d would stay in the message, so the table has
        // to keep to bare conversions.
        while (*q == 'l' || *q == 'h' || *q == 'z')
            ++q;
        // A lone percent sign at the end of a text has no letter to replace. Stopping here keeps
        // the loop from stepping beyond the terminator.
        if (*q == '\0')
            break;
        // The value goes straight to the output and is not scanned again, so a percent sign in a
        // file name or parameter value is printed as it stands.
        if (next != values.end())
            out += *next++;
        // Leaves p on the conversion letter; the loop's own increment then moves past it.
        p = q;
    }
    if (out.size() > kMaxMessage)
        out.resize(kMaxMessage);
    return out;
}

void CQZGParmsException::Raise(char const* sourceClass, char const* sourceFile, int line, int code,
                               int codeEx, std::initializer_list<std::string> values) {
    // The code serves twice, as the index of the text and as the code that the exception carries.
    RaiseWithText(sourceClass, sourceFile, line, code, code, codeEx, values);
}

void CQZGParmsException::RaiseWithText(char const* sourceClass, char const* sourceFile, int line,
                                       int textIndex, int code, int codeEx,
                                       std::initializer_list<std::string> values) {
    // The length limit applies to this text alone. The system's note is added afterwards, so a
    // long file name cannot push it out, and the whole message may be longer than kMaxMessage.
    std::string text = FormatText(textIndex, values);
    // The file's open, write and replacement failures carry the system's
    // error number as the extended code: its text follows the message.
    if (textIndex == 3 || textIndex == 4 || textIndex == 19 || textIndex == 41)
        text += XErrnoNote(codeEx);
    // The chosen text and the reported code may differ: a duplicate section carries the wording of
    // 37 but is caught as code 40. Handlers that test the code must go by the latter.
    throw CQZGParmsException(kExceptionName, sourceClass, text, code, codeEx, sourceFile, line);
}

// The whole number is compared, not its last digit, so 11, 12 and 13 need no case of their own.
// Position 0 would print as 0th.
std::string CQZGParmOrdinal(unsigned long position) {
    char const* suffix = "th";
    if (position == 1)
        suffix = "st";
    else if (position == 2)
        suffix = "nd";
    else if (position == 3)
        suffix = "rd";
    return std::to_string(position) + suffix;
}

// Works on its own copy of the message and removes every such location. "Error parsing parameters
// file (Location:x.cpp:12), Reason: r." becomes "Error parsing parameters file, Reason: r."; the
// blank in front belongs to the pattern, so none is left before the comma.
std::string CQZGWithoutSourceLocation(std::string text) {
    static constexpr char kLocation[] = " (Location:";
    for (size_t at = text.find(kLocation); at != std::string::npos; at = text.find(kLocation, at)) {
        size_t const end = text.find(')', at);
        // Without a closing parenthesis the end of the location is unknown, so the rest of the
        // message stays whole.
        if (end == std::string::npos)
            break;
        // The erased span includes the parenthesis, and the following text moves down to the same
        // offset, which is why the search resumes there.
        text.erase(at, end + 1 - at);
    }
    return text;
}
