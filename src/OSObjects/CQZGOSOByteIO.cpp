/*
 * Moves counted bytes over a descriptor with retry loops around read and write, passing errno to
 * one helper so that system failures are raised alike.
 */
#include "OSObjects/CQZGOSOByteIO.h"

#include <cerrno>

#include <poll.h>
#include <unistd.h>

#include "OSObjects/CQZGOSOExceptions.h"
#include "OSObjects/CQZGOSOTransferFailure.h"

namespace {

constexpr char kSourceFile[] = "../../OSObjects/OSObjects/CQZGOSOByteIO";
constexpr char kClass[] = "CQZGOSOByteIO";

[[noreturn]] void RaiseTransferFailure(int err, char const* code, int fd) {
    OSORaiseTransferFailure(kClass, kSourceFile, err, code, fd);
}

}  // namespace

size_t CQZGOSOByteIO::ReadSome(int fd, char* out, size_t size) {
    for (;;) {
        // A size of 0 would make read return 0 and raise the end-of-file exception, so ask for at
        // least one byte. EAGAIN is raised here, not waited for.
        ssize_t const got = ::read(fd, out, size);
        if (got > 0)
            return static_cast<size_t>(got);
        if (got == 0)
            OSO_THROW(UnixCommonUtilsIOEOFException, kClass, -1, kSourceFile, "QZSCU011E", fd);
        if (errno != EINTR)
            RaiseTransferFailure(errno, "QZSCU012E", fd);
    }
}

void CQZGOSOByteIO::WriteAll(int fd, char const* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t const put = ::write(fd, data + done, size - done);
        if (put >= 0) {
            // With size 10 and a first write of 4, the next pass sends 6 bytes from data + 4.
            done += static_cast<size_t>(put);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // Waits without a time limit. An error or hang-up also wakes poll, and the repeated
            // write then reports the actual errno.
            pollfd wait = {fd, POLLOUT, 0};
            if (::poll(&wait, 1, -1) >= 0 || errno == EINTR)
                continue;
        }
        RaiseTransferFailure(errno, "QZSCU014E", fd);
    }
}
