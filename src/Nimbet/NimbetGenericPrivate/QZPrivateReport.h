#pragma once
// How the credential files and the crypto services report a failure: the log
// context of the raising class and source position, the abnormal log
// category, then one message on the calling thread's error stack, whose
// (negative) number is the caller's result. A parameter-file exception is
// reported as QZSPR001E with the place where the parameter layer raised it
// and its text.
//
// Per thread; never throws beyond what the error stack itself throws.

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGErrorContext.h"

class CQZGParmsException;

// The message `code` with its catalogue arguments; returns its number.
template <typename... Args>
long QZReportError(char const* className, char const* sourceFile, int line, char const* code,
                   Args... args) {
    PrepareErrorContext(className, sourceFile, line);
    return g_ThreadError.GetRef().SetError(code, args...);
}

// The same without the log write (the entry still goes on the stack).
template <typename... Args>
long QZReportErrorQuietly(char const* className, char const* sourceFile, int line, char const* code,
                          Args... args) {
    PrepareErrorContext(className, sourceFile, line);
    return g_ThreadError.GetRef().SetErrorWithoutLogging(code, args...);
}

// QZSPR001E "Error parsing parameters file (Location:%s:%d), Reason: %s." for
// the exception; with `log` false it is pushed without a log line. Returns
// the message number.
long QZReportParmsException(char const* className, char const* sourceFile, int line,
                            CQZGParmsException const& exception, bool log = true);

// The newest message of the calling thread's error stack (empty when none).
char const* QZLastErrorText();
