// Host names and local addresses (against this host's own resolver files
// only: localhost and the local host name), and the address validation and
// subnet tables.

#include "OSObjects/CQZGOSONetworkUtils.h"
#include "OSObjects/CQZGOSOExceptions.h"
#include "OSObjects/tests/OSOTestSupport.h"

#include <arpa/inet.h>
#include <unistd.h>
#include <cstring>
#include <fstream>
#include <string>

namespace {

using N = CQZGOSONetworkUtils;

// inet_ntop writes the shortest form, in lower case and without leading zeros, so expected texts
// must be spelled that way: "fff", not "0fff".
std::string Bytes(N::IPv6 const& value) {
    char text[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET6, value.address, text, sizeof text);
    return text;
}

// A text or prefix that cannot be converted throws out of this helper and fails the calling test.
N::IPv6 V6(char const* text, int prefix = 128) {
    N::IPv6 value;
    N::CreateIPv6FromString(text, prefix, value);
    return value;
}

// Each line of the table starts with an address as 32 hex digits without colons, so ::1 is 31
// zeros and a 1. When the table cannot be opened the first getline fails and the answer is false.
bool LoopbackHasIPv6() {
    std::ifstream table("/proc/net/if_inet6");
    std::string line;
    while (std::getline(table, line))
        if (line.rfind("00000000000000000000000000000001", 0) == 0)
            return true;
    return false;
}

}  // namespace

TEST(CQZGOSONetworkUtilsTest, LocalhostResolvesToLoopback) {
    // The list starts with an entry that is no address: the loop below fails if the look-up
    // appends to the list instead of replacing its contents.
    std::list<Stringic> addresses = {Stringic("stale")};
    EXPECT_TRUE(N::ResolveIPAddresses(Stringic("localhost"), false, addresses));
    ASSERT_FALSE(addresses.empty());
    EXPECT_STREQ("127.0.0.1", addresses.front().Cstr());
    for (auto const& a : addresses)
        EXPECT_TRUE(N::IsValidIPAddress(a, N::IPv4Type)) << a.Cstr();
    EXPECT_STREQ("127.0.0.1", N::GetIPAddressFromHostName(Stringic("localhost")).Cstr());
    // With true an IPv6 answer is accepted too, and which of the two comes first depends on the
    // host's resolver set-up.
    Stringic any = N::ResolveIPAddress(Stringic("localhost"), true);
    EXPECT_TRUE(any == Stringic("127.0.0.1") || any == Stringic("::1")) << any.Cstr();
}

TEST(CQZGOSONetworkUtilsTest, UnknownHostRaisesAndLeavesListEmpty) {
    std::list<Stringic> addresses = {Stringic("stale")};
    // The .invalid domain is reserved and never resolves, so the failure does not depend on the
    // network.
    auto e = OSOThrown<NetworkGetHostNameException>(
        [&] { N::ResolveIPAddresses(Stringic("no-such-host.invalid"), false, addresses); });
    EXPECT_EQ("QZSCU025E", e.GetMessageCode());
    EXPECT_NE(std::string::npos, e.GetMessage().find("no-such-host.invalid"));
    EXPECT_EQ(-1, e.GetCodeEx());
    // The old entry is gone even though the call threw, so a caller that catches the exception
    // cannot go on with stale addresses.
    EXPECT_TRUE(addresses.empty());
    EXPECT_THROW(N::ResolveIPAddress(Stringic("no-such-host.invalid"), true),
                 NetworkGetHostNameException);
    EXPECT_THROW(N::GetIPAddressFromHostName(Stringic("no-such-host.invalid")),
                 NetworkGetHostNameException);
}

TEST(CQZGOSONetworkUtilsTest, ReverseLookUpOfLoopbackAndOfBadText) {
    std::list<Stringic> names = N::ResolveHostnamesFromIP(false, Stringic("127.0.0.1"));
    // With false exactly one name comes back; with true, below, the resolver's files may add
    // further names, so only a lower bound is checked.
    ASSERT_EQ(1u, names.size());
    EXPECT_TRUE(names.front() == Stringic("localhost")) << names.front().Cstr();
    EXPECT_GE(N::ResolveHostnamesFromIP(true, Stringic("127.0.0.1")).size(), 1u);
    // Bad text is refused, not looked up as 255.255.255.255.
    for (char const* bad : {"not-an-address", "", "127.0.0", "127.0.0.1.5"}) {
        auto e = OSOThrown<NetworkGetHostNameException>(
            [&] { N::ResolveHostnamesFromIP(true, Stringic(bad)); });
        // The code tells the operations apart: 113E for a reverse look-up, 025E for a name that
        // does not resolve, 026E for the local host names.
        EXPECT_EQ("QZSCU113E", e.GetMessageCode()) << bad;
    }
}

