#include "Owbglbl/VQTypeVer.h"

#include "Owbglbl/VQTransportRecords.h"
#include "Owbglbl/tests/WireBytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {
using namespace wire;

TEST(VQTypeVerLookup, PicksNewestSlotNotNewerThanThePeer) {
    const BINVERSIONINFO v141 = V(1, 41), v250 = V(2, 50), v310_50 = V(3, 10, 50),
                         v310_87 = V(3, 10, 87), v350 = V(3, 50), v400 = V(4, 0), v450 = V(4, 50),
                         v460 = V(4, 60), v590 = V(5, 90), v980 = V(9, 80), v100 = V(1, 0);
    struct {
        std::uint64_t type;
        const BINVERSIONINFO* peer;
        VQ_STATUS status;
        std::uint64_t slot;  // of the descriptor found
    } cases[] = {
        {VQ_TYPE_VAULT_SESSION_INFO, &v250, VQ_OK, 4},        // exactly a slot
        {VQ_TYPE_VAULT_SESSION_INFO, &v310_50, VQ_OK, 6},     // 3.10.50: the 3.10 layout
        {VQ_TYPE_VAULT_SESSION_INFO, &v310_87, VQ_OK, 6},     // no 3.10.87 layout: newest below
        {VQ_TYPE_VAULT_SESSION_INFO, &v350, VQ_OK, 8},        //
        {VQ_TYPE_VAULT_SESSION_INFO, nullptr, VQ_OK, 0},      // no peer: slot 0
        {VQ_TYPE_VAULT_SESSION_INFO, &v100, VQ_OK, 0},        // older than every slot
        {VQ_TYPE_PROCESS_HEADER, &v590, VQ_OK, 13},           // 5.90 gets the 5.00 layout
        {VQ_TYPE_PROCESS_HEADER, &v980, VQ_OK, 13},           //
        {VQ_TYPE_AUTHENTICATION_TEXT, &v400, VQ_REFUSED, 0},  // oldest layout is 5.00
        {VQ_TYPE_ENC_INFO, &v141, VQ_REFUSED, 0},             // only 2.50 and newer
        {VQ_TYPE_ENC_INFO, nullptr, VQ_REFUSED, 0},           //
        {VQ_TYPE_ENC_INFO, &v980, VQ_OK, 4},                  //
        {118, &v450, VQ_REFUSED, 0},                          // VARCHAR: from 4.60
        {118, &v460, VQ_OK, 12},                              //
        {VQ_TYPE_KEY_EXCHANGE_INFO, &v980, VQ_OK, 0},         // one layout for every peer
        {120, &v980, VQ_REFUSED, 0},                          // beyond the table
        {static_cast<std::uint64_t>(-1), &v980, VQ_REFUSED, 0},
        {84, &v980, VQ_REFUSED, 0},  // an empty row
    };
    for (const auto& c : cases) {
        const VQ_TYPEVER* d = &VQ_TYPEVER0_CHAR;  // must be cleared on failure
        EXPECT_EQ(c.status, VQ_GetTypeVerDescriptor(c.type, c.peer, &d)) << c.type;
        if (c.status == VQ_OK) {
            ASSERT_NE(nullptr, d) << c.type;
            EXPECT_EQ(c.slot, d->versionSlot) << c.type;
            EXPECT_EQ(c.type, d->typeId);
        } else {
            EXPECT_EQ(nullptr, d) << c.type;
        }
        const VQ_TYPEVER* e = nullptr;
        EXPECT_EQ(c.status, VQ_FindTypeVer(c.type, c.peer, &e));
        EXPECT_EQ(d, e);
    }
}

TEST(VQTypeVerLookup, ProcessBlockByOperation) {
    const BINVERSIONINFO v980 = V(9, 80);
    const VQ_TYPEVER* d = nullptr;
    EXPECT_EQ(VQ_OK, VQ_GetTypeVerDescriptorEx(VQ_OPERATION_REQUEST, &v980, &d));
    ASSERT_NE(nullptr, d);
    EXPECT_EQ(VQ_TYPE_PROCESS_BLOCK, d->typeId);
    EXPECT_EQ(4u, d->versionSlot);
    EXPECT_EQ(VQ_OK, VQ_GetTypeVerDescriptorEx(VQ_OPERATION_REQUEST, nullptr, &d));
    EXPECT_EQ(0u, d->versionSlot);
    EXPECT_EQ(VQ_REFUSED, VQ_GetTypeVerDescriptorEx(VQ_OPERATION_ANSWER, &v980, &d));
    EXPECT_EQ(nullptr, d);
}

