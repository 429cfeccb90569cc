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
