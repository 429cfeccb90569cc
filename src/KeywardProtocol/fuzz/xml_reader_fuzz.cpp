// Fuzz target of the protocol's own XML reader, side by side with the XML
// layer's parser: a UTF-8 text is taken by both into the same tree or
// refused by both.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "KeywardProtocol/tests/KWDXmlReaderDifference.h"
#include "QZXML/CQZXMLLib.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static CQZXMLLib xml(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    std::string const text(reinterpret_cast<char const*>(data), size);
    bool taken = false;
    std::string const difference = kwd_reader::Difference(text, taken);
    if (!difference.empty()) {
        std::fprintf(stderr, "%s\n", difference.c_str());
        std::abort();
    }
    return 0;
}
