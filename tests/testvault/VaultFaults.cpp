/*
 * Turns key and value pairs into faults, keeps them in a locked list and decides which of them
 * fire on a request. Parse checks a fault without touching the list, Add numbers it and starts its
 * count at zero, and OnRequest advances the counts and hands out copies of the faults that are
 * due. FiredFaults then answers lookups on those copies without the lock.
 */
#include "testvault/VaultFaults.h"

#include <strings.h>

#include <cerrno>
#include <cstdlib>

#include "testvault/VaultControl.h"

namespace testvault {

namespace {

struct KindRow {
    FaultKind kind;
    char const* name;
};

// Parse and KindName both work from this table: a kind without a row is refused as unknown and is
// shown as "?".
constexpr KindRow kKinds[] = {
    {FaultKind::ResetBeforeAnswer, "ResetBeforeAnswer"},
    {FaultKind::ResetAfterAnswer, "ResetAfterAnswer"},
    {FaultKind::ResetAfterRecords, "ResetAfterRecords"},
    {FaultKind::Stall, "Stall"},
    {FaultKind::EndlessStatus, "EndlessStatus"},
    {FaultKind::WrongServerProof, "WrongServerProof"},
    {FaultKind::NegativeUserIndex, "NegativeUserIndex"},
    {FaultKind::CipherByteMismatch, "CipherByteMismatch"},
    {FaultKind::FinalTotalLength, "FinalTotalLength"},
    {FaultKind::Rc, "Rc"},
    {FaultKind::DigestMismatch, "DigestMismatch"},
    {FaultKind::WrongEcho, "WrongEcho"},
    {FaultKind::ResetBeforeEcho, "ResetBeforeEcho"},
    {FaultKind::Matches, "Matches"},
    {FaultKind::OutOfContext, "OutOfContext"},
    {FaultKind::CutRecords, "CutRecords"},
    {FaultKind::LyingUnicodeLength, "LyingUnicodeLength"},
    {FaultKind::WrongRecordType, "WrongRecordType"},
    {FaultKind::ClosedSafe, "ClosedSafe"},
    {FaultKind::HttpStatus, "HttpStatus"},
    {FaultKind::HttpContinue, "HttpContinue"},
    {FaultKind::StatusHeaders, "StatusHeaders"},
    {FaultKind::SeedChange, "SeedChange"},
};

// "\n" becomes a line feed, "\\" a backslash; other bytes stay.
std::string Unescape(std::string const& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'n' || text[i + 1] == '\\')) {
            out += text[i + 1] == 'n' ? '\n' : '\\';
            // Skipping the second character keeps it from being read again: two backslashes and an
            // n give one backslash and an n, not a line feed.
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

bool ReadInteger(std::string const& text, std::int64_t& out) {
    if (text.empty())
        return false;
    // strtoll reports overflow through errno but does not clear it on success, so an old error
    // would reject a good number.
    errno = 0;
    char* end = nullptr;
    // Base 0 goes by the prefix: 0x10 gives 16, 10 gives 10 and 010 gives 8.
    long long const value = std::strtoll(text.c_str(), &end, 0);
    if (errno != 0 || end == nullptr || *end != '\0')
        return false;
    out = value;
    return true;
}

char const* FaultList::KindName(FaultKind kind) {
    for (KindRow const& row : kKinds)
        if (row.kind == kind)
            return row.name;
    return "?";
}

bool FaultList::Parse(std::map<std::string, std::string> const& keys, Fault& fault,
                      std::string& error) {
    // When Parse returns false, fault may already hold the keys read so far, so the caller should
    // drop it.
    bool kindSeen = false;
    for (auto const& [key, value] : keys) {
        char const* k = key.c_str();
        if (strcasecmp(k, "Kind") == 0) {
            kindSeen = false;
            for (KindRow const& row : kKinds) {
                if (value == row.name) {
                    fault.kind = row.kind;
                    kindSeen = true;
                }
            }
            if (!kindSeen) {
                error = "unknown fault kind " + value;
                return false;
            }
        } else if (strcasecmp(k, "Service") == 0) {
            fault.service = value == "*" ? "" : value;
        } else if (strcasecmp(k, "Text") == 0) {
            fault.text = Unescape(value);
        } else if (strcasecmp(k, "Occurrence") == 0 || strcasecmp(k, "Connection") == 0 ||
                   strcasecmp(k, "Value") == 0) {
            std::int64_t number = 0;
            if (!ReadInteger(value, number)) {
                error = "bad number for " + key + ": " + value;
                return false;
            }
            if (strcasecmp(k, "Value") == 0) {
                fault.value = number;
                // Tells a given 0 from no value: ValueOr(1) returns 0 for Value=0 but 1 when the
                // key is absent.
                fault.hasValue = true;
            } else if (number < 0 || number > 1000000) {
                error = key + " out of range: " + value;
                return false;
            } else if (strcasecmp(k, "Occurrence") == 0) {
                fault.occurrence = number == 0 ? 1 : static_cast<int>(number);
            } else {
                fault.connection = static_cast<int>(number);
            }
        } else {
            error = "unknown fault key " + key;
            return false;
        }
    }
    if (!kindSeen) {
        error = "fault without Kind";
        return false;
    }
    // Checks that join two keys wait until the loop is done, since the map yields keys in its own
    // order. Only the first word of the text is tested here, "content" in "content Safe=S1".
    if (fault.kind == FaultKind::SeedChange &&
        !IsSeedChange(fault.text.substr(0, fault.text.find(' ')))) {
        error = "SeedChange needs a seed change as its Text, not \"" + fault.text + "\"";
        return false;
    }
    if (fault.kind == FaultKind::ClosedSafe) {
        // A Service of "*" was stored as empty above, so it ends up as GetFile too.
        if (fault.service.empty())
            fault.service = "GetFile";
        if (strcasecmp(fault.service.c_str(), "GetFile") != 0) {
            error = "ClosedSafe is a fault of GetFile, not of " + fault.service;
            return false;
        }
    }
    return true;
}

int FaultList::Add(Fault fault) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (fault.n == 0)
        fault.n = m_iLastNumber + 1;
    // An explicit number moves the counter up but not down: after 5, an unnumbered fault gets 6,
    // even if a 3 came in between.
    if (fault.n > m_iLastNumber)
        m_iLastNumber = fault.n;
    fault.seen = 0;
    fault.spent = false;
    m_Faults.push_back(std::move(fault));
    return m_Faults.back().n;
}

void FaultList::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The number counter stays, so faults added later do not reuse the numbers of removed ones.
    m_Faults.clear();
}

std::vector<Fault> FaultList::OnRequest(std::string const& service, int connection) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<Fault> fired;
    for (Fault& fault : m_Faults) {
        if (fault.spent)
            continue;
        if (!fault.service.empty() && strcasecmp(fault.service.c_str(), service.c_str()) != 0)
            continue;
        if (fault.connection != 0 && fault.connection != connection)
            continue;
        // Counting comes after the trigger tests, so other requests do not advance it. With
        // occurrence 3, two matching requests pass and the third fires; ClosedSafe is not marked
        // spent, so it fires on the fourth as well.
        if (++fault.seen >= fault.occurrence) {
            fault.spent = fault.kind != FaultKind::ClosedSafe;
            fired.push_back(fault);
        }
    }
    return fired;
}

Fault const* FiredFaults::Find(FaultKind kind) const {
    // The first fault of the kind wins; a second one is reachable only through All(). The pointer
    // refers into this object's own vector and must not outlive it.
    for (Fault const& fault : m_Faults)
        if (fault.kind == kind)
            return &fault;
    return nullptr;
}

}  // namespace testvault
