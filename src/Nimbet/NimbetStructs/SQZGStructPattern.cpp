#include "Nimbet/NimbetStructs/SQZGStructPattern.h"

bool SQZGSecretBytesEqual(char const* a, std::size_t aLength, char const* b, std::size_t bLength) {
    if (aLength != bLength) {
        return false;
    }
    if (aLength == 0) {
        return true;
    }
    unsigned char difference = 0;
    for (std::size_t i = 0; i < aLength; ++i) {
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return difference == 0;
}
