/*
 * Runs both sides of an SRP-6 password key exchange over one fixed 2048-bit group with multiplier
 * 3. A client sets credentials, makes A, then takes B; a server sets a verifier or credentials,
 * makes B, then takes A. Both arrive at the same S, from which the proofs and the session key are
 * derived. The context records progress in lengths and pointers, and a call out of order gets
 * VQCRYPTO_ERR_SRP_ORDER. A context has no lock and reuses one BN_CTX, so only one thread may use
 * it at a time.
 */
#include "Cryptolib/vqcrypto_srp.h"

#include "Cryptolib/vqcrypto_hash.h"
#include "Cryptolib/vqcrypto_rng.h"
#include "Cryptolib/vqcrypto_sym.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/opensslv.h>

#include <cctype>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <new>
#include <string>

namespace {

// Size in bytes of the 2048-bit prime: 2048 / 8 = 256. Every reduced number fits, so this bounds
// the value buffers, the peer's input and the derived key.
constexpr unsigned kGroupBytes = 256;
constexpr unsigned kMaxDigest = 64;

// The 2048-bit group of RFC 5054.
const char kGroupPrimeHex[] =
    "AC6BDB41324A9A9BF166DE5E1389582FAF72B6651987EE07FC3192943DB56050A37329CBB4A099ED8193E0757767A1"
    "3DD52312AB4B03310D"
    "CD7F48A9DA04FD50E8083969EDB767B0CF6095179A163AB3661A05FBD5FAAAE82918A9962F0B93B855F97993EC975E"
    "EAA80D740ADBF4FF74"
    "7359D041D5C33EA71D281E446B14773BCA97B43A23FB801676BD207A436C6481F1D2B9078717461A5B9D32E688F877"
    "48544523B524B0D57D"
    "5EA77A2775D2ECFA032CFBDBF52FB3786160279004E57AE6AF874E7303CE53299CCC041C7BC308D82A5698F3A8D0C3"
    "8271AE35F8E9DBFBB6"
    "94B5C803D89F7AE435DE236D525F54759B65E372FCD68EF20FA7111F9E4AFF73";

// Shared by all contexts and not freed by any of them. The lock covers only the set-up; later
// reads need none, because a context exists only after SetUpGroup has succeeded and the numbers do
// not change afterwards.
struct Group {
    std::mutex lock;
    BIGNUM* N = nullptr;
    BIGNUM* g = nullptr;
    BIGNUM* k = nullptr;
};

Group& TheGroup() {
    static Group group;
    return group;
}

// Sets the group up once; a failure leaves it unset so the next creation tries again.
bool SetUpGroup() {
    Group& group = TheGroup();
    std::lock_guard<std::mutex> hold(group.lock);
    // N doubles as the "set up" mark, which is why it is assigned last, after g and k.
    if (group.N != nullptr)
        return true;
    // The arithmetic below is written against the 3.x big-number interface.
    if ((OpenSSL_version_num() >> 28) != 3)
        return false;
    // BN_hex2bn allocates the number itself when handed a null pointer, so N starts null while g
    // and k are allocated here. On failure all three are freed; BN_free ignores null.
    BIGNUM* N = nullptr;
    BIGNUM* g = BN_new();
    BIGNUM* k = BN_new();
    // The prime is the published group's constant, pinned by the tests'
    // known-answer vectors; it is not tested for primality here, which took
    // a third of a second of every process's first logon (the daemon's
    // start-up waits for one on each side).
    bool ok = g != nullptr && k != nullptr && BN_hex2bn(&N, kGroupPrimeHex) != 0 &&
              BN_set_word(g, 2) == 1 && BN_set_word(k, 3) == 1;
    if (!ok) {
        BN_free(N);
        BN_free(g);
        BN_free(k);
        return false;
    }
    group.g = g;
    group.k = k;
    group.N = N;
    return true;
}

// A number as big-endian bytes without leading zeros. The digests run over exactly these len
// bytes, so both sides must use the shortest form or their u and proofs would differ.
struct SrpValue {
    unsigned char bytes[kGroupBytes];
    unsigned len;  // 0: not there yet
};

void Clear(BIGNUM*& value) {
    BN_clear_free(value);
    value = nullptr;
}

// Stores a number in its shortest big-endian form.
void StoreValue(SrpValue& value, const BIGNUM* number) {
    // BN_bn2bin does not take a buffer size, so the number must be known to fit in 256 bytes. Zero
    // is stored with length 0 and then looks like a value that is not there yet.
    value.len = static_cast<unsigned>(BN_bn2bin(number, value.bytes));
}

// Right-aligned in the whole of `capacity`, zero-filled on the left.
VQCRYPTO_STATUS WriteAligned(const unsigned char* bytes, unsigned len, unsigned capacity,
                             void* out) {
    // Example: 255 bytes into a capacity of 256 give one zero byte and then the value; into 300
    // they give 45 zeros first. The caller's buffer is filled to its full capacity, so no length
    // needs to be returned.
    if (capacity < len)
        return VQCRYPTO_ERR_BUFFER_TOO_SMALL;
    if (out == nullptr)
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    auto* o = static_cast<unsigned char*>(out);
    std::memset(o, 0, capacity - len);
    std::memcpy(o + (capacity - len), bytes, len);
    return VQCRYPTO_OK;
}

// A digest over several parts; `out` holds kMaxDigest bytes.
struct DigestPart {
    const void* data;
    unsigned len;
};

// The parts are hashed back to back with no separators or lengths, so their order and exact bytes
// define the result. After the first failure the remaining steps are skipped, and a handle that is
// still set is released before returning.
VQCRYPTO_STATUS Digest(int alg, std::initializer_list<DigestPart> parts, unsigned char* out,
                       unsigned* outLen) {
    vqcrypto_hash_handle* h = nullptr;
    VQCRYPTO_STATUS status = vqcrypto_hash_init(alg, &h);
    for (const DigestPart& p : parts) {
        if (status != VQCRYPTO_OK)
            break;
        status = vqcrypto_hash_update(h, p.len, p.data);
    }
    if (status == VQCRYPTO_OK)
        status = vqcrypto_hash_final(&h, kMaxDigest, outLen, out);
    if (h != nullptr)
        vqcrypto_hash_shutdown(&h);
    return status;
}

// Wipes a digest buffer on every way out.
struct DigestBuffer {
    unsigned char bytes[kMaxDigest] = {};
    unsigned len = 0;
    // OPENSSL_cleanse is used because a plain memset on a dying object may be optimised away.
    ~DigestBuffer() { OPENSSL_cleanse(bytes, sizeof bytes); }
};

// base^exp mod N with a secret exponent.
bool ModExpSecret(BIGNUM* r, const BIGNUM* base, BIGNUM* exp, BN_CTX* bn) {
    // The flag stays set on the caller's number after the call. With a null Montgomery context
    // OpenSSL builds a temporary one for N on each call, which requires N to be odd.
    BN_set_flags(exp, BN_FLG_CONSTTIME);
    return BN_mod_exp_mont_consttime(r, base, exp, TheGroup().N, bn, nullptr) == 1;
}

}  // namespace

