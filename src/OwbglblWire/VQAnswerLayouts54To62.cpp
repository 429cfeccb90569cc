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

// ---- 54 ConfirmationStatusListOutputNG ----------------------------------
// Below 5.00 the two supervisor names travel in 28 bytes with a terminator;
// the rest of each 129-byte host text is zero on reading.
constexpr VQ_STEP kConfirmation5_00[] = {
    VQ_Field(VARCHAR, 129), VQ_Field(VARCHAR, 129), VQ_Field(INT64),         VQ_Field(INT64),
    VQ_Field(INT),          VQ_Field(TIME_T),       VQ_Field(VARCHAR, 3700),
};
constexpr VQ_STEP kConfirmation4_00[] = {
    VQ_NulAt(VQ_Field(CHAR, 28)),
    VQ_HostOnly(101),
    VQ_NulAt(VQ_Field(CHAR, 28)),
    VQ_HostOnly(101),
    VQ_Field(INT64),
    VQ_Field(INT64),
    VQ_Field(INT),
    VQ_Field(TIME_T),
    VQ_Field(CHAR, 3700),
};

// Host offsets of the record (aligned 8) and wire offsets of the 3.50 form.
constexpr std::size_t kHostSupervisorId = 264;
constexpr std::size_t kHostAction = 280;
constexpr std::size_t kWireSupervisorName = 0;
constexpr std::size_t kWireGroupName = 28;
constexpr std::size_t kWireSupervisorId = 56;
constexpr std::size_t kWireGroupId = 64;
constexpr std::int32_t kActionConfirmedByGroup = 2;

// A 3.50 peer knows no group supervisor: a confirmation given by a group
// (action 2, no individual supervisor) goes out with the group supervisor
// as the supervisor and no group supervisor. Only the wire record changes.
VQ_STATUS GroupConfirmationFor3_50(const VQ_RECORD_CONTEXT& c) {
    if (c.direction != VQ_DIRECTION::HostToNet || c.destination == nullptr || c.source == nullptr)
        return VQ_OK;
    const unsigned char* host = c.source + c.sourceStart;
    std::int32_t action = 0;
    std::int64_t supervisorId = 0;
    std::memcpy(&action, host + kHostAction, sizeof action);
    std::memcpy(&supervisorId, host + kHostSupervisorId, sizeof supervisorId);
    if (action != kActionConfirmedByGroup || supervisorId != -1)
        return VQ_OK;
    unsigned char* wire = c.destination + c.destinationStart;
    std::memcpy(wire + kWireSupervisorId, wire + kWireGroupId, 8);
    std::memcpy(wire + kWireSupervisorName, wire + kWireGroupName, 28);
    std::memset(wire + kWireGroupId, 0xFF, 8);
    std::memset(wire + kWireGroupName, 0, 28);
    return VQ_OK;
}
constexpr VQ_LAYOUT kConfirmationLayout5_00{kConfirmation5_00};
constexpr VQ_LAYOUT kConfirmationLayout4_00{kConfirmation4_00};
constexpr VQ_LAYOUT kConfirmationLayout3_50{kConfirmation4_00, 8, 8, GroupConfirmationFor3_50};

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

