// Fuzz target of the protocol's XML reader and writer, side by side with the
// XML library: a text is read by both into the same tree or refused by both,
// and every tree of elements and texts the parser makes is written by the
// protocol's writer, byte for byte, as the library writes it.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "KeywardProtocol/tests/KWDFormDifference.h"
#include "QZXML/CQZXMLLib.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static CQZXMLLib xml(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    std::string const text(reinterpret_cast<char const*>(data), size);
    bool inForm = false;
    std::string const difference = kwd_form::Difference(text, inForm);
    if (!difference.empty()) {
        std::fprintf(stderr, "%s\n", difference.c_str());
        std::abort();
    }
    return 0;
}
