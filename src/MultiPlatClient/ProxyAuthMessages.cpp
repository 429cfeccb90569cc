#include "MultiPlatClient/ProxyAuthMessages.h"

#include "Cryptolib/vqcrypto_fips_switch.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kMaxText = 255;
// User name, colon and password: the base64 text then fits 256 bytes.
constexpr std::size_t kMaxBasicCredentials = 189;
constexpr unsigned char kSignature[8] = {'N', 'T', 'L', 'M', 'S', 'S', 'P', 0};

// Bytes that are wiped when they go.
struct WipedBytes {
    std::vector<unsigned char> bytes;
    explicit WipedBytes(std::size_t size) : bytes(size) {}
    ~WipedBytes() {
        if (!bytes.empty())
            OPENSSL_cleanse(bytes.data(), bytes.size());
    }
    unsigned char* data() { return bytes.data(); }
    std::size_t size() const { return bytes.size(); }
};

void Put16(unsigned char* at, std::size_t value) {
    at[0] = static_cast<unsigned char>(value & 0xFF);
    at[1] = static_cast<unsigned char>((value >> 8) & 0xFF);
}

void Put32(unsigned char* at, std::size_t value) {
    Put16(at, value & 0xFFFF);
    Put16(at + 2, (value >> 16) & 0xFFFF);
}

// A security buffer: length, maximum length, offset.
void PutBuffer(unsigned char* at, std::size_t length, std::size_t offset) {
    Put16(at, length);
    Put16(at + 2, length);
    Put32(at + 4, offset);
}

// Base64 (standard alphabet, no line breaks, terminated); false when it does
// not fit.
bool EncodeBase64(unsigned char const* data, std::size_t length, char* output,
                  std::size_t capacity) {
    std::size_t const needed = 4 * ((length + 2) / 3) + 1;
    if (output == nullptr || capacity < needed || length > 0x3FFFFFFF) {
        if (output != nullptr && capacity > 0)
            output[0] = '\0';
        return false;
    }
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(output), data, static_cast<int>(length));
    return true;
}

// The bytes of a base64 text (padding removed); false when it is not base64.
bool DecodeBase64(char const* text, std::vector<unsigned char>* out) {
    std::size_t const length = std::strlen(text);
    if (length == 0 || length % 4 != 0 || length > 0x3FFFFFF0)
        return false;
    out->assign(length / 4 * 3, 0);
    int const decoded = EVP_DecodeBlock(out->data(), reinterpret_cast<unsigned char const*>(text),
                                        static_cast<int>(length));
    if (decoded < 0)
        return false;
    std::size_t padding = 0;
    if (text[length - 1] == '=')
        ++padding;
    if (text[length - 2] == '=')
        ++padding;
    out->resize(static_cast<std::size_t>(decoded) - padding);
    return true;
}

// The library context that holds the legacy provider (DES, MD4), made once.
struct LegacyAlgorithms {
    OSSL_LIB_CTX* context = nullptr;
    EVP_CIPHER* des = nullptr;
    EVP_MD* md4 = nullptr;
    LegacyAlgorithms() {
        context = OSSL_LIB_CTX_new();
        if (context == nullptr)
            return;
        if (OSSL_PROVIDER_load(context, "legacy") == nullptr ||
            OSSL_PROVIDER_load(context, "default") == nullptr)
            return;
        des = EVP_CIPHER_fetch(context, "DES-ECB", nullptr);
        md4 = EVP_MD_fetch(context, "MD4", nullptr);
    }
    bool Ready() const { return des != nullptr && md4 != nullptr; }
};

LegacyAlgorithms& Legacy() {
    static LegacyAlgorithms algorithms;
    return algorithms;
}

