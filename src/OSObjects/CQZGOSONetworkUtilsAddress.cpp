// Address validation and subnet tests of CQZGOSONetworkUtils.

#include "OSObjects/CQZGOSONetworkUtils.h"

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/StFormatMsg.h"
#include "OSObjects/CQZGOSOExceptions.h"
#include "OSObjects/CQZGOSOTrace.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr char kSourceFile[] = "../../OSObjects/OSObjects/CQZGOSOUtilsNetwork";
constexpr char const* kClass = CQZGOSONetworkUtils::__class__;

// Both codes are -1, so errors differ only in their text, which starts with a number such as 082E.
// A handler that wraps an error puts the inner text into its own.
#define NETWORK_THROW(...) \
    OSO_THROW_READY(CQZGOSONetworkUtilsException, -1, -1, kSourceFile, StFormatMsg(__VA_ARGS__))

// Strict dotted-decimal IPv4 (four numbers 0-255, nothing else), in network
// byte order. The system's older conversion reads any bad text as all ones,
// the same value as 255.255.255.255, so a mistyped bound or mask silently
// admitted other addresses.
bool ParseIPv4(MuscleString const& text, uint32_t& out) {
    in_addr address{};
    // On failure `out` keeps its value; callers must go by the result, not by the number.
    if (::inet_pton(AF_INET, text.Cstr(), &address) != 1)
        return false;
    out = address.s_addr;
    return true;
}

// AI_NUMERICHOST rules out a name query, so a host name is simply not valid. The resolver's
// numeric form is wider than inet_pton's: a text with a scope suffix such as "%eth0" may pass
// here, while IsIPV6InSubnetRange refuses it.
bool IsNumericAddressOf(char const* text, int family) {
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST;
    hints.ai_family = family;
    addrinfo* results = nullptr;
    if (::getaddrinfo(text, nullptr, &hints, &results) != 0)
        return false;
    ::freeaddrinfo(results);
    return true;
}

// "Is not in subnet" is also what gets logged when one of the texts was no valid address.
void TraceVerdict(bool inside, MuscleString const& address, MuscleString const& networkId,
                  MuscleString const& mask) {
    if (inside)
        OSO_TRACE(kClass, kSourceFile,
                  "089I Address: %s is in subnet with network id: %s and network mask: %s",
                  address.Cstr(), networkId.Cstr(), mask.Cstr());
    else
        OSO_TRACE(kClass, kSourceFile,
                  "090I Address: %s is not in subnet with network id: %s and network mask: %s",
                  address.Cstr(), networkId.Cstr(), mask.Cstr());
}

}  // namespace

bool CQZGOSONetworkUtils::IsValidIPAddress(MuscleString const& address, int type) {
    if (type == IPv4Type) {
        uint32_t value = 0;
        return ParseIPv4(address, value);
    }
    if (type == IPv6Type)
        return IsNumericAddressOf(address.Cstr(), AF_INET6);
    try {
        NETWORK_THROW("079E Failed to validate IP address because of an invalid IP type. Type: %d",
                      type);
    } catch (CQZGOSONetworkUtilsException const&) {
        // Logged when built; the caller only learns "not valid".
    }
    return false;
}

