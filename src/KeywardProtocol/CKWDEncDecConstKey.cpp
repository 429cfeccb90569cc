#include "KeywardProtocol/CKWDEncDecConstKey.h"

namespace {
constexpr char kUnit[] = "KWDEncDecConstKey";
}

Stringic CKWDEncDecConstKey::EncryptMessage(destructablestring const& text) {
    return KWDSealElements(text, nullptr, 0, kUnit);
}

destructablestring CKWDEncDecConstKey::DecryptMessage(Stringic const& text) {
    return KWDUnsealElements(text, nullptr, 0, kUnit);
}
