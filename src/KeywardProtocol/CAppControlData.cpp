/*
 * Turns one control record into comma-separated text and back. ToString formats the four fields
 * into a small stack buffer and refuses a text that does not fit. Parse first counts the commas,
 * then reads each number through ReadInt, and stores the fields only after all four have been
 * read.
 */
#include "KeywardProtocol/CAppControlData.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/StFormatMsg.h"

MuscleString const CAppControlData::MESSAGE_FORMAT("%d,%d,%d,%d");

namespace {

constexpr char kSourceFile[] = "KeywardProtocol/KeywardProtocol/AppControlData";
constexpr char kClass[] = "P15CAppControlData";
constexpr int kFields = 4;

// A macro rather than a function, so that __LINE__ records the place of the throw.
#define CONTROL_THROW(...)                                                                       \
    throw CKWDControlDataException("CKWDControlDataException", kClass, StFormatMsg(__VA_ARGS__), \
                                   -1, -1, kSourceFile, __LINE__, true, true)

// One integer as the scan format "%d" reads it: blanks first, a sign,
// digits; false when there are no digits or the value is outside int.
bool ReadInt(char const*& at, int& value) {
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an older ERANGE would
    // otherwise reject a good number.
    errno = 0;
    long const read = std::strtol(at, &end, 10);
    if (end == at || errno == ERANGE || read < INT_MIN || read > INT_MAX)
        return false;
    value = static_cast<int>(read);
    at = end;
    return true;
}

}  // namespace

winsize CAppControlData::GetWindowSize() const {
    winsize size{};
    size.ws_row = m_usRows;
    size.ws_col = m_usColumns;
    return size;
}

MuscleString CAppControlData::ToString() const {
    char buffer[20] = {};
    int const written =
        std::snprintf(buffer, sizeof buffer - 1, MESSAGE_FORMAT.Cstr(), m_iType, m_iSignal,
                      static_cast<int>(m_usRows), static_cast<int>(m_usColumns));
    if (written < 0)
        CONTROL_THROW("506E Failed to create control data string. Diagnostic Info [%d]", 1);
    // snprintf is given 19 bytes, so 18 characters fit beside the terminator and a larger count
    // means the text was cut. "2,0,65535,65535" needs 15.
    if (written > static_cast<int>(sizeof buffer) - 2)
        CONTROL_THROW("506E Failed to create control data string. Diagnostic Info [%d]", 2);
    return MuscleString(buffer);
}

void CAppControlData::Parse(MuscleString const& text) {
    char const* const s = text.Cstr();
    int commas = 0;
    for (char const* p = s; *p != '\0'; ++p)
        commas += *p == ',';
    if (commas != kFields - 1)
        CONTROL_THROW("505E Control data message [%s] does not meet control data mesage format", s);
    // Values wait here until the whole text is read. "1,,0,0" has three commas but fails with 507E
    // at its second field, leaving the object unchanged.
    int values[kFields] = {-1, -1, -1, -1};
    char const* at = s;
    for (int i = 0; i < kFields; ++i) {
        if (i > 0) {
            if (*at != ',')
                CONTROL_THROW("507E Failed to parse data from control data string");
            ++at;
        }
        if (!ReadInt(at, values[i]))
            CONTROL_THROW("507E Failed to parse data from control data string");
    }
    m_iType = values[0];
    m_iSignal = values[1];
    // The mask keeps the low 16 bits: 65537 becomes 1 and -1 becomes 65535.
    m_usRows = static_cast<unsigned short>(values[2] & 0xFFFF);
    m_usColumns = static_cast<unsigned short>(values[3] & 0xFFFF);
}
