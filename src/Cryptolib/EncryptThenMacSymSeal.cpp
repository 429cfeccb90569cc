/*
 * Seals and opens session messages by encrypting a sequence header with the payload and
 * authenticating the result. DeriveKeys, run by the constructor and by ResetKey, stretches the key
 * material into the cipher key and the two MAC keys that Seal and Unseal depend on. Seal takes a
 * number from the window, encrypts, then computes the MAC; Unseal checks the MAC first, then the
 * number pair, and only then decrypts the payload. Clones copy the keys and the previous number
 * but share one reference-counted window, so they draw from a single run of sequence numbers.
 */
#include "Cryptolib/EncryptThenMacSymSeal.h"

#include "Cryptolib/ReplayWindow.h"
#include "Cryptolib/SealBufferHelpers.h"
#include "Cryptolib/vqcrypto_hash.h"
#include "Cryptolib/vqcrypto_hmac.h"
#include "Cryptolib/vqcrypto_provider.h"
#include "Cryptolib/vqcrypto_rng.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <limits>
#include <new>

namespace {

// Works on an unsigned copy so that negative values survive the trip: -1, the previous number of a
// first message, becomes eight 0xFF bytes, which GetBe64 turns back into -1.
void PutBe64(unsigned char* out, int64_t value) {
    uint64_t v = static_cast<uint64_t>(value);
    for (int i = 7; i >= 0; --i) {
        out[i] = static_cast<unsigned char>(v);
        v >>= 8;
    }
}

int64_t GetBe64(const unsigned char* in) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | in[i];
    return static_cast<int64_t>(v);
}

// OPENSSL_cleanse is used because the compiler may drop a plain memset on memory that is about to
// be freed.
void Wipe(std::vector<unsigned char>& bytes) {
    if (!bytes.empty())
        OPENSSL_cleanse(bytes.data(), bytes.size());
}

}  // namespace

EncryptThenMacSymSeal::EncryptThenMacSymSeal(int cipherAlg, uint32_t materialLen,
                                             const void* material, vqcrypto_rng_handle* rng,
                                             int role)
    : m_window(new ReplayWindow()), m_rng(rng), m_role(role), m_cipherAlg(cipherAlg) {
    // The destructor does not run when a constructor throws, so the window must be deleted here.
    // No clone can exist yet, hence no reference counting.
    try {
        VQCRYPTO_STATUS status = vqcrypto_sym_get_block_size(cipherAlg, &m_blockSize);
        if (status != VQCRYPTO_OK)
            throw SymSealException(status);
        DeriveKeys(material, materialLen);
    } catch (...) {
        WipeMacKeys();
        delete m_window;
        throw;
    }
}

EncryptThenMacSymSeal::EncryptThenMacSymSeal(const EncryptThenMacSymSeal& other)
    : ISymmetricSeal(),
      m_cipher(other.m_cipher),
      m_window(other.m_window),
      m_previous(other.m_previous),
      m_recvMacKey(other.m_recvMacKey),
      m_sendMacKey(other.m_sendMacKey),
      m_rng(other.m_rng),
      m_blockSize(other.m_blockSize),
      m_role(other.m_role),
      m_cipherAlg(other.m_cipherAlg) {
    // Counted only after every member has been copied: if a copy throws, no destructor runs that
    // could give the reference back.
    m_window->AddRef();
}

EncryptThenMacSymSeal::~EncryptThenMacSymSeal() {
    WipeMacKeys();
    // Release runs once per seal object; the original and its clones may go in any order, and the
    // last one deletes the window.
    if (m_window != nullptr && m_window->Release() == 0)
        delete m_window;
}

void EncryptThenMacSymSeal::WipeMacKeys() {
    Wipe(m_recvMacKey);
    Wipe(m_sendMacKey);
}

