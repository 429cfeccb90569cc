/*
 * Drives one PKCS#11 token through a handle whose state field decides which step may follow.
 * Opening takes the lock and then acquires the module; finding scans the slots in short sessions
 * and records whether a key pair has still to be made or can be looked up. Creating or looking up
 * the pair leaves a logged-on session and two key handles behind, which sealing and unsealing then
 * use. Return values that decide an outcome are stored in the handle, so the cause can be read
 * after the status code. Closing doubles as the clean-up of an open that failed halfway.
 */
#include "Cryptolib/vqcrypto_pkcs11_token.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <openssl/crypto.h>
#include <p11-kit/pkcs11.h>

#include "Cryptolib/vqcrypto_constkey.h"
#include "Cryptolib/vqcrypto_encoding.h"
#include "Cryptolib/vqcrypto_pkcs11_attr.h"
#include "Cryptolib/vqcrypto_pkcs11_lock.h"
#include "Cryptolib/vqcrypto_pkcs11_module.h"
#include "Cryptolib/vqcrypto_provider.h"
#include "Cryptolib/vqcrypto_registry.h"
#include "Cryptolib/vqcrypto_sym.h"
#include "Cryptolib/vqcrypto_symseal.h"

namespace {

// Size of the label buffer in the handle. A label of exactly 64 bytes fits because its length is
// kept separately and no NUL is stored.
constexpr CK_ULONG kMaxLabel = 64;
constexpr CK_ULONG kMaxSlots = 64;
// Lower bound on the largest RSA key a token offers: one that stops at 512 bits is passed over.
constexpr CK_ULONG kMinModulusBits = 1024;
// Upper bound on the key size used, even when the token offers more.
constexpr CK_ULONG kMaxModulusBits = 2048;
// Least number of bytes the padding takes from an RSA block. A 2,048-bit key has 256-byte blocks,
// so the inner seal may be at most 256 - 11 = 245 bytes.
constexpr CK_ULONG kPkcs1Overhead = 11;  // PKCS #1 v1.5 padding
// Bytes fetched from the constant key. The preferred symmetric algorithm's key must fit in this,
// since only a prefix of it is used.
constexpr int kConstKeyLen = 64;

}  // namespace

// Allocated with calloc and wiped as raw bytes before it is freed, so the fields have to be plain
// data for which zero is a usable start. The lock's descriptor is the exception and is set by hand
// in open.
struct vqcrypto_pkcs11_token {
    XLIBRARY module;
    CK_FUNCTION_LIST_PTR functions;
    // Set once the module has been acquired; close releases the module only then, so a failed open
    // never gives back a use it did not get.
    int initialised;
    // Set only after a successful login, and tells endSession whether a logout is due.
    int logged_on;
    // Holds a PKCS#11 return value, or the system error when taking the lock failed.
    uint64_t last_rv;
    // Slot that holds the key pair; meaningful only in state 2.
    CK_SLOT_ID key_slot;
    // First compatible slot of the last find, where init creates the pair; meaningful from state 1
    // on.
    CK_SLOT_ID chosen_slot;
    unsigned char label[kMaxLabel];  // not terminated
    CK_ULONG label_len;
    // Zero means that no session is open, so each failed C_OpenSession puts it back to 0.
    CK_SESSION_HANDLE session;
    CK_OBJECT_HANDLE public_key;
    CK_OBJECT_HANDLE private_key;
    CK_MECHANISM_TYPE encryption_mechanism;
    CK_MECHANISM_TYPE key_pair_mechanism;
    // Set by compatibleSlot. It fixes the size of a new key, is part of the search for an existing
    // one, and gives the block size for seal and unseal.
    CK_ULONG modulus_bits;
    vqcrypto_pkcs11_lock lock;
    vqcrypto_pkcs11_module* shared;  // this handle's use of the module
    int state;                       // 0 nothing found, 1 slot chosen, 2 key pair exists
};

