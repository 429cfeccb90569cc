// CQZGI18NString: comparison, queries, searches, substrings, editing, split and
// XML escape. Every operation with a second string copies that string's value
// under the second string's own lock before it takes its own (see the header).

#include <limits.h>
#include <string.h>

#include <memory>

#include <unicode/coll.h>
#include <unicode/locid.h>

#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NStringInternal.h"

using i18nstring::ScopedLock;
using i18nstring::ScratchString;

// ---- The reader frame with a second operand ------------------------------------------

// This value is brought up to date, the other's value is copied under the
// other's own lock (so that no two string locks are held at once), then `read`
// runs under this string's lock on this value (an empty one when there is
// none), the copy of the other's, and whether the other had a value at all.
template <class TRead>
auto CQZGI18NString::ReadWith(CQZGI18NString const& other, TRead read) const {
    // The two operands are read one after the other, not at one instant: another thread may change
    // the other string once it is copied, and the result then stands for the copied value. As the
    // copy is complete before this string's lock is taken, a string may also be its own second
    // operand.
    CheckStarted();
    UpdateAndCheckNotBogus();
    ScratchString theirs;
    bool const theyHaveValue = other.SnapshotValue(theirs.Get());
    CurrentLock lock(*this);
    icu::UnicodeString const none;
    // The result is held by value and outlives the lock, so `read` must not hand out a pointer
    // into either text. It may change `theirs`, which is a private copy; AffixTest lowers it in
    // place.
    auto result = read(m_pIcuString != nullptr ? *m_pIcuString : none, theirs, theyHaveValue);
    CheckIcuString();
    return result;
}

// ---- Collation -------------------------------------------------------------------

icu::Locale const& CQZGI18NString::GetCollationLocale(int id) {
    // ICU's predefined locales in the order ICU declares them (ids 2 to 22).
    using LocaleGetter = icu::Locale const& (*)();
    // The position in this table is the id, so an entry inserted in the middle would shift every
    // later id: 4 is the German language, 12 is Germany. The entries are functions, not locales,
    // so id 1 asks ICU for its default locale at the time of the call.
    static LocaleGetter const kLocales[] = {&icu::Locale::getUS,
                                            &icu::Locale::getDefault,
                                            &icu::Locale::getEnglish,
                                            &icu::Locale::getFrench,
                                            &icu::Locale::getGerman,
                                            &icu::Locale::getItalian,
                                            &icu::Locale::getJapanese,
                                            &icu::Locale::getKorean,
                                            &icu::Locale::getChinese,
                                            &icu::Locale::getSimplifiedChinese,
                                            &icu::Locale::getTraditionalChinese,
                                            &icu::Locale::getFrance,
                                            &icu::Locale::getGermany,
                                            &icu::Locale::getItaly,
                                            &icu::Locale::getJapan,
                                            &icu::Locale::getKorea,
                                            &icu::Locale::getChina,
                                            &icu::Locale::getPRC,
                                            &icu::Locale::getTaiwan,
                                            &icu::Locale::getUK,
                                            &icu::Locale::getUS,
                                            &icu::Locale::getCanada,
                                            &icu::Locale::getCanadaFrench};
    if (id < 0 || id >= static_cast<int>(sizeof(kLocales) / sizeof(kLocales[0]))) {
        I18N_STRING_RAISE(CQZGI18NWrongUsageException, "QZS8N027E", id);
    }
    return kLocales[id]();
}

