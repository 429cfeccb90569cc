// Layouts of the answer record types 18 to 31, one per (type, version slot).
#include "Owbglbl/VQRecordLayout.h"
#include "OwbglblWire/VQAnswerLayoutKinds.h"
#include "OwbglblWire/VQAnswerRecordLayouts.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace {
using Byte = unsigned char;
using namespace vq_layout;

// ---- 18 NotesListOutputNG -------------------------------------------------
constexpr VQ_STEP kNotes5_00[] = {VQ_Field(VARCHAR, 129), VQ_Field(TIME_T)};
constexpr VQ_STEP kNotes1_50[] = {VQ_NulAt(VQ_Field(CHAR, 29)), VQ_HostOnly(100), VQ_Field(TIME_T)};
constexpr VQ_STEP kNotes1_41[] = {VQ_NulAt(VQ_Field(CHAR, 29)), VQ_HostOnly(100), VQ_Field(LONGBE)};
constexpr VQ_LAYOUT kNotesLayout5_00{kNotes5_00};
constexpr VQ_LAYOUT kNotesLayout1_50{kNotes1_50};
constexpr VQ_LAYOUT kNotesLayout1_41{kNotes1_41};

// ---- 19 StationsListOutputNG ----------------------------------------------
constexpr VQ_STEP kStations1_50[] = {
    VQ_Field(CHAR, 129), VQ_Field(LONG),    VQ_Field(LONG),   VQ_Field(SHORT),
    VQ_Field(CHAR, 1),   VQ_Field(CHAR, 1), VQ_Field(TIME_T), VQ_Field(SHORT),
};
constexpr VQ_STEP kStations1_41[] = {
    VQ_Field(CHAR, 129), VQ_Field(LONGBE),  VQ_Field(LONGBE), VQ_Field(SHORTBE),
    VQ_Field(CHAR, 1),   VQ_Field(CHAR, 1), VQ_Field(LONGBE), VQ_Field(SHORTBE),
};
constexpr VQ_LAYOUT kStationsLayout1_50{kStations1_50};
constexpr VQ_LAYOUT kStationsLayout1_41{kStations1_41};

// ---- 20 AddressesListOutputNG ---------------------------------------------
constexpr VQ_STEP kAddresses1_50[] = {VQ_Field(CHAR, 129), VQ_Field(CHAR, 32), VQ_Field(INT),
                                      VQ_Field(CHAR, 32)};
constexpr VQ_STEP kAddresses1_41[] = {VQ_Field(CHAR, 129), VQ_Field(CHAR, 32), VQ_Field(LONGBE),
                                      VQ_Field(CHAR, 32)};
constexpr VQ_LAYOUT kAddressesLayout1_50{kAddresses1_50};
constexpr VQ_LAYOUT kAddressesLayout1_41{kAddresses1_41};

// ---- 21 AreasListOutputNG -------------------------------------------------
constexpr VQ_STEP kAreas5_00[] = {VQ_Field(VARCHAR, 129), VQ_Field(SHORT), VQ_Field(LONG)};
constexpr VQ_STEP kAreas1_50[] = {VQ_Field(CHAR, 129), VQ_Field(SHORT),
                                  VQ_HostOnly(8, 8)};  // Options, 0
constexpr VQ_STEP kAreas1_41[] = {VQ_Field(CHAR, 129), VQ_Field(SHORTBE), VQ_HostOnly(8, 8)};
constexpr VQ_LAYOUT kAreasLayout5_00{kAreas5_00};
constexpr VQ_LAYOUT kAreasLayout1_50{kAreas1_50};
constexpr VQ_LAYOUT kAreasLayout1_41{kAreas1_41};

// ---- 22 FOUR_NUMBERS, 25 SINGLE_FLAG, 29 SINGLE_LONG, 31 SINGLE_TIME ------
constexpr VQ_STEP kFourInts[] = {VQ_Field(INT), VQ_Field(INT), VQ_Field(INT), VQ_Field(INT)};
constexpr VQ_STEP kFourLongBE[] = {VQ_Field(LONGBE), VQ_Field(LONGBE), VQ_Field(LONGBE),
                                   VQ_Field(LONGBE)};