TEST(CQZGOSONetworkUtilsTest, HostNameAndLocalNames) {
    char expected[256] = {};
    // One byte less than the buffer is offered, so the zero-filled last byte ends the text even if
    // the name was cut.
    ASSERT_EQ(0, ::gethostname(expected, sizeof expected - 1));
    EXPECT_STREQ(expected, N::GetHostName().Cstr());
    // 127.0.0.1 is named localhost here, which is left out.
    std::list<Stringic> names = N::GetLocalHostNames(true, Stringic("127.0.0.1"));
    ASSERT_FALSE(names.empty());
    EXPECT_STREQ(expected, names.front().Cstr());
    for (auto const& n : names)
        EXPECT_FALSE(n == Stringic("localhost"));
    auto e = OSOThrown<NetworkGetHostNameException>(
        [] { N::GetLocalHostNames(false, Stringic("bad")); });
    EXPECT_EQ("QZSCU026E", e.GetMessageCode());
}

TEST(CQZGOSONetworkUtilsTest, LocalAddressesLeaveOut127001) {
    std::list<Stringic> v4 = N::GetListOfLocalAddresses(false);
    for (auto const& a : v4) {
        EXPECT_STRNE("127.0.0.1", a.Cstr());
        EXPECT_TRUE(N::IsValidIPAddress(a, N::IPv4Type)) << a.Cstr();
    }
    // The single-address call must agree with the front of the list, and gives an empty text on a
    // host whose only IPv4 address is 127.0.0.1.
    EXPECT_STREQ(v4.empty() ? "" : v4.front().Cstr(), N::GetLocalIPAddr().Cstr());
    std::list<Stringic> all = N::GetListOfLocalAddresses(true);
    EXPECT_GE(all.size(), v4.size());
    if (LoopbackHasIPv6()) {
        bool hasLoopback6 = false;
        for (auto const& a : all)
            hasLoopback6 = hasLoopback6 || a == Stringic("::1");
        EXPECT_TRUE(hasLoopback6);
    }
}

TEST(CQZGOSONetworkUtilsAddressTest, ValidAddressTable) {
    struct Case {
        char const* text;
        int type;
        bool valid;
    } cases[] = {
        {"10.1.2.3", 0, true},
        {"10.1.2.3", 1, false},
        {"0.0.0.0", 0, true},
        {"255.255.255.255", 0, true},
        {"::1", 1, true},
        {"2001:db8::5", 1, true},
        {"::ffff:10.1.2.3", 1, true},
        {"::1", 0, false},
        {"localhost", 0, false},
        {"localhost", 1, false},
        {"10.1", 0, false},
        {"256.1.1.1", 0, false},
        {"10.1.2.3 ", 0, false},
        {"0x0a.1.2.3", 0, false},
        {"", 0, false},
        {"", 1, false},
        {"2001:db8::g", 1, false},
        {"10.1.2.3", 2, false},
        {"::1", -1, false},
    };
    for (auto const& c : cases)
        EXPECT_EQ(c.valid, N::IsValidIPAddress(MuscleString(c.text), c.type))
            << c.text << " type " << c.type;
}

