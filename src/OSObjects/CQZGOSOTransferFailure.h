#pragma once
// The exception of a failed read or write request on a descriptor, chosen by
// its errno, for every OS-object class that reads or writes one: EBADF
// UnixCommonUtilsBadFdException, EIO UnixCommonUtilsIOErrException, EPIPE
// UnixCommonUtilsBrokenPipeException, EINTR UnixCommonUtilsIOInterrupted,
// any other errno UnixCommonUtilsIOException. The exception names the
// raising class and source file and carries the message `code` with the
// descriptor and the errno. Callers that retry an interrupted request do so
// before they raise. Thread-safe (no state).

[[noreturn]] void OSORaiseTransferFailure(char const* sourceClass, char const* sourceFile, int err,
                                          char const* code, int fd);