// Null pointers and zero lengths mean "not done yet", and the order checks rest on that, so a
// context has to start out zeroed. It owns its numbers and bn, but only borrows rng.
struct vqcrypto_srp_context {
    vqcrypto_rng_handle* rng;
    int hash_alg;
    BN_CTX* bn;
    BIGNUM* v;
    BIGNUM* x;
    BIGNUM* u;
    BIGNUM* secret;  // a on the client, b on the server
    bool secretUsed;
    SrpValue A;
    SrpValue B;
    SrpValue S;
    unsigned char M1[kMaxDigest];
    unsigned M1_len;
};

namespace {

// Draws the secret exponent: 256 random bytes cut to the bit length of N.
VQCRYPTO_STATUS DrawSecret(vqcrypto_srp_context* ctx) {
    unsigned char random[kGroupBytes];
    VQCRYPTO_STATUS status = vqcrypto_rng_get_random_bytes(ctx->rng, sizeof random, random);
    if (status == VQCRYPTO_OK) {
        // BN_mask_bits reports an error for a number that is already shorter than the mask, so it
        // is called only when there are too many bits. With the 2048-bit N, 256 random bytes never
        // have too many.
        ctx->secret = BN_bin2bn(random, sizeof random, nullptr);
        int bits = BN_num_bits(TheGroup().N);
        if (ctx->secret == nullptr ||
            (BN_num_bits(ctx->secret) > bits && BN_mask_bits(ctx->secret, bits) == 0))
            status = VQCRYPTO_ERR_SRP_BIGNUM;
        if (status == VQCRYPTO_OK && BN_is_zero(ctx->secret))
            status = VQCRYPTO_ERR_SRP_BIGNUM;
    }
    OPENSSL_cleanse(random, sizeof random);
    // A null secret is what the order checks in the make_public functions expect, so a failed draw
    // can be followed by another attempt.
    if (status != VQCRYPTO_OK)
        Clear(ctx->secret);
    return status;
}

// Checks and stores a peer's public value (no leading zeros kept).
VQCRYPTO_STATUS TakePeerValue(SrpValue& slot, unsigned len, const void* bytes, BIGNUM** number) {
    // The limit applies to the bytes as sent, before leading zeros are dropped: a small number
    // padded to 257 bytes is refused. Range checks against N are left to the caller, which also
    // frees *number.
    if (len > kGroupBytes)
        return VQCRYPTO_ERR_RANGE;
    if (bytes == nullptr || len == 0)
        return VQCRYPTO_ERR_SRP_PEER_VALUE;
    *number = BN_bin2bn(static_cast<const unsigned char*>(bytes), static_cast<int>(len), nullptr);
    if (*number == nullptr)
        return VQCRYPTO_ERR_SRP_BIGNUM;
    // The slot is filled before the caller has accepted the value, so each later failure has to go
    // through DropPeerValue.
    StoreValue(slot, *number);
    return VQCRYPTO_OK;
}

// u = H(A | B); u = 0 would let the peer drop the password from S.
VQCRYPTO_STATUS ComputeScrambler(vqcrypto_srp_context* ctx) {
    DigestBuffer d;
    VQCRYPTO_STATUS status = Digest(
        ctx->hash_alg, {{ctx->A.bytes, ctx->A.len}, {ctx->B.bytes, ctx->B.len}}, d.bytes, &d.len);
    if (status != VQCRYPTO_OK)
        return status;
    // u is the whole digest read as a big-endian number and is not reduced mod N. Both public
    // values must already be stored, in the order A then B on either side.
    Clear(ctx->u);
    ctx->u = BN_bin2bn(d.bytes, static_cast<int>(d.len), nullptr);
    if (ctx->u == nullptr)
        return VQCRYPTO_ERR_SRP_BIGNUM;
    if (BN_is_zero(ctx->u))
        return VQCRYPTO_ERR_SRP_PEER_VALUE;
    return VQCRYPTO_OK;
}

// Forgets a refused peer value and what was derived from it.
void DropPeerValue(vqcrypto_srp_context* ctx, SrpValue& slot) {
    // Cleansing zeroes the length too, which returns the slot to "not there yet". The side's own
    // public value and secret remain, so the take_public order check admits another call.
    OPENSSL_cleanse(&slot, sizeof slot);
    OPENSSL_cleanse(&ctx->S, sizeof ctx->S);
    Clear(ctx->u);
}

}  // namespace

