#include "KeywardProtocol/KWDTypes.h"

#include <string.h>

void KWDWipe(std::string& text) {
    // The whole capacity: a shorter text may sit where a longer one was.
    if (text.capacity() > 0)
        explicit_bzero(text.data(), text.capacity());
}