namespace {

// Named objects rather than literals, because a CK_ATTRIBUTE holds a pointer to its value, which
// must still exist when the module reads the template.
CK_BBOOL kTrue = CK_TRUE;
CK_BBOOL kFalse = CK_FALSE;
// Six characters without a NUL, so that sizeof gives just the text. Init writes these bytes and
// findMarker matches on them; changing them would hide the markers already on tokens.
const char kApplication[] = {'T', 'o', 'l', 'v', 'e', 'x'};
// The marker's value: the 8-byte little-endian integer 1.
const unsigned char kMarkerValue[8] = {1, 0, 0, 0, 0, 0, 0, 0};
// 65537, most significant byte first as PKCS#11 big integers are written: 1 * 65536 + 0 * 256 + 1.
const unsigned char kPublicExponent[3] = {0x01, 0x00, 0x01};

using vqcrypto_pkcs11::attr;

// Takes the length from the array type, so a template that gains or loses an attribute keeps its
// count right, and a bare pointer does not compile.
template <size_t N>
constexpr CK_ULONG countOf(const CK_ATTRIBUTE (&)[N]) {
    return N;
}

// Copies a blank-padded PKCS#11 text without its trailing blanks and ends it.
template <size_t N>
void copyPadded(char (&out)[N], const unsigned char* in, size_t in_len) {
    // The cut to N - 1 leaves room for the NUL. A 32-byte field holding "ABC" and 29 blanks
    // shrinks from n = 32 to 3; a field of blanks only gives an empty string.
    size_t n = in_len < N - 1 ? in_len : N - 1;
    while (n > 0 && in[n - 1] == ' ')
        --n;
    memcpy(out, in, n);
    out[n] = '\0';
}

// Keeps the return value as the handle's last one and tells whether it failed.
bool failed(vqcrypto_pkcs11_token* t, CK_RV rv) {
    // Success is stored too, so the value always belongs to the last call checked here and not to
    // an older failure.
    t->last_rv = rv;
    return rv != CKR_OK;
}

// The PIN is passed by length, without its NUL. The cast only meets the non-const parameter type
// of the PKCS#11 interface.
bool loginFailed(vqcrypto_pkcs11_token* t, const char* pin) {
    return failed(t, t->functions->C_Login(
                         t->session, CKU_USER,
                         reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(pin)), strlen(pin)));
}

// Does nothing without a session, so error paths and close can call it freely. The results of the
// logout and the close are dropped and last_rv is not touched, which keeps the cause of an earlier
// failure readable.
void endSession(vqcrypto_pkcs11_token* t) {
    if (t->session == 0)
        return;
    if (t->logged_on)
        t->functions->C_Logout(t->session);
    t->logged_on = 0;
    t->functions->C_CloseSession(t->session);
    t->session = 0;
}

// Counts the objects of a template, up to 2 (enough to tell "more than one").
// The session is the caller's; a failure leaves it open.
bool countObjects(vqcrypto_pkcs11_token* t, CK_ATTRIBUTE* tmpl, CK_ULONG n, CK_OBJECT_HANDLE* first,
                  CK_ULONG* count) {
    // Two places are enough: the callers only tell none, one and more than one apart. When nothing
    // matches, the first handle stays CK_INVALID_HANDLE.
    CK_OBJECT_HANDLE found[2] = {CK_INVALID_HANDLE, CK_INVALID_HANDLE};
    *count = 0;
    if (failed(t, t->functions->C_FindObjectsInit(t->session, tmpl, n)))
        return false;
    CK_RV rv = t->functions->C_FindObjects(t->session, found, 2, count);
    // The search is ended even when C_FindObjects failed, because a session with an active search
    // refuses the next C_FindObjectsInit. The error of the search itself takes precedence over
    // that of ending it.
    CK_RV final_rv = t->functions->C_FindObjectsFinal(t->session);
    if (failed(t, rv != CKR_OK ? rv : final_rv))
        return false;
    if (first != nullptr)
        *first = found[0];
    return true;
}

