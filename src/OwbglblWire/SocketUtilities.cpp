/*
 * Wraps the socket, poll and resolver calls behind plain functions that report failure through
 * their results. A timed receive waits for readiness first and then reads through ReceiveOnce,
 * which absorbs interrupts and short would-block spells, so its loop sees only data, end of stream
 * or a lasting error. Range comparison reduces both ranges to host-order bounds before it relates
 * them. The two local address lookups pass a callback to ForEachLocalAddress, which walks and
 * frees the resolver's list; their results start at -1, so a failed lookup and an absent address
 * look the same.
 */
#include "OwbglblWire/SocketUtilities.h"

#include "VQOSLib/xdescriptorunix.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

constexpr int kBusyRetries = 10;
constexpr auto kBusyPause = std::chrono::milliseconds(10);

// One receive, retried while it would block.
ssize_t ReceiveOnce(int socket, void* buffer, std::size_t size, int flags) {
    int retries = 0;
    for (;;) {
        const ssize_t got = ::recv(socket, buffer, size, flags);
        if (got >= 0)
            return got;
        if (errno == EINTR)
            continue;
        // The counter advances only on would-block errors, since an interrupt has already looped
        // back. After ten pauses, about 100 ms, the eleventh would-block returns -1 with recv's
        // errno intact.
        if ((errno != EAGAIN && errno != EWOULDBLOCK) || retries++ >= kBusyRetries)
            return -1;
        std::this_thread::sleep_for(kBusyPause);
    }
}

// Clamps because poll takes an int. The cast truncates, so a remainder under 1 ms becomes 0, which
// the receive loop takes as time run out.
int Milliseconds(std::chrono::steady_clock::duration d) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The host-order bounds of a range; false for a bad prefix.
bool Bounds(const AddressRange& range, std::uint32_t* low, std::uint32_t* high) {
    const std::uint32_t address = ntohl(range.address);
    if (range.prefix == -1) {
        // The two ends may come in either order. They are compared in host order because
        // network-order values do not sort numerically on a little-endian machine.
        const std::uint32_t end = ntohl(range.end);
        *low = address < end ? address : end;
        *high = address < end ? end : address;
        return true;
    }
    if (range.prefix < 0 || range.prefix > 32)
        return false;
    const std::uint32_t mask = range.prefix == 0 ? 0 : ~0u << (32 - range.prefix);
    *low = address & mask;
    *high = *low | ~mask;
    return true;
}

// The local host name's IPv4 addresses in turn: calls visit(index, address)
// until it returns true. False when the names cannot be had.
template <class Visit>
bool ForEachLocalAddress(Visit visit) {
    // The zeroed array and the size less one keep the last byte zero, so a name that was cut is
    // still terminated.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Without a fixed socket type getaddrinfo lists an address once per type, and the duplicates
    // would shift the indexes.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(name, nullptr, &hints, &list) != 0)
        return false;
    int index = 0;
    for (const addrinfo* a = list; a != nullptr; a = a->ai_next) {
        if (a->ai_family != AF_INET || a->ai_addr == nullptr)
            continue;
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
        // Leaves the loop rather than the function, so that the list is still freed.
        if (visit(index++, in->sin_addr.s_addr))
            break;
    }
    ::freeaddrinfo(list);
    return true;
}

}  // namespace

int SetSocketBlocking(int socket, int blocking, char* errorText, std::size_t errorTextSize) {
    int nonBlocking = blocking ? 0 : 1;
    if (::ioctl(socket, FIONBIO, &nonBlocking) == 0)
        return 0;
    // Saved first, because snprintf may change errno.
    const int error = errno;
    if (errorText != nullptr && errorTextSize > 0)
        std::snprintf(errorText, errorTextSize,
                      "OWBCM004S Communication error.\n(Diagnostic information:504,%d)\n", error);
    errno = error;
    return SOCKET_MODE_FAILED;
}

int SelectKeepTimeout(int nfds, fd_set* readSet, fd_set* writeSet, fd_set* exceptSet,
                      struct timeval* timeout) {
    if (timeout == nullptr)
        return ::select(nfds, readSet, writeSet, exceptSet, nullptr);
    // Linux select writes the time left into its argument, so it gets a copy.
    timeval copy = *timeout;
    return ::select(nfds, readSet, writeSet, exceptSet, &copy);
}

