/*
 * Finds, creates and deletes secret keys in a PKCS#11 token and encrypts with them inside the
 * module. A key handle starts empty, is attached to a token object by vqcrypto_pkcs11_v2_find_key,
 * and is then accepted by the cipher functions, which meet in enterWithKey and runCipher. Sealing
 * builds on these with a SHA-1 digest, a fresh IV and padded CBC, and the randomness files build
 * on sealing. The provider must have an open session, usually logged on, before the module is
 * asked for anything; its last_rv carries the module's code.
 */
#include "Cryptolib/vqcrypto_pkcs11_v2_key.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <openssl/crypto.h>

#include "Cryptolib/vqcrypto_hash.h"
#include "Cryptolib/vqcrypto_init.h"
#include "Cryptolib/vqcrypto_io.h"
#include "Cryptolib/vqcrypto_pkcs11_attr.h"
#include "Cryptolib/vqcrypto_pkcs11_internal.h"
#include "Cryptolib/vqcrypto_pkcs11_v2.h"
#include "Cryptolib/vqcrypto_provider.h"
#include "Cryptolib/vqcrypto_rng.h"
#include "VQOSLib/xdescriptorunix.h"

// A reference to an object in the module, not the key itself: freeing this struct leaves the token
// key in place. key_type and block_len have meaning only while attached is set.
struct vqcrypto_pkcs11_v2_key {
    CK_OBJECT_HANDLE object;  // all bits set until a key is attached
    int attached;
    CK_KEY_TYPE key_type;
    unsigned block_len;  // 8 triple DES, 16 AES
};