// The rows around 120 and 121 test prefixes on and off a byte boundary. A prefix of 121 leaves 7
// free bits, so the last byte is compared under the mask 0x80: 0x7f gives 0 like the network and
// is inside, while 0x80 gives 0x80 and is outside. With 120 the whole last byte is free, so ::ff
// is inside but ::1ff differs one byte earlier.
TEST(CQZGOSONetworkUtilsAddressTest, IPv6SubnetTable) {
    struct Case {
        char const* address;
        char const* network;
        char const* prefix;
        bool inside;
    } cases[] = {
        {"2001:db8::5", "2001:db8::", "64", true},
        {"2001:db8:1::5", "2001:db8::", "64", false},
        {"fd00::1", "2001:db8::", "0", true},
        {"2001:db8::5", "2001:db8::5", "128", true},
        {"2001:db8::4", "2001:db8::5", "128", false},
        {"2001:db8::ff", "2001:db8::", "120", true},
        {"2001:db8::1ff", "2001:db8::", "120", false},
        {"2001:db8::80", "2001:db8::", "121", false},
        {"2001:db8::7f", "2001:db8::", "121", true},
        {"2001:db8::5", "2001:db8::", "abc", true},  // no digits: prefix 0
        {"10.1.2.3", "2001:db8::", "64", false},     // IPv4 text: not in it, no exception
        {"2001:db8::5", "10.0.0.0", "8", false},
    };
    for (auto const& c : cases)
        EXPECT_EQ(c.inside, N::IsIPV6InSubnet(MuscleString(c.address), MuscleString(c.network),
                                              MuscleString(c.prefix)))
            << c.address << " in " << c.network << "/" << c.prefix;
}

TEST(CQZGOSONetworkUtilsAddressTest, BadPrefixNestsThreeMessages) {
    // The two values lie just outside the accepted range of 0 to 128. Unlike an address of the
    // wrong family, which yields false, a prefix out of range raises.
    for (char const* prefix : {"129", "-1"}) {
        auto e = OSOThrown<CQZGOSONetworkUtilsException>([&] {
            N::IsIPV6InSubnet(MuscleString("2001:db8::5"), MuscleString("2001:db8::"),
                              MuscleString(prefix));
        });
        std::string m = e.GetMessage();
        size_t outer = m.find("087E"), middle = m.find("081E"), inner = m.find("082E");
        // Only the inner position needs this check. A missing text gives npos, the largest size_t,
        // so a missing 087E or 081E makes one of the two comparisons below fail by itself, but a
        // missing 082E would pass as "later".
        ASSERT_NE(std::string::npos, inner) << m;
        EXPECT_LT(outer, middle) << m;
        EXPECT_LT(middle, inner) << m;
        EXPECT_EQ(0u, m.find("UNKNOWNOS087E")) << m;
        EXPECT_EQ(-1, e.GetCode());
        EXPECT_EQ(-1, e.GetCodeEx());
    }
}

// The first address has all bits after the prefix cleared, the last has them all set. Prefixes 128
// and 0 are the extremes: one single address, and the whole address space.
TEST(CQZGOSONetworkUtilsAddressTest, SubnetBounds) {
    N::IPv6Subnet subnet;
    N::CreateIPv6Subnet(V6("2001:db8::5"), 128, subnet);
    EXPECT_EQ("2001:db8::5", Bytes(subnet.first));
    EXPECT_EQ("2001:db8::5", Bytes(subnet.last));
    N::CreateIPv6Subnet(V6("2001:db8::5"), 0, subnet);
    EXPECT_EQ("::", Bytes(subnet.first));
    EXPECT_EQ("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", Bytes(subnet.last));
    // 68 is 64 + 4 bits, so the cut falls inside the fifth group. Of its value 0x0001 only the top
    // four bits, all 0, are kept: the first address gets 0x0000 there and the last 0x0fff, with
    // the later groups all zeros or all ones.
    N::CreateIPv6Subnet(V6("2001:db8:aaaa:bbbb:1:2:3:4"), 68, subnet);
    EXPECT_EQ("2001:db8:aaaa:bbbb::", Bytes(subnet.first));
    EXPECT_EQ("2001:db8:aaaa:bbbb:fff:ffff:ffff:ffff", Bytes(subnet.last));
    // The subnet and both of its bounds carry the prefix, so a bound can be used as an IPv6 value
    // on its own.
    EXPECT_EQ(68, subnet.prefixLength);
    EXPECT_EQ(68, subnet.first.prefixLength);
    EXPECT_EQ(68, subnet.last.prefixLength);
    EXPECT_EQ(37, V6("::1", 37).prefixLength);
}

