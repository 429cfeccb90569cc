// Versioned records of the Vault protocol: the record-type descriptor, the
// descriptor table (one cell per record type and protocol version slot), the
// lookup that picks the layout a peer of a given version speaks, and the
// entry points that convert one record between its host form (aligned
// fields) and its network form (packed, in the peer's layout).
//
// A descriptor holds two converters with one signature (VQ_CONVERTER). A
// converter reads at source + *sourcePos, writes at destination +
// *destinationPos and advances both positions past the item, never resetting
// them, so several records convert one after another into one buffer. A null
// destination makes a size pass: nothing is written, both positions move
// exactly as in a conversion. A null source reads nothing (the fixed widths
// still count; a variable text counts nothing on the network side).
//
// Bounded input: no converter reads a source byte at or past `limit` (a
// position, counted from the source base). A record whose fields, counted
// lengths or skipped bytes would pass it fails with VQ_PAST_LIMIT before the
// read; this holds for every scalar kind and every record, in both
// directions. Entry points that convert wire bytes take the number of bytes
// that arrived as their limit.
//
// Statuses (signed 64-bit): VQ_OK; VQ_REFUSED (a value the record refuses, no
// descriptor, no converter); VQ_BAD_BLOCK_LENGTH (a process block whose Length
// argument does not match its data length); VQ_PAST_LIMIT. On failure the
// positions reached are reported and the destination content is undefined.
//
// The descriptors, the slot table and the tables are constant; every function
// is reentrant and allocates nothing. The one process-wide setting is the
// answer-record table that a higher layer installs once at start-up (see
// VQ_SetAnswerRecordTypeVerTable).
#pragma once

#include "Owbglbl/BinVersionInfo.h"
#include "Owbglbl/VQHostForm.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

using VQ_STATUS = std::int64_t;

inline constexpr VQ_STATUS VQ_OK = 0;
inline constexpr VQ_STATUS VQ_REFUSED = -1;
inline constexpr VQ_STATUS VQ_BAD_BLOCK_LENGTH = -2;
inline constexpr VQ_STATUS VQ_PAST_LIMIT = -3;

// The limit of a conversion that has none: the largest signed 64-bit value.
inline constexpr std::int64_t VQ_NO_LIMIT = INT64_MAX;

// (source, length argument, destination, source position, destination
// position, limit). The length argument is a text or byte field's size for
// the text kinds, a record-specific count or length for a few records, and
// ignored elsewhere.
using VQ_CONVERTER = VQ_STATUS (*)(const void* source, std::size_t length, void* destination,
                                   std::size_t* sourcePos, std::size_t* destinationPos,
                                   std::int64_t limit);

struct VQ_TYPEVER {
    std::uint64_t versionSlot;  // 0..15: the slot whose layout this descriptor converts
    std::uint64_t typeId;       // 0..119
    VQ_CONVERTER ntoh;          // network form to host form
    VQ_CONVERTER hton;          // host form to network form
};
VQ_HOST_FORM_ASSERT(sizeof(VQ_TYPEVER) == 32);

inline constexpr std::size_t VQ_TYPE_COUNT = 120;
inline constexpr std::size_t VQ_SLOT_COUNT = 16;

// The 16 slot versions, oldest first: 1.41, 1.50, 1.60, 2.00, 2.50, 3.00,
// 3.10, 3.10.87, 3.50, 3.51, 4.00, 4.50, 4.60, 5.00, 5.50, 5.90 (all other
// parts 0).
const BINVERSIONINFO* VQ_GetVersionSlots();

// One filled cell of a descriptor table. A cell may hold a descriptor of
// another type id than its row (a record that reuses another type's layout).
struct VQ_TYPEVER_CELL {
    std::uint64_t typeId;
    std::uint64_t slot;
    const VQ_TYPEVER* descriptor;
};

