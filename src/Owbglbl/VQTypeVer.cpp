/*
 * Finds the converter pair for a record type and a peer's version, then runs one of the two
 * converters. A lookup turns the version into a start slot and walks the type's table row towards
 * older slots until it meets a descriptor. The caller passes that descriptor to an entry point,
 * and each of these ends in Run, which picks the direction and calls the converter. The entry
 * points differ in where the host position starts, in the limit and in whether there is a
 * destination. The shared state is the pointer to the answer-record table, which has to be
 * installed before answer types can be found.
 */
#include "Owbglbl/VQTypeVer.h"

#include "Owbglbl/VQTransportRecords.h"

#include <atomic>

namespace {
// The index is the slot number, which is also the column in every descriptor table, so inserting a
// version in the middle would shift the meaning of filled cells. The order must stay ascending,
// because StartSlot takes the first match from the end.
constexpr BINVERSIONINFO kSlots[VQ_SLOT_COUNT] = {
    {{1, 41, 0, 0}}, {{1, 50, 0, 0}}, {{1, 60, 0, 0}}, {{2, 0, 0, 0}},
    {{2, 50, 0, 0}}, {{3, 0, 0, 0}},  {{3, 10, 0, 0}}, {{3, 10, 87, 0}},
    {{3, 50, 0, 0}}, {{3, 51, 0, 0}}, {{4, 0, 0, 0}},  {{4, 50, 0, 0}},
    {{4, 60, 0, 0}}, {{5, 0, 0, 0}},  {{5, 50, 0, 0}}, {{5, 90, 0, 0}},
};

// Not owned. The release store and the acquire load pair up, so a thread that sees the pointer
// also sees the table contents written before it was installed.
std::atomic<const VQ_TypeVerTable*> g_answerRecords{nullptr};

// The newest slot whose version is not newer than the peer's; 0 for no peer
// and for a peer older than every slot.
std::uint64_t StartSlot(const BINVERSIONINFO* peer) {
    if (peer == nullptr)
        return 0;
    // The test runs before the decrement, so the body sees 15 down to 0 and the unsigned index
    // never wraps inside it. A peer of 4.55 fails against slots 15 to 12 and stops at slot 11
    // (4.50).
    for (std::uint64_t s = VQ_SLOT_COUNT; s-- > 0;)
        if (BinVersionCompare(&kSlots[s], peer) <= 0)
            return s;
    return 0;
}

// Entry points start the network position at 0; the host position is 0 too
// unless the caller accumulates one.
VQ_STATUS Run(const VQ_TYPEVER* descriptor, bool toNetwork, const void* source, std::size_t length,
              void* destination, std::size_t* sourcePos, std::size_t* destinationPos,
              std::int64_t limit) {
    const VQ_CONVERTER convert =
        descriptor == nullptr ? nullptr : (toNetwork ? descriptor->hton : descriptor->ntoh);
    if (convert == nullptr)
        return VQ_REFUSED;
    return convert(source, length, destination, sourcePos, destinationPos, limit);
}

void Report(std::size_t* out, std::size_t value) {
    if (out != nullptr)
        *out = value;
}

// Both positions from 0; the positions reached are reported even on failure.
VQ_STATUS RunFromZero(const VQ_TYPEVER* descriptor, bool toNetwork, const void* source,
                      std::size_t length, void* destination, std::size_t* sourceUsed,
                      std::size_t* destinationUsed, std::int64_t limit) {
    // Locals give the converter valid position pointers even when the caller passes null for both
    // counts. They also stay 0 when Run refuses before converting.
    std::size_t sp = 0, dp = 0;
    const VQ_STATUS status =
        Run(descriptor, toNetwork, source, length, destination, &sp, &dp, limit);
    Report(sourceUsed, sp);
    Report(destinationUsed, dp);
    return status;
}
}  // namespace

const BINVERSIONINFO* VQ_GetVersionSlots() {
    return kSlots;
}

VQ_STATUS VQ_LookupTypeVer(const VQ_TypeVerTable& table, std::uint64_t typeId,
                           const BINVERSIONINFO* peerVersion, const VQ_TYPEVER** descriptor) {
    // Cleared first, so that each refusal below leaves null and not a stale descriptor.
    if (descriptor != nullptr)
        *descriptor = nullptr;
    if (typeId >= VQ_TYPE_COUNT)
        return VQ_REFUSED;
    // The + 1 makes the start slot itself the first one tried. With a row filled at slots 0 and
    // 12, a 5.00 peer starts at 13 and gets 12, while a 4.50 peer starts at 11 and gets 0.
    for (std::uint64_t s = StartSlot(peerVersion) + 1; s-- > 0;) {
        if (const VQ_TYPEVER* cell = table.At(typeId, s); cell != nullptr) {
            if (descriptor != nullptr)
                *descriptor = cell;
            return VQ_OK;
        }
    }
    return VQ_REFUSED;
}

