#pragma once
// The generated-structure pattern: one descriptor table per class drives its
// construction, deep copy (COCTOR, copy constructor, operator=, operator+=),
// Equals and operator==, Clear, CheckValid, the reader of its answer record
// and the diagnostic dump, so that no class writes these members by hand.
//
// Declaring a class
// -----------------
//   struct SQZGExample : SQZGStruct<SQZGExample, SQZGResultKind> {
//       SQZG_STRUCT_MEMBERS(SQZGExample)
//       SQZG_I18N_EXPOSED(Example)                 // only classes with pair reads
//       static constexpr char kDumpName[] = "Example";
//       using OutputRecord = ExampleOutputNG;      // only classes with a reader
//       static constexpr auto Fields() {           // declaration order
//           using S = SQZGExample;
//           return SQZGRows(SQZGField("Id", &S::Id, "unsigned int", kSQZGVolatile),
//                           SQZG_PAIR_ROW(S, Name, "I18NString"),
//                           SQZGField("Items", &S::Items, ""));  // list: item word
//       }
//       static constexpr auto Reads() {            // record field -> member
//           using S = SQZGExample;
//           return SQZGRows(SQZGRead("Id", &S::Id),
//                           SQZG_READ_PAIR(S, Name, "Name", 29));
//       }
//       std::uint32_t Id = 0;                      // constructor values in-class
//       SQZG_PAIR(MuscleString, Name)              // Name, NameI18N, GetNameI18N()
//       SQZGList<SQZGItem> Items;                  // owned elements
//   };
//
// Kinds (SQZGKind<input, dump, bundle>): an input owns the request parameter
// text holder that its default constructor makes (a copy owns none; a
// default-constructed structure that is then assigned keeps its own, which is
// how service objects copy a request), answers GetMaxCacheEntries with the
// class's iMaxCacheEntries (1) and has the base's cache flags; a dumping kind
// writes ToUTOutput; a Vault-service input embeds one SQZGBundleParms
// (BundleParms), copied first by COCTOR, never compared or cleared.
//
// Field rules, by the member's type:
//   numbers, bools, enums, pointers  compared, copied and reset by value;
//   MuscleString, CQZGUnixFSFileName compared byte for byte;
//   Stringic, CQZGVaultFileName      compared ignoring case;
//   CQZGI18NString (alone), the split property
//                                    compared by collator 0 (the operative
//                                    one), case ignored; a split property is
//                                    copied with SetValue of the current chunk;
//   destructablestring, CQZGI18NDestructibleString, CQZGDestructableBuffer
//   (and the buffers built on it, CQZGToken)
//                                    secrets: compared exactly in constant time
//                                    (never ignoring case), wiped when reset or
//                                    assigned over; a token is released by
//                                    Clear (wiped, length 0);
//   CQZGSessionToken                 token and key each compared in constant
//                                    time (both absent, or the same bytes);
//                                    Clear gives the default (no token);
//   CQZGBuffer                       compared by size and bytes;
//   std::unique_ptr (an owning handle)
//                                    compared by identity, never copied (a
//                                    copy holds none; rows mark it
//                                    kSQZGNotCopied), released by Clear;
//   BINVERSIONINFO                   compared part by part, exactly (0xFFFF
//                                    is no wildcard here);
//   CQZGIP                           compared by its equality; read from a
//                                    text field, a refused text kept as text
//                                    without an entry left on the error stack;
//   an embedded structure            its own operator==, operator=, Clear, dump
//                                    and CheckValid;
//   SQZGList<T>                      owned elements, compared by value (count,
//                                    then pairwise Equals), deep-copied,
//                                    deleted by Clear; COCTOR with append adds
//                                    copies after the own elements.
// A narrow/Unicode pair (SQZG_PAIR: a narrow member, its Unicode member
// Name##I18N and the shadow behind Get<Name>I18N) is one field: both members
// are copied and cleared together, and it compares and dumps through its
// value (the Unicode member when it holds a text, else the narrow one), so a
// text held in either member counts. Inputs compare the values by collator 0
// ignoring case; other kinds by the narrow type's rule (a MuscleString pair
// exactly, a Stringic pair ignoring case). SQZG_SECRET_PAIR holds a secret
// (destructablestring and CQZGI18NDestructibleString), compared exactly.
//
// Flags of a row:
//   kSQZGVolatile   run-dependent ("volatile", "omit"): left out of a dump
//                   whose skip flag (skipVolatile) is set;
//   kSQZGMasked     dumped as "..." (secrets, buffers and the masked dump
//                   types are so whatever the flag);
//   kSQZGStarred    dumped as "*";
//   kSQZGNotDumped  never in a dump;
//   kSQZGNotCopied  neither copied nor compared (a copy keeps its own);
//   kSQZGNotCompared copied and cleared, not compared;
//   kSQZGNotCleared copied and compared, left as it is by Clear.
// A list of elements that are no structures (addresses) dumps one field line
// per element, named and typed by the row's dump type, and sorts with
// SQZGElementLess (which throws kSQZGNoSortField unless specialised).
//
// Clear gives every row the value a default-constructed structure holds. The
// holder, the split pointers, the cache flags, BundleParms, the shadows and
// StructSize are never copied, compared or cleared.
//
// Readers: ReadFromOutputRecord(peer, cursor, end) builds a local
// OutputRecord, takes the record's host form at [cursor, end) back through
// the form that travelled for the peer (a value that does not travel is 0 or
// empty and takes no bytes), stores the Reads() rows and moves the cursor
// behind the record. A host form that ends early or is malformed raises the
// answer records' protocol exception (QZVaultOutputDeserializationException,
// GXFMT075E) before any member changes. A pair read hands its text to the
// narrow member, cut on a character boundary to the row's width, and empties
// the Unicode member while the class's I18N switch is false; while it is
// true the Unicode member keeps the text and the narrow one is left alone.
// SQZGReadNested(&S::Member) stores an embedded structure's own Reads() rows
// from the same record (a record that carries the embedded structure's
// fields among its own), under that structure's I18N switch.
//
// SQZGReadBytes rows copy a byte array (a key, a ticket, a fixed identifier)
// into a buffer member whole, or leave it empty when the field does not travel.
//
// Sorting: CompareForSort(a, b) of a class without a default sort field
// throws kSQZGNoSortField (a C string); a class with one declares its own
// static CompareForSort(Class const*, Class const*).
//
// Threads and failures: as SQZGBase; a table naming a record field the
// record lacks is a programming error (CQZGExceptionAssertion).

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGBuffer.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGDestructableBuffer.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGIP.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGSessionToken.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGToken.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGUnixFSFileName.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGVaultFileName.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/destructablestring.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NDestructibleString.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVOutputRecordBase.h"
#include "Nimbet/NimbetStructs/SQZGBase/CQZGI18NSplitProperty.h"
#include "Nimbet/NimbetStructs/SQZGBase/SQZGBase.h"
#include "Nimbet/NimbetStructs/SQZGBase/SQZGDump.h"
#include "Nimbet/NimbetStructs/SQZGBase/SQZGI18NExposure.h"
#include "Nimbet/NimbetStructs/SQZGBase/SQZGList.h"
#include "Nimbet/NimbetStructs/SQZGBase/SQZGText.h"