// 120 rows (type ids) by 16 columns (version slots). Built at compile time
// from lists of cells: a cell out of range or filled twice stops the
// compilation of a constinit/constexpr table.
class VQ_TypeVerTable {
public:
    constexpr VQ_TypeVerTable(std::initializer_list<std::span<const VQ_TYPEVER_CELL>> parts) {
        for (std::span<const VQ_TYPEVER_CELL> part : parts) {
            for (const VQ_TYPEVER_CELL& c : part) {
                if (c.typeId >= VQ_TYPE_COUNT || c.slot >= VQ_SLOT_COUNT ||
                    filled_[c.typeId][c.slot])
                    throw "descriptor table: bad or repeated cell";
                cells_[c.typeId][c.slot] = c.descriptor;
                filled_[c.typeId][c.slot] = true;
            }
        }
    }

    // The cell, or null (also for a type id or slot out of range).
    constexpr const VQ_TYPEVER* At(std::uint64_t typeId, std::uint64_t slot) const noexcept {
        return typeId < VQ_TYPE_COUNT && slot < VQ_SLOT_COUNT ? cells_[typeId][slot] : nullptr;
    }

    constexpr bool HasRow(std::uint64_t typeId) const noexcept {
        if (typeId >= VQ_TYPE_COUNT)
            return false;
        for (std::uint64_t s = 0; s < VQ_SLOT_COUNT; ++s)
            if (filled_[typeId][s])
                return true;
        return false;
    }

private:
    const VQ_TYPEVER* cells_[VQ_TYPE_COUNT][VQ_SLOT_COUNT] = {};
    bool filled_[VQ_TYPE_COUNT][VQ_SLOT_COUNT] = {};
};

// The lookup over a given table: the newest filled cell of the type's row at
// or below the newest slot not newer than the peer (slot 0 for a null peer
// or one older than 1.41). VQ_OK and the descriptor, or VQ_REFUSED and null
// (type id above 119, also a negative id taken as unsigned; no cell at or
// below the start slot).
VQ_STATUS VQ_LookupTypeVer(const VQ_TypeVerTable& table, std::uint64_t typeId,
                           const BINVERSIONINFO* peerVersion, const VQ_TYPEVER** descriptor);

// The lookup over the table in force: this layer's rows (the scalar kinds and
// the transport's own records, type ids 75 to 119) and, for rows this layer
// leaves empty, the installed answer-record table. VQ_FindTypeVer is the same
// operation under the name the answer collection uses.
VQ_STATUS VQ_GetTypeVerDescriptor(std::uint64_t typeId, const BINVERSIONINFO* peerVersion,
                                  const VQ_TYPEVER** descriptor);
VQ_STATUS VQ_FindTypeVer(std::uint64_t typeId, const BINVERSIONINFO* peerVersion,
                         const VQ_TYPEVER** descriptor);
// Operation 317 (a request message) gives the process-block descriptor (type
// 90) for the peer; any other operation code VQ_REFUSED and null.
VQ_STATUS VQ_GetTypeVerDescriptorEx(std::int64_t operation, const BINVERSIONINFO* peerVersion,
                                    const VQ_TYPEVER** descriptor);

// Installs the constant table of the answer-record layouts (type ids below
// 75), which live in a higher layer. Called once at process start, before any
// conversion; the table must outlive every lookup. Null removes it.
void VQ_SetAnswerRecordTypeVerTable(const VQ_TypeVerTable* table);

// Entry points. The network position always starts at 0: the caller passes
// the address of the record's first wire byte. Out-pointers may be null. A
// null descriptor or converter gives VQ_REFUSED with both counts 0.
//
// Host to network, no limit (the host record is the caller's own structure).
VQ_STATUS VQ_TypeVerHton(const VQ_TYPEVER* descriptor, const void* host, std::size_t length,
                         void* network, std::size_t* hostConsumed, std::size_t* networkProduced);
// Size pass of the same (host may be null: the fixed part only).
VQ_STATUS VQ_TypeVerHtonSize(const VQ_TYPEVER* descriptor, const void* host, std::size_t length,
                             std::size_t* hostConsumed, std::size_t* networkSize,
                             std::int64_t limit);
