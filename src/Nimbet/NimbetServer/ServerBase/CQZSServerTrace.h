#pragma once
// The trace lines and broken-rule exceptions of the server base's classes.
//
// CQZSTrace writes one line under the trace category (8) of the log manager
// after storing the line's context: product "Nimb", the writing class (the
// run-time type name of a pointer to it, as typeid(this).name() gives it,
// for example "P17CQZSMetaDataCache"), the source name and line, and the
// user, Vault, Safe and request id texts of the context. Nothing is
// formatted when no registered log takes trace lines.
//
// CQZSThrowAssertion throws CQZGExceptionAssertion (product "Nimb") with the
// reason, codes, class, source name and line; the exception writes its own
// log record while it is built.
//
// Formats are the program's literals; outside text goes in through "%s".
// Thread-safe: the log context is per thread.

#include <cstdarg>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"

class IQZSSessionIdentity;

struct SQZSTraceContext {
    Stringic User;
    Stringic Vault;
    Stringic Safe;
    MuscleString RequestId;
};

// The context of a session's cache lines, taken from the owning session
// (null: empty texts). Metadata caches of Vault files show the user and the
// Vault; the Safes caches (withIdentifier) the Vault and, as request id, the
// session's identifier.
SQZSTraceContext CQZSSessionTraceContext(IQZSSessionIdentity const* session, bool withIdentifier);

// The trace category of the server half's progress lines.
inline constexpr unsigned long kQZSTraceCategory = 8;

void CQZSTrace(SQZSTraceContext const& context, char const* className, char const* source, int line,
               char const* format, ...) __attribute__((format(printf, 5, 6)));
void CQZSTraceV(SQZSTraceContext const& context, char const* className, char const* source,
                int line, char const* format, va_list args) __attribute__((format(printf, 5, 0)));
// Whether any registered log takes trace lines (a caller that builds an
// expensive context asks first).
bool CQZSTraceWanted();

[[noreturn]] void CQZSThrowAssertion(char const* reason, int code, int codeEx,
                                     char const* className, char const* source, int line);