// The seal handle of the inner layer: kind 0 under the built-in constant key
// cut to the preferred symmetric algorithm's key size, with the library's
// preferred algorithms.
unsigned constKeySeal(vqcrypto_symseal_handle** seal) {
    // The algorithms are asked for anew at each call, so sealing and unsealing build the same key
    // only while the preferred symmetric algorithm stays the same.
    int sym = vqcrypto_get_prefered_alg(VQCRYPTO_CLASS_SYM);
    unsigned key_size = 0;
    unsigned s = vqcrypto_sym_get_key_size_in_bytes(sym, &key_size);
    if (s != VQCRYPTO_OK)
        return s;
    // Checked before the key is fetched, since the create call below is told to read key_size
    // bytes from a buffer of 64. A 32-byte key uses the first 32 of them.
    if (key_size > static_cast<unsigned>(kConstKeyLen))
        return VQCRYPTO_ERR_KEY_LENGTH;
    char key[kConstKeyLen];
    if (GetConstKey(key, kConstKeyLen) != 0) {
        OPENSSL_cleanse(key, sizeof key);
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    s = vqcrypto_symseal_create_handle_from_key_material(
        sym, static_cast<int>(key_size), key, vqcrypto_get_prefered_alg(VQCRYPTO_CLASS_RNG),
        vqcrypto_get_prefered_alg(VQCRYPTO_CLASS_HASH), VQCRYPTO_SYMSEAL_ALG_DIGEST, seal);
    // The local copy is wiped whether or not the handle was made. On success the caller owns the
    // handle and has to destroy it.
    OPENSSL_cleanse(key, sizeof key);
    return s;
}

// Compatible: an RSA key pair can be made and used for encryption in
// hardware, with keys of at least 1,024 bits. Sets the mechanisms and the
// modulus size (at most 2,048 bits).
bool compatibleSlot(vqcrypto_pkcs11_token* t, CK_SLOT_ID slot, CK_SLOT_INFO* slot_info,
                    CK_TOKEN_INFO* token_info, unsigned* status) {
    *status = VQCRYPTO_OK;
    // Only a failure of this call sets *status and so ends the whole find. The later checks return
    // false with *status still 0, which makes the caller skip this slot and try the next.
    if (failed(t, t->functions->C_GetSlotInfo(slot, slot_info))) {
        *status = VQCRYPTO_TOKEN_CALL_FAILED;
        return false;
    }
    if ((slot_info->flags & CKF_HW_SLOT) == 0)
        return false;
    if (failed(t, t->functions->C_GetTokenInfo(slot, token_info)))
        return false;
    if ((token_info->flags & CKF_RNG) == 0)
        return false;
    CK_MECHANISM_INFO pair_info{}, rsa_info{};
    if (failed(t, t->functions->C_GetMechanismInfo(slot, CKM_RSA_PKCS_KEY_PAIR_GEN, &pair_info)))
        return false;
    if (failed(t, t->functions->C_GetMechanismInfo(slot, CKM_RSA_PKCS, &rsa_info)))
        return false;
    // All three flags are needed on the same mechanism: a token that does RSA in hardware but
    // cannot decrypt is skipped.
    const CK_FLAGS needed = CKF_HW | CKF_ENCRYPT | CKF_DECRYPT;
    if ((rsa_info.flags & needed) != needed || rsa_info.ulMaxKeySize < kMinModulusBits)
        return false;
    t->encryption_mechanism = CKM_RSA_PKCS;
    t->key_pair_mechanism = CKM_RSA_PKCS_KEY_PAIR_GEN;
    // The smaller of the token's maximum and 2,048: a maximum of 4,096 gives 2,048, a maximum of
    // 1,536 gives 1,536.
    t->modulus_bits =
        rsa_info.ulMaxKeySize < kMaxModulusBits ? rsa_info.ulMaxKeySize : kMaxModulusBits;
    return true;
}

// Looks for the label's marker in a slot: 0 with *found set; 1108 more than
// one; 1103 a failed call (a removed device counts as no marker).
unsigned findMarker(vqcrypto_pkcs11_token* t, CK_SLOT_ID slot, bool* found) {
    *found = false;
    // A read-only session without a login is enough, because the marker is created with
    // CKA_PRIVATE false and is therefore visible to anyone who can open a session.
    if (failed(t, t->functions->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr,
                                              &t->session))) {
        t->session = 0;
        return t->last_rv == CKR_DEVICE_REMOVED ? VQCRYPTO_OK : VQCRYPTO_TOKEN_CALL_FAILED;
    }
    CK_OBJECT_CLASS cls = CKO_DATA;
    // Apart from the value, these are the attributes init gives the marker. The two lists have to
    // change together, or find no longer sees what init made.
    CK_ATTRIBUTE tmpl[] = {attr(CKA_CLASS, cls),
                           attr(CKA_TOKEN, kTrue),
                           attr(CKA_LABEL, t->label, t->label_len),
                           attr(CKA_APPLICATION, kApplication, sizeof kApplication),
                           attr(CKA_PRIVATE, kFalse),
                           attr(CKA_MODIFIABLE, kFalse)};
    CK_ULONG count = 0;
    bool ok = countObjects(t, tmpl, countOf(tmpl), nullptr, &count);
    CK_RV kept = t->last_rv;
    // Closed on success and failure alike: a session left in the handle would make the following
    // init or use answer busy.
    t->functions->C_CloseSession(t->session);
    t->session = 0;
    t->last_rv = kept;
    if (!ok)
        return kept == CKR_DEVICE_REMOVED ? VQCRYPTO_OK : VQCRYPTO_TOKEN_CALL_FAILED;
    if (count > 1)
        return VQCRYPTO_TOKEN_NOT_UNIQUE;
    *found = count == 1;
    return VQCRYPTO_OK;
}

}  // namespace