// rng is neither checked nor owned here: it must outlive the make_public call, its only use. A
// context that merely turns credentials into a verifier never draws from it.
VQCRYPTO_STATUS vqcrypto_srp_create(vqcrypto_rng_handle* rng, int hash_alg,
                                    vqcrypto_srp_context** out) {
    if (out == nullptr)
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    *out = nullptr;
    if (!SetUpGroup())
        return VQCRYPTO_ERR_SRP_GROUP;
    // The empty braces zero every member; the order checks and the cleanup in vqcrypto_srp_destroy
    // depend on it.
    auto* ctx = new (std::nothrow) vqcrypto_srp_context{};
    if (ctx == nullptr)
        return VQCRYPTO_ERR_NO_MEMORY;
    ctx->rng = rng;
    ctx->hash_alg = hash_alg;
    ctx->bn = BN_CTX_secure_new();
    if (ctx->bn == nullptr) {
        delete ctx;
        return VQCRYPTO_ERR_SRP_BIGNUM;
    }
    *out = ctx;
    return VQCRYPTO_OK;
}

VQCRYPTO_STATUS vqcrypto_srp_destroy(vqcrypto_srp_context** pctx) {
    if (pctx == nullptr || *pctx == nullptr)
        return VQCRYPTO_OK;
    vqcrypto_srp_context* ctx = *pctx;
    // The numbers live in their own allocations, so they must be cleared before the context bytes
    // are wiped and the pointers lost. The final wipe covers A, B, S and M1, which are stored
    // inline.
    Clear(ctx->v);
    Clear(ctx->x);
    Clear(ctx->u);
    Clear(ctx->secret);
    BN_CTX_free(ctx->bn);
    OPENSSL_cleanse(ctx, sizeof *ctx);
    delete ctx;
    *pctx = nullptr;
    return VQCRYPTO_OK;
}

