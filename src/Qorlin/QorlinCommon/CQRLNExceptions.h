#pragma once
// The exception classes of the client core, each a CQRLNBaseException with
// the base's constructor and nothing more, the texts they are raised with,
// and the one way the core raises them.
//
// Which class carries which text:
//   CQRLNTcpException                     002E, 006E (the connection)
//   CQRLNProviderNotListening             006E with Rc 111: nothing listens at
//                                         the port (a CQRLNTcpException)
//   CQRLNListenerRefused                  024E (who listens at the port)
//   CQRLNListenerNotReached               025E (the listener's end is gone or
//                                         not made: nothing was sent)
//   CQRLNInvalidRequestTypeException      013E
//   CQRLNRequestUnauthorizedException     505E
//   CQRLNInvalidRequestAttrValException   017E, 019E, 026E
//   CQRLNInitializationFailed             502E, 503E, 504E
//   CQRLNEnvVarInvalid                    510E, 511E
//   CQRLNResponseMessageIsInvalid         011E, 012E
//   CQRLNTcpClientinvalid                 023E
//   CQRLNRequestFailed                    the daemon's error text, unchanged
// Every raise passes code -1 and extended code -1, the raising class
// ("STATIC" in static operations) and both prefix flags on, so that the
// text reads "QRLTC006E ...". CQRLNRequestFailed is the exception: its text
// is the daemon's text without prefixes and its extended code is the code of
// the daemon's error response (CQRLNErrorCode reads it).

#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/StFormatMsg.h"
#include "Qorlin/QorlinCommon/CQRLNBaseException.h"

#define QRLN_DECLARE_EXCEPTION(Name)                  \
    class Name : public CQRLNBaseException {          \
    public:                                           \
        using CQRLNBaseException::CQRLNBaseException; \
    }

QRLN_DECLARE_EXCEPTION(CQRLNTcpException);
QRLN_DECLARE_EXCEPTION(CQRLNListenerRefused);
QRLN_DECLARE_EXCEPTION(CQRLNListenerNotReached);
QRLN_DECLARE_EXCEPTION(CQRLNInvalidRequestTypeException);
QRLN_DECLARE_EXCEPTION(CQRLNRequestUnauthorizedException);
QRLN_DECLARE_EXCEPTION(CQRLNInvalidRequestAttrValException);
QRLN_DECLARE_EXCEPTION(CQRLNInitializationFailed);
QRLN_DECLARE_EXCEPTION(CQRLNEnvVarInvalid);
QRLN_DECLARE_EXCEPTION(CQRLNResponseMessageIsInvalid);
QRLN_DECLARE_EXCEPTION(CQRLNTcpClientinvalid);
QRLN_DECLARE_EXCEPTION(CQRLNRequestFailed);

#undef QRLN_DECLARE_EXCEPTION

// A connect the kernel refused because nothing listens at the port, as
// between the end of one daemon and the start of the next.
class CQRLNProviderNotListening : public CQRLNTcpException {
public:
    using CQRLNTcpException::CQRLNTcpException;
};

// A connection the listener's side reset before anything was sent on it:
// it was still in the queue of a daemon that stopped.
class CQRLNResetBeforeSent : public CQRLNTcpException {
public:
    using CQRLNTcpException::CQRLNTcpException;
};

// The texts of the family (printf formats, literals so that the compiler
// checks their arguments).
#define QRLN_MSG_002E "002E Failed to create socket (Rc=[%d])"
#define QRLN_MSG_006E "006E Failed to connect to provider (Reason=[%s], Rc=[%d]%s)"
#define QRLN_MSG_011E "011E Response message contains more than one response"
#define QRLN_MSG_012E "012E Response message does not contain a valid response element"
#define QRLN_MSG_013E "013E Request type [%s] is invalid"
#define QRLN_MSG_017E "017E The value [%s] is invalid for the attribute [%s]"
#define QRLN_MSG_019E \
    "019E The value [%s] is invalid for the attribute [%s]. Values range is (1-%u)"
#define QRLN_MSG_023E "023E Tcp client in invalid"
#define QRLN_MSG_024E                                                                          \
    "024E Refused to send to the listener on port [%d]: its socket is owned by [%s], neither " \
    "root nor the user that ZEL_PROVIDER_UID names"
#define QRLN_MSG_025E "025E Sent nothing to the listener on port [%d]: %s"
#define QRLN_MSG_026E "026E The value of the attribute [%s] cannot be sent to the provider: %s"
#define QRLN_MSG_502E "502E Failed to initialize cryptography"
#define QRLN_MSG_503E "503E Failed to register cryptography algorithms"
#define QRLN_MSG_504E "504E Failed to initialize hash"
#define QRLN_MSG_505E "505E Request type [%s] is unauthorized from the current context"
#define QRLN_MSG_510E "510E Environment variable [%s] is larger than the maximum allowed size [%d]"
#define QRLN_MSG_511E "511E Environment variable [%s] value [%s] is not a user id"

// The class name the static operations raise with.
inline constexpr char kQRLNStaticClass[] = "STATIC";

template <class E>
[[noreturn]] void QRLNRaise(char const* exceptionName, std::string const& className,
                            std::string const& message, char const* unit, int line) {
    throw E(exceptionName, className, message, -1, -1, unit, line, true, true);
}

// QRLN_RAISE(Class, raising class, format, arguments...): the source unit is
// the constant kUnit of the raising file.
#define QRLN_RAISE(E, className, ...) \
    QRLNRaise<E>(#E, className, StFormatMsg(__VA_ARGS__), kUnit, __LINE__)

// The daemon's error answer as an exception: its text unchanged, its code as
// the extended code.
[[noreturn]] void QRLNRaiseRequestFailed(std::string const& daemonText, int daemonCode,
                                         char const* unit, int line);

// The code a front end reports for a failure: the daemon's error code for
// its error answer, -1 for every failure found on the client side.
int CQRLNErrorCode(CQZGException const& failure);