// Returns -1, 0 or 1. Collations 0 and 1 use shared collators that this function does not own;
// every other id builds a collator for this one call, which `own` frees, so repeated comparisons
// with such an id pay for a new one each time. The first two entries of the locale table are
// therefore not reached from here.
int CQZGI18NString::CompareValues(icu::UnicodeString const& a, icu::UnicodeString const& b,
                                  bool ignoreCase, int length, int collation) {
    icu::Collator const* collator = nullptr;
    std::unique_ptr<icu::Collator> own;
    if (collation == 0) {
        collator = ignoreCase ? s_pCollatorOperativeIgnoreCase : s_pCollatorOperative;
    } else if (collation == 1) {
        collator = ignoreCase ? s_pCollatorDefaultIgnoreCase : s_pCollatorDefault;
    } else {
        icu::Locale const& locale = GetCollationLocale(collation);
        UErrorCode status = U_ZERO_ERROR;
        own.reset(icu::Collator::createInstance(locale, status));
        // A failed creation leaves `own` empty, so that it ends in the same raise below as a
        // missing shared collator.
        if (U_FAILURE(status)) {
            own.reset();
        }
        if (own != nullptr && ignoreCase) {
            // Primary strength looks at base letters alone, so this ignores accents as well as
            // case: "E", "e" and "é" compare as equal under most locales.
            own->setStrength(icu::Collator::PRIMARY);
        }
        collator = own.get();
    }
    if (collator == nullptr) {
        I18N_STRING_RAISE(CQZGI18NAssertionException, "QZS8N028E");
    }
    UErrorCode status = U_ZERO_ERROR;
    // A length of -1 compares the whole texts. Any other length limits both sides to that many
    // UTF-16 units: with 3, "abcX" and "abcY" come out equal.
    UCollationResult const result =
        length == -1 ? collator->compare(a, b, status) : collator->compare(a, b, length, status);
    return result == UCOL_LESS ? -1 : (result == UCOL_GREATER ? 1 : 0);
}

int CQZGI18NString::CompareInternal(CQZGI18NString const& other, bool ignoreCase, int length,
                                    int collation) const {
    return ReadWith(other, [&](icu::UnicodeString const& mine, ScratchString& theirs, bool) {
        return CompareValues(mine, theirs.Get(), ignoreCase, length, collation);
    });
}

int CQZGI18NString::Compare(CQZGI18NString const& other, bool ignoreCase, int length,
                            int collation) const {
    int const result = CompareInternal(other, ignoreCase, length, collation);
    // ReadWith has given its lock back by now, so this last check has to take the lock again. The
    // result is already fixed and does not see a change made in between.
    ScopedLock lock(m_Lock);
    CheckIcuString();
    return result;
}

// Equality by the rules of collation 0, not unit by unit as in operator==. Texts with different
// units can be equal here, such as "é" as one unit and "e" followed by a combining accent.
bool CQZGI18NString::IsCollationEqual(CQZGI18NString const& a, CQZGI18NString const& b) {
    CheckStarted();
    return a.Compare(b, false, -1, 0) == 0;
}

// ---- Queries --------------------------------------------------------------------

bool CQZGI18NString::operator==(CQZGI18NString const& other) const {
    // Compares UTF-16 units without collation or normalization. Whether the other string had a
    // value is ignored, so this string without a value compares like an empty one.
    return ReadWith(other, [](icu::UnicodeString const& mine, ScratchString& theirs, bool) {
        return mine == theirs.Get();
    });
}

bool CQZGI18NString::IsEmpty() const {
    CheckStarted();
    UpdateAndCheckNotBogus();
    CurrentLock lock(*this);
    CheckIcuString();
    return m_pIcuString == nullptr || m_pIcuString->isEmpty();
}

int CQZGI18NString::GetLength() const {
    CheckStarted();
    UpdateAndCheckNotBogus();
    CurrentLock lock(*this);
    CheckIcuString();
    // Counts UTF-16 units, the measure used by the indexes and lengths of the searches and edits
    // below. A character outside the basic plane counts as 2.
    return m_pIcuString == nullptr ? 0 : m_pIcuString->length();
}

int CQZGI18NString::GetCodePointCount() const {
    CheckStarted();
    UpdateAndCheckNotBogus();
    CurrentLock lock(*this);
    CheckIcuString();
    // Counts a surrogate pair once: a text of "a" and U+1F600 has 2 code points here, but a
    // GetLength of 3.
    return m_pIcuString == nullptr ? 0 : m_pIcuString->countChar32();
}

int CQZGI18NString::GetUCharByteLength() const {
    // Bytes of the UTF-16 text without a terminator, so a buffer for a terminated copy needs 2
    // more.
    return 2 * GetLength();
}

