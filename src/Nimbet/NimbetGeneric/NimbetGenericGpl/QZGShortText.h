#pragma once
// A short text put together from pieces and decimal numbers in a buffer of
// its own, as snprintf writes it with "%s" and "%d" but without the
// formatter: the paths under /proc that every request names (a process's
// folder, its threads, its descriptors, a descriptor's link) and the
// numbers of a connection's key are made this way, several times a request.
// A text longer than the buffer is cut to its first Size - 1 characters, as
// snprintf cuts it; the text always ends with its NUL.
// A value type without locks; one thread at a time.

#include <algorithm>
#include <charconv>
#include <concepts>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <type_traits>

template <std::size_t Size>
class QZGShortText {
    static_assert(Size > 1);

public:
    QZGShortText() { m_text[0] = '\0'; }

    QZGShortText& operator<<(std::string_view piece) {
        std::size_t const taken = std::min(piece.size(), Size - 1 - m_length);
        std::memcpy(m_text + m_length, piece.data(), taken);
        m_length += taken;
        m_text[m_length] = '\0';
        return *this;
    }

    // A whole number in decimal (a character or a truth value is no number
    // here: it would be written as one by mistake).
    template <std::integral Number>
    requires(!std::same_as<Number, char> && !std::same_as<Number, bool>) QZGShortText& operator<<(
        Number number) {
        char digits[24];
        auto const written = std::to_chars(digits, digits + sizeof digits, number);
        return *this << std::string_view(digits, static_cast<std::size_t>(written.ptr - digits));
    }

    char const* Cstr() const { return m_text; }
    std::size_t Length() const { return m_length; }

private:
    char m_text[Size];
    std::size_t m_length = 0;
};