constexpr VQ_STEP kOneBool[] = {VQ_Field(BOOL)};
constexpr VQ_STEP kOneLong[] = {VQ_Field(LONG)};
constexpr VQ_STEP kOneTime[] = {VQ_Field(TIME_T)};
constexpr VQ_STEP kOneLongBE[] = {VQ_Field(LONGBE)};
constexpr VQ_LAYOUT kFourNumbersLayout1_50{kFourInts};
constexpr VQ_LAYOUT kFourNumbersLayout1_41{kFourLongBE};
constexpr VQ_LAYOUT kFlagLayout1_50{kOneBool};
constexpr VQ_LAYOUT kLongLayout1_50{kOneLong};
constexpr VQ_LAYOUT kTimeLayout1_50{kOneTime};
constexpr VQ_LAYOUT kOneLongBELayout1_41{kOneLongBE};

// ---- 24 LogonOutputNG -----------------------------------------------------
// The older layouts carry a prefix of the 5.90 fields; the host fields
// behind it are zero on reading and skipped on writing, each at its own
// alignment.
template <std::size_t A, std::size_t B>
constexpr std::array<VQ_STEP, A + B> Join(const VQ_STEP (&head)[A], const VQ_STEP (&tail)[B]) {
    std::array<VQ_STEP, A + B> steps{};
    for (std::size_t i = 0; i < A; ++i)
        steps[i] = head[i];
    for (std::size_t i = 0; i < B; ++i)
        steps[A + i] = tail[i];
    return steps;
}

constexpr VQ_STEP kLogonHead[] = {VQ_Field(USHORT), VQ_Field(CHAR, 129), VQ_Field(BOOL),
                                  VQ_Field(BOOL),   VQ_Field(BOOL),      VQ_Field(TIME_T)};
constexpr auto kLogon5_90 = Join(kLogonHead, {VQ_Field(LONG), VQ_Field(TIME_T), VQ_Field(INT),
                                              VQ_Field(INT), VQ_Field(VARCHAR, 4097)});
constexpr auto kLogon5_50 = Join(kLogonHead, {VQ_Field(LONG), VQ_Field(TIME_T), VQ_Field(INT),
                                              VQ_Field(INT), VQ_HostOnly(4097)});
constexpr auto kLogon5_00 = Join(kLogonHead, {VQ_Field(LONG), VQ_Field(TIME_T), VQ_Field(INT),
                                              VQ_HostOnly(4, 4), VQ_HostOnly(4097)});
constexpr auto kLogon4_50 = Join(kLogonHead, {VQ_Field(LONG), VQ_Field(TIME_T), VQ_HostOnly(4, 4),
                                              VQ_HostOnly(4, 4), VQ_HostOnly(4097)});
constexpr auto kLogon1_60 = Join(kLogonHead, {VQ_Field(LONG), VQ_HostOnly(8, 8), VQ_HostOnly(4, 4),
                                              VQ_HostOnly(4, 4), VQ_HostOnly(4097)});
constexpr auto kLogon1_50 = Join(kLogonHead, {VQ_HostOnly(8, 8)});  // the host record ends there
constexpr VQ_STEP kLogon1_41[] = {
    VQ_Field(SHORTBE), VQ_Field(CHAR, 129), VQ_Field(LONGBE),  VQ_Field(LONGBE),
    VQ_Field(LONGBE),  VQ_Field(LONGBE),    VQ_HostOnly(8, 8),
};
constexpr VQ_LAYOUT kLogonLayout5_90{kLogon5_90};
constexpr VQ_LAYOUT kLogonLayout5_50{kLogon5_50};
constexpr VQ_LAYOUT kLogonLayout5_00{kLogon5_00};
constexpr VQ_LAYOUT kLogonLayout4_50{kLogon4_50};
constexpr VQ_LAYOUT kLogonLayout1_60{kLogon1_60};
constexpr VQ_LAYOUT kLogonLayout1_50{kLogon1_50};
constexpr VQ_LAYOUT kLogonLayout1_41{kLogon1_41};

