// The cryptography library on a request's path: SHA-256 and HMAC-SHA2-512
// digests, and the symmetric seals of a 1 KB message. Each library benchmark
// stands beside a floor that does the same work straight through OpenSSL, so
// the ratio stays visible.
//
//   Crypto_Sha256/N            one-shot SHA-256 of N bytes (vqcrypto_hash_message)
//   Crypto_Sha256OpenSsl/N     the same digest straight through OpenSSL with
//                              the algorithm fetched once: the floor
//   Crypto_HmacSha512/N        one-shot HMAC-SHA2-512 of N bytes, the key
//                              given with each call (vqcrypto_hmac_message)
//   Crypto_HmacSha512OpenSslKeyEachCall/N  its floor: the same one-shot MAC
//                              through OpenSSL, the key set on each call on a
//                              context made once
//   Crypto_HmacSha512Keyed/N   the MAC under a key set once: a keyed handle
//                              duplicated for each MAC
//   Crypto_HmacSha512OpenSsl/N its floor: OpenSSL with a keyed context made
//                              once and restarted for each MAC. A one-shot MAC
//                              hashes the key's two pad blocks on every call,
//                              two more blocks than this floor
//   Crypto_SymSeal/1024        seal kind 0 (AES-256-CBC over message and
//                              digest, fresh IV): seal only
//   Crypto_SymSealRoundTrip/1024    seal and unseal (verified)
//   Crypto_SymUnsealBadPad/1024     unsealing a text whose pad is bad, and
//   Crypto_SymUnsealWrongDigest/1024  one whose pad is good but digest wrong:
//                              both answer 1002 and must take the same time
//   Crypto_SessionSealRoundTrip/1024  session seal type 2 (encrypt then
//                              HMAC-SHA2-512, replay window): one side seals,
//                              the other unseals

#include <benchmark/benchmark.h>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <cstdint>
#include <vector>

#include "Cryptolib/SymmetricSealFactory.h"
#include "Cryptolib/vqcpdef.h"
#include "Cryptolib/vqcrypto_hash.h"
#include "Cryptolib/vqcrypto_hmac.h"
#include "Cryptolib/vqcrypto_init.h"
#include "Cryptolib/vqcrypto_provider.h"
#include "Cryptolib/vqcrypto_registry.h"
#include "Cryptolib/vqcrypto_rng.h"
#include "Cryptolib/vqcrypto_sym.h"
#include "Cryptolib/vqcrypto_symseal.h"