// 7 key bytes spread over 8, 7 bits each, odd parity in the lowest bit.
void MakeDesKey(unsigned char const seven[7], unsigned char key[8]) {
    key[0] = seven[0];
    key[1] = static_cast<unsigned char>((seven[0] << 7) | (seven[1] >> 1));
    key[2] = static_cast<unsigned char>((seven[1] << 6) | (seven[2] >> 2));
    key[3] = static_cast<unsigned char>((seven[2] << 5) | (seven[3] >> 3));
    key[4] = static_cast<unsigned char>((seven[3] << 4) | (seven[4] >> 4));
    key[5] = static_cast<unsigned char>((seven[4] << 3) | (seven[5] >> 5));
    key[6] = static_cast<unsigned char>((seven[5] << 2) | (seven[6] >> 6));
    key[7] = static_cast<unsigned char>(seven[6] << 1);
    for (int i = 0; i < 8; ++i) {
        unsigned char b = key[i] & 0xFE;
        int ones = 0;
        for (int bit = 1; bit < 8; ++bit)
            ones += (b >> bit) & 1;
        key[i] = static_cast<unsigned char>(b | ((ones % 2 == 0) ? 1 : 0));
    }
}

bool DesEncryptBlock(unsigned char const seven[7], unsigned char const in[8],
                     unsigned char out[8]) {
    unsigned char key[8];
    MakeDesKey(seven, key);
    EVP_CIPHER_CTX* cipher = EVP_CIPHER_CTX_new();
    bool ok = cipher != nullptr && EVP_EncryptInit_ex2(cipher, Legacy().des, key, nullptr, nullptr);
    int length = 0;
    ok = ok && EVP_CIPHER_CTX_set_padding(cipher, 0) == 1;
    ok = ok && EVP_EncryptUpdate(cipher, out, &length, in, 8) == 1 && length == 8;
    EVP_CIPHER_CTX_free(cipher);
    OPENSSL_cleanse(key, sizeof key);
    return ok;
}

// The 21-byte padded hash in three DES keys over the challenge.
bool ResponseFromHash(unsigned char const hash[16], unsigned char const challenge[8],
                      unsigned char response[24]) {
    unsigned char padded[21] = {};
    std::memcpy(padded, hash, 16);
    bool const ok = DesEncryptBlock(padded, challenge, response) &&
                    DesEncryptBlock(padded + 7, challenge, response + 8) &&
                    DesEncryptBlock(padded + 14, challenge, response + 16);
    OPENSSL_cleanse(padded, sizeof padded);
    return ok;
}

// UTF-16LE of an 8-bit text (the operating-system layer's conversion).
std::vector<unsigned char> Utf16(char const* text) {
    std::vector<unsigned char> out;
    for (std::size_t i = 0; text[i] != '\0'; ++i) {
        out.push_back(static_cast<unsigned char>(text[i]));
        out.push_back(0);
    }
    return out;
}

}  // namespace

int BuildBasicAuthorizationLines(char const* userName, char const* password, char* output,
                                 std::size_t capacity) {
    if (output == nullptr || capacity == 0)
        return 0;
    output[0] = '\0';
    std::size_t const userLength = std::strlen(userName);
    std::size_t const passwordLength = std::strlen(password);
    if (userLength + 1 + passwordLength > kMaxBasicCredentials)
        return 0;
    WipedBytes credentials(userLength + 1 + passwordLength);
    std::memcpy(credentials.data(), userName, userLength);
    credentials.data()[userLength] = ':';
    std::memcpy(credentials.data() + userLength + 1, password, passwordLength);
    WipedBytes encoded(260);
    EncodeBase64(credentials.data(), credentials.size(), reinterpret_cast<char*>(encoded.data()),
                 encoded.size());
    int const written = std::snprintf(output, capacity, "Proxy-Authorization: Basic %s\r\n",
                                      reinterpret_cast<char const*>(encoded.data()));
    if (written < 0 || static_cast<std::size_t>(written) >= capacity) {
        OPENSSL_cleanse(output, capacity);
        output[0] = '\0';
        return 0;
    }
    return 1;
}

int BuildNtlmNegotiateMessage(char const* domain, char const* hostName, char* output,
                              std::size_t capacity) {
    std::size_t const domainLength = std::strlen(domain);
    std::size_t const hostLength = std::strlen(hostName);
    if (domainLength > kMaxText || hostLength > kMaxText) {
        if (output != nullptr && capacity > 0)
            output[0] = '\0';
        return 0;
    }
    std::vector<unsigned char> message(32 + hostLength + domainLength, 0);
    std::memcpy(message.data(), kSignature, 8);
    Put32(&message[8], 1);
    Put32(&message[12], 0x8000B207);
    PutBuffer(&message[16], domainLength, 32 + hostLength);
    PutBuffer(&message[24], hostLength, 32);
    std::memcpy(&message[32], hostName, hostLength);
    std::memcpy(&message[32 + hostLength], domain, domainLength);
    return EncodeBase64(message.data(), message.size(), output, capacity) ? 1 : 0;
}