TEST(VQTypeVerLookup, SlotTableAndAnswerRecordTable) {
    const BINVERSIONINFO* slots = VQ_GetVersionSlots();
    EXPECT_EQ(1, BinVersionIsEqual(&slots[7], &VERSION_3_10SR1));
    EXPECT_EQ(5, slots[15].parts[0]);
    EXPECT_EQ(90, slots[15].parts[1]);

    // Rows this layer leaves empty come from the installed answer-record table.
    static constexpr VQ_TYPEVER_CELL kAnswerCells[] = {{42, 0, &VQ_TYPEVER0_FILE_HEADER},
                                                       {42, 4, &VQ_TYPEVER4_FILE_HEADER}};
    static constexpr VQ_TypeVerTable kAnswers{std::span<const VQ_TYPEVER_CELL>(kAnswerCells)};
    const BINVERSIONINFO v300 = V(3, 0);
    const VQ_TYPEVER* d = nullptr;
    EXPECT_EQ(VQ_REFUSED, VQ_FindTypeVer(42, &v300, &d));
    VQ_SetAnswerRecordTypeVerTable(&kAnswers);
    EXPECT_EQ(VQ_OK, VQ_FindTypeVer(42, &v300, &d));
    EXPECT_EQ(&VQ_TYPEVER4_FILE_HEADER, d);
    EXPECT_EQ(VQ_OK, VQ_FindTypeVer(VQ_TYPE_FILE_HEADER, &v300, &d));  // own rows unchanged
    VQ_SetAnswerRecordTypeVerTable(nullptr);
    EXPECT_EQ(VQ_REFUSED, VQ_FindTypeVer(42, &v300, &d));

    // A table built at run time refuses a cell given twice.
    const VQ_TYPEVER_CELL twice[] = {{42, 0, &VQ_TYPEVER0_CHAR}, {42, 0, &VQ_TYPEVER0_INT}};
    EXPECT_ANY_THROW(VQ_TypeVerTable(std::initializer_list<std::span<const VQ_TYPEVER_CELL>>{
        std::span<const VQ_TYPEVER_CELL>(twice)}));
}

// One scalar at host offset 0 out to the wire and back.
template <typename T>
Bytes ScalarOut(const VQ_TYPEVER& kind, T value, std::size_t length = 0) {
    alignas(8) unsigned char host[64] = {};
    std::memcpy(host, &value, sizeof value);
    return ToWire(&kind, host, length);
}

template <typename T>
T ScalarBack(const VQ_TYPEVER& kind, const Bytes& bytes) {
    struct Holder {
        alignas(8) T value;
    } holder;
    FromWire(&kind, bytes, &holder);
    return holder.value;
}

TEST(VQTypeVerScalars, LittleEndianLongBEBesideBigEndianKinds) {
    // The same number in each kind, bytes as the Vault reads them.
    EXPECT_EQ(Hex("01 02 03 04"), ScalarOut<std::int64_t>(VQ_TYPEVER0_LONG, 0x01020304));
    EXPECT_EQ(Hex("04 03 02 01"), ScalarOut<std::int64_t>(VQ_TYPEVER0_LONGBE, 0x01020304));
    EXPECT_EQ(Hex("01 02 03 04"), ScalarOut<std::int32_t>(VQ_TYPEVER0_INT, 0x01020304));
    EXPECT_EQ(Hex("01 02"), ScalarOut<std::int16_t>(VQ_TYPEVER0_SHORT, 0x0102));
    EXPECT_EQ(Hex("02 01"), ScalarOut<std::int16_t>(VQ_TYPEVER0_SHORTBE, 0x0102));
    EXPECT_EQ(Hex("00 01"), ScalarOut<std::int32_t>(VQ_TYPEVER0_BOOL, 1));
    EXPECT_EQ(Hex("00 00 00 00 01 02 03 04"),
              ScalarOut<std::int64_t>(VQ_TYPEVER0_INT64, 0x01020304));
    EXPECT_EQ(Hex("00 00 00 00 00 00 00 2A"), ScalarOut<std::int64_t>(VQ_TYPEVER0_XPATIME, 42));
    // The session marker and the data ticket 5 with bit 31.
    EXPECT_EQ(Hex("FD FF FF FF"), ScalarOut<std::int64_t>(VQ_TYPEVER0_LONGBE, -3));
    EXPECT_EQ(Hex("05 00 00 80"), ScalarOut<std::int64_t>(VQ_TYPEVER0_LONGBE, 5 | 0x80000000));
    EXPECT_EQ(Hex("FF FF FF FF"), ScalarOut<std::int64_t>(VQ_TYPEVER0_LONG, -1));

    // Back: LONG zero-extends, LONGBE sign-extends.
    EXPECT_EQ(4294967295LL, ScalarBack<std::int64_t>(VQ_TYPEVER0_LONG, Hex("FF FF FF FF")));
    EXPECT_EQ(-1, ScalarBack<std::int64_t>(VQ_TYPEVER0_LONGBE, Hex("FF FF FF FF")));
    EXPECT_EQ(0x80000005 - 4294967296LL,
              ScalarBack<std::int64_t>(VQ_TYPEVER0_LONGBE, Hex("05 00 00 80")));
    EXPECT_EQ(0x0102, ScalarBack<std::int16_t>(VQ_TYPEVER0_SHORTBE, Hex("02 01")));
}

