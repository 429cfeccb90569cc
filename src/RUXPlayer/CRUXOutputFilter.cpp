#include "RUXPlayer/CRUXOutputFilter.h"

#include <cstring>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Utf8Lead.h"

namespace {

constexpr uint32_t kBel = 0x07;
constexpr uint32_t kCan = 0x18;
constexpr uint32_t kSub = 0x1A;
constexpr uint32_t kEsc = 0x1B;
constexpr uint32_t kDel = 0x7F;
constexpr uint32_t kCsi = 0x9B;
constexpr uint32_t kSt = 0x9C;

bool IsC1(uint32_t code) {
    return code >= 0x80 && code <= 0x9F;
}

// DCS, SOS, OSC, PM and APC as 8-bit controls.
bool IsC1String(uint32_t code) {
    return code == 0x90 || code == 0x98 || code == 0x9D || code == 0x9E || code == 0x9F;
}

// The same strings after ESC.
bool IsEscapeString(uint32_t code) {
    return code == 'P' || code == 'X' || code == ']' || code == '^' || code == '_';
}

// ESC 7 and ESC 8 (save and restore the cursor), ESC D, ESC E and ESC M
// (index, next line, reverse index).
bool IsCursorEscape(uint32_t code) {
    return code == '7' || code == '8' || code == 'D' || code == 'E' || code == 'M';
}

// BEL, BS, HT, LF, VT, FF, CR.
bool IsPassingC0(uint32_t code) {
    return code >= 0x07 && code <= 0x0D;
}

// Whether `next` may follow the byte(s) `sofar` of a UTF-8 character: the
// bytes so far and it are a character or the start of one (Utf8CharAt).
bool Continues(std::string const& sofar, unsigned char next) {
    std::string const bytes = sofar + static_cast<char>(next);
    Utf8At const at = Utf8CharAt(bytes.data(), bytes.data() + bytes.size());
    return at.length == bytes.size() || (at.cut && at.start == bytes.size());
}

}  // namespace

std::string CRUXOutputFilter::Filter(std::string const& data) {
    std::string out;
    out.reserve(data.size());
    for (char const c : data) {
        unsigned char const b = static_cast<unsigned char>(c);
        if (!m_utf8.empty()) {
            if (Continues(m_utf8, b)) {
                m_utf8 += c;
                if (m_utf8.size() == m_utf8Size) {
                    Character(Utf8CodeOf(m_utf8.data(), m_utf8.size()), m_utf8.data(),
                              m_utf8.size(), out);
                    m_utf8.clear();
                }
                continue;
            }
            m_utf8.clear();  // not UTF-8: left out, and this byte starts afresh
        }
        if (b < 0x80) {
            Character(b, &c, 1, out);
        } else if (IsC1(b)) {
            Character(b, nullptr, 0, out);
        } else if (size_t const size = Utf8LeadOf(b).length; size != 0) {
            m_utf8.assign(1, c);
            m_utf8Size = size;
        }
    }
    return out;
}

void CRUXOutputFilter::StartControl() {
    m_parameters.clear();
    m_bRefused = false;
    m_state = kControl;
}

void CRUXOutputFilter::Character(uint32_t code, char const* bytes, size_t size, std::string& out) {
    // A string is removed up to its end: BEL or ST, a cancel, or an 8-bit
    // control (which then acts); ESC ends it and may start a sequence.
    if (m_state == kString) {
        if (code == kEsc)
            m_state = kStringEscape;
        else if (code == kBel || code == kCan || code == kSub || code == kSt)
            m_state = kText;
        else if (IsC1(code)) {
            m_state = kText;
            Character(code, bytes, size, out);
        }
        return;
    }
    if (m_state == kStringEscape) {
        if (code == '\\') {
            m_state = kText;
            return;
        }
        m_state = kEscape;
    }
    // These end whatever sequence is being read.
    if (code == kCan || code == kSub) {
        m_state = kText;
        return;
    }
    if (code == kEsc) {
        m_state = kEscape;
        return;
    }
    if (IsC1(code)) {
        if (code == kCsi)
            StartControl();
        else
            m_state = IsC1String(code) ? kString : kText;
        return;
    }
    // The other C0 controls act inside a sequence as outside it.
    if (code < 0x20) {
        if (IsPassingC0(code))
            out += static_cast<char>(code);
        return;
    }
    if (code == kDel)
        return;
    // No sequence goes on with a character beyond ASCII: it ends the
    // sequence, which is removed, and is shown.
    if (code > 0x7F)
        m_state = kText;
    switch (m_state) {
        case kText:
            out.append(bytes, size);
            break;
        case kEscape:
            if (code == '[') {
                StartControl();
            } else if (IsEscapeString(code)) {
                m_state = kString;
            } else if (code >= 0x20 && code <= 0x2F) {
                m_state = kEscapeIntermediate;
            } else {
                if (IsCursorEscape(code)) {
                    out += static_cast<char>(kEsc);
                    out += static_cast<char>(code);
                }
                m_state = kText;
            }
            break;
        case kEscapeIntermediate:
            if (code >= 0x30)
                m_state = kText;
            break;
        case kControl:
            if (code >= 0x30 && code <= 0x3F) {
                if (m_parameters.size() < kMaxParameters)
                    m_parameters += static_cast<char>(code);
                else
                    m_bRefused = true;
            } else if (code <= 0x2F) {
                m_bRefused = true;  // an intermediate byte
            } else {
                ControlFinal(static_cast<char>(code), out);
                m_state = kText;
            }
            break;
        case kString:
        case kStringEscape:
            break;
    }
}

void CRUXOutputFilter::ControlFinal(char last, std::string& out) {
    static constexpr char kPassing[] =
        "ABCDEFGHIZ`adef"  // cursor movement
        "JKX@PLM"          // erase, insert, delete
        "m";               // colours and attributes
    bool const plain = m_parameters.find_first_not_of("0123456789;:") == std::string::npos;
    bool const passing = std::strchr(kPassing, last) != nullptr ||
                         ((last == 's' || last == 'u') && m_parameters.empty());
    if (m_bRefused || !plain || !passing)
        return;
    out += "\x1b[";
    out += m_parameters;
    out += last;
}