void EncryptThenMacSymSeal::DeriveKeys(const void* material, uint32_t len) {
    const auto* bytes = static_cast<const unsigned char*>(material);
    if (bytes == nullptr && len != 0)
        throw SymSealException(VQCRYPTO_ERR_INVALID_ARGUMENT);
    // Empty material is refused here too, since all_of is true for an empty range.
    if (std::all_of(bytes, bytes + len, [](unsigned char b) { return b == 0; }))
        throw SymSealException(VQCRYPTO_ERR_ZERO_KEY);
    unsigned keySize = 0;
    VQCRYPTO_STATUS status = vqcrypto_sym_get_key_size_in_bytes(m_cipherAlg, &keySize);
    if (status != VQCRYPTO_OK)
        throw SymSealException(status);
    if (len < keySize)
        throw SymSealException(VQCRYPTO_ERR_BUFFER_TOO_SMALL);

    // With a 32-byte cipher key this makes 160 bytes: 0-31 the cipher key, 32-95 the first MAC
    // key, 96-159 the second.
    std::vector<unsigned char> derived(keySize + 2 * kMacSize);
    // Each guard is declared after the vector it wipes, so it runs before that memory is freed,
    // also when a later step throws.
    struct WipeOnExit {
        std::vector<unsigned char>& v;
        ~WipeOnExit() { Wipe(v); }
    } wipeDerived{derived};
    status = vqcrypto_hash_generate_mask(VQCRYPTO_HASH_SHA2_512, len, bytes,
                                         static_cast<unsigned>(derived.size()), derived.data());
    if (status != VQCRYPTO_OK)
        throw SymSealException(status);

    std::vector<unsigned char> cipherKey(derived.begin(), derived.begin() + keySize);
    WipeOnExit wipeKey{cipherKey};
    // Translated because ResetKey turns only SymSealException and bad_alloc into a status.
    try {
        m_cipher.SetKey(m_cipherAlg, cipherKey);
    } catch (const SymCipherException& e) {
        throw SymSealException(e.Code());
    }
    WipeMacKeys();
    auto first = derived.begin() + keySize;
    auto second = first + kMacSize;
    // The two ends need different roles, exactly one of them 1, so that one side's send key is the
    // other's receive key. A message returned to its own sender then fails the MAC check.
    std::vector<unsigned char>& firstKey = m_role == 1 ? m_recvMacKey : m_sendMacKey;
    std::vector<unsigned char>& secondKey = m_role == 1 ? m_sendMacKey : m_recvMacKey;
    firstKey.assign(first, second);
    secondKey.assign(second, second + kMacSize);
}

// Padding is never zero: with 16-byte blocks, 10 bytes give 16 + 16 + 10 + 6 + 64 = 112, while 16
// bytes get a whole extra block, 128 in all. The 64-bit sum cannot wrap for a large len, which
// lets Seal detect the overflow.
uint64_t EncryptThenMacSymSeal::GetSealedSize(uint32_t len) {
    uint64_t padding = m_blockSize - ((kHeaderSize + uint64_t{len}) % m_blockSize);
    return m_blockSize + kHeaderSize + uint64_t{len} + padding + kMacSize;
}

// An upper bound that still counts the padding: 112 gives 16 for a 10-byte plaintext. The caller
// must pass at least the three subtracted sizes, or the unsigned result wraps.
uint32_t EncryptThenMacSymSeal::GetMaxUnsealedSize(uint32_t sealedLen) {
    return sealedLen - m_blockSize - kHeaderSize - kMacSize;
}

VQCRYPTO_STATUS EncryptThenMacSymSeal::Seal(uint32_t len, const void* in, uint32_t capacity,
                                            uint32_t* outLen, void* out) {
    if (outLen == nullptr || out == nullptr || (in == nullptr && len != 0))
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    uint64_t sealed = GetSealedSize(len);
    if (sealed > std::numeric_limits<uint32_t>::max())
        return VQCRYPTO_ERR_SEAL_TOO_BIG;
    if (capacity < sealed)
        return VQCRYPTO_ERR_BUFFER_TOO_SMALL;

    unsigned char header[kHeaderSize];
    // Taken only after the argument and size checks, so a call refused by them uses up no number.
    int64_t number = m_window->NextSequence();
    PutBe64(header, number);
    PutBe64(header + 8, m_previous);
    m_previous = number;  // used up even when a later step fails

    auto* output = static_cast<unsigned char*>(out);
    std::vector<unsigned char> iv(m_blockSize);
    VQCRYPTO_STATUS status = vqcrypto_rng_get_random_bytes(m_rng, m_blockSize, iv.data());
    if (status != VQCRYPTO_OK)
        return status;  // never seal under an IV that is not random

    // Everything before the MAC: IV, header, payload and padding, 48 of the 112 bytes for a
    // 10-byte plaintext.
    uint32_t bodyEnd = static_cast<uint32_t>(sealed) - kMacSize;
    vqcrypto_sym_handle* handle = nullptr;
    try {
        m_cipher.CreateEncryptHandle(iv.data(), &handle);
        unsigned written = 0;
        m_cipher.Encrypt(&handle, kHeaderSize, header, &written, bodyEnd, output, false);
        unsigned offset = written;
        // Continues the same CBC chain behind the header; the final flag ends the message, so the
        // padding is added here.
        m_cipher.Encrypt(&handle, len, in, &written, bodyEnd - offset, output + offset, true);
        offset += written;
        // The MAC is written at bodyEnd, so the two calls together must have filled exactly that
        // many bytes, IV included.
        if (offset != bodyEnd) {
            SymCipher::DestroyHandle(&handle);
            return VQCRYPTO_ERR_DATA_LENGTH;
        }
    } catch (const SymCipherException& e) {
        SymCipher::DestroyHandle(&handle);
        return e.Code();
    }
    OPENSSL_cleanse(header, sizeof header);

    unsigned macLen = kMacSize;
    // Computed over the finished ciphertext with the IV in front, so a change to either is noticed
    // before decryption.
    status = vqcrypto_hmac_message(VQCRYPTO_HMAC_SHA2_512, m_sendMacKey.data(),
                                   static_cast<unsigned>(m_sendMacKey.size()), output, bodyEnd,
                                   output + bodyEnd, &macLen);
    if (status != VQCRYPTO_OK)
        return status;
    *outLen = static_cast<uint32_t>(sealed);
    return VQCRYPTO_OK;
}