TEST(VQTypeVerScalars, TextKinds) {
    struct {
        const VQ_TYPEVER& kind;
        std::size_t n;
        const char* host;  // host field (n bytes, zero-padded)
        std::size_t hostBytes;
        Bytes wire;
    } cases[] = {
        {VQ_TYPEVER12_VARCHAR, 29, "abc", 3, Hex("61 62 63 00")},
        {VQ_TYPEVER12_VARCHAR, 5, "abcde", 5, Hex("61 62 63 64 00")},
        {VQ_TYPEVER0_CHAR, 8, "ab\0xxxxx", 8, Hex("61 62 00 00 00 00 00 00")},
        {VQ_TYPEVER0_CHAR, 3, "abc", 3, Hex("61 62 63")},
        {VQ_TYPEVER0_SZSTRING, 5, "abcde", 5, Hex("61 62 63 64 00")},
        {VQ_TYPEVER0_BINARY, 4, "a\0\0b", 4, Hex("61 00 00 62")},
    };
    for (const auto& c : cases) {
        std::vector<char> host(c.n, 0);
        std::memcpy(host.data(), c.host, c.hostBytes);
        EXPECT_EQ(c.wire, ToWire(&c.kind, host.data(), c.n)) << c.host;
    }
    // VARCHAR read back: the text and zero fill; the wire position passes the NUL.
    char field[29];
    std::memset(field, 0x55, sizeof field);
    std::size_t used = 0, hostUsed = 0;
    const Bytes abc = Hex("61 62 63 00 77");
    EXPECT_EQ(VQ_OK, VQ_TypeVerNtoh(&VQ_TYPEVER12_VARCHAR, abc.data(), 29, field, &used, &hostUsed,
                                    static_cast<std::int64_t>(abc.size())));
    EXPECT_EQ(4u, used);
    EXPECT_EQ(29u, hostUsed);
    EXPECT_EQ(0, std::memcmp(field, "abc", 4));
    EXPECT_EQ(std::string(26, '\0'), std::string(field + 3, 26));
}

TEST(VQTypeVerScalars, VersionLegacyRewriteOnReading) {
    struct {
        Bytes wire;
        std::uint16_t parts[4];
    } cases[] = {
        {Hex("09 00 50 00 00 00 00 00"), {9, 80, 0, 0}},
        {Hex("29 00 01 00 7B 00 00 00"), {1, 41, 0, 123}},  // 41.1.123.0
        {Hex("29 00 01 00 9A 00 00 00"), {1, 41, 0, 154}},  // 41.1.154.0
        {Hex("29 00 01 00 7C 00 00 00"), {41, 1, 124, 0}},  // unchanged
    };
    for (const auto& c : cases) {
        BINVERSIONINFO v;
        EXPECT_EQ(8u, FromWire(&VQ_TYPEVER0_BINVERSIONINFO, c.wire, &v));
        EXPECT_EQ(0, std::memcmp(v.parts, c.parts, sizeof v.parts));
    }
    const BINVERSIONINFO v = V(9, 80);
    EXPECT_EQ(Hex("09 00 50 00 00 00 00 00"), ToWire(&VQ_TYPEVER0_BINVERSIONINFO, &v));
}

