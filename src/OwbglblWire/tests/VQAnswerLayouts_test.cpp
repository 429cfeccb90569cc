// The answer-record layouts of types 18 to 31 and 42 to 53 against wire
// images written out by hand: the older layouts' host-only and reserved
// bytes, forced terminators, the length-prefixed text, the records a 2.50
// peer does not take, and the lookup through the installed table.
#include "OwbglblWire/VQAnswerRecordLayouts.h"

#include "Owbglbl/VQTransportRecords.h"
#include "Owbglbl/tests/WireBytes.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {
using namespace wire;

// Fixture behind the tests here: it installs the layout table before a test body runs, so the
// lookups find descriptors by type and peer version. The test bodies then compare converted bytes
// with images written out by hand, which fixes both the field order and the byte order of a
// layout.
class VQAnswerLayouts : public ::testing::Test {
protected:
    // GoogleTest calls this before each test of the fixture, so in one run of the binary the
    // installation is repeated many times and has to tolerate that.
    void SetUp() override { VQ_InstallAnswerRecordLayouts(); }
    // The peer version picks the layout: the same type gives different descriptors for, say, 1.41,
    // 1.50 and 5.00. The tests also compare the returned pointers, so a descriptor must keep one
    // address between lookups.
    static const VQ_TYPEVER* At(std::uint64_t type, int major, int minor) {
        const BINVERSIONINFO v = V(major, minor);
        return Lookup(type, &v);
    }
};

// Host form of type 18. The 129-byte text is followed by 7 bytes of padding, so the date sits at
// offset 136 and the record ends at 144. None of that padding exists on the wire.
struct Note {
    char FromUserName[129];
    std::int64_t NoteDate;
};
// FromWire is expected to report 144 host bytes for this record, so a change in size or padding
// should stop the build here rather than show up as a failed comparison.
static_assert(sizeof(Note) == 144);

TEST_F(VQAnswerLayouts, NotesByVersion) {
    Note host{};
    // At 5.00 the text is variable: "bob", one zero byte as terminator, then the date in four
    // bytes, high byte first. 00 00 00 2A gives 42 in the 64-bit host field.
    EXPECT_EQ(144u, FromWire(At(18, 5, 0), Cat({Text("bob"), Hex("00 00 00 00 2A")}), &host));
    EXPECT_STREQ("bob", host.FromUserName);
    EXPECT_EQ(42, host.NoteDate);

    // 1.50: 29 bytes without a terminator arrive with the 29th byte zero and
    // the rest of the 129-byte host text zero.
    Note old{};
    FromWire(At(18, 1, 50), Cat({Fill('n', 29), Hex("00 00 00 07")}), &old);
    EXPECT_EQ(std::string(28, 'n'), old.FromUserName);
    EXPECT_EQ(7, old.NoteDate);
    Note back{};
    // The host text is filled to its last byte with no terminator, so the writer has to cut by
    // field width and cannot rely on finding a NUL.
    std::memset(back.FromUserName, 'x', sizeof back.FromUserName);
    back.NoteDate = 7;
    // The first of the five zero-led bytes is the forced terminator in the 29th place of the text
    // field; the other four are the date 7, high byte first.
    EXPECT_EQ(Cat({Fill('x', 28), Hex("00 00 00 00 07")}), ToWire(At(18, 1, 50), &back));
    // 1.41: the date in host order.
    EXPECT_EQ(Cat({Fill('x', 28), Hex("00 07 00 00 00")}), ToWire(At(18, 1, 41), &back));
}

struct Area {
    char AreaDesc[129];
    std::int16_t WSSecurityLevel;
    std::int64_t Options;
};
static_assert(sizeof(Area) == 144);

// Type 21 at 1.50 ends after the security level. What the host holds in Options is dropped on
// writing, and reading leaves 0 there.
TEST_F(VQAnswerLayouts, AreasOfOldPeersHaveNoOptions) {
    Area host{};
    host.Options = 99;
    // "lan" plus 126 zeros fills the fixed 129-byte description; the level follows directly in two
    // bytes, without the padding byte the host record has at offset 129.
    FromWire(At(21, 1, 50), Cat({Text("lan"), Fill(0, 126), Hex("00 03")}), &host);
    EXPECT_EQ(0, host.Options);
    EXPECT_EQ(3, host.WSSecurityLevel);
    host.Options = 5;
    EXPECT_EQ(131u, ToWire(At(21, 1, 50), &host).size()) << "AreaDesc and WSSecurityLevel only";
    // At 5.00 the description shrinks to its characters and one NUL, and Options appears: 4 + 2 +
    // 4 = 10 bytes, against 131 for the fixed form.
    EXPECT_EQ(Cat({Text("lan"), Hex("00 00 03 00 00 00 05")}), ToWire(At(21, 5, 0), &host));
}

// Host form of type 24. The older layouts cover a leading part of it: OldSessionDiscType occupies
// offsets 152 to 159, which is why the 1.50 layout accounts for 160 host bytes, while the full
// record is 4280.
struct Logon {
    std::uint16_t WSSecurityLevel;
    char AreaDesc[129];
    std::int32_t NeedClear, NeedPicturesDistribution, PasswordCanExpire;
    std::int64_t PasswordExpirationDate, OldSessionDiscType, LastLogonDate;
    std::int32_t PwdExpirationSeconds, ViolationsCount;
    char LogonLegalDisclaimer[4097];
};
static_assert(sizeof(Logon) == 4280);

TEST_F(VQAnswerLayouts, LogonLayoutsCarryAPrefix) {
    // The six fields a 1.50 peer sends: the level in 2 bytes, the description in 4 + 125 = 129,
    // three flags in 2 bytes apiece (1, 0, 1) though the host holds them in 32 bits, and a 4-byte
    // expiration date of 16. That makes 141 bytes.
    const Bytes head = Cat(
        {Hex("00 01"), Text("area"), Fill(0, 125), Hex("00 01 00 00 00 01"), Hex("00 00 00 10")});
    // A 4.00 peer is served by the 1.60 layout: seven fields.
    Logon host{};
    // Nonzero values are put in fields the 1.60 layout does not carry, ahead of the checks that
    // they read as 0 or empty.
    host.LastLogonDate = host.PwdExpirationSeconds = host.ViolationsCount = 9;
    host.LogonLegalDisclaimer[0] = 'x';
    // Host and wire sizes are independent: 145 wire bytes arrive, yet the full 4280 host bytes are
    // accounted for, so a following record would start at the right place.
    EXPECT_EQ(4280u, FromWire(At(24, 4, 0), Cat({head, Hex("00 00 00 05")}), &host));
    EXPECT_EQ(16, host.PasswordExpirationDate);
    EXPECT_EQ(5, host.OldSessionDiscType);
    EXPECT_EQ(0, host.LastLogonDate);
    EXPECT_EQ(0, host.PwdExpirationSeconds);
    EXPECT_EQ(0, host.ViolationsCount);
    EXPECT_EQ(0, host.LogonLegalDisclaimer[0]);
    // 1.50: six fields; the host record ends after OldSessionDiscType, read
    // as 0 and skipped when written.
    EXPECT_EQ(160u, FromWire(At(24, 1, 50), head, &host));
    EXPECT_EQ(0, host.OldSessionDiscType);
    std::size_t hostUsed = 0, wireUsed = 0;
    Bytes out(200);
    // The converter is called directly because the host count matters here too: OldSessionDiscType
    // advances the host position to 160 without producing a wire byte, so the wire count stays at
    // the 141 of head.
    EXPECT_EQ(VQ_OK, VQ_TypeVerHton(At(24, 1, 50), &host, 0, out.data(), &hostUsed, &wireUsed));
    EXPECT_EQ(160u, hostUsed);
    EXPECT_EQ(head.size(), wireUsed);
    // 5.90 carries the disclaimer.
    std::strcpy(host.LogonLegalDisclaimer, "be good");
    host.ViolationsCount = 2;
    const Bytes at590 = ToWire(At(24, 5, 90), &host);
    // The last 12 bytes are the 4-byte violations count, the 7 characters of the disclaimer and
    // its NUL.
    EXPECT_EQ(Cat({Hex("00 00 00 02"), Text("be good"), Hex("00")}),
              Bytes(at590.end() - 12, at590.end()));
}