namespace {

// A value of its own for "no key yet", since the zero left by calloc would not be told apart from
// a handle number by looking at it.
constexpr CK_OBJECT_HANDLE kNoObject = ~CK_OBJECT_HANDLE{0};
constexpr unsigned kDigestLen = 20;  // SHA-1
constexpr unsigned kRandomFileBytes = 1024;
// Room for the sealed form of a randomness file. 1024 bytes plus the 20-byte digest are 1044; AES
// pads that to 1056 and the IV makes 1072, triple DES gives 1048 + 8 = 1056.
constexpr unsigned kSealedRandomCapacity = 2048;

// Not const because the attribute structure of PKCS#11 holds a plain void pointer. The templates
// point at these two objects, so they need static lifetime and must not be changed.
CK_BBOOL kTrue = CK_TRUE;
CK_BBOOL kFalse = CK_FALSE;

// Narrows PKCS#11's unsigned long values to the int that %d and the precision of %.*s expect; the
// results go to trace lines and not into calculations.
int asInt(CK_ULONG value) {
    return static_cast<int>(value);
}

// The module call `call` failed: its name, the session and the module's code.
void logCallFailed(const char* call, const vqcrypto_pkcs11_v2_provider* p) {
    vqcrypto_log_message("%s failed, Session=%d, Rv:%d", call, asInt(p->session),
                         asInt(p->last_rv));
}

using vqcrypto_pkcs11::attr;

// Mechanisms per key type: ECB, CBC, CBC with padding.
struct KeyMechanisms {
    CK_KEY_TYPE type;
    unsigned block_len;
    CK_MECHANISM_TYPE ecb, cbc, cbc_pad;
};
// The cipher functions draw mechanism and block length from the same row, so the IV size cannot
// disagree with the algorithm. A further key type needs a row here before enterWithKey lets it
// through.
const KeyMechanisms kKeyMechanisms[] = {
    {CKK_DES3, 8, CKM_DES3_ECB, CKM_DES3_CBC, CKM_DES3_CBC_PAD},
    {CKK_AES, 16, CKM_AES_ECB, CKM_AES_CBC, CKM_AES_CBC_PAD},
};
// Null for a type without a row; callers must test for it.
const KeyMechanisms* mechanismsOf(CK_KEY_TYPE type) {
    for (const KeyMechanisms& m : kKeyMechanisms) {
        if (m.type == type)
            return &m;
    }
    return nullptr;
}

// Key type of a library algorithm number (2 AES-256, 3 triple DES), or false.
bool keyTypeOfAlg(int alg, CK_KEY_TYPE* type) {
    // *type is written only when true is returned.
    if (alg == VQCRYPTO_SYM_AES_256) {
        *type = CKK_AES;
        return true;
    }
    if (alg == VQCRYPTO_SYM_3DES_VQ16) {
        *type = CKK_DES3;
        return true;
    }
    return false;
}

// ecb is the one mode without an IV; cbc leaves the input unpadded, so the module expects whole
// blocks, and cbc_pad accepts any length.
enum class Mode { ecb, cbc, cbc_pad };

// Opening of the operations that take a key: recovery and handle checks, then
// an attached key of a known type. 0 when the operation may go on.
unsigned enterWithKey(const char* function, vqcrypto_pkcs11_v2_provider* p,
                      const vqcrypto_pkcs11_v2_key* key, const KeyMechanisms** mechanisms) {
    // The provider is checked before the key, so recovery is reported even when the key is missing
    // as well.
    if (unsigned s = vqcrypto_pkcs11_v2_enter(function, p))
        return s;
    if (key == nullptr || key->attached == 0) {
        vqcrypto_log_message("%s failed: no key attached", function);
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    *mechanisms = mechanismsOf(key->key_type);
    // vqcrypto_pkcs11_v2_find_key attaches a key of any type it finds, so a key of a type outside
    // the table arrives here attached and is turned away at this point.
    if (*mechanisms == nullptr)
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    return VQCRYPTO_OK;
}

// One C_EncryptInit + C_Encrypt (or the decryption twins) from `in` to `out`.
unsigned runCipher(vqcrypto_pkcs11_v2_provider* p, const vqcrypto_pkcs11_v2_key* key,
                   const KeyMechanisms& mechanisms, Mode mode, bool encrypt,
                   const unsigned char* iv, CK_ULONG iv_len, const unsigned char* in,
                   CK_ULONG in_len, unsigned char* out, CK_ULONG* out_len) {
    // Zeroed so that ECB, which takes no parameter, passes a null pointer and length 0.
    CK_MECHANISM mechanism{};
    mechanism.mechanism = mode == Mode::ecb   ? mechanisms.ecb
                          : mode == Mode::cbc ? mechanisms.cbc
                                              : mechanisms.cbc_pad;
    if (mode != Mode::ecb) {
        // The mechanism refers to the caller's IV without copying it. The casts here and on the
        // input are needed because the PKCS#11 prototypes lack const.
        mechanism.pParameter = const_cast<unsigned char*>(iv);
        mechanism.ulParameterLen = iv_len;
    }
    const char* name = encrypt ? "Encrypt" : "Decrypt";
    vqcrypto_log_message("C_%sInit executing on SessionId=%d, Key Handle: %d", name,
                         asInt(p->session), asInt(key->object));
    // Init binds key and mechanism to the session and the following call works on that state, so
    // no other cipher call may run on this session in between.
    p->last_rv = encrypt ? p->pckfn->C_EncryptInit(p->session, &mechanism, key->object)
                         : p->pckfn->C_DecryptInit(p->session, &mechanism, key->object);
    if (p->last_rv != CKR_OK) {
        vqcrypto_log_message("C_%sInit failed, SessionId=%d, Key Handle: %d, Rv:%d", name,
                             asInt(p->session), asInt(key->object), asInt(p->last_rv));
        return VQCRYPTO_PKCS11_CALL_FAILED;
    }
    vqcrypto_log_message("C_%s executing on SessionId=%d", name, asInt(p->session));
    auto* input = const_cast<unsigned char*>(in);
    // *out_len goes in as the capacity of out and comes back as the number of bytes written, so
    // callers must set it beforehand.
    p->last_rv = encrypt ? p->pckfn->C_Encrypt(p->session, input, in_len, out, out_len)
                         : p->pckfn->C_Decrypt(p->session, input, in_len, out, out_len);
    if (p->last_rv != CKR_OK) {
        vqcrypto_log_message("C_%s failed, SessionId=%d, Rv:%d", name, asInt(p->session),
                             asInt(p->last_rv));
        return VQCRYPTO_PKCS11_CALL_FAILED;
    }
    return VQCRYPTO_OK;
}

// One block of fresh randomness from random-generator algorithm 1.
unsigned freshIv(unsigned char* iv, unsigned len) {
    // The generator is opened for this one IV and closed again whether or not the draw worked; the
    // status returned is that of the draw. A caller must not use iv after a failure.
    vqcrypto_rng_handle* rng = nullptr;
    unsigned s = vqcrypto_rng_init(VQCRYPTO_RNG_OPENSSL, &rng);
    if (s != VQCRYPTO_OK)
        return s;
    s = vqcrypto_rng_get_random_bytes(rng, len, iv);
    vqcrypto_rng_shutdown(&rng);
    return s;
}

unsigned sha1(const unsigned char* data, CK_ULONG len, unsigned char* digest) {
    vqcrypto_hash_handle* h = nullptr;
    unsigned s = vqcrypto_hash_init(VQCRYPTO_HASH_SHA1, &h);
    if (s != VQCRYPTO_OK)
        return s;
    s = vqcrypto_hash_update(h, static_cast<unsigned>(len), data);
    unsigned got = 0;
    // The final call takes the address of h, so h is looked at again before the shutdown; after a
    // failed update it still holds the open hash and has to be closed there.
    if (s == VQCRYPTO_OK)
        s = vqcrypto_hash_final(&h, kDigestLen, &got, digest);
    if (h != nullptr)
        vqcrypto_hash_shutdown(&h);
    // A digest of another length would leave part of the caller's 20 bytes unset, so it is turned
    // into an error.
    if (s == VQCRYPTO_OK && got != kDigestLen)
        s = VQCRYPTO_ERR_INVALID_ARGUMENT;
    return s;
}

// IV || CBC (optionally padded) of `in` under a fresh IV.
unsigned ivPrefixedEncrypt(vqcrypto_pkcs11_v2_provider* p, const vqcrypto_pkcs11_v2_key* key,
                           const KeyMechanisms& m, Mode mode, const unsigned char* in,
                           CK_ULONG in_len, unsigned char* out, CK_ULONG* out_len) {
    CK_ULONG block = m.block_len;
    // Padding adds 1 to block bytes, a whole block when the input already fits. With AES, 25 bytes
    // give (25 / 16 + 1) * 16 = 32 and 32 bytes give 48; without padding the length stays as it
    // is.
    CK_ULONG cipher_len = mode == Mode::cbc_pad ? (in_len / block + 1) * block : in_len;
    // Written as a subtraction so that block + cipher_len cannot wrap around; the first comparison
    // makes the subtraction valid. With block 16 and 32 bytes of ciphertext a capacity of 47 is
    // refused and 48 passes. *out_len is not updated on refusal.
    if (*out_len < block || *out_len - block < cipher_len)
        return VQCRYPTO_ERR_BUFFER_TOO_SMALL;
    unsigned char iv[16];
    unsigned s = freshIv(iv, m.block_len);
    if (s != VQCRYPTO_OK)
        return s;
    // Capacity behind the IV on the way in, ciphertext length on the way out.
    CK_ULONG room = *out_len - block;
    s = runCipher(p, key, m, mode, true, iv, block, in, in_len, out + block, &room);
    if (s != VQCRYPTO_OK)
        return s;
    // The IV goes in front last, after the encryption has succeeded; the decrypting functions read
    // it from there. *out_len then counts both parts.
    memcpy(out, iv, block);
    *out_len = room + block;
    return VQCRYPTO_OK;
}

// Finds the objects of a template: C_FindObjectsInit, one C_FindObjects for
// up to `max` objects, C_FindObjectsFinal. `before_final` runs between the
// search and the final call (with the objects found) and may set a status.
template <typename BeforeFinal>
unsigned findObjects(vqcrypto_pkcs11_v2_provider* p, CK_ATTRIBUTE* tmpl, CK_ULONG count,
                     CK_OBJECT_HANDLE* found, CK_ULONG max, CK_ULONG* found_count,
                     BeforeFinal before_final) {
    // Init opens a search on the session. If it fails there is none to close, so this path returns
    // without the final call.
    p->last_rv = p->pckfn->C_FindObjectsInit(p->session, tmpl, count);
    if (p->last_rv != CKR_OK) {
        logCallFailed("C_FindObjectsInit", p);
        return VQCRYPTO_PKCS11_CALL_FAILED;
    }
    unsigned status = before_final(found, max, found_count);
    vqcrypto_log_message("C_FindObjectsFinal executing on SessionId=%d", asInt(p->session));
    // Runs whatever before_final returned: a search left open would make the next
    // C_FindObjectsInit on this session fail with CKR_OPERATION_ACTIVE.
    CK_RV final_rv = p->pckfn->C_FindObjectsFinal(p->session);
    if (final_rv != CKR_OK) {
        // A failed close replaces both the status and last_rv of the search. When the close
        // succeeds, last_rv still belongs to the last call made in before_final.
        p->last_rv = final_rv;
        vqcrypto_log_message("C_FindObjectsFinal failed, SessionId=%d, Rv:%d", asInt(p->session),
                             asInt(final_rv));
        return VQCRYPTO_PKCS11_CALL_FAILED;
    }
    return status;
}

// What both ways of loading a secret key check first, and the creation
// trace they both write: 0 with *type set, or the refusal (recovery in
// place; unusable provider, unknown algorithm, no label or no value).
unsigned startKeyLoad(const char* fn, vqcrypto_pkcs11_v2_provider* p, int alg, const char* label,
                      CK_ULONG label_len, const unsigned char* key_bytes, CK_KEY_TYPE* type) {
    if (vqcrypto_pkcs11_v2_recovery_in_place())
        return VQCRYPTO_PKCS11_RECOVERY_IN_PLACE;
    // The order counts: an unusable provider stops the test before the algorithm is translated.
    // The key length is not judged here; it is left to the module.
    if (!vqcrypto_pkcs11_v2_usable(p) || !keyTypeOfAlg(alg, type) || label == nullptr ||
        key_bytes == nullptr) {
        vqcrypto_pkcs11_v2_log_param_failure(fn, p, "nKeyType=%d", alg);
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    CK_OBJECT_CLASS cls = CKO_SECRET_KEY;
    // The trace lists the attributes but leaves the key value out. The label is printed with a
    // precision, so it needs no terminating zero.
    vqcrypto_log_message(
        "C_CreateObject executing on SessionId=%d: CKA_CLASS=%d, CKA_KEY_TYPE=%d, CKA_TOKEN=%p, "
        "CKA_LABEL=%.*s, CKA_SENSITIVE=%d, CKA_EXTRACTABLE=%d, CKA_ENCRYPT=%d, CKA_DECRYPT=%d",
        asInt(p->session), asInt(cls), asInt(*type), static_cast<void*>(&kTrue), asInt(label_len),
        label, kTrue, kFalse, kTrue, kTrue);
    return VQCRYPTO_OK;
}

// Destroys the session objects of a transport exchange; failures are only
// logged (the objects vanish with the session anyway).
void destroyTransport(vqcrypto_pkcs11_v2_provider* p, CK_OBJECT_HANDLE object) {
    // Lets the caller pass its handles without knowing how far the exchange got: an object that
    // was not created still holds CK_INVALID_HANDLE.
    if (object == CK_INVALID_HANDLE)
        return;
    // The result stays in a local variable so that cleaning up does not overwrite the last_rv of
    // the exchange.
    CK_RV rv = p->pckfn->C_DestroyObject(p->session, object);
    if (rv != CKR_OK) {
        vqcrypto_log_message("C_DestroyObject failed, SessionId=%d, Key Object=%d, Rv:%d",
                             asInt(p->session), asInt(object), asInt(rv));
    }
}

}  // namespace

// The new key is empty: attached is 0, so the cipher functions refuse it until
// vqcrypto_pkcs11_v2_find_key has succeeded with it.
VQCRYPTO_STATUS vqcrypto_pkcs11_v2_key_init(vqcrypto_pkcs11_v2_key** out) {
    if (out == nullptr)
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    auto* key = static_cast<vqcrypto_pkcs11_v2_key*>(calloc(1, sizeof(vqcrypto_pkcs11_v2_key)));
    if (key == nullptr)
        return VQCRYPTO_ERR_NO_MEMORY;
    key->object = kNoObject;
    *out = key;
    return VQCRYPTO_OK;
}

// Gives back the memory only. The token object stays and can be found again;
// vqcrypto_pkcs11_v2_delete_key is what removes it.
VQCRYPTO_STATUS vqcrypto_pkcs11_v2_key_free(vqcrypto_pkcs11_v2_key** key) {
    if (key == nullptr || *key == nullptr)
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    free(*key);
    *key = nullptr;
    return VQCRYPTO_OK;
}

// Tells whether a search has attached a key; the module is not asked whether the object still
// exists.
int vqcrypto_pkcs11_v2_is_valid_key_handle(vqcrypto_pkcs11_v2_key* key) {
    return key != nullptr ? key->attached : 0;
}

// Three kinds of answer share the int: 2 or 3 for the algorithm, -1 for a key that is unattached
// or of another type, and the invalid-argument status 11 for a null pointer.
int vqcrypto_pkcs11_v2_get_key_alg_id(vqcrypto_pkcs11_v2_key* key) {
    if (key == nullptr)
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    if (key->attached != 0 && key->key_type == CKK_DES3)
        return VQCRYPTO_SYM_3DES_VQ16;
    if (key->attached != 0 && key->key_type == CKK_AES)
        return VQCRYPTO_SYM_AES_256;
    return -1;
}

VQCRYPTO_STATUS vqcrypto_pkcs11_v2_get_key_last_generation(vqcrypto_pkcs11_v2_provider* p,
                                                           const char* label, CK_ULONG label_len,
                                                           unsigned char* generation) {
    const char* fn = "vqcrypto_pkcs11_v2_get_key_last_generation";
    if (unsigned s = vqcrypto_pkcs11_v2_enter(fn, p))
        return s;
    if (label == nullptr || generation == nullptr)
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    CK_OBJECT_CLASS cls = CKO_SECRET_KEY;
    // Keys of successive generations share one label and differ in CKA_ID, so the ID is left out
    // of the search and read from each match.
    CK_ATTRIBUTE tmpl[] = {attr(CKA_CLASS, cls), attr(CKA_TOKEN, kTrue),
                           attr(CKA_LABEL, label, label_len)};
    vqcrypto_log_message(
        "C_FindObjectsInit executing on SessionId=%d: CKA_CLASS=%d, CKA_TOKEN=%d, CKA_LABEL=%.*s ",
        asInt(p->session), asInt(cls), kTrue, asInt(label_len), label);
    unsigned char latest = 0;
    CK_OBJECT_HANDLE found[1];
    CK_ULONG found_count = 0;
    unsigned s = findObjects(
        p, tmpl, 3, found, 1, &found_count, [&](CK_OBJECT_HANDLE* objects, CK_ULONG, CK_ULONG*) {
            // Fetches one object per round until the module returns none. first tells an empty
            // result, which means the key was not found, from the normal end of the list.
            for (bool first = true;; first = false) {
                vqcrypto_log_message("C_FindObjects executing on SessionId=%d", asInt(p->session));
                CK_ULONG n = 0;
                p->last_rv = p->pckfn->C_FindObjects(p->session, objects, 1, &n);
                if (p->last_rv != CKR_OK) {
                    vqcrypto_log_message("C_FindObjects failed, SessionId=%d, Rv:%d",
                                         asInt(p->session), asInt(p->last_rv));
                    return static_cast<unsigned>(VQCRYPTO_PKCS11_CALL_FAILED);
                }
                if (n == 0) {
                    if (!first)
                        return static_cast<unsigned>(VQCRYPTO_OK);
                    vqcrypto_log_message("C_FindObjects returned without keys");
                    return static_cast<unsigned>(VQCRYPTO_PKCS11_KEY_NOT_FOUND);
                }
                unsigned char id[1024] = {};
                // The attribute carries the buffer size in and the real length out. An ID longer
                // than 1024 bytes makes the call fail and ends the whole search with an error.
                CK_ATTRIBUTE id_attr = attr(CKA_ID, id, sizeof id);
                vqcrypto_log_message("C_GetAttributeValue executing on SessionId=%d",
                                     asInt(p->session));
                p->last_rv = p->pckfn->C_GetAttributeValue(p->session, objects[0], &id_attr, 1);
                if (p->last_rv != CKR_OK) {
                    vqcrypto_log_message("C_GetAttributeValue failed, SessionId=%d, Rv:%d",
                                         asInt(p->session), asInt(p->last_rv));
                    return static_cast<unsigned>(VQCRYPTO_PKCS11_CALL_FAILED);
                }
                // The generation is the first byte of the ID; an empty ID counts as generation 0.
                unsigned char this_generation = id_attr.ulValueLen > 0 ? id[0] : 0;
                vqcrypto_log_message("C_GetAttributeValue on SessionId=%d returned key_id=%d",
                                     asInt(p->session), this_generation);
                // The module lists objects in no promised order, so the highest value is kept: IDs
                // 3, 7, 5 give 7. The comparison is unsigned, so 200 ranks above 100.
                if (this_generation > latest)
                    latest = this_generation;
            }
        });
    vqcrypto_log_message("vqcrypto_pkcs11_v2_get_key_last_generation last key generation is: %d",
                         s == VQCRYPTO_OK ? latest : 0);
    // After a failure *generation keeps its old value, although the trace line prints 0.
    if (s == VQCRYPTO_OK)
        *generation = latest;
    return s;
}

VQCRYPTO_STATUS vqcrypto_pkcs11_v2_find_key(vqcrypto_pkcs11_v2_provider* p, const char* label,
                                            CK_ULONG label_len, unsigned char generation,
                                            vqcrypto_pkcs11_v2_key* key) {
    const char* fn = "vqcrypto_pkcs11_v2_find_key";
    if (unsigned s = vqcrypto_pkcs11_v2_enter(fn, p))
        return s;
    if (label == nullptr || key == nullptr)
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    CK_OBJECT_CLASS cls = CKO_SECRET_KEY;
    // A local copy gives the template an address to point at; it has to live until the search has
    // been opened.
    unsigned char id = generation;
    // Generation 0 asks for an empty CKA_ID (keys made by load_key).
    CK_ATTRIBUTE tmpl[] = {attr(CKA_CLASS, cls),
                           attr(CKA_TOKEN, kTrue),
                           attr(CKA_LABEL, label, label_len),
                           attr(CKA_ENCRYPT, kTrue),
                           attr(CKA_DECRYPT, kTrue),
                           attr(CKA_ID, &id, generation != 0 ? 1 : 0)};
    vqcrypto_log_message(
        "C_FindObjectsInit executing on SessionId=%d: CKA_CLASS=%d, CKA_TOKEN=%d, CKA_LABEL=%.*s, "
        "CKA_ENCRYPT=%d, CKA_DECRYPT=%d, CKA_ID=%d ",
        asInt(p->session), asInt(cls), kTrue, asInt(label_len), label, kTrue, kTrue, generation);
    // Two places are enough to tell a unique match from an ambiguous one; further matches need not
    // be counted.
    CK_OBJECT_HANDLE found[2];
    CK_ULONG found_count = 0;
    CK_KEY_TYPE type = 0;
    unsigned s = findObjects(
        p, tmpl, 6, found, 2, &found_count,
        [&](CK_OBJECT_HANDLE* objects, CK_ULONG max, CK_ULONG* n) {
            p->last_rv = p->pckfn->C_FindObjects(p->session, objects, max, n);
            if (p->last_rv != CKR_OK) {
                vqcrypto_log_message("C_FindObjects failed, SessionId=%d, Rv:%d", asInt(p->session),
                                     asInt(p->last_rv));
                return static_cast<unsigned>(VQCRYPTO_PKCS11_CALL_FAILED);
            }
            if (*n == 0)
                return static_cast<unsigned>(VQCRYPTO_PKCS11_KEY_NOT_FOUND);
            if (*n > 1)
                return static_cast<unsigned>(VQCRYPTO_PKCS11_KEY_AMBIGUOUS);
            // The attribute points at type, so the module's answer lands directly in the variable
            // that is read after the search.
            CK_ATTRIBUTE type_attr = attr(CKA_KEY_TYPE, type);
            vqcrypto_log_message("C_GetAttributeValue executing on SessionId=%d, Key Handle: %d",
                                 asInt(p->session), asInt(objects[0]));
            p->last_rv = p->pckfn->C_GetAttributeValue(p->session, objects[0], &type_attr, 1);
            if (p->last_rv != CKR_OK) {
                vqcrypto_log_message(
                    "C_GetAttributeValue failed, SessionId=%d, Key Handle: %d, Rv:%d",
                    asInt(p->session), asInt(objects[0]), asInt(p->last_rv));
                return static_cast<unsigned>(VQCRYPTO_PKCS11_CALL_FAILED);
            }
            return static_cast<unsigned>(VQCRYPTO_OK);
        });
    // Only an unambiguous match whose type could be read is attached: a key
    // handle left pointing at one of several candidates would encrypt under
    // whichever key the module happened to list first.
    if (s == VQCRYPTO_OK) {
        // A failed search does not reach these lines, so a key that was attached before stays
        // attached to its former object. A type without a mechanism row is attached with block_len
        // 0, and the cipher functions then refuse it.
        const KeyMechanisms* m = mechanismsOf(type);
        key->object = found[0];
        key->key_type = type;
        key->block_len = m != nullptr ? m->block_len : 0;
        key->attached = 1;
        vqcrypto_log_message("vqcrypto_pkcs11_v2_find_key found key and attached it.");
    }
    return s;
}

VQCRYPTO_STATUS vqcrypto_pkcs11_v2_generatekey(vqcrypto_pkcs11_v2_provider* p, int alg,
                                               const char* label, CK_ULONG label_len,
                                               const unsigned char* id, CK_ULONG id_len) {
    if (unsigned s = vqcrypto_pkcs11_v2_enter("vqcrypto_pkcs11_v2_generatekey", p))
        return s;
    CK_MECHANISM mechanism{};
    CK_ULONG value_len = 0;  // CK_ULONG, as the standard defines CKA_VALUE_LEN
    if (alg == VQCRYPTO_SYM_3DES_VQ16) {
        mechanism.mechanism = CKM_DES3_KEY_GEN;
        // Each of the three DES parts takes 8 bytes, so two different parts and the repeated first
        // make 24. The number goes into the trace for this algorithm and not into the template.
        value_len = 24;  // the 16-byte key of algorithm 3 plus the repeated first part
    } else if (alg == VQCRYPTO_SYM_AES_256) {
        mechanism.mechanism = CKM_AES_KEY_GEN;
        value_len = 32;
    } else {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    // A null id is accepted together with length 0 and gives a key with an empty CKA_ID, which
    // vqcrypto_pkcs11_v2_find_key finds under generation 0. Otherwise the first byte of id acts as
    // the generation.
    if (label == nullptr || (id == nullptr && id_len != 0))
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    // A triple-DES key has no CKA_VALUE_LEN (its size is the mechanism's), and
    // modules that follow the standard refuse the attribute for it
    // (CKR_ATTRIBUTE_TYPE_INVALID); it is sent for AES only.
    CK_ATTRIBUTE tmpl[] = {attr(CKA_LABEL, label, label_len), attr(CKA_TOKEN, kTrue),
                           attr(CKA_SENSITIVE, kTrue),        attr(CKA_EXTRACTABLE, kFalse),
                           attr(CKA_MODIFIABLE, kFalse),      attr(CKA_ENCRYPT, kTrue),
                           attr(CKA_DECRYPT, kTrue),          attr(CKA_ID, id, id_len),
                           attr(CKA_VALUE_LEN, value_len)};
    // CKA_VALUE_LEN must stay the last entry, because it is dropped by shortening the count: 9
    // attributes for AES, 8 for triple DES.
    const CK_ULONG tmpl_count =
        sizeof tmpl / sizeof tmpl[0] - (alg == VQCRYPTO_SYM_3DES_VQ16 ? 1 : 0);
    vqcrypto_log_message(
        "C_GenerateKey executing on SessionId=%d: CKA_LABEL=%.*s, CKA_TOKEN=%d, CKA_SENSITIVE=%d, "
        "CKA_EXTRACTABLE=%d, CKA_MODIFIABLE=%d, CKA_VALUE_LEN=%d, CKA_ENCRYPT=%d, CKA_DECRYPT=%d, "
        "CKA_ID=%d",
        asInt(p->session), asInt(label_len), label, kTrue, kTrue, kFalse, kFalse, asInt(value_len),
        kTrue, kTrue, id_len > 0 ? id[0] : 0);
    // The handle of the new object is not passed on; to use the key, the caller looks it up by
    // label and generation.
    CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
    p->last_rv = p->pckfn->C_GenerateKey(p->session, &mechanism, tmpl, tmpl_count, &object);
    if (p->last_rv != CKR_OK) {
        vqcrypto_log_message("C_GenerateKey failed, Rv:%d", asInt(p->last_rv));
        return VQCRYPTO_PKCS11_CALL_FAILED;
    }
    return VQCRYPTO_OK;
}

VQCRYPTO_STATUS vqcrypto_pkcs11_v2_load_key(vqcrypto_pkcs11_v2_provider* p, int alg,
                                            const char* label, CK_ULONG label_len,
                                            const unsigned char* key_bytes, CK_ULONG key_len) {
    CK_KEY_TYPE type = 0;
    if (unsigned s =
            startKeyLoad("vqcrypto_pkcs11_v2_load_key", p, alg, label, label_len, key_bytes, &type))
        return s;
    CK_OBJECT_CLASS cls = CKO_SECRET_KEY;
    // The value goes to the module in the clear as CKA_VALUE. Once stored, CKA_SENSITIVE and a
    // false CKA_EXTRACTABLE keep it from being read or wrapped out again. Modules that refuse
    // plain values for such keys can be served by vqcrypto_pkcs11_v2_load_key_with_wrapping.
    CK_ATTRIBUTE tmpl[] = {attr(CKA_CLASS, cls),
                           attr(CKA_KEY_TYPE, type),
                           attr(CKA_TOKEN, kTrue),
                           attr(CKA_LABEL, label, label_len),
                           attr(CKA_VALUE, key_bytes, key_len),
                           attr(CKA_SENSITIVE, kTrue),
                           attr(CKA_EXTRACTABLE, kFalse),
                           attr(CKA_ENCRYPT, kTrue),
                           attr(CKA_DECRYPT, kTrue)};
    CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
    p->last_rv = p->pckfn->C_CreateObject(p->session, tmpl, sizeof tmpl / sizeof tmpl[0], &object);
    if (p->last_rv != CKR_OK) {
        logCallFailed("C_CreateObject", p);
        return VQCRYPTO_PKCS11_CALL_FAILED;
    }
    return VQCRYPTO_OK;
}

VQCRYPTO_STATUS vqcrypto_pkcs11_v2_load_key_with_wrapping(vqcrypto_pkcs11_v2_provider* p, int alg,
                                                          const char* label, CK_ULONG label_len,
                                                          const unsigned char* key_bytes,
                                                          CK_ULONG key_len) {
    CK_KEY_TYPE type = 0;
    if (unsigned s = startKeyLoad("vqcrypto_pkcs11_v2_load_key_with_wrapping", p, alg, label,
                                  label_len, key_bytes, &type))
        return s;
    CK_OBJECT_CLASS cls = CKO_SECRET_KEY;

    // 1. The size of the transport pair.
    CK_MECHANISM_INFO info{};
    // Asks the slot remembered by vqcrypto_pkcs11_v2_open_session, so a session must have been
    // opened on this handle. RSA key sizes are reported in bits, which is the unit
    // CKA_MODULUS_BITS takes.
    p->last_rv = p->pckfn->C_GetMechanismInfo(p->slot, CKM_RSA_PKCS_KEY_PAIR_GEN, &info);
    if (p->last_rv != CKR_OK) {
        logCallFailed("C_GetMechanismInfo", p);
        return VQCRYPTO_PKCS11_CALL_FAILED;
    }
    CK_ULONG modulus_bits = info.ulMaxKeySize;

    // 2. A session RSA pair: it lives only for this exchange.
    CK_BYTE exponent[] = {0x03};
    // CKA_WRAP here and CKA_UNWRAP in the private template are what the exchange rests on; without
    // them the module refuses C_WrapKey or C_UnwrapKey. CKA_TOKEN false makes both halves session
    // objects.
    CK_ATTRIBUTE pub_tmpl[] = {attr(CKA_TOKEN, kFalse),
                               attr(CKA_ENCRYPT, kTrue),
                               attr(CKA_LABEL, "public", 6),
                               attr(CKA_VERIFY, kTrue),
                               attr(CKA_WRAP, kTrue),
                               attr(CKA_MODULUS_BITS, modulus_bits),
                               attr(CKA_PUBLIC_EXPONENT, exponent)};
    CK_ATTRIBUTE priv_tmpl[] = {attr(CKA_TOKEN, kFalse),        attr(CKA_PRIVATE, kTrue),
                                attr(CKA_LABEL, "private", 7),  attr(CKA_MODIFIABLE, kFalse),
                                attr(CKA_EXTRACTABLE, kFalse),  attr(CKA_SENSITIVE, kTrue),
                                attr(CKA_DECRYPT, kTrue),       attr(CKA_SIGN, kFalse),
                                attr(CKA_SIGN_RECOVER, kFalse), attr(CKA_UNWRAP, kTrue)};
    CK_MECHANISM pair_mech{CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
    CK_OBJECT_HANDLE pub = CK_INVALID_HANDLE, priv = CK_INVALID_HANDLE,
                     transport = CK_INVALID_HANDLE;
    p->last_rv = p->pckfn->C_GenerateKeyPair(p->session, &pair_mech, pub_tmpl,
                                             sizeof pub_tmpl / sizeof pub_tmpl[0], priv_tmpl,
                                             sizeof priv_tmpl / sizeof priv_tmpl[0], &pub, &priv);
    // Neither object exists after this failure, so the function can return without the cleanup
    // that the later steps have to reach.
    if (p->last_rv != CKR_OK) {
        logCallFailed("C_GenerateKeyPair", p);
        return VQCRYPTO_PKCS11_KEY_PAIR_FAILED;
    }

    // 3. The caller's value as an extractable session key, 4. wrapped under
    // the pair's public key, 5. unwrapped into the sensitive, non-extractable
    // token key.
    VQCRYPTO_STATUS status = VQCRYPTO_OK;
    // Extractable, because C_WrapKey refuses a key that is not; sensitive, so that its value still
    // cannot be read in the clear. It has no label and is not a token object, so the searches in
    // this file, which ask for CKA_TOKEN true, do not meet it.
    CK_ATTRIBUTE transport_tmpl[] = {
        attr(CKA_CLASS, cls),       attr(CKA_KEY_TYPE, type),
        attr(CKA_TOKEN, kFalse),    attr(CKA_VALUE, key_bytes, key_len),
        attr(CKA_SENSITIVE, kTrue), attr(CKA_EXTRACTABLE, kTrue)};
    p->last_rv = p->pckfn->C_CreateObject(
        p->session, transport_tmpl, sizeof transport_tmpl / sizeof transport_tmpl[0], &transport);
    if (p->last_rv != CKR_OK) {
        logCallFailed("C_CreateObject", p);
        // The failed call may have written to the handle; resetting it keeps the cleanup from
        // destroying an object that was not made here.
        transport = CK_INVALID_HANDLE;
        status = VQCRYPTO_PKCS11_CALL_FAILED;
    }
    // The wrapped key is as long as the modulus: a 4096-bit pair gives 512 bytes, and the buffer
    // has room for a modulus of 65536 bits.
    unsigned char wrapped[8192];
    CK_ULONG wrapped_len = sizeof wrapped;
    CK_MECHANISM rsa{CKM_RSA_PKCS, nullptr, 0};
    // From here on each step runs only if the one before it succeeded, and failures set status
    // instead of returning, so control reaches the cleanup below.
    if (status == VQCRYPTO_OK) {
        p->last_rv = p->pckfn->C_WrapKey(p->session, &rsa, pub, transport, wrapped, &wrapped_len);
        if (p->last_rv != CKR_OK) {
            logCallFailed("C_WrapKey", p);
            status = VQCRYPTO_PKCS11_WRAP_FAILED;
        }
    }
    if (status == VQCRYPTO_OK) {
        // The value comes from the wrapped data, so the template carries none. There is no CKA_ID
        // either, so the key is found under generation 0 like one made by
        // vqcrypto_pkcs11_v2_load_key.
        CK_ATTRIBUTE key_tmpl[] = {attr(CKA_CLASS, cls),       attr(CKA_KEY_TYPE, type),
                                   attr(CKA_TOKEN, kTrue),     attr(CKA_LABEL, label, label_len),
                                   attr(CKA_SENSITIVE, kTrue), attr(CKA_EXTRACTABLE, kFalse),
                                   attr(CKA_ENCRYPT, kTrue),   attr(CKA_DECRYPT, kTrue)};
        CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
        p->last_rv = p->pckfn->C_UnwrapKey(p->session, &rsa, priv, wrapped, wrapped_len, key_tmpl,
                                           sizeof key_tmpl / sizeof key_tmpl[0], &object);
        if (p->last_rv != CKR_OK) {
            logCallFailed("C_UnwrapKey", p);
            status = VQCRYPTO_PKCS11_UNWRAP_FAILED;
        }
    }
    // OPENSSL_cleanse is used because a plain memset of a buffer that is not read again may be
    // optimised away.
    OPENSSL_cleanse(wrapped, sizeof wrapped);
    CK_RV kept_rv = p->last_rv;
    // Reached after success as well as failure: the transport key and both halves of the pair have
    // done their work once the token key exists.
    destroyTransport(p, transport);
    destroyTransport(p, pub);
    destroyTransport(p, priv);
    // The caller sees the code of the last exchange step, which explains the returned status, and
    // not one from the cleanup.
    p->last_rv = kept_rv;
    return status;
}

VQCRYPTO_STATUS vqcrypto_pkcs11_v2_delete_key(vqcrypto_pkcs11_v2_provider* p,
                                              vqcrypto_pkcs11_v2_key* key) {
    if (unsigned s = vqcrypto_pkcs11_v2_enter("vqcrypto_pkcs11_v2_delete_key", p))
        return s;
    if (key == nullptr)
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    // Destroys the object in the module; the key handle's memory stays with the caller, who still
    // has to pass it to vqcrypto_pkcs11_v2_key_free.
    p->last_rv = p->pckfn->C_DestroyObject(p->session, key->object);
    if (p->last_rv != CKR_OK) {
        vqcrypto_log_message("C_DestroyObject failed, SessionId=%d, Key Object=%d, Rv:%d",
                             asInt(p->session), asInt(key->object), asInt(p->last_rv));
        return VQCRYPTO_PKCS11_CALL_FAILED;
    }
    return VQCRYPTO_OK;
}

namespace {

unsigned cipherOperation(const char* fn, vqcrypto_pkcs11_v2_provider* p,
                         vqcrypto_pkcs11_v2_key* key, Mode mode, bool encrypt,
                         const unsigned char* iv, CK_ULONG iv_len, const unsigned char* in,
                         CK_ULONG in_len, unsigned char* out, CK_ULONG* out_len) {
    // Shared body of the ECB and CBC functions with a caller-supplied IV. Empty input may come
    // with a null pointer, and out is passed to the module as given, with *out_len as its
    // capacity.
    const KeyMechanisms* m = nullptr;
    if (unsigned s = enterWithKey(fn, p, key, &m))
        return s;
    if ((in == nullptr && in_len != 0) || out_len == nullptr ||
        (mode != Mode::ecb && iv == nullptr)) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    return runCipher(p, key, *m, mode, encrypt, iv, iv_len, in, in_len, out, out_len);
}

}  // namespace

VQCRYPTO_STATUS vqcrypto_pkcs11_v2_ebc_encrypt(vqcrypto_pkcs11_v2_provider* p,
                                               vqcrypto_pkcs11_v2_key* key, const unsigned char* in,
                                               CK_ULONG in_len, unsigned char* out,
                                               CK_ULONG* out_len) {
    // ECB has no IV, hence the null pointer and length 0. There is no padding, so the module
    // expects in_len to be a multiple of the block length.
    return cipherOperation("vqcrypto_pkcs11_v2_ebc_encrypt", p, key, Mode::ecb, true, nullptr, 0,
                           in, in_len, out, out_len);
}

VQCRYPTO_STATUS vqcrypto_pkcs11_v2_ebc_decrypt(vqcrypto_pkcs11_v2_provider* p,
                                               vqcrypto_pkcs11_v2_key* key, const unsigned char* in,
                                               CK_ULONG in_len, unsigned char* out,
                                               CK_ULONG* out_len) {
    return cipherOperation("vqcrypto_pkcs11_v2_ebc_decrypt", p, key, Mode::ecb, false, nullptr, 0,
                           in, in_len, out, out_len);
}

VQCRYPTO_STATUS vqcrypto_pkcs11_v2_cbc_encrypt(vqcrypto_pkcs11_v2_provider* p,
                                               vqcrypto_pkcs11_v2_key* key, const unsigned char* iv,
                                               CK_ULONG iv_len, int padding,
                                               const unsigned char* in, CK_ULONG in_len,
                                               unsigned char* out, CK_ULONG* out_len) {
    // Padding is chosen by the value 1 exactly; any other number means unpadded CBC and needs
    // input of whole blocks. The IV length goes to the module as given. Decryption must be called
    // with the same choice.
    return cipherOperation("vqcrypto_pkcs11_v2_cbc_encrypt", p, key,
                           padding == 1 ? Mode::cbc_pad : Mode::cbc, true, iv, iv_len, in, in_len,
                           out, out_len);
}

VQCRYPTO_STATUS vqcrypto_pkcs11_v2_cbc_decrypt(vqcrypto_pkcs11_v2_provider* p,
                                               vqcrypto_pkcs11_v2_key* key, const unsigned char* iv,
                                               CK_ULONG iv_len, int padding,
                                               const unsigned char* in, CK_ULONG in_len,
                                               unsigned char* out, CK_ULONG* out_len) {
    return cipherOperation("vqcrypto_pkcs11_v2_cbc_decrypt", p, key,
                           padding == 1 ? Mode::cbc_pad : Mode::cbc, false, iv, iv_len, in, in_len,
                           out, out_len);
}

VQCRYPTO_STATUS vqcrypto_pkcs11_v2_cbc_sym_enc(vqcrypto_pkcs11_v2_provider* p,
                                               vqcrypto_pkcs11_v2_key* key, const unsigned char* in,
                                               CK_ULONG in_len, unsigned char* out,
                                               CK_ULONG* out_len) {
    const KeyMechanisms* m = nullptr;
    if (unsigned s = enterWithKey("vqcrypto_pkcs11_v2_cbc_sym_enc", p, key, &m))
        return s;
    if ((in == nullptr && in_len != 0) || out == nullptr || out_len == nullptr)
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    // Unpadded, so in_len must be a multiple of the block length and out needs one block more than
    // the input: 32 bytes under an AES key produce 48, the IV first.
    return ivPrefixedEncrypt(p, key, *m, Mode::cbc, in, in_len, out, out_len);
}

VQCRYPTO_STATUS vqcrypto_pkcs11_v2_cbc_sym_dec(vqcrypto_pkcs11_v2_provider* p,
                                               vqcrypto_pkcs11_v2_key* key, const unsigned char* in,
                                               CK_ULONG in_len, unsigned char* out,
                                               CK_ULONG* out_len) {
    const KeyMechanisms* m = nullptr;
    if (unsigned s = enterWithKey("vqcrypto_pkcs11_v2_cbc_sym_dec", p, key, &m))
        return s;
    if (in == nullptr || out == nullptr || out_len == nullptr)
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    // Guards the subtraction that follows: input shorter than the IV would make the unsigned
    // plain_len wrap to a huge number.
    if (in_len < m->block_len)
        return VQCRYPTO_ERR_DATA_LENGTH;
    CK_ULONG plain_len = in_len - m->block_len;
    // The caller's capacity bounds the module's writing.
    if (*out_len < plain_len)
        return VQCRYPTO_ERR_BUFFER_TOO_SMALL;
    // The first block of the input serves as the IV and the rest is the ciphertext. For 48 bytes
    // under AES that is 16 and 32, and out must have room for 32.
    return runCipher(p, key, *m, Mode::cbc, false, in, m->block_len, in + m->block_len, plain_len,
                     out, out_len);
}

VQCRYPTO_STATUS vqcrypto_pkcs11_v2_symseal_message(vqcrypto_pkcs11_v2_provider* p,
                                                   vqcrypto_pkcs11_v2_key* key,
                                                   const unsigned char* in, CK_ULONG in_len,
                                                   unsigned char* out, CK_ULONG* out_len) {
    const KeyMechanisms* m = nullptr;
    if (unsigned s = enterWithKey("vqcrypto_pkcs11_v2_symseal_message", p, key, &m))
        return s;
    if ((in == nullptr && in_len != 0) || out == nullptr || out_len == nullptr)
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    // Builds message || SHA-1(message) and encrypts it as one piece. A 5-byte message under AES
    // gives 25 bytes of work, 32 after padding and 48 with the IV, so *out_len must be at least
    // 48.
    CK_ULONG work_len = in_len + kDigestLen;
    auto* work = static_cast<unsigned char*>(calloc(1, work_len));
    if (work == nullptr)
        return VQCRYPTO_ERR_NO_MEMORY;
    // An empty message may come with a null pointer, which memcpy must not be given even for
    // length 0; the sealed text then holds the digest alone.
    if (in_len > 0)
        memcpy(work, in, in_len);
    unsigned s = sha1(in, in_len, work + in_len);
    if (s == VQCRYPTO_OK)
        s = ivPrefixedEncrypt(p, key, *m, Mode::cbc_pad, work, work_len, out, out_len);
    // The buffer holds the plain message, so it is wiped before it is freed, after a failed digest
    // or encryption too.
    OPENSSL_cleanse(work, work_len);
    free(work);
    return s;
}

VQCRYPTO_STATUS vqcrypto_pkcs11_v2_symunseal_message(vqcrypto_pkcs11_v2_provider* p,
                                                     vqcrypto_pkcs11_v2_key* key,
                                                     const unsigned char* in, CK_ULONG in_len,
                                                     unsigned char* out, CK_ULONG* out_len) {
    const KeyMechanisms* m = nullptr;
    if (unsigned s = enterWithKey("vqcrypto_pkcs11_v2_symunseal_message", p, key, &m))
        return s;
    // A null out with capacity 0 is allowed, so a sealed empty message can be verified without an
    // output buffer.
    if (in == nullptr || out_len == nullptr || (out == nullptr && *out_len != 0))
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    CK_ULONG block = m->block_len;
    // The smallest sealed text is the IV and one padded block. Padded CBC yields whole blocks, so
    // another length cannot come from sealing and is refused before the module is asked.
    if (in_len < 2 * block || in_len % block != 0)
        return VQCRYPTO_ERR_DATA_LENGTH;
    // Decryption goes to a private buffer, so the caller's memory receives nothing until the
    // digest has been verified. in_len bytes are enough because the plaintext is shorter than the
    // ciphertext.
    auto* work = static_cast<unsigned char*>(malloc(in_len));
    if (work == nullptr)
        return VQCRYPTO_ERR_NO_MEMORY;
    CK_ULONG plain_len = in_len;
    unsigned s = runCipher(p, key, *m, Mode::cbc_pad, false, in, block, in + block, in_len - block,
                           work, &plain_len);
    unsigned char digest[kDigestLen];
    // Fewer than 20 bytes cannot hold a digest; the test also protects the subtraction below from
    // wrapping. It counts as a mismatch, like wrong content.
    if (s == VQCRYPTO_OK && plain_len < kDigestLen)
        s = VQCRYPTO_ERR_DIGEST_MISMATCH;
    // For the 48-byte example 32 bytes are decrypted to 25, which leaves a message of 5 bytes
    // followed by its digest.
    CK_ULONG msg_len = s == VQCRYPTO_OK ? plain_len - kDigestLen : 0;
    if (s == VQCRYPTO_OK)
        s = sha1(work, msg_len, digest);
    // CRYPTO_memcmp takes the same time wherever the first difference lies, unlike memcmp.
    if (s == VQCRYPTO_OK && CRYPTO_memcmp(digest, work + msg_len, kDigestLen) != 0)
        s = VQCRYPTO_ERR_DIGEST_MISMATCH;
    // Asked after the digest, so a short buffer is reported only for a genuine message. *out_len
    // is not set to the size needed; it changes only on success.
    if (s == VQCRYPTO_OK && *out_len < msg_len)
        s = VQCRYPTO_ERR_BUFFER_TOO_SMALL;
    if (s == VQCRYPTO_OK) {
        if (msg_len > 0)
            memcpy(out, work, msg_len);
        *out_len = msg_len;
    }
    OPENSSL_cleanse(work, in_len);
    free(work);
    return s;
}

VQCRYPTO_STATUS vqcrypto_pkcs11_v2_io_rng_save_randomness(vqcrypto_pkcs11_v2_provider* p,
                                                          vqcrypto_rng_handle* rng,
                                                          vqcrypto_pkcs11_v2_key* key,
                                                          const char* path) {
    // The provider is checked even when key is null and the file is written unsealed, so an
    // unusable handle or a running recovery stops both forms.
    if (unsigned s = vqcrypto_pkcs11_v2_enter("vqcrypto_pkcs11_v2_io_rng_save_randomness", p))
        return s;
    if (rng == nullptr || path == nullptr)
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    unsigned char random[kRandomFileBytes];
    unsigned char sealed[kSealedRandomCapacity];
    // A failed draw must not leave unrandom bytes as the next run's seed.
    unsigned s = vqcrypto_rng_get_random_bytes(rng, sizeof random, random);
    const unsigned char* data = random;
    CK_ULONG data_len = sizeof random;
    if (s == VQCRYPTO_OK && key != nullptr) {
        // Capacity on the way in, sealed length on the way out: 1072 bytes for AES. Without a key,
        // data and data_len keep pointing at the 1024 plain bytes.
        data_len = sizeof sealed;
        s = vqcrypto_pkcs11_v2_symseal_message(p, key, random, sizeof random, sealed, &data_len);
        data = sealed;
    }
    // Written as the library's other key and randomness files are, so a
    // failed save keeps the old seed and a link planted at the path is
    // refused, never followed.
    if (s == VQCRYPTO_OK)
        s = vqcrypto_io_replace_file(path, data, static_cast<unsigned>(data_len));
    // Both buffers are wiped after failures as well, since the plain bytes are the seed for a
    // later run.
    OPENSSL_cleanse(random, sizeof random);
    OPENSSL_cleanse(sealed, sizeof sealed);
    return s;
}

VQCRYPTO_STATUS vqcrypto_pkcs11_v2_io_rng_seed_from_file(vqcrypto_pkcs11_v2_provider* p,
                                                         vqcrypto_rng_handle* rng,
                                                         vqcrypto_pkcs11_v2_key* key,
                                                         const char* path) {
    if (unsigned s = vqcrypto_pkcs11_v2_enter("vqcrypto_pkcs11_v2_io_rng_seed_from_file", p))
        return s;
    if (rng == nullptr || path == nullptr)
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    struct stat st;
    // Gives the structure defined bytes, padding included, because it is added as a seed even when
    // stat has failed and filled in nothing.
    memset(&st, 0, sizeof st);
    int stat_result = stat(path, &st);
    vqcrypto_rng_add_seed(rng, sizeof st, &st);  // whatever happens next; its errors do not matter
    if (stat_result != 0)
        return VQCRYPTO_ERR_FILE_OPEN;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return VQCRYPTO_ERR_FILE_OPEN;
    // The size expected depends on how the file was saved: 1024 plain bytes, or a sealed text that
    // is longer than that. The same choice of key or no key must therefore be made for saving and
    // loading.
    size_t capacity = key != nullptr ? kSealedRandomCapacity : kRandomFileBytes;
    auto* buffer = static_cast<unsigned char*>(malloc(capacity));
    if (buffer == nullptr) {
        close(fd);
        return VQCRYPTO_ERR_NO_MEMORY;
    }
    // Reads up to the capacity: a negative result is a read error and 0 an empty file, and the two
    // get different statuses. Of a longer unsealed file only the first 1024 bytes are taken.
    long got = static_cast<long>(XReadUpTo(fd, buffer, capacity));
    close(fd);
    unsigned s = VQCRYPTO_OK;
    if (got < 0) {
        s = VQCRYPTO_ERR_FILE_OPEN;
    } else if (got == 0) {
        s = VQCRYPTO_ERR_FILE_READ;
    } else if (key != nullptr) {
        unsigned char random[kRandomFileBytes];
        CK_ULONG random_len = sizeof random;
        // random_len offers 1024 bytes, so a sealed message longer than that is refused as too big
        // for the buffer, and nothing from the file reaches the generator unless its digest
        // matched.
        s = vqcrypto_pkcs11_v2_symunseal_message(p, key, buffer, static_cast<CK_ULONG>(got), random,
                                                 &random_len);
        if (s == VQCRYPTO_OK) {
            vqcrypto_rng_add_seed(rng, static_cast<unsigned>(random_len), random);
            // A shorter message has been added to the generator all the same, but the caller is
            // told that the full amount was not there. The unsealed branch follows the same rule:
            // a file of 500 bytes is mixed in and still reported.
            if (random_len != kRandomFileBytes)
                s = VQCRYPTO_ERR_RANDOM_FAILED;
        }
        OPENSSL_cleanse(random, sizeof random);
    } else {
        vqcrypto_rng_add_seed(rng, static_cast<unsigned>(got), buffer);
        if (got != static_cast<long>(kRandomFileBytes))
            s = VQCRYPTO_ERR_RANDOM_FAILED;
    }
    // The whole capacity is wiped, not only the bytes read, and each branch above falls through to
    // here.
    OPENSSL_cleanse(buffer, capacity);
    free(buffer);
    return s;
}