TEST(VQTypeVerSequences, RecordsPackedAtTheirOwnAlignment) {
    // An 81-byte unaligned record, then a compression header (aligned 8),
    // then a version (aligned 2), then a time (aligned 8).
    const BINVERSIONINFO v250 = V(2, 50);
    const Bytes wire = Cat({Fill(0x11, 80), Hex("59"),       // UNLOCK_INFO 2.50
                            Hex("E8 03 00 00 02 00"),        // 1000, method 2
                            Hex("03 00 32 00 00 00 00 00"),  // 3.50.0.0
                            Hex("00 00 00 00 00 0F 42 40")});
    const VQ_TYPEVER* kinds[] = {Lookup(VQ_TYPE_UNLOCK_INFO, &v250),
                                 Lookup(VQ_TYPE_COMPRESSION_HEADER, &v250),
                                 &VQ_TYPEVER0_BINVERSIONINFO, &VQ_TYPEVER0_XPATIME};
    const std::size_t starts[] = {0, 88, 104, 112};
    const std::size_t ends[] = {81, 104, 112, 120};

    std::size_t sizedHost = 0, offset = 0;
    for (int i = 0; i < 4; ++i) {
        std::size_t used = 0;
        ASSERT_EQ(VQ_OK, VQ_TypeVerNtohSizeEx(kinds[i], wire.data() + offset, 0, &used, &sizedHost,
                                              static_cast<std::int64_t>(wire.size() - offset)));
        EXPECT_EQ(ends[i], sizedHost);
        offset += used;
    }
    EXPECT_EQ(wire.size(), offset);

    alignas(8) unsigned char host[120] = {};
    std::size_t hostPos = 0;
    offset = 0;
    for (int i = 0; i < 4; ++i) {
        std::size_t used = 0;
        ASSERT_EQ(VQ_OK, VQ_TypeVerNtohEx(kinds[i], wire.data() + offset, 0, host, &used, &hostPos,
                                          static_cast<std::int64_t>(wire.size() - offset)));
        offset += used;
        EXPECT_EQ(ends[i], hostPos);
    }
    COMPRESSION_HEADER ch;
    std::memcpy(&ch, host + starts[1], sizeof ch);
    EXPECT_EQ(1000, ch.UncompressedLength);
    EXPECT_EQ(2, ch.Method);
    BINVERSIONINFO v;
    std::memcpy(&v, host + starts[2], sizeof v);
    EXPECT_EQ(3, v.parts[0]);
    EXPECT_EQ(50, v.parts[1]);
    std::int64_t micros;
    std::memcpy(&micros, host + starts[3], sizeof micros);
    EXPECT_EQ(1000000, micros);
}

TEST(VQTypeVerEntryPoints, NullDescriptorsAndConverters) {
    std::size_t a = 7, b = 7;
    unsigned char buf[8] = {};
    EXPECT_EQ(VQ_REFUSED, VQ_TypeVerHton(nullptr, buf, 0, buf, &a, &b));
    EXPECT_EQ(0u, a);
    EXPECT_EQ(0u, b);
    const VQ_TYPEVER* noConverters = Lookup(VQ_TYPE_NO_CONVERTERS, nullptr);
    EXPECT_EQ(VQ_REFUSED, VQ_TypeVerNtoh(noConverters, buf, 0, buf, &a, &b, 8));
    EXPECT_EQ(VQ_REFUSED, VQ_TypeVerHtonSize(noConverters, buf, 0, &a, &b, VQ_NO_LIMIT));
    const BINVERSIONINFO v350 = V(3, 50);
    const VQ_TYPEVER* end = Lookup(VQ_TYPE_PROCESS_END_PLACEHOLDER, &v350);
    EXPECT_EQ(8u, end->versionSlot);
    buf[0] = 0x5A;
    EXPECT_EQ(VQ_REFUSED, VQ_TypeVerNtoh(end, buf, 0, buf + 4, &a, &b, 8));
    EXPECT_EQ(0x5A, buf[0]);
    EXPECT_EQ(0u, a);
}

// The length argument each type needs for a meaningful pass.
std::size_t LengthFor(std::uint64_t type) {
    switch (type) {
        case 75:
        case 76:
        case 112:
        case 118:
            return 7;  // the text kinds
        case VQ_TYPE_OFFSET_TABLE_CHUNK:
            return 3;  // pairs
        default:
            return 0;
    }
}

