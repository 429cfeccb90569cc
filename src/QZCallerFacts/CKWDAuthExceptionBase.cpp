/*
 * Builds the application-authentication exceptions and their log line. The constructor tests the
 * message once for each prefix flag, hands the result to the base class and then writes the
 * finished message through QZAuthLog. KWDAuthInternalError puts the engine name into a fixed text
 * and raises it through KWDAuthRaise, so it passes through the same constructor and is logged
 * there.
 */
#include "QZCallerFacts/CKWDAuthExceptionBase.h"

#include <cstring>

#include "QZCallerFacts/QZAuthLog.h"

namespace {

// Whether the text begins with a message number ("087E ..."): only then do
// the prefixes make a code of it ("KWDAP087E"). A reason without one stays
// as it is, not glued to them ("KWDAPThe facts ...").
bool StartsWithMessageNumber(std::string const& text) {
    auto const digit = [&](size_t i) { return text[i] >= '0' && text[i] <= '9'; };
    // The size test comes first, so indexes 0 to 3 exist before they are read, and text[4] is read
    // only when there is a fifth character. "087E The" passes, while "0870 The" fails at its
    // fourth character.
    return text.size() >= 4 && digit(0) && digit(1) && digit(2) &&
           std::strchr("EIWS", text[3]) != nullptr && (text.size() == 4 || text[4] == ' ');
}

}  // namespace

CKWDAuthExceptionBase::CKWDAuthExceptionBase(std::string const& name, std::string const& className,
                                             std::string const& message, int code, int codeEx,
                                             std::string const& file, int line,
                                             bool useProductPrefix, bool useComponentPrefix)
    : CQZGComponentException(name, className, message, code, codeEx, file, line, "AP",
                             useProductPrefix && StartsWithMessageNumber(message),
                             useComponentPrefix && StartsWithMessageNumber(message)) {
    std::string const engine = QZAuthLog::GetEngineName();
    // Runs after the base is built, because GetMessage reads the text from it. With no logger set
    // the line is dropped and the exception is raised all the same.
    QZAuthLog::Write(QZAuthLog::LOG_CATEGORY_EXCEPTIONS, true, "CKWDAuthExceptionBase",
                     "KWDAuthExceptionBase", __LINE__,
                     "009E %s exception occurred. %s (Codes: %d, %d)", engine.c_str(),
                     GetMessage().c_str(), code, codeEx);
}

CKWDAuthExceptionBase::~CKWDAuthExceptionBase() = default;

void KWDAuthInternalError(std::string const& className, char const* unit, int line,
                          char const* reason, int diagnostic) {
    std::string const engine = QZAuthLog::GetEngineName();
    KWDAuthRaise<CKWDAuthInternalErrorException>(
        "CKWDAuthInternalErrorException", className, -1, unit, line,
        StFormatMsg("001E %s internal error (Error: %s, Diagnostic Info: %d)", engine.c_str(),
                    reason, diagnostic));
}