unsigned short CQZGI18NString::GetAt(int index) const {
    CheckStarted();
    UpdateAndCheckNotBogus();
    CurrentLock lock(*this);
    CheckIcuString();
    // The unsigned comparison rejects negative indexes too, as -1 turns into 4294967295. The
    // answer 0xFFFF is no Unicode character, but a caller cannot tell it from a stored unit of
    // that value.
    if (m_pIcuString == nullptr ||
        static_cast<unsigned>(index) >= static_cast<unsigned>(m_pIcuString->length())) {
        return 0xFFFF;
    }
    return m_pIcuString->charAt(index);
}

// The caller owns the returned string and must delete it. A null or bogus text gives a new empty
// string, not null.
icu::UnicodeString* CQZGI18NString::LowerCaseCopy(icu::UnicodeString const* text) {
    // Lowered in wiped scratch storage: ICU's in-place toLower would leave an
    // unwiped copy of the text (perhaps a secret) in memory it frees.
    ScratchString lowered;
    if (text != nullptr && !text->isBogus()) {
        lowered.Get().append(*text);
    }
    lowered.MakeLower();
    return new icu::UnicodeString(lowered.Get());
}

// Reads the other string's value pointer without a lock and without bringing it up to date, so the
// caller must see to both.
icu::UnicodeString* CQZGI18NString::LowerCaseCopy(CQZGI18NString const& text) {
    return LowerCaseCopy(text.m_pIcuString);
}

bool CQZGI18NString::AffixTest(CQZGI18NString const& affix, bool caseSensitive, bool atEnd) const {
    return ReadWith(affix, [&](icu::UnicodeString const& value, ScratchString& theirs, bool) {
        ScratchString lowered;
        if (!caseSensitive) {
            lowered.Get().append(value);
            lowered.MakeLower();
            theirs.MakeLower();
        }
        icu::UnicodeString const& mine = caseSensitive ? value : lowered.Get();
        // Lengths are taken after lowering, because lowering can change them: U+0130 becomes two
        // units under the root locale's rules.
        int const affixLength = theirs.Get().length();
        int const length = mine.length();
        if (affixLength > length) {
            return false;
        }
        // For the suffix ".txt" and the value "report.txt" the comparison starts at 10 - 4 = 6. An
        // empty affix compares zero units and so matches every value.
        int const start = atEnd ? length - affixLength : 0;
        return mine.compare(start, affixLength, theirs.Get()) == 0;
    });
}

bool CQZGI18NString::StartsWith(CQZGI18NString const& prefix, bool caseSensitive) const {
    return AffixTest(prefix, caseSensitive, false);
}

bool CQZGI18NString::EndsWith(CQZGI18NString const& suffix, bool caseSensitive) const {
    return AffixTest(suffix, caseSensitive, true);
}

bool CQZGI18NString::IsAscii() const {
    CheckStarted();
    // The lock is held to the end because `narrow` and the GetUTF8 text point into storage of this
    // string that a change from another thread could replace.
    ScopedLock lock(m_Lock);
    char const* narrow = GetAscii();
    // The round trip holds this text; a secret's copy is wiped as well.
    CQZGI18NString roundTrip(I18N_ENCODING_ASCII, narrow, m_bDestructible ? 1 : 0);
    // The text passes if nothing was lost on the way to the narrow encoding and back, which is
    // seen by comparing both as UTF-8.
    return strcmp(GetUTF8(), roundTrip.GetUTF8()) == 0;
}

// Accepts one optional sign and then at least one digit from 0 to 9: "-12" passes; "", "+", "1.5"
// and " 7" do not. The number of digits is not limited, so a numeric text need not fit an int.
bool CQZGI18NString::IsNumeric() const {
    CheckStarted();
    ScopedLock lock(m_Lock);
    char const* text = GetUTF8();
    if (*text == '+' || *text == '-') {
        ++text;
    }
    if (*text == '\0') {
        return false;
    }
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9') {
            return false;
        }
    }
    return true;
}

