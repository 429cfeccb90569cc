// The directory, access-rule and found-user layouts (types 63 to 74)
// against wire images written out by hand: which versions have a layout,
// what the older layouts fill in, and the permission format at 4.50.
#include "OwbglblWire/VQAnswerRecordLayouts.h"

#include "Owbglbl/tests/WireBytes.h"
#include "OwbglblWire/tests/HostRecordBytes.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {
using namespace wire;
using namespace host_record;

// Host offsets (fields at their host alignment).
namespace directory {
constexpr std::size_t kSize = 3116, Prefix = 652, BaseContext = 788, GroupsBaseContext = 1813,
                      SSLConnect = 2840, Options = 2844, HopLimit = 2848;
}
namespace found_user {
constexpr std::size_t kSize = 15608, UserName = 0, CreatorName = 10184, ExtGroupName = 10448,
                      UserTypeId = 10580, ApplicationMetadata = 11608;
}

class AnswerLayouts63To74 : public LayoutsFixture {
protected:
    static bool Has(std::uint64_t type, int major, int minor) {
        const BINVERSIONINFO v = V(major, minor);
        const VQ_TYPEVER* d = nullptr;
        return VQ_GetTypeVerDescriptor(type, &v, &d) == VQ_OK && d != nullptr;
    }
};

TEST_F(AnswerLayouts63To74, VersionsWithALayout) {
    struct Case {
        std::uint64_t type;
        int major, minor;
        bool has;
    };
    const Case cases[] = {
        {63, 4, 0, true},   {63, 3, 51, false}, {64, 4, 0, true},   {65, 9, 80, true},
        {66, 3, 51, false}, {67, 4, 0, true},   {68, 4, 0, false},  {68, 4, 50, true},
        {69, 4, 50, true},  {70, 4, 0, false},  {71, 4, 50, false}, {71, 4, 60, true},
        {72, 9, 80, false}, {73, 9, 80, false}, {74, 5, 0, false},  {74, 5, 50, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.has, Has(c.type, c.major, c.minor))
            << "type " << c.type << " at " << c.major << "." << c.minor;
    // 4.60 and 5.00 share one directory descriptor; 5.90's says type 24.
    EXPECT_EQ(At(66, 4, 60), At(66, 5, 0));
    EXPECT_NE(At(66, 5, 0), At(66, 5, 90));
    EXPECT_EQ(24u, At(66, 5, 90)->typeId);
}

TEST_F(AnswerLayouts63To74, SmallRecordsAndTheirSizes) {
    struct Case {
        std::uint64_t type;
        int major, minor;
        std::size_t hostSize, wireSize;
    };
    const Case cases[] = {
        {63, 4, 0, 8, 8},       {74, 5, 50, 8, 2},   {65, 4, 0, 524, 522}, {64, 4, 60, 5376, 5376},
        {64, 4, 0, 5376, 5248}, {70, 5, 50, 32, 18}, {70, 5, 0, 32, 14},   {69, 4, 50, 368, 350},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "type " << c.type << " at " << c.major << "." << c.minor);
        const Host host(c.hostSize, 0);
        const Bytes out = ToWire(At(c.type, c.major, c.minor), host.data());
        EXPECT_EQ(c.wireSize, out.size());
        EXPECT_EQ(c.hostSize, Read(At(c.type, c.major, c.minor), out, c.hostSize).size());
    }
    // A profile from a 4.00 Vault has no alternative identifier.
    Host profile(5376, 0);
    PutText(profile, 0, "prof");
    PutText(profile, 41 * 128, "alt");
    const Host at400 = Read(At(64, 4, 0), ToWire(At(64, 4, 0), profile.data()), 5376);
    EXPECT_EQ("prof", TextAt(at400, 0));
    EXPECT_EQ("", TextAt(at400, 41 * 128));
    const Host at460 = Read(At(64, 4, 60), ToWire(At(64, 4, 60), profile.data()), 5376);
    EXPECT_EQ("alt", TextAt(at460, 41 * 128));
}

TEST_F(AnswerLayouts63To74, DirectoriesOfOlderVaults) {
    Host host(directory::kSize, 0);
    PutText(host, 0, "dir");
    PutText(host, directory::Prefix, std::string(40, 'p'));
    PutText(host, directory::BaseContext, "dc=x");
    PutText(host, directory::GroupsBaseContext, "ou=g");
    Put<std::int32_t>(host, directory::SSLConnect, 1);
    Put<std::int32_t>(host, directory::Options, 6);
    Put<std::int32_t>(host, directory::HopLimit, 3);
    const Host at590 = Read(At(66, 5, 90), ToWire(At(66, 5, 90), host.data()), directory::kSize, 0);
    EXPECT_EQ(host, at590);

    const Host at460 = Read(At(66, 4, 60), ToWire(At(66, 4, 60), host.data()), directory::kSize);
    EXPECT_EQ(std::string(28, 'p'), TextAt(at460, directory::Prefix));
    EXPECT_EQ("ou=g", TextAt(at460, directory::GroupsBaseContext));
    EXPECT_EQ(1, Get<std::int32_t>(at460, directory::SSLConnect));
    EXPECT_EQ(0, Get<std::int32_t>(at460, directory::Options));
    EXPECT_EQ(-1, Get<std::int32_t>(at460, directory::HopLimit));

    const Bytes wire400 = ToWire(At(66, 4, 0), host.data());
    EXPECT_EQ(ToWire(At(66, 4, 60), host.data()).size() - 1025, wire400.size());
    const Host at400 = Read(At(66, 4, 0), wire400, directory::kSize);
    EXPECT_EQ("", TextAt(at400, directory::GroupsBaseContext));
    EXPECT_EQ(1, Get<std::int32_t>(at400, directory::SSLConnect)) << "at its newer place";
    EXPECT_EQ(-1, Get<std::int32_t>(at400, directory::HopLimit));
}

