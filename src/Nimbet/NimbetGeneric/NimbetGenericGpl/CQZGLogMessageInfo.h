#pragma once
// One record of a component logger: the component categories it is written
// under, its text, its source position and the two prefix switches.
//
// Owns copies of all its texts. Not synchronised: a record is built, written
// and destroyed by one thread. LogMessage (CQZGComponentLoggerBase) changes the
// record (real mask, text), so a record is written once.
//
// Formatting: the printf-style entry points take a FORMAT that the caller
// writes into its source code. Text that comes from outside (names, paths,
// peer data, catalogue texts already formatted) must go through SetStr or a
// "%s" conversion, never as the format itself. The format attributes let the
// compiler check the arguments against the literal.
// Failure: never throws of its own; MessagePrintf passes on what the message
// registry throws for a code whose prefix no catalogue registered.

#include <cstdarg>
#include <string>

class CQZGLogMessageInfo {
public:
    // Longest formatted text plus its NUL.
    static constexpr unsigned kFormatBufferSize = 4096;

    CQZGLogMessageInfo();
    CQZGLogMessageInfo(void* owner, unsigned int mask);
    CQZGLogMessageInfo(void* owner, unsigned int mask, char const* format, ...)
        __attribute__((format(printf, 4, 5)));
    // Note the order mask, owner of this form.
    CQZGLogMessageInfo(unsigned int mask, void* owner, char const* format, va_list args)
        __attribute__((format(printf, 4, 0)));
    virtual ~CQZGLogMessageInfo();

    CQZGLogMessageInfo(CQZGLogMessageInfo const&) = default;
    CQZGLogMessageInfo& operator=(CQZGLogMessageInfo const&) = default;

    // Resets source info and switches, sets owner and mask, formats the text
    // (at most 4095 characters; "Unformatted log message" when formatting
    // writes nothing).
    void CQZGLogMessageInfoInit(void* owner, unsigned int mask, char const* format, va_list args)
        __attribute__((format(printf, 4, 0)));

    // The catalogue text of `code` formatted with the arguments (at most 4094
    // characters); the registry's number is kept as the message number (-1 for
    // a code without an entry). Returns that number.
    int MessagePrintf(char const* code, ...);
    // printf-style text (at most 4095 characters); message number 0.
    void InstantMessagePrintf(char const* format, ...) __attribute__((format(printf, 2, 3)));
    // A copy of the text, any length, never interpreted; message number 0.
    void SetStr(char const* text);

    void SetSourceInfo(std::string const& className, std::string const& fileName, int line);

    std::string GetLogMessage() const { return m_strMessage; }
    void SetLogMessage(std::string text) { m_strMessage = std::move(text); }
    std::string GetSourceClassName() const { return m_strSourceClass; }
    std::string GetSourceFileName() const { return m_strSourceFile; }
    int GetSourceLine() const { return m_nSourceLine; }

    bool GetUseProductPrefix() const { return m_bUseProductPrefix; }
    void SetUseProductPrefix(bool on) { m_bUseProductPrefix = on; }
    bool GetUseComponentPrefix() const { return m_bUseComponentPrefix; }
    void SetUseComponentPrefix(bool on) { m_bUseComponentPrefix = on; }
    // Whether a write callback that copies some records to the system log
    // may copy this one (true unless set): false where the writer of the
    // record sends its own record of the same event there.
    bool GetSystemLogCopy() const { return m_bSystemLogCopy; }
    void SetSystemLogCopy(bool on) { m_bSystemLogCopy = on; }

    unsigned int GetRequestedLogCategoryMask() const { return m_nRequestedMask; }
    unsigned int GetRealLogCategoryMask() const { return m_nRealMask; }
    void SetRealLogCategoryMask(unsigned int mask) { m_nRealMask = mask; }

    int GetMessageNumber() const { return m_nMessageNumber; }
    void* GetOwner() const { return m_pOwner; }

    // The message code at the start of a text ("QZSLG004E", "042E"), or "".
    static std::string GetLogMessageCode(std::string text);
    // 3 error, 2 warning, 1 information, 0 none, from the code's last letter.
    static int GetLogMessageType(std::string text);
    std::string GetMessageCode() const { return GetLogMessageCode(m_strMessage); }
    int GetMessageType() const { return GetLogMessageType(m_strMessage); }

private:
    void ResetSource();

    void* m_pOwner = nullptr;           // not read by the logging path
    unsigned int m_nRequestedMask = 0;  // component categories
    unsigned int m_nRealMask = 0;       // application categories
    std::string m_strMessage;
    std::string m_strSourceClass;
    std::string m_strSourceFile;
    int m_nSourceLine = 0;
    bool m_bUseProductPrefix = true;
    bool m_bUseComponentPrefix = true;
    bool m_bSystemLogCopy = true;
    int m_nMessageNumber = 0;
};
