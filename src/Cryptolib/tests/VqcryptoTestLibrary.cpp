/*
 * Brings the library up and down around each test, offers a random generator whose byte requests
 * fail, and converts between hex text and bytes. The generator's settings sit in file-level
 * variables that its callbacks read.
 */
#include "VqcryptoTestLibrary.h"

#include "Cryptolib/vqcpdef.h"
#include "Cryptolib/vqcrypto_init.h"
#include "Cryptolib/vqcrypto_registry.h"

#include <cctype>
#include <cstdio>

void VqcryptoLibraryTest::SetUp() {
    ASSERT_EQ(vqcrypto_init_ex(0), VQCRYPTO_OK);
    // Registration comes second because it needs the initialised library.
    ASSERT_EQ(vqcpdef_register_all_algs(), VQCRYPTO_OK);
}

void VqcryptoLibraryTest::TearDown() {
    vqcrypto_shutdown();
}

namespace {

int g_failingAlg = 0;
bool g_failingTrueRandom = false;

int FailingBytes(void*, unsigned, void*) {
    return static_cast<int>(VQCRYPTO_ERR_RANDOM_FAILED);
}
int NoRemaining(void*) {
    return -1;
}
// Reads the variable at each call, so a later registration also changes the answer of one made
// earlier.
int TrueRandom(void*) {
    return g_failingTrueRandom ? 1 : 0;
}
int NoEntropy(void*) {
    return 0;
}
int NoLoad(void*, va_list) {
    return static_cast<int>(VQCRYPTO_ERR_NOT_SUPPORTED);
}
int NoSeed(void*, unsigned, const void*) {
    return 0;
}

int InitFailingRng(vqcrypto_context*, vqcrypto_rng_prov* r) {
    r->head.alg_id = g_failingAlg;
    r->head.alg_name = "failing generator";
    r->head.provider_string = "test";
    r->get_bytes = FailingBytes;
    r->remaining = NoRemaining;
    r->load_new = NoLoad;
    r->is_true_random = TrueRandom;
    r->max_entropy = NoEntropy;
    r->add_seed = NoSeed;
    return 0;
}

int ShutdownFailingRng(void*) {
    return 0;
}

}  // namespace

VQCRYPTO_STATUS VqcryptoRegisterFailingRng(int alg, bool trueRandom) {
    // Set before registering, because InitFailingRng has no parameter for the number and takes it
    // from here.
    g_failingAlg = alg;
    g_failingTrueRandom = trueRandom;
    return vqcrypto_register_rng_prov(InitFailingRng, ShutdownFailingRng);
}

std::vector<unsigned char> VqcryptoFromHex(const std::string& hex) {
    std::vector<unsigned char> out;
    // Minus one means no digit is waiting for its partner. Other characters are skipped, so "0a
    // 1F" gives 10 and 31, and an unpaired last digit is dropped.
    int high = -1;
    for (const char c : hex) {
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0) {
            continue;
        }
        const int v =
            std::isdigit(static_cast<unsigned char>(c)) != 0 ? c - '0' : std::tolower(c) - 'a' + 10;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<unsigned char>(high * 16 + v));
            high = -1;
        }
    }
    return out;
}

std::string VqcryptoToHex(const unsigned char* data, size_t len) {
    std::string out;
    char two[3];
    for (size_t i = 0; i < len; ++i) {
        std::snprintf(two, sizeof(two), "%02x", data[i]);
        out += two;
    }
    return out;
}
