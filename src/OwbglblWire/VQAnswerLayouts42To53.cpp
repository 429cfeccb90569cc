// Layouts of the answer record types 42 to 53, one per (type, version slot).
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

// ---- 43 ID_WITH_KEY -------------------------------------------------------
constexpr VQ_STEP kIdWithKey2_50[] = {VQ_Field(INT64), VQ_Field(BINARY, 16)};
constexpr VQ_STEP kIdWithKey1_50[] = {VQ_Field(INT64), VQ_Field(BINARY, 8), VQ_HostKeep(8)};
constexpr VQ_LAYOUT kIdWithKeyLayout2_50{kIdWithKey2_50};
constexpr VQ_LAYOUT kIdWithKeyLayout1_50{kIdWithKey1_50};

// ---- 44 ImpersonationTicketOutputNG (no record alignment) -----------------
constexpr VQ_STEP kTicket1_50[] = {VQ_Field(BINARY, 16)};
constexpr VQ_LAYOUT kTicketLayout1_50{kTicket1_50, 1, 1};

// ---- 46 OPAQUE_134 (no record alignment) ----------------------------------
constexpr VQ_STEP kOpaque3_10[] = {VQ_Field(BINARY, 134)};
constexpr VQ_STEP kOpaque2_50[] = {VQ_Field(BINARY, 68), VQ_HostOnly(66)};
constexpr VQ_STEP kOpaque1_60[] = {VQ_Field(BINARY, 24), VQ_HostOnly(110)};
constexpr VQ_LAYOUT kOpaqueLayout3_10{kOpaque3_10, 1, 1};
constexpr VQ_LAYOUT kOpaqueLayout2_50{kOpaque2_50, 1, 1};
constexpr VQ_LAYOUT kOpaqueLayout1_60{kOpaque1_60, 1, 1};

// ---- 47 BackupFilesListOutputNG -------------------------------------------
constexpr VQ_STEP kBackupFile3_50[] = {VQ_Field(CHAR, 261), VQ_Field(TIME_T), VQ_Field(SHORT),
                                       VQ_Field(INT64)};
constexpr VQ_STEP kBackupFile1_60[] = {VQ_Field(CHAR, 261), VQ_Field(TIME_T), VQ_Field(SHORT),
                                       VQ_HostOnly(8, 8)};  // i64FileSize, 0
constexpr VQ_LAYOUT kBackupFileLayout3_50{kBackupFile3_50};
constexpr VQ_LAYOUT kBackupFileLayout1_60{kBackupFile1_60};

// ---- 48 KEYED_FILE_ENTRY --------------------------------------------------
constexpr VQ_STEP kKeyedFile2_50[] = {VQ_Field(INT64), VQ_Field(BINARY, 80), VQ_Field(LONG),
                                      VQ_Field(INT64), VQ_Field(BINARY, 16), VQ_Field(CHAR, 261)};
constexpr VQ_STEP kKeyedFile1_60[] = {
    VQ_Field(INT64), VQ_Field(BINARY, 16), VQ_HostKeep(64), VQ_Field(LONG),
    VQ_Field(INT64), VQ_Field(BINARY, 8),  VQ_HostKeep(8),  VQ_Field(CHAR, 261),
};
constexpr VQ_LAYOUT kKeyedFileLayout2_50{kKeyedFile2_50};
constexpr VQ_LAYOUT kKeyedFileLayout1_60{kKeyedFile1_60};

// ---- 49 DirectReadBlockOutputNG -------------------------------------------
constexpr VQ_STEP kDirectRead2_50[] = {
    VQ_Field(INT64),      VQ_Field(LONG),       VQ_Field(LONG),       VQ_Field(INT64),
    VQ_Field(LONG),       VQ_Field(BINARY, 80), VQ_Field(BINARY, 64), VQ_Field(BINARY, 64),
    VQ_Field(BINARY, 16), VQ_Field(LONG),       VQ_Field(LONG),
};
constexpr VQ_STEP kDirectRead2_00[] = {
    VQ_Field(INT64), VQ_Field(LONG),       VQ_Field(LONG),  VQ_Field(INT64),
    VQ_Field(LONG),  VQ_Field(BINARY, 16), VQ_HostKeep(64), VQ_Field(BINARY, 20),
    VQ_HostKeep(44), VQ_Field(BINARY, 20), VQ_HostKeep(44), VQ_Field(BINARY, 8),
    VQ_HostKeep(8),  VQ_Field(LONG),       VQ_Field(LONG),
};
constexpr VQ_LAYOUT kDirectReadLayout2_50{kDirectRead2_50};
constexpr VQ_LAYOUT kDirectReadLayout2_00{kDirectRead2_00};

// ---- 50 RAW_DATA_BLOCK ----------------------------------------------------
// One byte field as long as the conversion's length argument.
VQ_STATUS RawDataBlock(const VQ_RECORD_CONTEXT& c) {
    const VQ_CONVERTER copy = c.direction == VQ_DIRECTION::NetToHost ? BINARY.ntoh : BINARY.hton;
    return copy(c.source, c.length, c.destination, c.sourcePos, c.destinationPos,
                static_cast<std::int64_t>(c.limit));
}
constexpr VQ_LAYOUT kRawDataLayout2_00{{}, 8, 8, RawDataBlock};

// ---- 51 SeekWriteBlockOutputNG --------------------------------------------
constexpr VQ_STEP kSeekWrite2_50[] = {VQ_Field(INT64, 8), VQ_Field(BINARY, 720),
                                      VQ_Field(BINARY, 16)};