long long ReceiveWithTimeout(int socket, void* buffer, std::size_t size, int flags, int seconds) {
    if (size == 0)
        return 0;
    // Multiplying more than 2147483 seconds by 1000 would overflow an int, so longer waits become
    // INT_MAX milliseconds.
    const int waitMs = seconds < 0 ? -1 : (seconds > INT_MAX / 1000 ? INT_MAX : seconds * 1000);
    const int ready = XPollDescriptor(socket, POLLIN, waitMs);
    if (ready <= 0)
        return ready;
    auto* bytes = static_cast<unsigned char*>(buffer);
    const ssize_t first = ReceiveOnce(socket, bytes, size, flags);
    if (first <= 0 || (flags & MSG_PEEK) != 0)
        return first;
    std::size_t total = static_cast<std::size_t>(first);
    // The clock starts after the first receive, so a call with 5 seconds can last about 10. With 0
    // seconds the deadline has already passed and only the first receive counts.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (total < size) {
        int left = -1;
        if (seconds >= 0) {
            left = Milliseconds(deadline - std::chrono::steady_clock::now());
            if (left <= 0)
                break;
        }
        // A failure from here on ends the loop without being returned, since -1 would hide the
        // bytes already received.
        if (XPollDescriptor(socket, POLLIN, left) <= 0)
            break;
        const ssize_t got = ReceiveOnce(socket, bytes + total, size - total, flags);
        if (got <= 0)
            break;
        total += static_cast<std::size_t>(got);
    }
    return static_cast<long long>(total);
}

int AppendTextBounded(char* buffer, const char* text, std::size_t limit, std::size_t* position) {
    if (buffer == nullptr || text == nullptr || position == nullptr || *position >= limit)
        return -1;
    const std::size_t length = std::strlen(text);
    // The position is known to be below the limit, so the subtraction cannot wrap. Equality fails
    // because the zero needs a byte: with limit 8 and position 5, "ab" fits and "abc" does not.
    if (length >= limit - *position)
        return -1;
    std::memcpy(buffer + *position, text, length + 1);
    *position += length;
    return 0;
}

int CloseSocketEx(int socket, int flags) {
    if (socket == 0 || socket == -1)
        return 0;
    if (flags & CLOSE_SOCKET_SHUTDOWN)
        ::shutdown(socket, SHUT_RDWR);
    if (flags & CLOSE_SOCKET_ABORT) {
        linger abortive{};
        abortive.l_onoff = 1;
        abortive.l_linger = 0;
        ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    }
    return ::close(socket);
}

int ParseAddressPattern(const char* text, int parts[4], int* wildcards) {
    constexpr std::size_t kMaxText = 119;
    if (text == nullptr || parts == nullptr || std::strlen(text) > kMaxText)
        return -1;
    // Room for 119 characters, the added full stop and the zero. The added stop lets the last part
    // end by the same test as the others.
    char pattern[kMaxText + 2];
    std::snprintf(pattern, sizeof pattern, "%s.", text);
    int values[4];
    int stars = 0;
    const char* p = pattern;
    for (int& value : values) {
        while (IsBlank(*p))
            ++p;
        if (*p == '*') {
            value = -1;
            ++stars;
            ++p;
        } else if (*p >= '0' && *p <= '9') {
            value = 0;
            while (*p >= '0' && *p <= '9') {
                value = value * 10 + (*p++ - '0');
                // Checked at each digit, so a long run of digits is refused before the value can
                // overflow.
                if (value > 255)
                    return -1;
            }
        } else {
            return -1;
        }
        while (IsBlank(*p))
            ++p;
        if (*p++ != '.')
            return -1;
    }
    while (IsBlank(*p))
        ++p;
    if (*p != '\0')
        return -1;
    // Copied only once the whole text has passed, so a refused pattern leaves the caller's parts
    // alone.
    std::memcpy(parts, values, sizeof values);
    if (wildcards != nullptr)
        *wildcards = stars;
    return 0;
}

std::uint32_t AddressFromText(const char* text) {
    return text != nullptr ? ::inet_addr(text) : INADDR_NONE;
}

int CompareAddressRanges(const AddressRange& first, const AddressRange& second) {
    std::uint32_t low1 = 0;
    std::uint32_t high1 = 0;
    std::uint32_t low2 = 0;
    std::uint32_t high2 = 0;
    if (!Bounds(first, &low1, &high1) || !Bounds(second, &low2, &high2))
        return 0;
    if (high1 < low2 || high2 < low1)
        return ADDRESS_RANGES_DISJOINT;
    if (low1 <= low2 && high2 <= high1)
        return ADDRESS_RANGES_OVERLAP | ADDRESS_RANGE_SECOND_IN_FIRST;
    if (low2 <= low1 && high1 <= high2)
        return ADDRESS_RANGES_OVERLAP | ADDRESS_RANGE_FIRST_IN_SECOND;
    return ADDRESS_RANGES_OVERLAP;
}

int FindLocalAddressIndex(std::uint32_t address, std::uint32_t* found) {
    int result = -1;
    ForEachLocalAddress([&](int index, std::uint32_t local) {
        if (local != address)
            return false;
        result = index;
        if (found != nullptr)
            *found = local;
        return true;
    });
    return result;
}

int GetFirstLocalAddress(std::uint32_t* address) {
    int result = -1;
    ForEachLocalAddress([&](int, std::uint32_t local) {
        if (address != nullptr)
            *address = local;
        result = 0;
        // Stops the walk at the first address.
        return true;
    });
    return result;
}
