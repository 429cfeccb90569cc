#pragma once
// A four-part version number (such as 7.2.0.1), first part most significant.
//
// Parsing reads a decimal number (leading blanks skipped, an optional sign; a
// negative value becomes 0), skips exactly one character, whatever it is, and
// reads the next; parts missing at the end of the text are 0. Comparisons are
// lexicographic over the four parts. A plain value; never fails.

#include <cstdint>

class QZVersionInfo {
public:
    QZVersionInfo() = default;
    explicit QZVersionInfo(char const* text);
    virtual ~QZVersionInfo();

    int64_t GetFirst() const { return m_parts[0]; }
    int64_t GetSecond() const { return m_parts[1]; }
    int64_t GetThird() const { return m_parts[2]; }
    int64_t GetFourth() const { return m_parts[3]; }

    bool operator<(QZVersionInfo const& other) const;
    bool operator==(QZVersionInfo const& other) const;
    bool operator>(QZVersionInfo const& other) const {
        return !(*this < other) && !(*this == other);
    }
    bool operator<=(QZVersionInfo const& other) const { return *this < other || *this == other; }
    bool operator>=(QZVersionInfo const& other) const { return !(*this < other); }

private:
    int64_t m_parts[4] = {0, 0, 0, 0};
};
