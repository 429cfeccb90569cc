// Layouts of the answer record types 33 to 41, one per (type, version slot).
#include "Owbglbl/VQRecordLayout.h"
#include "OwbglblWire/VQAnswerLayoutKinds.h"
#include "OwbglblWire/VQAnswerRecordLayouts.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace {
using namespace vq_layout;

constexpr std::uint64_t kMinusOne = ~std::uint64_t{0};
constexpr std::uint64_t kMinusTwo = ~std::uint64_t{1};

// ---- 33 SafeRequestOutputNG ----------------------------------------------
// Below 3.50 the request carries a one-bit state flag behind its text (with
// 64 reserved bytes) in place of the request's state and details.
constexpr std::size_t kRequestReqEnd = 4108;  // host offset behind Req
constexpr std::size_t kRequestState = 8164;   // host offset of iRequestState
constexpr std::size_t kWireFlag = 4104;       // wire offset of the flag

std::uint32_t BigEndian32(const unsigned char* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 |
           std::uint32_t{p[3]};
}

// Writing: bit 1 of the record's own iRequestState, 4 bytes big-endian; the
// host position does not move. Reading: the 4 bytes are passed over (the
// record's hook turns them into iRequestState).
VQ_STATUS StateFlagHton(const void* source, std::size_t, void* destination, std::size_t* sourcePos,
                        std::size_t* destinationPos, std::int64_t limit) {
    if (sourcePos == nullptr || destinationPos == nullptr)
        return VQ_REFUSED;
    if (destination != nullptr) {
        std::int32_t state = 0;
        if (source != nullptr) {
            if (*sourcePos < kRequestReqEnd ||
                !VQ_SourceFits(*sourcePos - kRequestReqEnd + kRequestState, 4, VQ_LimitOf(limit)))
                return VQ_PAST_LIMIT;
            std::memcpy(&state,
                        static_cast<const unsigned char*>(source) + *sourcePos - kRequestReqEnd +
                            kRequestState,
                        sizeof state);
        }
        auto* wire = static_cast<unsigned char*>(destination) + *destinationPos;
        std::uint32_t const flag = (static_cast<std::uint32_t>(state) >> 1) & 1u;
        wire[0] = wire[1] = wire[2] = 0;
        wire[3] = static_cast<unsigned char>(flag);
    }
    *destinationPos += 4;
    return VQ_OK;
}
VQ_STATUS StateFlagNtoh(const void*, std::size_t, void*, std::size_t* sourcePos,
                        std::size_t* destinationPos, std::int64_t limit) {
    if (sourcePos == nullptr || destinationPos == nullptr)
        return VQ_REFUSED;
    if (!VQ_SourceFits(*sourcePos, 4, VQ_LimitOf(limit)))
        return VQ_PAST_LIMIT;
    *sourcePos += 4;
    return VQ_OK;
}
constexpr VQ_TYPEVER kStateFlag{0, 77, StateFlagNtoh, StateFlagHton};

VQ_STATUS RequestStateOnReading(const VQ_RECORD_CONTEXT& c) {
    if (c.direction != VQ_DIRECTION::NetToHost || c.destination == nullptr || c.source == nullptr)
        return VQ_OK;
    std::int32_t const state = BigEndian32(c.source + c.sourceStart + kWireFlag) != 0 ? 2 : 1;
    std::memcpy(c.destination + c.destinationStart + kRequestState, &state, sizeof state);
    return VQ_OK;
}