// Computes x = H(salt | H(lower(user) ":" password)) and v = g^x mod N. For user "Bob" and
// password "Pw" the inner digest runs over "bob:Pw", so the name ignores case and the password
// does not. Any change to this layout makes verifiers stored earlier useless.
VQCRYPTO_STATUS vqcrypto_srp_set_credentials(vqcrypto_srp_context* ctx, unsigned user_len,
                                             const char* user, int password_len,
                                             const char* password, int salt_len, const void* salt) {
    if (ctx == nullptr || (user == nullptr && user_len != 0) ||
        (password == nullptr && password_len > 0) || (salt == nullptr && salt_len > 0) ||
        password_len < 0 || salt_len < 0)
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    // Credentials and a verifier exclude each other, and neither can be replaced once set; a new
    // logon needs a new context.
    if (ctx->v != nullptr || ctx->x != nullptr)
        return VQCRYPTO_ERR_SRP_ORDER;

    std::string identity;
    try {
        identity.assign(user, user_len);
        identity += ':';
    } catch (const std::bad_alloc&) {
        return VQCRYPTO_ERR_NO_MEMORY;
    }
    // The cast to unsigned char is required: tolower on a negative char is undefined. Folding
    // works byte by byte in the current C locale, so client and server must agree on it for names
    // outside ASCII.
    for (char& c : identity)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

    DigestBuffer inner, outer;
    VQCRYPTO_STATUS status = Digest(ctx->hash_alg,
                                    {{identity.data(), static_cast<unsigned>(identity.size())},
                                     {password, static_cast<unsigned>(password_len)}},
                                    inner.bytes, &inner.len);
    // Done before the status is examined, so the name is wiped on failure as well.
    OPENSSL_cleanse(identity.data(), identity.size());
    if (status == VQCRYPTO_OK)
        status = Digest(ctx->hash_alg,
                        {{salt, static_cast<unsigned>(salt_len)}, {inner.bytes, inner.len}},
                        outer.bytes, &outer.len);
    if (status != VQCRYPTO_OK)
        return status;

    ctx->x = BN_secure_new();
    ctx->v = BN_new();
    // Both numbers are dropped if any step fails; a leftover x or v would make the order check
    // refuse a second attempt.
    if (ctx->x == nullptr || ctx->v == nullptr ||
        BN_bin2bn(outer.bytes, static_cast<int>(outer.len), ctx->x) == nullptr ||
        !ModExpSecret(ctx->v, TheGroup().g, ctx->x, ctx->bn)) {
        Clear(ctx->x);
        Clear(ctx->v);
        return VQCRYPTO_ERR_NO_MEMORY;
    }
    return VQCRYPTO_OK;
}

