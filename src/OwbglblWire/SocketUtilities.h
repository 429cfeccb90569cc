// Socket and address utilities of the transport: blocking mode, waits and
// receives with a time-out, a bounded text append for building messages,
// the close modes, IPv4 address patterns and ranges, and the local host's
// addresses.
//
// IPv4 addresses are in network byte order (as inet_addr gives them).
// Name resolution uses getaddrinfo (thread-safe); waits use poll, so any
// descriptor number works. Plain functions without state; any thread, each
// on its own sockets. Failures are results (and errno where stated); nothing
// throws.
#pragma once

#include <sys/select.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

// The result of SetSocketBlocking when the mode cannot be set.
inline constexpr int SOCKET_MODE_FAILED = 515;

// Blocking (non-zero) or non-blocking mode. 0, or SOCKET_MODE_FAILED with
// "OWBCM004S Communication error.\n(Diagnostic information:504,<errno>)\n"
// in `errorText` (cut to `errorTextSize`, always terminated; may be null).
int SetSocketBlocking(int socket, int blocking, char* errorText, std::size_t errorTextSize);

// select(2), after which the caller's time-out value is as it was, so that a
// loop can pass it again. The sets are select's: descriptors below
// FD_SETSIZE only.
int SelectKeepTimeout(int nfds, fd_set* readSet, fd_set* writeSet, fd_set* exceptSet,
                      struct timeval* timeout);

// Waits up to `seconds` (negative: without limit) for the socket to become
// readable and receives up to `size` bytes with `flags`; a receive that
// would block is retried up to 10 times, 10 ms apart. While fewer than
// `size` bytes have come, it waits again, all further waits sharing one more
// period of `seconds`, and stops when that runs out or a receive gives 0 or
// less. With MSG_PEEK one receive only (a second peek would copy the same
// queued bytes again). The bytes received; 0 when nothing arrives in time or
// the peer has closed; -1 (errno) when the first receive fails.
long long ReceiveWithTimeout(int socket, void* buffer, std::size_t size, int flags, int seconds);

// Copies `text` and its terminating zero into `buffer` at *position, then
// leaves *position on that zero so that the next append overwrites it.
// Nothing is written at or past `limit` (the buffer's size): 0, or -1 with
// nothing changed when the text and its zero do not fit.
int AppendTextBounded(char* buffer, const char* text, std::size_t limit, std::size_t* position);

// The close modes of CloseSocketEx.
enum : int {
    CLOSE_SOCKET_ABORT = 0x2,     // linger on with time 0: the close resets the connection
    CLOSE_SOCKET_SHUTDOWN = 0x4,  // shut both directions down first
};
// Closes the socket in the given modes; sockets 0 and -1 are left alone.
// close's result (0 for a socket left alone).
int CloseSocketEx(int socket, int flags);

// An address pattern: four parts separated by full stops, each a decimal
// number below 256 or a star (a wildcard, -1), blanks allowed around each
// part; at most 119 characters. 0 with the parts and the number of
// wildcards, or -1 (outs unchanged).
int ParseAddressPattern(const char* text, int parts[4], int* wildcards);

// inet_addr: the address of a dotted text, INADDR_NONE when it is none.
std::uint32_t AddressFromText(const char* text);

// An address range: an address and a prefix length 0..32, or with prefix -1
// the range from the address to an end address.
struct AddressRange {
    std::uint32_t address;
    int prefix;
    std::uint32_t end;
};
// The relation of two ranges.
enum : int {
    ADDRESS_RANGES_DISJOINT = 0x1,
    ADDRESS_RANGES_OVERLAP = 0x2,
    ADDRESS_RANGE_SECOND_IN_FIRST = 0x4,  // with OVERLAP (also for equal ranges)
    ADDRESS_RANGE_FIRST_IN_SECOND = 0x8,  // with OVERLAP
};
// The relation's bits; 0 when a prefix is neither -1 nor 0..32.
int CompareAddressRanges(const AddressRange& first, const AddressRange& second);

// The index of `address` among the addresses of the local host name, with
// the address found; -1 when it is not among them or they cannot be had.
int FindLocalAddressIndex(std::uint32_t address, std::uint32_t* found);
// 0 with the first address of the local host name, -1 on failure.
int GetFirstLocalAddress(std::uint32_t* address);