bool CQZGI18NString::operator<(CQZGI18NString const& other) const {
    return ReadWith(
        other, [this](icu::UnicodeString const& mine, ScratchString& theirs, bool theyHaveValue) {
            // A missing value sorts before every present one, even an empty one, and two missing
            // values are not less than each other. Present values are ordered by UTF-16 unit, not
            // by collation, so "Z" (0x5A) comes before "a" (0x61).
            if (m_pIcuString == nullptr) {
                return theyHaveValue;
            }
            return theyHaveValue && mine.compare(theirs.Get()) < 0;
        });
}

bool CQZGI18NString::IsUnitInRange(int index, unsigned short low, unsigned short high) const {
    // An index outside the text gives 0xFFFF, which lies above the upper bounds used below, so
    // those tests answer false without a check of their own.
    unsigned short const unit = GetAt(index);
    return low <= unit && unit <= high;
}

namespace {
// The first UTF-16 unit of a one-character code-page text.
unsigned short FirstUnitOf(char const* character) {
    CQZGI18NString text(I18N_ENCODING_ASCII, character, 0);
    return text.GetAt(0);
}
}  // namespace

bool CQZGI18NString::IsLowerCaseAt(int index) const {
    // The bounds are built once, at the first call, through a string object, so the layer must be
    // started by then. If that throws, the next call tries again. Only the range from "a" to "z"
    // counts, so "é" is not lower case here.
    static unsigned short const low = FirstUnitOf("a");
    static unsigned short const high = FirstUnitOf("z");
    return IsUnitInRange(index, low, high);
}

bool CQZGI18NString::IsUpperCaseAt(int index) const {
    static unsigned short const low = FirstUnitOf("A");
    static unsigned short const high = FirstUnitOf("Z");
    return IsUnitInRange(index, low, high);
}

bool CQZGI18NString::IsDigitAt(int index) const {
    static unsigned short const low = FirstUnitOf("0");
    static unsigned short const high = FirstUnitOf("9");
    return IsUnitInRange(index, low, high);
}

// ---- Searches -------------------------------------------------------------------

int CQZGI18NString::SearchValues(icu::UnicodeString const& haystack,
                                 icu::UnicodeString const& needle, int start, int length,
                                 bool caseSensitive, bool reverse) {
    // An empty needle is never found. Split relies on this: a match of length zero would leave its
    // position where it was and the loop would not end.
    if (needle.isBogus() || needle.isEmpty()) {
        return -1;
    }
    // Only a search without regard to case needs (lower-cased) copies; the
    // others read the operands in place, so that a split of a long text does
    // not copy the whole text once for every part.
    ScratchString hay;
    ScratchString pin;
    if (!caseSensitive) {
        hay.Get().append(haystack);
        pin.Get().append(needle);
        hay.MakeLower();
        pin.MakeLower();
    }
    icu::UnicodeString const& h = caseSensitive ? haystack : hay.Get();
    icu::UnicodeString const& n = caseSensitive ? needle : pin.Get();
    // A start and length of -1 together mean the whole text.
    if (start == -1 && length == -1) {
        return reverse ? h.lastIndexOf(n) : h.indexOf(n);
    }
    if (length == -1) {
        // The start is clamped into the text: for 5 units, -3 becomes 0 and 9 becomes 5. In a
        // reverse search it is still the lower edge, so the result is the last match that lies at
        // or after `from`.
        int const from = start < 0 ? 0 : (start > h.length() ? h.length() : start);
        return reverse ? h.lastIndexOf(n, from) : h.indexOf(n, from);
    }
    return reverse ? h.lastIndexOf(n, start, length) : h.indexOf(n, start, length);
}

int CQZGI18NString::SearchInternal(CQZGI18NString const& text, int start, int length,
                                   bool caseSensitive, bool reverse) const {
    return ReadWith(text, [&](icu::UnicodeString const& mine, ScratchString& needle, bool) {
        return SearchValues(mine, needle.Get(), start, length, caseSensitive, reverse);
    });
}