// ---- 26 DATED_TEXT_513, 27 DATED_TEXT_129, 28 TWICE_DATED_TEXT -----------
// Below 5.00 the text travels in 29 bytes (the rest of the host text zero);
// 1.41 and 1.50 peers carry reserved zero bytes behind it.
constexpr VQ_STEP kDated513_5_00[] = {VQ_Field(TIME_T), VQ_Field(VARCHAR, 513)};
constexpr VQ_STEP kDated513_3_50[] = {VQ_Field(TIME_T), VQ_NulAt(VQ_Field(CHAR, 29)),
                                      VQ_HostOnly(484)};
constexpr VQ_STEP kDated513_1_50[] = {VQ_Field(TIME_T), VQ_NulAt(VQ_Field(CHAR, 29)),
                                      VQ_HostOnly(484), VQ_WireOnly(123)};
constexpr VQ_STEP kDated513_1_41[] = {VQ_Field(LONGBE), VQ_NulAt(VQ_Field(CHAR, 29)),
                                      VQ_HostOnly(484), VQ_WireOnly(123)};
constexpr VQ_STEP kDated129_5_00[] = {VQ_Field(TIME_T), VQ_Field(VARCHAR, 129)};
constexpr VQ_STEP kDated129_3_50[] = {VQ_Field(TIME_T), VQ_NulAt(VQ_Field(CHAR, 29)),
                                      VQ_HostOnly(100)};
constexpr VQ_STEP kDated129_1_50[] = {VQ_Field(TIME_T), VQ_NulAt(VQ_Field(CHAR, 29)),
                                      VQ_HostOnly(100), VQ_WireOnly(148)};
constexpr VQ_STEP kDated129_1_41[] = {VQ_Field(LONGBE), VQ_NulAt(VQ_Field(CHAR, 29)),
                                      VQ_HostOnly(100), VQ_WireOnly(148)};
constexpr VQ_STEP kTwiceDated5_00[] = {VQ_Field(TIME_T), VQ_Field(VARCHAR, 129), VQ_Field(TIME_T)};
constexpr VQ_STEP kTwiceDated3_50[] = {VQ_Field(TIME_T), VQ_NulAt(VQ_Field(CHAR, 29)),
                                       VQ_HostOnly(100), VQ_Field(TIME_T)};
constexpr VQ_STEP kTwiceDated1_50[] = {VQ_Field(TIME_T), VQ_NulAt(VQ_Field(CHAR, 29)),
                                       VQ_HostOnly(100), VQ_WireOnly(66), VQ_Field(TIME_T)};
constexpr VQ_STEP kTwiceDated1_41[] = {VQ_Field(LONGBE), VQ_NulAt(VQ_Field(CHAR, 29)),
                                       VQ_HostOnly(100), VQ_WireOnly(66), VQ_Field(LONGBE)};
constexpr VQ_LAYOUT kDated513Layout5_00{kDated513_5_00};
constexpr VQ_LAYOUT kDated513Layout3_50{kDated513_3_50};
constexpr VQ_LAYOUT kDated513Layout1_50{kDated513_1_50};
constexpr VQ_LAYOUT kDated513Layout1_41{kDated513_1_41};
constexpr VQ_LAYOUT kDated129Layout5_00{kDated129_5_00};
constexpr VQ_LAYOUT kDated129Layout3_50{kDated129_3_50};
constexpr VQ_LAYOUT kDated129Layout1_50{kDated129_1_50};
constexpr VQ_LAYOUT kDated129Layout1_41{kDated129_1_41};
constexpr VQ_LAYOUT kTwiceDatedLayout5_00{kTwiceDated5_00};
constexpr VQ_LAYOUT kTwiceDatedLayout3_50{kTwiceDated3_50};
constexpr VQ_LAYOUT kTwiceDatedLayout1_50{kTwiceDated1_50};
constexpr VQ_LAYOUT kTwiceDatedLayout1_41{kTwiceDated1_41};

// ---- 30 TEXT_STRING -------------------------------------------------------
// No position is aligned. 1.41: the text and its NUL as they are. 1.50: a
// 4-byte length, then that many bytes without NUL.