TEST_F(VQAnswerLayouts, DatedTextsCarryReservedBytesToOldPeers) {
    struct {
        std::int64_t date;
        char text[513];
    } host{};
    host.date = 1;
    std::strcpy(host.text, "hello");
    // Date 4 bytes, text 5 + 24 = 29 bytes, then 123 reserved bytes written as zero, 156 in total.
    // The 513-byte host text is thus limited to a 29-byte field for this peer.
    EXPECT_EQ(Cat({Hex("00 00 00 01"), Text("hello"), Fill(0, 24), Fill(0, 123)}),
              ToWire(At(26, 1, 50), &host));
    // From the same host record a 5.00 peer gets 10 bytes: the date, five characters and the NUL,
    // with no reserved block.
    EXPECT_EQ(Cat({Hex("00 00 00 01"), Text("hello"), Hex("00")}), ToWire(At(26, 5, 0), &host));
    // Reading skips the reserved bytes whatever they hold.
    FromWire(At(26, 1, 50), Cat({Hex("00 00 00 02"), Text("hi"), Fill(0, 27), Fill(0xAB, 123)}),
             &host);
    EXPECT_EQ(2, host.date);
    EXPECT_STREQ("hi", host.text);
    // Types 27 and 28 at 3.50 use descriptors whose type field says 26.
    EXPECT_EQ(26u, At(27, 3, 50)->typeId);
    // The typeId of a descriptor does not tell which type was asked for: type 28 yields 26 at 5.00
    // but 28 at 1.50. Code that needs the requested type must keep it itself.
    EXPECT_EQ(26u, At(28, 5, 0)->typeId);
    EXPECT_EQ(28u, At(28, 1, 50)->typeId);
}

// Type 30 is a bare text. The 1.50 layout puts a 4-byte length in front and no terminator behind;
// the 1.41 layout has no length and ends at the NUL. In both, the limit argument is what stops the
// read.
TEST_F(VQAnswerLayouts, TextStringIsBoundedByWhatArrived) {
    const VQ_TYPEVER* text150 = At(30, 1, 50);
    char host[16] = {};
    // Length 3 with exactly 3 bytes left: accepted.
    FromWire(text150, Cat({Hex("00 00 00 03"), Text("abc")}), &host);
    EXPECT_STREQ("abc", host);
    // Seven bytes go out: the count 3 and three characters, with no NUL after them.
    EXPECT_EQ(Cat({Hex("00 00 00 03"), Text("abc")}), ToWire(text150, host));
    // One more than arrived: refused.
    const Bytes lying = Cat({Hex("00 00 00 04"), Text("abc")});
    std::size_t wireUsed = 0, hostUsed = 0;
    // The last argument is the number of bytes that arrived. Here it is 7, while a length of 4
    // needs 4 + 4 = 8, so the conversion answers VQ_PAST_LIMIT instead of reading the byte behind
    // the buffer.
    EXPECT_EQ(VQ_PAST_LIMIT, VQ_TypeVerNtoh(text150, lying.data(), 0, host, &wireUsed, &hostUsed,
                                            static_cast<std::int64_t>(lying.size())));
    // 1.41: the text and its NUL; none before the limit is refused.
    const Bytes unterminated = Text("abc");
    // With a limit of 3 the search for the NUL ends after "abc". Without that bound it would run
    // on past the end of the buffer.
    EXPECT_EQ(VQ_PAST_LIMIT,
              VQ_TypeVerNtoh(At(30, 1, 41), unterminated.data(), 0, host, &wireUsed, &hostUsed,
                             static_cast<std::int64_t>(unterminated.size())));
    // The view is given its length of 4 so that the NUL belongs to the expected bytes; built from
    // the literal alone it would end at "abc".
    EXPECT_EQ(Text(std::string_view("abc\0", 4)), ToWire(At(30, 1, 41), "abc"));
}

// Host form of type 52: two 10-byte codes and a 4-byte flag, 24 bytes without padding. A 2.50 peer
// receives the 20 bytes of the codes, while 3.50 receives the flag as well.
struct TwoCodes {
    char first[10];
    char second[10];
    std::int32_t flag;
};
static_assert(sizeof(TwoCodes) == 24);

// Records written one after another to a 2.50 peer: one whose flag is set
// is left out and the next lands where it would have been, not at its host
// offset.
TEST_F(VQAnswerLayouts, TwoCodesWithAFlagAreNotSentTo250) {
    // The first record has a flag of 5 and should be left out; the second has 0 and should be
    // sent.
    TwoCodes records[2] = {{"A", "B", 5}, {"C", "D", 0}};
    const VQ_TYPEVER* d = At(52, 2, 50);
    // A filler other than zero makes bytes that were not written distinguishable from the zero
    // padding of the codes.
    Bytes out(60, 0xEE);
    std::size_t hostPos = 0, wirePos = 0;
    // The array base is passed on both turns and the two positions carry the progress. The first
    // call moves hostPos to 24 and leaves wirePos at 0, the second moves them to 48 and 20.
    // Leaving a record out still returns VQ_OK, so a caller must look at wirePos to learn what was
    // written.
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(VQ_OK, d->hton(records, 0, out.data(), &hostPos, &wirePos, VQ_NO_LIMIT));
    EXPECT_EQ(48u, hostPos);
    EXPECT_EQ(20u, wirePos);
    // "C" and "D" stand at offset 0 of the wire; had the wire position followed the host position,
    // they would start at 20 or 24.
    EXPECT_EQ(Cat({Text("C"), Fill(0, 9), Text("D"), Fill(0, 9)}),
              Bytes(out.begin(), out.begin() + 20));
    TwoCodes read{};
    read.flag = 7;
    FromWire(d, Cat({Text("X"), Fill(0, 9), Text("Y"), Fill(0, 9)}), &read);
    EXPECT_EQ(0, read.flag);
    // At 3.50 the same flagged record is sent in full, 10 + 10 + 4 bytes, so the omission belongs
    // to the 2.50 layout and not to the type.
    EXPECT_EQ(24u, ToWire(At(52, 3, 50), &records[0]).size());
}

// Host form of type 49: five 8-byte numbers, 224 bytes of key, hashes and IV, and two more 8-byte
// numbers, 280 bytes with no padding. Old peers send shorter versions of several byte fields.
struct DirectRead {
    std::int64_t TotalTransferSize, CompBlockOffset, CompBlockLength, InitialDataOffset, DataLength;
    unsigned char FileKey[80], SafeKeyHash[64], mdFileHash[64], IV[16];
    std::int64_t Options, ProductVersion;
};
static_assert(sizeof(DirectRead) == 280);

TEST_F(VQAnswerLayouts, BlockRecordsOfOldPeers) {
    // 2.00: the key travels in 16 bytes; the rest of the host field is kept.
    const Bytes at200 = Cat(
        {Fill(0, 28), Fill(0x11, 16), Fill(0x22, 20), Fill(0x33, 20), Fill(0x44, 8), Fill(0, 8)});
    DirectRead block{};
    // The marker 0x99 shows which bytes of the 80-byte field the 2.00 layout touches.
    std::memset(block.FileKey, 0x99, sizeof block.FileKey);
    std::vector<unsigned char> exact(at200);
    std::size_t wireUsed = 0, hostUsed = 0;
    // The converter is called directly on the prepared record with a limit of exactly the 100
    // bytes built above, so it has to finish without needing one more.
    ASSERT_EQ(VQ_OK, VQ_TypeVerNtoh(At(49, 2, 0), exact.data(), 0, &block, &wireUsed, &hostUsed,
                                    static_cast<std::int64_t>(exact.size())));
    EXPECT_EQ(exact.size(), wireUsed);
    // Index 15 is the last of the 16 key bytes taken from the wire. Index 16 still holds the
    // marker, so a reader of such a record must not treat bytes 16 to 79 as sent by the peer.
    EXPECT_EQ(0x11, block.FileKey[15]);
    EXPECT_EQ(0x99, block.FileKey[16]) << "kept";

    struct {
        char name[261];
        std::int64_t modified;
        std::int16_t type;
        std::int64_t size;
    } backup{};
    backup.size = 5;
    // A 1.60 backup record is 1 + 260 name bytes, a 4-byte time and a 2-byte type of 2. There is
    // no size on the wire, so the host field reads as 0.
    FromWire(At(47, 1, 60), Cat({Text("f"), Fill(0, 260), Hex("00 00 00 01 00 02")}), &backup);
    EXPECT_EQ(0, backup.size);
    EXPECT_EQ(2, backup.type);

    unsigned char opaque[134];
    std::memset(opaque, 0x55, sizeof opaque);
    // The 68 bytes from a 2.50 peer fill the front of the 134-byte host block and the rest becomes
    // zero. This differs from the 2.00 key above, where the remainder stays as it was.
    EXPECT_EQ(134u, FromWire(At(46, 2, 50), Fill(0x01, 68), &opaque));
    EXPECT_EQ(0x01, opaque[67]);
    EXPECT_EQ(0, opaque[68]);

    std::int64_t counter = 3;
    // Here the lookup succeeds and the conversion writes nothing, unlike type 47 at 1.41, where
    // the lookup itself is refused.
    EXPECT_TRUE(ToWire(At(53, 2, 0), &counter).empty()) << "nothing below 3.00";
    EXPECT_EQ(Hex("00 00 00 00 00 00 00 03"), ToWire(At(53, 3, 0), &counter));

    // The raw data block is as long as the conversion's length argument.
    unsigned char raw[8] = {1, 2, 3};
    // The third argument decides the size: 3 takes the first three of the eight bytes, and 0 gives
    // an empty result instead of a full block.
    EXPECT_EQ(Hex("01 02 03"), ToWire(At(50, 2, 0), raw, 3));
    EXPECT_TRUE(ToWire(At(50, 2, 0), raw, 0).empty());
}

