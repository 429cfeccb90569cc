/*
 * Reads and prints OpenSSL's queued errors and converts text: hexadecimal digits to bytes and
 * backslash escapes to characters. Fetching a code leaves the queue as it is, while printing
 * empties it, so a code that is still needed must be fetched first. The two converters catch a
 * failed allocation and report it in their result.
 */
#include "Cryptolib/VQPKI/VQPKIUtil.h"

#include "Owbglbl/HexConversion.h"

#include <openssl/err.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>

int VQPKI_GetLastError(unsigned long* code) {
    if (code == nullptr)
        return VQPKI_ERR_ARGUMENT;
    *code = ERR_peek_error();
    return VQPKI_OK;
}

int VQPKI_GetErrorText(unsigned long code, char* buffer, int size) {
    if (buffer == nullptr || size <= 0)
        return VQPKI_ERR_ARGUMENT;
    const char* reason = ERR_reason_error_string(code);
    // Null means that OpenSSL has no text for this code; the number is written in its place.
    if (reason != nullptr)
        std::snprintf(buffer, static_cast<size_t>(size), "%s", reason);
    else
        std::snprintf(buffer, static_cast<size_t>(size), "Unknown reason. (Code: %d)",
                      static_cast<int>(code));
    return VQPKI_OK;
}

int VQPKI_PrintErrors(FILE* stream, const char* source, long line) {
    if (stream == nullptr)
        return VQPKI_ERR_ARGUMENT;
    if (source != nullptr)
        std::fprintf(stream, "--- Begin errors for %s:%ld ---\n", source, line);
    else
        std::fprintf(stream, "--- Begin errors ---\n");
    ERR_print_errors_fp(stream);
    std::fprintf(stream, "--- End of errors ---\n\n");
    return VQPKI_OK;
}

int VQPKI_HexToBytes(const char* hex, int hex_len, unsigned char* out, int* len, int flags,
                     char* message, int size) {
    // strnlen makes sure that hex_len characters exist before the terminator; the text may go on
    // after them.
    if (hex == nullptr || len == nullptr || hex_len < 2 || hex_len % 2 != 0 ||
        strnlen(hex, static_cast<size_t>(hex_len)) < static_cast<size_t>(hex_len))
        return VQPKI_ERR_ARGUMENT;
    *len = hex_len / 2;
    // Without an output this is a size query: hex_len 6 gives *len 3.
    if (out == nullptr)
        return VQPKI_OK;
    std::string text;
    try {
        text.assign(hex, static_cast<size_t>(hex_len));
        if (flags & 1) {
            std::string reversed;
            reversed.reserve(text.size());
            // Takes the pairs from the end and keeps the two digits of a byte together: "0A1B2C"
            // becomes "2C1B0A".
            for (size_t i = text.size(); i >= 2; i -= 2)
                reversed.append(text, i - 2, 2);
            text.swap(reversed);
        }
    } catch (const std::bad_alloc&) {
        if (message != nullptr && size > 0)
            std::snprintf(message, static_cast<size_t>(size), "%s",
                          "Failed to allocate memory for temporary reversed string.");
        return VQPKI_ERR_NO_MEMORY;
    }
    // The digits come from outside: a text that is not hexadecimal is refused.
    if (Hex2Vec(text.c_str(), out, *len) != 0)
        return VQPKI_ERR_ARGUMENT;
    return VQPKI_OK;
}

int VQPKI_UnescapeUnicode(const char* text, char* out, int capacity, int* found) {
    if (text == nullptr)
        return -1;
    std::string result;
    size_t len = std::strlen(text);
    bool converted = false;
    try {
        for (size_t i = 0; i < len; ++i) {
            if (text[i] != '\\') {
                result += text[i];
                continue;
            }
            if (i + 1 >= len)
                break;  // an unfinished escape at the end is dropped
            // The backslash and the character after it are copied and passed over together, so the
            // second of two backslashes cannot start an escape.
            if (text[i + 1] != 'U') {
                result += text[i];
                result += text[i + 1];
                ++i;
                continue;
            }
            // Fewer than four characters follow the "\U": the rest of the text is dropped.
            if (i + 6 > len)
                break;
            unsigned unit = 0;
            for (size_t d = i + 2; d < i + 6; ++d)
                unit = unit * 16 + static_cast<unsigned>(HexDigitValue(text[d]));
            // Together with the loop's own step this passes the six characters of the escape:
            // "\U0041" gives unit 0x41 and adds "A".
            i += 5;
            if ((unit & 0xFF) == 0)
                continue;
            converted = true;
            char mb[MB_LEN_MAX];
            std::mbstate_t state{};
            // A result other than 1 means a multi-byte form or a failed conversion; both become
            // "?".
            size_t n = std::wcrtomb(mb, static_cast<wchar_t>(unit), &state);
            result += n == 1 ? mb[0] : '?';
        }
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // *found is not cleared here, so the caller sets it to 0 beforehand. It may be set even though
    // the result is -1.
    if (found != nullptr && converted)
        *found = 1;
    if (out != nullptr) {
        // out must already hold a terminated string, which may be empty. The sum stays below
        // capacity to leave room for the NUL: with 4 characters present and capacity 10, 5 more
        // fit and 6 are refused.
        size_t have = strnlen(out, capacity > 0 ? static_cast<size_t>(capacity) : 0);
        if (capacity <= 0 || have + result.size() >= static_cast<size_t>(capacity))
            return -1;
        std::memcpy(out + have, result.c_str(), result.size() + 1);
    }
    return static_cast<int>(result.size()) + 1;
}
