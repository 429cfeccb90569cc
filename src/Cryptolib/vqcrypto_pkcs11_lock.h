#pragma once
// The lock that lets only one token handle (vqcrypto_pkcs11_token.h) per
// module file name exist at a time among the processes of one user.
//
// It is an exclusive flock() on the lock file
//   <TMPDIR or /tmp>/vqcrypto_pkcs11_<uid>_<module file name>.lock
// created with mode 0600 and opened without following links. The kernel drops
// the lock when the holder closes it or dies, so a crashed holder never blocks
// later opens (a counted semaphore would stay taken). The lock belongs to the
// open file description: a second take in the same process waits too, and a
// child made by fork() without exec shares its parent's hold.
//
// Thread-safety: a lock object belongs to one thread at a time; separate
// objects may be used on any threads. Nothing throws.

#include "Cryptolib/vqcrypto_status.h"

struct vqcrypto_pkcs11_lock {
    int fd = -1;  // open lock file while the lock is held
};

// Takes the lock of `module_name` (a file name without "/"), waiting at most
// `wait_ms` milliseconds (negative: without limit). 0 taken; 1115 the wait
// timed out; 1114 the lock file could not be made or locked, with the system
// error in *error.
VQCRYPTO_STATUS vqcrypto_pkcs11_lock_take(vqcrypto_pkcs11_lock* lock, const char* module_name,
                                          long wait_ms, int* error);

// Gives the lock back (nothing when it is not held).
void vqcrypto_pkcs11_lock_give(vqcrypto_pkcs11_lock* lock);