TEST_F(VQAnswerLayouts, LookupThroughTheInstalledTable) {
    // The comparison is by address: type 42 must hand out the shared descriptor itself, not a copy
    // with the same content.
    EXPECT_EQ(&VQ_TYPEVER4_FILE_HEADER, At(42, 9, 80)) << "type 42 speaks the file header";
    EXPECT_EQ(At(18, 5, 0), At(18, 9, 80)) << "the newest layout serves later peers";
    // These types have no layout even for a 9.80 peer, so the refusal comes from the type and not
    // from a version that is too old.
    for (std::uint64_t type : {23u, 32u, 45u}) {
        const VQ_TYPEVER* d = nullptr;
        const BINVERSIONINFO v = V(9, 80);
        EXPECT_EQ(VQ_REFUSED, VQ_GetTypeVerDescriptor(type, &v, &d)) << type;
    }
    const VQ_TYPEVER* d = nullptr;
    const BINVERSIONINFO v = V(1, 41);
    EXPECT_EQ(VQ_REFUSED, VQ_GetTypeVerDescriptor(47, &v, &d)) << "47 starts at 1.60";
}

}  // namespace

namespace {

// Host form of type 55. Count says how many of the 12 bytes are in use, so the size of the record
// depends on its content.
struct SizedBlob {
    std::int32_t Count;
    unsigned char Bytes[12];
};

TEST_F(VQAnswerLayouts, SizedBlobCountsItsBytesAndRefusesWhatDidNotArrive) {
    SizedBlob host{};
    // The host count is 7, that is 4 bytes of Count plus the 3 it announces, and not the 16 of the
    // whole struct. Code that steps through such records must use the reported size.
    EXPECT_EQ(7u, FromWire(At(55, 9, 80), Hex("00 00 00 03 AA BB CC"), &host));
    EXPECT_EQ(3, host.Count);
    EXPECT_EQ(0xBB, host.Bytes[1]);
    EXPECT_EQ(Hex("00 00 00 03 AA BB CC"), ToWire(At(55, 9, 80), &host));
    SizedBlob empty{};
    // A count of 0 is valid and leaves just the 4-byte count on the wire.
    EXPECT_EQ(Hex("00 00 00 00"), ToWire(At(55, 3, 50), &empty));
    const BINVERSIONINFO old = V(3, 10);
    const VQ_TYPEVER* none = nullptr;
    EXPECT_NE(VQ_OK, VQ_GetTypeVerDescriptor(55, &old, &none));

    // A count past the bytes that arrived, or a negative one, is refused.
    const VQ_TYPEVER* blob = At(55, 9, 80);
    Bytes const shortWire = Hex("00 00 00 09 AA BB");
    std::size_t in = 0, out = 0;
    // A count of 9 would fit the 12-byte host array, so what refuses it is the limit: 6 bytes
    // arrived and 4 + 9 are needed.
    EXPECT_EQ(VQ_PAST_LIMIT, VQ_TypeVerNtoh(blob, shortWire.data(), 0, &host, &in, &out,
                                            static_cast<std::int64_t>(shortWire.size())));
    // Four FF bytes are a count of -1. Taken as an unsigned size it would be enormous, so the sign
    // has to be checked before the count is used as a length.
    Bytes const negative = Hex("FF FF FF FF AA");
    in = out = 0;
    EXPECT_NE(VQ_OK, VQ_TypeVerNtoh(blob, negative.data(), 0, &host, &in, &out,
                                    static_cast<std::int64_t>(negative.size())));
}

TEST_F(VQAnswerLayouts, VersionAndEncryptionInformationAreTheTransportDescriptors) {
    // These types share the descriptors of the transport records, so a change to those layouts
    // also changes what types 56 and 57 put on the wire.
    EXPECT_EQ(&VQ_TYPEVER0_BINVERSIONINFO, At(56, 1, 41));
    EXPECT_EQ(&VQ_TYPEVER4_ENC_INFO, At(57, 9, 80));
    const BINVERSIONINFO old = V(2, 0);
    const VQ_TYPEVER* none = nullptr;
    EXPECT_NE(VQ_OK, VQ_GetTypeVerDescriptor(57, &old, &none));
}

}  // namespace

