#pragma once
// A record's host form written out by hand, field by field: numbers in host
// order at their width, a Unicode text in the form a peer from 6.00 sends
// (the 27-byte header, then the UTF-8 text and its NUL; an empty text is one
// zero byte), a narrow text as its code-page bytes and NUL, raw bytes as
// they are.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"

class HostForm {
public:
    HostForm& I8(std::int8_t value) { return Raw(&value, 1); }
    HostForm& I16(std::int16_t value) { return Raw(&value, 2); }
    HostForm& U16(std::uint16_t value) { return Raw(&value, 2); }
    HostForm& I32(std::int32_t value) { return Raw(&value, 4); }
    HostForm& U32(std::uint32_t value) { return Raw(&value, 4); }
    HostForm& I64(std::int64_t value) { return Raw(&value, 8); }
    HostForm& Raw(std::string const& bytes) {
        m_Bytes += bytes;
        return *this;
    }
    HostForm& Narrow(std::string const& text) {
        m_Bytes += text;
        m_Bytes += '\0';
        return *this;
    }
    HostForm& Text(std::string const& utf8) {
        if (utf8.empty()) {
            m_Bytes += '\0';
            return *this;
        }
        m_Bytes += '\xBA';
        Big(27 + utf8.size() + 1, 4);
        Big(27, 2);
        Big(1, 2);  // method: with header
        Big(2, 2);  // encoding: UTF-8
        Big(0, 4);
        Big(static_cast<std::uint32_t>(CQZGI18NString::s_I18NGlobal.m_iCodepageId), 4);
        Big(utf8.size(), 4);
        Big(utf8.size() + 1, 4);
        return Narrow(utf8);
    }
    // A text as the peer sends it: Unicode (7.00 and later) or narrow.
    HostForm& Text(bool unicode, std::string const& utf8) {
        return unicode ? Text(utf8) : Narrow(utf8);
    }
    std::string const& Bytes() const { return m_Bytes; }

private:
    HostForm& Raw(void const* value, std::size_t width) {
        m_Bytes.append(static_cast<char const*>(value), width);
        return *this;
    }
    void Big(std::uint64_t value, int width) {
        for (int i = width - 1; i >= 0; --i) {
            m_Bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
        }
    }
    std::string m_Bytes;
};
