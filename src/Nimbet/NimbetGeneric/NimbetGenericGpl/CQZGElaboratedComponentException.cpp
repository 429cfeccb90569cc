/*
 * Formats in a stack buffer or copies a ready text, stores the message with its code and number in
 * the exception, and ends each route in the derived class's WriteToLog, whose result goes back to
 * the caller. The fields must be set before that call, since WriteToLog takes no arguments.
 */
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGElaboratedComponentException.h"

#include <cstdarg>
#include <cstring>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessages.h"

namespace {

// A message code is 9 characters; texts that begin with one give it.
constexpr size_t kCodeLength = 9;

// What the message reads when formatting writes nothing.
void Preset(char (&buffer)[CQZGElaboratedComponentException::kMessageBufferSize]) {
    // The array's size counts the terminator, so the copy of 30 bytes ends the text by itself.
    static constexpr char kUnformatted[] = "UNFORMATTED EXCEPTION MESSAGE";
    std::memset(buffer, 0, sizeof buffer);
    std::memcpy(buffer, kUnformatted, sizeof kUnformatted);
}

std::string LeadingCode(char const* text) {
    // strnlen stops at nine characters, so a shorter text such as "QZSTM" gives five and nothing
    // is read past its end.
    return text != nullptr ? std::string(text, strnlen(text, kCodeLength)) : std::string();
}

}  // namespace

CQZGElaboratedComponentException::CQZGElaboratedComponentException(
    std::string const& name, std::string const& className, int codeEx, std::string const& file,
    int line, std::string const& componentPrefix, bool useProductPrefix, bool useComponentPrefix)
    : CQZGComponentException(name, className, std::string(), 0, codeEx, file, line, componentPrefix,
                             useProductPrefix, useComponentPrefix) {}

CQZGElaboratedComponentException::~CQZGElaboratedComponentException() = default;

int CQZGElaboratedComponentException::NimbetMessagePrintf(char const* code, ...) {
    // A std::string cannot be built from a null pointer, so a null code is kept as an empty one.
    m_strMessageCode = code != nullptr ? code : "";
    char buffer[kMessageBufferSize];
    Preset(buffer);
    va_list args;
    va_start(args, code);
    long number = 0;
    try {
        number = CQZGMessages::GetInstance()->LoadErrorMessage(buffer, sizeof buffer, code, args);
    } catch (...) {
        // va_end has to run before the function is left, also when the look-up throws for an
        // unregistered prefix.
        va_end(args);
        throw;
    }
    va_end(args);
    // The note joins after formatting, so the buffer size never cuts it.
    m_strMessage = buffer + m_strMessageNote;
    m_nCode = static_cast<int>(number);
    return WriteToLog();
}

int CQZGElaboratedComponentException::OldSchoolMessagePrintf(char const* format, ...) {
    m_strMessageCode = LeadingCode(format);
    char buffer[kMessageBufferSize];
    Preset(buffer);
    va_list args;
    va_start(args, format);
    MuscleString::SmartvaSprintf(sizeof buffer, buffer, format, args);
    va_end(args);
    m_strMessage = buffer + m_strMessageNote;
    m_nCode = -1;
    return WriteToLog();
}

int CQZGElaboratedComponentException::SetErrorStr(char const* text) {
    m_strMessageCode = LeadingCode(text);
    // Percent signs stay as they are, and the note is not added on this route.
    m_strMessage = text != nullptr ? text : "";
    m_nCode = -1;
    return WriteToLog();
}