namespace {

// Reads into a host record as it stands (no clearing first), so that the
// host bytes a layout keeps can be seen.
template <typename T>
void ReadInto(const VQ_TYPEVER* d, const Bytes& bytes, T* host) {
    std::vector<unsigned char> exact(bytes);
    std::size_t wireUsed = 0, hostUsed = 0;
    // ASSERT_EQ returns from this helper but not from the test that called it, so after a failed
    // conversion the caller's own checks still run on a host record that may be partly filled.
    ASSERT_EQ(VQ_OK, VQ_TypeVerNtoh(d, exact.data(), 0, host, &wireUsed, &hostUsed,
                                    static_cast<std::int64_t>(exact.size())));
    EXPECT_EQ(exact.size(), wireUsed);
}

// Host form of type 54. The two names end at 258 and the ids begin at 264. The supervisor's and
// the group's name and id form two parallel pairs, which the layouts for 3.50 and 3.51 can
// exchange on writing.
struct Confirmation {
    char SupervisorName[129];
    char GroupSupervisorName[129];
    std::int64_t SupervisorUserObjectId, GroupSupervisorUserObjectId;
    std::int32_t Action;
    std::int64_t ActionDate;
    char Notes[3700];
};
static_assert(offsetof(Confirmation, SupervisorUserObjectId) == 264);
static_assert(offsetof(Confirmation, Action) == 280);

TEST_F(VQAnswerLayouts, GroupConfirmationGoesTo350AsTheSupervisors) {
    Confirmation byGroup{};
    std::strcpy(byGroup.GroupSupervisorName, "admins");
    // An id of -1 marks the pair that is not in use; the group pair holds the real values, and the
    // Action of 2 set below triggers the exchange.
    byGroup.SupervisorUserObjectId = -1;
    byGroup.GroupSupervisorUserObjectId = 7;
    byGroup.Action = 2;
    byGroup.ActionDate = 3;
    const Bytes tail = Cat({Hex("00 00 00 02 00 00 00 03"), Fill(0, 3700)});
    // The unexchanged form: an empty 28-byte supervisor name, "admins" in the second 28 bytes,
    // then the ids -1 and 7 in 8 bytes apiece.
    const Bytes asGiven = Cat({Fill(0, 28), Text("admins"), Fill(0, 22),
                               Hex("FF FF FF FF FF FF FF FF 00 00 00 00 00 00 00 07"), tail});
    // Both the names and the ids change places, 7 now standing before -1. Exchanging just one of
    // the two would pair the group's name with the wrong id.
    const Bytes asSupervisor = Cat({Text("admins"), Fill(0, 22), Fill(0, 28),
                                    Hex("00 00 00 00 00 00 00 07 FF FF FF FF FF FF FF FF"), tail});
    // The cases hold references to the two images above, which therefore have to outlive the
    // table.
    struct Case {
        int major, minor;
        const Bytes& wire;
    } const cases[] = {{3, 50, asSupervisor}, {3, 51, asSupervisor}, {4, 0, asGiven}};
    for (const Case& c : cases)
        EXPECT_EQ(c.wire, ToWire(At(54, c.major, c.minor), &byGroup)) << c.major << "." << c.minor;
    // The exchange must not be done in place: the same host record is converted again for 4.00 in
    // the loop and for 5.00 further down, and would come out the wrong way round.
    EXPECT_EQ(-1, byGroup.SupervisorUserObjectId) << "the host record is not changed";
    // A confirmation by a supervisor, or any other action, goes out as it is.
    Confirmation bySupervisor = byGroup;
    bySupervisor.Action = 1;
    const Bytes unchanged = ToWire(At(54, 3, 50), &bySupervisor);
    // The comparison stops after 72 bytes, the two 28-byte names and two 8-byte ids, because the
    // Action behind them differs between the two records.
    EXPECT_EQ(Bytes(asGiven.begin(), asGiven.begin() + 72),
              Bytes(unchanged.begin(), unchanged.begin() + 72));
    // Reading a 3.50 record makes no reverse change.
    Confirmation read{};
    FromWire(At(54, 3, 50), asSupervisor, &read);
    // The reader cannot tell that the pairs were exchanged, so the group stays in the supervisor
    // fields and a round trip through 3.50 does not restore the original.
    EXPECT_STREQ("admins", read.SupervisorName);
    EXPECT_EQ(-1, read.GroupSupervisorUserObjectId);

    // A name of 28 or more characters from a 4.00 peer: 27 and a terminator,
    // the rest of the host text zero.
    Confirmation old{};
    // Filling the host text first makes the later zero at its last byte meaningful, since ReadInto
    // does not clear the record.
    std::memset(old.SupervisorName, 'x', sizeof old.SupervisorName);
    ReadInto(At(54, 4, 0), Cat({Fill('n', 28), Fill(0, 28), Fill(0, 16), tail}), &old);
    EXPECT_EQ(std::string(27, 'n'), old.SupervisorName);
    EXPECT_EQ(0, old.SupervisorName[128]);
    // 5.00: the names and notes as variable texts.
    EXPECT_EQ(Cat({Hex("00"), Text("admins"), Hex("00"),
                   Hex("FF FF FF FF FF FF FF FF 00 00 00 00 00 00 00 07"),
                   Hex("00 00 00 02 00 00 00 03 00")}),
              ToWire(At(54, 5, 0), &byGroup));
}

// Host form of type 58. Older layouts leave out EventVersion and Options and shorten the texts, so
// the host offset of a field says nothing about its place on the wire.
struct SafeEvent {
    std::int64_t EventInstanceId;
    std::int32_t SourceId, EventTypeId, EventVersion;
    std::int64_t EventCreationDate, EventExpirationDate;
    char IssuerUserName[129];
    std::int64_t IssuerUserObjectId;
    char IssuerBehalfAgentName[129];
    std::int64_t IssuerBehalfAgentUserObjectId;
    char IssuerClientId[11];
    BINVERSIONINFO IssuerClientVersion;
    char IssuerIP[17];
    std::int32_t Options;
    std::int64_t SafeObjectId;
    char SafeName[29];
    char EventData[4000];
};

TEST_F(VQAnswerLayouts, SafeEventsOfOlderPeers) {
    SafeEvent e{};
    e.EventInstanceId = 1;
    e.SourceId = 2;
    e.EventTypeId = 3;
    e.EventVersion = 4;
    e.EventCreationDate = 5;
    e.EventExpirationDate = 6;
    std::strcpy(e.IssuerUserName, "u");
    e.IssuerUserObjectId = 7;
    e.IssuerBehalfAgentUserObjectId = 8;
    std::strcpy(e.IssuerClientId, "PV");
    // The version travels as four 16-bit parts with the low byte first, 01 00 02 00 03 00 04 00,
    // although the numbers around it have the high byte first.
    e.IssuerClientVersion = V(1, 2, 3, 4);
    std::strcpy(e.IssuerIP, "1.2");
    e.Options = 9;
    e.SafeObjectId = 10;
    std::strcpy(e.SafeName, "S");
    std::strcpy(e.EventData, "d");
    const Bytes numbers = Hex("00 00 00 00 00 00 00 01  00 00 00 02  00 00 00 03");
    const Bytes dates = Hex("00 00 00 00 00 00 00 05  00 00 00 00 00 00 00 06");
    EXPECT_EQ(
        Cat({numbers, Hex("00 00 00 04"), dates, Text("u"), Hex("00"),
             Hex("00 00 00 00 00 00 00 07"), Hex("00"), Hex("00 00 00 00 00 00 00 08"), Text("PV"),
             Hex("00"), Hex("01 00 02 00 03 00 04 00"), Text("1.2"), Hex("00"), Hex("00 00 00 09"),
             Hex("00 00 00 00 00 00 00 0A"), Text("S"), Hex("00"), Text("d"), Hex("00")}),
        ToWire(At(58, 5, 0), &e));
    // 4.00: fixed texts, no iEventVersion or iOptions, 1001 bytes of data.
    const Bytes at400 = ToWire(At(58, 4, 0), &e);
    // The sum is 16 bytes of numbers, 16 of dates, 29 + 8 and 29 + 8 for the two issuers, 11 + 8 +
    // 17 for the client, 8 + 29 for the Safe and 1001 of data.
    EXPECT_EQ(1180u, at400.size());
    // 61 bytes reach to the end of the issuer name: 16 + 16 + 29. The dates follow the numbers
    // directly, which shows that EventVersion is not sent.
    EXPECT_EQ(Cat({numbers, dates, Text("u"), Fill(0, 28)}),
              Bytes(at400.begin(), at400.begin() + 61));
    EXPECT_EQ(680u, ToWire(At(58, 3, 50), &e).size());
    EXPECT_EQ(At(58, 4, 0), At(58, 4, 50));

    // Reading 4.00: the missing numbers are 0, at most 1000 characters of
    // data, and the host bytes behind them keep their content.
    SafeEvent read{};
    // The 77s and the 'k' filler below make a field that was set to 0 distinguishable from one
    // that was left alone.
    read.EventVersion = read.Options = 77;
    std::memset(read.EventData, 'k', sizeof read.EventData);
    std::memset(read.IssuerUserName, 'k', sizeof read.IssuerUserName);
    Bytes wire = at400;
    std::memset(wire.data() + 32, 'i', 29);  // an issuer name without a terminator
    // Offset 179 is where the data begins, 1180 - 1001. All 1001 bytes are filled, so the reader
    // must supply the terminator itself and keeps 1000 characters.
    std::memset(wire.data() + 179, 'z', 1001);
    ReadInto(At(58, 4, 0), wire, &read);
    EXPECT_EQ(0, read.EventVersion);
    EXPECT_EQ(0, read.Options);
    EXPECT_EQ(std::string(28, 'i'), read.IssuerUserName);
    EXPECT_EQ(0, read.IssuerUserName[128]) << "the rest of the host text is zero";
    EXPECT_EQ(std::string(1000, 'z'), std::string(read.EventData, 1000));
    EXPECT_EQ(0, read.EventData[1000]);
    // The two texts are treated differently behind their terminator: the issuer name is zeroed to
    // its end, while the event data keeps what the host held. Code must not take the bytes after
    // the NUL of EventData for zeros.
    EXPECT_EQ('k', read.EventData[1001]) << "kept";
    EXPECT_EQ(10, read.SafeObjectId);

    // 4.60 carries issuer names of at most 28 characters, 5.00 up to 128.
    std::memset(e.IssuerUserName, 'a', 40);
    SafeEvent back{};
    FromWire(At(58, 4, 60), ToWire(At(58, 4, 60), &e), &back);
    // The 40 characters are cut to 28 on the way through 4.60; the same name survives whole
    // through 5.00 below.
    EXPECT_EQ(std::string(28, 'a'), back.IssuerUserName);
    FromWire(At(58, 5, 0), ToWire(At(58, 5, 0), &e), &back);
    EXPECT_EQ(std::string(40, 'a'), back.IssuerUserName);
}

TEST_F(VQAnswerLayouts, SumsTimeStampsAndLdapBranches) {
    // 59 and 60 carry each other's type id; their converters are their own.
    EXPECT_EQ(60u, At(59, 3, 51)->typeId);
    // Since 59 and 60 name each other, choosing a converter again by typeId would read one record
    // with the other's layout.
    EXPECT_EQ(59u, At(60, 9, 80)->typeId);
    struct {
        char SafeName[29];
        std::int64_t FoundFilesSum;
    } sum{"Main", 5};
    EXPECT_EQ(Cat({Text("Main"), Fill(0, 25), Hex("00 00 00 00 00 00 00 05")}),
              ToWire(At(59, 3, 51), &sum));
    struct {
        char SafeName[29];
        std::uint64_t CategoryId;
        char CategoryName[29];
        char CategoryValue[161];
        // The value of CategoryId below, 0xFFFFFFFF, fills the four bytes it has on the wire and
        // is the largest that fits them.
        std::int64_t FoundFilesSum;
    } byValue{"Main", 0xFFFFFFFFu, "kind", "red", 2};
    const Bytes valueWire =
        Cat({Text("Main"), Fill(0, 25), Hex("FF FF FF FF"), Text("kind"), Fill(0, 25), Text("red"),
             Fill(0, 158), Hex("00 00 00 00 00 00 00 02")});
    EXPECT_EQ(valueWire, ToWire(At(60, 3, 51), &byValue));
    decltype(byValue) readValue{};
    EXPECT_EQ(240u, FromWire(At(60, 3, 51), valueWire, &readValue));
    // The 4-byte id is widened without a sign, so FF FF FF FF becomes 4294967295 and not a 64-bit
    // -1.
    EXPECT_EQ(4294967295u, readValue.CategoryId);
    const BINVERSIONINFO before = V(3, 50);
    const VQ_TYPEVER* none = nullptr;
    EXPECT_NE(VQ_OK, VQ_GetTypeVerDescriptor(59, &before, &none));

    struct {
        std::int32_t Id;
        std::int64_t Number, Stamp, Other;
    } stamped{1, 2, 3, 4};
    // The wire form is 4 + 3 * 8 = 28 bytes; the 4 padding bytes the host has after Id do not
    // travel.
    EXPECT_EQ(Hex("00000001 0000000000000002 0000000000000003 0000000000000004"),
              ToWire(At(61, 4, 0), &stamped));

    struct {
        std::int64_t OLBRecordId, ObjectId;
        char ObjectName[129];
        char LDAPDirName[257];
        char LDAPBranchName[1025];
        char LDAPQuery[1025];
        char LDAPGroupMatch[1025];
    } branch{};
    branch.OLBRecordId = 1;
    branch.ObjectId = 2;
    std::strcpy(branch.ObjectName, "o");
    std::strcpy(branch.LDAPDirName, "d");
    std::strcpy(branch.LDAPGroupMatch, "g");
    // The three zero bytes after "d" are its terminator followed by the empty branch name and the
    // empty query, both of which still take one byte.
    EXPECT_EQ(Cat({Hex("0000000000000001 0000000000000002"), Text("o"), Hex("00"), Text("d"),
                   Hex("00 00 00"), Text("g"), Hex("00")}),
              ToWire(At(62, 5, 50), &branch));
    const Bytes at400 = ToWire(At(62, 4, 0), &branch);
    EXPECT_EQ(16u + 29 + 257 + 1025 + 1025, at400.size()) << "no group match";
    // Stale characters are written into the field just before the read, and ReadInto does not
    // clear them, so the empty result must come from the 4.00 layout itself.
    std::memset(branch.LDAPGroupMatch, 'g', 10);
    ReadInto(At(62, 4, 0), at400, &branch);
    EXPECT_STREQ("", branch.LDAPGroupMatch) << "read as empty";
    EXPECT_STREQ("o", branch.ObjectName);
}

}  // namespace

