// CQZGI18NString: message formatting (SmartSprintf).
//
// A printf-style pattern is rewritten into an ICU message pattern in which only
// the specifiers of the table below become arguments; everything else, the
// apostrophes and braces included, is quoted as literal text, so a text from
// outside can never act as a pattern element. The arguments are then read from
// the caller's list with the types that their specifiers name and handed to ICU
// as Formattables: a 64-bit value keeps all its bits and the arguments after it
// stay in place on every platform.

#include <string.h>

#include <vector>

#include <unicode/fmtable.h>
#include <unicode/messagepattern.h>
#include <unicode/ustring.h>

#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NStringInternal.h"

using i18nstring::ScopedLock;
using i18nstring::ScratchString;

namespace {

// How one argument of the caller's list is read.
enum class ArgumentKind { Text, Int, Long, Int64, Pointer, Double };

struct Specifier {
    char16_t const* text;
    int units;
    char16_t const* ending;  // closes the message element
    ArgumentKind kind;
};

// Matched in this order against the units that start at a "%".
Specifier const kSpecifiers[] = {
    {u"%s", 2, u"}", ArgumentKind::Text},
    {u"%d", 2, u",number,integer}", ArgumentKind::Int},
    {u"%ld", 3, u",number,integer}", ArgumentKind::Long},
    {u"%I64d", 5, u",number,integer}", ArgumentKind::Int64},
    {u"%lld", 4, u",number,integer}", ArgumentKind::Int64},
};

// At most this many argument numbers (0 to 99) are handed out.
constexpr int kMaxArguments = 100;

// The kind of argument that an unrewritten printf specifier at `at` consumes,
// so that the arguments after it are still read from their own places. The
// specifier itself stays literal text.
ArgumentKind KindOfOtherSpecifier(icu::UnicodeString const& pattern, int at) {
    int i = at + 1;
    int const length = pattern.length();
    while (i < length && u_strchr(u"-+ #0123456789.*", pattern.charAt(i)) != nullptr) {
        ++i;
    }
    int longs = 0;
    bool int64 = false;
    while (i < length) {
        char16_t const c = pattern.charAt(i);
        if (c == u'l') {
            ++longs;
        } else if (c == u'q' || c == u'j') {
            int64 = true;
        } else if (c == u'I' && pattern.compare(i, 3, u"I64", 0, 3) == 0) {
            int64 = true;
            i += 2;
        } else if (c != u'h' && c != u'z' && c != u't' && c != u'L') {
            break;
        }
        ++i;
    }
    char16_t const conversion = i < length ? pattern.charAt(i) : 0;
    if (conversion == u's' || conversion == u'p' || conversion == u'S' || conversion == u'n') {
        return ArgumentKind::Pointer;
    }
    if (u_strchr(u"fFeEgGaA", conversion) != nullptr && conversion != 0) {
        return ArgumentKind::Double;
    }
    if (int64 || longs >= 2) {
        return ArgumentKind::Int64;
    }
    return longs == 1 ? ArgumentKind::Long : ArgumentKind::Int;
}

// Rewrites `source` into `target` (an ICU message pattern) and lists the kind
// of each argument number in order.
void RewritePattern(icu::UnicodeString const& source, icu::UnicodeString& target,
                    std::vector<ArgumentKind>& kinds) {
    int const length = source.length();
    int i = 0;
    while (i < length) {
        char16_t const c = source.charAt(i);
        if (c == u'%' && i + 1 < length && source.charAt(i + 1) == u'%') {
            target.append(u'%');
            i += 2;
            continue;
        }
        if (c == u'%' && static_cast<int>(kinds.size()) < kMaxArguments) {
            Specifier const* match = nullptr;
            for (Specifier const& specifier : kSpecifiers) {
                if (i + specifier.units <= length &&
                    source.compare(i, specifier.units, specifier.text, 0, specifier.units) == 0) {
                    match = &specifier;
                    break;
                }
            }
            if (match != nullptr) {
                char16_t number[4];
                int const n = static_cast<int>(kinds.size());
                int digits = 0;
                if (n >= 10) {
                    number[digits++] = static_cast<char16_t>(u'0' + n / 10);
                }
                number[digits++] = static_cast<char16_t>(u'0' + n % 10);
                target.append(u'{').append(number, 0, digits).append(match->ending);
                kinds.push_back(match->kind);
                i += match->units;
                continue;
            }
            kinds.push_back(KindOfOtherSpecifier(source, i));
        }
        if (c == u'\'') {
            target.append(u"''");
        } else if (c == u'{' || c == u'}') {
            // A run of braces is quoted as one piece: two quoted pieces side by
            // side would read as a literal apostrophe between them.
            target.append(u'\'');
            while (i < length && (source.charAt(i) == u'{' || source.charAt(i) == u'}')) {
                target.append(source.charAt(i));
                ++i;
            }
            target.append(u'\'');
            continue;
        } else {
            target.append(c);
        }
        ++i;
    }
}

// The type that ICU's own argument-list formatting reads each argument
// number of an ICU message pattern with: a plain argument or a select as
// text, a number with style "integer" as 32-bit integer, a date or time as a
// date, any other number, spellout, ordinal, duration, choice or plural as a
// double; a number that no argument uses as a pointer. False for a pattern
// that argument-list formatting would not read this way (named arguments, a
// type ICU does not know, a pattern error): the caller then leaves it to ICU.
bool ArgumentTypesOfParsed(icu::MessagePattern const& parsed,
                           std::vector<icu::Formattable::Type>& types) {
    auto keyword = [](icu::UnicodeString text) {
        return text.trim().toLower(icu::Locale::getRoot());
    };
    int const parts = parsed.countParts();
    for (int i = 0; i + 1 < parts; ++i) {
        icu::MessagePattern::Part const& start = parsed.getPart(i);
        if (start.getType() != UMSGPAT_PART_TYPE_ARG_START) {
            continue;
        }
        icu::MessagePattern::Part const& number = parsed.getPart(i + 1);
        if (number.getType() != UMSGPAT_PART_TYPE_ARG_NUMBER) {
            return false;
        }
        icu::Formattable::Type type = icu::Formattable::kDouble;
        switch (start.getArgType()) {
            case UMSGPAT_ARG_TYPE_NONE:
            case UMSGPAT_ARG_TYPE_SELECT:
                type = icu::Formattable::kString;
                break;
            case UMSGPAT_ARG_TYPE_SIMPLE: {
                if (i + 2 >= parts) {
                    return false;
                }
                icu::UnicodeString const name = keyword(parsed.getSubstring(parsed.getPart(i + 2)));
                icu::UnicodeString style;
                if (i + 3 < parts &&
                    parsed.getPart(i + 3).getType() == UMSGPAT_PART_TYPE_ARG_STYLE) {
                    style = keyword(parsed.getSubstring(parsed.getPart(i + 3)));
                }
                if (name == u"number") {
                    type =
                        style == u"integer" ? icu::Formattable::kLong : icu::Formattable::kDouble;
                } else if (name == u"date" || name == u"time") {
                    type = icu::Formattable::kDate;
                } else if (name != u"spellout" && name != u"ordinal" && name != u"duration") {
                    return false;
                }
                break;
            }
            default:
                break;  // choice, plural, selectordinal
        }
        int const argument = number.getValue();
        if (argument >= static_cast<int>(types.size())) {
            types.resize(static_cast<std::size_t>(argument) + 1, icu::Formattable::kObject);
        }
        types[static_cast<std::size_t>(argument)] = type;
    }
    return true;
}

bool ArgumentTypesOf(icu::UnicodeString const& pattern,
                     std::vector<icu::Formattable::Type>& types) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    icu::MessagePattern parsed(pattern, &parseError, status);
    bool const known = U_SUCCESS(status) && ArgumentTypesOfParsed(parsed, types);
    // The parser keeps its own copy of the pattern, a destructible string's
    // old value: it is wiped before the parser frees it.
    i18nstring::WipeUnicodeString(const_cast<icu::UnicodeString&>(parsed.getPatternString()));
    return known;
}

