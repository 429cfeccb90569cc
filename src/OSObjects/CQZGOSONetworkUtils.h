#pragma once
// Host names and addresses: the local host name and interface addresses,
// forward and reverse look-ups, address validation and subnet tests. Static
// operations only; no state, safe on several threads at once (the resolver
// is used in its reentrant forms only).
//
// Failure: the look-ups throw NetworkGetHostNameException or
// NetworkGetLocalhostListException ("QZSCU" catalogue messages); the address
// conversions throw CQZGOSONetworkUtilsException (a ready text, code and
// extended code -1). Every exception is logged when raised. IsValidIPAddress,
// IsIPV4InSubnet, IpMaskToAddress and CheckIPInRange never throw.
//
// IPv4 texts are accepted only in the strict dotted-decimal form
// (four numbers 0-255): a mistyped address or mask is invalid, never some
// other address.

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"

#include <cstdint>
#include <list>

class CQZGOSONetworkUtils {
public:
    static char const __class__[];

    enum IPType { IPv4Type = 0, IPv6Type = 1 };

    struct IPv6 {
        int prefixLength = 0;
        unsigned char address[16] = {};  // network byte order
    };

    struct IPv6Subnet {
        int prefixLength = 0;
        IPv6 first;  // all host bits 0
        IPv6 last;   // all host bits 1
    };

    // --- host names and local addresses ---

    // Every address of `host` (IPv4 only unless allowIPv6), in the resolver's
    // order; true when there is at least one.
    static bool ResolveIPAddresses(Stringic const& host, bool allowIPv6,
                                   std::list<Stringic>& addresses);
    static Stringic ResolveIPAddress(Stringic const& host, bool allowIPv6);
    // Official name of a dotted IPv4 address, then its aliases when asked.
    // A text that is no dotted IPv4 address is refused ("QZSCU113E").
    static std::list<Stringic> ResolveHostnamesFromIP(bool withAliases, Stringic const& ip);
    static Stringic GetIPAddressFromHostName(Stringic name);
    static Stringic GetHostName();
    // Addresses of the local interfaces in interface order, without
    // "127.0.0.1"; IPv6 ones when asked.
    static std::list<Stringic> GetListOfLocalAddresses(bool withIPv6);
    static Stringic GetLocalIPAddr();
    static std::list<Stringic> GetLocalHostNames(bool withAliases, Stringic ip);
    static std::list<Stringic> GetLocalHostNames(bool withAliases);

    // --- address validation and subnet tests ---

    // True when `address` is a numeric address of the family; false for any
    // other type (after logging the refusal).
    static bool IsValidIPAddress(MuscleString const& address, int type);
    static void CreateIPv6FromString(char const* text, int prefixLength, IPv6& out);
    static void CreateIPv6Subnet(IPv6 const& network, int prefixLength, IPv6Subnet& out);
    static bool IsIPV6InSubnetRange(MuscleString const& address, int prefixLength,
                                    IPv6Subnet& subnet);
    static bool IsIPV6InSubnet(MuscleString const& address, MuscleString const& networkId,
                               MuscleString const& prefixText);
    // False unless all three texts are valid IPv4 addresses.
    static bool IsIPV4InSubnet(MuscleString const& address, MuscleString const& networkId,
                               MuscleString const& mask);
    // The IPv4 value in network byte order; a text that is no IPv4 address
    // gives all ones (indistinguishable from 255.255.255.255: use
    // IsValidIPAddress first where that matters).
    static uint32_t IpMaskToAddress(MuscleString const& text);
    // 6 when address lies in [low, high] (bounds included), 1 otherwise,
    // also when any of the three is no valid IPv4 address.
    static int CheckIPInRange(MuscleString const& low, MuscleString const& high,
                              MuscleString const& address);
};