namespace {

// Host form of type 1. Older peers know fewer fields and narrower numbers, so the reader fills the
// gaps: -1 for missing ids, a backslash for a missing location and 0 for Flags.
struct Safe {
    char SafeName[29];
    std::int64_t AccessLevel, Opened, OpenDate, LastUsed;
    std::int16_t FileWasAccessed;
    std::int64_t CurrSafeSize;
    std::uint64_t SafeOptions;
    std::uint16_t DisplayAccessFlagsMask;
    std::int64_t SecondsUntilOpen;
    std::int32_t bNewNotes, bOwnerIsGroup;
    std::int64_t Expdt, OwnerOptions, MaxSafeSize;
    char i18nLocation[129];
    std::int64_t i64SafeObjectId, i64LocationId, xtLastUpdated;
    std::int16_t Flags;
};
static_assert(sizeof(Safe) == 304);

// Sample values that expose narrowing: the size is beyond 32 bits, SafeOptions has more than 16
// bits, and access bit 0x800 has a different value in the older encoding.
Safe ASafe() {
    Safe s{};
    std::strcpy(s.SafeName, "Main");
    s.AccessLevel = 0x800;
    s.LastUsed = 1000;
    s.CurrSafeSize = 5000000000;
    s.SafeOptions = 0x12345;
    s.MaxSafeSize = 9;
    std::strcpy(s.i18nLocation, "\\Loc");
    s.i64SafeObjectId = 4;
    s.i64LocationId = 5;
    s.xtLastUpdated = 6;
    s.Flags = 3;
    return s;
}

TEST_F(VQAnswerLayouts, SafesOfOlderPeers) {
    const Safe safe = ASafe();
    // 4.60: the access level as old bits, SafeOptions in 16 bits, 234 bytes.
    const Bytes at460 = ToWire(At(1, 4, 60), &safe);
    ASSERT_EQ(234u, at460.size());
    // The first 57 bytes are the name (29), four 4-byte numbers, the 2-byte access mark, the size
    // in 8 bytes and the options in 2. 0x800 appears as 2, 5000000000 as 1 2A05F200, and 0x12345
    // loses its top digit.
    EXPECT_EQ(Cat({Text("Main"), Fill(0, 25), Hex("00000002 00000000 00000000 000003E8 0000"),
                   Hex("00000001 2A05F200 2345")}),
              Bytes(at460.begin(), at460.begin() + 57));
    Safe read{};
    Bytes wire = at460;
    // Offset 32 is the low byte of the access level, which starts at 29 with the high byte first.
    wire[32] = 0x01;  // old bit 0x1
    FromWire(At(1, 4, 60), wire, &read);
    // One old bit stands for several new ones: 0x1 is read as 0x380401, so values from old peers
    // cannot be compared with the original host value.
    EXPECT_EQ(0x380401, read.AccessLevel);
    EXPECT_EQ(0x2345u, read.SafeOptions);
    EXPECT_EQ(3, read.Flags);
    FromWire(At(1, 4, 0), ToWire(At(1, 4, 0), &safe), &read);
    EXPECT_EQ(0, read.Flags);
    EXPECT_EQ(6, read.xtLastUpdated);

    // The older layouts, written and read back: what each fills in.
    struct Case {
        int major, minor;
        std::size_t wireSize;
        // Expected values after the round trip. Without its own field, xtLastUpdated comes back as
        // 1000000000, which is LastUsed (1000) times 1000000. A size too large for the layouts of
        // 2.50 and older comes back as 2147483647.
        std::int64_t lastUpdated, ids, size, maxSize;
        const char* location;
    } const cases[] = {
        {3, 51, 224, 1000000000, 4, 5000000000, 9, "\\Loc"},
        {3, 10, 208, 1000000000, -1, 5000000000, 9, "\\Loc"},
        {2, 50, 204, 1000000000, -1, 2147483647, 9, "\\Loc"},
        {2, 0, 75, 1000000000, -1, 2147483647, 9, "\\"},
        {1, 50, 71, 1000000000, -1, 2147483647, 0, "\\"},
    };
    for (const Case& c : cases) {
        const Bytes out = ToWire(At(1, c.major, c.minor), &safe);
        EXPECT_EQ(c.wireSize, out.size()) << c.major << "." << c.minor;
        Safe back{};
        EXPECT_EQ(304u, FromWire(At(1, c.major, c.minor), out, &back));
        EXPECT_EQ(c.lastUpdated, back.xtLastUpdated) << c.major << "." << c.minor;
        EXPECT_EQ(c.ids, back.i64SafeObjectId);
        // The two ids appear together: where the layout carries them they are 4 and 5, otherwise
        // both are -1.
        EXPECT_EQ(c.ids < 0 ? -1 : 5, back.i64LocationId);
        EXPECT_EQ(c.size, back.CurrSafeSize);
        EXPECT_EQ(c.maxSize, back.MaxSafeSize);
        EXPECT_STREQ(c.location, back.i18nLocation);
        EXPECT_EQ(0, back.Flags);
        // Conversion is not symmetric: 0x800 becomes 0x2 on the wire and 0x400C02 on return.
        // Passing a record through an old layout therefore adds access bits.
        EXPECT_EQ(0x400C02, back.AccessLevel) << "0x800 goes out as 0x2, read back upgraded";
    }
    // 1.41: the access level unconverted, in host order.
    const Bytes at141 = ToWire(At(1, 1, 41), &safe);
    // Read with the low byte first, 00 08 00 00 is still 0x800, so this layout skips the
    // translation to old bits that the others in the table apply.
    EXPECT_EQ(Hex("00 08 00 00"), Bytes(at141.begin() + 29, at141.begin() + 33));
}

// Host form of type 3. The four texts end at 318 and the numbers begin at 320, giving 368 bytes,
// which FromWire reports even when the peer sent 66.
struct User {
    char UserName[129], Location[129], FirstName[30], LastName[30];
    std::int64_t Auth, Options, nQuota, nUsedQuota, i64UserObjectId, i64LocationId;
};
static_assert(sizeof(User) == 368);

TEST_F(VQAnswerLayouts, UsersGroupsAndMembersOfOlderPeers) {
    // 1.41: the location without its backslash, quotas -2, ids -1.
    const Bytes at141 =
        Cat({Text("ann"), Fill(0, 26), Text("Main"), Fill(0, 25), Hex("05 00 00 00 06 00 00 00")});
    User user{};
    EXPECT_EQ(368u, FromWire(At(3, 1, 41), at141, &user));
    EXPECT_STREQ("ann", user.UserName);
    // Reading puts a backslash in front of the location, while writing sends the host text as it
    // stands. The image written below therefore differs from the one read by that character.
    EXPECT_STREQ("\\Main", user.Location);
    EXPECT_EQ(5, user.Auth);
    EXPECT_EQ(-2, user.nQuota);
    EXPECT_EQ(-2, user.nUsedQuota);
    EXPECT_EQ(-1, user.i64UserObjectId);
    EXPECT_EQ(-1, user.i64LocationId);
    EXPECT_EQ(Cat({Text("ann"), Fill(0, 26), Text("\\Main"), Fill(0, 24),
                   Hex("05 00 00 00 06 00 00 00")}),
              ToWire(At(3, 1, 41), &user));
    std::strcpy(user.FirstName, "A");
    User back{};
    FromWire(At(3, 1, 50), ToWire(At(3, 1, 50), &user), &back);
    EXPECT_STREQ("", back.FirstName) << "1.50 carries no first name";
    EXPECT_EQ(-1, back.i64UserObjectId);

    // A member read from 1.41 has id -1 and the whole host record.
    struct {
        char UserName[129];
        std::int64_t i64UserObjectId;
    } member{};
    // 136 bytes for the padded name and 8 for the id, although 29 bytes arrived.
    EXPECT_EQ(144u, FromWire(At(5, 1, 41), Cat({Text("bob"), Fill(0, 26)}), &member));
    EXPECT_EQ(-1, member.i64UserObjectId);

    // A user's group: unaligned, 29 bytes below 5.00.
    char group[129] = "admins";
    EXPECT_EQ(Cat({Text("admins"), Fill(0, 23)}), ToWire(At(4, 1, 50), group));
    // The host form of type 4 is a lone character array, so its 129 bytes carry no padding and a
    // following record starts directly behind.
    EXPECT_EQ(129u, FromWire(At(4, 1, 41), Fill('g', 29), &group));
    EXPECT_EQ(std::string(28, 'g'), group);

    // An owner from 1.41: no Safe name on the wire, the access level as it
    // is; from 3.51 converted.
    struct {
        char SafeName[29], UserName[129];
        std::int64_t AccessLevel, Opened, OpenDate, Expdt, Options, i64SafeObjectId,
            i64UserObjectId;
    } owner{};
    EXPECT_EQ(216u,
              FromWire(At(2, 1, 41),
                       Cat({Text("ann"), Fill(0, 26), Hex("01 00 00 00"), Fill(0, 16)}), &owner));
    // From 1.41 the level 1 is stored as it arrived. The same bit read from 3.51 below becomes
    // 0x380401, so the meaning of the host value depends on the version it came from.
    EXPECT_EQ(1, owner.AccessLevel);
    EXPECT_EQ(-1, owner.i64SafeObjectId);
    const Bytes at351 = ToWire(At(2, 3, 51), &owner);
    // Offset 58 lies behind the Safe name and the user name, 29 bytes apiece in this layout.
    EXPECT_EQ(Hex("00 00 00 01"), Bytes(at351.begin() + 58, at351.begin() + 62));
    FromWire(At(2, 3, 51), at351, &owner);
    EXPECT_EQ(0x380401, owner.AccessLevel);
}

// Host form of type 6. The layouts of 2.50 and older carry nothing but the description; the other
// texts then read as empty and the creator id as -1.
struct GroupDetails {
    char i18nDescription[101], i18nLDAPFullDN[1025], i18nLDAPDirName[257], i18nGroupName[129],
        i18nCreatorName[129];
    std::int64_t i64CreatorObjectId;
    char i18nExternalGroupName[129];
    std::int32_t iGroupOptions;
};
static_assert(sizeof(GroupDetails) == 1792);

TEST_F(VQAnswerLayouts, GroupDetailsAndUserSafesOfOlderPeers) {
    GroupDetails details{};
    std::strcpy(details.i18nDescription, "d");
    std::strcpy(details.i18nGroupName, "g");
    details.i64CreatorObjectId = 7;
    details.iGroupOptions = 3;
    GroupDetails back{};
    back.iGroupOptions = 9;
    FromWire(At(6, 4, 0), ToWire(At(6, 4, 0), &details), &back);
    EXPECT_EQ(0, back.iGroupOptions);
    EXPECT_EQ(7, back.i64CreatorObjectId);
    EXPECT_STREQ("g", back.i18nGroupName);
    // 2.50: the description and 257 reserved bytes; 1.41 and 1.50: 4.
    EXPECT_EQ(Cat({Text("d"), Fill(0, 100), Fill(0, 257)}), ToWire(At(6, 2, 50), &details));
    // The description takes 101 bytes in both layouts, but the reserved part has 4 bytes here and
    // 257 at 2.50. Mixing them up would shift the records that follow.
    EXPECT_EQ(Cat({Text("d"), Fill(0, 100), Fill(0, 4)}), ToWire(At(6, 1, 50), &details));
    EXPECT_EQ(1792u,
              FromWire(At(6, 2, 50), Cat({Text("x"), Fill(0, 100), Fill(0xAB, 257)}), &back));
    EXPECT_STREQ("x", back.i18nDescription);
    EXPECT_STREQ("", back.i18nGroupName);
    EXPECT_EQ(-1, back.i64CreatorObjectId);

    struct {
        char SafeName[29];
        std::int64_t AccessLevel, Expdt, SafeOwnershipOptions;
    } userSafe{"S", 0x800, 1, 5}, readSafe{};
    // A 1.50 peer gets the translated bit 0x2 and the expiry date; the ownership options of 5 have
    // no place in this layout.
    EXPECT_EQ(Cat({Text("S"), Fill(0, 28), Hex("00000002 00000001")}),
              ToWire(At(7, 1, 50), &userSafe));
    EXPECT_EQ(56u, FromWire(At(7, 5, 0), ToWire(At(7, 5, 0), &userSafe), &readSafe));
    EXPECT_EQ(0, readSafe.SafeOwnershipOptions);
    EXPECT_EQ(0x800, readSafe.AccessLevel) << "5.00 carries the new bits as they are";
}

}  // namespace