// On failure *out stays null and the partly filled handle goes through close, which copes with any
// stage reached here. The lock comes before the module, so nothing is loaded while another holder
// has it.
VQCRYPTO_STATUS vqcrypto_pkcs11_open_token(const char* module_path, long wait_ms,
                                           vqcrypto_pkcs11_token** out) {
    if (out == nullptr)
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    *out = nullptr;
    if (module_path == nullptr)
        return VQCRYPTO_TOKEN_LOAD_FAILED;
    auto* t = static_cast<vqcrypto_pkcs11_token*>(calloc(1, sizeof(vqcrypto_pkcs11_token)));
    if (t == nullptr)
        return VQCRYPTO_ERR_NO_MEMORY;
    // Zero is a valid descriptor number, so the zeroed handle must be given -1 before the lock
    // code sees it.
    t->lock.fd = -1;
    // The lock goes by the file name alone: "/opt/a/mod.so" and "/opt/b/mod.so" both wait for
    // "mod.so". A path without a slash is used whole.
    const char* slash = strrchr(module_path, '/');
    const char* name = slash != nullptr ? slash + 1 : module_path;
    int error = 0;
    unsigned s = vqcrypto_pkcs11_lock_take(&t->lock, name, wait_ms, &error);
    if (s == VQCRYPTO_TOKEN_LOCK_FAILED)
        t->last_rv = static_cast<uint64_t>(error);
    if (s == VQCRYPTO_OK) {
        // No flags are passed, and a module that something else has already initialised is refused
        // with 1102 rather than shared.
        vqcrypto_pkcs11_acquired got;
        vqcrypto_pkcs11_load_step step =
            vqcrypto_pkcs11_module_acquire(module_path, 0, false, &got);
        // Copied before the step is judged, so the return value behind a failed C_GetFunctionList
        // or C_Initialize is still there after the handle's other fields stay empty.
        t->last_rv = got.rv;
        s = vqcrypto_pkcs11_load_status(step);
        if (s == VQCRYPTO_OK) {
            t->module = got.library;
            t->functions = got.functions;
            t->shared = got.module;
            t->initialised = 1;
        }
    }
    if (s != VQCRYPTO_OK) {
        vqcrypto_pkcs11_close_token(&t);
        return s;
    }
    *out = t;
    return VQCRYPTO_OK;
}

// Can be repeated as long as no session is open. An empty label is accepted here, but init and use
// refuse it afterwards because label_len is then 0.
VQCRYPTO_STATUS vqcrypto_pkcs11_find_token(vqcrypto_pkcs11_token* t, const char* label,
                                           vqcrypto_pkcs11_token_info* info) {
    if (t == nullptr || info == nullptr || t->functions == nullptr)
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    if (t->logged_on || t->session != 0)
        return VQCRYPTO_TOKEN_BUSY;
    if (label == nullptr)
        return VQCRYPTO_TOKEN_NO_LABEL;
    size_t label_len = strlen(label);
    if (label_len > kMaxLabel)
        return VQCRYPTO_TOKEN_TOO_LONG;
    // Forgets the result of an earlier find, so that a scan without a compatible slot ends in
    // state 0 and neither init nor use can act on old findings.
    t->encryption_mechanism = 0;
    t->key_pair_mechanism = 0;
    t->modulus_bits = 0;
    t->state = 0;

    CK_SLOT_ID slots[kMaxSlots];
    // On input the room in the array, on output the number of slots. With more than 64 the module
    // answers CKR_BUFFER_TOO_SMALL, which ends as a failed call. CK_TRUE asks only for slots with
    // a token present.
    CK_ULONG count = kMaxSlots;
    if (failed(t, t->functions->C_GetSlotList(CK_TRUE, slots, &count))) {
        return t->last_rv == CKR_CRYPTOKI_NOT_INITIALIZED ? VQCRYPTO_TOKEN_NOT_INITIALIZED
                                                          : VQCRYPTO_TOKEN_CALL_FAILED;
    }
    // Goes on past the first compatible slot until a marker turns up. If slots 3 and 5 are
    // compatible and only 5 has the marker, chosen_slot is 3, key_slot is 5 and the state goes
    // from 0 to 1 to 2.
    for (CK_ULONG i = 0; i < count && t->state != 2; ++i) {
        CK_SLOT_INFO slot_info{};
        CK_TOKEN_INFO token_info{};
        unsigned s = VQCRYPTO_OK;
        if (!compatibleSlot(t, slots[i], &slot_info, &token_info, &s)) {
            if (s != VQCRYPTO_OK)
                return s;
            continue;
        }
        if (t->state == 0) {
            t->chosen_slot = slots[i];
            t->state = 1;
        }
        // Cleared and filled again for each compatible slot. As the loop stops at a marker, the
        // texts then describe the slot that holds it, and so do the mechanisms and modulus size in
        // the handle.
        memset(info, 0, sizeof *info);
        copyPadded(info->slot_description, slot_info.slotDescription,
                   sizeof slot_info.slotDescription);
        copyPadded(info->slot_manufacturer, slot_info.manufacturerID,
                   sizeof slot_info.manufacturerID);
        copyPadded(info->token_label, token_info.label, sizeof token_info.label);
        copyPadded(info->token_manufacturer, token_info.manufacturerID,
                   sizeof token_info.manufacturerID);
        copyPadded(info->token_model, token_info.model, sizeof token_info.model);
        copyPadded(info->token_serial_number, token_info.serialNumber,
                   sizeof token_info.serialNumber);
        // Stored before the search, because findMarker takes the label from the handle; init and
        // use read it there later as well.
        memcpy(t->label, label, label_len);
        t->label_len = label_len;
        bool found = false;
        s = findMarker(t, slots[i], &found);
        if (s != VQCRYPTO_OK)
            return s;
        if (found) {
            info->marker_found = 1;
            t->key_slot = slots[i];
            t->state = 2;
        }
    }
    return t->state == 0 ? VQCRYPTO_TOKEN_NO_SLOT_OR_PAIR : VQCRYPTO_OK;
}