VQCRYPTO_STATUS EncryptThenMacSymSeal::Unseal(uint32_t len, const void* in, uint32_t capacity,
                                              uint32_t* outLen, void* out) {
    if (in == nullptr || outLen == nullptr || (out == nullptr && capacity != 0))
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    if (len < kHeaderSize + m_blockSize + kMacSize)
        return VQCRYPTO_ERR_BUFFER_TOO_SMALL;
    const auto* input = static_cast<const unsigned char*>(in);
    uint32_t bodyLen = len - kMacSize;

    unsigned char mac[kMacSize];
    unsigned macLen = kMacSize;
    VQCRYPTO_STATUS status = vqcrypto_hmac_message(VQCRYPTO_HMAC_SHA2_512, m_recvMacKey.data(),
                                                   static_cast<unsigned>(m_recvMacKey.size()),
                                                   input, bodyLen, mac, &macLen);
    if (status != VQCRYPTO_OK)
        return status;
    // CRYPTO_memcmp takes the same time wherever the first difference lies, so timing does not
    // tell how much of a forged MAC was right.
    if (CRYPTO_memcmp(mac, input + bodyLen, kMacSize) != 0)
        return VQCRYPTO_ERR_DIGEST_MISMATCH;

    vqcrypto_sym_handle* handle = nullptr;
    try {
        unsigned char header[kHeaderSize];
        unsigned written = 0;
        m_cipher.CreateDecryptHandle(&handle);
        // The IV travels at the front of the input, so one block more goes in than comes out. Only
        // the header is decrypted at this point, leaving out untouched until the window has
        // agreed.
        m_cipher.Decrypt(&handle, m_blockSize + kHeaderSize, input, &written, kHeaderSize, header,
                         false);
        if (written != kHeaderSize) {
            SymCipher::DestroyHandle(&handle);
            return VQCRYPTO_ERR_DATA_LENGTH;
        }
        // Must stay behind the MAC check, or forged numbers could move the shared window.
        // Acceptance records the number, so the same message is refused when it is presented
        // again.
        uint32_t refused = m_window->Accept(GetBe64(header), GetBe64(header + 8));
        if (refused != 0) {
            SymCipher::DestroyHandle(&handle);
            return refused;
        }
        m_cipher.Decrypt(&handle, bodyLen - m_blockSize - kHeaderSize,
                         input + m_blockSize + kHeaderSize, &written, capacity, out, true);
        *outLen = written;
    } catch (const SymCipherException& e) {
        SymCipher::DestroyHandle(&handle);
        return e.Code();
    }
    return VQCRYPTO_OK;
}

VQCRYPTO_STATUS EncryptThenMacSymSeal::SealBuffer(const std::vector<unsigned char>& in,
                                                  std::vector<unsigned char>& out) {
    return SealIntoVector(*this, in, out);
}

VQCRYPTO_STATUS EncryptThenMacSymSeal::UnsealBuffer(const std::vector<unsigned char>& in,
                                                    std::vector<unsigned char>& out) {
    // Shorter input would make the subtraction in GetMaxUnsealedSize wrap, so it is turned away
    // before the helper is called.
    if (in.size() < kHeaderSize + m_blockSize + kMacSize)
        return VQCRYPTO_ERR_BUFFER_TOO_SMALL;
    return UnsealIntoVector(*this, in, out);
}

// The copy starts with the same previous number. If the last one was 5, the original may send 6
// and the clone 7, both naming 5 as predecessor, which the receiving window accepts once 5 has
// arrived.
ISymmetricSeal* EncryptThenMacSymSeal::Clone(VQCRYPTO_STATUS* code) {
    try {
        auto* copy = new EncryptThenMacSymSeal(*this);
        if (code != nullptr)
            *code = VQCRYPTO_OK;
        return copy;
    } catch (const SymCipherException& e) {
        if (code != nullptr)
            *code = e.Code();
    } catch (const std::bad_alloc&) {
        if (code != nullptr)
            *code = VQCRYPTO_ERR_NO_MEMORY;
    }
    return nullptr;
}

VQCRYPTO_STATUS EncryptThenMacSymSeal::DuplicateKey(vqcrypto_sym_key** key) {
    return m_cipher.DuplicateKey(key);
}

void EncryptThenMacSymSeal::ClearKey() {
    WipeMacKeys();
    m_cipher.DestroyKey();
}

// The old keys are gone even when the new material is refused. The window and the previous number
// are kept, so numbering continues across a key change.
VQCRYPTO_STATUS EncryptThenMacSymSeal::ResetKey(const void* material, uint32_t len) {
    ClearKey();
    try {
        DeriveKeys(material, len);
    } catch (const SymSealException& e) {
        return e.Code();
    } catch (const std::bad_alloc&) {
        return VQCRYPTO_ERR_NO_MEMORY;
    }
    return VQCRYPTO_OK;
}
