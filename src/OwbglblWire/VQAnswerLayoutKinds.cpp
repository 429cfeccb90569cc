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
// upgrades them, writing downgrades the host mask (with the filter when
// `Filter`); both for VERSION_4_60 whatever the peer. Size passes count the
// field unconverted.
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
template <bool Filter>
VQ_STATUS OldAccessHton(const void* source, std::size_t length, void* destination,
                        std::size_t* sourcePos, std::size_t* destinationPos, std::int64_t limit) {
    std::size_t const wireAt = destinationPos != nullptr ? *destinationPos : 0;
    VQ_STATUS const status =
        LONG.hton(source, length, destination, sourcePos, destinationPos, limit);
    if (status != VQ_OK || source == nullptr || destination == nullptr)
        return status;
    std::uint64_t newMask = 0, oldMask = 0;
    std::memcpy(&newMask, static_cast<const Byte*>(source) + *sourcePos - 8, sizeof newMask);
    QZVACEngineBase::DowngradePermissions(VERSION_4_60, newMask, &oldMask, Filter);
    PutBigEndian32(static_cast<Byte*>(destination) + wireAt, static_cast<std::uint32_t>(oldMask));
    return VQ_OK;
}

// Read zero-extended; written as its low 32 bits up to 2147483647 (negative
// values included), as 2147483647 above.
VQ_STATUS SafeSize32Hton(const void* source, std::size_t length, void* destination,
                         std::size_t* sourcePos, std::size_t* destinationPos, std::int64_t limit) {
    std::size_t const wireAt = destinationPos != nullptr ? *destinationPos : 0;
    VQ_STATUS const status =
        LONG.hton(source, length, destination, sourcePos, destinationPos, limit);
    if (status != VQ_OK || source == nullptr || destination == nullptr)
        return status;
    std::int64_t size = 0;
    std::memcpy(&size, static_cast<const Byte*>(source) + *sourcePos - 8, sizeof size);
    if (size > INT32_MAX)
        PutBigEndian32(static_cast<Byte*>(destination) + wireAt, INT32_MAX);
    return VQ_OK;
}
VQ_STATUS SafeSize32Ntoh(const void* source, std::size_t length, void* destination,
                         std::size_t* sourcePos, std::size_t* destinationPos, std::int64_t limit) {
    return LONG.ntoh(source, length, destination, sourcePos, destinationPos, limit);
}
}  // namespace

namespace vq_layout {
constexpr VQ_TYPEVER OLD_ACCESS_LEVEL{0, 77, OldAccessNtoh, OldAccessHton<false>};
constexpr VQ_TYPEVER OLD_ACCESS_LEVEL_FILTERED{0, 111, OldAccessNtoh, OldAccessHton<true>};
constexpr VQ_TYPEVER SAFE_SIZE_32{0, 77, SafeSize32Ntoh, SafeSize32Hton};
}  // namespace vq_layout
