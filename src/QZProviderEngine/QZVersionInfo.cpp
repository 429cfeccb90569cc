#include "QZProviderEngine/QZVersionInfo.h"

#include <cctype>
#include <cstdlib>

QZVersionInfo::QZVersionInfo(char const* text) {
    char const* p = text != nullptr ? text : "";
    for (int i = 0; i < 4 && *p != '\0'; ++i) {
        char* end = nullptr;
        long long const value = std::strtoll(p, &end, 10);
        m_parts[i] = value < 0 ? 0 : value;
        p = end;
        if (*p == '\0')
            break;
        ++p;  // the separator, whatever it is
    }
}

QZVersionInfo::~QZVersionInfo() = default;

bool QZVersionInfo::operator<(QZVersionInfo const& other) const {
    for (int i = 0; i < 4; ++i) {
        if (m_parts[i] != other.m_parts[i])
            return m_parts[i] < other.m_parts[i];
    }
    return false;
}

bool QZVersionInfo::operator==(QZVersionInfo const& other) const {
    for (int i = 0; i < 4; ++i) {
        if (m_parts[i] != other.m_parts[i])
            return false;
    }
    return true;
}
