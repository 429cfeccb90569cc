#pragma once
// The exception classes of the provider protocol, each a
// CKWDProtocolExceptionBase with the base's constructor and nothing more,
// the texts they are raised with, and the one way the protocol raises them.
//
// Which class carries which text:
//   CKWDProtocolInvalidXMLException               003E, 004E, 005E (list, map-list,
//                                                 command-ACL and call-stack readers), 017E
//   CKWDProtocolFailEncryptDecrypt                012E, 013E
//   CKWDProtocolUnknownMessageElementTypeException 002E
//   CKWDProtocolAttrNameNotExistsException        008E
//   CKWDAppDescriptorNotExistsException           007E, 010E, 011E
//   CKWDPasswordQueryInvalidException             502E, 503E
//   CKWDProtocolInternalException                 006E, 016E
//   CKWDProtocolInvalidAttrValException           005E (single-value readers), 009E
//   CKWDProtocolFailedToAllocateMemoryException   508E
// Every raise passes code -1, the extended code of the site (-1 unless the
// site says otherwise), the raising class ("STATIC" in static operations,
// else the run-time type name) and both prefix flags on. Texts are formatted
// with StFormatMsg, so an argument of several kilobytes is cut at 2046 bytes.

#include <string>

#include "KeywardProtocol/CKWDProtocolExceptionBase.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/StFormatMsg.h"

#define KWD_DECLARE_PROTOCOL_EXCEPTION(Name)                        \
    class Name : public CKWDProtocolExceptionBase {                 \
    public:                                                         \
        using CKWDProtocolExceptionBase::CKWDProtocolExceptionBase; \
    }

KWD_DECLARE_PROTOCOL_EXCEPTION(CKWDProtocolInvalidXMLException);
KWD_DECLARE_PROTOCOL_EXCEPTION(CKWDProtocolFailEncryptDecrypt);
KWD_DECLARE_PROTOCOL_EXCEPTION(CKWDProtocolUnknownMessageElementTypeException);
KWD_DECLARE_PROTOCOL_EXCEPTION(CKWDProtocolAttrNameNotExistsException);
KWD_DECLARE_PROTOCOL_EXCEPTION(CKWDAppDescriptorNotExistsException);
KWD_DECLARE_PROTOCOL_EXCEPTION(CKWDPasswordQueryInvalidException);
KWD_DECLARE_PROTOCOL_EXCEPTION(CKWDProtocolInternalException);
KWD_DECLARE_PROTOCOL_EXCEPTION(CKWDProtocolInvalidAttrValException);
KWD_DECLARE_PROTOCOL_EXCEPTION(CKWDProtocolFailedToAllocateMemoryException);

#undef KWD_DECLARE_PROTOCOL_EXCEPTION

// The texts of the family (printf formats, literals so that the compiler
// checks their arguments).
#define KWD_MSG_002E "002E Message element type [%s] is unknown"
#define KWD_MSG_003E "003E Expected XML key [%s] does not exist or exists more than once"
#define KWD_MSG_004E "004E Expected XML key [%s] does not exist"
#define KWD_MSG_005E "005E XML key [%s] has no appropriate value"
#define KWD_MSG_006E "006E Failed to insert key [%s] to map"
#define KWD_MSG_007E "007E Application descriptor [%s] does not exist"
#define KWD_MSG_008E "008E Attribute name [%s] does not exist"
#define KWD_MSG_009E "009E The value [%s] is invalid for the attribute [%s]"
#define KWD_MSG_010E "010E The request misses an application descriptor (CredFilePath or AppID)"
#define KWD_MSG_011E                                                                     \
    "011E The request contains both application descriptors CredFilePath and AppID and " \
    "only one application descriptor can be specified"
#define KWD_MSG_012E "012E Failed to encrypt message (Reason: %s)"
#define KWD_MSG_013E "013E Failed to decrypt message (Reason: %s)"
#define KWD_MSG_016E "016E Failed to allocate memory"
#define KWD_MSG_017E "017E Failed to parse message (Reason: %s)"
#define KWD_MSG_502E "502E Password query [%s] is invalid"
#define KWD_MSG_503E \
    "503E Password query [%s] is invalid. The query should not end with semi-colon (;)"
#define KWD_MSG_508E "508E Failed to allocate memory for key materials array"

// The class name the static operations raise with.
inline constexpr char kKWDStaticClass[] = "STATIC";

template <class E>
[[noreturn]] void KWDRaise(char const* exceptionName, std::string const& className,
                           std::string const& message, int codeEx, char const* unit, int line) {
    throw E(exceptionName, className, message, -1, codeEx, unit, line, true, true);
}

// KWD_RAISE(Class, raising class, extended code, format, arguments...): the
// source unit is the constant kUnit of the raising file.
#define KWD_RAISE(E, className, codeEx, ...) \
    KWDRaise<E>(#E, className, StFormatMsg(__VA_ARGS__), codeEx, kUnit, __LINE__)
