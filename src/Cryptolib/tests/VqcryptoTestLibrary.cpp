#include "VqcryptoTestLibrary.h"

#include "Cryptolib/vqcpdef.h"
#include "Cryptolib/vqcrypto_init.h"

#include <cctype>
#include <cstdio>

void VqcryptoLibraryTest::SetUp() {
    ASSERT_EQ(vqcrypto_init_ex(0), VQCRYPTO_OK);
    ASSERT_EQ(vqcpdef_register_all_algs(), VQCRYPTO_OK);
}

void VqcryptoLibraryTest::TearDown() {
    vqcrypto_shutdown();
}

std::vector<unsigned char> VqcryptoFromHex(const std::string& hex) {
    std::vector<unsigned char> out;
    int high = -1;
    for (const char c : hex) {
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0) {
            continue;
        }
        const int v = std::isdigit(static_cast<unsigned char>(c)) != 0 ? c - '0' : std::tolower(c) - 'a' + 10;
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
