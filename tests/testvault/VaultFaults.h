#pragma once
// The fault list of the test Vault: misbehaviours that tests switch on to
// see how a client copes. A fault has a kind, a trigger and a few values:
//
//   Kind        one of the names of FaultKind below (case matters)
//   Service     the service whose requests trigger it ("*" or empty: any)
//   Occurrence  it fires on the n-th such request after it was added (1)
//   Connection  only requests on the n-th accepted TCP connection count (0: any)
//   Value       a number the kind uses (records, TotalLength, Rc, matches,
//               user index, seconds, milliseconds)
//   Text        a text the kind uses (the error text of Rc, the change of
//               SeedChange); "\n" stands for a line feed
//
// Every request counts once against every fault whose trigger it matches;
// a fault fires once, when its count reaches its occurrence, and is spent
// (a standing fault, ClosedSafe, fires on every request from then on).
// Faults come from the seed's Fault.<n> sections and from the control socket
// ("fault Kind=Rc Service=SafeDetails Text=..."); "clear" removes them all.
//
// Thread-safe: every member takes the list's lock.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace testvault {

enum class FaultKind {
    ResetBeforeAnswer,   // the control connection is reset once the request was read, or
                         // Value milliseconds later (a client takes a reset right after
                         // its request for the end of its Vault session)
    ResetAfterAnswer,    // the answer goes out, then the connection is reset
    ResetAfterRecords,   // a fetch resets the data connection after Value records and
                         // fails with Text (default an OWBPE266E text; an OWBCM text
                         // makes it the break a client retries as its own)
    Stall,               // the request is read and nothing answered (Value seconds, 0: never)
    EndlessStatus,       // interim headers, one a second, until the client leaves
    WrongServerProof,    // the key agreement sends a proof that does not match
    NegativeUserIndex,   // the session record carries User_Index Value (-2)
    CipherByteMismatch,  // the session record's cipher byte differs from the session info's
    FinalTotalLength,    // the final header announces TotalLength Value
    Rc,                  // the request fails with Rc Value (-1) and Text
    DigestMismatch,      // a fetch's trailer digest is off in its last byte
    WrongEcho,           // a fetch refuses the client's echo of the challenge
    ResetBeforeEcho,     // a fetch resets the data connection after its trailer, leaving
                         // the client's echo unread, and fails with Text (an OWBPE266E text)
    Matches,             // a search answers 0 or 2 (Value) matches instead of its own
    OutOfContext,        // an answer starts with a record out of its context (41, 69)
    CutRecords,          // the last answer record is cut short by Value bytes (1)
    LyingUnicodeLength,  // the first Unicode text of the answer announces too many bytes
    WrongRecordType,     // an empty record of type Value (83), one the service never
                         // answers, goes in front of the answer's records
    ClosedSafe,          // a standing fault: from its occurrence on, every GetFile on a
                         // Safe that the session has not opened is refused with Text
                         // ("%s" stands for the Safe's name; default the Vault's
                         // "OWBTS023E Safe %s is closed."); its service is GetFile
    HttpStatus,          // on an HTTP-wrapped connection the answer is an HTTP reply of
                         // status Value (502) without a body, and the connection closes
    HttpContinue,        // on an HTTP-wrapped connection the answer comes behind an
                         // "HTTP/1.1 100 Continue"
    StatusHeaders,       // Value (1) interim headers go out before the request is served
                         // (before its data connection, for a service that has one)
    SeedChange,          // once the request was served and before its answer leaves, the
                         // seed changes as Text says: one of the control socket's seed
                         // changes ("content Safe=S1 Name=o1 Text=new"), so that the
                         // client's next request meets the change (the faults of one
                         // request change it in their order)
};

struct Fault {
    int n = 0;  // number (seed section or control order)
    FaultKind kind = FaultKind::Rc;
    std::string service;  // empty: any
    int occurrence = 1;
    int connection = 0;
    std::int64_t value = 0;
    bool hasValue = false;
    std::string text;
    int seen = 0;
    bool spent = false;

    std::int64_t ValueOr(std::int64_t fallback) const { return hasValue ? value : fallback; }
};

// A whole decimal (or 0x hexadecimal) number; false for anything else.
bool ReadInteger(std::string const& text, std::int64_t& out);

class FaultList {
public:
    // Builds a fault from its keys (names compare without regard to case).
    // False with `error` set for an unknown kind or key, or a bad number.
    static bool Parse(std::map<std::string, std::string> const& keys, Fault& fault,
                      std::string& error);
    static char const* KindName(FaultKind kind);

    // Numbers the fault when it has no number yet; returns the number.
    int Add(Fault fault);
    void Clear();
    // Counts a request of `service` on connection `connection` and returns the
    // faults that fire on it.
    std::vector<Fault> OnRequest(std::string const& service, int connection);

private:
    std::mutex m_mutex;
    std::vector<Fault> m_Faults;
    int m_iLastNumber = 0;
};

// The fired faults of one request, with the lookups the handlers need.
class FiredFaults {
public:
    FiredFaults() = default;
    explicit FiredFaults(std::vector<Fault> faults) : m_Faults(std::move(faults)) {}
    Fault const* Find(FaultKind kind) const;
    bool Has(FaultKind kind) const { return Find(kind) != nullptr; }
    std::vector<Fault> const& All() const { return m_Faults; }

private:
    std::vector<Fault> m_Faults;
};

}  // namespace testvault
