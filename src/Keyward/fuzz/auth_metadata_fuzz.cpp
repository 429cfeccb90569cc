// Fuzz target of the authentication requirements reader: an application's
// metadata text as the Vault hands it over. Whatever loads must compare
// against an empty found element of each of its types without anything but
// the authentication exceptions. The internal error (diagnostic 24) is the
// expected way to refuse input.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Keyward/CKWDAuthDescriptors.h"
#include "Keyward/CKWDAuthRequirements.h"
#include "Keyward/KWDRequirementKind.h"
#include "QZXML/CQZXMLLib.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    static CQZXMLLib xml(true);
    std::string const text(reinterpret_cast<char const*>(data), size);
    CKWDAuthRequirements requirements;
    try {
        requirements.LoadFromMetadata(Stringic(text.c_str()));
    } catch (CKWDAuthInternalErrorException const&) {
        return 0;
    }
    CKWDAuthDescriptors descriptors;
    for (auto const& [type, element] : requirements.GetElements())
        descriptors.AddElement(new CKWDAuthElement(type, KWDRequirementKindOf(type), 0));
    try {
        requirements.Check(&descriptors);
    } catch (CKWDAuthExceptionBase const&) {
    }
    return 0;
}
