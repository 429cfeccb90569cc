// Layouts of the answer record types 33 to 41, one per (type, version slot).
#include "Owbglbl/VQRecordLayout.h"
#include "OwbglblWire/VQAnswerLayoutKinds.h"
#include "OwbglblWire/VQAnswerRecordLayouts.h"

#include <array>
#include <cstdint>
#include <iterator>

namespace {
using namespace vq_layout;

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

template <const VQ_LAYOUT& Layout>
constexpr VQ_TYPEVER Descriptor(std::uint64_t slot, std::uint64_t typeId) {
    return VQ_RecordDescriptor<Layout>(slot, typeId);
}

constexpr VQ_TYPEVER kDescriptors[] = {
    VQ_TYPEVER{k1_50, 37, VQ_RefuseConversion, VQ_RefuseConversion},
    Descriptor<kBoolLayout2_50>(k2_50, 37),
    Descriptor<kBoolLayout4_00>(k4_00, 37),
    Descriptor<kRuleLayout4_00>(k4_00, 38),
    Descriptor<kRuleLayout5_00>(k5_00, 38),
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
