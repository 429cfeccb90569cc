#pragma once
// The encryptor of a message's elements part, and the rule by which both
// ends of a connection choose it from the message header.
//
// The encrypted form (both keyed encryptors): the elements text sealed with
// AES-128 in CBC mode, a random 16-byte initialisation vector first, then the
// encryption of the text followed by its SHA-1 digest with PKCS #7 padding,
// written as upper-case hexadecimal: 32 x (floor((n + 36) / 16) + 1)
// characters for n bytes. Decryption takes either case, checks the padding
// and the digest and returns the text up to its first zero byte.
//
// Plaintexts are secrets (they carry passwords): they go in and out as
// wiping strings and pass through wiped buffers. Failures raise
// CKWDProtocolFailEncryptDecrypt with 012E (encrypting) or 013E (decrypting)
// and the library's reason. An encryptor serves one connection (its
// exchanges one after another) on one thread; the message that uses it does
// not own it.

#include <string_view>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/destructablestring.h"

class CKWDEncDecBase {
public:
    // The encryptor a message header asks for.
    enum class EKind {
        kPlain,              // version 500 or lower: no encryption
        kConstKey,           // 501-720 with both information bits: the constant key
        kVarKeyHostAndPort,  // 721-72020: key from host name and port (marker on retry)
        kVarKeyPort,         // above 72020: key from the port
        kNone,               // above 500 with a bit missing: no encryptor exists
    };

    virtual ~CKWDEncDecBase();
    // The sealed text of `text` (its characters up to a zero byte count),
    // read where it lies (the writer's wiped text).
    virtual Stringic EncryptText(std::string_view text) = 0;
    Stringic EncryptMessage(destructablestring const& text) {
        return EncryptText(std::string_view(text.Cstr(), text.Length()));
    }
    // The plaintext of the sealed text `text`, read where it lies (a
    // message's tree holds it): its characters up to a zero byte count.
    virtual destructablestring DecryptText(std::string_view text) = 0;
    destructablestring DecryptMessage(Stringic const& text) {
        return DecryptText(std::string_view(text.Cstr(), text.Length()));
    }

    // The choice for a header's protocol version and information bits (only
    // the low eight bits of the information count).
    static EKind SelectEncryptor(int protocolVersion, int protocolInfo);
};

// Leaves the text unchanged both ways (messages of version 500 or lower).
class CKWDEncDecPlain : public CKWDEncDecBase {
public:
    Stringic EncryptText(std::string_view text) override;
    destructablestring DecryptText(std::string_view text) override;
};

struct vqcrypto_symseal_handle;

// An encryptor's seal handle: made from the key texts at its first use and
// kept, with the key derived from them and its cipher contexts, until Drop or
// the end of its owner (the key wiped then). The key of one material is
// derived once, however many messages the encryptor seals and unseals. Like
// every object of the cryptography library it must be released before the
// library stops (vqcrypto_shutdown).
class CKWDKeptSeal {
public:
    CKWDKeptSeal() = default;
    ~CKWDKeptSeal();
    CKWDKeptSeal(CKWDKeptSeal const&) = delete;
    CKWDKeptSeal& operator=(CKWDKeptSeal const&) = delete;

    // The next use derives the key again (the material changed).
    void Drop();

    // One encryption or decryption under the key of `texts` (null, count 0:
    // the library's constant key), read only when no handle is kept. Raise
    // 012E and 013E as described above; `unit` is recorded in the exception.
    Stringic Seal(std::string_view text, void const* texts, int count, char const* unit);
    destructablestring Unseal(std::string_view text, void const* texts, int count,
                              char const* unit);

private:
    vqcrypto_symseal_handle* Handle(void const* texts, int count, char const* format,
                                    char const* unit);

    vqcrypto_symseal_handle* m_seal = nullptr;
};
