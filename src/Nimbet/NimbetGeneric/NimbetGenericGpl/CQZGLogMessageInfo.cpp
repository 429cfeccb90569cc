/*
 * Fills a log record's text by three routes: FormatPreset for printf-style formats, the message
 * registry for catalogue codes, and a plain copy in SetStr. MessagePrintf, InstantMessagePrintf
 * and SetStr store a message number along with the text. The static code and type readers look at
 * the text alone, so a text set by SetStr can yield a code while its number is 0.
 */
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogMessageInfo.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessages.h"

namespace {

// Source position of a record that never received SetSourceInfo.
constexpr char kDefaultClass[] = "CQZGLogMessageInfo";
constexpr char kDefaultFile[] = "../../../Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogMessageInfo";
constexpr int kDefaultLine = 1;

// Formats into a preset 4096-byte buffer; a failure that writes nothing
// leaves the preset text.
std::string FormatPreset(char const* preset, char const* format, va_list args)
    __attribute__((format(printf, 2, 0)));

std::string FormatPreset(char const* preset, char const* format, va_list args) {
    char buffer[CQZGLogMessageInfo::kFormatBufferSize];
    // An empty format still writes its NUL over the preset, so the result is then "" and not the
    // preset; a null format keeps the preset.
    std::snprintf(buffer, sizeof buffer, "%s", preset);
    if (format != nullptr)
        std::vsnprintf(buffer, sizeof buffer, format, args);
    buffer[sizeof buffer - 1] = '\0';
    return std::string(buffer);
}

}  // namespace

CQZGLogMessageInfo::CQZGLogMessageInfo() {
    ResetSource();
}

CQZGLogMessageInfo::CQZGLogMessageInfo(void* owner, unsigned int mask)
    : m_pOwner(owner), m_nRequestedMask(mask) {
    ResetSource();
}

CQZGLogMessageInfo::CQZGLogMessageInfo(void* owner, unsigned int mask, char const* format, ...) {
    va_list args;
    va_start(args, format);
    CQZGLogMessageInfoInit(owner, mask, format, args);
    va_end(args);
}

CQZGLogMessageInfo::CQZGLogMessageInfo(unsigned int mask, void* owner, char const* format,
                                       va_list args) {
    CQZGLogMessageInfoInit(owner, mask, format, args);
}

CQZGLogMessageInfo::~CQZGLogMessageInfo() = default;

void CQZGLogMessageInfo::ResetSource() {
    m_strSourceClass = kDefaultClass;
    m_strSourceFile = kDefaultFile;
    m_nSourceLine = kDefaultLine;
}

// The message number and the real mask are not reset here: a record initialised a second time
// keeps both from its earlier use.
void CQZGLogMessageInfo::CQZGLogMessageInfoInit(void* owner, unsigned int mask, char const* format,
                                                va_list args) {
    ResetSource();
    m_bUseProductPrefix = true;
    m_bUseComponentPrefix = true;
    m_bSystemLogCopy = true;
    m_pOwner = owner;
    m_nRequestedMask = mask;
    m_strMessage = FormatPreset("Unformatted log message", format, args);
}

int CQZGLogMessageInfo::MessagePrintf(char const* code, ...) {
    char buffer[kFormatBufferSize];
    std::snprintf(buffer, sizeof buffer, "%s", "UNFORMATTED LOG MESSAGE");
    va_list args;
    va_start(args, code);
    // The registry throws for a code of an unknown range; va_end runs anyway.
    struct ArgsEnd {
        va_list& list;
        ~ArgsEnd() { va_end(list); }
    } end{args};
    long const number =
        CQZGMessages::GetInstance()->LoadErrorMessage(buffer, sizeof buffer, code, args);
    buffer[sizeof buffer - 1] = '\0';
    // Text and number change only after the registry has returned, so when it throws the record
    // keeps its earlier text and number.
    m_strMessage = buffer;
    m_nMessageNumber = static_cast<int>(number);
    return m_nMessageNumber;
}

void CQZGLogMessageInfo::InstantMessagePrintf(char const* format, ...) {
    va_list args;
    va_start(args, format);
    m_strMessage = FormatPreset("UNFORMATTED LOG MESSAGE", format, args);
    va_end(args);
    m_nMessageNumber = 0;
}

void CQZGLogMessageInfo::SetStr(char const* text) {
    // A std::string must not be assigned from a null pointer, so null becomes the empty text.
    m_strMessage = text != nullptr ? text : "";
    m_nMessageNumber = 0;
}

void CQZGLogMessageInfo::SetSourceInfo(std::string const& className, std::string const& fileName,
                                       int line) {
    m_strSourceClass = className;
    m_strSourceFile = fileName;
    m_nSourceLine = line;
}

std::string CQZGLogMessageInfo::GetLogMessageCode(std::string text) {
    // The code must be followed by more than its blank: "QZSLG004E x" (11 characters) has its
    // blank at 9 and the digit '4' at 7, giving "QZSLG004E"; "QZSLG004E " has 10 and gives "".
    if (text.size() <= 10)
        return std::string();
    std::string::size_type blank = text.find(' ');
    // With the blank at 0 or 1, the unsigned blank - 2 below would wrap around.
    if (blank == std::string::npos || blank < 2)
        return std::string();
    // A code ends in digits and a type letter: the character two places
    // before the blank is the last digit (the letter itself is not checked).
    if (!std::isdigit(static_cast<unsigned char>(text[blank - 2])))
        return std::string();
    return text.substr(0, blank);
}

int CQZGLogMessageInfo::GetLogMessageType(std::string text) {
    std::string code = GetLogMessageCode(std::move(text));
    if (code.empty())
        return 0;
    // Upper and lower case count alike. As the letter was not checked before, a text such as "10%
    // of files" yields the code "10%" and ends in the default.
    switch (std::toupper(static_cast<unsigned char>(code.back()))) {
        case 'E':
            return 3;
        case 'W':
            return 2;
        case 'I':
            return 1;
        default:
            return 0;
    }
}