// ---- 58 SafeEventOutputNG -------------------------------------------------
// Below 4.60 the issuer names travel in 29 bytes (the rest of the host text
// zero), iEventVersion and iOptions not at all (read as 0), and the event
// data cut to 1000 characters (500 at 3.50); the host bytes behind the wire
// area of the event data keep what they held.
constexpr VQ_STEP kSafeEvent5_00[] = {
    VQ_Field(INT64, 8),     VQ_Field(INT, 4),        VQ_Field(INT, 4),
    VQ_Field(INT, 4),       VQ_Field(XPATIME, 8),    VQ_Field(XPATIME, 8),
    VQ_Field(VARCHAR, 129), VQ_Field(INT64, 8),      VQ_Field(VARCHAR, 129),
    VQ_Field(INT64, 8),     VQ_Field(VARCHAR, 11),   VQ_Field(BINVERSIONINFO_KIND, 8),
    VQ_Field(VARCHAR, 17),  VQ_Field(INT, 4),        VQ_Field(INT64, 8),
    VQ_Field(VARCHAR, 29),  VQ_Field(VARCHAR, 4000),
};
constexpr VQ_STEP kSafeEvent4_60[] = {
    VQ_Field(INT64, 8),
    VQ_Field(INT, 4),
    VQ_Field(INT, 4),
    VQ_Field(INT, 4),
    VQ_Field(XPATIME, 8),
    VQ_Field(XPATIME, 8),
    VQ_NulAt(VQ_Field(VARCHAR, 29)),
    VQ_HostOnly(100),
    VQ_Field(INT64, 8),
    VQ_NulAt(VQ_Field(VARCHAR, 29)),
    VQ_HostOnly(100),
    VQ_Field(INT64, 8),
    VQ_Field(VARCHAR, 11),
    VQ_Field(BINVERSIONINFO_KIND, 8),
    VQ_Field(VARCHAR, 17),
    VQ_Field(INT, 4),
    VQ_Field(INT64, 8),
    VQ_Field(VARCHAR, 29),
    VQ_Field(VARCHAR, 4000),
};
template <std::uint32_t EventData>
constexpr std::array<VQ_STEP, 20> SafeEventBefore4_60() {
    return {
        VQ_Field(INT64, 8),
        VQ_Field(INT, 4),
        VQ_Field(INT, 4),
        VQ_HostOnly(4, 4),  // iEventVersion, 0
        VQ_Field(XPATIME, 8),
        VQ_Field(XPATIME, 8),
        VQ_NulAt(VQ_Field(SZSTRING, 29)),
        VQ_HostOnly(100),
        VQ_Field(INT64, 8),
        VQ_NulAt(VQ_Field(SZSTRING, 29)),
        VQ_HostOnly(100),
        VQ_Field(INT64, 8),
        VQ_Field(SZSTRING, 11),
        VQ_Field(BINVERSIONINFO_KIND, 8),
        VQ_Field(SZSTRING, 17),
        VQ_HostOnly(4, 4),  // iOptions, 0
        VQ_Field(INT64, 8),
        VQ_Field(SZSTRING, 29),
        VQ_Field(SZSTRING, EventData),
        VQ_HostKeep(4000 - EventData),
    };
}
constexpr auto kSafeEvent4_00 = SafeEventBefore4_60<1001>();
constexpr auto kSafeEvent3_50 = SafeEventBefore4_60<501>();
constexpr VQ_LAYOUT kSafeEventLayout5_00{kSafeEvent5_00};
constexpr VQ_LAYOUT kSafeEventLayout4_60{kSafeEvent4_60};
constexpr VQ_LAYOUT kSafeEventLayout4_00{kSafeEvent4_00};
constexpr VQ_LAYOUT kSafeEventLayout3_50{kSafeEvent3_50};

// ---- 59 FoundFilesSumOutputNG, 60 FoundFilesByCategoryValueSumOutputNG ----
constexpr VQ_STEP kFoundFilesSum3_51[] = {VQ_Field(CHAR, 29), VQ_Field(INT64)};
constexpr VQ_STEP kFoundFilesByValueSum3_51[] = {
    VQ_Field(CHAR, 29), VQ_Field(ULONG), VQ_Field(CHAR, 29), VQ_Field(CHAR, 161), VQ_Field(INT64)};
constexpr VQ_LAYOUT kFoundFilesSumLayout3_51{kFoundFilesSum3_51};
constexpr VQ_LAYOUT kFoundFilesByValueSumLayout3_51{kFoundFilesByValueSum3_51};