VQCRYPTO_STATUS vqcrypto_srp_client_make_public(vqcrypto_srp_context* ctx, unsigned capacity,
                                                void* out) {
    if (ctx == nullptr)
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    // Credentials are not required yet, because A = g^a does not depend on the password. They are
    // first demanded when B arrives.
    if (ctx->A.len != 0 || ctx->B.len != 0 || ctx->secret != nullptr || ctx->secretUsed)
        return VQCRYPTO_ERR_SRP_ORDER;
    VQCRYPTO_STATUS status = DrawSecret(ctx);
    if (status != VQCRYPTO_OK)
        return status;
    BIGNUM* A = BN_new();
    if (A == nullptr || !ModExpSecret(A, TheGroup().g, ctx->secret, ctx->bn)) {
        BN_free(A);
        Clear(ctx->secret);
        return VQCRYPTO_ERR_SRP_BIGNUM;
    }
    SrpValue value{};
    StoreValue(value, A);
    BN_free(A);
    // The public value enters the context only after the caller's buffer has taken it. A buffer
    // that is too short discards the secret, so the next call draws a new one and yields a
    // different A; 256 bytes always suffice.
    status = WriteAligned(value.bytes, value.len, capacity, out);
    if (status != VQCRYPTO_OK) {
        Clear(ctx->secret);
        return status;
    }
    ctx->A = value;
    return VQCRYPTO_OK;
}

VQCRYPTO_STATUS vqcrypto_srp_client_take_public(vqcrypto_srp_context* ctx, unsigned len,
                                                const void* Bbytes) {
    if (ctx == nullptr)
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    // x is required as well as v, so a context filled by vqcrypto_srp_set_verifier cannot act as a
    // client.
    if (ctx->A.len == 0 || ctx->v == nullptr || ctx->x == nullptr || ctx->secret == nullptr ||
        ctx->B.len != 0)
        return VQCRYPTO_ERR_SRP_ORDER;
    const Group& group = TheGroup();
    BIGNUM* B = nullptr;
    VQCRYPTO_STATUS status = TakePeerValue(ctx->B, len, Bbytes, &B);
    // B must lie in 1 to N - 1. N itself also has 256 bytes and passes the length check, so the
    // comparison is needed; with B equal to 0 the server's share would be missing from S.
    if (status == VQCRYPTO_OK && (BN_is_zero(B) || BN_cmp(B, group.N) >= 0))
        status = VQCRYPTO_ERR_SRP_PEER_VALUE;
    if (status == VQCRYPTO_OK)
        status = ComputeScrambler(ctx);

    // Allocated even when the status is already bad, so that one cleanup block serves every path;
    // the free functions accept null.
    BIGNUM* gx = BN_secure_new();
    BIGNUM* base = BN_secure_new();
    BIGNUM* exp = BN_secure_new();
    BIGNUM* S = BN_secure_new();
    // Toy numbers N = 23, g = 2, x = 5, a = 4, u = 2, B = 12: g^x = 9, times 3 is 4 mod 23, base =
    // 12 - 4 = 8, exponent = 4 + 2 * 5 = 14, S = 8^14 mod 23 = 6. The exponent must not be reduced
    // mod N, since powers of g do not repeat with period N. BN_mod_sub keeps the base non-negative
    // when the subtrahend is larger.
    if (status == VQCRYPTO_OK) {
        // S = (B - 3 g^x)^(a + u x) mod N
        bool ok = gx != nullptr && base != nullptr && exp != nullptr && S != nullptr &&
                  ModExpSecret(gx, group.g, ctx->x, ctx->bn) &&
                  BN_mod_mul(gx, gx, group.k, group.N, ctx->bn) == 1 &&
                  BN_mod_sub(base, B, gx, group.N, ctx->bn) == 1 &&
                  BN_mul(exp, ctx->u, ctx->x, ctx->bn) == 1 && BN_add(exp, exp, ctx->secret) == 1 &&
                  ModExpSecret(S, base, exp, ctx->bn);
        if (ok)
            StoreValue(ctx->S, S);
        else
            status = VQCRYPTO_ERR_SRP_BIGNUM;
    }
    // B is public and is simply freed; the other four reveal the password value or the key and are
    // cleared first.
    BN_free(B);
    BN_clear_free(gx);
    BN_clear_free(base);
    BN_clear_free(exp);
    BN_clear_free(S);
    if (status != VQCRYPTO_OK) {
        DropPeerValue(ctx, ctx->B);
        return status;
    }
    // The password-derived value and the exponent are not needed any more.
    Clear(ctx->x);
    Clear(ctx->secret);
    ctx->secretUsed = true;
    return VQCRYPTO_OK;
}

