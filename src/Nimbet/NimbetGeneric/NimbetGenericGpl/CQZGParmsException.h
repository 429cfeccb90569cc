#pragma once
// CQZGParmsException: the one exception of the parameter-file layer
// (attributes, values, sections, streams and the file reader/writer).
//
// Its code indexes one fixed table of 55 texts (m_pszErrStrings, indexes 0
// to 54; entries 42 to 50 serve other parts of the generic layer that share
// the table). The message is the table text of the code filled with the
// thrower's values. Thrown by value; copied and destroyed as CQZGException.
//
// Callers that catch it report it through their error stack with QZSPR001E
// ("Error parsing parameters file (Location:%s:%d), Reason: %s.") filled
// with the exception's source file, line and message.

#include <initializer_list>
#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGException.h"

class CQZGParmsException : public CQZGException {
public:
    static constexpr int kTextCount = 56;
    static constexpr int kUnknownError = 53;

    CQZGParmsException(std::string const& name, std::string const& sourceClass,
                       std::string const& message, int code, int codeEx, std::string const& file,
                       int line);

    // The table text of `code`; "Unknown error occurred" for a code outside 0 to 54.
    static char const* GetErrString(int code);

    // The table text of `textIndex` with each "%s" or "%d" (and the other
    // printf conversions the table uses) replaced, in order, by the next of
    // `values`, and "%%" by "%". The values arrive already written out (use
    // std::to_string for numbers), so 64-bit limits print whole on every
    // platform and a missing value prints as nothing instead of reading
    // garbage. At most 2,046 characters are kept.
    static std::string FormatText(int textIndex, std::initializer_list<std::string> values);

    // Throws the exception of `code` whose message is the text of `code`.
    [[noreturn]] static void Raise(char const* sourceClass, char const* sourceFile, int line,
                                   int code, int codeEx, std::initializer_list<std::string> values);
    // Throws the exception of `code` whose message is the text of `textIndex`
    // (the section layer reports a duplicate name with code 40 and the text of 37).
    [[noreturn]] static void RaiseWithText(char const* sourceClass, char const* sourceFile,
                                           int line, int textIndex, int code, int codeEx,
                                           std::initializer_list<std::string> values);

    static char const* const m_pszErrStrings[kTextCount];
};

// The ordinal of a 1-based position as the messages print it: 1st, 2nd, 3rd,
// 4th, ..., 11th, 21th (only 1, 2 and 3 themselves take st, nd and rd).
std::string CQZGParmOrdinal(unsigned long position);

// A message as its reader needs it: the place in this system's source that
// the report of a parameter-file error carries for the log (QZSPR001E's
// " (Location:<source file>:<line>)") is left out; the reader's own file
// and its line stay in the reason.
std::string CQZGWithoutSourceLocation(std::string text);
