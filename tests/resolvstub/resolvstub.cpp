// The test stand-in of the system resolver library (built as libresolv.so.2
// in its own folder, which the DNS tests put first on LD_LIBRARY_PATH). It
// exports the two functions the server half looks up, under their plain
// names only:
//
//   res_query   answers every query with the bytes of the file that
//               KEYWARD_RESOLV_ANSWER names (as a resolver does with a
//               truncated answer: at most the buffer is copied and the full
//               length returned; KEYWARD_RESOLV_LENGTH, when set, is the
//               length returned instead). Without the file: -1, h_errno 1.
//   dn_expand   the expansion of a compressed domain name (RFC 1035 4.1.4):
//               labels joined by dots, the root as an empty text, pointers
//               followed within [message, end) and never into a loop; the
//               bytes the name takes at its position, or -1.

#include <netdb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" {

__attribute__((visibility("default"))) int res_query(char const*, int, int, unsigned char* answer,
                                                     int length) {
    char const* path = std::getenv("KEYWARD_RESOLV_ANSWER");
    std::FILE* file = path != nullptr ? std::fopen(path, "rb") : nullptr;
    if (file == nullptr) {
        h_errno = HOST_NOT_FOUND;
        return -1;
    }
    std::vector<unsigned char> bytes;
    unsigned char chunk[512];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
        bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(file);
    std::size_t const copied = bytes.size() < static_cast<std::size_t>(length)
                                   ? bytes.size()
                                   : static_cast<std::size_t>(length);
    std::memcpy(answer, bytes.data(), copied);
    if (char const* claimed = std::getenv("KEYWARD_RESOLV_LENGTH"))
        return std::atoi(claimed);
    return static_cast<int>(bytes.size());
}

__attribute__((visibility("default"))) int dn_expand(unsigned char const* message,
                                                     unsigned char const* end,
                                                     unsigned char const* source, char* target,
                                                     int size) {
    if (source < message || source >= end || size <= 0)
        return -1;
    unsigned char const* at = source;
    int taken = -1;  // the bytes at the source, known at the first pointer
    int written = 0;
    int jumps = 0;
    for (;;) {
        if (at >= end)
            return -1;
        unsigned const length = *at;
        if (length == 0) {
            if (taken < 0)
                taken = static_cast<int>(at + 1 - source);
            break;
        }
        if ((length & 0xC0) == 0xC0) {
            if (at + 1 >= end || ++jumps > 64)
                return -1;
            if (taken < 0)
                taken = static_cast<int>(at + 2 - source);
            at = message + (((length & 0x3F) << 8) | at[1]);
            continue;
        }
        if ((length & 0xC0) != 0 || at + 1 + length > end)
            return -1;
        int const needed = (written > 0 ? 1 : 0) + static_cast<int>(length);
        if (written + needed + 1 > size)
            return -1;
        if (written > 0)
            target[written++] = '.';
        std::memcpy(target + written, at + 1, length);
        written += static_cast<int>(length);
        at += 1 + length;
    }
    target[written] = '\0';
    return taken;
}
}