// The number inside the message separates the causes: 085E nested in 083E for a readable address
// of the wrong family, 084E for a text that is no address.
TEST(CQZGOSONetworkUtilsAddressTest, ConversionFailuresAreWrapped) {
    N::IPv6 out;
    auto notV6 = OSOThrown<CQZGOSONetworkUtilsException>(
        [&] { N::CreateIPv6FromString("10.1.2.3", 128, out); });
    EXPECT_NE(std::string::npos, notV6.GetMessage().find("083E"));
    EXPECT_NE(std::string::npos, notV6.GetMessage().find("085E Invalid address was received"));
    auto bad = OSOThrown<CQZGOSONetworkUtilsException>(
        [&] { N::CreateIPv6FromString("no such host !", 128, out); });
    EXPECT_NE(std::string::npos, bad.GetMessage().find("084E"));

    N::IPv6Subnet subnet;
    // The range form raises for an IPv4 text, whereas IsIPV6InSubnet answers false for the same
    // text. A caller that moves from one to the other has to handle the exception.
    auto range = OSOThrown<CQZGOSONetworkUtilsException>(
        [&] { N::IsIPV6InSubnetRange(MuscleString("10.1.2.3"), 64, subnet); });
    EXPECT_NE(std::string::npos, range.GetMessage().find("086E"));
    EXPECT_NE(std::string::npos, range.GetMessage().find("Error code: [0]"));
}

TEST(CQZGOSONetworkUtilsAddressTest, IPv4SubnetTable) {
    struct Case {
        char const* address;
        char const* network;
        char const* mask;
        bool inside;
    } cases[] = {
        {"192.168.1.77", "192.168.1.0", "255.255.255.0", true},
        {"192.168.1.77", "192.168.0.0", "255.255.0.0", true},
        {"192.168.2.77", "192.168.1.0", "255.255.255.0", false},
        {"10.9.9.9", "0.0.0.0", "0.0.0.0", true},
        {"::1", "192.168.1.0", "255.255.255.0", false},
        {"192.168.1.77", "::", "255.255.255.0", false},
        {"192.168.1.77", "192.168.1.0", "::", false},
        // A mistyped mask used to be read as another mask (255.255.0 as
        // 255.255.0.0, garbage as all ones); it is invalid now.
        {"192.168.7.77", "192.168.1.0", "255.255.0", false},
        {"192.168.1.77", "192.168.1.0", "garbage", false},
        {"192.168.1.77", "192.168.1.0", "", false},
    };
    for (auto const& c : cases)
        EXPECT_EQ(c.inside, N::IsIPV4InSubnet(MuscleString(c.address), MuscleString(c.network),
                                              MuscleString(c.mask)))
            << c.address << " in " << c.network << "/" << c.mask;
}

TEST(CQZGOSONetworkUtilsAddressTest, RangeTable) {
    struct Case {
        char const* low;
        char const* high;
        char const* address;
        int result;
    } cases[] = {
        {"10.0.0.1", "10.0.0.9", "10.0.0.9", 6},
        {"10.0.0.1", "10.0.0.9", "10.0.0.1", 6},
        {"10.0.0.1", "10.0.0.9", "10.0.0.5", 6},
        {"10.0.0.1", "10.0.0.9", "10.0.0.10", 1},
        {"10.0.0.1", "10.0.0.9", "10.0.0.0", 1},
        {"9.255.255.255", "10.0.0.1", "10.0.0.0", 6},  // compared in host order
        // A bad bound used to count as 255.255.255.255 and admit everything
        // above the lower bound.
        {"10.0.0.1", "10.0.0.x", "200.1.1.1", 1},
        {"10.0.0.1", "", "200.1.1.1", 1},
        {"bogus", "255.255.255.255", "1.2.3.4", 1},
        {"10.0.0.1", "255.255.255.255", "bogus", 1},
    };
    for (auto const& c : cases)
        EXPECT_EQ(c.result, N::CheckIPInRange(MuscleString(c.low), MuscleString(c.high),
                                              MuscleString(c.address)))
            << c.low << " .. " << c.high << " : " << c.address;
}

TEST(CQZGOSONetworkUtilsAddressTest, MaskValues) {
    // The value comes back in network byte order, hence htonl on the expected side; a caller must
    // convert it with ntohl before comparing sizes.
    EXPECT_EQ(htonl(0xFFFFFF00u), N::IpMaskToAddress(MuscleString("255.255.255.0")));
    EXPECT_EQ(htonl(0x01020304u), N::IpMaskToAddress(MuscleString("1.2.3.4")));
    EXPECT_EQ(0xFFFFFFFFu, N::IpMaskToAddress(MuscleString("1.2.3")));
}