inline constexpr unsigned kSQZGVolatile = 1;
inline constexpr unsigned kSQZGOmit = kSQZGVolatile;
inline constexpr unsigned kSQZGMasked = 2;
inline constexpr unsigned kSQZGNotCopied = 4;
inline constexpr unsigned kSQZGNotDumped = 8;
inline constexpr unsigned kSQZGStarred = 16;
inline constexpr unsigned kSQZGNotCompared = 32;
inline constexpr unsigned kSQZGNotCleared = 64;

// The text CompareForSort throws for a class without a default sort field.
inline constexpr char kSQZGNoSortField[] =
    "Please define a \"DefaultSortFieldForUT\" for this SQZG if you want to sort by it for UT "
    "output";

// What a kind of structure has (see the file comment).
template <bool Input, bool Dump, bool Bundle>
struct SQZGKind {
    static constexpr bool kIsInput = Input;
    static constexpr bool kDump = Dump;
    static constexpr bool kBundle = Bundle;
};
// Input of a local service, a setting or the bundle information itself.
using SQZGInputKind = SQZGKind<true, false, false>;
// Input of a Vault service: also embeds the bundle information.
using SQZGVaultInputKind = SQZGKind<true, false, true>;
// Details, results and lists.
using SQZGResultKind = SQZGKind<false, true, false>;
// Details that also serve as input (holder and dump).
using SQZGDetailsInputKind = SQZGKind<true, true, false>;
using SQZGDetailsVaultInputKind = SQZGKind<true, true, true>;
// A plain value (the password policy): neither.
using SQZGValueKind = SQZGKind<false, false, false>;

// ---- Descriptor rows ---------------------------------------------------------

// One member: a value, an embedded structure, a split property or a list
// (whose name is the dump's item word).
template <class TClass, class TMember>
struct SQZGField {
    constexpr SQZGField(char const* fieldName, TMember TClass::*fieldMember,
                        char const* fieldDumpType, unsigned fieldFlags = 0)
        : name(fieldName), member(fieldMember), dumpType(fieldDumpType), flags(fieldFlags) {}

    char const* name;
    TMember TClass::*member;
    char const* dumpType;
    unsigned flags;
};

// A narrow/Unicode pair.
template <class TClass, class TNarrow, class TI18N>
struct SQZGPairField {
    constexpr SQZGPairField(char const* fieldName, TNarrow TClass::*narrowMember,
                            TI18N TClass::*unicodeMember, char const* fieldDumpType,
                            unsigned fieldFlags = 0)
        : name(fieldName),
          narrow(narrowMember),
          unicode(unicodeMember),
          dumpType(fieldDumpType),
          flags(fieldFlags) {}

    char const* name;
    TNarrow TClass::*narrow;
    TI18N TClass::*unicode;
    char const* dumpType;
    unsigned flags;
};

// Reads of an answer record: a record field into a member (numbers sign- or
// zero-extended as the record value's type is, a bool true when the value is
// not 0; a Unicode member, a wiped one too, from a Unicode field, kept whatever the switch; a
// narrow member from a narrow text field).
template <class TClass, class TMember>
struct SQZGReadField {
    char const* recordField;
    TMember TClass::*member;
};
template <class TClass, class TMember>
constexpr SQZGReadField<TClass, TMember> SQZGRead(char const* recordField,
                                                  TMember TClass::*member) {
    return {recordField, member};
}

// A Unicode record field into a pair; `width` bounds the narrow member.
template <class TClass, class TNarrow, class TI18N>
struct SQZGReadPairField {
    char const* recordField;
    TNarrow TClass::*narrow;
    TI18N TClass::*unicode;
    std::size_t width;
};
template <class TClass, class TNarrow, class TI18N>
constexpr SQZGReadPairField<TClass, TNarrow, TI18N> SQZGReadPair(char const* recordField,
                                                                 TNarrow TClass::*narrow,
                                                                 TI18N TClass::*unicode,
                                                                 std::size_t width) {
    return {recordField, narrow, unicode, width};
}

