#pragma once
// Key and randomness files: 1,024 random bytes saved for a later run to seed
// its generator with, seeding from such a file, and symmetric and asymmetric
// keys in the library's encoded form. With a seal handle (vqcrypto_symseal.h)
// the file holds the sealed form of the bytes.
//
// Writing never changes a file in place: the bytes go to a new temporary file
// beside the target (created 0600 with O_EXCL), which is flushed to disk and
// then renamed over the target, so a failed save leaves the old file whole
// and no other user can read a key file. The key save functions refuse to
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
// kind (the token's randomness file): `len` bytes into a new 0600 temporary
// file beside `path` (O_EXCL), flushed to disk, then renamed over `path` (a
// symbolic link there is replaced, never followed). 1020 when the temporary
// file cannot be made, 1022 when the bytes cannot be written or renamed; the
// old file is then untouched and the temporary file removed.
VQCRYPTO_STATUS vqcrypto_io_replace_file(const char* path, const unsigned char* data, unsigned len);
