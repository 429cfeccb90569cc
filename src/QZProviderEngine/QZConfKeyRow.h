#pragma once
// One key of a parameter file as a loader declares it: its section and name,
// its kind, whether the strict description requires it, the range a number
// must be in, its default, whether a text may hold blanks and commas, and how
// many values it takes. The engine's keys (QZEngineConfKeys.h), the ZEL
// library's (QZZELConfLoader.h) and the set-up tool's own
// (TessalyCPP/ParametersManager/CParmsDescriptor.cpp) are tables of these
// rows, and QZDeclareKey is the one place where a row becomes an attribute
// of the parameter-file layer's descriptors, for the daemon's loaders and
// the set-up tool alike.
//
// Constant rows (constexpr tables); QZDeclareKey adds to a descriptor the
// caller is building. Nothing here throws but what the descriptor's adding
// operations throw.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"

class CQZGParmsDescriptor;
class CQZGParmAttribute;

// What a key's values are.
enum class QZConfKind {
    kNumber,        // a whole number within the range; the file may write no sign
    kSignedNumber,  // the same with the numeric attribute's flag: the range begins below 0
    kYesNo,         // Yes or No (its default 1 or 0)
    kText,
    kCacheLevel,  // one of the cache levels below, without regard to case
};

// The largest number a key takes (the largest 32-bit signed value).
inline constexpr int64_t kQZConfMax = std::numeric_limits<int32_t>::max();

// The cache levels, in the order of their codes 1, 2 and 3; a cache-level
// key offers them as its choices in this order.
inline constexpr char const* kQZConfCacheLevels[] = {"None", "Memory", "Persistent"};

struct QZConfKeyRow {
    char const* section = nullptr;
    char const* name = nullptr;
    QZConfKind kind = QZConfKind::kNumber;
    // Required by the strict description (the main file's; the set-up tool's
    // local file's); the relaxed one requires nothing.
    bool mandatory = false;
    // A number's range as the loader validates it.
    int64_t minimum = 0;
    int64_t maximum = kQZConfMax;
    // The value a file without the key holds: a number's, Yes/No as 1 or 0;
    // none, a number without a default.
    std::optional<int64_t> number{};
    // A text's or a cache level's default; null, a text without one.
    char const* text = nullptr;
    bool spaces = false;  // a text may hold blanks
    bool commas = false;  // and commas
    uint64_t values = 1;  // the most values it takes
};

// Declares `row` in `section` (the descriptor of the row's section): the
// parameter-file layer's attribute of its kind, range, default and extras,
// required when `strict` and the row is mandatory.
CQZGParmAttribute* QZDeclareKey(CQZGParmsDescriptor* section, QZConfKeyRow const& row, bool strict);

// The cache levels joined by "," (a cache-level key's choices).
MuscleString QZConfCacheLevelChoices();

// The index of the row of `rows` whose `Row::declared` (or the row itself,
// for QZConfKeyRow) is named `name`, exactly as the row writes it. Made when
// the code compiles: a name that no row has does not compile.
template <class Row, size_t N>
consteval size_t QZConfRowIndex(Row const (&rows)[N], char const* name) {
    std::string_view const wanted(name);
    for (size_t i = 0; i < N; ++i) {
        QZConfKeyRow const* declared = nullptr;
        if constexpr (requires(Row const& row) { row.declared; })
            declared = &rows[i].declared;
        else
            declared = &rows[i];
        if (std::string_view(declared->name) == wanted)
            return i;
    }
    throw "no row has this key's name";
}
