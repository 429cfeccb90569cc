#include "KeywardProtocol/CKWDEncDecBase.h"

#include <string.h>

#include <climits>
#include <memory>

#include "Cryptolib/vqcrypto_constkey.h"
#include "Cryptolib/vqcrypto_symseal.h"
#include "KeywardProtocol/CKWDHeader.h"
#include "KeywardProtocol/CKWDProtocolExceptions.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGDestructableBuffer.h"

namespace {

constexpr int kAes128 = 1;
constexpr int kReasonSize = 257;
// The frame room of one message's text: the messages of an exchange are
// short, and a longer one takes the heap.
constexpr std::size_t kInlineText = 4096;

using Slots = char const (*)[VQCRYPTO_KEY_TEXT_SLOT];

[[noreturn]] void Fail(char const* format, char const* reason, char const* unit, int line) {
    KWDRaise<CKWDProtocolFailEncryptDecrypt>("CKWDProtocolFailEncryptDecrypt", kKWDStaticClass,
                                             StFormatMsg(format, reason), -1, unit, line);
}

}  // namespace

CKWDEncDecBase::~CKWDEncDecBase() = default;

CKWDEncDecBase::EKind CKWDEncDecBase::SelectEncryptor(int protocolVersion, int protocolInfo) {
    if (protocolVersion <= CKWDHeader::PROTOCOL_VERSION_BEFORE_ENCRYPTION)
        return EKind::kPlain;
    int const bits = CKWDHeader::ENCRYPTION_ALGO_AES | CKWDHeader::KEY_SIZE_128;
    if ((protocolInfo & 0xFF & bits) != bits)
        return EKind::kNone;
    if (protocolVersion <= CKWDHeader::PROTOCOL_VERSION_BEFORE_VARIENT_KEY_ENCRYPTION)
        return EKind::kConstKey;
    if (protocolVersion <= CKWDHeader::PROTOCOL_VERSION_BEFORE_REMOVE_HOSTNAME_ENCRYPTION)
        return EKind::kVarKeyHostAndPort;
    return EKind::kVarKeyPort;
}

Stringic CKWDEncDecPlain::EncryptText(std::string_view text) {
    return Stringic(text.data(), static_cast<unsigned>(text.size()));
}

destructablestring CKWDEncDecPlain::DecryptText(std::string_view text) {
    return destructablestring(text.data(), static_cast<unsigned>(text.size()));
}

CKWDKeptSeal::~CKWDKeptSeal() {
    Drop();
}

void CKWDKeptSeal::Drop() {
    vqcrypto_symseal_destroy_handle(&m_seal);
}

vqcrypto_symseal_handle* CKWDKeptSeal::Handle(void const* texts, int count, char const* format,
                                              char const* unit) {
    if (m_seal != nullptr)
        return m_seal;
    char reason[kReasonSize] = {};
    if (ConstOpenSeal(kAes128, static_cast<Slots>(texts), count, &m_seal, kReasonSize, reason) !=
        0) {
        Drop();
        Fail(format, reason, unit, __LINE__);
    }
    return m_seal;
}

Stringic CKWDKeptSeal::Seal(std::string_view text, void const* texts, int count, char const* unit) {
    // The text up to a zero byte, as a string's characters are.
    std::size_t const length = strnlen(text.data(), text.size());
    if (length > static_cast<unsigned>(INT_MAX - 108) / 3)
        Fail(KWD_MSG_012E, "Message too large", unit, __LINE__);
    vqcrypto_symseal_handle* const seal = Handle(texts, count, KWD_MSG_012E, unit);
    // The hex output and its NUL: twice the sealed size, and one. It is the
    // sealed text, no secret: it needs no wiping storage.
    unsigned sealedSize = 0;
    if (vqcrypto_symseal_get_exact_size(seal, static_cast<unsigned>(length), &sealedSize) !=
            VQCRYPTO_OK ||
        sealedSize > (UINT_MAX - 1) / 2)
        Fail(KWD_MSG_012E, "Message too large", unit, __LINE__);
    std::size_t const size = 2ul * sealedSize + 1;
    char inlineOutput[kInlineText];
    std::unique_ptr<char[]> heapOutput;
    char* const output = size <= sizeof(inlineOutput)
                             ? inlineOutput
                             : (heapOutput.reset(new char[size]), heapOutput.get());
    char reason[kReasonSize] = {};
    unsigned outputLength = 0;
    int const rc =
        ConstSealWith(seal, text.data(), static_cast<int>(length), static_cast<unsigned>(size),
                      output, &outputLength, kReasonSize, reason);
    if (rc != 0)
        Fail(KWD_MSG_012E, reason, unit, __LINE__);
    return Stringic(output, outputLength);
}

destructablestring CKWDKeptSeal::Unseal(std::string_view text, void const* texts, int count,
                                        char const* unit) {
    vqcrypto_symseal_handle* const seal = Handle(texts, count, KWD_MSG_013E, unit);
    if (text.size() > UINT_MAX - 1)
        Fail(KWD_MSG_013E, "The text cannot be unsealed", unit, __LINE__);
    // The plaintext is never longer than the sealed bytes, half the hex
    // text; the library asks for room of three cipher blocks beyond them
    // (at most 32 bytes each). It refuses an empty text.
    // Wiped on every path: in the frame (explicitly) or in a wiping buffer.
    std::size_t const size = text.size() / 2 + 3 * 32 + 1;
    char inlineOutput[kInlineText];
    std::unique_ptr<CQZGDestructableBuffer> heapOutput;
    if (size > sizeof(inlineOutput))
        heapOutput = std::make_unique<CQZGDestructableBuffer>(static_cast<unsigned long>(size));
    char* const output = heapOutput != nullptr ? static_cast<char*>(*heapOutput) : inlineOutput;
    struct Wipe {
        char* data;
        std::size_t size;
        ~Wipe() { explicit_bzero(data, size); }
    } const wipe{inlineOutput, heapOutput != nullptr ? 0 : size};
    char reason[kReasonSize] = {};
    unsigned outputLength = 0;
    int const rc =
        ConstUnsealWith(seal, text.data(), static_cast<unsigned>(text.size()),
                        static_cast<unsigned>(size), output, &outputLength, kReasonSize, reason);
    if (rc != 0)
        Fail(KWD_MSG_013E, reason[0] != '\0' ? reason : "The text cannot be unsealed", unit,
             __LINE__);
    // The library may leave digest and padding bytes after the plaintext:
    // the text ends at the length it reported, or at a zero byte before it.
    return destructablestring(output, outputLength);
}