namespace {

// Host form of type 9. The text holds parameters such as "U=" or "/I=" which the layouts for older
// Vaults shorten, cut off or add, so the conversion depends on the message code and options as
// well as on the version.
struct LogSum {
    std::int64_t i64RecordId, i64IssuerUserId, Time, TsMsgCode;
    char TsMsgData[4000];
    std::int64_t i64RelatedObjectIdVec[5];
    char ClientId[11];
    std::int64_t ExternalLogOperationTime;
    std::int32_t iOptions, iUserTypeId;
    char UserTypeName[21];
};
static_assert(sizeof(LogSum) == 4128);

LogSum Entry(std::int64_t code, const std::string& text, std::int32_t options = 0) {
    LogSum e{};
    e.TsMsgCode = code;
    // The text is copied without a terminator; the zeroed record supplies it, provided the text is
    // shorter than the 4000-byte field.
    std::memcpy(e.TsMsgData, text.data(), text.size());
    e.iOptions = options;
    return e;
}

// Reads the low 16 bits of a 4-byte code. In wire order 00 00 01 2B gives 1 * 256 + 43 = 299; in
// host order the first two bytes are used, low byte first.
std::int64_t WireCode(const Bytes& wire, std::size_t at, bool hostOrder = false) {
    return hostOrder ? (wire[at] | wire[at + 1] << 8)
                     : (std::int64_t{wire[at + 2]} << 8 | wire[at + 3]);
}
// Takes the characters from the given offset up to the next NUL, so that NUL must lie within the
// converted bytes.
std::string WireText(const Bytes& wire, std::size_t at) {
    return std::string(reinterpret_cast<const char*>(wire.data() + at));
}

TEST_F(VQAnswerLayouts, LogEntriesForOlderVaults) {
    // Codes the Vault does not know.
    struct Code {
        int major, minor;
        std::int64_t host, wire;
        // Offset of the code on the wire: 20 in the 4.60 and 5.00 layouts, 4 in those of 3.50 and
        // older.
        std::size_t at;
        bool hostOrder;
    } const codes[] = {
        {4, 60, 350, 299, 20, false}, {3, 50, 350, 299, 4, false}, {1, 50, 350, 350, 4, false},
        {1, 50, 294, 50, 4, false},   {1, 50, 295, 51, 4, false},  {1, 41, 350, 299, 4, true},
        {5, 0, 350, 350, 20, false},
    };
    // The replacement is not a simple function of age: 350 becomes 299 for 4.60, 3.50 and 1.41 but
    // passes unchanged at 1.50, where 294 and 295 are renumbered to 50 and 51.
    for (const Code& c : codes) {
        const LogSum e = Entry(c.host, "x");
        EXPECT_EQ(c.wire, WireCode(ToWire(At(9, c.major, c.minor), &e), c.at, c.hostOrder))
            << c.major << "." << c.minor << " code " << c.host;
    }

    // User names behind U= and Ur= cut to 28 characters, the separator being
    // 0x1E when bit 0 of iOptions is set.
    const std::string a30(30, 'a'), b30(30, 'b');
    // This local type hides the helper function of the same name for the rest of the test, which
    // is why the later calls are written wire::Text.
    struct Text {
        std::string host;
        std::int32_t options;
        std::string wire;
    } const texts[] = {
        {"U=" + a30 + "/S=Main", 0, "U=" + a30.substr(2) + "/S=Main"},
        {"S=x/Ur=" + b30, 0, "S=x/Ur=" + b30.substr(2)},
        {"S=x/Ur=" + b30, 1, "S=x/Ur=" + b30},
        {"S=x\x1eUr=" + b30, 1, "S=x\x1eUr=" + b30.substr(2)},
    };
    // The texts begin at offset 24, after the code. In the third case the option selects 0x1E as
    // separator, so "/Ur=" is plain text and the name keeps its 30 characters.
    for (const Text& t : texts) {
        const LogSum e = Entry(5, t.host, t.options);
        EXPECT_EQ(t.wire, WireText(ToWire(At(9, 4, 50), &e), 24)) << t.host;
    }
    const LogSum current = Entry(5, "U=" + a30);
    EXPECT_EQ("U=" + a30, WireText(ToWire(At(9, 5, 0), &current), 24)) << "5.00 unchanged";

    // Parameters a 3.51 Vault does not take end the text; read back from it,
    // the text ends with the empty tag.
    const LogSum named = Entry(295, "F=a/I=7/N=line");
    const Bytes at351 = ToWire(At(9, 3, 51), &named);
    EXPECT_EQ("F=a/I=7", WireText(at351, 24));
    // Index 11 of the uncut text would be the 'i' of "line". A zero there shows that the text was
    // cleared beyond its end and not merely terminated.
    EXPECT_EQ(0, at351[24 + 7 + 4]) << "nothing of the cut parameters travels";
    LogSum read{};
    FromWire(At(9, 3, 51), at351, &read);
    EXPECT_EQ(295, read.TsMsgCode);
    EXPECT_STREQ("F=a/I=7/N=", read.TsMsgData);
    FromWire(At(9, 3, 50), ToWire(At(9, 3, 50), &named), &read);
    // At 3.50 the cut comes earlier, before "/I=", so two empty tags are appended on reading and
    // the value 7 is lost.
    EXPECT_STREQ("F=a/I=/N=", read.TsMsgData);
    EXPECT_EQ(-1, read.i64RecordId);
    EXPECT_EQ(-1, read.i64RelatedObjectIdVec[4]);
    EXPECT_EQ(0, read.iOptions);

    // A 1.41 entry of code 98 with 127 characters: "/I=" replaces the last
    // four.
    const std::string t127(127, 't');
    const Bytes at141 = Cat({Hex("01 00 00 00 62 00 00 00"), wire::Text(t127), Fill(0, 2)});
    EXPECT_EQ(4128u, FromWire(At(9, 1, 41), at141, &read));
    EXPECT_EQ(98, read.TsMsgCode);
    // Adding three characters to 127 would give 130, more than the 129-byte text field this peer
    // uses; the result is 123 + 3 = 126 characters.
    EXPECT_EQ(std::string(123, 't') + "/I=", read.TsMsgData);
    // A short one takes the tag behind it; 4.00 reads the text as it is.
    FromWire(At(9, 1, 41), Cat({Hex("01 00 00 00 62 00 00 00"), wire::Text("ab"), Fill(0, 127)}),
             &read);
    EXPECT_STREQ("ab/I=", read.TsMsgData);
    const LogSum plain = Entry(98, "ab");
    FromWire(At(9, 4, 0), ToWire(At(9, 4, 0), &plain), &read);
    // The same code 98 gains no tag at 4.00, so the addition depends on the version as well as on
    // the code.
    EXPECT_STREQ("ab", read.TsMsgData);
}

}  // namespace

