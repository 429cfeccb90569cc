#pragma once
// The keyword steps of a Vault service call: what a service writes after its
// service-name pair is constant data (a list of steps in request order,
// VQSVCStep), and one interpreter (VQSVCWriteSteps) writes any service's
// pairs from its input record. The service's row (VQSVCRow) holds its steps,
// so a service is its row: VQSVCRun sends a record by its row alone.
//
// A step names its keyword, its kind and the member of the input record it
// reads (the builders take the member as a member pointer and check at
// compile time that its type is the kind's). Kinds:
//   Text      char const*: the text as it is (null: empty)
//   Path      char const* folder: the folder and one backslash; with a
//             second member, the folder, a backslash and the file
//   I18N      CQZGI18NString const*: UTF-8 to a Vault of 7.00 or later, the
//             operative code page before (null: empty)
//   I18N6     as I18N, UTF-8 from 6.00
//   I18NPath  two CQZGI18NString const* (folder, file): the folder, a
//             backslash and the file, in the I18N form
//   Secret    CQZGI18NDestructibleString const*: as I18N, wiped as it goes
//   Long      any integer member: its decimal value (signed by its type)
//   NonZero, NonNegative, NotMinusOne
//             as Long, but the keyword with an empty value when the member
//             is 0, negative, or -1
//   Bool      any integer member: "Y" when it is not 0, else "N"
//   Date      a date (integer) as the Vault takes it (VQSVCDateForVault,
//             0 stays 0)
//   Masked    an integer member's bits under the step's mask, in decimal
//   Bit       "Y" when any of the member's bits under the mask is set
//   Constant  the step's fixed text
//   Own       the step's own writer writes the pair (it may refuse the
//             call: false)
//   Output    no pair: the member (UITSOutput*) is the call's output list
// In a row of the legacy text form the Text, Path, I18N, Long, NotMinusOne,
// Bool and Constant kinds write through the legacy writers (Unicode as UTF-8
// whatever the Vault's version); the other kinds belong to the keyword list
// form only. A step may be limited to Vaults of a version or later
// (VQSVCFrom).
//
// A member read through a path of members (VQSVCFieldVia) refuses the call
// when a pointer on the path is null (-1; the row's check gives the text
// first).
// Steps are immutable and shared by all threads.

#include "Owbglbl/BinVersionInfo.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

class CQZGI18NString;
class CQZGI18NDestructibleString;
class VQSVCRequest;
struct UITSOutput;

enum class VQSVCKind : std::uint8_t {
    Text,
    Path,
    I18N,
    I18N6,
    I18NPath,
    Secret,
    Long,
    NonZero,
    NonNegative,
    NotMinusOne,
    Bool,
    Date,
    Masked,
    Bit,
    Constant,
    Own,
    Output,
};

// The integer form of a member, so that one reader serves every width.
enum class VQSVCScalar : std::uint8_t { None, I8, I16, I32, I64, U8, U16, U32, U64 };

// A step's own writer: writes the pair of `keyword` from the record (or
// refuses the call with false, after setting the connection's text).
using VQSVCStepWriter = bool (*)(VQSVCRequest& request, int keyword, void const* record);
// The address of a member in a record; null when a pointer on the way is.
using VQSVCMemberAddress = void const* (*)(void const* record);

struct VQSVCStep {
    int iKeyword = -1;
    VQSVCKind eKind = VQSVCKind::Constant;
    VQSVCScalar eScalar = VQSVCScalar::None;
    VQSVCMemberAddress pfnMember = nullptr;
    VQSVCMemberAddress pfnSecond = nullptr;  // Path, I18NPath: the file
    std::uint64_t uMask = 0;                 // Masked, Bit
    char const* szText = nullptr;            // Constant
    VQSVCStepWriter pfnWrite = nullptr;      // Own
    BINVERSIONINFO const* pFrom = nullptr;   // written only to this version or later
};

// Writes the steps' pairs from `record` (after the service-name pair);
// false when a step refused the call.
bool VQSVCWriteSteps(VQSVCRequest& request, std::span<VQSVCStep const> steps, void const* record);
// The output list the steps name in `record` (null when they name none).
UITSOutput* VQSVCOutputOf(std::span<VQSVCStep const> steps, void const* record);