// Needs state 1, that is, a find that met a compatible slot but no marker. On success the session
// stays open and logged on with both key handles set, so sealing can follow without a call to use.
VQCRYPTO_STATUS vqcrypto_pkcs11_init_token(vqcrypto_pkcs11_token* t, const char* pin) {
    if (t == nullptr || pin == nullptr || t->functions == nullptr)
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    if (t->logged_on || t->session != 0)
        return VQCRYPTO_TOKEN_BUSY;
    if (t->label_len == 0)
        return VQCRYPTO_TOKEN_NO_LABEL;
    if (t->state == 2)
        return VQCRYPTO_TOKEN_PAIR_EXISTS;
    if (t->state == 0)
        return VQCRYPTO_TOKEN_NO_SLOT_OR_PAIR;
    // Token objects can be created only in a read/write session, unlike the read-only ones that
    // find and use open.
    if (failed(t, t->functions->C_OpenSession(t->chosen_slot, CKF_SERIAL_SESSION | CKF_RW_SESSION,
                                              nullptr, nullptr, &t->session))) {
        t->session = 0;
        return VQCRYPTO_TOKEN_CALL_FAILED;
    }
    if (loginFailed(t, pin)) {
        CK_RV kept = t->last_rv;
        endSession(t);
        t->last_rv = kept;
        return VQCRYPTO_TOKEN_LOGIN_FAILED;
    }
    t->logged_on = 1;

    CK_OBJECT_CLASS data_class = CKO_DATA;
    CK_ATTRIBUTE marker[] = {attr(CKA_CLASS, data_class),
                             attr(CKA_TOKEN, kTrue),
                             attr(CKA_LABEL, t->label, t->label_len),
                             attr(CKA_APPLICATION, kApplication, sizeof kApplication),
                             attr(CKA_VALUE, kMarkerValue, sizeof kMarkerValue),
                             attr(CKA_PRIVATE, kFalse),
                             attr(CKA_MODIFIABLE, kFalse)};
    // The public key is private in the PKCS#11 sense: it can be seen only after a login, so use
    // has to log on before it searches.
    CK_ATTRIBUTE pub[] = {attr(CKA_PRIVATE, kTrue),
                          attr(CKA_TOKEN, kTrue),
                          attr(CKA_LABEL, t->label, t->label_len),
                          attr(CKA_MODIFIABLE, kFalse),
                          attr(CKA_ENCRYPT, kTrue),
                          attr(CKA_VERIFY, kFalse),
                          attr(CKA_VERIFY_RECOVER, kFalse),
                          attr(CKA_WRAP, kTrue),
                          attr(CKA_PUBLIC_EXPONENT, kPublicExponent, sizeof kPublicExponent),
                          attr(CKA_MODULUS_BITS, t->modulus_bits)};
    // Not extractable and sensitive from the start, which is what makes the token report the
    // never-extractable and always-sensitive attributes that use searches for.
    CK_ATTRIBUTE priv[] = {attr(CKA_PRIVATE, kTrue),
                           attr(CKA_TOKEN, kTrue),
                           attr(CKA_LABEL, t->label, t->label_len),
                           attr(CKA_MODIFIABLE, kFalse),
                           attr(CKA_EXTRACTABLE, kFalse),
                           attr(CKA_SENSITIVE, kTrue),
                           attr(CKA_DECRYPT, kTrue),
                           attr(CKA_SIGN, kFalse),
                           attr(CKA_SIGN_RECOVER, kFalse),
                           attr(CKA_UNWRAP, kTrue)};
    CK_OBJECT_HANDLE marker_object = CK_INVALID_HANDLE;
    CK_MECHANISM mechanism{t->key_pair_mechanism, nullptr, 0};
    // Cleared first, so that the clean-up below can tell which objects came into being.
    t->public_key = CK_INVALID_HANDLE;
    t->private_key = CK_INVALID_HANDLE;
    // The marker comes first and the key pair is generated only if that worked. State 2 is set
    // after both, so a failed attempt leaves state 1 and init can be tried again.
    if (!failed(
            t, t->functions->C_CreateObject(t->session, marker, countOf(marker), &marker_object)) &&
        !failed(t,
                t->functions->C_GenerateKeyPair(t->session, &mechanism, pub, countOf(pub), priv,
                                                countOf(priv), &t->public_key, &t->private_key))) {
        t->key_slot = t->chosen_slot;
        t->state = 2;
        return VQCRYPTO_OK;
    }
    // Nothing of a half-made pair stays on the token.
    CK_RV kept = t->last_rv;
    for (CK_OBJECT_HANDLE object : {marker_object, t->public_key, t->private_key}) {
        if (object != CK_INVALID_HANDLE)
            t->functions->C_DestroyObject(t->session, object);
    }
    t->public_key = CK_INVALID_HANDLE;
    t->private_key = CK_INVALID_HANDLE;
    endSession(t);
    t->last_rv = kept;
    return VQCRYPTO_TOKEN_CALL_FAILED;
}