constexpr VQ_STEP kSeekWrite2_00[] = {VQ_Field(INT64, 8), VQ_Field(BINARY, 192), VQ_HostKeep(528),
                                      VQ_Field(BINARY, 8), VQ_HostKeep(8)};
constexpr VQ_LAYOUT kSeekWriteLayout2_50{kSeekWrite2_50};
constexpr VQ_LAYOUT kSeekWriteLayout2_00{kSeekWrite2_00};

// ---- 52 TWO_CODES_FLAG (no record alignment) ------------------------------
constexpr VQ_STEP kTwoCodes3_50[] = {VQ_Field(CHAR, 10), VQ_Field(CHAR, 10), VQ_Field(INT)};
constexpr VQ_STEP kTwoCodes2_50[] = {VQ_Field(CHAR, 10), VQ_Field(CHAR, 10),
                                     VQ_HostOnly(4, 4)};  // the flag, 0 on reading
constexpr VQ_LAYOUT kTwoCodesLayout3_50{kTwoCodes3_50, 1, 1};
constexpr VQ_LAYOUT kTwoCodesLayout2_50{kTwoCodes2_50, 1, 1};
constexpr std::size_t kTwoCodesHostSize = 24;
constexpr std::size_t kTwoCodesFlagOffset = 20;

// A 2.50 peer takes no record whose flag is set: its host record is passed
// over and nothing is written. The two positions move on their own (the
// network position is never set from the host position).
VQ_STATUS TwoCodesHton2_50(const void* source, std::size_t length, void* destination,
                           std::size_t* sourcePos, std::size_t* destinationPos,
                           std::int64_t limit) {
    if (sourcePos == nullptr || destinationPos == nullptr)
        return VQ_REFUSED;
    if (source != nullptr) {
        if (!VQ_SourceFits(*sourcePos, kTwoCodesHostSize, VQ_LimitOf(limit)))
            return VQ_PAST_LIMIT;
        std::int32_t flag = 0;
        std::memcpy(&flag, static_cast<const Byte*>(source) + *sourcePos + kTwoCodesFlagOffset,
                    sizeof flag);
        if (flag != 0) {
            *sourcePos += kTwoCodesHostSize;
            return VQ_OK;
        }
    }
    return VQ_ConvertRecord(kTwoCodesLayout2_50, VQ_DIRECTION::HostToNet, source, length,
                            destination, sourcePos, destinationPos, limit);
}

// ---- 53 FileSizeChangesCounterOutputNG ------------------------------------
constexpr VQ_STEP kCounter3_00[] = {VQ_Field(INT64)};
constexpr VQ_LAYOUT kCounterLayout3_00{kCounter3_00};
constexpr VQ_LAYOUT kCounterLayout2_00{{}, 1, 1};  // nothing on either side

template <const VQ_LAYOUT& Layout>
constexpr VQ_TYPEVER Descriptor(std::uint64_t slot, std::uint64_t typeId) {
    return VQ_RecordDescriptor<Layout>(slot, typeId);
}

constexpr VQ_TYPEVER kDescriptors[] = {
    Descriptor<kIdWithKeyLayout1_50>(k1_50, 43),
    Descriptor<kIdWithKeyLayout2_50>(k2_50, 43),
    Descriptor<kTicketLayout1_50>(k1_50, 44),
    Descriptor<kOpaqueLayout1_60>(k1_60, 46),
    Descriptor<kOpaqueLayout2_50>(k2_50, 46),
    Descriptor<kOpaqueLayout3_10>(k3_10, 46),
    Descriptor<kBackupFileLayout1_60>(k1_60, 47),
    Descriptor<kBackupFileLayout3_50>(k3_50, 47),
    Descriptor<kKeyedFileLayout1_60>(k1_60, 48),
    Descriptor<kKeyedFileLayout2_50>(k2_50, 48),
    Descriptor<kDirectReadLayout2_00>(k2_00, 49),
    Descriptor<kDirectReadLayout2_50>(k2_50, 49),
    Descriptor<kRawDataLayout2_00>(k2_00, 50),
    Descriptor<kSeekWriteLayout2_00>(k2_00, 51),
    Descriptor<kSeekWriteLayout2_50>(k2_50, 51),
    VQ_TYPEVER{k2_50, 52, &VQ_RecordNtoh<kTwoCodesLayout2_50>, TwoCodesHton2_50},
    Descriptor<kTwoCodesLayout3_50>(k3_50, 52),
    Descriptor<kCounterLayout2_00>(k2_00, 53),
    Descriptor<kCounterLayout3_00>(k3_00, 53),
};

constexpr auto kCells = [] {
    std::array<VQ_TYPEVER_CELL, std::size(kDescriptors) + 3> cells{};
    std::size_t n = 0;
    // Type 42 speaks the file header's layouts at 1.41, 1.50 and 2.50.
    cells[n++] = VQ_TYPEVER_CELL{42, k1_41, &VQ_TYPEVER0_FILE_HEADER};
    cells[n++] = VQ_TYPEVER_CELL{42, k1_50, &VQ_TYPEVER1_FILE_HEADER};
    cells[n++] = VQ_TYPEVER_CELL{42, k2_50, &VQ_TYPEVER4_FILE_HEADER};
    for (const VQ_TYPEVER& d : kDescriptors)
        cells[n++] = VQ_TYPEVER_CELL{d.typeId, d.versionSlot, &d};
    return cells;
}();
}  // namespace

std::span<const VQ_TYPEVER_CELL> VQ_AnswerLayouts42To53() {
    return kCells;
}
