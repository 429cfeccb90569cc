/*
 * Decodes a UTF-16 name into code points, then tests it rule by rule and returns the reason for
 * the first rule broken. The strict and loose checks share one routine and differ by a flag; paths
 * have rules of their own.
 */
#include "Nimbet/NimbetGeneric/NimbetSedes/CheckI18NName.h"

#include <string>
#include <string_view>

#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"

namespace {

// The name's code points.
std::u32string CodePoints(CQZGI18NString const& name) {
    std::u32string points;
    unsigned short const* units = name.IsEmpty() ? nullptr : name.GetUChar();
    for (std::size_t i = 0; units != nullptr && units[i] != 0; ++i) {
        char32_t point = units[i];
        // Reading units[i + 1] stays within the text, as the closing zero fails the range test.
        // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600; an unpaired surrogate is kept as it
        // is.
        if (point >= 0xD800 && point <= 0xDBFF && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            point = 0x10000 + ((point - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        }
        points.push_back(point);
    }
    return points;
}

constexpr char32_t kStrictSet[] = U"\\/:*?\"<>|\t\r\n\x1F";

int CheckName(CQZGI18NString const& name, bool strict) {
    std::u32string const points = CodePoints(name);
    // Tested first, so an overlong name gives 4 whatever else is wrong.
    if (points.size() > 128) {
        return 4;
    }
    if (points.empty()) {
        return 1;
    }
    for (char32_t point : points) {
        if (std::u32string_view(kStrictSet).find(point) != std::u32string_view::npos &&
            (strict || point != U'/')) {
            return 2;
        }
    }
    if (points.front() == U' ' || points.back() == U' ') {
        return 1;
    }
    if (strict && points.size() > 28 && points[27] == U' ') {
        return 1;
    }
    return points.back() == U'.' ? 9 : 0;
}

}  // namespace

int CheckI18NNameStrict(CQZGI18NString const& name) {
    return CheckName(name, true);
}

int CheckI18NNameLoose(CQZGI18NString const& name) {
    return CheckName(name, false);
}

int CheckI18NPathName(CQZGI18NString const& path) {
    std::u32string const points = CodePoints(path);
    // 127 is the longest path, one less than for names.
    if (points.size() >= 128) {
        return 4;
    }
    if (points == U"\\") {
        return 0;
    }
    if (points.empty() || points.front() != U'\\') {
        return 1;
    }
    if (points.find(U"\\\\") != std::u32string::npos) {
        return 1;
    }
    return points.back() == U'\\' || points.back() == U' ' ? 1 : 0;
}