// Needs state 2. It leaves the handle as a successful init does, except that the session is
// read-only.
VQCRYPTO_STATUS vqcrypto_pkcs11_use_token(vqcrypto_pkcs11_token* t, const char* pin) {
    if (t == nullptr || pin == nullptr || t->functions == nullptr)
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    if (t->label_len == 0)
        return VQCRYPTO_TOKEN_NO_LABEL;
    if (t->logged_on || t->session != 0)
        return VQCRYPTO_TOKEN_BUSY;
    if (t->state != 2)
        return VQCRYPTO_TOKEN_NO_SLOT_OR_PAIR;
    if (failed(t, t->functions->C_OpenSession(t->key_slot, CKF_SERIAL_SESSION, nullptr, nullptr,
                                              &t->session))) {
        t->session = 0;
        return VQCRYPTO_TOKEN_CALL_FAILED;
    }
    unsigned status = VQCRYPTO_OK;
    if (loginFailed(t, pin)) {
        status = VQCRYPTO_TOKEN_LOGIN_FAILED;
    } else {
        t->logged_on = 1;
        CK_OBJECT_CLASS pub_class = CKO_PUBLIC_KEY;
        CK_OBJECT_CLASS priv_class = CKO_PRIVATE_KEY;
        // Beyond the label this asks for what init set, plus CKA_LOCAL, which is true only for a
        // key generated on the token. An imported key with the same label does not match.
        CK_ATTRIBUTE pub[] = {attr(CKA_CLASS, pub_class),
                              attr(CKA_TOKEN, kTrue),
                              attr(CKA_LABEL, t->label, t->label_len),
                              attr(CKA_PRIVATE, kTrue),
                              attr(CKA_MODIFIABLE, kFalse),
                              attr(CKA_LOCAL, kTrue),
                              attr(CKA_ENCRYPT, kTrue),
                              attr(CKA_VERIFY, kFalse),
                              attr(CKA_VERIFY_RECOVER, kFalse),
                              attr(CKA_WRAP, kTrue),
                              attr(CKA_MODULUS_BITS, t->modulus_bits)};
        CK_ATTRIBUTE priv[] = {attr(CKA_CLASS, priv_class),
                               attr(CKA_TOKEN, kTrue),
                               attr(CKA_LABEL, t->label, t->label_len),
                               attr(CKA_PRIVATE, kTrue),
                               attr(CKA_MODIFIABLE, kFalse),
                               attr(CKA_NEVER_EXTRACTABLE, kTrue),
                               attr(CKA_ALWAYS_SENSITIVE, kTrue),
                               attr(CKA_LOCAL, kTrue),
                               attr(CKA_DECRYPT, kTrue),
                               attr(CKA_SIGN, kFalse),
                               attr(CKA_SIGN_RECOVER, kFalse),
                               attr(CKA_UNWRAP, kTrue)};
        CK_ULONG count = 0;
        if (!countObjects(t, pub, countOf(pub), &t->public_key, &count)) {
            status = VQCRYPTO_TOKEN_CALL_FAILED;
        } else if (count != 1) {
            status = VQCRYPTO_TOKEN_NOT_UNIQUE;
        } else if (!countObjects(t, priv, countOf(priv), &t->private_key, &count)) {
            status = VQCRYPTO_TOKEN_CALL_FAILED;
        } else if (count != 1) {
            status = VQCRYPTO_TOKEN_NOT_UNIQUE;
        }
    }
    // Shared exit for a failed login and a failed search. The session is closed, so a further
    // attempt is not answered with busy.
    if (status != VQCRYPTO_OK) {
        CK_RV kept = t->last_rv;
        endSession(t);
        t->last_rv = kept;
    }
    return status;
}