VQ_STATUS VQ_GetTypeVerDescriptor(std::uint64_t typeId, const BINVERSIONINFO* peerVersion,
                                  const VQ_TYPEVER** descriptor) {
    const VQ_TypeVerTable* table = &VQ_TRANSPORT_TYPEVER_TABLE;
    // The table is chosen by row, not by the result: a type with a row here is refused when its
    // cells are all newer than the peer, without asking the answer table. If none is installed,
    // the empty row gives the refusal.
    if (!table->HasRow(typeId))
        if (const VQ_TypeVerTable* answers = g_answerRecords.load(std::memory_order_acquire))
            table = answers;
    return VQ_LookupTypeVer(*table, typeId, peerVersion, descriptor);
}

VQ_STATUS VQ_FindTypeVer(std::uint64_t typeId, const BINVERSIONINFO* peerVersion,
                         const VQ_TYPEVER** descriptor) {
    return VQ_GetTypeVerDescriptor(typeId, peerVersion, descriptor);
}

VQ_STATUS VQ_GetTypeVerDescriptorEx(std::int64_t operation, const BINVERSIONINFO* peerVersion,
                                    const VQ_TYPEVER** descriptor) {
    if (operation == VQ_OPERATION_REQUEST)
        return VQ_GetTypeVerDescriptor(VQ_TYPE_PROCESS_BLOCK, peerVersion, descriptor);
    if (descriptor != nullptr)
        *descriptor = nullptr;
    return VQ_REFUSED;
}

void VQ_SetAnswerRecordTypeVerTable(const VQ_TypeVerTable* table) {
    g_answerRecords.store(table, std::memory_order_release);
}

VQ_STATUS VQ_TypeVerHton(const VQ_TYPEVER* descriptor, const void* host, std::size_t length,
                         void* network, std::size_t* hostConsumed, std::size_t* networkProduced) {
    return RunFromZero(descriptor, true, host, length, network, hostConsumed, networkProduced,
                       VQ_NO_LIMIT);
}

VQ_STATUS VQ_TypeVerHtonSize(const VQ_TYPEVER* descriptor, const void* host, std::size_t length,
                             std::size_t* hostConsumed, std::size_t* networkSize,
                             std::int64_t limit) {
    // The null destination is what makes this a size pass.
    return RunFromZero(descriptor, true, host, length, nullptr, hostConsumed, networkSize, limit);
}

VQ_STATUS VQ_TypeVerNtoh(const VQ_TYPEVER* descriptor, const void* network, std::size_t length,
                         void* host, std::size_t* networkConsumed, std::size_t* hostProduced,
                         std::int64_t limit) {
    return RunFromZero(descriptor, false, network, length, host, networkConsumed, hostProduced,
                       limit);
}

VQ_STATUS VQ_TypeVerNtohSize(const VQ_TYPEVER* descriptor, const void* network, std::size_t length,
                             std::size_t* networkConsumed, std::size_t* hostSize,
                             std::int64_t limit) {
    return RunFromZero(descriptor, false, network, length, nullptr, networkConsumed, hostSize,
                       limit);
}

VQ_STATUS VQ_TypeVerNtohSizeEx(const VQ_TYPEVER* descriptor, const void* network,
                               std::size_t length, std::size_t* networkConsumed,
                               std::size_t* hostPos, std::int64_t limit) {
    return VQ_TypeVerNtohEx(descriptor, network, length, nullptr, networkConsumed, hostPos, limit);
}

VQ_STATUS VQ_TypeVerNtohEx(const VQ_TYPEVER* descriptor, const void* network, std::size_t length,
                           void* host, std::size_t* networkConsumed, std::size_t* hostPos,
                           std::int64_t limit) {
    std::size_t np = 0;
    // The network position restarts at 0 on each call, but the host position continues from the
    // caller's value, so successive records land behind each other.
    std::size_t hp = hostPos != nullptr ? *hostPos : 0;
    const VQ_STATUS status = Run(descriptor, false, network, length, host, &np, &hp, limit);
    Report(networkConsumed, np);
    // Written back after a failure too, so a caller that wants to retry must keep its own copy of
    // the starting position.
    Report(hostPos, hp);
    return status;
}