// Reads `arguments` with `types` into `values`; false when a text argument is
// null (ICU refuses that itself).
bool ReadArguments(std::vector<icu::Formattable::Type> const& types, va_list arguments,
                   std::vector<icu::Formattable>& values) {
    values.resize(types.size());
    va_list list;
    va_copy(list, arguments);
    bool complete = true;
    for (std::size_t n = 0; n < types.size() && complete; ++n) {
        switch (types[n]) {
            case icu::Formattable::kString: {
                auto const* text = va_arg(list, UChar const*);
                if (text == nullptr) {
                    complete = false;
                } else {
                    values[n].setString(icu::UnicodeString(text));
                }
                break;
            }
            case icu::Formattable::kLong:
                values[n].setLong(va_arg(list, int32_t));
                break;
            case icu::Formattable::kDate:
                values[n].setDate(va_arg(list, UDate));
                break;
            case icu::Formattable::kDouble:
                values[n].setDouble(va_arg(list, double));
                break;
            default:
                (void)va_arg(list, void*);  // a number no argument uses
                break;
        }
    }
    va_end(list);
    return complete;
}

// Zeroes the texts the values hold (ICU's heap) before they are freed.
void WipeValues(std::vector<icu::Formattable>& values) {
    for (icu::Formattable& value : values) {
        UErrorCode status = U_ZERO_ERROR;
        if (value.getType() == icu::Formattable::kString) {
            icu::UnicodeString& text = value.getString(status);
            if (U_SUCCESS(status)) {
                i18nstring::WipeUnicodeString(text);
            }
        }
    }
}

}  // namespace

