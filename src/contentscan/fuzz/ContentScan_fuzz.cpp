// Fuzz target over the type identification and the full-file text check:
// the input as content in memory, identified for a text-only type and for a
// pattern type, then checked slice by slice. Whatever the input, the
// description stays within its buffer and every reported offset lies within
// the input.

#include "contentscan/ContentCheckers.h"
#include "contentscan/ContentScan.h"
#include "contentscan/MagicMatch.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const unsigned char kEmpty[1] = {};
    const unsigned char* content = data != nullptr ? data : kEmpty;
    for (bool textOnly : {true, false}) {
        char description[SCAN_DESCRIPTION_SIZE];
        int isText = 0;
        int value = -1;
        long long offset = -1;
        IdentifyContent(nullptr, content, size, -1, 0, textOnly, description, &isText, &value,
                        &offset);
        if (std::strlen(description) >= SCAN_DESCRIPTION_SIZE || offset > 16384 ||
            (offset != -1 && (offset < 1 || static_cast<size_t>(offset) > size + 1)))
            std::abort();
    }
    int value = -1;
    long long offset = -1;
    const std::uint32_t rc =
        ascmagicDrv(nullptr, nullptr, 0, content, size, nullptr, &value, &offset, -1, 0);
    if (rc != 0 && (offset < 1 || static_cast<size_t>(offset) > size || value < 0 || value > 255))
        std::abort();
    return 0;
}