int ComputeNtlmResponse(char const* password, unsigned char const challenge[8],
                        unsigned char response[24]) {
    if (vqcrypto_fips_mode_in_force() != 0 || !Legacy().Ready())
        return -1;
    std::vector<unsigned char> widened = Utf16(password);
    unsigned char hash[16];
    unsigned int hashLength = 0;
    bool ok =
        EVP_Digest(widened.data(), widened.size(), hash, &hashLength, Legacy().md4, nullptr) == 1 &&
        hashLength == 16;
    OPENSSL_cleanse(widened.data(), widened.size());
    ok = ok && ResponseFromHash(hash, challenge, response);
    OPENSSL_cleanse(hash, sizeof hash);
    return ok ? 0 : -1;
}

int BuildNtlmAuthenticateMessage(char const* userName, char const* password, char const* domain,
                                 char const* hostName, char const* challengeText, char* output,
                                 std::size_t capacity, char* reason) {
    auto fail = [&](char const* text) {
        if (reason != nullptr)
            std::snprintf(reason, 256, "%s", text);
        if (output != nullptr && capacity > 0)
            output[0] = '\0';
        return 0;
    };
    if (vqcrypto_fips_mode_in_force() != 0)
        return fail("NTLM proxy authentication is not available in FIPS mode");
    if (!Legacy().Ready())
        return fail("NTLM proxy authentication needs DES and MD4, which cannot be loaded");
    if (std::strlen(userName) > kMaxText || std::strlen(domain) > kMaxText ||
        std::strlen(hostName) > kMaxText)
        return fail("NTLM proxy authentication: a name is too long");
    std::vector<unsigned char> challengeMessage;
    if (challengeText == nullptr || !DecodeBase64(challengeText, &challengeMessage) ||
        challengeMessage.size() < 32)
        return fail("The proxy's NTLM challenge is damaged");
    WipedBytes response(24);
    if (ComputeNtlmResponse(password, &challengeMessage[24], response.data()) != 0)
        return fail("NTLM proxy authentication needs DES and MD4, which cannot be loaded");
    std::vector<unsigned char> const domainWide = Utf16(domain);
    std::vector<unsigned char> const userWide = Utf16(userName);
    std::vector<unsigned char> const hostWide = Utf16(hostName);
    std::size_t const l = 64 + domainWide.size() + userWide.size() + hostWide.size();
    WipedBytes message(l + 48);
    unsigned char* m = message.data();
    std::memcpy(m, kSignature, 8);
    Put32(m + 8, 3);
    PutBuffer(m + 12, 24, l);
    PutBuffer(m + 20, 24, l + 24);
    PutBuffer(m + 28, domainWide.size(), 64);
    PutBuffer(m + 36, userWide.size(), 64 + domainWide.size());
    PutBuffer(m + 44, hostWide.size(), 64 + domainWide.size() + userWide.size());
    PutBuffer(m + 52, 0, l + 48);
    Put32(m + 60, 0x8201);
    std::size_t at = 64;
    for (auto const* part : {&domainWide, &userWide, &hostWide}) {
        if (!part->empty())
            std::memcpy(m + at, part->data(), part->size());
        at += part->size();
    }
    // No LM response: its field repeats the NT response.
    std::memcpy(m + l, response.data(), 24);
    std::memcpy(m + l + 24, response.data(), 24);
    if (!EncodeBase64(m, message.size(), output, capacity))
        return fail("The NTLM authenticate message does not fit");
    return 1;
}

int ResolveHostToAddressText(char const* hostName, char* output, std::size_t capacity) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(hostName, nullptr, &hints, &found) != 0 || found == nullptr)
        return -1;
    char text[INET_ADDRSTRLEN] = {};
    bool const ok = ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr,
                                text, sizeof text) != nullptr;
    ::freeaddrinfo(found);
    if (!ok || std::strlen(text) + 1 > capacity)
        return -1;
    std::memcpy(output, text, std::strlen(text) + 1);
    return 0;
}