// Network to host. `limit` is the number of wire bytes that arrived from
// `network` on: nothing at or past it is read.
VQ_STATUS VQ_TypeVerNtoh(const VQ_TYPEVER* descriptor, const void* network, std::size_t length,
                         void* host, std::size_t* networkConsumed, std::size_t* hostProduced,
                         std::int64_t limit);
// Size pass: the host size including alignment (network may be null, with
// VQ_NO_LIMIT: the fixed part only).
VQ_STATUS VQ_TypeVerNtohSize(const VQ_TYPEVER* descriptor, const void* network, std::size_t length,
                             std::size_t* networkConsumed, std::size_t* hostSize,
                             std::int64_t limit);
// As VQ_TypeVerNtohSize / VQ_TypeVerNtoh with the caller's host position,
// which accumulates: records packed one after another into one host buffer
// (allocated at a multiple of 8), each at its own alignment.
VQ_STATUS VQ_TypeVerNtohSizeEx(const VQ_TYPEVER* descriptor, const void* network,
                               std::size_t length, std::size_t* networkConsumed,
                               std::size_t* hostPos, std::int64_t limit);
VQ_STATUS VQ_TypeVerNtohEx(const VQ_TYPEVER* descriptor, const void* network, std::size_t length,
                           void* host, std::size_t* networkConsumed, std::size_t* hostPos,
                           std::int64_t limit);

// The scalar kinds (slot 0; VARCHAR slot 12). Host form / network form:
//   CHAR n      n bytes / n bytes: the text up to its NUL, zero-filled
//   BINARY n    n bytes / n bytes unchanged
//   LONG, ULONG, TIME_T   8 bytes aligned 8 / 4 bytes big-endian (zero-extended back)
//   LONGBE      8 bytes aligned 8 / 4 bytes in host order: least significant
//               byte first on this system's hosts (sign-extended back)
//   SHORT, USHORT  2 aligned 2 / 2 big-endian;  SHORTBE  2 / 2 in host order
//   BOOL        4 aligned 4 / 2 big-endian;  INT  4 / 4 big-endian
//   INT64       8 aligned 8 / 8 big-endian
//   SZSTRING n  n / n, always NUL-terminated
//   VARCHAR n   n / the text and its NUL, at most n bytes
//   BINVERSIONINFO  four 16-bit parts aligned 2 / four SHORTBE; the legacy
//               values 41.1.123.0 and 41.1.154.0 read as 1.41.0.123 / 1.41.0.154
//   XPATIME     8 aligned 8 (microseconds since 1970) / 8 big-endian
extern const VQ_TYPEVER VQ_TYPEVER0_CHAR;            // 75
extern const VQ_TYPEVER VQ_TYPEVER0_BINARY;          // 76
extern const VQ_TYPEVER VQ_TYPEVER0_LONG;            // 77
extern const VQ_TYPEVER VQ_TYPEVER0_SHORT;           // 78
extern const VQ_TYPEVER VQ_TYPEVER0_USHORT;          // 79
extern const VQ_TYPEVER VQ_TYPEVER0_TIME_T;          // 80
extern const VQ_TYPEVER VQ_TYPEVER0_BOOL;            // 81
extern const VQ_TYPEVER VQ_TYPEVER0_INT;             // 82
extern const VQ_TYPEVER VQ_TYPEVER0_INT64;           // 83
extern const VQ_TYPEVER VQ_TYPEVER0_LONGBE;          // 86
extern const VQ_TYPEVER VQ_TYPEVER0_SHORTBE;         // 91
extern const VQ_TYPEVER VQ_TYPEVER0_BINVERSIONINFO;  // 93
extern const VQ_TYPEVER VQ_TYPEVER0_ULONG;           // 111
extern const VQ_TYPEVER VQ_TYPEVER0_SZSTRING;        // 112
extern const VQ_TYPEVER VQ_TYPEVER0_XPATIME;         // 117
extern const VQ_TYPEVER VQ_TYPEVER12_VARCHAR;        // 118