int CQZGI18NString::Find(CQZGI18NString const& text, int start, int length,
                         bool caseSensitive) const {
    return SearchInternal(text, start, length, caseSensitive, false);
}

int CQZGI18NString::ReverseFind(CQZGI18NString const& text, int start, int length,
                                bool caseSensitive) const {
    return SearchInternal(text, start, length, caseSensitive, true);
}

int CQZGI18NString::Find(unsigned short unit, int start, int length, bool caseSensitive) const {
    CheckStarted();
    // The unit becomes a string of length 1, so that this search shares the path and the case
    // rules of the text search.
    CQZGI18NString single(I18N_ENCODING_UTF16, reinterpret_cast<char const*>(&unit), 1, 0);
    return SearchInternal(single, start, length, caseSensitive, false);
}

// ---- Substrings and appends -------------------------------------------------------

// The writer frame around an edit of this string's value: under the lock (the
// value brought up to date) the assist buffers are invalidated, the value is
// copied into wiped scratch storage, `edit` changes the copy and answers
// whether it did, and a changed copy becomes the value. The caller has run the
// start checks and taken its second operands' values.
template <class TEdit>
bool CQZGI18NString::EditValue(TEdit edit) {
    // If `edit` raises, AssignValue is not reached and the old value stays, though the assist
    // buffers are already invalidated. They are also invalidated when `edit` answers false.
    CurrentLock lock(*this);
    InvalidateAssistBuffers();
    ScratchString edited;
    CopyOwnValue(edited.Get());
    bool const changed = edit(edited);
    if (changed) {
        AssignValue(edited.Get());
    }
    CheckIcuString();
    return changed;
}

// The piece takes over this string's destructible mode, so that a part of a secret is wiped like
// the whole. "abcdef" with start 4 and length 10 gives "ef"; a negative length gives an empty
// piece.
CQZGI18NString CQZGI18NString::MakePiece(icu::UnicodeString const& value, int start,
                                         int length) const {
    // Start and length are clamped into the value (INT_MAX: to the end).
    ScratchString piece;
    piece.Get().setTo(value, start, length);
    CQZGI18NString result(m_bDestructible ? 1 : 0);
    result.SetUChar(OneTimeInputExternalBuffer,
                    reinterpret_cast<unsigned short const*>(piece.Get().getBuffer()),
                    piece.Get().length(), -2);
    return result;
}

CQZGI18NString& CQZGI18NString::SetSubString(CQZGI18NString const& source, int start) {
    return SetSubString(source, start, INT_MAX);
}

CQZGI18NString& CQZGI18NString::SetSubString(CQZGI18NString const& source, int start, int length) {
    CheckStarted();
    ScratchString theirs;
    // The source is copied before this string is touched, so a string can be cut down to a part of
    // itself. The old value is replaced as a whole and is not brought up to date first.
    source.SnapshotValue(theirs.Get());
    ScopedLock lock(m_Lock);
    InvalidateAssistBuffers();
    ScratchString piece;
    piece.Get().setTo(theirs.Get(), start, length);
    AssignValue(piece.Get());
    CheckIcuString();
    return *this;
}

CQZGI18NString& CQZGI18NString::AppendSubString(CQZGI18NString const& source, int start,
                                                int length) {
    CheckStarted();
    UpdateAndCheckNotBogus();
    ScratchString theirs;
    source.SnapshotValue(theirs.Get());
    EditValue([&](ScratchString& joined) {
        icu::UnicodeString const& piece = theirs.Get();
        // Room for the whole source is enough for any part of it. Reserving first keeps append
        // from growing the buffer, which would free the old one with an unwiped copy of the text.
        joined.Reserve(joined.Get().length() + piece.length() + 1);
        if (start == -1 && length == -1) {
            joined.Get().append(piece);
        } else if (length == -1) {
            // The length given here is only an upper limit; ICU cuts it at the end of the source.
            // For 6 units and start 4, the last 2 are appended.
            joined.Get().append(piece, start < 0 ? 0 : start, piece.length());
        } else {
            joined.Get().append(piece, start, length);
        }
        return true;
    });
    return *this;
}

