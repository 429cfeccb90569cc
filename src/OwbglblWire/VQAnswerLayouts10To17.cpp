// Layouts of the answer record types 10 to 17, one per (type, version slot).
#include "Owbglbl/VQRecordLayout.h"
#include "OwbglblWire/VQAnswerLayoutKinds.h"
#include "OwbglblWire/VQAnswerRecordLayouts.h"

#include <array>
#include <cstdint>
#include <iterator>

namespace {
using namespace vq_layout;

// ---- 10 NUMBERED_DATED_TEXT -----------------------------------------------
constexpr VQ_STEP kNumberedText1_50[] = {VQ_Field(LONG), VQ_Field(TIME_T), VQ_Field(CHAR, 29),
                                         VQ_Field(LONG)};
constexpr VQ_STEP kNumberedText1_41[] = {VQ_Field(LONGBE), VQ_Field(LONGBE), VQ_Field(CHAR, 29),
                                         VQ_Field(LONGBE)};
constexpr VQ_LAYOUT kNumberedTextLayout1_50{kNumberedText1_50};
constexpr VQ_LAYOUT kNumberedTextLayout1_41{kNumberedText1_41};

// ---- 14 PicturesListOutputNG ----------------------------------------------
constexpr VQ_STEP kPicture1_50[] = {VQ_Field(CHAR, 29), VQ_Field(TIME_T)};
constexpr VQ_STEP kPicture1_41[] = {VQ_Field(CHAR, 29), VQ_Field(LONGBE)};
constexpr VQ_LAYOUT kPictureLayout1_50{kPicture1_50};
constexpr VQ_LAYOUT kPictureLayout1_41{kPicture1_41};

template <const VQ_LAYOUT& Layout>
constexpr VQ_TYPEVER Descriptor(std::uint64_t slot, std::uint64_t typeId) {
    return VQ_RecordDescriptor<Layout>(slot, typeId);
}

constexpr VQ_TYPEVER kDescriptors[] = {
    Descriptor<kNumberedTextLayout1_41>(k1_41, 10),
    Descriptor<kNumberedTextLayout1_50>(k1_50, 10),
    Descriptor<kPictureLayout1_41>(k1_41, 14),
    Descriptor<kPictureLayout1_50>(k1_50, 14),
};

constexpr auto kCells = [] {
    std::array<VQ_TYPEVER_CELL, std::size(kDescriptors)> cells{};
    for (std::size_t i = 0; i < cells.size(); ++i)
        cells[i] =
            VQ_TYPEVER_CELL{kDescriptors[i].typeId, kDescriptors[i].versionSlot, &kDescriptors[i]};
    return cells;
}();
}  // namespace

std::span<const VQ_TYPEVER_CELL> VQ_AnswerLayouts10To17() {
    return kCells;
}
