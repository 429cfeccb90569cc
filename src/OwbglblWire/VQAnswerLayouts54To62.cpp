// Layouts of the answer record types 54 to 62, one per (type, version slot).
#include "Owbglbl/VQRecordLayout.h"
#include "Owbglbl/VQTransportRecords.h"
#include "OwbglblWire/VQAnswerLayoutKinds.h"
#include "OwbglblWire/VQAnswerRecordLayouts.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace {
using Byte = unsigned char;
using namespace vq_layout;

// ---- 55 SIZED_BLOB (host aligned to 4 at the start only) -----------------
// A byte count, then that many bytes. The count comes from the wire when
// reading: a negative one, or one that reaches past the bytes that arrived,
// is refused before anything is copied.
VQ_STATUS SizedBlob(const VQ_RECORD_CONTEXT& c) {
    bool const reading = c.direction == VQ_DIRECTION::NetToHost;
    std::size_t const countAt = reading ? *c.sourcePos : *c.sourcePos;
    std::int32_t count = 0;
    if (reading) {
        if (!VQ_SourceFits(countAt, 4, c.limit) || c.source == nullptr)
            return VQ_PAST_LIMIT;
        Byte const* wire = c.source + countAt;
        count = static_cast<std::int32_t>((std::uint32_t{wire[0]} << 24) |
                                          (std::uint32_t{wire[1]} << 16) |
                                          (std::uint32_t{wire[2]} << 8) | std::uint32_t{wire[3]});
    } else {
        if (c.source == nullptr || !VQ_SourceFits(countAt, 4, c.limit))
            return VQ_PAST_LIMIT;
        std::memcpy(&count, c.source + countAt, sizeof count);
    }
    VQ_STATUS status =
        (reading ? INT.ntoh : INT.hton)(c.source, 0, c.destination, c.sourcePos, c.destinationPos,
                                        static_cast<std::int64_t>(c.limit));
    if (status != VQ_OK)
        return status;
    if (count < 0)
        return VQ_REFUSED;
    std::size_t const n = static_cast<std::size_t>(count);
    if (!VQ_SourceFits(*c.sourcePos, n, c.limit))
        return VQ_PAST_LIMIT;
    return (reading ? BINARY.ntoh : BINARY.hton)(c.source, n, c.destination, c.sourcePos,
                                                 c.destinationPos,
                                                 static_cast<std::int64_t>(c.limit));
}
constexpr VQ_LAYOUT kSizedBlobLayout3_50{{}, 4, 1, SizedBlob};

template <const VQ_LAYOUT& Layout>
constexpr VQ_TYPEVER Descriptor(std::uint64_t slot, std::uint64_t typeId) {
    return VQ_RecordDescriptor<Layout>(slot, typeId);
}

constexpr VQ_TYPEVER kDescriptors[] = {
    Descriptor<kSizedBlobLayout3_50>(k3_50, 55),
};

constexpr auto kCells = [] {
    std::array<VQ_TYPEVER_CELL, std::size(kDescriptors) + 2> cells{};
    std::size_t n = 0;
    // Types 56 and 57 are the version and the encryption information of the
    // transport records.
    cells[n++] = VQ_TYPEVER_CELL{56, k1_41, &VQ_TYPEVER0_BINVERSIONINFO};
    cells[n++] = VQ_TYPEVER_CELL{57, k2_50, &VQ_TYPEVER4_ENC_INFO};
    for (const VQ_TYPEVER& d : kDescriptors)
        cells[n++] = VQ_TYPEVER_CELL{d.typeId, d.versionSlot, &d};
    return cells;
}();

}  // namespace

std::span<const VQ_TYPEVER_CELL> VQ_AnswerLayouts54To62() {
    return kCells;
}