CQZGI18NString& CQZGI18NString::AppendRepeated(CQZGI18NString const& source, int count) {
    CheckStarted();
    UpdateAndCheckNotBogus();
    ScratchString theirs;
    source.SnapshotValue(theirs.Get());
    EditValue([&](ScratchString& joined) {
        if (count <= 0) {
            return false;
        }
        // Computed in 64 bits, as the product can exceed an int. With 10 units here and 4 units
        // appended 3 times, the total is 22 and 23 are reserved. A total of 1073741823 or more
        // raises before anything is appended.
        long long const total =
            joined.Get().length() + static_cast<long long>(theirs.Get().length()) * count;
        if (total >= INT_MAX / 2) {
            I18N_STRING_RAISE(CQZGI18NAssertionException, "QZS8N111E",
                              static_cast<int>(total > INT_MAX ? INT_MAX : total));
        }
        joined.Reserve(static_cast<int>(total) + 1);
        for (int i = 0; i < count; ++i) {
            joined.Get().append(theirs.Get());
        }
        return true;
    });
    return *this;
}

CQZGI18NString& CQZGI18NString::Append(CQZGI18NString const& other) {
    // Appending a string to itself doubles it, because the source's value is copied before the
    // edit begins.
    return AppendSubString(other, -1, -1);
}

CQZGI18NString CQZGI18NString::Mid(int start) const {
    return Mid(start, INT_MAX);
}

CQZGI18NString CQZGI18NString::Mid(int start, int length) const {
    CheckStarted();
    UpdateAndCheckNotBogus();
    CurrentLock lock(*this);
    ScratchString mine;
    CopyOwnValue(mine.Get());
    CQZGI18NString result = MakePiece(mine.Get(), start, length);
    CheckIcuString();
    return result;
}

CQZGI18NString CQZGI18NString::AfterLast(CQZGI18NString const& separator) const {
    return ReadWith(separator, [this](icu::UnicodeString const& mine, ScratchString& sep, bool) {
        // The last match counts and case is ignored: "a/b/c" with "/" finds 3 and gives "c".
        // Without a match, or with an empty separator, the whole value is returned; a separator at
        // the very end gives an empty string.
        int const found = SearchValues(mine, sep.Get(), -1, -1, false, true);
        return found == -1 ? MakePiece(mine, 0, INT_MAX)
                           : MakePiece(mine, found + sep.Get().length(), INT_MAX);
    });
}

CQZGI18NString CQZGI18NString::SubStringUntil(int start, CQZGI18NString const& separator) const {
    return ReadWith(separator, [&](icu::UnicodeString const& mine, ScratchString& sep, bool) {
        int const found = SearchValues(mine, sep.Get(), start, -1, false, false);
        // For "key=value", "=" and start 0, the match at 3 gives a span of 3 and "key". From start
        // 4 nothing is found, the span is -1 - 4 = -5, and the length of -1 makes an empty piece
        // rather than the rest of the text.
        long long const span = static_cast<long long>(found) - start;
        return MakePiece(mine, start, span < 0 ? -1 : static_cast<int>(span));
    });
}

// ---- Editing -----------------------------------------------------------------------

CQZGI18NString CQZGI18NString::operator+(CQZGI18NString const& other) const {
    return ReadWith(other, [&](icu::UnicodeString const& mine, ScratchString& theirs, bool) {
        ScratchString joined(mine.length() + theirs.Get().length() + 1);
        joined.Get().append(mine).append(theirs.Get());
        // The sum contains both texts, so one destructible operand is enough to make it
        // destructible.
        CQZGI18NString result(m_bDestructible || other.IsDestructible() ? 1 : 0);
        result.AssignValue(joined.Get());
        return result;
    });
}

