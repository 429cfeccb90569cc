#pragma once
// The generated-structure pattern: one descriptor table per class drives its
// construction, deep copy (COCTOR, copy constructor, operator=), Equals and
// operator==, Clear, CheckValid and the diagnostic dump, so that no class
// writes these members by hand.
//
// A class derives from SQZGStruct<Class, Kind>, declares its fields with their
// constructor values as in-class initialisers, and lists them once:
//
//   struct SQZGExample : SQZGStruct<SQZGExample, SQZGResultKind> {
//       SQZG_STRUCT_MEMBERS(SQZGExample)
//       static constexpr char kDumpName[] = "Example";
//       static constexpr auto Fields() {
//           return std::make_tuple(SQZGField("Name", &SQZGExample::Name, "String"),
//                                  SQZGField("Count", &SQZGExample::Count, "int"));
//       }
//       MuscleString Name;
//       int Count = 0;
//   };
//
// Field rules, by the member's type:
//   numbers, bools, enums        compared, copied and reset by value;
//   MuscleString, CQZGUnixFSFileName
//                                compared byte for byte;
//   Stringic, CQZGVaultFileName  compared ignoring case;
//   CQZGI18NString               compared by the operative collation, case ignored;
//   destructablestring, CQZGI18NDestructibleString, CQZGDestructableBuffer
//                                secrets: compared exactly in constant time
//                                (never ignoring case), wiped when reset or
//                                assigned over;
//   CQZGBuffer                   compared by size and bytes;
//   an embedded structure        its own operator==, operator=, Clear, dump and
//                                CheckValid.
// Flags of a field: kSQZGVolatile (left out of a dump that skips volatile
// fields), kSQZGMasked (dumped as "..."), kSQZGNotCopied (neither copied nor
// compared; a copy starts with the constructor value).
//
// Clear gives every field the value a default-constructed structure holds.
// The base's holder, split pointers and cache flags are never copied, compared
// or cleared. Threads and failures: as SQZGBase.

#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGBuffer.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGDestructableBuffer.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/destructablestring.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NDestructibleString.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Nimbet/NimbetStructs/SQZGBase.h"
#include "Nimbet/NimbetStructs/SQZGDump.h"

inline constexpr unsigned kSQZGVolatile = 1;
inline constexpr unsigned kSQZGMasked = 2;
inline constexpr unsigned kSQZGNotCopied = 4;

// What a kind of structure has.
struct SQZGInputKind {  // request parameters: holder, cache entries, no dump
    static constexpr bool kOwnsServiceInParms = true;
    static constexpr bool kIsInput = true;
    static constexpr bool kDump = false;
};
struct SQZGResultKind {  // details and results: dump
    static constexpr bool kOwnsServiceInParms = false;
    static constexpr bool kIsInput = false;
    static constexpr bool kDump = true;
};
struct SQZGValueKind {  // a plain value (the password policy): neither
    static constexpr bool kOwnsServiceInParms = false;
    static constexpr bool kIsInput = false;
    static constexpr bool kDump = false;
};

// One row of a class's descriptor table.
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

// Equality of two wiped texts or buffers without an early exit on the first
// differing byte (the lengths are not hidden).
bool SQZGSecretBytesEqual(char const* a, std::size_t aLength, char const* b, std::size_t bLength);

