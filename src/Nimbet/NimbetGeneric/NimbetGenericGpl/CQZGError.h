#pragma once
// The per-thread error stack.
//
// A component reports a failure by its message code ("QZSGS002E") and the
// values of the code's catalogue text: SetError looks the code up in the
// message registry, formats the text with the arguments (at most 1022
// characters), pushes the result on the front of the calling thread's stack,
// writes it through the log manager under the thread's log category and
// returns the message number. Callers further up read the newest number, code
// or text, and clear the stack when they start a new unit of work.
//
// A report that repeats the newest entry exactly (same number, code and text)
// is not pushed or logged again. Every other report is kept, also when it
// shares its number with the newest entry: the same code with other values,
// or two different codes that the registry does not hold (both -1).
//
// Index 0 is the newest entry; an index beyond the stack gives the empty
// answer of each reader (0, the empty text, true for IsLastErrorInformatory).
//
// Each thread reaches its own stack through g_ThreadError.GetRef(); a stack
// object is not synchronised. Failure: a code whose prefix no range holds
// makes the registry throw CQZGExceptionAssertion before anything is pushed;
// allocation failure propagates as std::bad_alloc.

#include <list>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGTLSData.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"

class CQZGError {
public:
    // One entry of the stack.
    struct _ErrorAndCode {
        long number = 0;             // the registry's number, or the caller's
        bool informational = false;  // the code's type letter is 'I'
        char code[12] = {};          // at most 11 bytes of the code, always ended
        MuscleString message;        // the formatted text
        char level[5] = {};          // the message's product code, e.g. "Nimb"
        bool logged = false;         // written to the logs, or pushed not to be
    };

    // Longest formatted message plus its NUL, as the formatter counts it.
    static constexpr unsigned long kMessageBufferSize = 1024;

    CQZGError();
    CQZGError(CQZGError const& other);
    CQZGError& operator=(CQZGError const& other);
    virtual ~CQZGError();

    // Reporting. `code` is a message code, never a printf pattern; the values
    // that follow are the arguments of its catalogue text.
    long SetError(char const* code, ...);
    // The same; the log write uses category | the log manager's category.
    long SetError(long category, char const* code, ...);
    // The same without the log write; the entry is marked logged, so later
    // writes (Error2Log) skip it too.
    long SetErrorWithoutLogging(char const* code, ...);
    // Pushes an entry of type E with the given values (no registry look-up, no
    // comparison with the newest entry); logs it unless withoutLogging.
    // Returns number.
    long SetExternalError(char const* code, long number, char const* message, char const* level,
                          bool withoutLogging);
    void PushErrorToStack(char type, long number, char const* level, MuscleString const& message,
                          char const* code, bool logged);
    // A text that the next report of this stack puts after its formatted
    // message (the system's text of an error number the catalogue text
    // shows bare); used once.
    void NoteNextReport(MuscleString const& note) { m_strNextNote = note; }
    // Writes every entry not yet logged, oldest first, and marks it logged.
    void Error2Log(long category);
    void ClearError();

    // Reading.
    long GetLastErrorCode() const;
    MuscleString const& GetLastErrorMessage() const;
    char const* GetLastErrorStrCode() const;
    bool IsLastErrorInformatory() const;
    long GetErrorCode(int index) const;
    MuscleString const& GetErrorMessage(int index) const;
    char const* GetErrorStrCode(int index) const;
    char const* GetErrorLevel(unsigned index) const;
    unsigned GetErrorsStackSize() const;
    // Every message followed by a line feed, newest first.
    MuscleString GetAllErrors() const;

    // Selecting by level: the first four characters of `level` are compared
    // with the entries' levels; the newest match counts.
    long GetErrorFromLevel(char const* level) const;
    MuscleString const& GetErrorMessageFromLevel(char const* level) const;
    char const* GetErrorStrCodeFromLevel(char const* level) const;
    // Removes the newest matching entry; 0, or -1 when none matches.
    int DeleteErrorMessageByLevel(char const* level);
    // On entry count is the capacity of numbers. Stores the numbers of all
    // matches, newest first; 0 and count = matches stored, or -1 (count
    // unchanged, the array holds the first count matches) when more match.
    int GetErrorsFromLevel(char const* level, unsigned int& count, long* numbers) const;
    // Appends the messages of all matches, newest first; 0.
    int GetErrorMessagesFromLevel(char const* level, std::vector<MuscleString>& messages) const;

private:
    long Report(bool useManagerCategory, long category, bool writeLog, char const* code,
                va_list args);
    _ErrorAndCode const* At(long index) const;
    _ErrorAndCode const* NewestOfLevel(char const* level) const;

    std::list<_ErrorAndCode> m_Errors;  // newest first
    MuscleString m_strNextNote;
};

// The calling thread's error stack: g_ThreadError.GetRef().
extern CQZGTLSData<CQZGError> g_ThreadError;