constexpr VQ_STEP kRequest5_00[] = {
    VQ_Field(LONG),          VQ_Field(VARCHAR, 4100), VQ_Field(VARCHAR, 2), VQ_Field(VARCHAR, 129),
    VQ_Field(VARCHAR, 3700), VQ_Field(INT64),         VQ_Field(INT64),      VQ_Field(INT),
    VQ_Field(VARCHAR, 29),   VQ_Field(VARCHAR, 171),  VQ_Field(INT),        VQ_Field(INT),
    VQ_Field(INT),           VQ_Field(INT),           VQ_Field(INT),        VQ_Field(TIME_T),
    VQ_Field(TIME_T),        VQ_Field(TIME_T),        VQ_Field(INT),        VQ_Field(TIME_T),
    VQ_Field(TIME_T),        VQ_Field(ULONG),
};
template <bool FileNumber>
constexpr std::array<VQ_STEP, 23> RequestSteps3_50() {
    return {
        VQ_Field(LONG),
        VQ_Field(CHAR, 4100),
        VQ_Field(CHAR, 2),
        VQ_NulAt(VQ_Field(CHAR, 29)),
        VQ_HostOnly(100),
        VQ_Field(CHAR, 3700),
        VQ_Field(INT64),
        VQ_Field(INT64),
        VQ_Field(INT),
        VQ_Field(CHAR, 29),
        VQ_Field(CHAR, 171),
        VQ_Field(INT),
        VQ_Field(INT),
        VQ_Field(INT),
        VQ_Field(INT),
        VQ_Field(INT),
        VQ_Field(TIME_T),
        VQ_Field(TIME_T),
        VQ_Field(TIME_T),
        VQ_Field(INT),
        VQ_Field(TIME_T),
        VQ_Field(TIME_T),
        FileNumber ? VQ_Field(ULONG) : VQ_HostOnly(8, 8),
    };
}
// The details below 3.50: all zero (iRequestState set by the hook).
constexpr VQ_STEP kRequestDetailsZero[] = {
    VQ_HostOnly(8, 8), VQ_HostOnly(8, 8), VQ_HostOnly(4, 4), VQ_HostOnly(29),   VQ_HostOnly(171),
    VQ_HostOnly(4, 4), VQ_HostOnly(4, 4), VQ_HostOnly(4, 4), VQ_HostOnly(4, 4), VQ_HostOnly(4, 4),
    VQ_HostOnly(8, 8), VQ_HostOnly(8, 8), VQ_HostOnly(8, 8), VQ_HostOnly(4, 4), VQ_HostOnly(8, 8),
    VQ_HostOnly(8, 8), VQ_HostOnly(8, 8),
};
template <std::size_t N>
constexpr auto WithZeroDetails(const VQ_STEP (&head)[N]) {
    std::array<VQ_STEP, N + std::size(kRequestDetailsZero)> steps{};
    for (std::size_t i = 0; i < N; ++i)
        steps[i] = head[i];
    for (std::size_t i = 0; i < std::size(kRequestDetailsZero); ++i)
        steps[N + i] = kRequestDetailsZero[i];
    return steps;
}
constexpr VQ_STEP kRequestHead3_10_87[] = {
    VQ_Field(LONG),    VQ_Field(CHAR, 4100),         VQ_Field(kStateFlag), VQ_WireOnly(64),
    VQ_Field(CHAR, 2), VQ_NulAt(VQ_Field(CHAR, 29)), VQ_HostOnly(100),     VQ_Field(CHAR, 3700),
};
constexpr VQ_STEP kRequestHead1_50[] = {
    VQ_Field(LONG),    VQ_Field(CHAR, 4100), VQ_Field(kStateFlag), VQ_WireOnly(64),
    VQ_Field(CHAR, 2), VQ_Field(CHAR, 129),  VQ_HostOnly(3700),
};
constexpr auto kRequest3_10_87 = WithZeroDetails(kRequestHead3_10_87);
constexpr auto kRequest1_50 = WithZeroDetails(kRequestHead1_50);
constexpr auto kRequest3_51 = RequestSteps3_50<true>();
constexpr auto kRequest3_50 = RequestSteps3_50<false>();
constexpr VQ_LAYOUT kRequestLayout5_00{kRequest5_00};
constexpr VQ_LAYOUT kRequestLayout3_51{kRequest3_51};
constexpr VQ_LAYOUT kRequestLayout3_50{kRequest3_50};
constexpr VQ_LAYOUT kRequestLayout3_10_87{kRequest3_10_87, 8, 8, RequestStateOnReading};
constexpr VQ_LAYOUT kRequestLayout1_50{kRequest1_50, 8, 8, RequestStateOnReading};