namespace {

TEST_F(VQAnswerLayouts, NumberedTextsAndPicturesOf141And150) {
    struct {
        std::int64_t number, date;
        char text[29];
        std::int64_t other;
    } numbered{1, 2, "t", 3};
    EXPECT_EQ(Cat({Hex("00000001 00000002"), Text("t"), Fill(0, 28), Hex("00000003")}),
              ToWire(At(10, 1, 50), &numbered));
    // The 1.41 and 1.50 images have the same 41 bytes of fields in the same order and differ in
    // the byte order of the three numbers.
    EXPECT_EQ(Cat({Hex("01000000 02000000"), Text("t"), Fill(0, 28), Hex("03000000")}),
              ToWire(At(10, 1, 41), &numbered));
    EXPECT_EQ(At(10, 1, 50), At(10, 9, 80)) << "the 1.50 layout serves later peers";
    struct {
        char UserName[29];
        std::int64_t LastUpdateDate;
    } picture{}, back{};
    std::strcpy(picture.UserName, "ann");
    picture.LastUpdateDate = 5;
    const Bytes at141 = ToWire(At(14, 1, 41), &picture);
    EXPECT_EQ(Cat({Text("ann"), Fill(0, 26), Hex("05000000")}), at141);
    // The host record takes 40 bytes, the name padded to 32 and the 8-byte date, against 33 on the
    // wire.
    EXPECT_EQ(40u, FromWire(At(14, 1, 41), at141, &back));
    EXPECT_EQ(5, back.LastUpdateDate);
    for (std::uint64_t type : {11u, 15u}) {
        const VQ_TYPEVER* d = nullptr;
        const BINVERSIONINFO v = V(9, 80);
        EXPECT_EQ(VQ_REFUSED, VQ_GetTypeVerDescriptor(type, &v, &d)) << type;
    }
}

}  // namespace

namespace {

TEST_F(VQAnswerLayouts, FlagsAndRules) {
    std::int32_t flag = 1;
    // The 32-bit host flag travels in 2 bytes, high byte first.
    EXPECT_EQ(Hex("00 01"), ToWire(At(37, 4, 0), &flag));
    EXPECT_EQ(Fill(0, 1807), ToWire(At(37, 2, 50), &flag)) << "reserved bytes in its place";
    flag = 7;
    // The 1807 bytes are passed over without being read as a value: 0xAB throughout still yields
    // 0, and the 7 set before does not survive.
    EXPECT_EQ(4u, FromWire(At(37, 3, 50), Fill(0xAB, 1807), &flag));
    EXPECT_EQ(0, flag);
    // A 1.50 peer takes none: both converters refuse and move nothing.
    const VQ_TYPEVER* old = At(37, 1, 50);
    Bytes wire(4);
    std::size_t hostPos = 0, wirePos = 0;
    // The lookup found a descriptor for this peer, so the refusal becomes visible when a converter
    // is called. Code that checks the lookup alone would miss it.
    EXPECT_EQ(VQ_REFUSED, old->hton(&flag, 0, wire.data(), &hostPos, &wirePos, VQ_NO_LIMIT));
    EXPECT_EQ(VQ_REFUSED, old->ntoh(wire.data(), 0, &flag, &wirePos, &hostPos, 4));
    // Positions left where they were let a caller go on with another record after the refusal.
    EXPECT_EQ(0u, hostPos + wirePos);

    struct {
        char szTemplateName[129];
        std::int32_t iTemplateQueryOrder, iOptions;
    } rule{}, back{};
    std::memset(rule.szTemplateName, 'r', 40);
    rule.iTemplateQueryOrder = 2;
    rule.iOptions = 3;
    // 28 characters, the terminator and two 4-byte numbers make 37 bytes. The 5.00 form below
    // keeps the 40 characters and takes 49.
    EXPECT_EQ(Cat({Fill('r', 28), Hex("00 00000002 00000003")}), ToWire(At(38, 4, 0), &rule));
    EXPECT_EQ(Cat({Fill('r', 40), Hex("00 00000002 00000003")}), ToWire(At(38, 5, 0), &rule));
    EXPECT_EQ(140u, FromWire(At(38, 4, 0), ToWire(At(38, 4, 0), &rule), &back));
    EXPECT_EQ(std::string(28, 'r'), back.szTemplateName);
    EXPECT_EQ(3, back.iOptions);
}

}  // namespace

