#pragma once
// The members of the daemon's exception family, each a CKWDBaseException
// that adds nothing but its product code, and the one way the daemon raises
// them.
//
// Which class carries which message codes (the raising code gives the texts):
//   engine ("KW")
//     CKWDAppJobInvalidRequestMessageException         079E, 082E
//     CKWDCommServicesInvalidRequestMessageException   079E, 082E, 300E
//     CKWDCommServicesInvalidResponseMessageException  196E, 197E, 300E
//     CKWDTcpServerInitializationException             064E
//     CKWDTcpServerTcpException                        068E
//     CKWDTcpServerException                           001E, 073E
//     QZServiceAlreadyExistException                   327E
//     QZServiceNotFoundException                       165E
//     CKWDKeywardErrorConnectionToVaultException       007E, 100E, 179E, 291E, 292E
//       CKWDKeywardDescriptorShortage                  001E
//     CKWDKeywardInternalErrorException                001E, 062E, 085W, 129E, 132E, 310E
//     CKWDKeywardInitializationErrorException          001E, 038E-057E, 061E, 305E
//     CKWDKeywardBadArgumentsException                 121E
//     CKWDKeywardVaultIsBusyException                  179E
//     CKWDAuditServiceFailedException                  174E, 175E, 179E
//     CKWDKeywardPasswordNotFoundInCacheException      004E, 324E
//     CKWDKeywardTooManyPasswordsInCacheException      001E, 227E
//     CKWDKeywardVaultTransactionFailureException      055E, 243E-249E
//       CKWDKeywardObjectChangedWhileRead              055E (changed twice)
//     CKWDKeywardUnableToGetUserDetailsException       093E, 107E
//     CKWDKeywardSessionNotValid                       001E
//     CKWDKeywardPasswordNotFoundException             004E, 324E
//       CKWDKeywardObjectGoneFromVault                 004E, 324E (no such object)
//       CKWDKeywardObjectNotForApplication             004E, 324E (not the application's)
//     CKWDKeywardPasswordNotDeliverable                361E
//     CKWDKeywardTooManyPasswordsException             227E, 229E
//     CKWDKeywardQueryNotValidException                080E
//     CKWDKeywardTerminationErrorException             099E
//     CKWDKeywardWrongUserTypeException                127E, 164E, 192E
//     CKWDConfSectionDoesNotExistException             141E, 147E, 149E
//     CKWDConfXmlValidationException                   143E
//     CKWDConfComponentNotFoundException               152E
//     CKWDFailedRetrieveGlobalVariable                 195E
//     CKWDConfFileLoadException                        159E-163E
//     CKWDKeywardStoreFailed                           110E
//     CKWDKeywardDeleteFileFailed                      109W
//   request handlers and authentication ("AP": texts read "KWDAP087E ...")
//     CKWDKeywardApplicationDescriptorsNotValidException 124E, 125E, 128E
//     CKWDKeywardProblemWithApplicationUser            006E, 008E
//       CKWDKeywardUnknownApplicationUser              008E (OWBTS012E)
//     CKWDKeywardFailedToObtainCertificateSN           330E
//     CKWDRequestIsNotSet                              001E
//     CKWDKeywardAppIDIncorrect                        134E
//     CKWDKeywardCredFileIncorrect                     006E, 087E, 134E
//     CKWDKeywardServiceNotPermitted                   165E
//     CKWDKeywardRequestNotValidException              081E, 259E, 385E
//     CKWDKeywardInvalidParameter                      001E
//     CKWDKeywardPasswordNowChanging                   282E
//     CKWDKeywardClientTimeoutExceeded                 286E
//     CKWDMaintenanceNotPermitted                      331E

// The authentication's own exceptions (087E, 133E, 306E-309E, 329E and the
// process-inspection failures) are members of CKWDAuthExceptionBase, declared
// where they are raised (CKWDAuthElement.h, CAuthenticatorBase.h,
// KWDCallerCheck.h, QZProcessInvestigator.h); their texts read "KWDAP..." too.

#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/StFormatMsg.h"
#include "QZProviderEngine/CKWDBaseException.h"

