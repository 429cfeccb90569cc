/*
 * Builds JSON objects as text and appends them to a log file. The field methods of JsonLine go
 * through Key for the comma, quoted key and colon, then add their value; Quote asks Utf8Length
 * which bytes from 0x80 up may pass unchanged. VaultLog::Write closes the object through Finish,
 * and does nothing until Open has succeeded.
 */
#include "testvault/VaultLog.h"

#include <fcntl.h>
#include <unistd.h>

namespace testvault {

namespace {

// Length of the UTF-8 sequence starting at `p` (at most `left` bytes), or 0
// when the bytes there are no valid sequence.
std::size_t Utf8Length(unsigned char const* p, std::size_t left) {
    unsigned char const c = p[0];
    std::size_t n = 0;
    std::uint32_t cp = 0;
    // 0xC0 and 0xC1 could only begin overlong two-byte forms, so leaving them out here spares n ==
    // 2 a range check below.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    // Keeps the loop from reading past the end of a text cut off inside a sequence.
    if (n > left)
        return 0;
    for (std::size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        // Six bits per continuation byte: E2 82 AC gives 0x2, 0x82, then 0x20AC.
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are refused.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

}  // namespace

std::string JsonLine::Quote(std::string_view value) {
    static char const kHex[] = "0123456789abcdef";
    std::string out = "\"";
    auto const* bytes = reinterpret_cast<unsigned char const*>(value.data());
    for (std::size_t i = 0; i < value.size();) {
        unsigned char const c = bytes[i];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
            ++i;
        } else if (std::size_t const n = c >= 0x80 ? Utf8Length(bytes + i, value.size() - i) : 0;
                   n > 0) {
            out.append(value.data() + i, n);
            i += n;
        } else {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
            ++i;
        }
    }
    out += '"';
    return out;
}

void JsonLine::Key(std::string_view key) {
    // The text starts as "{", so a length above 1 means a field is already there.
    if (m_strText.size() > 1)
        m_strText += ',';
    m_strText += Quote(key);
    m_strText += ':';
}

JsonLine& JsonLine::Text(std::string_view key, std::string_view value) {
    Key(key);
    m_strText += Quote(value);
    return *this;
}

JsonLine& JsonLine::Number(std::string_view key, std::int64_t value) {
    Key(key);
    m_strText += std::to_string(value);
    return *this;
}

JsonLine& JsonLine::Bool(std::string_view key, bool value) {
    Key(key);
    m_strText += value ? "true" : "false";
    return *this;
}

JsonLine& JsonLine::Raw(std::string_view key, std::string_view json) {
    Key(key);
    m_strText += json;
    return *this;
}

VaultLog::~VaultLog() {
    if (m_pFile != nullptr)
        std::fclose(m_pFile);
}

bool VaultLog::Open(std::string const& path) {
    int const fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // The stream takes over the descriptor, and fclose in the destructor closes both; if fdopen
    // fails, the descriptor is still ours to close.
    m_pFile = ::fdopen(fd, "a");
    if (m_pFile == nullptr) {
        ::close(fd);
        return false;
    }
    return true;
}

void VaultLog::Write(JsonLine const& line) {
    // Formatted before locking, so threads wait only for the file output.
    std::string const text = line.Finish() + "\n";
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_pFile == nullptr)
        return;
    std::fwrite(text.data(), 1, text.size(), m_pFile);
    std::fflush(m_pFile);
}

}  // namespace testvault