unsigned CQZGI18NString::FormatResult(int maxLength, icu::UnicodeString const& pattern,
                                      icu::Formattable const* values, int count,
                                      va_list* arguments) {
    CreateUCharBuffer();
    SetSpecifiedLength(maxLength);
    // The old value is kept aside: a failed formatting leaves the string as it was.
    ScratchString previous;
    CopyOwnValue(previous.Get());
    // The pattern is a private copy, so the result may reuse the value's storage.
    PrepareIcuForReplace();
    // ICU's own argument-list formatting gives the result back to ICU's heap
    // unwiped; for a destructible string the list is read here into values,
    // which the formatting below wipes.
    std::vector<icu::Formattable> listed;
    if (arguments != nullptr && IsDestructible()) {
        std::vector<icu::Formattable::Type> types;
        if (ArgumentTypesOf(pattern, types) && ReadArguments(types, *arguments, listed)) {
            values = listed.data();
            count = static_cast<int>(listed.size());
            arguments = nullptr;
        } else {
            WipeValues(listed);
        }
    }
    try {
        auto const* units = reinterpret_cast<unsigned short const*>(pattern.getBuffer());
        int const n = arguments != nullptr ? m_pAssistBufferUChar->FormatMessage(
                                                 maxLength, units, pattern.length(), *arguments)
                                           : m_pAssistBufferUChar->FormatMessage(
                                                 maxLength, units, pattern.length(), values, count);
        m_pAssistBufferUChar->SetLength(n);
        AssignFromUCharBuffer(m_pAssistBufferUChar, n);
        m_pLastWrittenBuffer = nullptr;
        m_bIcuStringIsCurrent = true;
        WipeValues(listed);
        return static_cast<unsigned>(n);
    } catch (...) {
        WipeValues(listed);
        AssignValue(previous.Get());
        throw;
    }
}