// The length of the NUL-terminated text at `text + pos` that ends before the
// limit, or -1.
std::int64_t TerminatedLength(const void* text, std::size_t pos, std::int64_t limitArg) {
    const std::size_t limit = VQ_LimitOf(limitArg);
    if (pos >= limit)
        return -1;
    const void* end = std::memchr(static_cast<const Byte*>(text) + pos, 0, limit - pos);
    if (end == nullptr)
        return -1;
    return static_cast<const Byte*>(end) - (static_cast<const Byte*>(text) + pos);
}

VQ_STATUS Text1_41(const void* source, std::size_t, void* destination, std::size_t* sourcePos,
                   std::size_t* destinationPos, std::int64_t limit, bool toNetwork) {
    if (sourcePos == nullptr || destinationPos == nullptr)
        return VQ_REFUSED;
    if (source == nullptr)
        return VQ_OK;  // nothing to measure: a variable text counts nothing
    const std::int64_t length = TerminatedLength(source, *sourcePos, limit);
    if (length < 0)
        return VQ_PAST_LIMIT;
    const VQ_CONVERTER copy = toNetwork ? CHAR.hton : CHAR.ntoh;
    return copy(source, static_cast<std::size_t>(length) + 1, destination, sourcePos,
                destinationPos, limit);
}
VQ_STATUS TextNtoh1_41(const void* source, std::size_t length, void* destination,
                       std::size_t* sourcePos, std::size_t* destinationPos, std::int64_t limit) {
    return Text1_41(source, length, destination, sourcePos, destinationPos, limit, false);
}
VQ_STATUS TextHton1_41(const void* source, std::size_t length, void* destination,
                       std::size_t* sourcePos, std::size_t* destinationPos, std::int64_t limit) {
    return Text1_41(source, length, destination, sourcePos, destinationPos, limit, true);
}

VQ_STATUS TextHton1_50(const void* source, std::size_t, void* destination, std::size_t* sourcePos,
                       std::size_t* destinationPos, std::int64_t limit) {
    if (sourcePos == nullptr || destinationPos == nullptr)
        return VQ_REFUSED;
    std::int64_t length = 0;
    if (source != nullptr) {
        length = TerminatedLength(source, *sourcePos, limit);
        if (length < 0)
            return VQ_PAST_LIMIT;
    }
    std::size_t lengthPos = 0;
    VQ_STATUS status = LONG.hton(&length, 0, destination, &lengthPos, destinationPos, VQ_NO_LIMIT);
    if (status == VQ_OK)
        status = CHAR.hton(source, static_cast<std::size_t>(length), destination, sourcePos,
                           destinationPos, limit);
    if (status == VQ_OK)
        *sourcePos += 1;  // past the host text's NUL
    return status;
}

VQ_STATUS TextNtoh1_50(const void* source, std::size_t, void* destination, std::size_t* sourcePos,
                       std::size_t* destinationPos, std::int64_t limit) {
    if (sourcePos == nullptr || destinationPos == nullptr)
        return VQ_REFUSED;
    std::int64_t length = 0;
    std::size_t lengthPos = 0;
    VQ_STATUS status = LONG.ntoh(source, 0, &length, sourcePos, &lengthPos, limit);
    if (status != VQ_OK)
        return status;
    if (!VQ_SourceFits(*sourcePos, static_cast<std::size_t>(length), VQ_LimitOf(limit)))
        return VQ_PAST_LIMIT;
    status = CHAR.ntoh(source, static_cast<std::size_t>(length), destination, sourcePos,
                       destinationPos, limit);
    if (status != VQ_OK)
        return status;
    if (source != nullptr && destination != nullptr)
        static_cast<Byte*>(destination)[*destinationPos] = 0;
    *destinationPos += 1;
    return VQ_OK;
}

template <const VQ_LAYOUT& Layout>
constexpr VQ_TYPEVER Descriptor(std::uint64_t slot, std::uint64_t typeId) {
    return VQ_RecordDescriptor<Layout>(slot, typeId);
}