// ---- 61 ID_AND_TIMESTAMP --------------------------------------------------
constexpr VQ_STEP kIdAndTimestamp4_00[] = {VQ_Field(INT, 4), VQ_Field(INT64, 8),
                                           VQ_Field(XPATIME, 8), VQ_Field(INT64, 8)};
constexpr VQ_LAYOUT kIdAndTimestampLayout4_00{kIdAndTimestamp4_00};

// ---- 62 ObjectLDAPBranchOutputNG ------------------------------------------
// 4.00: the object name in 29 bytes, no group match (read as empty).
constexpr VQ_STEP kLdapBranch5_50[] = {
    VQ_Field(INT64),         VQ_Field(INT64),         VQ_Field(VARCHAR, 129),
    VQ_Field(VARCHAR, 257),  VQ_Field(VARCHAR, 1025), VQ_Field(VARCHAR, 1025),
    VQ_Field(VARCHAR, 1025),
};
constexpr VQ_STEP kLdapBranch4_00[] = {
    VQ_Field(INT64),          VQ_Field(INT64),         VQ_NulAt(VQ_Field(SZSTRING, 29)),
    VQ_HostOnly(100),         VQ_Field(SZSTRING, 257), VQ_Field(SZSTRING, 1025),
    VQ_Field(SZSTRING, 1025), VQ_HostOnly(1025),
};
constexpr VQ_LAYOUT kLdapBranchLayout5_50{kLdapBranch5_50};
constexpr VQ_LAYOUT kLdapBranchLayout4_00{kLdapBranch4_00};

template <const VQ_LAYOUT& Layout>
constexpr VQ_TYPEVER Descriptor(std::uint64_t slot, std::uint64_t typeId) {
    return VQ_RecordDescriptor<Layout>(slot, typeId);
}

// One descriptor per (type, slot); the row is the type whose layouts it
// converts (types 59 and 60 carry each other's type id in their descriptors).
struct SEntry {
    std::uint64_t row;
    VQ_TYPEVER descriptor;
};

constexpr SEntry kEntries[] = {
    {54, Descriptor<kConfirmationLayout3_50>(k3_50, 54)},
    {54, Descriptor<kConfirmationLayout4_00>(k4_00, 54)},
    {54, Descriptor<kConfirmationLayout5_00>(k5_00, 54)},
    {55, Descriptor<kSizedBlobLayout3_50>(k3_50, 55)},
    {58, Descriptor<kSafeEventLayout3_50>(k3_50, 58)},
    {58, Descriptor<kSafeEventLayout4_00>(k4_00, 58)},
    {58, Descriptor<kSafeEventLayout4_60>(k4_60, 58)},
    {58, Descriptor<kSafeEventLayout5_00>(k5_00, 58)},
    {59, Descriptor<kFoundFilesSumLayout3_51>(k3_51, 60)},
    {60, Descriptor<kFoundFilesByValueSumLayout3_51>(k3_51, 59)},
    {61, Descriptor<kIdAndTimestampLayout4_00>(k4_00, 61)},
    {62, Descriptor<kLdapBranchLayout4_00>(k4_00, 62)},
    {62, Descriptor<kLdapBranchLayout5_50>(k5_50, 62)},
};

constexpr auto kCells = [] {
    std::array<VQ_TYPEVER_CELL, std::size(kEntries) + 2> cells{};
    std::size_t n = 0;
    // Types 56 and 57 are the version and the encryption information of the
    // transport records.
    cells[n++] = VQ_TYPEVER_CELL{56, k1_41, &VQ_TYPEVER0_BINVERSIONINFO};
    cells[n++] = VQ_TYPEVER_CELL{57, k2_50, &VQ_TYPEVER4_ENC_INFO};
    for (const SEntry& e : kEntries)
        cells[n++] = VQ_TYPEVER_CELL{e.row, e.descriptor.versionSlot, &e.descriptor};
    return cells;
}();

}  // namespace

std::span<const VQ_TYPEVER_CELL> VQ_AnswerLayouts54To62() {
    return kCells;
}