namespace {

// Host form of type 34. Later layouts add fields step by step: the id is carried at 3.51 but not
// at 1.50, and the options are carried at 9.80 but not at 3.51.
struct Location {
    char i18nLocation[129];
    std::int64_t nQuota, nUsedQuota, i64LocationId;
    std::int32_t iOptions;
};
static_assert(sizeof(Location) == 168);

TEST_F(VQAnswerLayouts, LocationsAndFileCategoriesOfOlderPeers) {
    Location location{};
    EXPECT_EQ(168u, FromWire(At(34, 1, 41), Cat({Text("Main"), Fill(0, 25)}), &location));
    EXPECT_STREQ("\\Main", location.i18nLocation);
    EXPECT_EQ(-2, location.nQuota);
    EXPECT_EQ(-2, location.nUsedQuota);
    EXPECT_EQ(-1, location.i64LocationId);
    EXPECT_EQ(0, location.iOptions);
    // The backslash added on reading is sent back, so the image has "\Main" and 24 zeros where
    // "Main" and 25 had arrived.
    EXPECT_EQ(Cat({Text("\\Main"), Fill(0, 24)}), ToWire(At(34, 1, 41), &location));
    location.i64LocationId = 4;
    location.iOptions = 5;
    Location back{};
    FromWire(At(34, 1, 50), ToWire(At(34, 1, 50), &location), &back);
    EXPECT_EQ(-1, back.i64LocationId);
    EXPECT_EQ(0, back.iOptions);
    FromWire(At(34, 3, 51), ToWire(At(34, 3, 51), &location), &back);
    EXPECT_EQ(4, back.i64LocationId);
    EXPECT_EQ(0, back.iOptions);
    FromWire(At(34, 9, 80), ToWire(At(34, 9, 80), &location), &back);
    EXPECT_EQ(5, back.iOptions);

    // A 3.50 category carries 500 characters of valid values; the host bytes
    // behind them keep their content.
    struct {
        std::uint64_t Id;
        std::int64_t UseCount;
        std::int32_t Type;
        std::uint64_t Options;
        char Name[29], ValidValues[4001], DefaultValue[161];
    } category{}, read{};
    category.Id = 1;
    std::memset(category.ValidValues, 'v', 500);
    std::strcpy(category.DefaultValue, "d");
    const Bytes at350 = ToWire(At(39, 3, 50), &category);
    // Four numbers in 4 bytes apiece, although three of them are 64 bits wide in the host, then
    // texts of 29, 501 and 161 bytes: 707 in total.
    EXPECT_EQ(4u * 4 + 29 + 501 + 161, at350.size());
    std::memset(read.ValidValues, 'k', sizeof read.ValidValues);
    ReadInto(At(39, 3, 50), at350, &read);
    EXPECT_EQ(std::string(500, 'v'), read.ValidValues);
    // Index 500 holds the terminator, so 501 is the first byte the 3.50 layout does not own. The
    // rest of the 4001-byte field must not be taken as sent by the peer.
    EXPECT_EQ('k', read.ValidValues[501]) << "kept";
    EXPECT_STREQ("d", read.DefaultValue);

    struct {
        std::uint64_t Id;
        std::int64_t Options;
        char Name[29], Value[161];
    } fileCategory{7, 1, "kind", "red"};
    EXPECT_EQ(Cat({Hex("00000007 00000001"), Text("kind"), Fill(0, 25), Text("red"), Fill(0, 158)}),
              ToWire(At(41, 1, 50), &fileCategory));
    // From 198 bytes in the fixed form to 17 here: the two numbers stay the same and the texts
    // shrink to their characters and a NUL.
    EXPECT_EQ(Cat({Hex("00000007 00000001"), Text("kind"), Hex("00"), Text("red"), Hex("00")}),
              ToWire(At(41, 4, 60), &fileCategory));
    struct {
        std::int32_t bEnabled;
        std::int64_t Options;
    } general{1, 2};
    EXPECT_EQ(Hex("00000001 00000002"), ToWire(At(40, 1, 50), &general));
}

}  // namespace

namespace {

// Host form of type 33. Layouts before 3.50 send a two-valued flag in place of iRequestState and
// leave out most of the fields from i64SafeObjectId on.
struct Request {
    std::int64_t ReqId;
    char Req[4100], Reserved[2], UserName[129], szReqNote[3700];
    std::int64_t i64SafeObjectId, i64UserObjectId;
    std::int32_t iObjectType;
    char i18nSafeName[29], i18nFullFileName[171];
    std::int32_t iRequestState, iInvalidReason, iConfirmersCount, iRejectersCount, iLeftCount;
    std::int64_t ttCreationDate, ttExpirationDate, ttLastExecuteDate;
    std::int32_t iRequestType;
    std::int64_t ttRequestUsableFrom, ttRequestUsableTo;
    std::uint64_t FileNumber;
};
static_assert(offsetof(Request, iRequestState) == 8164);
static_assert(sizeof(Request) == 8240);

TEST_F(VQAnswerLayouts, RequestsOfOlderPeersCarryAStateFlag) {
    // make_unique value-initialises the record, so fields not set here start as zero; the 8 KB
    // records also stay off the stack.
    auto request = std::make_unique<Request>();
    std::strcpy(request->Req, "why");
    std::strcpy(request->szReqNote, "note");
    std::strcpy(request->i18nSafeName, "Main");
    request->i64SafeObjectId = 9;
    request->iConfirmersCount = 2;
    request->ttCreationDate = 5;
    request->FileNumber = 11;
    auto back = std::make_unique<Request>();
    struct Case {
        std::int32_t state;
        unsigned char flag;
        // Four states are folded into one flag: 0 and 1 go out as 0 and return as 1, 2 and 3 go
        // out as 1 and return as 2. States 0 and 3 are therefore lost on the way.
        std::int32_t readBack;
    } const cases[] = {{0, 0, 1}, {1, 0, 1}, {2, 1, 2}, {3, 1, 2}};
    const BINVERSIONINFO v31087 = V(3, 10, 87);
    // The lookup is made directly because At takes no third version part, and the layout under
    // test belongs to 3.10.87.
    const VQ_TYPEVER* at31087 = Lookup(33, &v31087);
    for (const Case& c : cases) {
        request->iRequestState = c.state;
        const Bytes wire = ToWire(at31087, request.get());
        ASSERT_EQ(7903u, wire.size());
        // The flag follows the 4-byte request id and the 4100-byte text, so it occupies offsets
        // 4104 to 4107 with the value in the last byte.
        EXPECT_EQ(Cat({Hex("00 00 00"), Fill(c.flag, 1)}),
                  Bytes(wire.begin() + 4104, wire.begin() + 4108))
            << "state " << c.state;
        EXPECT_EQ(8240u, FromWire(at31087, wire, back.get()));
        EXPECT_EQ(c.readBack, back->iRequestState) << "state " << c.state;
        EXPECT_STREQ("note", back->szReqNote);
        // Missing ids read as 0 in this type, whereas the Safe, user and location records use -1.
        // A check for an absent id has to know which type it looks at.
        EXPECT_EQ(0, back->i64SafeObjectId);
        EXPECT_STREQ("", back->i18nSafeName);
        EXPECT_EQ(0, back->iConfirmersCount);
        EXPECT_EQ(0, back->ttCreationDate);
        EXPECT_EQ(0u, back->FileNumber);
    }
    // 1.50: no note either way.
    const Bytes at150 = ToWire(At(33, 1, 50), request.get());
    EXPECT_EQ(4303u, at150.size());
    FromWire(At(33, 1, 50), at150, back.get());
    EXPECT_STREQ("", back->szReqNote);
    EXPECT_STREQ("why", back->Req);
    // FileNumber travels from 3.51 on.
    FromWire(At(33, 3, 50), ToWire(At(33, 3, 50), request.get()), back.get());
    EXPECT_EQ(0u, back->FileNumber);
    EXPECT_EQ(9, back->i64SafeObjectId);
    FromWire(At(33, 3, 51), ToWire(At(33, 3, 51), request.get()), back.get());
    EXPECT_EQ(11u, back->FileNumber);
    const BINVERSIONINFO old = V(1, 41);
    const VQ_TYPEVER* none = nullptr;
    // The oldest layout shown for this type is the one for 1.50; for 1.41 the lookup fails and
    // there is no converter to call.
    EXPECT_NE(VQ_OK, VQ_GetTypeVerDescriptor(33, &old, &none));
}

}  // namespace
