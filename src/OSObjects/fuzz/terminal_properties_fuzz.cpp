// Fuzz target of the serialised terminal properties reader (the request
// value the provider receives and the header of session recordings): any
// text either fills the two records without writing past them, or is
// refused with the converter's exception.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/ConversionException.h"
#include "OSObjects/CQZGOSOUnixTerminal.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    std::string const text(reinterpret_cast<char const*>(data), size);
    termios attributes{};
    winsize window{};
    try {
        CQZGOSOUnixTerminal::GetTerminalPropertiesFromSerializedString(MuscleString(text.c_str()),
                                                                       &attributes, &window);
    } catch (ConversionException const&) {
    }
    return 0;
}