#define KWD_DECLARE_DAEMON_EXCEPTION(Name, Product)                                             \
    class Name : public CKWDBaseException {                                                     \
    public:                                                                                     \
        Name(std::string const& name, std::string const& className, std::string const& message, \
             int code, int codeEx, std::string const& file, int line, bool useProductPrefix,    \
             bool useComponentPrefix, std::string const& extra)                                 \
            : CKWDBaseException(name, className, message, code, codeEx, file, line,             \
                                useProductPrefix, useComponentPrefix, extra, Product) {}        \
    }

#define KWD_ENGINE_EXCEPTION(Name) \
    KWD_DECLARE_DAEMON_EXCEPTION(Name, CKWDBaseException::kEngineProduct)
#define KWD_HANDLER_EXCEPTION(Name) \
    KWD_DECLARE_DAEMON_EXCEPTION(Name, CKWDBaseException::kHandlersProduct)

KWD_ENGINE_EXCEPTION(CKWDAppJobInvalidRequestMessageException);
KWD_ENGINE_EXCEPTION(CKWDCommServicesInvalidRequestMessageException);
KWD_ENGINE_EXCEPTION(CKWDCommServicesInvalidResponseMessageException);
KWD_ENGINE_EXCEPTION(CKWDTcpServerInitializationException);
KWD_ENGINE_EXCEPTION(CKWDTcpServerTcpException);
KWD_ENGINE_EXCEPTION(CKWDTcpServerException);
KWD_ENGINE_EXCEPTION(QZServiceAlreadyExistException);
KWD_ENGINE_EXCEPTION(QZServiceNotFoundException);
KWD_ENGINE_EXCEPTION(CKWDKeywardErrorConnectionToVaultException);
KWD_ENGINE_EXCEPTION(CKWDKeywardInternalErrorException);
KWD_ENGINE_EXCEPTION(CKWDKeywardInitializationErrorException);
KWD_ENGINE_EXCEPTION(CKWDKeywardBadArgumentsException);
KWD_ENGINE_EXCEPTION(CKWDKeywardVaultIsBusyException);
KWD_ENGINE_EXCEPTION(CKWDAuditServiceFailedException);
KWD_ENGINE_EXCEPTION(CKWDKeywardPasswordNotFoundInCacheException);
KWD_ENGINE_EXCEPTION(CKWDKeywardTooManyPasswordsInCacheException);
KWD_ENGINE_EXCEPTION(CKWDKeywardVaultTransactionFailureException);
KWD_ENGINE_EXCEPTION(CKWDKeywardUnableToGetUserDetailsException);
KWD_ENGINE_EXCEPTION(CKWDKeywardSessionNotValid);
KWD_ENGINE_EXCEPTION(CKWDKeywardPasswordNotFoundException);
KWD_ENGINE_EXCEPTION(CKWDKeywardPasswordNotDeliverable);
KWD_ENGINE_EXCEPTION(CKWDKeywardTooManyPasswordsException);
KWD_ENGINE_EXCEPTION(CKWDKeywardQueryNotValidException);
KWD_ENGINE_EXCEPTION(CKWDKeywardTerminationErrorException);
KWD_ENGINE_EXCEPTION(CKWDKeywardWrongUserTypeException);
KWD_ENGINE_EXCEPTION(CKWDConfSectionDoesNotExistException);
KWD_ENGINE_EXCEPTION(CKWDConfXmlValidationException);
KWD_ENGINE_EXCEPTION(CKWDConfComponentNotFoundException);
KWD_ENGINE_EXCEPTION(CKWDFailedRetrieveGlobalVariable);
KWD_ENGINE_EXCEPTION(CKWDConfFileLoadException);
KWD_ENGINE_EXCEPTION(CKWDKeywardStoreFailed);
KWD_ENGINE_EXCEPTION(CKWDKeywardDeleteFileFailed);

