#include "OSObjects/CQZGOSOTransferFailure.h"

#include "OSObjects/CQZGOSOExceptions.h"

#include <cerrno>

void OSORaiseTransferFailure(char const* sourceClass, char const* sourceFile, int err,
                             char const* code, int fd) {
    switch (err) {
        case EBADF:
            OSO_THROW(UnixCommonUtilsBadFdException, sourceClass, err, sourceFile, code, fd, err);
        case EIO:
            OSO_THROW(UnixCommonUtilsIOErrException, sourceClass, err, sourceFile, code, fd, err);
        case EPIPE:
            OSO_THROW(UnixCommonUtilsBrokenPipeException, sourceClass, err, sourceFile, code, fd,
                      err);
        case EINTR:
            OSO_THROW(UnixCommonUtilsIOInterrupted, sourceClass, err, sourceFile, code, fd, err);
        default:
            OSO_THROW(UnixCommonUtilsIOException, sourceClass, err, sourceFile, code, fd, err);
    }
}