// `prefixLength` is only stored, not checked; CreateIPv6Subnet does the range check. `out` is
// written after every check has passed, so a failure leaves it as it was.
void CQZGOSONetworkUtils::CreateIPv6FromString(char const* text, int prefixLength, IPv6& out) {
    // The errors raised inside (084E, 085E) are caught below and raised again as 083E with the
    // inner text as the reason, so callers see one outer error.
    try {
        addrinfo hints{};
        hints.ai_flags = AI_PASSIVE;
        // Any family is accepted here, so an IPv4 text converts and is then refused as 085E.
        // Without AI_NUMERICHOST a host name would be looked up; IsIPV6InSubnet therefore
        // validates its network id first.
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* results = nullptr;
        // The service must be known to the services database; its port is not used.
        int rc = ::getaddrinfo(text, "echo", &hints, &results);
        if (rc != 0)
            NETWORK_THROW(
                "084E Failed while trying to convert address to IPv6 structure. "
                "Reason: %s. Error code: [%d]",
                ::gai_strerror(rc), rc);
        std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(results, &::freeaddrinfo);
        // Only the first result counts, even if an IPv6 one follows it.
        if (results->ai_family != AF_INET6)
            NETWORK_THROW("085E Invalid address was received");
        out.prefixLength = prefixLength;
        std::memcpy(out.address, &reinterpret_cast<sockaddr_in6*>(results->ai_addr)->sin6_addr,
                    sizeof out.address);
    } catch (CQZGOSONetworkUtilsException const& inner) {
        NETWORK_THROW("083E Failed to convert address to IPv6 structure. Reason: %s",
                      inner.GetMessage().c_str());
    }
}

void CQZGOSONetworkUtils::CreateIPv6Subnet(IPv6 const& network, int prefixLength, IPv6Subnet& out) {
    try {
        // The cast makes one comparison cover both bounds: -1 becomes 4294967295 and is refused
        // like 129, while 0 and 128 pass.
        if (static_cast<unsigned>(prefixLength) > 128u)
            NETWORK_THROW("082E Invalid IPv6 prefix. Prefix: %d", prefixLength);
    } catch (CQZGOSONetworkUtilsException const& inner) {
        NETWORK_THROW("081E Failed to create IPv6 subnet. Reason: %s", inner.GetMessage().c_str());
    }
    // Reset only after the prefix is accepted, so a refused one leaves `out` unchanged. `network`
    // must not be a part of `out`, as it is read after this.
    out = IPv6Subnet();
    out.prefixLength = prefixLength;
    int hostBits = 128 - prefixLength;
    // Spends the host bits from the last byte backwards. Prefix 60 leaves 68: bytes 15 to 8 take 8
    // each (mask 0xFF), byte 7 takes the last 4 (mask 0x0F), and bytes 6 to 0 take none and stay
    // equal in both bounds. A byte 7 of 0xAB becomes 0xA0 in `first` and 0xAF in `last`.
    for (int i = 15; i >= 0; --i) {
        int k = hostBits < 8 ? hostBits : 8;
        unsigned char mask = static_cast<unsigned char>((1u << k) - 1u);
        out.first.address[i] = static_cast<unsigned char>(network.address[i] & ~mask);
        out.last.address[i] = static_cast<unsigned char>(network.address[i] | mask);
        hostBits -= k;
    }
    out.first.prefixLength = prefixLength;
    out.last.prefixLength = prefixLength;
}

// Counts the leading bits that `address` shares with `subnet.first` and wants all `prefixLength`
// of them; `subnet.last` is not read.
bool CQZGOSONetworkUtils::IsIPV6InSubnetRange(MuscleString const& address, int prefixLength,
                                              IPv6Subnet& subnet) {
    unsigned char bytes[16] = {};
    int rc = ::inet_pton(AF_INET6, address.Cstr(), bytes);
    // A text that is no IPv6 address (0) and an unsupported family (-1) both throw; false is kept
    // for a proper address outside the subnet.
    if (rc < 1)
        NETWORK_THROW(
            "086E Failed to convert received address to IPv6 network address "
            "structure. Error code: [%d]",
            rc);
    int equal = 0;
    // The bound of 128 keeps the index within the 16 bytes. A prefix of 0 compares nothing and
    // matches every address; a negative one or one above 128 never equals the count, so the result
    // is false.
    for (int i = 0; i < prefixLength && i < 128; ++i) {
        // Bits count from the top of byte 0: bit 10 lies in byte 1 at shift 5.
        int shift = 7 - i % 8;
        if (((bytes[i / 8] >> shift) & 1) != ((subnet.first.address[i / 8] >> shift) & 1))
            break;
        ++equal;
    }
    return equal == prefixLength;
}