// ---- 34 LocationsOutputNG -------------------------------------------------
// 1.41 carries the location's name without its leading backslash: reading
// puts one before the 29 wire bytes; writing sends the host text's first 28
// bytes, the backslash included, and a NUL.
VQ_STATUS OldestLocationOnReading(const VQ_RECORD_CONTEXT& c) {
    if (c.direction == VQ_DIRECTION::NetToHost && c.destination != nullptr && c.source != nullptr)
        c.destination[c.destinationStart] = '\\';
    return VQ_OK;
}

constexpr VQ_STEP kLocation4_00[] = {VQ_Field(CHAR, 129), VQ_Field(LONG), VQ_Field(LONG),
                                     VQ_Field(INT64), VQ_Field(INT)};
constexpr VQ_STEP kLocation3_51[] = {VQ_Field(CHAR, 129), VQ_Field(LONG), VQ_Field(LONG),
                                     VQ_Field(INT64), VQ_HostOnly(4, 4)};
constexpr VQ_STEP kLocation1_50[] = {VQ_Field(CHAR, 129), VQ_Field(LONG), VQ_Field(LONG),
                                     VQ_HostOnly(8, 8, kMinusOne), VQ_HostOnly(4, 4)};
constexpr VQ_STEP kLocation1_41[] = {
    VQ_OnReading(VQ_HostOnly(1)),
    VQ_OnReading(VQ_Field(CHAR, 29)),
    VQ_OnReading(VQ_HostOnly(99)),
    VQ_OnWriting(VQ_NulAt(VQ_Field(CHAR, 29))),
    VQ_OnWriting(VQ_HostOnly(100)),
    VQ_HostOnly(8, 8, kMinusTwo),
    VQ_HostOnly(8, 8, kMinusTwo),
    VQ_HostOnly(8, 8, kMinusOne),
    VQ_HostOnly(4, 4),
};
constexpr VQ_LAYOUT kLocationLayout4_00{kLocation4_00};
constexpr VQ_LAYOUT kLocationLayout3_51{kLocation3_51};
constexpr VQ_LAYOUT kLocationLayout1_50{kLocation1_50};
constexpr VQ_LAYOUT kLocationLayout1_41{kLocation1_41, 8, 8, OldestLocationOnReading};

// ---- 37 SINGLE_BOOL (record alignment 4) ----------------------------------
// 2.50 carries 1807 reserved zero bytes in its place and the flag reads as
// 0; a 1.50 peer takes no such record (both converters refuse it).
constexpr VQ_STEP kBool4_00[] = {VQ_Field(BOOL)};
constexpr VQ_STEP kBool2_50[] = {VQ_WireOnly(1807), VQ_HostOnly(4, 4)};
constexpr VQ_LAYOUT kBoolLayout4_00{kBool4_00, 4, 4};
constexpr VQ_LAYOUT kBoolLayout2_50{kBool2_50, 4, 4};

// ---- 38 RulesListOutputNG (record alignment 4) ----------------------------
constexpr VQ_STEP kRule5_00[] = {VQ_Field(VARCHAR, 129), VQ_Field(INT), VQ_Field(INT)};
constexpr VQ_STEP kRule4_00[] = {VQ_NulAt(VQ_Field(SZSTRING, 29)), VQ_HostOnly(100), VQ_Field(INT),
                                 VQ_Field(INT)};
constexpr VQ_LAYOUT kRuleLayout5_00{kRule5_00, 4, 4};
constexpr VQ_LAYOUT kRuleLayout4_00{kRule4_00, 4, 4};

// ---- 39 SafeFileCategoryOutputNG -----------------------------------------
// Older peers carry fewer valid values; the host bytes behind their wire
// area keep what they held.
constexpr VQ_STEP kCategory4_00[] = {
    VQ_Field(ULONG),        VQ_Field(LONG),           VQ_Field(INT),          VQ_Field(ULONG),
    VQ_Field(SZSTRING, 29), VQ_Field(SZSTRING, 4001), VQ_Field(SZSTRING, 161)};