// Wire bytes a record accepts: a blank fill, with a header's operation and a
// user-name terminator.
Bytes AcceptedWire(std::uint64_t type, std::size_t size) {
    Bytes bytes = Fill(0x20, size);
    if (type == VQ_TYPE_PROCESS_HEADER) {
        const Bytes op = Hex("30 01 00 00");  // 304
        std::copy(op.begin(), op.end(), bytes.begin() + 8);
        bytes[12] = 0;
    }
    return bytes;
}

// Every cell of this layer's table: wire input shorter than the layout is
// refused with VQ_PAST_LIMIT, from a heap block of exactly that size (the
// sanitizer catches any read past it); whole input converts, and the size
// pass agrees with the conversion.
TEST(VQTypeVerBounds, EveryReadingRefusesShortInput) {
    int checked = 0;
    for (std::uint64_t type = 0; type < VQ_TYPE_COUNT; ++type) {
        for (std::uint64_t slot = 0; slot < VQ_SLOT_COUNT; ++slot) {
            const VQ_TYPEVER* d = VQ_TRANSPORT_TYPEVER_TABLE.At(type, slot);
            if (d == nullptr)
                continue;
            SCOPED_TRACE(testing::Message() << "type " << type << " slot " << slot);
            const std::size_t length = LengthFor(type);
            std::size_t fixed = 0, hostSize = 0;
            const VQ_STATUS sized =
                VQ_TypeVerNtohSize(d, nullptr, length, &fixed, &hostSize, VQ_NO_LIMIT);
            if (sized == VQ_REFUSED)
                continue;  // types 89 and 100 convert nothing
            ASSERT_EQ(VQ_OK, sized);
            if (type == 118)
                fixed = length;  // a text without NUL takes all n bytes
            ASSERT_GT(fixed, 0u);
            const Bytes accepted = AcceptedWire(type, fixed);

            auto whole = std::make_unique<unsigned char[]>(fixed);
            std::memcpy(whole.get(), accepted.data(), fixed);
            std::size_t used = 0, measured = 0;
            ASSERT_EQ(VQ_OK, VQ_TypeVerNtohSize(d, whole.get(), length, &used, &measured,
                                                static_cast<std::int64_t>(fixed)));
            EXPECT_EQ(fixed, used);
            std::vector<std::uint64_t> host(measured / 8 + 2, 0);
            std::size_t hostUsed = 0;
            ASSERT_EQ(VQ_OK, VQ_TypeVerNtoh(d, whole.get(), length, host.data(), &used, &hostUsed,
                                            static_cast<std::int64_t>(fixed)));
            EXPECT_EQ(measured, hostUsed);

            for (std::size_t k = 0; k < fixed; ++k) {
                auto cut = std::make_unique<unsigned char[]>(k + (k == 0));
                std::memcpy(cut.get(), accepted.data(), k);
                const auto limit = static_cast<std::int64_t>(k);
                EXPECT_EQ(VQ_PAST_LIMIT,
                          VQ_TypeVerNtohSize(d, cut.get(), length, &used, &measured, limit))
                    << k;
                EXPECT_EQ(VQ_PAST_LIMIT, VQ_TypeVerNtoh(d, cut.get(), length, host.data(), &used,
                                                        &hostUsed, limit))
                    << k;
            }
            ++checked;
        }
    }
    EXPECT_EQ(62, checked);  // 66 cells less the three end placeholders and type 100
}