// A Unicode record field into a narrow member without a Unicode twin,
// narrowed on a character boundary to `width` bytes whatever the switch.
template <class TClass, class TNarrow>
struct SQZGReadNarrowedField {
    char const* recordField;
    TNarrow TClass::*narrow;
    std::size_t width;
};
template <class TClass, class TNarrow>
constexpr SQZGReadNarrowedField<TClass, TNarrow> SQZGReadNarrowed(char const* recordField,
                                                                  TNarrow TClass::*narrow,
                                                                  std::size_t width) {
    return {recordField, narrow, width};
}

// An embedded structure's own reads from the same record.
template <class TClass, class TNested>
struct SQZGReadNestedField {
    TNested TClass::*member;
};
template <class TClass, class TNested>
constexpr SQZGReadNestedField<TClass, TNested> SQZGReadNested(TNested TClass::*member) {
    return {member};
}

// A byte-array record field, or a fixed text taken as its raw bytes, into a
// CQZGBuffer or CQZGDestructableBuffer member: exactly `size` bytes, or an
// empty buffer when the field does not travel for the peer. A wiped buffer is
// wiped before it takes the new bytes.
template <class TClass, class TBuffer>
struct SQZGReadBytesField {
    char const* recordField;
    TBuffer TClass::*member;
    std::size_t size;
};
template <class TClass, class TBuffer>
constexpr SQZGReadBytesField<TClass, TBuffer> SQZGReadBytes(char const* recordField,
                                                            TBuffer TClass::*member,
                                                            std::size_t size) {
    return {recordField, member, size};
}

// A pair's members and accessor; rows name it by its field name. The
// narrow member takes the constructor value given after the name, if any.
#define SQZG_PAIR_OF(TNarrow, TI18N, Name, ...)                          \
    TNarrow Name{__VA_ARGS__};                                           \
    TI18N Name##I18N;                                                    \
    TI18N const& Get##Name##I18N() const {                               \
        return SQZGPairValue<TI18N>(Name, Name##I18N, m_##Name##Shadow); \
    }                                                                    \
    mutable TI18N m_##Name##Shadow;
