// Layouts of the answer record types 1 to 9, one per (type, version slot).
#include "Owbglbl/BinVersionInfo.h"
#include "Owbglbl/VQRecordLayout.h"
#include "OwbglblWire/VQAnswerLayoutKinds.h"
#include "OwbglblWire/VQAnswerRecordLayouts.h"
#include "OwbglblWire/VQConverterRoutines.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string_view>

namespace {
using Byte = unsigned char;
using namespace vq_layout;

// A few wider host fields travel to older peers as their low bytes (a
// 64-bit field read as a 16-bit one and zero-extended), which takes the
// low bytes first.
static_assert(std::endian::native == std::endian::little);

// Fill pattern for 64-bit host fields a layout does not carry. With all bits set, a signed field
// reads as -1, and kMinusTwo, with only the lowest bit clear, reads as -2.
constexpr std::uint64_t kMinusOne = ~std::uint64_t{0};
constexpr std::uint64_t kMinusTwo = ~std::uint64_t{1};

// Shifts the value out byte by byte, so the result does not depend on host byte order: 299 (0x12B)
// becomes 00 00 01 2B. The caller must provide four writable bytes.
void PutBigEndian32(Byte* wire, std::uint32_t value) {
    wire[0] = static_cast<Byte>(value >> 24);
    wire[1] = static_cast<Byte>(value >> 16);
    wire[2] = static_cast<Byte>(value >> 8);
    wire[3] = static_cast<Byte>(value);
}

// ---- 1 SafesListOutputNG --------------------------------------------------
struct SafeRecord {
    // The members mirror the host image that the steps below walk through, and only their offsets
    // and the total size are used. The 29 name bytes are followed by 3 of padding, so AccessLevel
    // starts at 32, LastUsed at 56 and i18nLocation at 136.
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
// Flags ends at byte 298, and the 8-byte alignment rounds that up to 304. A member changed here
// without changing the layouts would move the offsets that OldSafeOnReading writes to.
static_assert(sizeof(SafeRecord) == 304);

// What the older layouts fill in on reading beyond plain values.
enum : int { kLastUpdatedFromLastUsed = 1, kLocationIsBackslash = 2 };

VQ_STATUS OldSafeOnReading(const VQ_RECORD_CONTEXT& c) {
    if (c.direction != VQ_DIRECTION::NetToHost || c.destination == nullptr || c.source == nullptr)
        return VQ_OK;
    Byte* host = c.destination + c.destinationStart;
    if ((c.param & kLastUpdatedFromLastUsed) != 0) {
        std::int64_t lastUsed = 0;
        // The record starts at an arbitrary byte offset in the buffer, so the numbers are copied
        // with memcpy instead of being read through a pointer that might be misaligned.
        std::memcpy(&lastUsed, host + offsetof(SafeRecord, LastUsed), sizeof lastUsed);
        // LastUsed counts seconds and xtLastUpdated microseconds, so 10 becomes 10000000.
        // Multiplying as unsigned makes an absurdly large value from the wire wrap around, where a
        // signed overflow would be undefined behaviour.
        std::int64_t const microseconds =
            static_cast<std::int64_t>(static_cast<std::uint64_t>(lastUsed) * 1000000u);
        std::memcpy(host + offsetof(SafeRecord, xtLastUpdated), &microseconds, sizeof microseconds);
    }
    // Only the first character is set. The other 128 bytes keep what the host-only step for the
    // location put there.
    if ((c.param & kLocationIsBackslash) != 0)
        host[offsetof(SafeRecord, i18nLocation)] = '\\';
    return VQ_OK;
}

// The fields of 4.60, with the parts that differ between older layouts as
// parameters.
constexpr VQ_STEP kSafeOptionsAsUShort[] = {VQ_Field(USHORT), VQ_HostOnly(6)};
// Each flag decides whether one part of the record is on the wire or exists on the host only,
// except Size32, which picks the kind for CurrSafeSize. Both choices for a field must cover the
// same host bytes, otherwise every later field would land at a wrong offset.
template <bool Size32, bool MaxSize, bool Location, bool Ids, bool LastUpdated, bool Flags>
constexpr auto SafeSteps() {
    // There are 20 host fields but 21 steps, because SafeOptions takes two.
    std::array<VQ_STEP, 21> s{};
    std::size_t n = 0;
    s[n++] = VQ_Field(CHAR, 29);
    s[n++] = VQ_Field(OLD_ACCESS_LEVEL);
    s[n++] = VQ_Field(LONG);
    s[n++] = VQ_Field(TIME_T);
    s[n++] = VQ_Field(TIME_T);
    s[n++] = VQ_Field(SHORT);
    s[n++] = Size32 ? VQ_Field(SAFE_SIZE_32) : VQ_Field(INT64);
    // SafeOptions is 8 bytes on the host, of which 2 travel and 6 are host-only. Bits above the
    // lowest 16 are lost on writing: 0x12345 arrives as 0x2345.
    for (const VQ_STEP& step : kSafeOptionsAsUShort)
        s[n++] = step;
    s[n++] = VQ_Field(USHORT);
    s[n++] = VQ_Field(LONG);
    s[n++] = VQ_Field(BOOL);
    s[n++] = VQ_Field(BOOL);
    s[n++] = VQ_Field(TIME_T);
    s[n++] = VQ_Field(LONG);
    s[n++] = MaxSize ? VQ_Field(LONG) : VQ_HostOnly(8, 8);
    s[n++] = Location ? VQ_Field(CHAR, 129) : VQ_HostOnly(129);
    // The two object ids share one flag. A peer without them leaves both at -1 on the host, which
    // keeps them distinct from an id of 0.
    s[n++] = Ids ? VQ_Field(INT64) : VQ_HostOnly(8, 8, kMinusOne);
    s[n++] = Ids ? VQ_Field(INT64) : VQ_HostOnly(8, 8, kMinusOne);
    s[n++] = LastUpdated ? VQ_Field(XPATIME) : VQ_HostOnly(8, 8);
    s[n++] = Flags ? VQ_Field(SHORT) : VQ_HostOnly(2, 2);
    // This runs only in the compiler. Too few steps reach the throw and too many index past the
    // array, and either one ends the constant evaluation, so a miscounted layout does not build.
    if (n != s.size())
        throw "every step of the layout is set";  // stops the constant evaluation
    return s;
}
// Here all 20 fields travel, one step each. SafeOptions goes as a single ULONG instead of the
// split low 16 bits, and the name and location are VARCHAR instead of fixed-width CHAR.
constexpr VQ_STEP kSafe5_00[] = {
    VQ_Field(VARCHAR, 29),  VQ_Field(LONG),  VQ_Field(LONG),   VQ_Field(TIME_T),  VQ_Field(TIME_T),
    VQ_Field(SHORT),        VQ_Field(INT64), VQ_Field(ULONG),  VQ_Field(USHORT),  VQ_Field(LONG),
    VQ_Field(BOOL),         VQ_Field(BOOL),  VQ_Field(TIME_T), VQ_Field(LONG),    VQ_Field(LONG),
    VQ_Field(VARCHAR, 129), VQ_Field(INT64), VQ_Field(INT64),  VQ_Field(XPATIME), VQ_Field(SHORT),
};
// Going down this list, each layout differs from the one above in exactly one flag: Flags,
// LastUpdated and Ids go first, then the size narrows, then Location and MaxSize go. The flags are
// positional, so check them against the template's parameter order when adding a version.
constexpr auto kSafe4_60 = SafeSteps<false, true, true, true, true, true>();
constexpr auto kSafe4_00 = SafeSteps<false, true, true, true, true, false>();
constexpr auto kSafe3_51 = SafeSteps<false, true, true, true, false, false>();
constexpr auto kSafe3_10 = SafeSteps<false, true, true, false, false, false>();
constexpr auto kSafe2_50 = SafeSteps<true, true, true, false, false, false>();
constexpr auto kSafe2_00 = SafeSteps<true, true, false, false, false, false>();
constexpr auto kSafe1_50 = SafeSteps<true, false, false, false, false, false>();
// The last seven steps are host-only, so nothing from OwnerOptions onward is on this wire.
constexpr VQ_STEP kSafe1_41[] = {
    VQ_Field(CHAR, 29),
    VQ_Field(LONGBE),
    VQ_Field(LONGBE),
    VQ_Field(LONGBE),
    VQ_Field(LONGBE),
    VQ_Field(SHORTBE),
    VQ_Field(LONGBE),
    VQ_Field(SHORTBE),
    VQ_Field(SHORTBE),
    VQ_Field(LONGBE),
    VQ_Field(LONGBE),
    VQ_Field(LONGBE),
    VQ_Field(LONGBE),
    VQ_HostOnly(8, 8),
    VQ_HostOnly(8, 8),
    VQ_HostOnly(129),
    VQ_HostOnly(8, 8, kMinusOne),
    VQ_HostOnly(8, 8, kMinusOne),
    VQ_HostOnly(8, 8),
    VQ_HostOnly(2, 2),
};
// These masks must agree with the step lists: the first is for layouts that lack xtLastUpdated,
// the second for those that lack the location as well.
constexpr int kOldSafe = kLastUpdatedFromLastUsed;
constexpr int kOldestSafe = kLastUpdatedFromLastUsed | kLocationIsBackslash;
constexpr VQ_LAYOUT kSafeLayout5_00{kSafe5_00};
constexpr VQ_LAYOUT kSafeLayout4_60{kSafe4_60};
constexpr VQ_LAYOUT kSafeLayout4_00{kSafe4_00};
// From here down xtLastUpdated is not on the wire, so the reading hook has to derive it. 4.00 and
// 4.60 carry the field and need no hook, which would overwrite the received value.
constexpr VQ_LAYOUT kSafeLayout3_51{kSafe3_51, 8, 8, OldSafeOnReading, kOldSafe};
constexpr VQ_LAYOUT kSafeLayout3_10{kSafe3_10, 8, 8, OldSafeOnReading, kOldSafe};
constexpr VQ_LAYOUT kSafeLayout2_50{kSafe2_50, 8, 8, OldSafeOnReading, kOldSafe};
// The location left the wire with this layout, hence the mask with both bits.
constexpr VQ_LAYOUT kSafeLayout2_00{kSafe2_00, 8, 8, OldSafeOnReading, kOldestSafe};
constexpr VQ_LAYOUT kSafeLayout1_50{kSafe1_50, 8, 8, OldSafeOnReading, kOldestSafe};
constexpr VQ_LAYOUT kSafeLayout1_41{kSafe1_41, 8, 8, OldSafeOnReading, kOldestSafe};

// ---- 2 OwnersListOutputNG -------------------------------------------------
constexpr VQ_STEP kOwner5_00[] = {
    VQ_Field(VARCHAR, 29), VQ_Field(VARCHAR, 129), VQ_Field(LONG),
    VQ_Field(LONG),        VQ_Field(TIME_T),       VQ_Field(TIME_T),
    VQ_Field(LONG),        VQ_Field(INT64),        VQ_Field(INT64),
};
// The second text is 129 bytes on the host but 29 on this wire, so it is split into a 29-byte
// field and 100 host-only bytes. The last wire byte is a NUL, which leaves 28 characters: a
// 40-character name goes out as its first 28. The same pair of steps recurs in the layouts below.
constexpr VQ_STEP kOwner3_51[] = {
    VQ_Field(CHAR, 29), VQ_NulAt(VQ_Field(CHAR, 29)),
    VQ_HostOnly(100),   VQ_Field(OLD_ACCESS_LEVEL),
    VQ_Field(LONG),     VQ_Field(TIME_T),
    VQ_Field(TIME_T),   VQ_Field(LONG),
    VQ_Field(INT64),    VQ_Field(INT64),
};
// Same as 3.51 except that the two trailing ids stay off the wire and read as -1.
constexpr VQ_STEP kOwner1_50[] = {
    VQ_Field(CHAR, 29),
    VQ_NulAt(VQ_Field(CHAR, 29)),
    VQ_HostOnly(100),
    VQ_Field(OLD_ACCESS_LEVEL),
    VQ_Field(LONG),
    VQ_Field(TIME_T),
    VQ_Field(TIME_T),
    VQ_Field(LONG),
    VQ_HostOnly(8, 8, kMinusOne),
    VQ_HostOnly(8, 8, kMinusOne),
};
// The first text is host-only here, so the wire record begins with the second one.
constexpr VQ_STEP kOwner1_41[] = {
    VQ_HostOnly(29),
    VQ_NulAt(VQ_Field(CHAR, 29)),
    VQ_HostOnly(100),
    VQ_Field(LONGBE),
    VQ_Field(LONGBE),
    VQ_Field(LONGBE),
    VQ_Field(LONGBE),
    VQ_Field(LONGBE),
    VQ_HostOnly(8, 8, kMinusOne),
    VQ_HostOnly(8, 8, kMinusOne),
};
// None of the owner layouts needs a reading hook, since whatever they omit is filled with
// constants by the steps themselves.
constexpr VQ_LAYOUT kOwnerLayout5_00{kOwner5_00};
constexpr VQ_LAYOUT kOwnerLayout3_51{kOwner3_51};
constexpr VQ_LAYOUT kOwnerLayout1_50{kOwner1_50};
constexpr VQ_LAYOUT kOwnerLayout1_41{kOwner1_41};

// ---- 3 UsersListOutputNG --------------------------------------------------
constexpr std::size_t kUserLocation = 129;  // host offset of Location

// 1.41 carries the location without its leading backslash: reading puts
// one before the 29 wire bytes; writing sends the host text's first 28
// bytes, the backslash included, and a NUL.
VQ_STATUS OldestUserOnReading(const VQ_RECORD_CONTEXT& c) {
    // Writes the single byte that the reading steps of kUser1_41 leave free in front of the
    // received text. On writing it must do nothing, because the destination is then the wire
    // buffer and not a host record.
    if (c.direction == VQ_DIRECTION::NetToHost && c.destination != nullptr && c.source != nullptr)
        c.destination[c.destinationStart + kUserLocation] = '\\';
    return VQ_OK;
}

// The first text takes 129 bytes and the second follows directly, since characters need no
// padding. That is where kUserLocation gets its value.
constexpr VQ_STEP kUser5_00[] = {
    VQ_Field(VARCHAR, 129), VQ_Field(VARCHAR, 129), VQ_Field(VARCHAR, 30), VQ_Field(VARCHAR, 30),
    VQ_Field(LONG),         VQ_Field(LONG),         VQ_Field(LONG),        VQ_Field(LONG),
    VQ_Field(INT64),        VQ_Field(INT64),
};
constexpr VQ_STEP kUser3_51[] = {
    VQ_NulAt(VQ_Field(CHAR, 29)),
    VQ_HostOnly(100),
    VQ_Field(CHAR, 129),
    VQ_Field(CHAR, 30),
    VQ_Field(CHAR, 30),
    VQ_Field(LONG),
    VQ_Field(LONG),
    VQ_Field(LONG),
    VQ_Field(LONG),
    VQ_Field(INT64),
    VQ_Field(INT64),
};
// Same as 3.51, but the two ids are not sent and read as -1.
constexpr VQ_STEP kUser2_00[] = {
    VQ_NulAt(VQ_Field(CHAR, 29)),
    VQ_HostOnly(100),
    VQ_Field(CHAR, 129),
    VQ_Field(CHAR, 30),
    VQ_Field(CHAR, 30),
    VQ_Field(LONG),
    VQ_Field(LONG),
    VQ_Field(LONG),
    VQ_Field(LONG),
    VQ_HostOnly(8, 8, kMinusOne),
    VQ_HostOnly(8, 8, kMinusOne),
};
// The two 30-byte texts are dropped from the wire as well, yet they keep their host-only steps so
// that the numbers behind them stay at their offsets.
constexpr VQ_STEP kUser1_50[] = {
    VQ_NulAt(VQ_Field(CHAR, 29)),
    VQ_HostOnly(100),
    VQ_Field(CHAR, 129),
    VQ_HostOnly(30),
    VQ_HostOnly(30),
    VQ_Field(LONG),
    VQ_Field(LONG),
    VQ_Field(LONG),
    VQ_Field(LONG),
    VQ_HostOnly(8, 8, kMinusOne),
    VQ_HostOnly(8, 8, kMinusOne),
};
// The location needs different steps per direction, but both must advance the host by 129 bytes: 1
// + 29 + 99 on reading, 29 + 100 on writing. If the sums differed, the numbers behind it would be
// misplaced in one direction. The third and fourth numbers are not sent and read as -2, not the -1
// used for the ids.
constexpr VQ_STEP kUser1_41[] = {
    VQ_NulAt(VQ_Field(CHAR, 29)),
    VQ_HostOnly(100),
    VQ_OnReading(VQ_HostOnly(1)),
    VQ_OnReading(VQ_Field(CHAR, 29)),
    VQ_OnReading(VQ_HostOnly(99)),
    VQ_OnWriting(VQ_NulAt(VQ_Field(CHAR, 29))),
    VQ_OnWriting(VQ_HostOnly(100)),
    VQ_HostOnly(30),
    VQ_HostOnly(30),
    VQ_Field(LONGBE),
    VQ_Field(LONGBE),
    VQ_HostOnly(8, 8, kMinusTwo),
    VQ_HostOnly(8, 8, kMinusTwo),
    VQ_HostOnly(8, 8, kMinusOne),
    VQ_HostOnly(8, 8, kMinusOne),
};
constexpr VQ_LAYOUT kUserLayout5_00{kUser5_00};
constexpr VQ_LAYOUT kUserLayout3_51{kUser3_51};
constexpr VQ_LAYOUT kUserLayout2_00{kUser2_00};
constexpr VQ_LAYOUT kUserLayout1_50{kUser1_50};
// The hook is part of this layout's format: without it the byte skipped by the one-byte host-only
// step would never become the backslash.
constexpr VQ_LAYOUT kUserLayout1_41{kUser1_41, 8, 8, OldestUserOnReading};

// ---- 4 UserGroupOutputNG (no record alignment) ----------------------------
constexpr VQ_STEP kUserGroup5_00[] = {VQ_Field(VARCHAR, 129)};
constexpr VQ_STEP kUserGroup1_41[] = {VQ_NulAt(VQ_Field(CHAR, 29)), VQ_HostOnly(100)};
// With 1, 1 a record takes exactly its 129 bytes. An alignment of 8 would round it up to 136 and
// shift every following record in a list.
constexpr VQ_LAYOUT kUserGroupLayout5_00{kUserGroup5_00, 1, 1};
constexpr VQ_LAYOUT kUserGroupLayout1_41{kUserGroup1_41, 1, 1};

// ---- 5 GroupMemberOutputNG ------------------------------------------------
constexpr VQ_STEP kMember5_00[] = {VQ_Field(VARCHAR, 129), VQ_Field(INT64)};
// The id is 8-byte aligned, so it sits at host offset 136 behind the 129 name bytes and 7 of
// padding, whichever form the name takes on the wire.
constexpr VQ_STEP kMember3_51[] = {VQ_NulAt(VQ_Field(CHAR, 29)), VQ_HostOnly(100), VQ_Field(INT64)};
constexpr VQ_STEP kMember1_41[] = {VQ_NulAt(VQ_Field(CHAR, 29)), VQ_HostOnly(100),
                                   VQ_HostOnly(8, 8, kMinusOne)};
constexpr VQ_LAYOUT kMemberLayout5_00{kMember5_00};
constexpr VQ_LAYOUT kMemberLayout3_51{kMember3_51};
constexpr VQ_LAYOUT kMemberLayout1_41{kMember1_41};

// ---- 6 GroupDetailsOutputNG -----------------------------------------------
// Below 4.00 only the description travels, behind it reserved bytes: 257
// at 2.50, 4 at 1.41 and 1.50 (written as zeros, skipped on reading, so a
// record written for those peers is one their reader takes).
constexpr VQ_STEP kGroupDetails5_00[] = {
    VQ_Field(VARCHAR, 101), VQ_Field(VARCHAR, 1025), VQ_Field(VARCHAR, 257), VQ_Field(VARCHAR, 129),
    VQ_Field(VARCHAR, 129), VQ_Field(INT64),         VQ_Field(VARCHAR, 129), VQ_Field(INT),
};
// Eight host fields become eleven steps, because each of the three 129-byte texts is split into 29
// wire bytes and 100 host-only ones. Without Options the final number keeps its 4 aligned host
// bytes but is not sent.
template <bool Options>
constexpr std::array<VQ_STEP, 11> GroupDetailsSteps() {
    return {
        VQ_Field(SZSTRING, 101),
        VQ_Field(SZSTRING, 1025),
        VQ_Field(SZSTRING, 257),
        VQ_NulAt(VQ_Field(SZSTRING, 29)),
        VQ_HostOnly(100),
        VQ_NulAt(VQ_Field(SZSTRING, 29)),
        VQ_HostOnly(100),
        VQ_Field(INT64),
        VQ_NulAt(VQ_Field(SZSTRING, 29)),
        VQ_HostOnly(100),
        Options ? VQ_Field(INT) : VQ_HostOnly(4, 4),
    };
}
// The reserved bytes use wire space without moving the host position, while the seven host-only
// steps do the reverse. Together with the description they cover the same host record as
// GroupDetailsSteps. The one id among them is set to -1.
template <std::uint32_t Reserved>
constexpr std::array<VQ_STEP, 9> GroupDescriptionOnly() {
    return {
        VQ_Field(SZSTRING, 101),
        VQ_WireOnly(Reserved),
        VQ_HostOnly(1025),
        VQ_HostOnly(257),
        VQ_HostOnly(129),
        VQ_HostOnly(129),
        VQ_HostOnly(8, 8, kMinusOne),
        VQ_HostOnly(129),
        VQ_HostOnly(4, 4),
    };
}
constexpr auto kGroupDetails4_50 = GroupDetailsSteps<true>();
constexpr auto kGroupDetails4_00 = GroupDetailsSteps<false>();
constexpr auto kGroupDetails2_50 = GroupDescriptionOnly<257>();
constexpr auto kGroupDetails1_41 = GroupDescriptionOnly<4>();
constexpr VQ_LAYOUT kGroupDetailsLayout5_00{kGroupDetails5_00};
constexpr VQ_LAYOUT kGroupDetailsLayout4_50{kGroupDetails4_50};
constexpr VQ_LAYOUT kGroupDetailsLayout4_00{kGroupDetails4_00};
constexpr VQ_LAYOUT kGroupDetailsLayout2_50{kGroupDetails2_50};
constexpr VQ_LAYOUT kGroupDetailsLayout1_41{kGroupDetails1_41};

// ---- 7 UserSafesListOutputNG ----------------------------------------------
constexpr VQ_STEP kUserSafe5_50[] = {VQ_Field(VARCHAR, 29), VQ_Field(LONG), VQ_Field(TIME_T),
                                     VQ_Field(LONG)};
// Same wire form as 5.50 without the last number, which keeps its 8 host bytes so that the record
// size does not change.
constexpr VQ_STEP kUserSafe5_00[] = {VQ_Field(VARCHAR, 29), VQ_Field(LONG), VQ_Field(TIME_T),
                                     VQ_HostOnly(8, 8)};
constexpr VQ_STEP kUserSafe1_50[] = {VQ_Field(CHAR, 29), VQ_Field(OLD_ACCESS_LEVEL),
                                     VQ_Field(TIME_T), VQ_HostOnly(8, 8)};
constexpr VQ_STEP kUserSafe1_41[] = {VQ_Field(CHAR, 29), VQ_Field(LONGBE), VQ_Field(LONGBE),
                                     VQ_HostOnly(8, 8)};
constexpr VQ_LAYOUT kUserSafeLayout5_50{kUserSafe5_50};
constexpr VQ_LAYOUT kUserSafeLayout5_00{kUserSafe5_00};
constexpr VQ_LAYOUT kUserSafeLayout1_50{kUserSafe1_50};
constexpr VQ_LAYOUT kUserSafeLayout1_41{kUserSafe1_41};

// ---- 8 ActiveUsersOutputNG ------------------------------------------------
constexpr VQ_STEP kActiveUser5_00[] = {VQ_Field(VARCHAR, 129), VQ_Field(VARCHAR, 29),
                                       VQ_Field(LONG), VQ_Field(TIME_T), VQ_Field(VARCHAR, 32)};
// The first text is cut to 28 characters as in the lists above, while the 29-byte and 32-byte
// texts already fit and go out at full width.
constexpr VQ_STEP kActiveUser1_50[] = {VQ_NulAt(VQ_Field(CHAR, 29)),
                                       VQ_HostOnly(100),
                                       VQ_Field(CHAR, 29),
                                       VQ_Field(LONG),
                                       VQ_Field(TIME_T),
                                       VQ_Field(CHAR, 32)};
// Differs from 1.50 only in the two numbers, which both use LONGBE here.
constexpr VQ_STEP kActiveUser1_41[] = {VQ_NulAt(VQ_Field(CHAR, 29)),
                                       VQ_HostOnly(100),
                                       VQ_Field(CHAR, 29),
                                       VQ_Field(LONGBE),
                                       VQ_Field(LONGBE),
                                       VQ_Field(CHAR, 32)};
constexpr VQ_LAYOUT kActiveUserLayout5_00{kActiveUser5_00};
constexpr VQ_LAYOUT kActiveUserLayout1_50{kActiveUser1_50};
constexpr VQ_LAYOUT kActiveUserLayout1_41{kActiveUser1_41};

// ---- 9 LogSumOutputNG -----------------------------------------------------
// One activity-log entry: a message code and its parameter text. Vaults
// older than 5.00 know fewer codes and parameters, so the code and the text
// are rewritten on the way out, and the parameters an older Vault does not
// send are appended as empty tags on the way in.
constexpr std::size_t kLogCode = 24;  // host offsets
// The text starts behind the 8-byte code at 24. Its 4000 bytes end at 4032; five 8-byte numbers,
// the 11-byte text, 5 bytes of padding and a time follow, which puts the options at 4096. These
// offsets must move together with the log steps below.
constexpr std::size_t kLogText = 32;
constexpr std::size_t kLogTextSize = 4000;
constexpr std::size_t kLogOptions = 4096;

struct SLogAppend {
    const char* tag;
    std::initializer_list<int> codes;
    // Upper bound for the text length plus the tag plus its NUL. If the sum goes over it, the tag
    // replaces the end of the text.
    std::size_t limit;
};

// What one layout rewrites. Code rule: 1 sends 299 for any code above it,
// 2 sends 50 for 294 and 51 for 295.
struct SLogRules {
    int codeRule;
    // Null means that no code has its text cut, and cutCodes is then not looked at.
    const char* cutTag;
    std::initializer_list<int> cutCodes;
    // The first entry that lists the code wins, so a code gets at most one tag string. The lists
    // only point at their elements, so an entry assigned later from temporary lists would be left
    // dangling.
    std::initializer_list<SLogAppend> appends;
};

// These values index kLogRules, as a template argument on writing and as the layout's param on
// reading, so their order must match the table rows. The 4.00 and 4.50 layouts use the 4.60 row
// too.
enum : int { kLog4_60 = 0, kLog3_51, kLog3_50, kLog1_50, kLog1_41 };

// Where a row cuts at "/I=", a "/N=" behind it goes too, so the matching append puts back both as
// "/I=/N=". Codes 98 and 296 get only "/I=" back. A code added to a cut list usually needs an
// append entry as well, or the reader gets a text without those tags.
const SLogRules kLogRules[] = {
    {1, nullptr, {}, {}},
    {1, "/N=", {51, 99, 295}, {{"/N=", {51, 99, 295}, 3999}}},
    {1, "/I=", {51, 98, 99, 295, 296}, {{"/I=/N=", {51, 99, 295}, 3999}, {"/I=", {98, 296}, 3999}}},
    {2,
     "/I=",
     {36, 37, 51, 98, 99, 108, 109, 111, 112, 114, 115, 116, 117, 295, 296},
     {{"/I=/N=", {36, 37, 108, 109, 111, 112, 114, 115}, 128},
      {"/I=/N=", {51, 99, 295}, 3999},
      {"/I=", {98, 296}, 128}}},
    {1,
     "/I=",
     {36, 37, 51, 98, 99, 108, 109, 111, 112, 114, 115, 116, 117, 295, 296},
     {{"/I=/N=", {36, 37, 51, 99, 108, 109, 111, 112, 114, 115, 116, 117, 295}, 128},
      {"/I=", {98, 296}, 128}}},
};

// Each listed int is widened to 64 bits for the comparison, so a large code cannot match through
// truncation. An empty list matches nothing.
bool Listed(std::initializer_list<int> codes, std::int64_t code) {
    for (int c : codes)
        if (c == code)
            return true;
    return false;
}

std::int64_t HostNumber(const Byte* host, std::size_t offset) {
    std::int64_t value = 0;
    std::memcpy(&value, host + offset, sizeof value);
    return value;
}

// The code, sent as the layout's kind and then narrowed in its wire bytes.
template <int Rules, bool HostOrder>
VQ_STATUS LogCodeHton(const void* source, std::size_t length, void* destination,
                      std::size_t* sourcePos, std::size_t* destinationPos, std::int64_t limit) {
    // The conversion moves the destination position, so the start of the code is remembered here
    // for patching it afterwards.
    std::size_t const wireAt = destinationPos != nullptr ? *destinationPos : 0;
    const VQ_TYPEVER& kind = HostOrder ? LONGBE : LONG;
    VQ_STATUS const status =
        kind.hton(source, length, destination, sourcePos, destinationPos, limit);
    if (status != VQ_OK || source == nullptr || destination == nullptr)
        return status;
    // The source position is now just past the 8-byte host field, hence the step back by 8. The
    // code is taken from the host record and not from the wire, so its byte order is no concern.
    std::int64_t code = HostNumber(static_cast<const Byte*>(source), *sourcePos - 8);
    // Rule 1 turns 305 into 299; rule 2 turns 295 into 51 and lets 305 through. Any code that
    // needs no change returns with the converted bytes as they are.
    if (kLogRules[Rules].codeRule == 1 && code > 299)
        code = 299;
    else if (kLogRules[Rules].codeRule == 2 && (code == 294 || code == 295))
        code = code == 294 ? 50 : 51;
    else
        return VQ_OK;
    Byte* wire = static_cast<Byte*>(destination) + wireAt;
    // The patch must repeat the byte order of the kind that wrote the field. Despite its name,
    // LONGBE gets host order here, so 299 is 2B 01 00 00, while LONG gets 00 00 01 2B.
    if (HostOrder) {
        auto const low = static_cast<std::uint32_t>(code);
        std::memcpy(wire, &low, sizeof low);
    } else {
        PutBigEndian32(wire, static_cast<std::uint32_t>(code));
    }
    return VQ_OK;
}

// The text, rewritten before it is sent with the layout's kind: user names
// behind U= and Ur= cut to 28 characters, and for the listed codes the text
// ended at the first tag the Vault does not take. The cut is made before
// the text is sent, so the parameters behind it never reach the wire.
template <int Rules, bool Varchar>
VQ_STATUS LogTextHton(const void* source, std::size_t length, void* destination,
                      std::size_t* sourcePos, std::size_t* destinationPos, std::int64_t limit) {
    const VQ_TYPEVER& kind = Varchar ? VARCHAR : SZSTRING;
    // Without a source or positions there is no record to look at, so the kind decides what such a
    // call returns.
    if (source == nullptr || sourcePos == nullptr || destinationPos == nullptr)
        return kind.hton(source, length, destination, sourcePos, destinationPos, limit);
    // The code and options lie outside the text field, so the function reaches back 32 bytes to
    // the start of the record and forward to byte 4100. Both ranges are checked before anything is
    // read, and a position below 32 could not belong to a log record.
    if (*sourcePos < kLogText || !VQ_SourceFits(*sourcePos, kLogTextSize, VQ_LimitOf(limit)) ||
        !VQ_SourceFits(*sourcePos - kLogText, kLogOptions + 4, VQ_LimitOf(limit)))
        return VQ_PAST_LIMIT;
    const Byte* record = static_cast<const Byte*>(source) + *sourcePos - kLogText;
    char text[kLogTextSize] = {};
    // At most 3999 bytes go into a zeroed buffer, so the copy ends in a NUL even if the host text
    // fills its field. The string functions below depend on that, and the caller's record stays
    // unchanged.
    std::memcpy(text, record + kLogText, kLogTextSize - 1);
    std::int32_t options = 0;
    std::memcpy(&options, record + kLogOptions, sizeof options);
    // Bit 0 of the options tells which separator stands between the tags of this text.
    const char* separator = (options & 1) != 0 ? "\x1e" : "/";
    char once[kLogTextSize] = {};
    char twice[kLogTextSize] = {};
    // The two passes are chained: the second works on the output of the first, so both kinds of
    // name are shortened in the final text. A nonzero result stops the conversion and is passed on
    // as the status.
    if (const int rc = VQ_RewriteUserTagsForPeer(text, separator, "U=", once); rc != 0)
        return rc;
    if (const int rc = VQ_RewriteUserTagsForPeer(once, separator, "Ur=", twice); rc != 0)
        return rc;
    const SLogRules& rules = kLogRules[Rules];
    // The decision uses the host code, not the one LogCodeHton may have put on the wire. That is
    // why 295 is listed even for the layout that sends it as 51.
    if (rules.cutTag != nullptr && Listed(rules.cutCodes, HostNumber(record, kLogCode)))
        if (char* at = std::strstr(twice, rules.cutTag); at != nullptr)
            std::memset(at, 0, static_cast<std::size_t>(twice + sizeof twice - at));
    // The kind reads from the local copy, so it gets its own position starting at 0 and the copy's
    // size as its limit.
    std::size_t textPos = 0;
    VQ_STATUS const status =
        kind.hton(twice, length, destination, &textPos, destinationPos, sizeof twice);
    // The real source position moves by the field width only on success. For a 129-byte text the
    // host-only step behind it then covers the remaining 3871 bytes.
    if (status == VQ_OK)
        *sourcePos += length;
    return status;
}

// Reading: the tags an older Vault leaves out are appended, or replace the
// end of a text too long to take them.
VQ_STATUS LogOnReading(const VQ_RECORD_CONTEXT& c) {
    if (c.direction != VQ_DIRECTION::NetToHost || c.destination == nullptr || c.source == nullptr)
        return VQ_OK;
    Byte* record = c.destination + c.destinationStart;
    // Both the code and the text must already be converted, which is why the tags are added in the
    // record hook and not in the text's own reading function.
    std::int64_t const code = HostNumber(record, kLogCode);
    char* text = reinterpret_cast<char*>(record + kLogText);
    for (const SLogAppend& append : kLogRules[c.param].appends) {
        if (!Listed(append.codes, code))
            continue;
        std::size_t const length = ::strnlen(text, kLogTextSize - 1);
        std::size_t const tagLength = std::strlen(append.tag);
        std::size_t at = length;
        // Example for 1.50 with a 125-character text and the 6-character tag: 125 + 6 + 1 is 132.
        // For code 36 the limit is 128, so the tag is written at 118 and the text ends up 124
        // long. For code 51 the limit is 3999, so it is appended at 125. The 0 only guards against
        // limits close to the tag length, and the smallest in the table is 128.
        if (length + tagLength + 1 > append.limit)
            at = length > tagLength + 1 ? length - tagLength - 1 : 0;
        // Copies the NUL along with the tag, which also ends the text where the tag replaced its
        // tail.
        std::memcpy(text + at, append.tag, tagLength + 1);
        break;
    }
    return VQ_OK;
}

// Codes are taken as they arrive; a narrowed code cannot be turned back, since 299 may stand for
// any higher one.
template <bool HostOrder>
VQ_STATUS LogCodeNtoh(const void* source, std::size_t length, void* destination,
                      std::size_t* sourcePos, std::size_t* destinationPos, std::int64_t limit) {
    return (HostOrder ? LONGBE : LONG)
        .ntoh(source, length, destination, sourcePos, destinationPos, limit);
}
template <bool Varchar>
VQ_STATUS LogTextNtoh(const void* source, std::size_t length, void* destination,
                      std::size_t* sourcePos, std::size_t* destinationPos, std::int64_t limit) {
    return (Varchar ? VARCHAR : SZSTRING)
        .ntoh(source, length, destination, sourcePos, destinationPos, limit);
}
// Wraps the two functions as a field kind, reading first and writing second, so that a rewritten
// field can stand in a step list like any built-in kind. Rules affects only the writing side.
template <int Rules, bool HostOrder = false>
constexpr VQ_TYPEVER kLogCodeKind{0, 77, LogCodeNtoh<HostOrder>, LogCodeHton<Rules, HostOrder>};
template <int Rules, bool Varchar = false>
constexpr VQ_TYPEVER kLogTextKind{0, 112, LogTextNtoh<Varchar>, LogTextHton<Rules, Varchar>};

constexpr VQ_STEP kMinusOneId = VQ_HostOnly(8, 8, kMinusOne);
// The only log layout built from plain kinds: code and text go out unchanged and nothing is
// appended on reading.
constexpr VQ_STEP kLog5_00[] = {
    VQ_Field(INT64),         VQ_Field(INT64), VQ_Field(TIME_T),      VQ_Field(LONG),
    VQ_Field(VARCHAR, 4000), VQ_Field(INT64), VQ_Field(INT64),       VQ_Field(INT64),
    VQ_Field(INT64),         VQ_Field(INT64), VQ_Field(VARCHAR, 11), VQ_Field(TIME_T),
    VQ_Field(INT),           VQ_Field(INT),   VQ_Field(VARCHAR, 21),
};
// All but the last two fields travel. The text is still VARCHAR, but user names are shortened and
// codes above 299 are narrowed.
constexpr VQ_STEP kLog4_60Steps[] = {
    VQ_Field(INT64),
    VQ_Field(INT64),
    VQ_Field(TIME_T),
    VQ_Field(kLogCodeKind<kLog4_60>),
    VQ_Field(kLogTextKind<kLog4_60, true>, 4000),
    VQ_Field(INT64),
    VQ_Field(INT64),
    VQ_Field(INT64),
    VQ_Field(INT64),
    VQ_Field(INT64),
    VQ_Field(VARCHAR, 11),
    VQ_Field(TIME_T),
    VQ_Field(INT),
    VQ_HostOnly(4, 4),
    VQ_HostOnly(21),
};
// 4.50 and older: the text in 4000 fixed bytes, nothing behind ClientId.
template <int Rules, bool ClientId>
constexpr std::array<VQ_STEP, 15> LogSteps4_50() {
    // Fifteen steps for fifteen host fields. The last four are host-only, and ClientId decides
    // whether the 11-byte text before them is sent.
    return {
        VQ_Field(INT64),
        VQ_Field(INT64),
        VQ_Field(TIME_T),
        VQ_Field(kLogCodeKind<Rules>),
        VQ_Field(kLogTextKind<Rules>, 4000),
        VQ_Field(INT64),
        VQ_Field(INT64),
        VQ_Field(INT64),
        VQ_Field(INT64),
        VQ_Field(INT64),
        ClientId ? VQ_Field(SZSTRING, 11) : VQ_HostOnly(11),
        VQ_HostOnly(8, 8),
        VQ_HostOnly(4, 4),
        VQ_HostOnly(4, 4),
        VQ_HostOnly(21),
    };
}
// 3.50 and older: only the time, the code and the text travel.
template <int Rules, bool HostOrder, std::uint32_t TextWidth>
constexpr std::array<VQ_STEP, 16> LogStepsBefore3_51() {
    // Sixteen steps, because the text is split into its wire width and a host-only rest: 129 +
    // 3871, or 4000 + 0 for 3.50. The two parts must add up to 4000 or the fields behind them
    // shift.
    return {
        kMinusOneId,
        kMinusOneId,
        VQ_Field(HostOrder ? LONGBE : TIME_T),
        VQ_Field(kLogCodeKind<Rules, HostOrder>),
        VQ_Field(kLogTextKind<Rules>, TextWidth),
        VQ_HostOnly(4000 - TextWidth),
        kMinusOneId,
        kMinusOneId,
        kMinusOneId,
        kMinusOneId,
        kMinusOneId,
        VQ_HostOnly(11),
        VQ_HostOnly(8, 8),
        VQ_HostOnly(4, 4),
        VQ_HostOnly(4, 4),
        VQ_HostOnly(21),
    };
}
constexpr auto kLog4_50Steps = LogSteps4_50<kLog4_60, true>();
constexpr auto kLog4_00Steps = LogSteps4_50<kLog4_60, false>();
// The same steps as 4.00, but with the rule row that also cuts at "/N=".
constexpr auto kLog3_51Steps = LogSteps4_50<kLog3_51, false>();
constexpr auto kLog3_50Steps = LogStepsBefore3_51<kLog3_50, false, 4000>();
constexpr auto kLog1_50Steps = LogStepsBefore3_51<kLog1_50, false, 129>();
constexpr auto kLog1_41Steps = LogStepsBefore3_51<kLog1_41, true, 129>();
constexpr VQ_LAYOUT kLogLayout5_00{kLog5_00};
constexpr VQ_LAYOUT kLogLayout4_60{kLog4_60Steps};
constexpr VQ_LAYOUT kLogLayout4_50{kLog4_50Steps};
constexpr VQ_LAYOUT kLogLayout4_00{kLog4_00Steps};
// The hook starts here because the 4.60 row has no tags to append. The last argument must name the
// same row as the step list above, and nothing checks this: a mismatch would append tags that the
// writing side does not cut.
constexpr VQ_LAYOUT kLogLayout3_51{kLog3_51Steps, 8, 8, LogOnReading, kLog3_51};
constexpr VQ_LAYOUT kLogLayout3_50{kLog3_50Steps, 8, 8, LogOnReading, kLog3_50};
constexpr VQ_LAYOUT kLogLayout1_50{kLog1_50Steps, 8, 8, LogOnReading, kLog1_50};
constexpr VQ_LAYOUT kLogLayout1_41{kLog1_41Steps, 8, 8, LogOnReading, kLog1_41};

// The layout is a template argument taken by reference, so it must have static storage. Slot and
// type id are passed separately, which lets one layout serve several versions.
template <const VQ_LAYOUT& Layout>
constexpr VQ_TYPEVER Descriptor(std::uint64_t slot, std::uint64_t typeId) {
    return VQ_RecordDescriptor<Layout>(slot, typeId);
}

// Ordered by type and then by ascending version. Types 4, 5 and 6 register their 1.41 layout for
// 1.50 too. When adding a row, check the slot and type by eye, since any layout compiles with any
// pair.
constexpr VQ_TYPEVER kDescriptors[] = {
    Descriptor<kSafeLayout1_41>(k1_41, 1),         Descriptor<kSafeLayout1_50>(k1_50, 1),
    Descriptor<kSafeLayout2_00>(k2_00, 1),         Descriptor<kSafeLayout2_50>(k2_50, 1),
    Descriptor<kSafeLayout3_10>(k3_10, 1),         Descriptor<kSafeLayout3_51>(k3_51, 1),
    Descriptor<kSafeLayout4_00>(k4_00, 1),         Descriptor<kSafeLayout4_60>(k4_60, 1),
    Descriptor<kSafeLayout5_00>(k5_00, 1),         Descriptor<kOwnerLayout1_41>(k1_41, 2),
    Descriptor<kOwnerLayout1_50>(k1_50, 2),        Descriptor<kOwnerLayout3_51>(k3_51, 2),
    Descriptor<kOwnerLayout5_00>(k5_00, 2),        Descriptor<kUserLayout1_41>(k1_41, 3),
    Descriptor<kUserLayout1_50>(k1_50, 3),         Descriptor<kUserLayout2_00>(k2_00, 3),
    Descriptor<kUserLayout3_51>(k3_51, 3),         Descriptor<kUserLayout5_00>(k5_00, 3),
    Descriptor<kUserGroupLayout1_41>(k1_41, 4),    Descriptor<kUserGroupLayout1_41>(k1_50, 4),
    Descriptor<kUserGroupLayout5_00>(k5_00, 4),    Descriptor<kMemberLayout1_41>(k1_41, 5),
    Descriptor<kMemberLayout1_41>(k1_50, 5),       Descriptor<kMemberLayout3_51>(k3_51, 5),
    Descriptor<kMemberLayout5_00>(k5_00, 5),       Descriptor<kGroupDetailsLayout1_41>(k1_41, 6),
    Descriptor<kGroupDetailsLayout1_41>(k1_50, 6), Descriptor<kGroupDetailsLayout2_50>(k2_50, 6),
    Descriptor<kGroupDetailsLayout4_00>(k4_00, 6), Descriptor<kGroupDetailsLayout4_50>(k4_50, 6),
    Descriptor<kGroupDetailsLayout5_00>(k5_00, 6), Descriptor<kUserSafeLayout1_41>(k1_41, 7),
    Descriptor<kUserSafeLayout1_50>(k1_50, 7),     Descriptor<kUserSafeLayout5_00>(k5_00, 7),
    Descriptor<kUserSafeLayout5_50>(k5_50, 7),     Descriptor<kActiveUserLayout1_41>(k1_41, 8),
    Descriptor<kActiveUserLayout1_50>(k1_50, 8),   Descriptor<kActiveUserLayout5_00>(k5_00, 8),
    Descriptor<kLogLayout1_41>(k1_41, 9),          Descriptor<kLogLayout1_50>(k1_50, 9),
    Descriptor<kLogLayout3_50>(k3_50, 9),          Descriptor<kLogLayout3_51>(k3_51, 9),
    Descriptor<kLogLayout4_00>(k4_00, 9),          Descriptor<kLogLayout4_50>(k4_50, 9),
    Descriptor<kLogLayout4_60>(k4_60, 9),          Descriptor<kLogLayout5_00>(k5_00, 9),
};

// Built at compile time from the table above, so type and slot cannot disagree with the descriptor
// a cell points to, and a new row is picked up without further changes. The pointers stay valid
// because kDescriptors is static.
constexpr auto kCells = [] {
    std::array<VQ_TYPEVER_CELL, std::size(kDescriptors)> cells{};
    for (std::size_t i = 0; i < cells.size(); ++i)
        cells[i] =
            VQ_TYPEVER_CELL{kDescriptors[i].typeId, kDescriptors[i].versionSlot, &kDescriptors[i]};
    return cells;
}();
}  // namespace

// The span refers to static constant data, so callers may keep it for the life of the program and
// have nothing to free.
std::span<const VQ_TYPEVER_CELL> VQ_AnswerLayouts1To9() {
    return kCells;
}
