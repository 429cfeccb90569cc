#pragma once
// CQZGIP: one address given as text (configuration), checked when it is set.
//
// The check accepts four decimal parts of at most 255 separated by dots (a single
// trailing dot is allowed), or, when host names are allowed, any text without
// forbidden characters. The object keeps the result: valid or not, host name or
// dotted address, the four numbers and the dot-separated parts. It neither
// resolves names nor connects; callers ask IsValid() after setting it.
//
// Failure: a failed check records "QZSIP001E" (forbidden character) or
// "QZSIP002E" (not a dotted IPv4 address) with the text on the calling thread's
// error stack, which writes it to the logs under category 1, and Verify()
// returns that message number (negative). Not thread-safe: one owner at a time.

#include <netinet/in.h>

#include <cstdint>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"

class CQZGIP {
public:
    CQZGIP();
    explicit CQZGIP(bool hostName);
    explicit CQZGIP(Stringic const& address);
    CQZGIP(Stringic address, bool allowHostName);
    explicit CQZGIP(sockaddr_in address);
    CQZGIP(CQZGIP const& other) = default;
    virtual ~CQZGIP();

    CQZGIP& operator=(CQZGIP const& other) = default;
    // Sets the text and checks it (when not empty). Clears every flag, also the
    // permission for host names.
    CQZGIP& operator=(Stringic const& address);
    CQZGIP& operator=(char const* address);
    bool operator==(CQZGIP const& other) const;

    Stringic GetValue() const { return m_address; }
    bool IsValid() const { return m_valid; }
    bool IsHostName() const { return m_hostName; }
    std::vector<uint64_t> const& GetNumbers() const { return m_numbers; }
    std::vector<Stringic> const& GetParts() const { return m_parts; }
    void Clear();
    // The check; 0, or the (negative) number of the message it recorded.
    long Verify();

private:
    long Fail(char const* code, int line);

    Stringic m_address;
    bool m_allowHostName;
    bool m_valid;
    bool m_hostName;
    std::vector<uint64_t> m_numbers;
    std::vector<Stringic> m_parts;
};