// Writing through a limit: a host record shorter than the layout is refused.
TEST(VQTypeVerBounds, EveryWritingRefusesShortHostInput) {
    static char data[4] = {'a', 'b', 'c', 0};
    int checked = 0;
    for (std::uint64_t type = 0; type < VQ_TYPE_COUNT; ++type) {
        for (std::uint64_t slot = 0; slot < VQ_SLOT_COUNT; ++slot) {
            const VQ_TYPEVER* d = VQ_TRANSPORT_TYPEVER_TABLE.At(type, slot);
            if (d == nullptr || d->hton == nullptr || d->hton == d->ntoh)
                continue;  // types 100 and 89 (one refusing converter for both)
            SCOPED_TRACE(testing::Message() << "type " << type << " slot " << slot);
            std::size_t length = LengthFor(type);
            std::vector<std::uint64_t> host(1100, 0);  // 8,800 bytes, aligned
            auto* h = reinterpret_cast<unsigned char*>(host.data());
            if (type == VQ_TYPE_PROCESS_HEADER) {
                const std::int64_t op = VQ_OPERATION_ANSWER;
                std::memcpy(h + offsetof(PROCESS_HEADER, Operation), &op, sizeof op);
            } else if (type == VQ_TYPE_PROCESS_BLOCK) {
                const std::int64_t dataLength = 3;
                char* p = data;
                std::memcpy(h + offsetof(Db_remcell_process_block, DataLength), &dataLength, 8);
                std::memcpy(h + offsetof(Db_remcell_process_block, Data), &p, sizeof p);
                length = 68;
            }
            std::size_t hostSize = 0, wireSize = 0;
            ASSERT_EQ(VQ_OK, VQ_TypeVerHtonSize(d, h, length, &hostSize, &wireSize, VQ_NO_LIMIT));
            std::vector<unsigned char> out(wireSize + 1, 0xEE);
            std::size_t hostUsed = 0, wireUsed = 0;
            ASSERT_EQ(VQ_OK, VQ_TypeVerHton(d, h, length, out.data(), &hostUsed, &wireUsed));
            EXPECT_EQ(hostSize, hostUsed);
            EXPECT_EQ(wireSize, wireUsed);
            EXPECT_EQ(0xEE, out[wireSize]);
            for (std::size_t k = 0; k < hostSize; ++k) {
                std::size_t sp = 0, dp = 0;
                EXPECT_EQ(VQ_PAST_LIMIT,
                          d->hton(h, length, out.data(), &sp, &dp, static_cast<std::int64_t>(k)))
                    << k;
            }
            ++checked;
        }
    }
    EXPECT_EQ(62, checked);
}

TEST(VQTypeVerBounds, CountsAndTextsAgainstTheLimit) {
    // A VARCHAR whose NUL lies beyond what arrived.
    const Bytes noNul = Text("abc");
    char field[29] = {};
    std::size_t used = 0, hostUsed = 0;
    EXPECT_EQ(VQ_PAST_LIMIT,
              VQ_TypeVerNtoh(&VQ_TYPEVER12_VARCHAR, noNul.data(), 29, field, &used, &hostUsed, 3));
    // An offset-table chunk announcing more pairs than arrived fails before
    // converting any, whatever the count.
    const BINVERSIONINFO v980 = V(9, 80);
    const VQ_TYPEVER* chunk = Lookup(VQ_TYPE_OFFSET_TABLE_CHUNK, &v980);
    const Bytes twoPairs = Fill(0, 8 + 2 * 16);
    for (std::size_t pairs : {std::size_t{3}, std::size_t{1} << 40, SIZE_MAX}) {
        EXPECT_EQ(VQ_PAST_LIMIT, VQ_TypeVerNtohSize(chunk, twoPairs.data(), pairs, &used, &hostUsed,
                                                    twoPairs.size()))
            << pairs;
    }
    EXPECT_EQ(VQ_OK,
              VQ_TypeVerNtohSize(chunk, twoPairs.data(), 2, &used, &hostUsed, twoPairs.size()));
    EXPECT_EQ(40u, hostUsed);
    // A size pass without source sizes from the count alone, at once.
    EXPECT_EQ(VQ_OK, VQ_TypeVerNtohSize(chunk, nullptr, 0, &used, &hostUsed, VQ_NO_LIMIT));
    EXPECT_EQ(8u, hostUsed);
    const std::size_t many = std::size_t{1} << 40;
    EXPECT_EQ(VQ_OK, VQ_TypeVerNtohSize(chunk, nullptr, many, &used, &hostUsed, VQ_NO_LIMIT));
    EXPECT_EQ(8 + 16 * many, hostUsed);
    EXPECT_EQ(8 + 16 * many, used);
    EXPECT_EQ(VQ_PAST_LIMIT,
              VQ_TypeVerNtohSize(chunk, nullptr, SIZE_MAX, &used, &hostUsed, VQ_NO_LIMIT));
    // A negative limit admits nothing.
    EXPECT_EQ(VQ_PAST_LIMIT,
              VQ_TypeVerNtoh(&VQ_TYPEVER0_INT, twoPairs.data(), 0, field, &used, &hostUsed, -5));
}
}  // namespace