bool CQZGOSONetworkUtils::IsIPV6InSubnet(MuscleString const& address, MuscleString const& networkId,
                                         MuscleString const& prefixText) {
    OSO_TRACE(kClass, kSourceFile,
              "088I Trying to test whether address: %s is in a potentially IPv6 subnet with "
              "network id: %s and network mask: %s",
              address.Cstr(), networkId.Cstr(), prefixText.Cstr());
    // Stays false when either text is no IPv6 address, without an exception; a prefix out of range
    // does throw.
    bool inside = false;
    if (IsValidIPAddress(address, IPv6Type) && IsValidIPAddress(networkId, IPv6Type)) {
        long parsed = std::strtol(prefixText.Cstr(), nullptr, 10);
        // Clamped before narrowing: 4294967296 cut to 32 bits would become 0, a valid prefix, but
        // as INT_MAX it is refused by CreateIPv6Subnet.
        int prefixLength = parsed > INT_MAX ? INT_MAX : parsed < INT_MIN ? INT_MIN : int(parsed);
        try {
            IPv6 network;
            IPv6Subnet subnet;
            // The 128 is merely stored in `network`; the caller's prefix takes effect in the next
            // call.
            CreateIPv6FromString(networkId.Cstr(), 128, network);
            CreateIPv6Subnet(network, prefixLength, subnet);
            inside = IsIPV6InSubnetRange(address, prefixLength, subnet);
        } catch (CQZGException const& inner) {
            // Reasons nest: a prefix of 200 arrives as 087E around 081E around 082E.
            NETWORK_THROW("087E Failed to test whether address is in IPv6 subnet. Reason: %s",
                          inner.GetMessage().c_str());
        }
    }
    TraceVerdict(inside, address, networkId, prefixText);
    return inside;
}

bool CQZGOSONetworkUtils::IsIPV4InSubnet(MuscleString const& address, MuscleString const& networkId,
                                         MuscleString const& mask) {
    OSO_TRACE(kClass, kSourceFile,
              "091I Trying to test whether address: %s is in a potentially IPv4 subnet with "
              "network id: %s and network mask: %s",
              address.Cstr(), networkId.Cstr(), mask.Cstr());
    uint32_t host = 0, network = 0, bits = 0;
    // The mask is applied to both sides, so the network id may have host bits set. All three
    // values are in network order, which is enough for a test of equality. With mask FFFFFF00,
    // 0A010203 and 0A010263 both give 0A010200 and match.
    bool inside = ParseIPv4(address, host) && ParseIPv4(networkId, network) &&
                  ParseIPv4(mask, bits) && (host & bits) == (network & bits);
    TraceVerdict(inside, address, networkId, mask);
    return inside;
}

uint32_t CQZGOSONetworkUtils::IpMaskToAddress(MuscleString const& text) {
    uint32_t value = 0;
    // All ones reads the same in either byte order.
    return ParseIPv4(text, value) ? value : INADDR_NONE;
}

int CQZGOSONetworkUtils::CheckIPInRange(MuscleString const& low, MuscleString const& high,
                                        MuscleString const& address) {
    uint32_t lowValue = 0, highValue = 0, value = 0;
    if (!ParseIPv4(low, lowValue) || !ParseIPv4(high, highValue) || !ParseIPv4(address, value))
        return 1;  // a bad text never widens the range
    // Order needs host byte order. On a little-endian machine the raw bytes 1,0,0,2 would read as
    // 0x02000001 and 2,0,0,1 as 0x01000002, which puts the lower address above the higher.
    lowValue = ntohl(lowValue);
    highValue = ntohl(highValue);
    value = ntohl(value);
    // With `low` above `high` no address fits and the result is 1.
    return lowValue <= value && value <= highValue ? 6 : 1;
}
