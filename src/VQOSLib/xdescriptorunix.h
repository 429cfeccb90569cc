// Descriptor helpers shared by the OS layer's units: complete writes and
// reads over short transfers and interruptions, and whole-file locks.
// Thread-safe; failures return false or -1 with errno; nothing throws.
#pragma once

#include <sys/types.h>
#include <cstddef>

// Writes all `size` bytes, retrying short writes and interruptions.
bool XWriteAll(int fd, const void* data, size_t size);
// Reads until `size` bytes have come or the writer is gone; the count, or -1.
ssize_t XReadUpTo(int fd, void* data, size_t size);
// An open-file-description lock on the whole file without waiting (type
// F_WRLCK, F_RDLCK or F_UNLCK): 0, or -1 (EAGAIN when another holds it).
// Unlike a classic record lock it is not dropped when the process closes some
// other descriptor of the same file, and it still excludes the classic record
// locks of other processes.
int XWholeFileLock(int fd, short type);
// Waits until one of `events` (or an error or hang-up) is reported on `fd`,
// or `timeoutMs` milliseconds pass (-1: no limit). A signal does not end the
// wait: it goes on for the time that is left, not for the whole time-out
// again. Returns poll's count (1 when ready, 0 on time-out) or -1 with errno;
// `revents` receives what was reported when not null.
int XPollDescriptor(int fd, short events, int timeoutMs, short* revents = nullptr);
// Puts `fd` on descriptor number `target` for a program about to be started
// (a child's standard input or output): dup2, whose copy is not
// close-on-exec, or, when `fd` already is `target`, clears that descriptor's
// close-on-exec flag. Every descriptor the OS layer opens is close-on-exec,
// so only what is placed this way reaches the program. Async-signal-safe
// (for use between fork and exec): 0, or -1 with errno.
int XPlaceDescriptor(int fd, int target);