namespace vqsvc_detail {

template <class T>
struct MemberTraits;
template <class TClass, class TMember>
struct MemberTraits<TMember TClass::*> {
    using Class = TClass;
    using Member = TMember;
};

template <class T>
consteval VQSVCScalar ScalarOf() {
    if constexpr (!std::is_integral_v<T> || std::is_same_v<T, bool>)
        return VQSVCScalar::None;
    else if constexpr (std::is_signed_v<T>)
        return sizeof(T) == 1   ? VQSVCScalar::I8
               : sizeof(T) == 2 ? VQSVCScalar::I16
               : sizeof(T) == 4 ? VQSVCScalar::I32
                                : VQSVCScalar::I64;
    else
        return sizeof(T) == 1   ? VQSVCScalar::U8
               : sizeof(T) == 2 ? VQSVCScalar::U16
               : sizeof(T) == 4 ? VQSVCScalar::U32
                                : VQSVCScalar::U64;
}

// Whether a member of type T can be read as `kind` (a mismatch stops the
// compilation in the builders below).
template <class T>
consteval bool Fits(VQSVCKind kind) {
    switch (kind) {
        case VQSVCKind::Text:
        case VQSVCKind::Path:
            return std::is_same_v<T, char const*>;
        case VQSVCKind::I18N:
        case VQSVCKind::I18N6:
        case VQSVCKind::I18NPath:
            return std::is_same_v<T, CQZGI18NString const*>;
        case VQSVCKind::Secret:
            return std::is_same_v<T, CQZGI18NDestructibleString const*>;
        case VQSVCKind::Long:
        case VQSVCKind::NonZero:
        case VQSVCKind::NonNegative:
        case VQSVCKind::NotMinusOne:
        case VQSVCKind::Bool:
        case VQSVCKind::Date:
        case VQSVCKind::Masked:
        case VQSVCKind::Bit:
            return ScalarOf<T>() != VQSVCScalar::None;
        case VQSVCKind::Output:
            return std::is_same_v<T, UITSOutput*>;
        case VQSVCKind::Constant:
        case VQSVCKind::Own:
            return false;
    }
    return false;
}

// The address at the end of a path of members, each pointer member on the
// way followed (null when one of them is null).
template <auto TFirst, auto... TRest>
void const* AddressPath(void const* object) {
    using Class = typename MemberTraits<decltype(TFirst)>::Class;
    auto const& member = static_cast<Class const*>(object)->*TFirst;
    if constexpr (sizeof...(TRest) == 0)
        return &member;
    else if constexpr (std::is_pointer_v<std::remove_cvref_t<decltype(member)>>)
        return member != nullptr ? AddressPath<TRest...>(member) : nullptr;
    else
        return AddressPath<TRest...>(&member);
}

template <auto... TMembers>
struct LastMember;
template <auto TLast>
struct LastMember<TLast> {
    using Type = typename MemberTraits<decltype(TLast)>::Member;
};
template <auto TFirst, auto TSecond, auto... TRest>
struct LastMember<TFirst, TSecond, TRest...> : LastMember<TSecond, TRest...> {};

consteval void Require(bool fits) {
    if (!fits)
        throw "the member's type is not the step's kind";
}

}  // namespace vqsvc_detail

namespace vqsvc_detail {
template <class TMember>
consteval VQSVCStep MakeField(int keyword, VQSVCKind kind, std::uint64_t mask,
                              VQSVCMemberAddress address) {
    Require(Fits<TMember>(kind) && kind != VQSVCKind::I18NPath);
    VQSVCStep s;
    s.iKeyword = keyword;
    s.eKind = kind;
    s.eScalar = ScalarOf<TMember>();
    s.pfnMember = address;
    s.uMask = mask;
    return s;
}
}  // namespace vqsvc_detail

// A step reading `TMember` as `kind` (mask: Masked, Bit).
template <auto TMember>
consteval VQSVCStep VQSVCField(int keyword, VQSVCKind kind, std::uint64_t mask = 0) {
    using Member = typename vqsvc_detail::MemberTraits<decltype(TMember)>::Member;
    return vqsvc_detail::MakeField<Member>(keyword, kind, mask,
                                           &vqsvc_detail::AddressPath<TMember>);
}

// A step reading the member at the end of a path of members (a pointer on
// the way is followed; a null one refuses the call).
template <auto... TMembers>
consteval VQSVCStep VQSVCFieldVia(int keyword, VQSVCKind kind, std::uint64_t mask = 0) {
    using Member = typename vqsvc_detail::LastMember<TMembers...>::Type;
    return vqsvc_detail::MakeField<Member>(keyword, kind, mask,
                                           &vqsvc_detail::AddressPath<TMembers...>);
}

// A path of two members (Path: narrow texts, I18NPath: Unicode texts).
template <auto TFolder, auto TFile>
consteval VQSVCStep VQSVCPathField(int keyword, VQSVCKind kind) {
    using Folder = typename vqsvc_detail::MemberTraits<decltype(TFolder)>::Member;
    using File = typename vqsvc_detail::MemberTraits<decltype(TFile)>::Member;
    vqsvc_detail::Require((kind == VQSVCKind::Path || kind == VQSVCKind::I18NPath) &&
                          vqsvc_detail::Fits<Folder>(kind) && std::is_same_v<Folder, File>);
    VQSVCStep s;
    s.iKeyword = keyword;
    s.eKind = kind;
    s.pfnMember = &vqsvc_detail::AddressPath<TFolder>;
    s.pfnSecond = &vqsvc_detail::AddressPath<TFile>;
    return s;
}

consteval VQSVCStep VQSVCConstant(int keyword, char const* text) {
    VQSVCStep s;
    s.iKeyword = keyword;
    s.eKind = VQSVCKind::Constant;
    s.szText = text;
    return s;
}

consteval VQSVCStep VQSVCOwn(int keyword, VQSVCStepWriter write) {
    VQSVCStep s;
    s.iKeyword = keyword;
    s.eKind = VQSVCKind::Own;
    s.pfnWrite = write;
    return s;
}

// The output list of the call.
template <auto TMember>
consteval VQSVCStep VQSVCOutput() {
    using Member = typename vqsvc_detail::MemberTraits<decltype(TMember)>::Member;
    vqsvc_detail::Require(vqsvc_detail::Fits<Member>(VQSVCKind::Output));
    VQSVCStep s;
    s.eKind = VQSVCKind::Output;
    s.pfnMember = &vqsvc_detail::AddressPath<TMember>;
    return s;
}

// The step written only to a Vault of `version` or later.
consteval VQSVCStep VQSVCFrom(VQSVCStep step, BINVERSIONINFO const& version) {
    step.pFrom = &version;
    return step;
}