// The room needed is twice the modulus size plus one: 513 bytes for a 2,048-bit key, however short
// the data. *out_len and out are written only on success.
VQCRYPTO_STATUS vqcrypto_pkcs11_seal(vqcrypto_pkcs11_token* t, unsigned data_len, const void* data,
                                     unsigned capacity, unsigned* out_len, char* out) {
    if (t == nullptr || out_len == nullptr || out == nullptr ||
        (data == nullptr && data_len != 0)) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    if (!t->logged_on)
        return VQCRYPTO_TOKEN_NOT_LOGGED_ON;
    CK_ULONG modulus_bytes = t->modulus_bits / 8;
    vqcrypto_symseal_handle* seal = nullptr;
    unsigned s = constKeySeal(&seal);
    if (s != VQCRYPTO_OK)
        return s;
    unsigned sealed_len = 0;
    s = vqcrypto_symseal_get_exact_size(seal, data_len, &sealed_len);
    // Tested before anything is encrypted, because one RSA block has to hold the whole inner seal.
    // With a 2,048-bit key a seal of 245 bytes passes and one of 246 gives 1113.
    if (s == VQCRYPTO_OK && sealed_len > modulus_bytes - kPkcs1Overhead)
        s = VQCRYPTO_TOKEN_BAD_LENGTH;
    if (s == VQCRYPTO_OK && sealed_len > capacity)
        s = VQCRYPTO_TOKEN_TOO_LONG;
    unsigned char* sealed = nullptr;
    unsigned char* encrypted = nullptr;
    if (s == VQCRYPTO_OK) {
        sealed = static_cast<unsigned char*>(calloc(1, sealed_len));
        encrypted = static_cast<unsigned char*>(calloc(1, modulus_bytes));
        if (sealed == nullptr || encrypted == nullptr)
            s = VQCRYPTO_ERR_NO_MEMORY;
    }
    unsigned written = 0;
    if (s == VQCRYPTO_OK)
        s = vqcrypto_symseal_message(seal, data_len, data, sealed_len, &written, sealed);
    // Reached on success and on failure, and the inner handle is not used after this point.
    vqcrypto_symseal_destroy_handle(&seal);
    // Goes in as the size of the buffer and comes back as the number of bytes written, from which
    // the text length is worked out.
    CK_ULONG encrypted_len = modulus_bytes;
    if (s == VQCRYPTO_OK) {
        CK_MECHANISM mechanism{t->encryption_mechanism, nullptr, 0};
        if (failed(t, t->functions->C_EncryptInit(t->session, &mechanism, t->public_key)) ||
            failed(t, t->functions->C_Encrypt(t->session, sealed, written, encrypted,
                                              &encrypted_len))) {
            s = VQCRYPTO_TOKEN_CALL_FAILED;
        }
    }
    if (s == VQCRYPTO_OK && 2 * encrypted_len + 1 > capacity)
        s = VQCRYPTO_TOKEN_TOO_LONG;
    if (s == VQCRYPTO_OK) {
        vqcrypto_encode_hex(encrypted, out, static_cast<long>(encrypted_len));
        out[2 * encrypted_len] = '\0';
        *out_len = static_cast<unsigned>(2 * encrypted_len + 1);
    }
    if (sealed != nullptr)
        OPENSSL_cleanse(sealed, sealed_len);
    if (encrypted != nullptr)
        OPENSSL_cleanse(encrypted, modulus_bytes);
    free(sealed);
    free(encrypted);
    return s;
}

