#pragma once
// The root of the exceptions that application authentication raises (the
// investigators, the authentication model, the authenticators), and the
// stand-ins for the daemon's internal-error and start-up-failure exceptions
// that these classes raise.
//
// Its message is the product prefix ("KWD" in the daemon) and the component
// code "AP" (each when asked, and only before a text that begins with a
// message number) and the text, so an authentication failure reads
// "KWDAP087E ...", the start that the clients and the handlers recognise,
// and a reason without a number reads as it stands. Building one writes "009E %s exception
// occurred. %s (Codes: %d, %d)" (engine name, message, both codes) at the exceptions category of
// QZAuthLog, whether or not a caller catches it quietly.
//
// Copyable value type (a copy does not log again); belongs to the thread
// that raised it. Every class of the family adds nothing to this base.

#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGComponentException.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/StFormatMsg.h"

class CKWDAuthExceptionBase : public CQZGComponentException {
public:
    CKWDAuthExceptionBase(std::string const& name, std::string const& className,
                          std::string const& message, int code, int codeEx, std::string const& file,
                          int line, bool useProductPrefix = true, bool useComponentPrefix = true);
    CKWDAuthExceptionBase(CKWDAuthExceptionBase const&) = default;
    ~CKWDAuthExceptionBase() override;
};

#define KWD_DECLARE_AUTH_EXCEPTION(Name)                    \
    class Name : public CKWDAuthExceptionBase {             \
    public:                                                 \
        using CKWDAuthExceptionBase::CKWDAuthExceptionBase; \
    }

// "001E %s internal error (Error: %s, Diagnostic Info: %d)" and "132E ...".
KWD_DECLARE_AUTH_EXCEPTION(CKWDAuthInternalErrorException);
// "305E ..." of the lock-file folder at start-up.
KWD_DECLARE_AUTH_EXCEPTION(CKWDAuthInitializationErrorException);

// The class name that free functions raise with.
inline constexpr char kKWDAuthStaticClass[] = "STATIC";

// Raises E with code -1, the extended code and the text as it stands;
// `prefixes` false leaves the "KWDAP" start off (a text taken over from
// another exception).
template <class E>
[[noreturn]] void KWDAuthRaise(char const* exceptionName, std::string const& className, int codeEx,
                               char const* unit, int line, std::string const& message,
                               bool prefixes = true) {
    throw E(exceptionName, className, message, -1, codeEx, unit, line, prefixes, prefixes);
}

// KWD_AUTH_RAISE(Class, raising class, extended code, format, arguments...)
// in a unit that defines kUnit.
#define KWD_AUTH_RAISE(E, className, codeEx, ...) \
    KWDAuthRaise<E>(#E, (className), (codeEx), kUnit, __LINE__, StFormatMsg(__VA_ARGS__))

// "001E <engine> internal error (Error: <reason>, Diagnostic Info: <n>)",
// codes -1 and -1.
[[noreturn]] void KWDAuthInternalError(std::string const& className, char const* unit, int line,
                                       char const* reason, int diagnostic);
#define KWD_AUTH_INTERNAL_ERROR(className, reason, diagnostic) \
    KWDAuthInternalError((className), kUnit, __LINE__, (reason), (diagnostic))
