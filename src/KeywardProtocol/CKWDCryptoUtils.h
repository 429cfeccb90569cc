#pragma once
// The file hashes by which applications and credential files are
// recognised: both ends compute them independently and compare, so the
// recipes are fixed. The text is the SHA-1 digest as 40 upper-case
// hexadecimal digits.
//
// GetFileHash: every byte of the file, read in blocks of 4,096 bytes (the
// file is never held whole), then the decimal texts of `first` ("%d" of its
// low 32 bits) and `second` ("%lld") when they are not zero. Every caller
// passes 0 and 0: the plain SHA-1 of the file.
// GetCredFileHash: the file read as text in blocks of 4,095 bytes, each block
// cut at its first zero byte, the pieces joined and hashed at once (the text
// is held in a wiped buffer: credential files are secrets).
//
// Only regular files are hashed: a directory, a pipe or a device fails with
// 002E (opening never waits for a writer). Failure: CKWDCRYPTOCredFileHashFailure
// with "001E Error opening file: [path]", "002E Error reading file: [path]",
// "003E Error closing file: [path]" or "004E Failed to hash file [path].
// Error code: [n]"; no partial text is returned. The cryptography library
// must be running. Stateless; any thread.

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"

class CKWDCryptoUtils {
public:
    static MuscleString GetFileHash(Stringic const& path, long first, long second);
    static MuscleString GetCredFileHash(Stringic const& path);
};
