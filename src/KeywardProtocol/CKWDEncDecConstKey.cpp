#include "KeywardProtocol/CKWDEncDecConstKey.h"

namespace {
constexpr char kUnit[] = "KWDEncDecConstKey";
}

Stringic CKWDEncDecConstKey::EncryptText(std::string_view text) {
    return m_seal.Seal(text, nullptr, 0, kUnit);
}

destructablestring CKWDEncDecConstKey::DecryptText(std::string_view text) {
    return m_seal.Unseal(text, nullptr, 0, kUnit);
}