TEST_F(AnswerLayouts63To74, EffectivePermissionAt450IsInTheOldFormat) {
    // AccessLevel 0x800 (the retrieve bit of the newer set) goes to a 4.50
    // peer as the old retrieve bit 0x2; reading the old 0x1 gives its newer
    // bits.
    Host host(32, 0);
    Put<std::uint64_t>(host, 0, 0x800);
    Put<std::uint16_t>(host, 8, 1);
    Put<std::int64_t>(host, 16, 77);
    Put<std::int64_t>(host, 24, 5);
    EXPECT_EQ(Hex("00000002 0001 000000000000004D"), ToWire(At(70, 4, 50), host.data()));
    EXPECT_EQ(Hex("00000800 0001 000000000000004D 00000005"), ToWire(At(70, 5, 50), host.data()));
    const Host read = Read(At(70, 4, 50), Hex("00000001 0001 000000000000004D"), 32);
    EXPECT_EQ(0x380401u, Get<std::uint64_t>(read, 0));
    EXPECT_EQ(0, Get<std::int64_t>(read, 24)) << "SafeOwnershipOptions is host only";
    // The downgrade runs with the filter set: bit 0x400 stays beside its old
    // bit 0x1 (the unfiltered downgrade of the other layouts sends 0x1 alone).
    Put<std::uint64_t>(host, 0, 0x400);
    EXPECT_EQ(Hex("00000401 0001 000000000000004D"), ToWire(At(70, 4, 50), host.data()));
}

TEST_F(AnswerLayouts63To74, FoundUsersOfOlderVaults) {
    EXPECT_FALSE(Has(71, 4, 50));
    Host host(found_user::kSize, 0);
    PutText(host, found_user::UserName, std::string(40, 'u'));
    PutText(host, found_user::CreatorName, "creator");
    PutText(host, found_user::ExtGroupName, std::string(30, 'g'));
    Put<std::int32_t>(host, found_user::UserTypeId, 4);
    PutText(host, found_user::ApplicationMetadata, std::string(2000, 'm'));
    EXPECT_EQ(host, Read(At(71, 5, 50), ToWire(At(71, 5, 50), host.data()), found_user::kSize, 0));

    const Host at500 = Read(At(71, 5, 0), ToWire(At(71, 5, 0), host.data()), found_user::kSize);
    EXPECT_EQ(std::string(1024, 'm'), TextAt(at500, found_user::ApplicationMetadata));
    EXPECT_EQ(4, Get<std::int32_t>(at500, found_user::UserTypeId));

    const Host at460 = Read(At(71, 4, 60), ToWire(At(71, 4, 60), host.data()), found_user::kSize);
    EXPECT_EQ(std::string(28, 'u'), TextAt(at460, found_user::UserName));
    for (std::size_t i = 28; i < 129; ++i)
        ASSERT_EQ(0, at460[found_user::UserName + i]) << i;
    EXPECT_EQ(std::string(28, 'g'), TextAt(at460, found_user::ExtGroupName));
    EXPECT_EQ("creator", TextAt(at460, found_user::CreatorName));
    EXPECT_EQ(-1, Get<std::int32_t>(at460, found_user::UserTypeId));
    EXPECT_EQ("", TextAt(at460, found_user::ApplicationMetadata));
}

TEST_F(AnswerLayouts63To74, RulesAndExternalUsers) {
    Host user(129, 0);
    PutText(user, 0, std::string(35, 'e'));
    EXPECT_EQ(Cat({Fill('e', 28), Hex("00")}), ToWire(At(67, 4, 0), user.data()));
    EXPECT_EQ(Cat({Fill('e', 35), Hex("00")}), ToWire(At(67, 5, 90), user.data()));
    const Host back = Read(At(67, 4, 0), Cat({Fill('e', 29)}), 129);
    EXPECT_EQ(std::string(28, 'e'), TextAt(back, 0));

    // A rule at 4.50: the user name in 29 bytes, the other texts fixed width.
    const std::size_t ruleSize = 4600;  // more than the host record needs
    Host rule(ruleSize, 0);
    Put<std::int64_t>(rule, 0, 9);
    PutText(rule, 8, std::string(31, 'r'));
    const Bytes at450 = ToWire(At(68, 4, 50), rule.data());
    EXPECT_EQ(Cat({Hex("0000000000000009"), Fill('r', 28), Hex("00")}),
              Bytes(at450.begin(), at450.begin() + 37));
    EXPECT_EQ(8u + 29 + 8 + 29 + 8 + 8 + 171 + 2 + 8 + 4000, at450.size());
}

}  // namespace
