#include "Cryptolib/vqcrypto_io.h"

#include "Cryptolib/vqcrypto_asym.h"
#include "Cryptolib/vqcrypto_rng.h"
#include "Cryptolib/vqcrypto_sym.h"
#include "Cryptolib/vqcrypto_symseal.h"
#include "VQOSLib/xreplacefileunix.h"

#include <openssl/crypto.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr unsigned kRandomnessSize = 1024;
constexpr unsigned kSymKeyFileCap = 4096;
constexpr unsigned kAsymKeyFileCap = 8192;

// A byte buffer wiped before release; allocation failure is reported, not thrown.
class WipedBuffer {
public:
    bool Allocate(size_t size) {
        try {
            m_bytes.assign(size, 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }
    ~WipedBuffer() { Wipe(); }
    void Wipe() {
        if (!m_bytes.empty())
            OPENSSL_cleanse(m_bytes.data(), m_bytes.size());
    }
    unsigned char* data() { return m_bytes.data(); }
    unsigned size() const { return static_cast<unsigned>(m_bytes.size()); }

private:
    std::vector<unsigned char> m_bytes;
};

// Checked just before the new file takes the path's place: the shared writer
// follows a symbolic link at the path, and a key or randomness file saved by
// root through a link planted in its folder could overwrite any file of the
// system. A link is refused; neither it nor what it names changes.
int RefuseLinkAtPath(int /*fd*/, struct stat const* /*before*/, void* context) {
    struct stat st {};
    if (::lstat(static_cast<const char*>(context), &st) == 0 && S_ISLNK(st.st_mode)) {
        errno = ELOOP;
        return -1;
    }
    return 0;
}

// The bytes replace the file at `path` through the system's atomic writer:
// mode, owner and group of an existing file kept, 0600 for a new one, the
// folder flushed after the rename; a failure before the rename leaves the old
// file as it was, and a failed flush of the folder (the new file named, but
// not known to outlive a crash) is a write failure.
VQCRYPTO_STATUS ReplaceFile(const char* path, const unsigned char* data, unsigned len) {
    XReplaceFileOptions options;
    options.newFileMode = S_IRUSR | S_IWUSR;
    options.beforeRename = RefuseLinkAtPath;
    options.context = const_cast<char*>(path);
    XReplaceStage stage = XReplaceStage::kPrepare;
    if (XReplaceFile(path, data, len, options, nullptr, &stage) == 0)
        return VQCRYPTO_OK;
    return stage == XReplaceStage::kPrepare || errno == ELOOP ? VQCRYPTO_ERR_FILE_OPEN
                                                              : VQCRYPTO_ERR_FILE_WRITE;
}

// Writes the plain bytes, or their sealed form when a seal is given.
VQCRYPTO_STATUS SaveBytes(const char* path, vqcrypto_symseal_handle* seal,
                          const unsigned char* plain, unsigned len) {
    if (seal == nullptr)
        return ReplaceFile(path, plain, len);
    unsigned sealedMax = 0;
    VQCRYPTO_STATUS status = vqcrypto_symseal_get_max_size(seal, len, &sealedMax);
    if (status != VQCRYPTO_OK)
        return status;
    WipedBuffer sealed;
    if (!sealed.Allocate(sealedMax))
        return VQCRYPTO_ERR_NO_MEMORY;
    unsigned sealedLen = 0;
    status = vqcrypto_symseal_message(seal, len, plain, sealed.size(), &sealedLen, sealed.data());
    if (status != VQCRYPTO_OK)
        return status;
    return ReplaceFile(path, sealed.data(), sealedLen);
}

// An open stream closed on every way out.
struct InputFile {
    FILE* stream = nullptr;
    ~InputFile() {
        if (stream != nullptr)
            std::fclose(stream);
    }
};

// Reads the first bytes of a key file (at most `cap`), unsealing them when
// a seal is given; `plain` receives the bytes and `plainLen` their count.
VQCRYPTO_STATUS ReadKeyFile(const char* path, vqcrypto_symseal_handle* seal, unsigned cap,
                            WipedBuffer& plain, unsigned* plainLen) {
    struct stat st {};
    if (path == nullptr || ::stat(path, &st) != 0)
        return VQCRYPTO_ERR_FILE_OPEN;
    InputFile file;
    file.stream = std::fopen(path, "rb");
    if (file.stream == nullptr)
        return VQCRYPTO_ERR_FILE_OPEN;
    unsigned n = st.st_size > static_cast<off_t>(cap) ? cap : static_cast<unsigned>(st.st_size);
    if (!plain.Allocate(n == 0 ? 1 : n))
        return VQCRYPTO_ERR_NO_MEMORY;
    if (seal == nullptr) {
        size_t got = n == 0 ? 0 : std::fread(plain.data(), 1, n, file.stream);
        if (got == 0)
            return VQCRYPTO_ERR_FILE_READ;
        *plainLen = static_cast<unsigned>(got);
        return VQCRYPTO_OK;
    }
    unsigned sealedMax = 0;
    VQCRYPTO_STATUS status = vqcrypto_symseal_get_max_size(seal, n, &sealedMax);
    if (status != VQCRYPTO_OK)
        return status;
    WipedBuffer sealed;
    if (!sealed.Allocate(sealedMax == 0 ? 1 : sealedMax))
        return VQCRYPTO_ERR_NO_MEMORY;
    size_t got = sealedMax == 0 ? 0 : std::fread(sealed.data(), 1, sealedMax, file.stream);
    if (got == 0)
        return VQCRYPTO_ERR_FILE_READ;
    return vqcrypto_symunseal_message(seal, static_cast<unsigned>(got), sealed.data(), n, plainLen,
                                      plain.data());
}

// Encodes a key with the class's size and encode functions and saves it.
template <typename Key>
VQCRYPTO_STATUS SaveEncodedKey(Key* key, VQCRYPTO_STATUS (*sizeOf)(Key*, unsigned*),
                               VQCRYPTO_STATUS (*encode)(Key*, unsigned, char*),
                               vqcrypto_symseal_handle* seal, const char* path) {
    unsigned size = 0;
    VQCRYPTO_STATUS status = sizeOf(key, &size);
    if (status != VQCRYPTO_OK)
        return status;
    WipedBuffer encoded;
    if (!encoded.Allocate(size))
        return VQCRYPTO_ERR_NO_MEMORY;
    status = encode(key, size, reinterpret_cast<char*>(encoded.data()));
    if (status != VQCRYPTO_OK)
        return status;
    return SaveBytes(path, seal, encoded.data(), size);
}

VQCRYPTO_STATUS SaveSymKey(vqcrypto_sym_key* key, vqcrypto_symseal_handle* seal, const char* path) {
    return SaveEncodedKey(key, vqcrypto_sym_get_encode_buffer_size, vqcrypto_sym_encode, seal,
                          path);
}

VQCRYPTO_STATUS SaveAsymKey(vqcrypto_asym_key* key, vqcrypto_symseal_handle* seal,
                            const char* path) {
    return SaveEncodedKey(key, vqcrypto_asym_get_encode_buffer_size, vqcrypto_asym_encode, seal,
                          path);
}

// Reads a key file of at most `cap` bytes (unsealed with `seal` when one is
// given) and decodes it into a new key with `decode`.
template <class Key>
VQCRYPTO_STATUS LoadEncodedKey(const char* path, vqcrypto_symseal_handle* seal, unsigned cap,
                               VQCRYPTO_STATUS (*decode)(unsigned, const void*, Key**), Key** out) {
    if (out == nullptr)
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    WipedBuffer plain;
    unsigned len = 0;
    VQCRYPTO_STATUS status = ReadKeyFile(path, seal, cap, plain, &len);
    if (status != VQCRYPTO_OK)
        return status;
    return decode(len, plain.data(), out);
}

}  // namespace

VQCRYPTO_STATUS vqcrypto_io_rng_save_randomness(vqcrypto_rng_handle* rng,
                                                vqcrypto_symseal_handle* seal, const char* path) {
    if (rng == nullptr || path == nullptr)
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    WipedBuffer random;
    if (!random.Allocate(kRandomnessSize))
        return VQCRYPTO_ERR_NO_MEMORY;
    VQCRYPTO_STATUS status = vqcrypto_rng_get_random_bytes(rng, kRandomnessSize, random.data());
    if (status != VQCRYPTO_OK)
        return status;  // never store bytes that are not random
    return SaveBytes(path, seal, random.data(), kRandomnessSize);
}

VQCRYPTO_STATUS vqcrypto_io_rng_seed_from_file(vqcrypto_rng_handle* rng,
                                               vqcrypto_symseal_handle* seal, const char* path) {
    if (rng == nullptr || path == nullptr)
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    struct stat st;
    std::memset(&st, 0, sizeof st);
    bool found = ::stat(path, &st) == 0;
    VQCRYPTO_STATUS status = vqcrypto_rng_add_seed(rng, sizeof st, &st);
    if (status != VQCRYPTO_OK)
        return status;
    if (!found)
        return VQCRYPTO_ERR_FILE_OPEN;
    InputFile file;
    file.stream = std::fopen(path, "rb");
    if (file.stream == nullptr)
        return VQCRYPTO_ERR_FILE_OPEN;

    WipedBuffer seed;
    if (!seed.Allocate(kRandomnessSize))
        return VQCRYPTO_ERR_NO_MEMORY;
    unsigned seedLen = 0;
    if (seal == nullptr) {
        seedLen = static_cast<unsigned>(std::fread(seed.data(), 1, kRandomnessSize, file.stream));
        if (seedLen == 0)
            return VQCRYPTO_ERR_FILE_READ;
    } else {
        unsigned sealedMax = 0;
        status = vqcrypto_symseal_get_max_size(seal, kRandomnessSize, &sealedMax);
        if (status != VQCRYPTO_OK)
            return status;
        WipedBuffer sealed;
        if (!sealed.Allocate(sealedMax == 0 ? 1 : sealedMax))
            return VQCRYPTO_ERR_NO_MEMORY;
        size_t got = sealedMax == 0 ? 0 : std::fread(sealed.data(), 1, sealedMax, file.stream);
        if (got == 0)
            return VQCRYPTO_ERR_FILE_READ;
        status = vqcrypto_symunseal_message(seal, static_cast<unsigned>(got), sealed.data(),
                                            kRandomnessSize, &seedLen, seed.data());
        if (status != VQCRYPTO_OK)
            return status;
    }
    if (seedLen != kRandomnessSize)
        return VQCRYPTO_ERR_RANDOM_FAILED;
    return vqcrypto_rng_add_seed(rng, kRandomnessSize, seed.data());
}

VQCRYPTO_STATUS vqcrypto_io_sym_key_save(vqcrypto_sym_key* key, vqcrypto_symseal_handle* seal,
                                         const char* path) {
    if (key == nullptr || seal == nullptr || path == nullptr)
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    return SaveSymKey(key, seal, path);
}

VQCRYPTO_STATUS vqcrypto_io_sym_key_save_unsealed(vqcrypto_sym_key* key, const char* path) {
    if (key == nullptr || path == nullptr)
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    return SaveSymKey(key, nullptr, path);
}

VQCRYPTO_STATUS vqcrypto_io_sym_key_load(const char* path, vqcrypto_symseal_handle* seal,
                                         vqcrypto_sym_key** out) {
    return LoadEncodedKey(path, seal, kSymKeyFileCap, vqcrypto_sym_decode, out);
}

VQCRYPTO_STATUS vqcrypto_io_asym_key_save(vqcrypto_asym_key* key, vqcrypto_symseal_handle* seal,
                                          const char* path) {
    if (key == nullptr || seal == nullptr || path == nullptr)
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    return SaveAsymKey(key, seal, path);
}

VQCRYPTO_STATUS vqcrypto_io_asym_key_save_unsealed(vqcrypto_asym_key* key, const char* path) {
    if (key == nullptr || path == nullptr)
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    return SaveAsymKey(key, nullptr, path);
}

VQCRYPTO_STATUS vqcrypto_io_asym_key_load(const char* path, vqcrypto_symseal_handle* seal,
                                          vqcrypto_asym_key** out) {
    return LoadEncodedKey(path, seal, kAsymKeyFileCap, vqcrypto_asym_decode, out);
}

VQCRYPTO_STATUS vqcrypto_io_replace_file(const char* path, const unsigned char* data,
                                         unsigned len) {
    if (path == nullptr || (data == nullptr && len != 0))
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    return ReplaceFile(path, data, len);
}