VQCRYPTO_STATUS vqcrypto_srp_server_make_public(vqcrypto_srp_context* ctx, unsigned capacity,
                                                void* out) {
    if (ctx == nullptr)
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    // The server needs only v, which may come from vqcrypto_srp_set_verifier or from
    // vqcrypto_srp_set_credentials.
    if (ctx->A.len != 0 || ctx->B.len != 0 || ctx->secret != nullptr || ctx->secretUsed ||
        ctx->v == nullptr)
        return VQCRYPTO_ERR_SRP_ORDER;
    VQCRYPTO_STATUS status = DrawSecret(ctx);
    if (status != VQCRYPTO_OK)
        return status;
    const Group& group = TheGroup();
    // Same toy numbers with b = 3 and v = 9: g^b = 8, 3 * 9 mod 23 = 4, B = 12. Subtracting 3 g^x
    // again leaves the client with g^b, which only works when its x matches v.
    BIGNUM* B = BN_new();
    BIGNUM* kv = BN_new();
    // B = (g^b + 3 v) mod N
    bool ok = B != nullptr && kv != nullptr && ModExpSecret(B, group.g, ctx->secret, ctx->bn) &&
              BN_mod_mul(kv, group.k, ctx->v, group.N, ctx->bn) == 1 &&
              BN_mod_add(B, B, kv, group.N, ctx->bn) == 1;
    SrpValue value{};
    if (ok)
        StoreValue(value, B);
    BN_free(B);
    BN_free(kv);
    status = ok ? WriteAligned(value.bytes, value.len, capacity, out) : VQCRYPTO_ERR_SRP_BIGNUM;
    if (status != VQCRYPTO_OK) {
        Clear(ctx->secret);
        return status;
    }
    ctx->B = value;
    return VQCRYPTO_OK;
}

// Unlike B on the client, A is not compared with N; the multiplication reduces it, and the test on
// t catches a multiple of N. A refused A leaves B and the secret in place.
VQCRYPTO_STATUS vqcrypto_srp_server_take_public(vqcrypto_srp_context* ctx, unsigned len,
                                                const void* Abytes) {
    if (ctx == nullptr)
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    if (ctx->B.len == 0 || ctx->A.len != 0 || ctx->secret == nullptr)
        return VQCRYPTO_ERR_SRP_ORDER;
    const Group& group = TheGroup();
    BIGNUM* A = nullptr;
    VQCRYPTO_STATUS status = TakePeerValue(ctx->A, len, Abytes, &A);
    if (status == VQCRYPTO_OK)
        status = ComputeScrambler(ctx);
    BIGNUM* t = BN_secure_new();
    BIGNUM* S = BN_secure_new();
    // Toy numbers again, with A = 16: v^u = 81 mod 23 = 12, t = 16 * 12 mod 23 = 8, S = 8^3 mod 23
    // = 6, equal to the client's S. A t of 0 or 1 is refused because S would then be 0 or 1
    // whatever b is.
    if (status == VQCRYPTO_OK) {
        // t = A v^u mod N (u is public); S = t^b mod N
        bool ok = t != nullptr && S != nullptr &&
                  BN_mod_exp(t, ctx->v, ctx->u, group.N, ctx->bn) == 1 &&
                  BN_mod_mul(t, A, t, group.N, ctx->bn) == 1;
        if (!ok)
            status = VQCRYPTO_ERR_SRP_BIGNUM;
        else if (BN_is_zero(t) || BN_is_one(t))
            status = VQCRYPTO_ERR_SRP_PEER_VALUE;
        else if (ModExpSecret(S, t, ctx->secret, ctx->bn))
            StoreValue(ctx->S, S);
        else
            status = VQCRYPTO_ERR_SRP_BIGNUM;
    }
    BN_free(A);
    BN_clear_free(t);
    BN_clear_free(S);
    if (status != VQCRYPTO_OK) {
        DropPeerValue(ctx, ctx->A);
        return status;
    }
    // b is kept until S is stored, then cleared at once: S is all that the proofs and the key need
    // from here on.
    Clear(ctx->secret);
    ctx->secretUsed = true;
    return VQCRYPTO_OK;
}