unsigned CQZGI18NString::FormatPrintf(int maxLength, va_list arguments) {
    ScratchString source;
    CopyOwnValue(source.Get());
    ScratchString pattern(2 * source.Get().length() + 16);
    std::vector<ArgumentKind> kinds;
    RewritePattern(source.Get(), pattern.Get(), kinds);

    std::vector<icu::Formattable> values(kinds.size());
    va_list list;
    va_copy(list, arguments);
    for (std::size_t n = 0; n < kinds.size(); ++n) {
        switch (kinds[n]) {
            case ArgumentKind::Text: {
                auto const* text = va_arg(list, unsigned short const*);
                values[n].setString(
                    text != nullptr ? icu::UnicodeString(reinterpret_cast<char16_t const*>(text))
                                    : icu::UnicodeString());
                break;
            }
            case ArgumentKind::Int:
                values[n].setLong(va_arg(list, int));
                break;
            case ArgumentKind::Long:
                values[n].setInt64(static_cast<std::int64_t>(va_arg(list, long)));
                break;
            case ArgumentKind::Int64:
                values[n].setInt64(static_cast<std::int64_t>(va_arg(list, long long)));
                break;
            case ArgumentKind::Pointer:
                (void)va_arg(list, void*);
                break;
            case ArgumentKind::Double:
                (void)va_arg(list, double);
                break;
        }
    }
    va_end(list);
    try {
        unsigned const length = FormatResult(maxLength, pattern.Get(), values.data(),
                                             static_cast<int>(values.size()), nullptr);
        if (IsDestructible()) {
            WipeValues(values);
        }
        return length;
    } catch (...) {
        if (IsDestructible()) {
            WipeValues(values);
        }
        throw;
    }
}

unsigned CQZGI18NString::SmartSprintf(int maxLength, va_list arguments) {
    CheckStarted();
    UpdateAndCheckNotBogus();
    CurrentLock lock(*this);
    InvalidateAssistBuffers();
    unsigned const length = FormatPrintf(maxLength, arguments);
    CheckIcuString();
    return length;
}

unsigned CQZGI18NString::SmartSprintf(int maxLength, ...) {
    va_list arguments;
    va_start(arguments, maxLength);
    try {
        unsigned const length = SmartSprintf(maxLength, arguments);
        va_end(arguments);
        return length;
    } catch (...) {
        va_end(arguments);
        throw;
    }
}

unsigned CQZGI18NString::SmartSprintf(char const* pattern, ...) {
    CheckStarted();
    ScopedLock lock(m_Lock);
    SetAscii(pattern, -2);
    UpdateAndCheckNotBogus();
    InvalidateAssistBuffers();
    va_list arguments;
    va_start(arguments, pattern);
    try {
        unsigned const length = FormatPrintf(m_iSpecifiedLength, arguments);
        va_end(arguments);
        CheckIcuString();
        return length;
    } catch (...) {
        va_end(arguments);
        throw;
    }
}

void CQZGI18NString::ConvertFormatToIcuPattern() {
    CheckStarted();
    UpdateAndCheckNotBogus();
    CurrentLock lock(*this);
    InvalidateAssistBuffers();
    ScratchString source;
    CopyOwnValue(source.Get());
    ScratchString pattern(2 * source.Get().length() + 16);
    std::vector<ArgumentKind> kinds;
    RewritePattern(source.Get(), pattern.Get(), kinds);
    AssignValue(pattern.Get());
    CheckIcuString();
}

unsigned CQZGI18NString::SmartSprintfInternal(int maxLength, va_list arguments) {
    CheckStarted();
    UpdateAndCheckNotBogus();
    CurrentLock lock(*this);
    InvalidateAssistBuffers();
    ScratchString pattern;
    CopyOwnValue(pattern.Get());
    va_list list;
    va_copy(list, arguments);
    try {
        unsigned const length = FormatResult(maxLength, pattern.Get(), nullptr, 0, &list);
        va_end(list);
        CheckIcuString();
        return length;
    } catch (...) {
        va_end(list);
        throw;
    }
}

unsigned CQZGI18NString::SmartSprintfNoConvert(int maxLength, ...) {
    va_list arguments;
    va_start(arguments, maxLength);
    try {
        unsigned const length = SmartSprintfInternal(maxLength, arguments);
        va_end(arguments);
        return length;
    } catch (...) {
        va_end(arguments);
        throw;
    }
}
