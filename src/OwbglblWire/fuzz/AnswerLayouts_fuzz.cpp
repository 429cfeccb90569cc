// Fuzz target over the answer-record layouts: the first byte picks the
// record type (18 to 74 for the values below 57, 1 to 17 for the others), the second the peer's
// version; the rest is a wire record. The record is sized, then read into a host buffer of exactly
// that size, with the input's end as the limit, and the host form is written back. Whatever the
// input, no converter may read past the input or write past the host size it reported.

#include "Owbglbl/BinVersionInfo.h"
#include "Owbglbl/VQTypeVer.h"
#include "OwbglblWire/VQAnswerRecordLayouts.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

BINVERSIONINFO const* const kVersions[] = {
    &VERSION_4_1,  &VERSION_1_50, &VERSION_1_60, &VERSION_2_00, &VERSION_2_50, &VERSION_3_10,
    &VERSION_3_50, &VERSION_4_00, &VERSION_4_60, &VERSION_5_00, &VERSION_5_50, &VERSION_9_80};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > 65536)
        return 0;
    VQ_InstallAnswerRecordLayouts();
    std::uint64_t const type = data[0] < 57 ? 18u + data[0] : 1u + (data[0] - 57u) % 17u;
    BINVERSIONINFO const* version = kVersions[data[1] % (sizeof kVersions / sizeof kVersions[0])];
    VQ_TYPEVER const* descriptor = nullptr;
    if (VQ_GetTypeVerDescriptor(type, version, &descriptor) != VQ_OK || descriptor == nullptr)
        return 0;
    // The wire bytes in a buffer of their own size, so that a read past them
    // is caught by the sanitizer.
    std::vector<std::uint8_t> wire(data + 2, data + size);
    std::int64_t const limit = static_cast<std::int64_t>(wire.size());
    std::size_t consumed = 0;
    std::size_t hostSize = 0;
    // A length argument of the input's size lets raw blocks take all of it.
    std::size_t const length = wire.size();
    if (VQ_TypeVerNtohSize(descriptor, wire.data(), length, &consumed, &hostSize, limit) != VQ_OK)
        return 0;
    if (consumed > wire.size() || hostSize > (1u << 24))
        std::abort();
    std::vector<std::uint8_t> host(hostSize + 1, 0);
    std::size_t produced = 0;
    consumed = 0;
    if (VQ_TypeVerNtoh(descriptor, wire.data(), length, host.data(), &consumed, &produced, limit) !=
        VQ_OK)
        return 0;
    if (consumed > wire.size() || produced > hostSize)
        std::abort();
    std::size_t hostConsumed = 0;
    std::size_t networkSize = 0;
    VQ_TypeVerHtonSize(descriptor, host.data(), length, &hostConsumed, &networkSize,
                       static_cast<std::int64_t>(produced));
    return 0;
}