namespace {

// The library is started once for the whole program, without FIPS mode and
// as the daemon starts it: the default providers registered, then
// registration closed (look-ups then take no lock).
struct Library {
    Library()
        : ok(vqcrypto_init_ex(0) == VQCRYPTO_OK && vqcpdef_register_all_algs() == VQCRYPTO_OK &&
             vqcrypto_enable_dynamic_alg_registration(0) == VQCRYPTO_OK) {}
    ~Library() { vqcrypto_shutdown(); }
    bool ok;
};

bool Started(benchmark::State& state) {
    static Library library;
    if (!library.ok)
        state.SkipWithError("the cryptography library did not start");
    return library.ok;
}

std::vector<unsigned char> Bytes(int64_t size, unsigned char seed) {
    std::vector<unsigned char> bytes(static_cast<size_t>(size));
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(seed + i * 31);
    return bytes;
}

void Crypto_Sha256(benchmark::State& state) {
    if (!Started(state))
        return;
    std::vector<unsigned char> const message = Bytes(state.range(0), 1);
    unsigned char digest[32];
    unsigned length = 0;
    for (auto _ : state) {
        if (vqcrypto_hash_message(VQCRYPTO_HASH_SHA2_256, static_cast<unsigned>(message.size()),
                                  message.data(), sizeof digest, &length, digest) != VQCRYPTO_OK) {
            state.SkipWithError("hash failed");
            break;
        }
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The floors: OpenSSL with the algorithm fetched and the context made once,
// outside the timing.
void Crypto_Sha256OpenSsl(benchmark::State& state) {
    std::vector<unsigned char> const message = Bytes(state.range(0), 1);
    EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned char digest[32];
    unsigned length = 0;
    for (auto _ : state) {
        if (md == nullptr || ctx == nullptr || EVP_DigestInit_ex2(ctx, md, nullptr) != 1 ||
            EVP_DigestUpdate(ctx, message.data(), message.size()) != 1 ||
            EVP_DigestFinal_ex(ctx, digest, &length) != 1) {
            state.SkipWithError("OpenSSL digest failed");
            break;
        }
        benchmark::DoNotOptimize(digest);
    }
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// HMAC-SHA2-512 through OpenSSL on a context made once: keyed once and
// restarted for each MAC, or given the key again for each MAC.
template <bool kKeyEachCall>
void HmacOpenSsl(benchmark::State& state) {
    std::vector<unsigned char> key = Bytes(64, 7);
    std::vector<unsigned char> const message = Bytes(state.range(0), 1);
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    EVP_MAC_CTX* ctx = mac != nullptr ? EVP_MAC_CTX_new(mac) : nullptr;
    char digestName[] = "SHA512";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("digest", digestName, 0),
                           OSSL_PARAM_construct_end()};
    bool ok =
        ctx != nullptr && (kKeyEachCall ? EVP_MAC_CTX_set_params(ctx, params)
                                        : EVP_MAC_init(ctx, key.data(), key.size(), params)) == 1;
    unsigned char out[64];
    size_t length = 0;
    for (auto _ : state) {
        // A null key restarts the context with the key it holds.
        if (!ok ||
            EVP_MAC_init(ctx, kKeyEachCall ? key.data() : nullptr, kKeyEachCall ? key.size() : 0,
                         nullptr) != 1 ||
            EVP_MAC_update(ctx, message.data(), message.size()) != 1 ||
            EVP_MAC_final(ctx, out, &length, sizeof out) != 1) {
            state.SkipWithError("OpenSSL HMAC failed");
            break;
        }
        benchmark::DoNotOptimize(out);
    }
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void Crypto_HmacSha512OpenSsl(benchmark::State& state) {
    HmacOpenSsl<false>(state);
}

void Crypto_HmacSha512OpenSslKeyEachCall(benchmark::State& state) {
    HmacOpenSsl<true>(state);
}

void Crypto_HmacSha512Keyed(benchmark::State& state) {
    if (!Started(state))
        return;
    std::vector<unsigned char> const key = Bytes(64, 7);
    std::vector<unsigned char> const message = Bytes(state.range(0), 1);
    vqcrypto_hmac_handle* keyed = nullptr;
    if (vqcrypto_hmac_init(VQCRYPTO_HMAC_SHA2_512, &keyed, key.data(),
                           static_cast<unsigned>(key.size())) != VQCRYPTO_OK) {
        state.SkipWithError("hmac init failed");
        return;
    }
    unsigned char mac[64];
    unsigned length = 0;
    for (auto _ : state) {
        vqcrypto_hmac_handle* h = nullptr;
        if (vqcrypto_hmac_duplicate(keyed, &h) != VQCRYPTO_OK ||
            vqcrypto_hmac_update(h, static_cast<unsigned>(message.size()), message.data()) !=
                VQCRYPTO_OK ||
            vqcrypto_hmac_final(&h, sizeof mac, &length, mac) != VQCRYPTO_OK) {
            vqcrypto_hmac_destroy(&h);
            state.SkipWithError("hmac failed");
            break;
        }
        benchmark::DoNotOptimize(mac);
    }
    vqcrypto_hmac_destroy(&keyed);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void Crypto_HmacSha512(benchmark::State& state) {
    if (!Started(state))
        return;
    std::vector<unsigned char> const key = Bytes(64, 7);
    std::vector<unsigned char> const message = Bytes(state.range(0), 1);
    unsigned char mac[64];
    unsigned length = 0;
    for (auto _ : state) {
        if (vqcrypto_hmac_message(VQCRYPTO_HMAC_SHA2_512, key.data(),
                                  static_cast<unsigned>(key.size()), message.data(),
                                  static_cast<unsigned>(message.size()), mac,
                                  &length) != VQCRYPTO_OK) {
            state.SkipWithError("hmac failed");
            break;
        }
        benchmark::DoNotOptimize(mac);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// A kind-0 seal handle over an AES-256 key, released at scope exit.
struct SealHandle {
    SealHandle() {
        std::vector<unsigned char> const key = Bytes(32, 3);
        status = vqcrypto_symseal_create_handle_from_key_material(
            VQCRYPTO_SYM_AES_256, static_cast<int>(key.size()), key.data(), VQCRYPTO_RNG_OPENSSL,
            VQCRYPTO_HASH_SHA1, VQCRYPTO_SYMSEAL_ALG_DIGEST, &handle);
    }
    ~SealHandle() { vqcrypto_symseal_destroy_handle(&handle); }
    vqcrypto_symseal_handle* handle = nullptr;
    VQCRYPTO_STATUS status;
};

template <bool kUnseal>
void SymSeal(benchmark::State& state) {
    if (!Started(state))
        return;
    SealHandle seal;
    if (seal.status != VQCRYPTO_OK) {
        state.SkipWithError("could not make the seal handle");
        return;
    }
    std::vector<unsigned char> const message = Bytes(state.range(0), 1);
    std::vector<unsigned char> sealed(message.size() + 256);
    std::vector<unsigned char> opened(sealed.size());
    for (auto _ : state) {
        unsigned sealedLength = 0;
        unsigned openedLength = 0;
        if (vqcrypto_symseal_message(seal.handle, static_cast<unsigned>(message.size()),
                                     message.data(), static_cast<unsigned>(sealed.size()),
                                     &sealedLength, sealed.data()) != VQCRYPTO_OK ||
            (kUnseal && (vqcrypto_symunseal_message(seal.handle, sealedLength, sealed.data(),
                                                    static_cast<unsigned>(opened.size()),
                                                    &openedLength, opened.data()) != VQCRYPTO_OK ||
                         openedLength != message.size()))) {
            state.SkipWithError("seal or unseal failed");
            break;
        }
        benchmark::DoNotOptimize(opened.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void Crypto_SymSeal(benchmark::State& state) {
    SymSeal<false>(state);
}

void Crypto_SymSealRoundTrip(benchmark::State& state) {
    SymSeal<true>(state);
}

// A kind-0 sealed text made by hand under the SealHandle key: IV, then
// CBC without padding of the message, `digest` and the last byte `pad` (the
// message is sized so that `pad` alone fills the last block).
std::vector<unsigned char> SealedByHand(std::vector<unsigned char> const& message,
                                        std::vector<unsigned char> const& digest,
                                        unsigned char pad) {
    std::vector<unsigned char> plain = message;
    plain.insert(plain.end(), digest.begin(), digest.end());
    plain.push_back(pad);
    std::vector<unsigned char> const keyBytes = Bytes(32, 3);
    std::vector<unsigned char> const iv(16, 0x42);
    std::vector<unsigned char> sealed(plain.size() + 16);
    vqcrypto_sym_key* key = nullptr;
    vqcrypto_sym_handle* cipher = nullptr;
    unsigned length = 0;
    bool const ok =
        vqcrypto_sym_create_key(VQCRYPTO_SYM_AES_256, 32, keyBytes.data(), &key) == VQCRYPTO_OK &&
        vqcrypto_sym_create_cbc_enc_handle(key, 0, iv.data(), &cipher) == VQCRYPTO_OK &&
        vqcrypto_sym_enc(cipher, 1, static_cast<unsigned>(plain.size()), plain.data(),
                         static_cast<unsigned>(sealed.size()), &length,
                         sealed.data()) == VQCRYPTO_OK;
    vqcrypto_sym_destroy_handle(&cipher);
    vqcrypto_sym_destroy_key(&key);
    sealed.resize(ok ? length : 0);
    return sealed;
}

template <bool kBadPad>
void UnsealForged(benchmark::State& state) {
    if (!Started(state))
        return;
    SealHandle seal;
    // Message, 20 digest bytes and the pad byte make whole blocks (1019 bytes
    // of message for 1024: 65 blocks).
    std::vector<unsigned char> const message = Bytes((state.range(0) + 21) / 16 * 16 - 21, 1);
    std::vector<unsigned char> digest(20);
    unsigned digestLength = 0;
    vqcrypto_hash_message(VQCRYPTO_HASH_SHA1, static_cast<unsigned>(message.size()), message.data(),
                          20, &digestLength, digest.data());
    if (!kBadPad)
        digest[3] ^= 0x01;  // a good pad, a wrong digest
    std::vector<unsigned char> const sealed = SealedByHand(message, digest, kBadPad ? 0x00 : 0x01);
    std::vector<unsigned char> opened(sealed.size());
    if (seal.status != VQCRYPTO_OK || sealed.empty()) {
        state.SkipWithError("could not make the seal handle or the forged text");
        return;
    }
    for (auto _ : state) {
        unsigned openedLength = 0;
        if (vqcrypto_symunseal_message(seal.handle, static_cast<unsigned>(sealed.size()),
                                       sealed.data(), static_cast<unsigned>(opened.size()),
                                       &openedLength,
                                       opened.data()) != VQCRYPTO_ERR_DIGEST_MISMATCH) {
            state.SkipWithError("a forged text was not refused with 1002");
            break;
        }
        benchmark::DoNotOptimize(opened.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void Crypto_SymUnsealBadPad(benchmark::State& state) {
    UnsealForged<true>(state);
}

void Crypto_SymUnsealWrongDigest(benchmark::State& state) {
    UnsealForged<false>(state);
}

void Crypto_SessionSealRoundTrip(benchmark::State& state) {
    if (!Started(state))
        return;
    vqcrypto_rng_handle* rng = nullptr;
    if (vqcrypto_rng_init(VQCRYPTO_RNG_OPENSSL, &rng) != VQCRYPTO_OK) {
        state.SkipWithError("no random generator");
        return;
    }
    std::vector<unsigned char> const material = Bytes(32, 5);
    VQCRYPTO_STATUS senderCode = VQCRYPTO_OK;
    VQCRYPTO_STATUS receiverCode = VQCRYPTO_OK;
    ISymmetricSeal* sender =
        CreateSymmetricSeal(2, VQCRYPTO_SYM_AES_256, static_cast<uint32_t>(material.size()),
                            material.data(), rng, 0, &senderCode);
    ISymmetricSeal* receiver =
        CreateSymmetricSeal(2, VQCRYPTO_SYM_AES_256, static_cast<uint32_t>(material.size()),
                            material.data(), rng, 1, &receiverCode);
    std::vector<unsigned char> const message = Bytes(state.range(0), 1);
    std::vector<unsigned char> sealed(message.size() + 256);
    std::vector<unsigned char> opened(sealed.size());
    if (sender == nullptr || receiver == nullptr) {
        state.SkipWithError("could not make the session seals");
    } else {
        for (auto _ : state) {
            uint32_t sealedLength = 0;
            uint32_t openedLength = 0;
            if (sender->Seal(static_cast<uint32_t>(message.size()), message.data(),
                             static_cast<uint32_t>(sealed.size()), &sealedLength,
                             sealed.data()) != VQCRYPTO_OK ||
                receiver->Unseal(sealedLength, sealed.data(), static_cast<uint32_t>(opened.size()),
                                 &openedLength, opened.data()) != VQCRYPTO_OK ||
                openedLength != message.size()) {
                state.SkipWithError("seal or unseal failed");
                break;
            }
            benchmark::DoNotOptimize(opened.data());
        }
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
    DestroySymmetricSeal(&sender);
    DestroySymmetricSeal(&receiver);
    vqcrypto_rng_shutdown(&rng);
}

void DigestSizes(benchmark::internal::Benchmark* b) {
    b->Arg(64)->Arg(1 << 10)->Arg(64 << 10)->MinTime(0.05);
}

BENCHMARK(Crypto_Sha256)->Apply(DigestSizes);
BENCHMARK(Crypto_Sha256OpenSsl)->Apply(DigestSizes);
BENCHMARK(Crypto_HmacSha512)->Apply(DigestSizes);
BENCHMARK(Crypto_HmacSha512OpenSslKeyEachCall)->Apply(DigestSizes);
BENCHMARK(Crypto_HmacSha512Keyed)->Apply(DigestSizes);
BENCHMARK(Crypto_HmacSha512OpenSsl)->Apply(DigestSizes);
BENCHMARK(Crypto_SymSeal)->Arg(1 << 10)->MinTime(0.05);
BENCHMARK(Crypto_SymSealRoundTrip)->Arg(1 << 10)->MinTime(0.05);
BENCHMARK(Crypto_SymUnsealBadPad)->Arg(1 << 10)->MinTime(0.05);
BENCHMARK(Crypto_SymUnsealWrongDigest)->Arg(1 << 10)->MinTime(0.05);
BENCHMARK(Crypto_SessionSealRoundTrip)->Arg(1 << 10)->MinTime(0.05);

}  // namespace
