// Field kinds that several answer-record layouts share beyond the scalar
// kinds: old permission masks and 4-byte Safe sizes.
#include "OwbglblWire/VQAnswerLayoutKinds.h"

#include "Owbglbl/BinVersionInfo.h"
#include "Owbglbl/QZVACEngineBase.h"

#include <cstdint>
#include <cstring>

namespace {
using Byte = unsigned char;
using namespace vq_layout;

void PutBigEndian32(Byte* wire, std::uint32_t value) {
    wire[0] = static_cast<Byte>(value >> 24);
    wire[1] = static_cast<Byte>(value >> 16);
    wire[2] = static_cast<Byte>(value >> 8);
    wire[3] = static_cast<Byte>(value);
}

// A 4-byte field whose value is the old permission bits on the wire: reading
// upgrades them, writing downgrades the host mask (with the filter for the
// FILTERED kind); both for VERSION_4_60 whatever the peer. Size passes count
// the field unconverted.
VQ_STATUS OldAccessNtoh(const void* source, std::size_t length, void* destination,
                        std::size_t* sourcePos, std::size_t* destinationPos, std::int64_t limit) {
    VQ_STATUS const status =
        LONG.ntoh(source, length, destination, sourcePos, destinationPos, limit);
    if (status != VQ_OK || source == nullptr || destination == nullptr)
        return status;
    Byte* host = static_cast<Byte*>(destination) + *destinationPos - 8;
    std::uint64_t oldMask = 0, newMask = 0;
    std::memcpy(&oldMask, host, sizeof oldMask);
    QZVACEngineBase::UpgradePermissions(VERSION_4_60, oldMask, &newMask);
    std::memcpy(host, &newMask, sizeof newMask);
    return VQ_OK;
}
// LONG's host-to-network operation whose 4 wire bytes are then rewritten
// from the host value by `Map`.
template <std::uint32_t (*Map)(std::int64_t)>
VQ_STATUS MappedLongHton(const void* source, std::size_t length, void* destination,
                         std::size_t* sourcePos, std::size_t* destinationPos, std::int64_t limit) {
    std::size_t const wireAt = destinationPos != nullptr ? *destinationPos : 0;
    VQ_STATUS const status =
        LONG.hton(source, length, destination, sourcePos, destinationPos, limit);
    if (status != VQ_OK || source == nullptr || destination == nullptr)
        return status;
    std::int64_t value = 0;
    std::memcpy(&value, static_cast<const Byte*>(source) + *sourcePos - 8, sizeof value);
    PutBigEndian32(static_cast<Byte*>(destination) + wireAt, Map(value));
    return VQ_OK;
}

template <bool Filter>
std::uint32_t OldAccessBits(std::int64_t newMask) {
    std::uint64_t oldMask = 0;
    QZVACEngineBase::DowngradePermissions(VERSION_4_60, static_cast<std::uint64_t>(newMask),
                                          &oldMask, Filter);
    return static_cast<std::uint32_t>(oldMask);
}

// Read zero-extended; written as its low 32 bits up to 2147483647 (negative
// values included), as 2147483647 above.
std::uint32_t SafeSize32Bits(std::int64_t size) {
    return static_cast<std::uint32_t>(size > INT32_MAX ? INT32_MAX : size);
}

VQ_STATUS SafeSize32Ntoh(const void* source, std::size_t length, void* destination,
                         std::size_t* sourcePos, std::size_t* destinationPos, std::int64_t limit) {
    return LONG.ntoh(source, length, destination, sourcePos, destinationPos, limit);
}
}  // namespace

namespace vq_layout {
constexpr VQ_TYPEVER OLD_ACCESS_LEVEL{0, 77, OldAccessNtoh, MappedLongHton<OldAccessBits<false>>};
constexpr VQ_TYPEVER OLD_ACCESS_LEVEL_FILTERED{0, 111, OldAccessNtoh,
                                               MappedLongHton<OldAccessBits<true>>};
constexpr VQ_TYPEVER SAFE_SIZE_32{0, 77, SafeSize32Ntoh, MappedLongHton<SafeSize32Bits>};
}  // namespace vq_layout
