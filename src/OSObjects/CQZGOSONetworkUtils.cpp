// Host names and local addresses of CQZGOSONetworkUtils.

#include "OSObjects/CQZGOSONetworkUtils.h"

#include "OSObjects/CQZGOSOExceptions.h"
#include "OSObjects/CQZGOSOTrace.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

char const CQZGOSONetworkUtils::__class__[] = "CQZGOSONetworkUtils";

namespace {

constexpr char kSourceFile[] = "../../OSObjects/OSObjects/CQZGOSOUtilsNetwork";
constexpr char const* kClass = CQZGOSONetworkUtils::__class__;
// The doubling in RunLookUp stops here: sizes run 1024, 2048 and so on to 1048576, eleven attempts
// at most. ERANGE at the last size counts as a failed look-up.
constexpr size_t kMaxResolverBuffer = 1u << 20;

// A host entry with the scratch its texts live in.
struct HostEntry {
    // After a look-up its pointers (name, aliases, addresses) lead into `scratch`: they hold only
    // while that buffer is neither resized nor destroyed, and a copy of the struct would still
    // point into the original's buffer.
    hostent entry{};
    std::vector<char> scratch;
};

// The reentrant look-ups, retried with a larger buffer while it is too small.
// `lookUp` is one call of gethostbyname_r or gethostbyaddr_r.
template <class LookUp>
bool RunLookUp(HostEntry& out, int& resolverError, LookUp lookUp) {
    size_t size = 1024;
    for (;;) {
        // The assignment may move the buffer, so its address is taken anew for each attempt and
        // nothing from the attempt before is used.
        out.scratch.assign(size, '\0');
        hostent* found = nullptr;
        resolverError = 0;
        int rc = lookUp(&out.entry, out.scratch.data(), size, &found, &resolverError);
        // The reentrant calls give ERANGE as their return value, not through errno.
        if (rc == ERANGE && size < kMaxResolverBuffer) {
            size *= 2;
            continue;
        }
        // Both tests are needed: a call may return 0 and still leave `found` null, which means
        // that there is no such entry.
        if (rc == 0 && found != nullptr)
            return true;
        // Callers put this code into their exceptions, so a failure that set none is reported as
        // HOST_NOT_FOUND and not as 0.
        if (resolverError == 0)
            resolverError = HOST_NOT_FOUND;
        return false;
    }
}

// Reverse look-up of a strict dotted IPv4 text. A text that is no such
// address is refused: it used to become 255.255.255.255 and be looked up.
bool ReverseLookUp(char const* ip, HostEntry& out, int& resolverError) {
    in_addr address{};
    if (::inet_pton(AF_INET, ip, &address) != 1) {
        resolverError = HOST_NOT_FOUND;
        return false;
    }
    // The address goes in as its four binary bytes in network order. Capturing by reference is
    // enough because RunLookUp makes its calls before it returns.
    return RunLookUp(out, resolverError, [&](hostent* e, char* b, size_t n, hostent** r, int* h) {
        return ::gethostbyaddr_r(&address, sizeof address, AF_INET, e, b, n, r, h);
    });
}

// Compares the whole name without regard to case: "LocalHost" matches, "localhost.localdomain"
// does not.
bool IsLocalhost(char const* name) {
    return ::strcasecmp(name, "localhost") == 0;
}

}  // namespace

bool CQZGOSONetworkUtils::ResolveIPAddresses(Stringic const& host, bool allowIPv6,
                                             std::list<Stringic>& addresses) {
    // Emptied before the look-up, so a caller that catches the exception finds no addresses of an
    // earlier host.
    addresses.clear();
    addrinfo hints{};
    hints.ai_family = allowIPv6 ? AF_UNSPEC : AF_INET;
    // Asking for one socket type keeps getaddrinfo from listing the same address once for each
    // type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* results = nullptr;
    if (::getaddrinfo(host.Cstr(), nullptr, &hints, &results) != 0)
        OSO_THROW(NetworkGetHostNameException, kClass, -1, kSourceFile, "QZSCU025E", host.Cstr());
    // Frees the list on every way out, also when adding to `addresses` throws.
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(results, &::freeaddrinfo);

    std::string trace;
    for (addrinfo* at = results; at != nullptr; at = at->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        char const* kind = nullptr;
        if (at->ai_family == AF_INET) {
            ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(at->ai_addr)->sin_addr, text,
                        sizeof text);
            kind = "IPv4";
        } else if (at->ai_family == AF_INET6) {
            ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(at->ai_addr)->sin6_addr, text,
                        sizeof text);
            kind = "IPv6";
        } else {
            // An entry of another family is passed over, so a successful look-up can still leave
            // the list empty and the result false.
            continue;
        }
        addresses.push_back(Stringic(text));
        trace += std::string("{") + text + ", " + kind + "}";
    }
    OSO_TRACE(kClass, kSourceFile, "078I DNS resolving for [%s]: [%s]", host.Cstr(), trace.c_str());
    return !addresses.empty();
}

// Two different failures: a host that does not resolve throws from ResolveIPAddresses, while one
// that resolves without a usable address gives a default Stringic.
Stringic CQZGOSONetworkUtils::ResolveIPAddress(Stringic const& host, bool allowIPv6) {
    std::list<Stringic> addresses;
    if (ResolveIPAddresses(host, allowIPv6, addresses))
        return addresses.front();
    return Stringic();
}