// Undoes the layers in reverse order: hexadecimal, RSA with the private key, then the inner seal.
VQCRYPTO_STATUS vqcrypto_pkcs11_unseal(vqcrypto_pkcs11_token* t, unsigned text_len,
                                       const char* text, unsigned capacity, unsigned* out_len,
                                       void* out) {
    if (t == nullptr || text == nullptr || out_len == nullptr ||
        (out == nullptr && capacity != 0)) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    if (!t->logged_on)
        return VQCRYPTO_TOKEN_NOT_LOGGED_ON;
    CK_ULONG modulus_bytes = t->modulus_bits / 8;
    // The text must be exactly one RSA block: 512 digits for a 2,048-bit key. Seal's *out_len is
    // 513 there because it counts the NUL; passed on unchanged, it is odd and gives 1113.
    if (text_len % 2 != 0 || text_len / 2 != modulus_bytes ||
        !vqcrypto_is_hex_text(text, text_len)) {
        return VQCRYPTO_TOKEN_BAD_LENGTH;
    }
    auto* encrypted = static_cast<unsigned char*>(malloc(modulus_bytes));
    auto* decrypted = static_cast<unsigned char*>(calloc(1, modulus_bytes));
    unsigned s =
        encrypted != nullptr && decrypted != nullptr ? VQCRYPTO_OK : VQCRYPTO_ERR_NO_MEMORY;
    // Comes back from C_Decrypt as the length without padding, and just that many bytes are handed
    // to the inner unseal.
    CK_ULONG decrypted_len = modulus_bytes;
    if (s == VQCRYPTO_OK) {
        vqcrypto_decode_hex(text, encrypted, static_cast<long>(modulus_bytes));
        CK_MECHANISM mechanism{t->encryption_mechanism, nullptr, 0};
        if (failed(t, t->functions->C_DecryptInit(t->session, &mechanism, t->private_key)) ||
            failed(t, t->functions->C_Decrypt(t->session, encrypted, modulus_bytes, decrypted,
                                              &decrypted_len))) {
            s = VQCRYPTO_TOKEN_CALL_FAILED;
        }
    }
    vqcrypto_symseal_handle* seal = nullptr;
    if (s == VQCRYPTO_OK)
        s = constKeySeal(&seal);
    if (s == VQCRYPTO_OK) {
        s = vqcrypto_symunseal_message(seal, static_cast<unsigned>(decrypted_len), decrypted,
                                       capacity, out_len, out);
    }
    // Null when allocation, decryption or the making of the handle failed.
    if (seal != nullptr)
        vqcrypto_symseal_destroy_handle(&seal);
    if (encrypted != nullptr)
        OPENSSL_cleanse(encrypted, modulus_bytes);
    // This buffer held the decrypted inner seal, so it is wiped on every path before it is freed.
    if (decrypted != nullptr)
        OPENSSL_cleanse(decrypted, modulus_bytes);
    free(encrypted);
    free(decrypted);
    return s;
}

// The order matters: ending the session calls through the function list, which may be gone once
// the module is released. The lock is given back after that, so the next process to get it finds
// this use of the module already ended.
VQCRYPTO_STATUS vqcrypto_pkcs11_close_token(vqcrypto_pkcs11_token** token) {
    if (token == nullptr || *token == nullptr)
        return VQCRYPTO_OK;
    vqcrypto_pkcs11_token* t = *token;
    if (t->functions != nullptr)
        endSession(t);
    // The module is finalised only when no other handle of the process uses it.
    if (t->initialised)
        vqcrypto_pkcs11_module_release(t->shared, false);
    vqcrypto_pkcs11_lock_give(&t->lock);
    OPENSSL_cleanse(t, sizeof *t);
    free(t);
    *token = nullptr;
    return VQCRYPTO_OK;
}

// Still useful after a failed find, init, use, seal or unseal, but not after a failed open, which
// leaves the caller without a handle.
uint64_t vqcrypto_pkcs11_get_last_rv(vqcrypto_pkcs11_token* token) {
    return token != nullptr ? token->last_rv : 0;
}