// One descriptor per (type, slot); the row is the type whose layouts it
// converts (types 27 and 28 at 3.50 and 5.00 carry type id 26).
struct SEntry {
    std::uint64_t row;
    VQ_TYPEVER descriptor;
};

constexpr SEntry kEntries[] = {
    {18, Descriptor<kNotesLayout1_41>(k1_41, 18)},
    {18, Descriptor<kNotesLayout1_50>(k1_50, 18)},
    {18, Descriptor<kNotesLayout5_00>(k5_00, 18)},
    {19, Descriptor<kStationsLayout1_41>(k1_41, 19)},
    {19, Descriptor<kStationsLayout1_50>(k1_50, 19)},
    {20, Descriptor<kAddressesLayout1_41>(k1_41, 20)},
    {20, Descriptor<kAddressesLayout1_50>(k1_50, 20)},
    {21, Descriptor<kAreasLayout1_41>(k1_41, 21)},
    {21, Descriptor<kAreasLayout1_50>(k1_50, 21)},
    {21, Descriptor<kAreasLayout5_00>(k5_00, 21)},
    {22, Descriptor<kFourNumbersLayout1_41>(k1_41, 22)},
    {22, Descriptor<kFourNumbersLayout1_50>(k1_50, 22)},
    {24, Descriptor<kLogonLayout1_41>(k1_41, 24)},
    {24, Descriptor<kLogonLayout1_50>(k1_50, 24)},
    {24, Descriptor<kLogonLayout1_60>(k1_60, 24)},
    {24, Descriptor<kLogonLayout4_50>(k4_50, 24)},
    {24, Descriptor<kLogonLayout5_00>(k5_00, 24)},
    {24, Descriptor<kLogonLayout5_50>(k5_50, 24)},
    {24, Descriptor<kLogonLayout5_90>(k5_90, 24)},
    {25, Descriptor<kOneLongBELayout1_41>(k1_41, 25)},
    {25, Descriptor<kFlagLayout1_50>(k1_50, 25)},
    {26, Descriptor<kDated513Layout1_41>(k1_41, 26)},
    {26, Descriptor<kDated513Layout1_50>(k1_50, 26)},
    {26, Descriptor<kDated513Layout3_50>(k3_50, 26)},
    {26, Descriptor<kDated513Layout5_00>(k5_00, 26)},
    {27, Descriptor<kDated129Layout1_41>(k1_41, 27)},
    {27, Descriptor<kDated129Layout1_50>(k1_50, 27)},
    {27, Descriptor<kDated129Layout3_50>(k3_50, 26)},
    {27, Descriptor<kDated129Layout5_00>(k5_00, 26)},
    {28, Descriptor<kTwiceDatedLayout1_41>(k1_41, 28)},
    {28, Descriptor<kTwiceDatedLayout1_50>(k1_50, 28)},
    {28, Descriptor<kTwiceDatedLayout3_50>(k3_50, 26)},
    {28, Descriptor<kTwiceDatedLayout5_00>(k5_00, 26)},
    {29, Descriptor<kOneLongBELayout1_41>(k1_41, 29)},
    {29, Descriptor<kLongLayout1_50>(k1_50, 29)},
    {30, VQ_TYPEVER{k1_41, 30, TextNtoh1_41, TextHton1_41}},
    {30, VQ_TYPEVER{k1_50, 30, TextNtoh1_50, TextHton1_50}},
    {31, Descriptor<kOneLongBELayout1_41>(k1_41, 31)},
    {31, Descriptor<kTimeLayout1_50>(k1_50, 31)},
};

constexpr auto kCells = [] {
    std::array<VQ_TYPEVER_CELL, std::size(kEntries)> cells{};
    for (std::size_t i = 0; i < cells.size(); ++i)
        cells[i] = VQ_TYPEVER_CELL{kEntries[i].row, kEntries[i].descriptor.versionSlot,
                                   &kEntries[i].descriptor};
    return cells;
}();
}  // namespace

std::span<const VQ_TYPEVER_CELL> VQ_AnswerLayouts18To31() {
    return kCells;
}