// Server-side alternative to vqcrypto_srp_set_credentials, for a v computed earlier. The bytes are
// big-endian and may carry leading zeros, such as the padding that vqcrypto_srp_get_verifier
// writes, as long as the total is at most 256.
VQCRYPTO_STATUS vqcrypto_srp_set_verifier(vqcrypto_srp_context* ctx, unsigned len, const void* v) {
    if (ctx == nullptr)
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    if (ctx->v != nullptr)
        return VQCRYPTO_ERR_SRP_ORDER;
    if (len <= 3)
        return VQCRYPTO_ERR_BUFFER_TOO_SMALL;
    if (v == nullptr || len > kGroupBytes)
        return VQCRYPTO_ERR_RANGE;
    ctx->v = BN_bin2bn(static_cast<const unsigned char*>(v), static_cast<int>(len), nullptr);
    if (ctx->v == nullptr)
        return VQCRYPTO_ERR_SRP_BIGNUM;
    if (BN_cmp(ctx->v, TheGroup().N) >= 0)
        return VQCRYPTO_ERR_RANGE;
    return VQCRYPTO_OK;
}

VQCRYPTO_STATUS vqcrypto_srp_get_verifier(vqcrypto_srp_context* ctx, unsigned capacity, void* out) {
    if (ctx == nullptr)
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    if (ctx->v == nullptr)
        return VQCRYPTO_ERR_SRP_ORDER;
    // Guards the fixed 256-byte buffer that StoreValue fills without a bound of its own.
    if (BN_num_bytes(ctx->v) > static_cast<int>(kGroupBytes))
        return VQCRYPTO_ERR_RANGE;
    SrpValue value{};
    StoreValue(value, ctx->v);
    return WriteAligned(value.bytes, value.len, capacity, out);
}

namespace {

// Hashes the parts and writes the digest to `out` (8 when it does not fit);
// `d` holds the digest for the caller and wipes it on the way out.
VQCRYPTO_STATUS WriteProof(int alg, std::initializer_list<DigestPart> parts, unsigned capacity,
                           unsigned* len, void* out, DigestBuffer& d) {
    VQCRYPTO_STATUS status = Digest(alg, parts, d.bytes, &d.len);
    if (status != VQCRYPTO_OK)
        return status;
    // The digest size depends on the hash algorithm, so it is compared only after hashing. *len is
    // written on success only and does not report the size needed.
    if (capacity < d.len)
        return VQCRYPTO_ERR_BUFFER_TOO_SMALL;
    if (out == nullptr)
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    std::memcpy(out, d.bytes, d.len);
    *len = d.len;
    return VQCRYPTO_OK;
}

}  // namespace

// The first proof is H(A | B | S). Both sides compute the same bytes, and comparing them with what
// the peer sent is left to the caller.
VQCRYPTO_STATUS vqcrypto_srp_get_proof(vqcrypto_srp_context* ctx, unsigned capacity, unsigned* len,
                                       void* out) {
    if (ctx == nullptr || len == nullptr)
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    if (ctx->A.len == 0 || ctx->B.len == 0 || ctx->S.len == 0)
        return VQCRYPTO_ERR_SRP_ORDER;
    DigestBuffer d;
    VQCRYPTO_STATUS status = WriteProof(
        ctx->hash_alg,
        {{ctx->A.bytes, ctx->A.len}, {ctx->B.bytes, ctx->B.len}, {ctx->S.bytes, ctx->S.len}},
        capacity, len, out, d);
    if (status != VQCRYPTO_OK)
        return status;
    // Kept because the second proof hashes it. It is copied from d, not from the caller's buffer,
    // and only once the proof has been delivered.
    std::memcpy(ctx->M1, d.bytes, d.len);
    ctx->M1_len = d.len;
    return VQCRYPTO_OK;
}