#define SQZG_PAIR(TNarrow, Name) SQZG_PAIR_OF(TNarrow, CQZGI18NString, Name)
#define SQZG_PAIR_INIT(TNarrow, Name, Init) SQZG_PAIR_OF(TNarrow, CQZGI18NString, Name, Init)
#define SQZG_SECRET_PAIR(Name) SQZG_PAIR_OF(destructablestring, CQZGI18NDestructibleString, Name)
#define SQZG_PAIR_ROW(S, Name, ...) SQZGPairField(#Name, &S::Name, &S::Name##I18N, __VA_ARGS__)
#define SQZG_READ_PAIR(S, Name, RecordField, Width) \
    SQZGReadPair(RecordField, &S::Name, &S::Name##I18N, Width)

// ---- Row tables --------------------------------------------------------------

// A class's rows (Fields(), Reads()) as one table: SQZGRows(row, ...) makes
// it, SQZGRowsCat(table, ...) joins tables in order and SQZGApply(visit,
// table) hands every row to `visit` at once. The table is a plain aggregate
// of its rows: the same rows as a std::tuple had every unit that includes
// the area headers instantiate the tuple's constrained constructors for each
// table, some hundreds of megabytes of the compiler's memory in the heaviest
// units. SQZGApply also takes a std::tuple of rows.
namespace sqzg_detail {
template <std::size_t I, class TRow>
struct RowSlot {
    TRow row;
};
template <class TIndices, class... TRows>
struct RowTable;
template <std::size_t... I, class... TRows>
struct RowTable<std::index_sequence<I...>, TRows...> : RowSlot<I, TRows>... {};
}  // namespace sqzg_detail

template <class... TRows>
struct SQZGRowTable : sqzg_detail::RowTable<std::index_sequence_for<TRows...>, TRows...> {};

// The number of rows, as for a tuple.
template <class... TRows>
struct std::tuple_size<SQZGRowTable<TRows...>>
    : std::integral_constant<std::size_t, sizeof...(TRows)> {};

template <class... TRows>
constexpr SQZGRowTable<TRows...> SQZGRows(TRows const&... rows) {
    return {{{rows}...}};
}

template <class TVisit, std::size_t... I, class... TRows>
constexpr decltype(auto) SQZGApply(
    TVisit&& visit, sqzg_detail::RowTable<std::index_sequence<I...>, TRows...> const& table) {
    return visit(static_cast<sqzg_detail::RowSlot<I, TRows> const&>(table).row...);
}
template <class TVisit, class... TRows>
constexpr decltype(auto) SQZGApply(TVisit&& visit, std::tuple<TRows...> const& table) {
    return std::apply(std::forward<TVisit>(visit), table);
}

template <class... TFirst, class... TSecond>
constexpr SQZGRowTable<TFirst..., TSecond...> SQZGRowsCat(SQZGRowTable<TFirst...> const& first,
                                                          SQZGRowTable<TSecond...> const& second) {
    return SQZGApply(
        [&](TFirst const&... head) {
            return SQZGApply([&](TSecond const&... tail) { return SQZGRows(head..., tail...); },
                             second);
        },
        first);
}
template <class TFirst, class TSecond, class TThird, class... TRest>
constexpr auto SQZGRowsCat(TFirst const& first, TSecond const& second, TThird const& third,
                           TRest const&... rest) {
    return SQZGRowsCat(SQZGRowsCat(first, second), third, rest...);
}

// Equality of two wiped texts or buffers without an early exit on the first
// differing byte (the lengths are not hidden).
bool SQZGSecretBytesEqual(char const* a, std::size_t aLength, char const* b, std::size_t bLength);

// The record field a reader row names; a table fault when the record lacks
// it or it holds no Unicode text (`unicode`).
QZVOutputFieldBase& SQZGRecordField(QZVOutputRecordBase const& record, char const* name,
                                    bool unicode);

struct SQZGBundleParms;
struct SQZGNoBundle {};

// The order of a list's elements in a sorted dump: the element class's
// CompareForSort for structures; elements of other classes (addresses)
// define no order.
template <class T>
bool SQZGElementLess(T const* a, T const* b) {
    if constexpr (std::is_base_of_v<SQZGBase, T>) {
        return T::CompareForSort(a, b);
    } else {
        throw static_cast<char const*>(kSQZGNoSortField);
    }
}

namespace sqzg_detail {

template <class M>
inline constexpr bool kIsStruct = std::is_base_of_v<SQZGBase, M>;

template <class M>
struct IsList : std::false_type {};
template <class T>
struct IsList<SQZGList<T>> : std::true_type {};
template <class M>
inline constexpr bool kIsList = IsList<M>::value;

// An owning handle (a tunnel's seal): never copied, released by Clear.
template <class M>
struct IsOwner : std::false_type {};
template <class T>
struct IsOwner<std::unique_ptr<T>> : std::true_type {};
template <class M>
inline constexpr bool kIsOwner = IsOwner<M>::value;

template <class TRow>
struct RowTraits {
    static constexpr bool kPair = false;
    static constexpr bool kList = false;
};
template <class TClass, class TMember>
struct RowTraits<SQZGField<TClass, TMember>> {
    static constexpr bool kPair = false;
    static constexpr bool kList = kIsList<TMember>;
};
template <class TClass, class TNarrow, class TI18N>
struct RowTraits<SQZGPairField<TClass, TNarrow, TI18N>> {
    static constexpr bool kPair = true;
    static constexpr bool kList = false;
};

template <class TTable>
struct TableTraits;
template <class... TRows>
struct TableTraits<std::tuple<TRows...>> {
    static constexpr bool kHasFieldsSection = (!RowTraits<TRows>::kList || ...);
    static constexpr bool kHasList = (RowTraits<TRows>::kList || ...);
};
template <class... TRows>
struct TableTraits<SQZGRowTable<TRows...>> : TableTraits<std::tuple<TRows...>> {};

inline char const* Utf8Of(CQZGI18NString const& text) {
    char const* utf8 = text.IsEmpty() ? "" : text.GetUTF8();
    return utf8 != nullptr ? utf8 : "";
}
inline char const* Utf8Of(CQZGI18NDestructibleString const& text) {
    char const* utf8 = text.IsEmpty() ? "" : text.GetUTF8();
    return utf8 != nullptr ? utf8 : "";
}
inline bool SecretTextsEqual(char const* x, char const* y) {
    return SQZGSecretBytesEqual(x, std::char_traits<char>::length(x), y,
                                std::char_traits<char>::length(y));
}
inline bool SecretBuffersEqual(CQZGDestructableBuffer const* a, CQZGDestructableBuffer const* b) {
    if (a == nullptr || b == nullptr) {
        return a == b;
    }
    return SQZGSecretBytesEqual(static_cast<char const*>(*a), a->GetSize(),
                                static_cast<char const*>(*b), b->GetSize());
}
// Token and key, each absent on both sides or of the same bytes.
inline bool SessionTokensEqual(CQZGSessionToken const& a, CQZGSessionToken const& b) {
    CQZGDestructableBuffer aKey;
    CQZGDestructableBuffer bKey;
    bool const aHasKey = a.GetKey(aKey) == 0;
    bool const bHasKey = b.GetKey(bKey) == 0;
    bool const tokens = SecretBuffersEqual(a.GetToken(), b.GetToken());
    bool const keys = SecretBuffersEqual(aHasKey ? &aKey : nullptr, bHasKey ? &bKey : nullptr);
    return tokens && keys;
}

template <class M>
bool Equal(M const& a, M const& b) {
    if constexpr (kIsStruct<M> || kIsList<M>) {
        return a == b;
    } else if constexpr (std::is_same_v<M, destructablestring>) {
        return SQZGSecretBytesEqual(a.Cstr(), a.Length(), b.Cstr(), b.Length());
    } else if constexpr (std::is_same_v<M, CQZGI18NDestructibleString>) {
        return SecretTextsEqual(Utf8Of(a), Utf8Of(b));
    } else if constexpr (std::is_base_of_v<CQZGDestructableBuffer, M>) {
        return SecretBuffersEqual(&a, &b);
    } else if constexpr (std::is_same_v<M, CQZGSessionToken>) {
        return SessionTokensEqual(a, b);
    } else if constexpr (std::is_same_v<M, BINVERSIONINFO>) {
        // Part by part: a part of 0xFFFF is an ordinary value here.
        return std::equal(std::begin(a.parts), std::end(a.parts), std::begin(b.parts));
    } else if constexpr (std::is_base_of_v<CQZGI18NString, M>) {
        return static_cast<CQZGI18NString const&>(a).Compare(b, true, -1, 0) == 0;
    } else if constexpr (std::is_base_of_v<Stringic, M>) {
        return static_cast<Stringic const&>(a) == static_cast<Stringic const&>(b);
    } else if constexpr (std::is_base_of_v<MuscleString, M>) {
        return static_cast<MuscleString const&>(a) == static_cast<MuscleString const&>(b);
    } else {
        return a == b;
    }
}

// The copy of COCTOR. A wiped text is wiped before it takes the other value,
// so that no tail of a longer old secret stays behind the new one.
template <class M>
void Copy(M& field, M const& other, bool append) {
    if constexpr (kIsOwner<M>) {
        // The handle stays with its one owner; a copy holds none.
    } else if constexpr (kIsList<M>) {
        field.Assign(other, append);
    } else if constexpr (std::is_same_v<M, CQZGI18NSplitProperty>) {
        field.SetValue(other);
    } else if constexpr (std::is_same_v<M, destructablestring>) {
        if (&field != &other) {
            field.Clear();
            field = other;
        }
    } else {
        field = other;
    }
}

// The reset of Clear: the default-constructed structure's value, secrets
// wiped first.
template <class M>
void Reset(M& field, M const& defaultValue) {
    if constexpr (kIsOwner<M>) {
        field.reset();
    } else if constexpr (kIsStruct<M> || kIsList<M>) {
        field.Clear();
    } else if constexpr (std::is_same_v<M, CQZGI18NSplitProperty>) {
        field.SetValue(defaultValue);
    } else if constexpr (std::is_same_v<M, CQZGToken>) {
        field.Clear();
    } else if constexpr (std::is_same_v<M, destructablestring> ||
                         std::is_same_v<M, CQZGDestructableBuffer>) {
        field.Clear();
        if (!(field == defaultValue)) {
            field = defaultValue;
        }
    } else if constexpr (std::is_same_v<M, CQZGI18NDestructibleString>) {
        field.Wipe();
        if (!defaultValue.IsEmpty()) {
            field = defaultValue;
        }
    } else if constexpr (std::is_same_v<M, CQZGI18NString>) {
        field.Clear();
        if (!defaultValue.IsEmpty()) {
            field = defaultValue;
        }
    } else {
        field = defaultValue;
    }
}

// The value text of one field line.
template <class M>
std::string DumpValue(M const& value, char const* dumpType) {
    ESQZGDumpFormat const format = SQZGDumpFormatOf(dumpType);
    if (format == ESQZGDumpFormat::Masked) {
        return "...";
    }
    if constexpr (std::is_arithmetic_v<M> || std::is_enum_v<M>) {
        if (format == ESQZGDumpFormat::EnumName) {
            return SQZGDumpEnum(dumpType, static_cast<unsigned>(value));
        }
        return SQZGDumpInteger(format, static_cast<std::int64_t>(value));
    } else if constexpr (std::is_base_of_v<CQZGI18NString, M>) {
        return SQZGDumpI18N(value);
    } else if constexpr (std::is_same_v<M, CQZGIP>) {
        return SQZGDumpNarrow(value.GetValue().Cstr());
    } else if constexpr (std::is_base_of_v<MuscleString, M> &&
                         !std::is_same_v<M, destructablestring>) {
        return SQZGDumpNarrow(value.Cstr());
    } else {
        // Secrets, buffers and pointers are never written, whatever their
        // dump type.
        return "...";
    }
}

// A pair's value in the narrow member's type (its code-page text).
template <class TNarrow, class TI18N>
TNarrow PairNarrowValue(TNarrow const& narrow, TI18N const& unicode) {
    if (unicode.IsEmpty()) {
        return narrow;
    }
    TNarrow value;
    char const* text = unicode.GetAscii();
    value = text != nullptr ? text : "";
    return value;
}

template <bool Input, class TNarrow, class TI18N>
bool PairEqual(TNarrow const& an, TI18N const& au, TNarrow const& bn, TI18N const& bu) {
    if constexpr (std::is_same_v<TI18N, CQZGI18NDestructibleString>) {
        TI18N const a = SQZGPairText(an, au);
        TI18N const b = SQZGPairText(bn, bu);
        return SecretTextsEqual(Utf8Of(a), Utf8Of(b));
    } else if constexpr (Input) {
        if (au.IsEmpty() && bu.IsEmpty() &&
            static_cast<MuscleString const&>(an) == static_cast<MuscleString const&>(bn)) {
            return true;
        }
        return SQZGPairText(an, au).Compare(SQZGPairText(bn, bu), true, -1, 0) == 0;
    } else {
        if (au.IsEmpty() && bu.IsEmpty()) {
            return Equal(an, bn);
        }
        return Equal(PairNarrowValue(an, au), PairNarrowValue(bn, bu));
    }
}

// A number read from a record into a member of type M.
template <class M>
M FromNumber(std::int64_t value) {
    if constexpr (std::is_same_v<M, bool>) {
        return value != 0;
    } else {
        return static_cast<M>(value);
    }
}

}  // namespace sqzg_detail

// Constructors, copy and assignment of a pattern class, all through COCTOR.
// A class that derives from an intermediate template of shared rows names
// that base with SQZG_STRUCT_MEMBERS_OF.
#define SQZG_STRUCT_MEMBERS_OF(Class, Base) \
    Class() = default;                      \
    Class(Class const& other);              \
    Class& operator=(Class const& other);   \
    ~Class() override;
#define SQZG_STRUCT_MEMBERS(Class) SQZG_STRUCT_MEMBERS_OF(Class, SQZGStruct)
// The definitions of those members, once per class in its area's source:
// out of line, the copy, assignment and destructor (and with the destructor
// the class's virtual table) are made in that one unit, not in every unit
// that includes the header, which cost the compiler hundreds of megabytes.
#define SQZG_STRUCT_DEFINE_OF(Class, Base)           \
    Class::Class(Class const& other) : Base(other) { \
        this->COCTOR(other);                         \
    }                                                \
    Class& Class::operator=(Class const& other) {    \
        if (this != &other) {                        \
            this->COCTOR(other);                     \
        }                                            \
        return *this;                                \
    }                                                \
    Class::~Class() = default;
#define SQZG_STRUCT_DEFINE(Class) SQZG_STRUCT_DEFINE_OF(Class, SQZGStruct)

template <class TDerived, class TKind>
class SQZGStruct : public SQZGBase {
public:
    using Kind = TKind;
    // Stored answers the answer cache keeps per service (input structures).
    inline static unsigned iMaxCacheEntries = 1;

    bool Equals(SQZGBase const* other) const override {
        auto const* same = dynamic_cast<TDerived const*>(other);
        return same != nullptr && FieldsEqual(*same);
    }
    virtual bool operator==(TDerived const& other) const { return FieldsEqual(other); }
    bool operator!=(TDerived const& other) const { return !(*this == other); }

    unsigned GetMaxCacheEntries() const override {
        return TKind::kIsInput ? iMaxCacheEntries : SQZGBase::GetMaxCacheEntries();
    }

    void Clear() override {
        TDerived const& defaults = Defaults();
        ForEachField([&](auto const& field) {
            using R = std::remove_cvref_t<decltype(field)>;
            if ((field.flags & kSQZGNotCleared) != 0) {
                return;
            }
            if constexpr (sqzg_detail::RowTraits<R>::kPair) {
                sqzg_detail::Reset(Self().*field.narrow, defaults.*field.narrow);
                sqzg_detail::Reset(Self().*field.unicode, defaults.*field.unicode);
            } else {
                sqzg_detail::Reset(Self().*field.member, defaults.*field.member);
            }
        });
    }

    // Copies the bundle information (Vault-service inputs), then every row
    // but those marked kSQZGNotCopied; lists replace their elements, or with
    // `append` add copies after them.
    void COCTOR(TDerived const& other, bool append = false) {
        if constexpr (TKind::kBundle) {
            if (this != &other) {
                BundleParms = other.BundleParms;
            }
        }
        ForEachField([&](auto const& field) {
            using R = std::remove_cvref_t<decltype(field)>;
            if ((field.flags & kSQZGNotCopied) != 0) {
                return;
            }
            if constexpr (sqzg_detail::RowTraits<R>::kPair) {
                sqzg_detail::Copy(Self().*field.narrow, other.*field.narrow, append);
                sqzg_detail::Copy(Self().*field.unicode, other.*field.unicode, append);
            } else {
                sqzg_detail::Copy(Self().*field.member, other.*field.member, append);
            }
        });
    }

    // Lists: COCTOR with append. The constraint names the derived class
    // through a template parameter, so that it is checked where the operator
    // is used (the derived class complete), not where this base is
    // instantiated (the derived class still incomplete).
    template <class TSelf = TDerived>
    requires sqzg_detail::TableTraits<decltype(TSelf::Fields())>::kHasList TDerived& operator+=(
        TDerived const& other) {
        COCTOR(other, true);
        return Self();
    }

    // 0, or the first negative result of the embedded structures' CheckValid;
    // classes with rules of their own define CheckValid and call this one
    // where their Part says.
    int CheckValid() const {
        int result = 0;
        ForEachField([&](auto const& field) {
            using R = std::remove_cvref_t<decltype(field)>;
            if constexpr (!sqzg_detail::RowTraits<R>::kPair) {
                using M = std::remove_cvref_t<decltype(Self().*field.member)>;
                if constexpr (sqzg_detail::kIsStruct<M>) {
                    if (result >= 0) {
                        int const checked = (Self().*field.member).CheckValid();
                        result = checked < 0 ? checked : result;
                    }
                }
            }
        });
        return result;
    }

    // A class without a default sort field.
    static bool CompareForSort(SQZGBase const* /*a*/, SQZGBase const* /*b*/) {
        throw static_cast<char const*>(kSQZGNoSortField);
    }

    // Reads one record of the class's OutputRecord type from its host form at
    // [cursor, end) and moves the cursor behind it (see the file comment).
    // The constraint is checked at the call, as operator+='s.
    template <class TSelf = TDerived>
    requires requires { typename TSelf::OutputRecord; }
    int ReadFromOutputRecord(BINVERSIONINFO const* peer, char const*& cursor, char const* end) {
        return ReadFromRecord<typename TDerived::OutputRecord>(peer, cursor, end,
                                                               TDerived::Reads());
    }

    // The same with a record type and read rows of the caller's choice (a
    // record that begins with the class's own and adds fields).
    template <class TRecord, class TReads>
    int ReadFromRecord(BINVERSIONINFO const* peer, char const*& cursor, char const* end,
                       TReads const& reads) {
        TRecord record;
        std::uint64_t const available = cursor != nullptr && end != nullptr && end > cursor
                                            ? static_cast<std::uint64_t>(end - cursor)
                                            : 0;
        std::uint64_t const taken = record.LoadHostForm(peer, cursor, available);
        StoreReads(record, peer, reads);
        cursor += taken;
        return 0;
    }

    // Stores the rows of `reads` from a record whose host form is loaded
    // (the reader of a structure that embeds this one).
    template <class TReads>
    void StoreReads(QZVOutputRecordBase const& record, BINVERSIONINFO const* peer,
                    TReads const& reads) {
        SQZGApply([&](auto const&... read) { (Store(record, peer, read), ...); }, reads);
    }

    using SQZGBase::ToUTOutput;
    int ToUTOutput(MuscleString& out, std::uint64_t* length, int indent, int itemNumber,
                   bool skipVolatile, bool sort) const override {
        if constexpr (!TKind::kDump) {
            return SQZGBase::ToUTOutput(out, length, indent, itemNumber, skipVolatile, sort);
        } else {
            SQZGDumpWriter writer(out, indent, skipVolatile);
            writer.Open(TDerived::kDumpName, itemNumber);
            if constexpr (sqzg_detail::TableTraits<
                              decltype(TDerived::Fields())>::kHasFieldsSection) {
                writer.BeginFields();
                ForEachField([&](auto const& field) { DumpField(writer, field); });
                writer.EndFields();
            }
            ForEachField([&](auto const& field) { DumpList(writer, field, sort); });
            writer.Close();
            if (length != nullptr) {
                *length = out.Length();
            }
            return 0;
        }
    }
    int ToUTOutput(char* buffer, std::uint64_t capacity, std::uint64_t* length, int indent,
                   int itemNumber, bool skipVolatile, bool sort) const override {
        if constexpr (!TKind::kDump) {
            return SQZGBase::ToUTOutput(buffer, capacity, length, indent, itemNumber, skipVolatile,
                                        sort);
        } else {
            MuscleString text;
            std::uint64_t ignored = 0;
            ToUTOutput(text, &ignored, indent, itemNumber, skipVolatile, sort);
            return SQZGAppendDump(text, buffer, capacity, length);
        }
    }

    // The bundle information of a Vault-service input.
    [[no_unique_address]] std::conditional_t<TKind::kBundle, SQZGBundleParms, SQZGNoBundle>
        BundleParms;
    // The structure's size, set by every constructor; read by nothing.
    std::uint64_t StructSize = sizeof(TDerived);

protected:
    SQZGStruct() {
        if constexpr (TKind::kIsInput) {
            CreateServiceInParms();
        }
    }
    SQZGStruct(SQZGStruct const& other) : SQZGBase(other) {}
    SQZGStruct& operator=(SQZGStruct const&) { return *this; }

private:
    TDerived& Self() { return static_cast<TDerived&>(*this); }
    TDerived const& Self() const { return static_cast<TDerived const&>(*this); }

    // The values Clear restores: those of a default-constructed structure.
    static TDerived const& Defaults() {
        static TDerived const defaults;
        return defaults;
    }

    template <class TVisit>
    static void ForEachField(TVisit&& visit) {
        SQZGApply([&](auto const&... field) { (visit(field), ...); }, TDerived::Fields());
    }

    template <class TRow>
    bool RowEqual(TRow const& field, TDerived const& other) const {
        if ((field.flags & (kSQZGNotCopied | kSQZGNotCompared)) != 0) {
            return true;
        }
        if constexpr (sqzg_detail::RowTraits<TRow>::kPair) {
            return sqzg_detail::PairEqual<TKind::kIsInput>(
                Self().*field.narrow, Self().*field.unicode, other.*field.narrow,
                other.*field.unicode);
        } else {
            return sqzg_detail::Equal(Self().*field.member, other.*field.member);
        }
    }

    // Row by row in declaration order; the first difference decides.
    bool FieldsEqual(TDerived const& other) const {
        return SQZGApply([&](auto const&... field) { return (RowEqual(field, other) && ...); },
                         TDerived::Fields());
    }

    template <class TRow>
    void DumpField(SQZGDumpWriter& writer, TRow const& field) const {
        if ((field.flags & kSQZGNotDumped) != 0 ||
            (writer.SkipVolatile() && (field.flags & kSQZGVolatile) != 0)) {
            return;
        }
        std::string value;
        if constexpr (sqzg_detail::RowTraits<TRow>::kList) {
            return;
        } else if constexpr (sqzg_detail::RowTraits<TRow>::kPair) {
            if ((field.flags & (kSQZGMasked | kSQZGStarred)) == 0) {
                value = sqzg_detail::DumpValue(
                    SQZGPairText(Self().*field.narrow, Self().*field.unicode), field.dumpType);
            }
        } else {
            using M = std::remove_cvref_t<decltype(Self().*field.member)>;
            if constexpr (sqzg_detail::kIsStruct<M>) {
                std::uint64_t nested = 0;
                (Self().*field.member)
                    .ToUTOutput(writer.Out(), &nested, writer.Indent() + 1, 0,
                                writer.SkipVolatile(), false);
                return;
            } else if ((field.flags & (kSQZGMasked | kSQZGStarred)) == 0) {
                value = sqzg_detail::DumpValue(Self().*field.member, field.dumpType);
            }
        }
        if ((field.flags & kSQZGStarred) != 0) {
            value = "*";
        } else if ((field.flags & kSQZGMasked) != 0) {
            value = "...";
        }
        writer.FieldLine(field.name, field.dumpType, value);
    }

    // A list section, the elements from a copy of the pointers, sorted with
    // the element class's CompareForSort when asked.
    template <class TRow>
    void DumpList(SQZGDumpWriter& writer, TRow const& field, bool sort) const {
        if constexpr (sqzg_detail::RowTraits<TRow>::kList) {
            auto const& list = Self().*field.member;
            using TElement = std::remove_pointer_t<
                typename std::remove_cvref_t<decltype(list.Items())>::value_type>;
            std::vector<TElement*> items = list.Items();
            if (sort) {
                std::sort(items.begin(), items.end(), [](TElement const* a, TElement const* b) {
                    return SQZGElementLess(a, b);
                });
            }
            writer.BeginList();
            if (items.empty()) {
                writer.EmptyList(field.name);
            }
            for (std::size_t i = 0; i < items.size(); ++i) {
                if constexpr (sqzg_detail::kIsStruct<TElement>) {
                    std::uint64_t nested = 0;
                    items[i]->ToUTOutput(writer.Out(), &nested, writer.Indent() + 1,
                                         static_cast<int>(i + 1), writer.SkipVolatile(), false);
                } else {
                    writer.FieldLine(field.dumpType, field.dumpType,
                                     sqzg_detail::DumpValue(*items[i], field.dumpType));
                }
            }
            writer.EndList(field.name, items.size());
        }
    }

    template <class TClass, class TNested>
    void Store(QZVOutputRecordBase const& record, BINVERSIONINFO const* peer,
               SQZGReadNestedField<TClass, TNested> const& read) {
        (Self().*read.member).StoreReads(record, peer, TNested::Reads());
    }

    template <class TClass, class TMember>
    void Store(QZVOutputRecordBase const& record, BINVERSIONINFO const* /*peer*/,
               SQZGReadField<TClass, TMember> const& read) {
        TMember& member = Self().*read.member;
        if constexpr (std::is_arithmetic_v<TMember> || std::is_enum_v<TMember>) {
            member = sqzg_detail::FromNumber<TMember>(record.GetNumber(read.recordField));
        } else if constexpr (std::is_same_v<TMember, CQZGI18NString> ||
                             std::is_same_v<TMember, CQZGI18NDestructibleString>) {
            // A wiped text is wiped before it takes the new value.
            member = *SQZGRecordField(record, read.recordField, true).GetI18NValue();
        } else if constexpr (std::is_same_v<TMember, BINVERSIONINFO>) {
            BINVERSIONINFO version{};
            record.GetBytes(read.recordField, version.parts, sizeof version.parts);
            member = version;
        } else if constexpr (std::is_same_v<TMember, CQZGIP>) {
            // An address text the address check refuses is kept as text; the
            // check's entry is taken off the caller's error stack again, so
            // that a successful read leaves none behind.
            std::string const text = record.GetText(read.recordField);
            CQZGError const before = g_ThreadError.GetRef();
            member = text.c_str();
            g_ThreadError.GetRef() = before;
        } else {
            static_assert(std::is_base_of_v<MuscleString, TMember>, "no reader for this member");
            std::string const text = record.GetText(read.recordField);
            member = text.c_str();
        }
    }

    template <class TClass, class TBuffer>
    void Store(QZVOutputRecordBase const& record, BINVERSIONINFO const* peer,
               SQZGReadBytesField<TClass, TBuffer> const& read) {
        static_assert(
            std::is_same_v<TBuffer, CQZGBuffer> || std::is_same_v<TBuffer, CQZGDestructableBuffer>,
            "byte fields go into buffers");
        TBuffer& member = Self().*read.member;
        QZVOutputFieldBase& field = SQZGRecordField(record, read.recordField, false);
        bool const travelled = record.SelectedForm(&field, peer) != nullptr;
        CQZGDestructableBuffer bytes(static_cast<unsigned long>(travelled ? read.size : 0));
        if (travelled && read.size > 0) {
            record.GetBytes(read.recordField, static_cast<char*>(bytes), read.size);
        }
        if constexpr (std::is_same_v<TBuffer, CQZGDestructableBuffer>) {
            member.Clear();
            if (bytes.GetSize() > 0) {
                member.Load(static_cast<char const*>(bytes), bytes.GetSize());
            }
        } else {
            member.Set(bytes.GetSize() > 0 ? static_cast<char const*>(bytes) : nullptr,
                       bytes.GetSize());
        }
    }

    template <class TClass, class TNarrow>
    void Store(QZVOutputRecordBase const& record, BINVERSIONINFO const* peer,
               SQZGReadNarrowedField<TClass, TNarrow> const& read) {
        QZVOutputFieldBase& field = SQZGRecordField(record, read.recordField, true);
        std::size_t const width = record.SelectedForm(&field, peer) != nullptr ? read.width : 0;
        MuscleString const narrow = SQZGNarrowText(*field.GetI18NValue(), width);
        Self().*read.narrow = narrow.Cstr();
    }

    template <class TClass, class TNarrow, class TI18N>
    void Store(QZVOutputRecordBase const& record, BINVERSIONINFO const* peer,
               SQZGReadPairField<TClass, TNarrow, TI18N> const& read) {
        QZVOutputFieldBase& field = SQZGRecordField(record, read.recordField, true);
        CQZGI18NString const& value = *field.GetI18NValue();
        TI18N& unicode = Self().*read.unicode;
        if (SQZGI18NExposedFlag(TDerived::kI18NClass).load()) {
            unicode = value;
            return;
        }
        std::size_t const width = record.SelectedForm(&field, peer) != nullptr ? read.width : 0;
        MuscleString const narrow = SQZGNarrowText(value, width);
        Self().*read.narrow = narrow.Cstr();
        if constexpr (std::is_same_v<TI18N, CQZGI18NDestructibleString>) {
            unicode.Wipe();
        } else {
            unicode.Clear();
        }
    }
};

#include "Nimbet/NimbetStructs/SQZGBase/SQZGBundleParms.h"