constexpr VQ_STEP kCategory3_50[] = {
    VQ_Field(ULONG),        VQ_Field(LONG),          VQ_Field(INT),     VQ_Field(ULONG),
    VQ_Field(SZSTRING, 29), VQ_Field(SZSTRING, 501), VQ_HostKeep(3500), VQ_Field(SZSTRING, 161)};
constexpr VQ_STEP kCategory1_50[] = {VQ_Field(ULONG),   VQ_Field(LONG),     VQ_Field(INT),
                                     VQ_Field(LONG),    VQ_Field(CHAR, 29), VQ_Field(SZSTRING, 161),
                                     VQ_HostKeep(3840), VQ_Field(CHAR, 161)};
constexpr VQ_LAYOUT kCategoryLayout4_00{kCategory4_00};
constexpr VQ_LAYOUT kCategoryLayout3_50{kCategory3_50};
constexpr VQ_LAYOUT kCategoryLayout1_50{kCategory1_50};

// ---- 40 SafeFileCategoriesGeneralOutputNG, 41 FileCategoryOutputNG --------
constexpr VQ_STEP kCategoriesGeneral1_50[] = {VQ_Field(INT), VQ_Field(LONG)};
constexpr VQ_STEP kFileCategory4_60[] = {VQ_Field(ULONG), VQ_Field(LONG), VQ_Field(VARCHAR, 29),
                                         VQ_Field(VARCHAR, 161)};
constexpr VQ_STEP kFileCategory1_50[] = {VQ_Field(ULONG), VQ_Field(LONG), VQ_Field(CHAR, 29),
                                         VQ_Field(CHAR, 161)};
constexpr VQ_LAYOUT kCategoriesGeneralLayout1_50{kCategoriesGeneral1_50};
constexpr VQ_LAYOUT kFileCategoryLayout4_60{kFileCategory4_60};
constexpr VQ_LAYOUT kFileCategoryLayout1_50{kFileCategory1_50};

template <const VQ_LAYOUT& Layout>
constexpr VQ_TYPEVER Descriptor(std::uint64_t slot, std::uint64_t typeId) {
    return VQ_RecordDescriptor<Layout>(slot, typeId);
}

constexpr VQ_TYPEVER kDescriptors[] = {
    Descriptor<kRequestLayout1_50>(k1_50, 33),
    Descriptor<kRequestLayout3_10_87>(k3_10_87, 33),
    Descriptor<kRequestLayout3_50>(k3_50, 33),
    Descriptor<kRequestLayout3_51>(k3_51, 33),
    Descriptor<kRequestLayout5_00>(k5_00, 33),
    Descriptor<kLocationLayout1_41>(k1_41, 34),
    Descriptor<kLocationLayout1_50>(k1_50, 34),
    Descriptor<kLocationLayout3_51>(k3_51, 34),
    Descriptor<kLocationLayout4_00>(k4_00, 34),
    VQ_TYPEVER{k1_50, 37, VQ_RefuseConversion, VQ_RefuseConversion},
    Descriptor<kBoolLayout2_50>(k2_50, 37),
    Descriptor<kBoolLayout4_00>(k4_00, 37),
    Descriptor<kRuleLayout4_00>(k4_00, 38),
    Descriptor<kRuleLayout5_00>(k5_00, 38),
    Descriptor<kCategoryLayout1_50>(k1_50, 39),
    Descriptor<kCategoryLayout3_50>(k3_50, 39),
    Descriptor<kCategoryLayout4_00>(k4_00, 39),
    Descriptor<kCategoriesGeneralLayout1_50>(k1_50, 40),
    Descriptor<kFileCategoryLayout1_50>(k1_50, 41),
    Descriptor<kFileCategoryLayout4_60>(k4_60, 41),
};

constexpr auto kCells = [] {
    std::array<VQ_TYPEVER_CELL, std::size(kDescriptors)> cells{};
    for (std::size_t i = 0; i < cells.size(); ++i)
        cells[i] =
            VQ_TYPEVER_CELL{kDescriptors[i].typeId, kDescriptors[i].versionSlot, &kDescriptors[i]};
    return cells;
}();
}  // namespace

std::span<const VQ_TYPEVER_CELL> VQ_AnswerLayouts33To41() {
    return kCells;
}
