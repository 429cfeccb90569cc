// Layouts of the transport's own record types, one per version slot, and this
// layer's descriptor table.
#include "Owbglbl/VQTransportRecords.h"

#include "Owbglbl/VQRecordLayout.h"

#include <array>
#include <cstring>

namespace {
using Byte = unsigned char;

constexpr const VQ_TYPEVER& CHAR = VQ_TYPEVER0_CHAR;
constexpr const VQ_TYPEVER& BINARY = VQ_TYPEVER0_BINARY;
constexpr const VQ_TYPEVER& LONG = VQ_TYPEVER0_LONG;
constexpr const VQ_TYPEVER& TIME_T = VQ_TYPEVER0_TIME_T;
constexpr const VQ_TYPEVER& INT = VQ_TYPEVER0_INT;
constexpr const VQ_TYPEVER& INT64 = VQ_TYPEVER0_INT64;
constexpr const VQ_TYPEVER& LONGBE = VQ_TYPEVER0_LONGBE;
constexpr const VQ_TYPEVER& SHORTBE = VQ_TYPEVER0_SHORTBE;
constexpr const VQ_TYPEVER& SZSTRING = VQ_TYPEVER0_SZSTRING;
constexpr const VQ_TYPEVER& VERSION = VQ_TYPEVER0_BINVERSIONINFO;

std::int64_t GetHost64(const Byte* p) {
    std::int64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

bool KnownOperation(std::int64_t operation) {
    return operation == VQ_OPERATION_ANSWER || operation == VQ_OPERATION_DATA_CONNECT ||
           operation == VQ_OPERATION_REQUEST || operation == VQ_OPERATION_STATUS;
}

// ---- PROCESS_HEADER ------------------------------------------------------

enum : int {
    kBlocksCountedOnce = 1,  // layouts 1.41 and 2.00 carry no block count
    kNameNeedsNul = 2,       // layout 1.41
};
constexpr std::size_t kWireNameStart1_41 = 12;  // after three LONGBE words
constexpr std::size_t kWireHeaderSize1_41 = 109;

// What the length word leaves out of TotalLength: the header's and, for a
// request, each block head's host-only bytes (the 1.41 view).
std::uint64_t LengthAdjust(const Byte* host, bool blocksOnce) {
    const std::int64_t operation = GetHost64(host + offsetof(PROCESS_HEADER, Operation));
    std::uint64_t adjust = VQ_HEADER_LENGTH_ADJUST;
    if (operation == VQ_OPERATION_REQUEST) {
        const std::uint64_t blocks = blocksOnce ? 1
                                                : static_cast<std::uint64_t>(GetHost64(
                                                      host + offsetof(PROCESS_HEADER, BlockCount)));
        adjust += VQ_BLOCK_LENGTH_ADJUST * blocks;
    }
    return adjust;
}

VQ_STATUS ProcessHeaderRules(const VQ_RECORD_CONTEXT& c) {
    const bool blocksOnce = (c.param & kBlocksCountedOnce) != 0;
    const Byte* wire = c.Wire();
    Byte* host = c.Host();
    if ((c.param & kNameNeedsNul) != 0 && c.source != nullptr) {
        if (c.direction == VQ_DIRECTION::HostToNet) {
            if (std::memchr(host + c.HostStart() + offsetof(PROCESS_HEADER, UserName), 0,
                            sizeof PROCESS_HEADER::UserName) == nullptr)
                return VQ_REFUSED;
        } else {
            // The fields were read, so the whole 1.41 header lies within the limit.
            const std::size_t name = c.WireStart() + kWireNameStart1_41;
            const std::size_t end = c.WireStart() + kWireHeaderSize1_41;
            if (std::memchr(wire + name, 0, end - name) == nullptr)
                return VQ_REFUSED;
        }
    }
    if (c.source == nullptr || c.destination == nullptr)
        return VQ_OK;
    host += c.HostStart();
    if (!KnownOperation(GetHost64(host + offsetof(PROCESS_HEADER, Operation))))
        return VQ_REFUSED;
    const std::uint64_t adjust = LengthAdjust(host, blocksOnce);
    const auto total =
        static_cast<std::uint64_t>(GetHost64(host + offsetof(PROCESS_HEADER, TotalLength)));
    if (c.direction == VQ_DIRECTION::HostToNet) {
        // The first wire word, a LONGBE: the low 32 bits in host order.
        const auto word = static_cast<std::uint32_t>(total - adjust);
        std::memcpy(c.destination + c.destinationStart, &word, sizeof word);
    } else {
        const auto fixed = static_cast<std::int64_t>(total + adjust);
        std::memcpy(host + offsetof(PROCESS_HEADER, TotalLength), &fixed, sizeof fixed);
    }
    return VQ_OK;
}

constexpr VQ_STEP kHeader5_00[] = {
    VQ_Field(LONGBE),         // TotalLength, as the length word
    VQ_Field(LONGBE),         // SessionWord
    VQ_Field(LONGBE),         // Operation
    VQ_Field(SZSTRING, 129),  // UserName
    VQ_Field(LONGBE),         // TransferWord
    VQ_Field(LONGBE),         // TrailerLength
    VQ_Field(LONGBE),         // BlockCount
};
constexpr VQ_STEP kHeader2_50[] = {
    VQ_Field(LONGBE), VQ_Field(LONGBE), VQ_Field(LONGBE), VQ_NulAt(VQ_Field(SZSTRING, 29)),
    VQ_WireOnly(64),
    VQ_HostOnly(100),  // rest of UserName
    VQ_Field(LONGBE), VQ_Field(LONGBE), VQ_Field(LONGBE),
};
constexpr VQ_STEP kHeader2_00[] = {
    VQ_Field(LONGBE),     VQ_Field(LONGBE), VQ_Field(LONGBE), VQ_NulAt(VQ_Field(SZSTRING, 29)),
    VQ_WireOnly(64),      VQ_HostOnly(100), VQ_Field(LONGBE), VQ_Field(LONGBE),
    VQ_HostOnly(8, 8, 1),  // BlockCount
};
constexpr VQ_STEP kHeader1_41[] = {
    VQ_Field(LONGBE),     VQ_Field(LONGBE),  VQ_Field(LONGBE), VQ_Field(SZSTRING, 93),
    VQ_HostOnly(36),                          // rest of UserName
    VQ_Field(LONGBE),     VQ_HostOnly(8, 8),  // TrailerLength 0
    VQ_HostOnly(8, 8, 1),                     // BlockCount 1
};
constexpr VQ_LAYOUT kHeaderLayout5_00{kHeader5_00, 8, 8, ProcessHeaderRules, 0};
constexpr VQ_LAYOUT kHeaderLayout2_50{kHeader2_50, 8, 8, ProcessHeaderRules, 0};
constexpr VQ_LAYOUT kHeaderLayout2_00{kHeader2_00, 8, 8, ProcessHeaderRules, kBlocksCountedOnce};
constexpr VQ_LAYOUT kHeaderLayout1_41{kHeader1_41, 8, 8, ProcessHeaderRules,
                                      kBlocksCountedOnce | kNameNeedsNul};

// ---- DB_ACTIVATOR_DATA and PROCESS_BLOCK ---------------------------------

constexpr VQ_STEP kActivator[] = {VQ_Field(LONGBE), VQ_Field(LONGBE)};
constexpr VQ_LAYOUT kActivatorLayout{kActivator};
}  // namespace

constexpr VQ_TYPEVER VQ_TYPEVER0_DB_ACTIVATOR_DATA =
    VQ_RecordDescriptor<kActivatorLayout>(0, VQ_TYPE_DB_ACTIVATOR_DATA);

namespace {
// Writing: the data behind the head, through the Data pointer with its own
// cursor: the 16-byte ticket unchanged, the rest as text (bytes behind the
// first NUL travel as zero).
VQ_STATUS ProcessBlockData(const VQ_RECORD_CONTEXT& c) {
    if (c.direction != VQ_DIRECTION::HostToNet)
        return VQ_OK;
    if (c.length <= VQ_PROCESS_BLOCK_HEAD_SIZE)
        return VQ_BAD_BLOCK_LENGTH;
    const char* data = nullptr;
    if (c.source != nullptr) {
        const Byte* host = c.source + c.sourceStart;
        const std::int64_t dataLength =
            GetHost64(host + offsetof(Db_remcell_process_block, DataLength));
        if (dataLength < 0 ||
            static_cast<std::uint64_t>(dataLength) + VQ_PROCESS_BLOCK_HEAD_SIZE + 1 != c.length)
            return VQ_BAD_BLOCK_LENGTH;
        std::memcpy(&data, host + offsetof(Db_remcell_process_block, Data), sizeof data);
        if (data == nullptr && c.destination != nullptr)
            return VQ_REFUSED;
    }
    const std::size_t n = c.length - VQ_PROCESS_BLOCK_HEAD_SIZE;
    std::size_t dataPos = 0;
    if (n > DB_REMCELL_DATA_PREFIX) {
        const VQ_STATUS status = BINARY.hton(data, DB_REMCELL_DATA_PREFIX, c.destination, &dataPos,
                                             c.destinationPos, VQ_NO_LIMIT);
        if (status != VQ_OK)
            return status;
        return CHAR.hton(data, n - DB_REMCELL_DATA_PREFIX, c.destination, &dataPos,
                         c.destinationPos, VQ_NO_LIMIT);
    }
    return CHAR.hton(data, n, c.destination, &dataPos, c.destinationPos, VQ_NO_LIMIT);
}

constexpr VQ_STEP kBlock2_50[] = {
    VQ_Field(LONGBE),                         // SessionWord
    VQ_Field(VQ_TYPEVER0_DB_ACTIVATOR_DATA),  // ActivatorData
    VQ_Field(SHORTBE),                        // ProcessType
    VQ_Field(LONGBE),                         // DataLength
    VQ_Field(SHORTBE),                        // ConditionData 0-1
    VQ_Field(SHORTBE),                        // ConditionData 2-3
    VQ_Field(CHAR, 10),                       // ConditionData 4-13
    VQ_HostKeep(2),                           // ConditionData 14-15
    VQ_HostOnly(8, 8),                        // Data: cleared on reading
    VQ_WireOnly(4, VQ_PROCESS_BLOCK_MARKER),
};
constexpr VQ_STEP kBlock1_41[] = {
    VQ_Field(LONGBE),
    VQ_Field(VQ_TYPEVER0_DB_ACTIVATOR_DATA),
    VQ_Field(SHORTBE),
    VQ_Field(LONGBE),
    VQ_HostOnly(14),  // ConditionData 0-13
    VQ_HostKeep(2),
    VQ_HostOnly(8, 8),
    VQ_WireOnly(4, VQ_PROCESS_BLOCK_MARKER),
};
constexpr VQ_LAYOUT kBlockLayout2_50{kBlock2_50, 8, 8, ProcessBlockData};
constexpr VQ_LAYOUT kBlockLayout1_41{kBlock1_41, 8, 8, ProcessBlockData};

// ---- PROCESS_END_PLACEHOLDER ---------------------------------------------

constexpr VQ_TYPEVER Refusing(std::uint64_t slot, std::uint64_t typeId) {
    return VQ_TYPEVER{slot, typeId, VQ_RefuseConversion, VQ_RefuseConversion};
}

// ---- PERSONAL_DETAILS ----------------------------------------------------

constexpr std::uint32_t kPersonalLengths[] = {117,  117,  117,  97,  97,  97,  97,  97,  1277,
                                              1277, 1277, 1277, 197, 197, 197, 197, 117, 77,
                                              77,   77,   77,   117, 77,  77,  77,  77,  397};
constexpr auto kPersonal = [] {
    std::array<VQ_STEP, std::size(kPersonalLengths)> steps{};
    for (std::size_t i = 0; i < steps.size(); ++i)
        steps[i] = VQ_Field(CHAR, kPersonalLengths[i]);
    return steps;
}();
constexpr VQ_LAYOUT kPersonalLayout{kPersonal, 1, 1};

// ---- ENC_INFO and VAULT_SESSION_INFO ---------------------------------------

constexpr VQ_STEP kEncInfo[] = {VQ_Field(INT), VQ_Field(INT), VQ_Field(CHAR, 1),
                                VQ_Field(CHAR, 15)};
constexpr VQ_LAYOUT kEncInfoLayout{kEncInfo};
}  // namespace

constexpr VQ_TYPEVER VQ_TYPEVER0_PERSONAL_DETAILS =
    VQ_RecordDescriptor<kPersonalLayout>(0, VQ_TYPE_PERSONAL_DETAILS);
constexpr VQ_TYPEVER VQ_TYPEVER4_ENC_INFO =
    VQ_RecordDescriptor<kEncInfoLayout>(4, VQ_TYPE_ENC_INFO);

namespace {
constexpr VQ_STEP kSessionInfo3_50[] = {
    VQ_Field(VQ_TYPEVER4_ENC_INFO), VQ_Field(VERSION),    VQ_Field(SZSTRING, 5),
    VQ_Field(SZSTRING, 35),         VQ_Field(BINARY, 64),
};
constexpr VQ_STEP kSessionInfo3_10[] = {
    VQ_Field(VQ_TYPEVER4_ENC_INFO), VQ_Field(VERSION), VQ_Field(SZSTRING, 5),
    VQ_Field(SZSTRING, 35),         VQ_HostOnly(64),
};
constexpr VQ_STEP kSessionInfo1_41[] = {
    VQ_Field(VQ_TYPEVER4_ENC_INFO),
    VQ_Field(VERSION),
    VQ_Field(SZSTRING, 5),
    VQ_Field(SZSTRING, 35),
};
constexpr VQ_LAYOUT kSessionInfoLayout3_50{kSessionInfo3_50};
constexpr VQ_LAYOUT kSessionInfoLayout3_10{kSessionInfo3_10};
constexpr VQ_LAYOUT kSessionInfoLayout1_41{kSessionInfo1_41};

// ---- Logon and key-exchange records ---------------------------------------

constexpr VQ_STEP kRadius[] = {VQ_Field(SZSTRING, 256), VQ_Field(SZSTRING, 100)};
constexpr VQ_LAYOUT kRadiusLayout{kRadius, 8, 1};
constexpr VQ_STEP kChallenge[] = {VQ_Field(BINARY, 256), VQ_Field(BINARY, 10)};
constexpr VQ_LAYOUT kChallengeLayout{kChallenge, 1, 1};
constexpr VQ_STEP kResponse[] = {VQ_Field(BINARY, 256), VQ_Field(BINARY, 64)};
constexpr VQ_LAYOUT kResponseLayout{kResponse, 1, 1};
constexpr VQ_STEP kKeyMaterial[] = {VQ_Field(BINARY, 64), VQ_Field(BINARY, 22)};
constexpr VQ_LAYOUT kKeyMaterialLayout{kKeyMaterial, 8, 1};
constexpr VQ_STEP kKeyExchange[] = {VQ_Field(INT), VQ_Field(VERSION), VQ_Field(BINARY, 8)};
constexpr VQ_LAYOUT kKeyExchangeLayout{kKeyExchange, 8, 1};
constexpr VQ_STEP kAuthText[] = {VQ_Field(SZSTRING, 2560)};
constexpr VQ_LAYOUT kAuthTextLayout{kAuthText, 8, 1};

// ---- FILE_HEADER, FILE_TRAILER, OFFSET_TABLE_CHUNK, BLOCK_HEADER ----------

constexpr VQ_STEP kFileHeader2_50[] = {
    VQ_Field(INT64),                         // content length
    VQ_Field(BINARY, 80),                    // key blob
    VQ_Field(BINARY, 64),                    // key digest
    VQ_Field(INT64),                         // plain length
    VQ_Field(LONG),                          // flags
    VQ_Field(LONG),                          // zero
    VQ_NulAtOnReading(VQ_Field(CHAR, 261)),  // file name
    VQ_Field(INT),                           // symmetric algorithm
    VQ_Field(INT),                           // content digest algorithm
};
constexpr VQ_STEP kFileHeader1_50[] = {
    VQ_Field(INT64),      VQ_Field(BINARY, 16), VQ_HostKeep(64),
    VQ_Field(BINARY, 20), VQ_HostKeep(44),      VQ_Field(INT64),
    VQ_Field(LONG),       VQ_Field(LONG),       VQ_NulAtOnReading(VQ_Field(CHAR, 261)),
    VQ_HostOnly(4, 4, 3),  // symmetric algorithm
    VQ_HostOnly(4, 4, 1),  // content digest algorithm
};
constexpr VQ_STEP kFileHeader1_41[] = {
    VQ_Field(LONGBE),  VQ_Field(BINARY, 80), VQ_Field(BINARY, 64),
    VQ_Field(LONGBE),  VQ_Field(LONGBE),     VQ_Field(LONGBE),
    VQ_HostOnly(261),   // file name
    VQ_HostKeep(8, 4),  // both algorithm identifiers
};
constexpr VQ_LAYOUT kFileHeaderLayout2_50{kFileHeader2_50};
constexpr VQ_LAYOUT kFileHeaderLayout1_50{kFileHeader1_50};
constexpr VQ_LAYOUT kFileHeaderLayout1_41{kFileHeader1_41};

constexpr VQ_STEP kTrailer2_50[] = {VQ_Field(BINARY, 64), VQ_Field(BINARY, 64),
                                    VQ_Field(BINARY, 80), VQ_Field(LONG, 4)};
constexpr VQ_STEP kTrailer1_60[] = {
    VQ_Field(BINARY, 20), VQ_HostKeep(44),      VQ_Field(BINARY, 20),
    VQ_HostKeep(44),      VQ_Field(BINARY, 80), VQ_Field(LONG, 4),
};
constexpr VQ_STEP kTrailer1_41[] = {VQ_Field(BINARY, 64), VQ_Field(BINARY, 64),
                                    VQ_Field(BINARY, 80), VQ_HostOnly(8)};
constexpr VQ_LAYOUT kTrailerLayout2_50{kTrailer2_50};
constexpr VQ_LAYOUT kTrailerLayout1_60{kTrailer1_60};
constexpr VQ_LAYOUT kTrailerLayout1_41{kTrailer1_41, 1, 1};

constexpr VQ_STEP kOffsetChunk[] = {VQ_Field(INT64), VQ_Repeat(2), VQ_Field(INT64),
                                    VQ_Field(INT64)};
constexpr VQ_LAYOUT kOffsetChunkLayout{kOffsetChunk};

constexpr VQ_STEP kBlockHeader2_50[] = {
    VQ_Field(INT64), VQ_Field(LONG),       VQ_Field(LONG),       VQ_Field(INT64),
    VQ_Field(LONG),  VQ_Field(BINARY, 80), VQ_Field(BINARY, 64), VQ_Field(LONG),
    VQ_Field(LONG),  VQ_Field(CHAR, 261),
};
constexpr VQ_STEP kBlockHeader1_60[] = {
    VQ_Field(INT64), VQ_Field(LONG),       VQ_Field(LONG),  VQ_Field(INT64),
    VQ_Field(LONG),  VQ_Field(BINARY, 16), VQ_HostKeep(64), VQ_Field(BINARY, 20),
    VQ_HostKeep(44), VQ_Field(LONG),       VQ_Field(LONG),  VQ_Field(CHAR, 261),
};
constexpr VQ_LAYOUT kBlockHeaderLayout2_50{kBlockHeader2_50};
constexpr VQ_LAYOUT kBlockHeaderLayout1_60{kBlockHeader1_60};

// ---- UNLOCK_INFO, COMPRESSION_HEADER --------------------------------------

constexpr VQ_STEP kUnlock2_50[] = {VQ_Field(BINARY, 80), VQ_Field(CHAR, 1)};
constexpr VQ_STEP kUnlock1_41[] = {VQ_Field(BINARY, 16), VQ_HostKeep(64), VQ_Field(CHAR, 1)};
constexpr VQ_LAYOUT kUnlockLayout2_50{kUnlock2_50, 1, 1};
constexpr VQ_LAYOUT kUnlockLayout1_41{kUnlock1_41, 1, 1};

constexpr VQ_STEP kCompression2_50[] = {VQ_Field(LONGBE), VQ_Field(SHORTBE)};
constexpr VQ_STEP kCompression1_41[] = {VQ_Field(LONGBE), VQ_HostOnly(2, 2, VQ_COMPRESSION_ZLIB)};
constexpr VQ_LAYOUT kCompressionLayout2_50{kCompression2_50};
constexpr VQ_LAYOUT kCompressionLayout1_41{kCompression1_41};

// ---- Records the table holds for completeness (no caller) -----------------

template <std::size_t Ints>
constexpr std::array<VQ_STEP, Ints + 1> IntsThenBinary(std::uint32_t bytes) {
    std::array<VQ_STEP, Ints + 1> steps{};
    for (std::size_t i = 0; i < Ints; ++i)
        steps[i] = VQ_Field(INT);
    steps[Ints] = VQ_Field(BINARY, bytes);
    return steps;
}
constexpr VQ_STEP kTwoTexts[] = {VQ_Field(CHAR, 157), VQ_Field(CHAR, 157)};
constexpr VQ_LAYOUT kTwoTextsLayout{kTwoTexts, 1, 1};
constexpr auto kCounters1K = IntsThenBinary<22>(1024);
constexpr VQ_LAYOUT kCounters1KLayout{kCounters1K};
constexpr auto kCounters8K = IntsThenBinary<21>(8192);
constexpr VQ_LAYOUT kCounters8KLayout{kCounters8K, 1, 1};
constexpr VQ_STEP kKeyAndHash2_50[] = {VQ_Field(BINARY, 80), VQ_Field(BINARY, 64)};
constexpr VQ_STEP kKeyAndHash1_41[] = {VQ_Field(BINARY, 80), VQ_Field(BINARY, 20)};
constexpr VQ_LAYOUT kKeyAndHashLayout2_50{kKeyAndHash2_50, 1, 1};
constexpr VQ_LAYOUT kKeyAndHashLayout1_41{kKeyAndHash1_41, 1, 1};
constexpr VQ_STEP kHashAndKey2_50[] = {VQ_Field(BINARY, 64), VQ_Field(BINARY, 80)};
constexpr VQ_STEP kHashAndKey1_41[] = {
    VQ_Field(BINARY, 20),
    VQ_HostKeep(44),
    VQ_Field(BINARY, 16),
    // Writing sends the key field's last 4 bytes; reading skips them and
    // leaves the field's bytes 16 to 79 as they were.
    VQ_OnWriting(VQ_HostKeep(60)),
    VQ_OnWriting(VQ_Field(CHAR, 4)),
    VQ_OnReading(VQ_WireOnly(4)),
    VQ_OnReading(VQ_HostKeep(64)),
};
constexpr VQ_LAYOUT kHashAndKeyLayout2_50{kHashAndKey2_50, 1, 1};
constexpr VQ_LAYOUT kHashAndKeyLayout1_41{kHashAndKey1_41, 1, 1};
constexpr VQ_STEP kNamedKey2_50[] = {VQ_Field(CHAR, 257), VQ_Field(CHAR, 16), VQ_Field(BINARY, 80),
                                     VQ_Field(TIME_T)};
constexpr VQ_STEP kNamedKey1_41[] = {VQ_Field(CHAR, 257), VQ_Field(CHAR, 16), VQ_Field(BINARY, 16),
                                     VQ_HostKeep(64), VQ_Field(BINARY, 8)};
constexpr VQ_LAYOUT kNamedKeyLayout2_50{kNamedKey2_50};
constexpr VQ_LAYOUT kNamedKeyLayout1_41{kNamedKey1_41};

template <const VQ_LAYOUT& L>
constexpr VQ_TYPEVER D(std::uint64_t slot, std::uint64_t typeId) {
    return VQ_RecordDescriptor<L>(slot, typeId);
}

// Version slots by the version they hold.
enum : std::uint64_t {
    k1_41 = 0,
    k1_50 = 1,
    k1_60 = 2,
    k2_00 = 3,
    k2_50 = 4,
    k3_10 = 6,
    k3_50 = 8,
    k4_60 = 12,
    k5_00 = 13,
};

// The descriptors this file keeps to itself, each in the cell of its own type
// and slot.
constexpr VQ_TYPEVER kRecords[] = {
    D<kPersonalLayout>(k1_50, VQ_TYPE_PERSONAL_DETAILS),
    D<kHeaderLayout1_41>(k1_41, VQ_TYPE_PROCESS_HEADER),
    D<kHeaderLayout2_00>(k2_00, VQ_TYPE_PROCESS_HEADER),
    D<kHeaderLayout2_50>(k2_50, VQ_TYPE_PROCESS_HEADER),
    D<kHeaderLayout5_00>(k5_00, VQ_TYPE_PROCESS_HEADER),
    Refusing(k1_41, VQ_TYPE_PROCESS_END_PLACEHOLDER),
    Refusing(k2_00, VQ_TYPE_PROCESS_END_PLACEHOLDER),
    Refusing(k3_50, VQ_TYPE_PROCESS_END_PLACEHOLDER),
    D<kBlockLayout1_41>(k1_41, VQ_TYPE_PROCESS_BLOCK),
    D<kBlockLayout2_50>(k2_50, VQ_TYPE_PROCESS_BLOCK),
    D<kSessionInfoLayout1_41>(k1_41, VQ_TYPE_VAULT_SESSION_INFO),
    D<kSessionInfoLayout1_41>(k2_50, VQ_TYPE_VAULT_SESSION_INFO),
    D<kSessionInfoLayout3_10>(k3_10, VQ_TYPE_VAULT_SESSION_INFO),
    D<kSessionInfoLayout3_50>(k3_50, VQ_TYPE_VAULT_SESSION_INFO),
    D<kTrailerLayout1_41>(k1_41, VQ_TYPE_FILE_TRAILER),
    D<kTrailerLayout1_60>(k1_60, VQ_TYPE_FILE_TRAILER),
    D<kTrailerLayout2_50>(k2_50, VQ_TYPE_FILE_TRAILER),
    D<kUnlockLayout1_41>(k1_41, VQ_TYPE_UNLOCK_INFO),
    D<kUnlockLayout2_50>(k2_50, VQ_TYPE_UNLOCK_INFO),
    // A lookup of type 100 succeeds; every conversion through it is refused.
    VQ_TYPEVER{k1_41, VQ_TYPE_NO_CONVERTERS, nullptr, nullptr},
    D<kOffsetChunkLayout>(k1_60, VQ_TYPE_OFFSET_TABLE_CHUNK),
    D<kBlockHeaderLayout1_60>(k1_60, VQ_TYPE_BLOCK_HEADER),
    D<kBlockHeaderLayout2_50>(k2_50, VQ_TYPE_BLOCK_HEADER),
    D<kCompressionLayout1_41>(k1_41, VQ_TYPE_COMPRESSION_HEADER),
    D<kCompressionLayout2_50>(k2_50, VQ_TYPE_COMPRESSION_HEADER),
    D<kChallengeLayout>(k2_50, VQ_TYPE_KEY_AGREEMENT_CHALLENGE),
    D<kResponseLayout>(k2_50, VQ_TYPE_KEY_AGREEMENT_RESPONSE),
    D<kKeyExchangeLayout>(k1_41, VQ_TYPE_KEY_EXCHANGE_INFO),
    D<kAuthTextLayout>(k5_00, VQ_TYPE_AUTHENTICATION_TEXT),
    D<kTwoTextsLayout>(k1_41, VQ_TYPE_TWO_TEXTS_157),
    D<kCounters1KLayout>(k2_50, VQ_TYPE_COUNTERS_AND_DATA_1K),
    D<kCounters8KLayout>(k2_50, VQ_TYPE_COUNTERS_AND_DATA_8K),
    D<kKeyAndHashLayout1_41>(k1_41, VQ_TYPE_KEY_AND_HASH),
    D<kKeyAndHashLayout2_50>(k2_50, VQ_TYPE_KEY_AND_HASH),
    D<kHashAndKeyLayout1_41>(k1_41, VQ_TYPE_HASH_AND_KEY),
    D<kHashAndKeyLayout2_50>(k2_50, VQ_TYPE_HASH_AND_KEY),
    D<kNamedKeyLayout1_41>(k1_41, VQ_TYPE_NAMED_KEY),
    D<kNamedKeyLayout2_50>(k2_50, VQ_TYPE_NAMED_KEY),
};
// Descriptors that serve two slots with the same converters.
constexpr VQ_TYPEVER kRadiusResponse = D<kRadiusLayout>(k1_41, VQ_TYPE_RADIUS_RESPONSE);
constexpr VQ_TYPEVER kRadiusChallenge = D<kRadiusLayout>(k1_41, VQ_TYPE_RADIUS_CHALLENGE);
constexpr VQ_TYPEVER kKeyMaterialDesc = D<kKeyMaterialLayout>(k1_41, VQ_TYPE_SESSION_KEY_MATERIAL);
}  // namespace

constexpr VQ_TYPEVER VQ_TYPEVER0_FILE_HEADER =
    VQ_RecordDescriptor<kFileHeaderLayout1_41>(k1_41, VQ_TYPE_FILE_HEADER);
constexpr VQ_TYPEVER VQ_TYPEVER1_FILE_HEADER =
    VQ_RecordDescriptor<kFileHeaderLayout1_50>(k1_50, VQ_TYPE_FILE_HEADER);
constexpr VQ_TYPEVER VQ_TYPEVER4_FILE_HEADER =
    VQ_RecordDescriptor<kFileHeaderLayout2_50>(k2_50, VQ_TYPE_FILE_HEADER);

namespace {
constexpr VQ_TYPEVER_CELL kNamedCells[] = {
    // The scalar kinds (defined with their converters elsewhere).
    {75, k1_41, &VQ_TYPEVER0_CHAR},
    {76, k1_41, &VQ_TYPEVER0_BINARY},
    {77, k1_41, &VQ_TYPEVER0_LONG},
    {78, k1_41, &VQ_TYPEVER0_SHORT},
    {79, k1_41, &VQ_TYPEVER0_USHORT},
    {80, k1_41, &VQ_TYPEVER0_TIME_T},
    {81, k1_41, &VQ_TYPEVER0_BOOL},
    {82, k1_41, &VQ_TYPEVER0_INT},
    {83, k1_41, &VQ_TYPEVER0_INT64},
    {86, k1_41, &VQ_TYPEVER0_LONGBE},
    {91, k1_41, &VQ_TYPEVER0_SHORTBE},
    {93, k1_41, &VQ_TYPEVER0_BINVERSIONINFO},
    {111, k1_41, &VQ_TYPEVER0_ULONG},
    {112, k1_41, &VQ_TYPEVER0_SZSTRING},
    {117, k1_41, &VQ_TYPEVER0_XPATIME},
    {118, k4_60, &VQ_TYPEVER12_VARCHAR},
    // The exported records.
    {VQ_TYPE_PERSONAL_DETAILS, k1_41, &VQ_TYPEVER0_PERSONAL_DETAILS},
    {VQ_TYPE_DB_ACTIVATOR_DATA, k1_41, &VQ_TYPEVER0_DB_ACTIVATOR_DATA},
    {VQ_TYPE_ENC_INFO, k2_50, &VQ_TYPEVER4_ENC_INFO},
    {VQ_TYPE_FILE_HEADER, k1_41, &VQ_TYPEVER0_FILE_HEADER},
    {VQ_TYPE_FILE_HEADER, k1_50, &VQ_TYPEVER1_FILE_HEADER},
    {VQ_TYPE_FILE_HEADER, k2_50, &VQ_TYPEVER4_FILE_HEADER},
    // The RADIUS records and the key material hold the same converters at 3.50.
    {VQ_TYPE_RADIUS_RESPONSE, k1_41, &kRadiusResponse},
    {VQ_TYPE_RADIUS_RESPONSE, k3_50, &kRadiusResponse},
    {VQ_TYPE_RADIUS_CHALLENGE, k1_41, &kRadiusChallenge},
    {VQ_TYPE_RADIUS_CHALLENGE, k3_50, &kRadiusChallenge},
    {VQ_TYPE_SESSION_KEY_MATERIAL, k1_41, &kKeyMaterialDesc},
    {VQ_TYPE_SESSION_KEY_MATERIAL, k3_50, &kKeyMaterialDesc},
};

constexpr auto kRecordCells = [] {
    std::array<VQ_TYPEVER_CELL, std::size(kRecords)> cells{};
    for (std::size_t i = 0; i < cells.size(); ++i)
        cells[i] = VQ_TYPEVER_CELL{kRecords[i].typeId, kRecords[i].versionSlot, &kRecords[i]};
    return cells;
}();
}  // namespace

constinit const VQ_TypeVerTable VQ_TRANSPORT_TYPEVER_TABLE{
    std::span<const VQ_TYPEVER_CELL>(kNamedCells), std::span<const VQ_TYPEVER_CELL>(kRecordCells)};