KWD_HANDLER_EXCEPTION(CKWDKeywardApplicationDescriptorsNotValidException);
KWD_HANDLER_EXCEPTION(CKWDKeywardProblemWithApplicationUser);
KWD_HANDLER_EXCEPTION(CKWDKeywardFailedToObtainCertificateSN);
KWD_HANDLER_EXCEPTION(CKWDRequestIsNotSet);
KWD_HANDLER_EXCEPTION(CKWDKeywardAppIDIncorrect);
KWD_HANDLER_EXCEPTION(CKWDKeywardCredFileIncorrect);
KWD_HANDLER_EXCEPTION(CKWDKeywardServiceNotPermitted);
KWD_HANDLER_EXCEPTION(CKWDKeywardRequestNotValidException);
KWD_HANDLER_EXCEPTION(CKWDKeywardInvalidParameter);
KWD_HANDLER_EXCEPTION(CKWDKeywardPasswordNowChanging);
KWD_HANDLER_EXCEPTION(CKWDKeywardClientTimeoutExceeded);
KWD_HANDLER_EXCEPTION(CKWDMaintenanceNotPermitted);

// A problem with the application's user (008E) of one kind: the Vault knows
// no user by the application identifier (OWBTS012E). A cached application
// still answers it, as it answers a Vault out of reach; a refused user's
// other problems take the cached application away.
class CKWDKeywardUnknownApplicationUser : public CKWDKeywardProblemWithApplicationUser {
public:
    using CKWDKeywardProblemWithApplicationUser::CKWDKeywardProblemWithApplicationUser;
};

// 004E/324E where the provider's own search or fetch found no such object:
// the cached copy and every connection to it go. And where the Vault
// answered that the application may not use the object: only the
// application's connection to it goes.
class CKWDKeywardObjectGoneFromVault : public CKWDKeywardPasswordNotFoundException {
public:
    using CKWDKeywardPasswordNotFoundException::CKWDKeywardPasswordNotFoundException;
};
class CKWDKeywardObjectNotForApplication : public CKWDKeywardPasswordNotFoundException {
public:
    using CKWDKeywardPasswordNotFoundException::CKWDKeywardPasswordNotFoundException;
};

// 055E for an object that changed in the Vault between the reads of one
// version of it, twice: nothing is wrong with the application, which keeps
// its cached definition.
class CKWDKeywardObjectChangedWhileRead : public CKWDKeywardVaultTransactionFailureException {
public:
    using CKWDKeywardVaultTransactionFailureException::CKWDKeywardVaultTransactionFailureException;
};

// The Vault not reached for a shortage of this process's own descriptors
// (its open files limit or the system's) while it opened or locked its
// credential file or opened its connection: told as the daemon's internal
// error 001E ("The daemon ran short of descriptors", 41), never as the
// Vault's. Whatever lets a cached object answer a Vault out of reach lets it
// answer this too; the session supplier counts it as no failure of the
// Vault's.
class CKWDKeywardDescriptorShortage : public CKWDKeywardErrorConnectionToVaultException {
public:
    using CKWDKeywardErrorConnectionToVaultException::CKWDKeywardErrorConnectionToVaultException;
};

#undef KWD_HANDLER_EXCEPTION
#undef KWD_ENGINE_EXCEPTION
#undef KWD_DECLARE_DAEMON_EXCEPTION

// The text of the internal-error message many members are raised with.
#define KWD_MSG_001E "001E %s internal error (Error: %s, Diagnostic Info: %d)"

// The class name static functions raise with.
inline constexpr char kKWDStaticSource[] = "STATIC";

template <class E>
[[noreturn]] void KWDThrowDaemon(char const* exceptionName, std::string const& className,
                                 std::string const& message, int codeEx, char const* unit,
                                 int line) {
    throw E(exceptionName, className, message, -1, codeEx, unit, line, true, true, "");
}

// 107E: the provider user could not be read from the credential file, for
// `reason` (the service library's error text). A file the library does not
// take for a credential file (QZSTM029E: damaged, cut short, of the legacy
// form or no credential file at all) gets the remedy: the file written again
// with the credential-file tool. The start and the configuration check raise
// it alike.
[[noreturn]] void KWDThrowCredFileUser(std::string const& className, std::string const& credFile,
                                       std::string const& reason);

// KWD_THROW(Class, raising class, extended code, format, arguments...): code
// -1, both prefix flags on, no extra text; the source unit is the constant
// kUnit of the raising file. The format is the raiser's literal.
#define KWD_THROW(E, className, codeEx, ...) \
    KWDThrowDaemon<E>(#E, className, StFormatMsg(__VA_ARGS__), codeEx, kUnit, __LINE__)
