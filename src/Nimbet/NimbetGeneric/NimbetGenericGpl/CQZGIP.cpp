/*
 * Checks an address text and stores the outcome beside it. Constructors that receive an address,
 * and assignment of a non-empty text, run Verify(), which splits the text at its dots, decides
 * between dotted address and host name, and fills the parts and numbers. Refusals in Verify() go
 * through Fail(), which reports the message and drops partial results. The validity flag is set
 * only at the end of a successful check.
 */
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGIP.h"

#include <cstdio>
#include <cstdlib>
#include <typeinfo>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogsMgr.h"

namespace {

char const kSourceFile[] = "../../../Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGIP";

// Looked for in this order; any of them ends the check.
char const kForbidden[] = " ,~!@#$%^&*()+=[]{}/\\`'|;:<>?";

bool DigitsOnly(MuscleString const& part) {
    return part.IsNumeric();
}

}  // namespace

CQZGIP::CQZGIP() : m_allowHostName(false), m_valid(false), m_hostName(false) {}

CQZGIP::CQZGIP(bool hostName) : CQZGIP() {
    m_hostName = hostName;
}

CQZGIP::CQZGIP(Stringic const& address) : CQZGIP() {
    m_address = address;
    Verify();
}

CQZGIP::CQZGIP(Stringic address, bool allowHostName) : CQZGIP() {
    m_address = address;
    m_allowHostName = allowHostName;
    Verify();
}

CQZGIP::CQZGIP(sockaddr_in address) : CQZGIP() {
    unsigned char const* b = reinterpret_cast<unsigned char const*>(&address.sin_addr.s_addr);
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
    m_address = text;
    Verify();
}

CQZGIP::~CQZGIP() = default;

CQZGIP& CQZGIP::operator=(Stringic const& address) {
    Clear();
    m_address = address;
    // An empty text only clears the object: it stays invalid, but no error is recorded.
    if (m_address.Length() > 0)
        Verify();
    return *this;
}

CQZGIP& CQZGIP::operator=(char const* address) {
    return *this = Stringic(address);
}

// Compares the text and check results, not just the address: the same text with a different host
// name permission is unequal.
bool CQZGIP::operator==(CQZGIP const& other) const {
    return m_address == other.m_address && m_allowHostName == other.m_allowHostName &&
           m_valid == other.m_valid && m_hostName == other.m_hostName &&
           m_numbers == other.m_numbers && m_parts == other.m_parts;
}

void CQZGIP::Clear() {
    m_address = "";
    m_allowHostName = m_valid = m_hostName = false;
    m_numbers.clear();
    m_parts.clear();
}

// The source location is prepared before SetError() reports the message. Clearing both vectors
// afterwards keeps parts gathered before the failure from being seen as a result.
long CQZGIP::Fail(char const* code, int line) {
    CQZGLogsMgr* logs = CQZGLogsMgr::GetInstance();
    logs->PrepareWriter(MuscleString("Nimb"), MuscleString(typeid(CQZGIP*).name()),
                        MuscleString(kSourceFile), line, Stringic(), Stringic(), Stringic(),
                        MuscleString());
    logs->SetLogCategory(1);
    long number = g_ThreadError.GetRef().SetError(code, m_address.Cstr());
    m_numbers.clear();
    m_parts.clear();
    return number;
}

long CQZGIP::Verify() {
    m_hostName = false;
    m_numbers.clear();
    m_parts.clear();
    if (m_address.ContainsChar(MuscleString(kForbidden)))
        return Fail("QZSIP001E", __LINE__);

    // Parts run between dots; a single trailing dot adds no empty part.
    unsigned const length = m_address.Length();
    // For "10.0.0.1." the last dot is at index 8, so begin becomes 9, the length, and the loop
    // ends with four parts.
    for (unsigned begin = 0; begin < length;) {
        int dot = m_address.IndexOf('.', begin);
        unsigned end = dot < 0 ? length : static_cast<unsigned>(dot);
        Stringic part(m_address, begin, end);
        if (!DigitsOnly(part)) {
            if (!m_allowHostName)
                return Fail("QZSIP002E", __LINE__);
            m_hostName = true;
        }
        m_parts.push_back(part);
        if (dot < 0)
            break;
        begin = end + 1;
    }

    // When every part is digits there must be exactly four, even if host names are allowed; an
    // empty text has no parts and is refused here too.
    if (!m_hostName) {
        if (m_parts.size() != 4)
            return Fail("QZSIP002E", __LINE__);
        for (Stringic const& part : m_parts) {
            // An empty part ("10..0.1") is no number of a dotted address.
            if (part.Length() == 0)
                return Fail("QZSIP002E", __LINE__);
            // Digits only; a long run saturates and so is refused like any value above 255.
            unsigned long long value = std::strtoull(part.Cstr(), nullptr, 10);
            if (value > 255) {
                if (!m_allowHostName)
                    return Fail("QZSIP002E", __LINE__);
                m_hostName = true;
                break;
            }
            m_numbers.push_back(value);
        }
        if (m_hostName)
            m_numbers.clear();
    }
    m_valid = true;
    return 0;
}
