#pragma once
// The expansion of a family's service table (VQSVC<Area>.cpp). The table is
// one X-macro, one row per service:
//   X(Name, Entry, Service, Record, (head), steps...)
//   Name      the row's own name (the row is kRows[k<Name>]);
//   Entry     Run: the exported function VQSVC<Service>(info, Record*) is the
//             row run as it is (VQSVCRun); Own: the function is written out
//             in the family's source (it picks the row, or adds to it);
//   Service   the exported function after "VQSVC"; several rows may serve
//             one function (an add and an update);
//   Record    the function's input record;
//   (head)    the named fields of VQSVCRow (VQSVCFrame.h) after its replay
//             and steps, in their order: .szService and .lServiceId always,
//             then only those that differ from their defaults (.eHandover,
//             None; .pfnCount; .uiFlags; .iWords, 10; .pfnCheck, the check
//             before the keywords; .pfnAfter, the step after the exchange),
//             e.g. (.szService = "SafesList", .lServiceId = 15,
//             .eHandover = List, .uiFlags = kCode). The handovers are named
//             without their enum;
//   steps     the keywords after the service-name pair in request order,
//             one step each (VQSVCSteps.h), written as
//               KW(KEYWORD, Kind, member)      Text, Path, I18N, I18N6,
//                                              Secret, Long, NonZero,
//                                              NonNegative, NotMinusOne,
//                                              Bool, Date
//               KW(KEYWORD, Masked, member, mask), KW(KEYWORD, Bit, ...)
//               KW(KEYWORD, PathOf, folder, file)   narrow folder and file
//               KW(KEYWORD, I18NPath, folder, file) Unicode folder and file
//               KW(KEYWORD, Constant, "text")
//               KW(KEYWORD, Own, writer)
//               KW_VIA(KEYWORD, Kind, pointer, member[, mask]): a member of
//                 the record the pointer member points to
//               KW_FROM(VERSION_x, step): only to Vaults of that version on
//               KW_OUTPUT(member): the call's output list (no keyword)
//             where KEYWORD is the keyword's id (VQSVCKEYWORD_ID_...).
//
// The family's source then writes
//   VQSVC_TABLE_ROWS(TABLE)       its enum of row names, the steps of each
//                                 row and `const VQSVCRow kRows[]`, inside
//                                 an unnamed namespace;
//   VQSVC_TABLE_FUNCTIONS(TABLE)  the exported functions of its Run rows.
// Include this header last: it defines the short step macros above.

#include "MultiPlatClient/VQSVCFrame.h"
#include "MultiPlatClient/VQSVCSteps.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/VQSVCKeyWords.h"

#include <iterator>
#include <span>
#include <type_traits>

namespace vqsvc_detail {
template <class T>
using Pointee = std::remove_const_t<std::remove_pointer_t<T>>;
// The steps of a row without its closing empty step.
template <std::size_t N>
constexpr std::span<VQSVCStep const> StepsOf(VQSVCStep const (&steps)[N]) {
    return {steps, N - 1};
}
}  // namespace vqsvc_detail

// clang-format off
#define KW(K, Kind, ...) VQSVC_KW_##Kind(K, Kind, __VA_ARGS__)
#define KW_VIA(K, Kind, Pointer, ...)                                                              \
    VQSVCFieldVia<&R::Pointer, &vqsvc_detail::Pointee<decltype(R::Pointer)>::VQSVC_FIRST(         \
        __VA_ARGS__)>(K, VQSVCKind::Kind VQSVC_REST(__VA_ARGS__))
#define KW_FROM(Version, Step) VQSVCFrom(Step, Version)
#define KW_OUTPUT(Member) VQSVCOutput<&R::Member>()

#define VQSVC_FIRST(First, ...) First
#define VQSVC_REST(First, ...) __VA_OPT__(, __VA_ARGS__)

#define VQSVC_KW_FIELD(K, Kind, Member) VQSVCField<&R::Member>(K, VQSVCKind::Kind)
#define VQSVC_KW_Text VQSVC_KW_FIELD
#define VQSVC_KW_Path VQSVC_KW_FIELD
#define VQSVC_KW_I18N VQSVC_KW_FIELD
#define VQSVC_KW_I18N6 VQSVC_KW_FIELD
#define VQSVC_KW_Secret VQSVC_KW_FIELD
#define VQSVC_KW_Long VQSVC_KW_FIELD
#define VQSVC_KW_NonZero VQSVC_KW_FIELD
#define VQSVC_KW_NonNegative VQSVC_KW_FIELD
#define VQSVC_KW_NotMinusOne VQSVC_KW_FIELD
#define VQSVC_KW_Bool VQSVC_KW_FIELD
#define VQSVC_KW_Date VQSVC_KW_FIELD
#define VQSVC_KW_MASK(K, Kind, Member, Mask)                                                       \
    VQSVCField<&R::Member>(K, VQSVCKind::Kind, Mask)
#define VQSVC_KW_Masked VQSVC_KW_MASK
#define VQSVC_KW_Bit VQSVC_KW_MASK
#define VQSVC_KW_PathOf(K, Kind, Folder, File)                                                     \
    VQSVCPathField<&R::Folder, &R::File>(K, VQSVCKind::Path)
#define VQSVC_KW_I18NPath(K, Kind, Folder, File)                                                   \
    VQSVCPathField<&R::Folder, &R::File>(K, VQSVCKind::I18NPath)
#define VQSVC_KW_Constant(K, Kind, Text) VQSVCConstant(K, Text)
#define VQSVC_KW_Own(K, Kind, Writer) VQSVCOwn(K, Writer)

#define VQSVC_ROW_NAME(Name, ...) k##Name,
#define VQSVC_ROW_STEPS(Name, Entry, Service, Record, Head, ...)                                   \
    namespace vqsvc_steps_##Name {                                                                 \
    using R = Record;                                                                              \
    constexpr VQSVCStep kSteps[] = {__VA_OPT__(__VA_ARGS__, ) VQSVCStep{}};                        \
    }
#define VQSVC_HEAD(...) __VA_ARGS__
#define VQSVC_ROW(Name, Entry, Service, Record, Head, ...)                                         \
    VQSVCRow{.pfnReplay = &VQSVCReplay<Record, &VQSVC##Service>,                                   \
             .steps = vqsvc_detail::StepsOf(vqsvc_steps_##Name::kSteps),                           \
             VQSVC_HEAD Head},

#define VQSVC_TABLE_ROWS(TABLE)                                                                    \
    namespace {                                                                                    \
    enum : std::size_t { TABLE(VQSVC_ROW_NAME) };                                                  \
    TABLE(VQSVC_ROW_STEPS)                                                                         \
    using enum VQSVCHandover;                                                                      \
    const VQSVCRow kRows[] = {TABLE(VQSVC_ROW)};                                                   \
    }

#define VQSVC_FUNCTION(Name, Entry, Service, Record, ...) VQSVC_FUNCTION_##Entry(Name, Service, Record)
#define VQSVC_FUNCTION_Run(Name, Service, Record)                                                  \
    int VQSVC##Service(VQSVCInfoSTC* info, Record* input) {                                        \
        return VQSVCRun(info, kRows[k##Name], input);                                              \
    }
#define VQSVC_FUNCTION_Own(Name, Service, Record)
#define VQSVC_TABLE_FUNCTIONS(TABLE) TABLE(VQSVC_FUNCTION)
// clang-format on
