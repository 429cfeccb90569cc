#pragma once
// Key and randomness files: 1,024 random bytes saved for a later run to seed
// its generator with, seeding from such a file, and symmetric and asymmetric
// keys in the library's encoded form. With a seal handle (vqcrypto_symseal.h)
// the file holds the sealed form of the bytes.
//
// Writing never changes a file in place: every save goes through the
// system's atomic writer (XReplaceFile, VQOSLib/xreplacefileunix.h): the
// bytes go to a new file beside the target, which gets the old file's mode,
// owner and group (0600 for a file that did not exist, so no other user can
// read a new key file), is flushed to disk and renamed over the target, and
// the folder is flushed; a failed save leaves the old file whole. A symbolic
// link at the path is refused (1020): the save never writes through a link
// planted in the key folder. The key save functions refuse to
// write a key in clear (11 without a seal); an unsealed key file is written
// only through the explicit *_unsealed functions.
//
// Plain functions, no state of their own; thread-safe for distinct files.
// Handles are borrowed. Every working buffer is wiped before it is freed.
// Failure: 0 or a status; the codes of called library functions pass through:
//   10 no memory, 11 null argument or unsealed key save, 100 a randomness
//   file did not give exactly 1,024 bytes, 1020 missing or unopenable file,
//   1021 nothing read, 1022 the bytes could not be written.

#include "Cryptolib/vqcrypto_status.h"

struct vqcrypto_rng_handle;
struct vqcrypto_symseal_handle;
struct vqcrypto_sym_key;
struct vqcrypto_asym_key;

// Randomness files: the generator's result is checked before anything is written.
VQCRYPTO_STATUS vqcrypto_io_rng_save_randomness(vqcrypto_rng_handle* rng,
                                                vqcrypto_symseal_handle* seal, const char* path);
// Feeds the file's status record (also when it cannot be read), then its
// 1,024 bytes, to the generator.
VQCRYPTO_STATUS vqcrypto_io_rng_seed_from_file(vqcrypto_rng_handle* rng,
                                               vqcrypto_symseal_handle* seal, const char* path);

VQCRYPTO_STATUS vqcrypto_io_sym_key_save(vqcrypto_sym_key* key, vqcrypto_symseal_handle* seal,
                                         const char* path);
VQCRYPTO_STATUS vqcrypto_io_sym_key_save_unsealed(vqcrypto_sym_key* key, const char* path);
// Reads at most the first 4,096 bytes of the file.
VQCRYPTO_STATUS vqcrypto_io_sym_key_load(const char* path, vqcrypto_symseal_handle* seal,
                                         vqcrypto_sym_key** out);

VQCRYPTO_STATUS vqcrypto_io_asym_key_save(vqcrypto_asym_key* key, vqcrypto_symseal_handle* seal,
                                          const char* path);
VQCRYPTO_STATUS vqcrypto_io_asym_key_save_unsealed(vqcrypto_asym_key* key, const char* path);
// Reads at most the first 8,192 bytes of the file.
VQCRYPTO_STATUS vqcrypto_io_asym_key_load(const char* path, vqcrypto_symseal_handle* seal,
                                          vqcrypto_asym_key** out);

// The writer behind every save above, for the library's other files of this
// kind (the token's randomness file): `len` bytes replace the file at `path`
// as described at the top. 1020 when the new file cannot be made (also when
// the old file's owner or group cannot be kept, or the path is a symbolic
// link), 1022 when the bytes cannot be written or renamed; the old file is
// then untouched and no temporary file is left.
VQCRYPTO_STATUS vqcrypto_io_replace_file(const char* path, const unsigned char* data, unsigned len);