std::list<Stringic> CQZGOSONetworkUtils::ResolveHostnamesFromIP(bool withAliases,
                                                                Stringic const& ip) {
    HostEntry host;
    int resolverError = 0;
    if (!ReverseLookUp(ip.Cstr(), host, resolverError))
        OSO_THROW(NetworkGetHostNameException, kClass, resolverError, kSourceFile, "QZSCU113E",
                  resolverError);
    std::list<Stringic> names;
    names.push_back(Stringic(host.entry.h_name));
    // The alias array ends with a null pointer; a missing array is taken as no aliases.
    if (withAliases)
        for (char** alias = host.entry.h_aliases; alias && *alias; ++alias)
            names.push_back(Stringic(*alias));
    return names;
}

// Tries the text as a host name first and as a dotted IPv4 address second, then returns the first
// address of whichever entry was found.
Stringic CQZGOSONetworkUtils::GetIPAddressFromHostName(Stringic name) {
    HostEntry host;
    int resolverError = 0;
    bool found =
        RunLookUp(host, resolverError, [&](hostent* e, char* b, size_t n, hostent** r, int* h) {
            return ::gethostbyname_r(name.Cstr(), e, b, n, r, h);
        });
    // The second attempt may reuse `host` and `resolverError`, since RunLookUp refills the buffer
    // and resets the code. A text that is not a dotted address fails here without a query.
    if (!found)
        found = ReverseLookUp(name.Cstr(), host, resolverError);
    // inet_ntop below reads four bytes through the first list element, so the family and both
    // pointers are checked before it. The exception carries -1, not the resolver's code.
    if (!found || host.entry.h_addrtype != AF_INET || host.entry.h_addr_list == nullptr ||
        host.entry.h_addr_list[0] == nullptr)
        OSO_THROW(NetworkGetHostNameException, kClass, -1, kSourceFile, "QZSCU025E", name.Cstr());
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, host.entry.h_addr_list[0], text, sizeof text);
    return Stringic(text);
}

Stringic CQZGOSONetworkUtils::GetHostName() {
    // Room for the longest name the system allows and its NUL.
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name) != 0) {
        // Saved at once, because building and logging the exception may change errno.
        int err = errno;
        OSO_THROW(NetworkGetHostNameException, kClass, err, kSourceFile, "QZSCU024E", err);
    }
    // POSIX leaves open whether a cut name is terminated; this ends the text in either case.
    name[sizeof name - 1] = '\0';
    return Stringic(name);
}

// Walks the system's interface list, which has one entry per address: an interface with several
// addresses appears several times.
std::list<Stringic> CQZGOSONetworkUtils::GetListOfLocalAddresses(bool withIPv6) {
    ifaddrs* interfaces = nullptr;
    if (::getifaddrs(&interfaces) != 0) {
        int err = errno;
        OSO_THROW(NetworkGetLocalhostListException, kClass, err, kSourceFile, "QZSCU020E", err);
    }
    std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> owner(interfaces, &::freeifaddrs);

    std::list<Stringic> addresses;
    for (ifaddrs* at = interfaces; at != nullptr; at = at->ifa_next) {
        // An interface may have no address at all, so this must come before the family is read.
        if (at->ifa_addr == nullptr)
            continue;
        int family = at->ifa_addr->sa_family;
        // Also drops entries that are not IP, such as the link-layer ones Linux lists for each
        // interface.
        if (family != AF_INET && !(family == AF_INET6 && withIPv6))
            continue;
        // getnameinfo wants the length of the family's own structure.
        socklen_t size = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
        char host[NI_MAXHOST] = {};
        // NI_NUMERICHOST gives the address as text without a name query. A link-local IPv6 address
        // can carry its interface as a suffix, as in "%eth0".
        int rc = ::getnameinfo(at->ifa_addr, size, host, sizeof host, nullptr, 0, NI_NUMERICHOST);
        // One address that cannot be converted ends the whole listing with an exception; `owner`
        // still frees the interface list.
        if (rc != 0)
            OSO_THROW(NetworkGetLocalhostListException, kClass, rc, kSourceFile, "QZSCU021E",
                      ::gai_strerror(rc), rc);
        if (std::strcmp(host, "127.0.0.1") != 0)
            addresses.push_back(Stringic(host));
    }
    return addresses;
}

Stringic CQZGOSONetworkUtils::GetLocalIPAddr() {
    std::list<Stringic> addresses = GetListOfLocalAddresses(false);
    return addresses.empty() ? Stringic() : addresses.front();
}

// The system's own host name comes first and is not filtered, then the names of the reverse
// look-up without "localhost". Duplicates stay, so the same name can appear twice.
std::list<Stringic> CQZGOSONetworkUtils::GetLocalHostNames(bool withAliases, Stringic ip) {
    std::list<Stringic> names;
    names.push_back(GetHostName());
    HostEntry host;
    int resolverError = 0;
    if (!ReverseLookUp(ip.Cstr(), host, resolverError))
        OSO_THROW(NetworkGetHostNameException, kClass, resolverError, kSourceFile, "QZSCU026E",
                  ip.Cstr(), resolverError);
    if (!IsLocalhost(host.entry.h_name))
        names.push_back(Stringic(host.entry.h_name));
    if (withAliases)
        for (char** alias = host.entry.h_aliases; alias && *alias; ++alias)
            if (!IsLocalhost(*alias))
                names.push_back(Stringic(*alias));
    return names;
}

// Uses the first address GetLocalIPAddr finds, so the names depend on the order of the interfaces.
std::list<Stringic> CQZGOSONetworkUtils::GetLocalHostNames(bool withAliases) {
    return GetLocalHostNames(withAliases, GetLocalIPAddr());
}