CQZGI18NString& CQZGI18NString::SetAt(int index, unsigned short unit) {
    CheckStarted();
    UpdateAndCheckNotBogus();
    EditValue([&](ScratchString& edited) {
        icu::UnicodeString& value = edited.Get();
        edited.Reserve(value.length() + 2);
        int const length = value.length();
        // An index at or past the end appends exactly one unit and fills no gap: SetAt(10, ...) on
        // "abc" gives 4 units. A negative index sets the first unit, or appends if the text is
        // empty.
        if (length == 0 || index >= length) {
            value.append(static_cast<char16_t>(unit));
        } else {
            value.setCharAt(index < 0 ? 0 : index, static_cast<char16_t>(unit));
        }
        return true;
    });
    return *this;
}

CQZGI18NString& CQZGI18NString::MakeLowerCase() {
    CheckStarted();
    UpdateAndCheckNotBogus();
    EditValue([](ScratchString& edited) {
        edited.MakeLower();
        return true;
    });
    return *this;
}

bool CQZGI18NString::Shorten(int n) {
    CheckStarted();
    UpdateAndCheckNotBogus();
    return EditValue([n](ScratchString& edited) {
        // Only a real shortening counts: n equal to the length, or a negative n, which turns into
        // a large unsigned number, answers false and leaves the value alone. Truncate differs, as
        // it takes a negative n as 0 and empties the text.
        if (static_cast<unsigned>(n) >= static_cast<unsigned>(edited.Get().length())) {
            return false;
        }
        edited.Get().truncate(n);
        return true;
    });
}

CQZGI18NString& CQZGI18NString::Truncate(int n) {
    CheckStarted();
    UpdateAndCheckNotBogus();
    // ICU's truncate answers true only if the text became shorter, so an unchanged value is not
    // assigned again.
    EditValue([n](ScratchString& edited) { return edited.Get().truncate(n > 0 ? n : 0); });
    return *this;
}

CQZGI18NString& CQZGI18NString::Replace(CQZGI18NString const& oldText,
                                        CQZGI18NString const& newText) {
    CheckStarted();
    UpdateAndCheckNotBogus();
    ScratchString from;
    ScratchString to;
    // Both operands are copied before this string is locked, so either may be this string itself.
    oldText.SnapshotValue(from.Get());
    newText.SnapshotValue(to.Get());
    EditValue([&](ScratchString& mine) {
        icu::UnicodeString const& value = mine.Get();
        icu::UnicodeString const& pattern = from.Get();
        if (pattern.isEmpty()) {
            return false;
        }
        // Count first, so that the result's storage is reserved once.
        long long occurrences = 0;
        // The search goes on behind each match, so matches do not overlap: "aaa" holds "aa" once.
        // The building loop below must advance in the same way, or the reserved size would not
        // fit.
        for (int at = value.indexOf(pattern); at >= 0;
             at = value.indexOf(pattern, at + pattern.length())) {
            ++occurrences;
        }
        if (occurrences == 0) {
            return false;
        }
        // The difference is negative when the new text is shorter. Replacing "&" by a text of 5
        // units in "a&b&c" gives 5 + 2 * (5 - 1) = 13.
        long long const total =
            value.length() + occurrences * (to.Get().length() - pattern.length());
        if (total >= INT_MAX / 2) {
            I18N_STRING_RAISE(CQZGI18NAssertionException, "QZS8N111E", INT_MAX);
        }
        ScratchString result(static_cast<int>(total) + 1);
        int position = 0;
        // `position` is the end of the last match. Each round copies the text between two matches
        // and then the new text; what was inserted goes to `result` and is not searched again.
        for (int at = value.indexOf(pattern); at >= 0; at = value.indexOf(pattern, position)) {
            result.Get().append(value, position, at - position);
            result.Get().append(to.Get());
            position = at + pattern.length();
        }
        result.Get().append(value, position, value.length() - position);
        mine.Get().swap(result.Get());
        return true;
    });
    return *this;
}

// ---- Split and XML escape -----------------------------------------------------------

