#include "VQOSLib/xerrnonoteunix.h"

#include <cstring>

namespace {

// Both forms of strerror_r: the GNU one returns the text, the POSIX one
// fills the buffer. Only the one the C library declares is called.
[[maybe_unused]] char const* TextOf(char const* text, char const*) {
    return text;
}
[[maybe_unused]] char const* TextOf(int result, char const* buffer) {
    return result == 0 ? buffer : "";
}

}  // namespace

std::string XErrnoNote(int error) {
    if (error <= 0)
        return std::string();
    char buffer[256] = {};
    std::string const text = TextOf(::strerror_r(error, buffer, sizeof buffer), buffer);
    // The C library's answer for a number it has no text for.
    if (text.empty() || text.rfind("Unknown error", 0) == 0)
        return std::string();
    return " (" + text + ")";
}
