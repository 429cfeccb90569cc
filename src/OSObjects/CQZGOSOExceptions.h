#pragma once
// Every exception class of the operating-system object classes, one class per
// failure kind, and the way a raising site builds, logs and throws one.
//
// Catch a kind by its class, every OS-object failure as CQZGException. The
// classes add nothing to their bases: the table below is the whole family.
// Copyable value types; an object belongs to the thread that raised it.

#include <string>
#include <tuple>
#include <type_traits>

#include "OSObjects/CQZGOSOExceptionBase.h"
#include "OSObjects/CQZOSOExceptionBase.h"

#define OSO_DECLARE_EXCEPTION(Name, Base) \
    class Name : public Base {            \
    public:                               \
        using Base::Base;                 \
        ~Name() override = default;       \
    };

// clang-format off
#define OSO_EXCEPTION_TABLE(X)                                          \
    /* process inspection */                                            \
    X(CommonUtilsFailedToFindOSUser,          CQZGOSOExceptionBase)     \
    X(CommonUtilsInternalErrorException,      CQZGOSOExceptionBase)     \
    X(CommonUtilsFailedToFindPid,             CQZGOSOExceptionBase)     \
    X(CommonUtilsFailedToFindExePath,         CQZGOSOExceptionBase)     \
    X(CommonUtilsProcessHasNoArgs,            CQZGOSOExceptionBase)     \
    X(UnixCommonUtilsFailedToListProc,        CQZGOSOExceptionBase)     \
    X(UnixCommonUtilsFailedToReadAOut,        CQZGOSOExceptionBase)     \
    /* descriptor object */                                             \
    X(UnixIOFDUtilsGeneralException,          CQZGOSOExceptionBase)     \
    /* Unix-domain socket object */                                     \
    X(SocketInitializationException,          CQZGOSOExceptionBase)     \
    X(SocketSendMessageException,             CQZGOSOExceptionBase)     \
    X(SocketReceiveMessageException,          CQZGOSOExceptionBase)     \
    /* socket text exchange */                                          \
    X(TcpSendFailedException,                 CQZGOSOExceptionBase)     \
    X(TcpNotAllBytesSentException,            CQZGOSOExceptionBase)     \
    X(TcpConnectionGracefullyClosedException, CQZGOSOExceptionBase)     \
    X(TcpRecieveFailedException,              CQZGOSOExceptionBase)     \
    X(TcpMessageTooLongException,             CQZGOSOExceptionBase)     \
    X(TcpUsageException,                      CQZGOSOExceptionBase)     \
    X(TcpSelectTimeoutException,              CQZGOSOExceptionBase)     \
    X(TcpSelectFailedException,               CQZGOSOExceptionBase)     \
    X(TcpSocketException,                     CQZOSOExceptionBase)      \
    /* the kernel's socket table */                                     \
    X(SocketTableNotConnected,                CQZGOSOExceptionBase)     \
    X(SocketTableNoSuchSocket,                CQZGOSOExceptionBase)     \
    X(SocketTableUnavailable,                 CQZGOSOExceptionBase)     \
    /* host names, addresses */                                         \
    X(NetworkGetHostNameException,            CQZGOSOExceptionBase)     \
    X(NetworkGetLocalhostListException,       CQZGOSOExceptionBase)     \
    X(CQZGOSONetworkUtilsException,           CQZOSOExceptionBase)      \
    /* users, groups, identity switching */                             \
    X(UnixCommonUtilsGetUserInfoException,    CQZGOSOExceptionBase)     \
    X(UnixCommonUtilsSetIDException,          CQZGOSOExceptionBase)     \
    X(UnixCommonUtilsInitGroupsException,     CQZGOSOExceptionBase)     \
    /* descriptor reads and writes */                                   \
    X(UnixCommonUtilsIOEOFException,          CQZGOSOExceptionBase)     \
    X(UnixCommonUtilsBadFdException,          CQZGOSOExceptionBase)     \
    X(UnixCommonUtilsIOErrException,          CQZGOSOExceptionBase)     \
    X(UnixCommonUtilsBrokenPipeException,     CQZGOSOExceptionBase)     \
    X(UnixCommonUtilsIOInterrupted,           CQZGOSOExceptionBase)     \
    X(UnixCommonUtilsIOException,             CQZGOSOExceptionBase)     \
    X(UnixCommonUtilsPollException,           CQZGOSOExceptionBase)     \
    /* file checks, lock files */                                       \
    X(UnixCommonUtilsLockFileFailure,         CQZGOSOExceptionBase)     \
    X(UnixCommonUtilsInternalException,       CQZGOSOExceptionBase)
// clang-format on

OSO_EXCEPTION_TABLE(OSO_DECLARE_EXCEPTION)

// What follows the catalogue text of `code` when its last argument is a
// system error number that the text shows bare: " (<system's text>)", or
// " (File [<file>]: <system's text>)" where a file is concerned that the
// text does not name; "" for the other codes and for a number without a
// text (a negative result code, 0).
std::string OsoSystemErrorNote(char const* code, std::string const& file, long error);

template <class... Args>
std::string OsoSystemErrorNote(char const* code, std::string const& file, Args const&... args) {
    if constexpr (sizeof...(Args) == 0) {
        return std::string();
    } else {
        auto const& last = std::get<sizeof...(Args) - 1>(std::tie(args...));
        if constexpr (std::is_integral_v<std::remove_cv_t<std::remove_reference_t<decltype(last)>>>)
            return OsoSystemErrorNote(code, file, static_cast<long>(last));
        else
            return std::string();
    }
}

// Sets the message of `raised` from the catalogue code and its arguments,
// the note above after it (which logs it once), and throws a copy.
template <class Type, class... Args>
[[noreturn]] void OsoRaise(Type raised, std::string const& file, char const* code, Args... args) {
    raised.SetMessageNote(OsoSystemErrorNote(code, file, args...));
    raised.NimbetMessagePrintf(code, args...);
    throw Type(raised);
}

// Raises a coded exception: builds the leaf with its own class name, the
// raising class's name and the extended code, and raises it with OsoRaise.
#define OSO_THROW(Type, srcClass, codeEx, srcFile, code, ...)                                     \
    OsoRaise(Type(#Type, (srcClass), (codeEx), (srcFile), __LINE__, false, false), std::string(), \
             (code)__VA_OPT__(, ) __VA_ARGS__)
// The same for a failure on the file `file`, which the code's text does not
// name: the note names it.
#define OSO_THROW_FILE(Type, srcClass, codeEx, srcFile, file, code, ...)           \
    OsoRaise(Type(#Type, (srcClass), (codeEx), (srcFile), __LINE__, false, false), \
             std::string(file), (code)__VA_OPT__(, ) __VA_ARGS__)

// The same with a fixed printf text of this component (it begins with a
// three-digit number and a type letter) for failures that have no
// catalogue code; the message code is -1.
#define OSO_THROW_TEXT(Type, srcClass, codeEx, srcFile, format, ...)                      \
    do {                                                                                  \
        Type oso_raised_(#Type, (srcClass), (codeEx), (srcFile), __LINE__, false, false); \
        oso_raised_.OldSchoolMessagePrintf((format)__VA_OPT__(, ) __VA_ARGS__);           \
        throw Type(oso_raised_);                                                          \
    } while (0)

// Raises a ready-text exception (a CQZOSOExceptionBase leaf), which logs
// itself through CQZOSOLogger when it is built.
#define OSO_THROW_READY(Type, code, codeEx, srcFile, text) \
    throw Type(#Type, "STATIC", (text), (code), (codeEx), (srcFile), __LINE__, true, true)