VQCRYPTO_STATUS vqcrypto_srp_get_server_proof(vqcrypto_srp_context* ctx, unsigned capacity,
                                              unsigned* len, void* out) {
    if (ctx == nullptr || len == nullptr)
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    // The second proof is H(A | M1 | S), so vqcrypto_srp_get_proof must have succeeded on this
    // same context first, on the client as well as on the server.
    if (ctx->M1_len == 0 || ctx->A.len == 0 || ctx->B.len == 0 || ctx->S.len == 0)
        return VQCRYPTO_ERR_SRP_ORDER;
    DigestBuffer d;
    return WriteProof(
        ctx->hash_alg,
        {{ctx->A.bytes, ctx->A.len}, {ctx->M1, ctx->M1_len}, {ctx->S.bytes, ctx->S.len}}, capacity,
        len, out, d);
}

namespace {

// The session key bytes: the mask of S as long as the algorithm's key.
VQCRYPTO_STATUS DeriveKeyBytes(vqcrypto_srp_context* ctx, int sym_alg, unsigned char* out,
                               unsigned* keySize) {
    VQCRYPTO_STATUS status = vqcrypto_sym_get_key_size_in_bytes(sym_alg, keySize);
    if (status != VQCRYPTO_OK)
        return status;
    // out is a buffer of kGroupBytes in both callers, so a longer key has to be refused before the
    // mask is written.
    if (*keySize > kGroupBytes)
        return VQCRYPTO_ERR_RANGE;
    return vqcrypto_hash_generate_mask(ctx->hash_alg, ctx->S.len, ctx->S.bytes, *keySize, out);
}

}  // namespace

VQCRYPTO_STATUS vqcrypto_srp_create_session_key(vqcrypto_srp_context* ctx, int sym_alg,
                                                vqcrypto_sym_key** out) {
    if (ctx == nullptr || out == nullptr)
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    if (ctx->S.len == 0)
        return VQCRYPTO_ERR_SRP_ORDER;
    unsigned char key[kGroupBytes];
    unsigned keySize = 0;
    VQCRYPTO_STATUS status = DeriveKeyBytes(ctx, sym_alg, key, &keySize);
    if (status == VQCRYPTO_OK)
        status = vqcrypto_sym_create_key(sym_alg, keySize, key, out);
    // Wipes the whole array, whether or not a key was created from it.
    OPENSSL_cleanse(key, sizeof key);
    return status;
}

VQCRYPTO_STATUS vqcrypto_srp_export_secret(vqcrypto_srp_context* ctx, int sym_alg, int form,
                                           unsigned capacity, void* out, unsigned* out_len) {
    if (ctx == nullptr || out_len == nullptr)
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    if (ctx->S.len == 0)
        return VQCRYPTO_ERR_SRP_ORDER;
    // The capacity must hold S for every form, even when only a shorter key is wanted: with a
    // 256-byte S, a 32-byte buffer is refused for a 16-byte key too.
    if (capacity < ctx->S.len)
        return VQCRYPTO_ERR_BUFFER_TOO_SMALL;
    if (out == nullptr)
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    *out_len = ctx->S.len;
    if (form == VQCRYPTO_SRP_EXPORT_SECRET) {
        std::memcpy(out, ctx->S.bytes, ctx->S.len);
        return VQCRYPTO_OK;
    }
    if (form != VQCRYPTO_SRP_EXPORT_KEY)
        return VQCRYPTO_OK;
    // The key is built in a local buffer so that the caller's memory is written only after
    // derivation succeeded and the size was checked.
    unsigned char key[kGroupBytes];
    unsigned keySize = 0;
    VQCRYPTO_STATUS status = DeriveKeyBytes(ctx, sym_alg, key, &keySize);
    if (status == VQCRYPTO_OK) {
        if (keySize > capacity)
            status = VQCRYPTO_ERR_BUFFER_TOO_SMALL;
        else
            std::memcpy(out, key, keySize);
    }
    OPENSSL_cleanse(key, sizeof key);
    return status;
}