namespace sqzg_detail {

template <class M>
inline constexpr bool kIsStruct = std::is_base_of_v<SQZGBase, M>;

template <class M>
bool Equal(M const& a, M const& b) {
    if constexpr (kIsStruct<M>) {
        return a == b;
    } else if constexpr (std::is_same_v<M, destructablestring>) {
        return SQZGSecretBytesEqual(a.Cstr(), a.Length(), b.Cstr(), b.Length());
    } else if constexpr (std::is_same_v<M, CQZGI18NDestructibleString>) {
        char const* x = a.IsEmpty() ? "" : a.GetUTF8();
        char const* y = b.IsEmpty() ? "" : b.GetUTF8();
        x = x != nullptr ? x : "";
        y = y != nullptr ? y : "";
        return SQZGSecretBytesEqual(x, std::char_traits<char>::length(x), y,
                                    std::char_traits<char>::length(y));
    } else if constexpr (std::is_same_v<M, CQZGDestructableBuffer>) {
        return SQZGSecretBytesEqual(static_cast<char const*>(a), a.GetSize(),
                                    static_cast<char const*>(b), b.GetSize());
    } else if constexpr (std::is_same_v<M, CQZGI18NString>) {
        return a.Compare(b, true, -1, 0) == 0;
    } else if constexpr (std::is_base_of_v<Stringic, M>) {
        return static_cast<Stringic const&>(a) == static_cast<Stringic const&>(b);
    } else if constexpr (std::is_base_of_v<MuscleString, M>) {
        return static_cast<MuscleString const&>(a) == static_cast<MuscleString const&>(b);
    } else {
        return a == b;
    }
}

// The copy of COCTOR. A wiped text is wiped before it takes the other value, so
// that no tail of a longer old secret stays behind the new one.
template <class M>
void Copy(M& field, M const& other) {
    if constexpr (std::is_same_v<M, destructablestring>) {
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
    if constexpr (kIsStruct<M>) {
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
    } else if constexpr (std::is_same_v<M, CQZGI18NString>) {
        return SQZGDumpI18N(value);
    } else if constexpr (std::is_base_of_v<MuscleString, M> &&
                         !std::is_same_v<M, destructablestring>) {
        return SQZGDumpNarrow(value.Cstr());
    } else {
        // Secrets and buffers are never written, whatever their dump type.
        return "...";
    }
}

}  // namespace sqzg_detail

// Constructors, copy and assignment of a pattern class, all through COCTOR.
#define SQZG_STRUCT_MEMBERS(Class)                  \
    Class() = default;                              \
    Class(Class const& other) : SQZGStruct(other) { \
        this->COCTOR(other);                        \
    }                                               \
    Class& operator=(Class const& other) {          \
        if (this != &other) {                       \
            this->COCTOR(other);                    \
        }                                           \
        return *this;                               \
    }                                               \
    ~Class() override = default;

template <class TDerived, class TKind>
class SQZGStruct : public SQZGBase {
public:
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
            sqzg_detail::Reset(Self().*field.member, defaults.*field.member);
        });
    }

    // Copies every field but those marked kSQZGNotCopied.
    void COCTOR(TDerived const& other) {
        ForEachField([&](auto const& field) {
            if ((field.flags & kSQZGNotCopied) == 0) {
                sqzg_detail::Copy(Self().*field.member, other.*field.member);
            }
        });
    }

    // 0, or the first negative result of the embedded structures' CheckValid;
    // classes with rules of their own define CheckValid and call this one.
    int CheckValid() const {
        int result = 0;
        bool failed = false;
        ForEachField([&](auto const& field) {
            using M = std::remove_cvref_t<decltype(Self().*field.member)>;
            if constexpr (sqzg_detail::kIsStruct<M>) {
                if (!failed) {
                    result = (Self().*field.member).CheckValid();
                    failed = result < 0;
                }
            }
        });
        return result;
    }

    using SQZGBase::ToUTOutput;
    int ToUTOutput(MuscleString& out, std::uint64_t* length, int indent, int itemNumber,
                   bool skipVolatile, bool sort) const override {
        if constexpr (!TKind::kDump) {
            return SQZGBase::ToUTOutput(out, length, indent, itemNumber, skipVolatile, sort);
        } else {
            SQZGDumpWriter writer(out, indent, skipVolatile);
            writer.Open(TDerived::kDumpName, itemNumber);
            writer.BeginFields();
            ForEachField([&](auto const& field) {
                using M = std::remove_cvref_t<decltype(Self().*field.member)>;
                if (skipVolatile && (field.flags & kSQZGVolatile) != 0) {
                    return;
                }
                if constexpr (sqzg_detail::kIsStruct<M>) {
                    std::uint64_t nested = 0;
                    (Self().*field.member)
                        .ToUTOutput(out, &nested, indent + 1, 0, skipVolatile, false);
                } else {
                    writer.FieldLine(
                        field.name, field.dumpType,
                        (field.flags & kSQZGMasked) != 0
                            ? std::string("...")
                            : sqzg_detail::DumpValue(Self().*field.member, field.dumpType));
                }
            });
            writer.EndFields();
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

protected:
    SQZGStruct() {
        if constexpr (TKind::kOwnsServiceInParms) {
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
        std::apply([&](auto const&... field) { (visit(field), ...); }, TDerived::Fields());
    }

    // Field by field in declaration order; the first difference decides.
    bool FieldsEqual(TDerived const& other) const {
        return std::apply(
            [&](auto const&... field) {
                return ((((field.flags & kSQZGNotCopied) != 0) ||
                         sqzg_detail::Equal(Self().*field.member, other.*field.member)) &&
                        ...);
            },
            TDerived::Fields());
    }
};
