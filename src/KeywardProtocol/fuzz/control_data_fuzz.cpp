// Fuzz target of the control data record reader, as the provider reads the
// su front end's control pipe: any text either parses into a record whose
// own text parses back to the same fields, or is refused with the record's
// exception.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "KeywardProtocol/CAppControlData.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    std::string const text(reinterpret_cast<char const*>(data), size);
    CAppControlData record;
    try {
        record.Parse(MuscleString(text.c_str()));
    } catch (CKWDControlDataException const&) {
        return 0;
    }
    CAppControlData again;
    again.Parse(record.ToString());
    if (again.GetType() != record.GetType() || again.GetSignal() != record.GetSignal() ||
        again.GetWindowSize().ws_row != record.GetWindowSize().ws_row ||
        again.GetWindowSize().ws_col != record.GetWindowSize().ws_col)
        std::abort();
    return 0;
}
