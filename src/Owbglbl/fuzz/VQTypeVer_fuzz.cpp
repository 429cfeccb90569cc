// Fuzz target: wire bytes read through every descriptor of the transport's
// table. Byte 0 picks the type (75 + b % 45), byte 1 the slot (b % 16), bytes
// 2-3 the length argument; the rest is the network form. The size pass and
// the conversion must agree, and neither may read past the input.
#include "Owbglbl/VQTransportRecords.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4)
        return 0;
    const std::uint64_t type = 75 + data[0] % 45;
    const BINVERSIONINFO* slots = VQ_GetVersionSlots();
    const VQ_TYPEVER* d = nullptr;
    if (VQ_GetTypeVerDescriptor(type, &slots[data[1] % 16], &d) != VQ_OK)
        return 0;
    const std::size_t length = data[2] | (std::size_t{data[3]} << 8);
    const std::vector<unsigned char> wire(data + 4, data + size);
    const auto limit = static_cast<std::int64_t>(wire.size());
    std::size_t used = 0, hostSize = 0;
    const VQ_STATUS sized = VQ_TypeVerNtohSize(d, wire.data(), length, &used, &hostSize, limit);
    if (used > wire.size())
        std::abort();
    if (sized != VQ_OK)
        return 0;
    std::vector<std::uint64_t> host(hostSize / 8 + 1);
    std::size_t used2 = 0, hostUsed = 0;
    const VQ_STATUS converted =
        VQ_TypeVerNtoh(d, wire.data(), length, host.data(), &used2, &hostUsed, limit);
    // A header's operation is checked only when it is converted.
    if (converted == VQ_OK && (used2 != used || hostUsed != hostSize))
        std::abort();
    if (converted != VQ_OK && converted != VQ_REFUSED)
        std::abort();
    return 0;
}