void CQZGI18NString::Split(CQZGI18NString const& separator, std::vector<CQZGI18NString>& output,
                           bool keepEmpty) const {
    ReadWith(separator, [&](icu::UnicodeString const& value, ScratchString& sep, bool) {
        int const mode = m_bDestructible ? 1 : 0;
        // Clearing destroys the old elements while this value is being read, so this string must
        // not itself be an element of `output`. The separator may be one, as it is already copied.
        output.clear();
        int const length = value.length();
        int position = 0;
        for (;;) {
            int const found = SearchValues(value, sep.Get(), position, -1, true, false);
            if (found == -1) {
                // The rest behind the last separator. "a,b,,c" gives "a", "b", "c", and with
                // keepEmpty an empty part before "c". With keepEmpty, "a," ends in an empty part
                // and an empty text gives one empty part.
                if (position < length) {
                    output.push_back(MakePiece(value, position, INT_MAX));
                } else if (keepEmpty) {
                    output.emplace_back(mode);
                }
                // The value means nothing; ReadWith stores its reader's result in a variable, so
                // the reader cannot return void.
                return 0;
            }
            if (position < found) {
                output.push_back(MakePiece(value, position, found - position));
            } else if (keepEmpty) {
                output.emplace_back(mode);
            }
            position = found + sep.Get().length();
        }
    });
}

int CQZGI18NString::SplitAtLastBackslash(CQZGI18NString& folder, CQZGI18NString& name) const {
    CheckStarted();
    UpdateAndCheckNotBogus();
    ScratchString head;
    ScratchString tail;
    int position = -1;
    {
        CurrentLock lock(*this);
        ScratchString mine;
        CopyOwnValue(mine.Get());
        position = SearchValues(mine.Get(), icu::UnicodeString(u"\\"), -1, -1, false, true);
        // A backslash at 0 would leave no folder and is treated like none at all. In
        // "dir\sub\a.txt" the last one is at 7, which gives "dir\sub" and "a.txt"; in "dir\" the
        // name is empty.
        if (position >= 1) {
            head.Get().setTo(mine.Get(), 0, position);
            tail.Get().setTo(mine.Get(), position + 1);
        }
        CheckIcuString();
    }
    // The outputs are set after this string's lock is given back.
    if (position < 1) {
        folder.Clear();
        name.Clear();
        return -1;
    }
    // `head` and `tail` are separate copies, so one of the outputs may be this string itself.
    folder.SetUChar(ConstLiteralInputExternalBuffer,
                    reinterpret_cast<unsigned short const*>(head.Get().getBuffer()),
                    head.Get().length(), -2);
    name.SetUChar(ConstLiteralInputExternalBuffer,
                  reinterpret_cast<unsigned short const*>(tail.Get().getBuffer()),
                  tail.Get().length(), -2);
    return 0;
}

CQZGI18NString CQZGI18NString::EscapeXML(CQZGI18NString const& source) {
    // The check comes before the static table, whose strings are built at the first call and then
    // shared by all later ones.
    CheckStarted();
    struct Entity {
        CQZGI18NString character;
        CQZGI18NString reference;
    };
    // The ampersand goes first, so that the references inserted later are not
    // escaped again.
    static Entity const kEntities[] = {
        {CQZGI18NString(I18N_ENCODING_UTF8, "&", 0),
         CQZGI18NString(I18N_ENCODING_UTF8, "&amp;", 0)},
        {CQZGI18NString(I18N_ENCODING_UTF8, "\"", 0),
         CQZGI18NString(I18N_ENCODING_UTF8, "&quot;", 0)},
        {CQZGI18NString(I18N_ENCODING_UTF8, "'", 0),
         CQZGI18NString(I18N_ENCODING_UTF8, "&apos;", 0)},
        {CQZGI18NString(I18N_ENCODING_UTF8, "<", 0), CQZGI18NString(I18N_ENCODING_UTF8, "&lt;", 0)},
        {CQZGI18NString(I18N_ENCODING_UTF8, ">", 0),
         CQZGI18NString(I18N_ENCODING_UTF8, "&gt;", 0)}};
    CQZGI18NString copy(source, source.IsDestructible() ? 1 : 0);
    for (Entity const& entity : kEntities) {
        // Each pass works on the result of the one before. References already present in the
        // source have their ampersand escaped again, so a text should go through here only once.
        copy.Replace(entity.character, entity.reference);
    }
    return copy;
}
