// The one mechanism behind every record converter: a record's layout is
// constant data (a list of steps in wire order), and one interpreter walks it
// in either direction. A record descriptor is made from a layout with
// VQ_RecordDescriptor<layout>(slot, type id); its two converters are thin
// entries into the interpreter.
//
// Steps (host = the aligned host form, wire = the packed network form):
//   Field     the kind's converter (a scalar kind or a nested record,
//             through its descriptor) with the step's length argument;
//             with nulAt (in the directions it names), the field's last
//             destination byte is then forced to 0 (the n-th host byte on
//             reading, the last wire byte on writing)
//   HostOnly  host bytes the layout does not carry (host cursor aligned
//             first): reading stores `fill` (a number of `length` bytes,
//             2, 4 or 8, or zero bytes when fill is 0), writing skips them
//   HostKeep  as HostOnly, but reading leaves the host bytes as they were
//   WireOnly  wire bytes the host form does not hold: writing emits `length`
//             bytes of the byte `fill`, reading skips them
//   Repeat    the next `length` steps run as many times as the record's
//             Length argument says
// A step may be limited to one direction (VQ_OnReading / VQ_OnWriting).
// The record's host cursor is aligned before the first and after the last
// step; an optional hook runs after the steps (before the closing
// alignment) for the few records with a rule beyond the field walk.
//
// Every read of the source is bounded by the limit (see VQTypeVer.h); skips
// and counted repeats are checked before they move the source position.
// Layouts are immutable and shared by all threads.
#pragma once

#include "Owbglbl/VQTypeVer.h"

#include <cstddef>
#include <cstdint>
#include <span>

enum class VQ_DIRECTION : std::uint8_t {
    NetToHost = 1,  // reading: the ntoh converter
    HostToNet = 2,  // writing: the hton converter
};

enum class VQ_STEP_OP : std::uint8_t { Field, HostOnly, HostKeep, WireOnly, Repeat };

inline constexpr std::uint8_t VQ_BOTH_DIRECTIONS = 3;

struct VQ_STEP {
    VQ_STEP_OP op = VQ_STEP_OP::Field;
    std::uint8_t directions = VQ_BOTH_DIRECTIONS;  // bit mask of VQ_DIRECTION values
    std::uint8_t align = 1;                        // HostOnly, HostKeep: host alignment
    std::uint8_t nulAt = 0;                        // Field: directions that force the NUL
    std::uint32_t length = 0;
    const VQ_TYPEVER* kind = nullptr;  // Field
    std::uint64_t fill = 0;            // HostOnly: value; WireOnly: byte
};

// What a hook sees: the record's start positions (after the opening
// alignment), the current positions and the converter's arguments.
struct VQ_RECORD_CONTEXT {
    VQ_DIRECTION direction;
    const unsigned char* source;  // may be null
    unsigned char* destination;   // may be null
    std::size_t sourceStart;
    std::size_t destinationStart;
    std::size_t* sourcePos;
    std::size_t* destinationPos;
    std::size_t limit;   // never negative here
    std::size_t length;  // the Length argument
    int param;           // the layout's hook parameter

    // The host and the wire side of the record, whichever is source or
    // destination in this direction (null when absent).
    unsigned char* Host() const {
        return direction == VQ_DIRECTION::NetToHost ? destination
                                                    : const_cast<unsigned char*>(source);
    }
    std::size_t HostStart() const {
        return direction == VQ_DIRECTION::NetToHost ? destinationStart : sourceStart;
    }
    const unsigned char* Wire() const {
        return direction == VQ_DIRECTION::NetToHost ? source : destination;
    }
    std::size_t WireStart() const {
        return direction == VQ_DIRECTION::NetToHost ? sourceStart : destinationStart;
    }
};

using VQ_RECORD_HOOK = VQ_STATUS (*)(const VQ_RECORD_CONTEXT& context);

struct VQ_LAYOUT {
    std::span<const VQ_STEP> steps;
    std::uint8_t alignStart = 8;  // 1 = not aligned
    std::uint8_t alignEnd = 8;
    VQ_RECORD_HOOK hook = nullptr;
    int hookParam = 0;
};

// Position arithmetic shared by the converters. A position that cannot be
// aligned without overflow becomes the largest value, which no limit admits.
constexpr std::size_t VQ_AlignUp(std::size_t pos, std::size_t align) {
    if (align <= 1)
        return pos;
    if (pos > SIZE_MAX - (align - 1))
        return SIZE_MAX;
    return (pos + align - 1) / align * align;
}
// True when `count` source bytes from `pos` lie before the limit.
constexpr bool VQ_SourceFits(std::size_t pos, std::size_t count, std::size_t limit) {
    return pos <= limit && count <= limit - pos;
}
// A converter's limit argument as a position (a negative limit admits nothing).
constexpr std::size_t VQ_LimitOf(std::int64_t limit) {
    return limit < 0 ? 0 : static_cast<std::size_t>(limit);
}

// The interpreter: one record from *sourcePos to *destinationPos.
VQ_STATUS VQ_ConvertRecord(const VQ_LAYOUT& layout, VQ_DIRECTION direction, const void* source,
                           std::size_t length, void* destination, std::size_t* sourcePos,
                           std::size_t* destinationPos, std::int64_t limit);

// A converter that refuses every conversion and touches nothing.
VQ_STATUS VQ_RefuseConversion(const void* source, std::size_t length, void* destination,
                              std::size_t* sourcePos, std::size_t* destinationPos,
                              std::int64_t limit);

template <const VQ_LAYOUT& Layout>
VQ_STATUS VQ_RecordNtoh(const void* source, std::size_t length, void* destination,
                        std::size_t* sourcePos, std::size_t* destinationPos, std::int64_t limit) {
    return VQ_ConvertRecord(Layout, VQ_DIRECTION::NetToHost, source, length, destination, sourcePos,
                            destinationPos, limit);
}

template <const VQ_LAYOUT& Layout>
VQ_STATUS VQ_RecordHton(const void* source, std::size_t length, void* destination,
                        std::size_t* sourcePos, std::size_t* destinationPos, std::int64_t limit) {
    return VQ_ConvertRecord(Layout, VQ_DIRECTION::HostToNet, source, length, destination, sourcePos,
                            destinationPos, limit);
}

template <const VQ_LAYOUT& Layout>
constexpr VQ_TYPEVER VQ_RecordDescriptor(std::uint64_t slot, std::uint64_t typeId) {
    return VQ_TYPEVER{slot, typeId, &VQ_RecordNtoh<Layout>, &VQ_RecordHton<Layout>};
}

// Step builders, so that a layout reads like its table.
constexpr VQ_STEP VQ_Field(const VQ_TYPEVER& kind, std::uint32_t length = 0) {
    VQ_STEP s;
    s.kind = &kind;
    s.length = length;
    return s;
}
constexpr VQ_STEP VQ_HostOnly(std::uint32_t length, std::uint8_t align = 1,
                              std::uint64_t fill = 0) {
    VQ_STEP s;
    s.op = VQ_STEP_OP::HostOnly;
    s.length = length;
    s.align = align;
    s.fill = fill;
    return s;
}
constexpr VQ_STEP VQ_HostKeep(std::uint32_t length, std::uint8_t align = 1) {
    VQ_STEP s = VQ_HostOnly(length, align);
    s.op = VQ_STEP_OP::HostKeep;
    return s;
}
constexpr VQ_STEP VQ_WireOnly(std::uint32_t length, unsigned char byte = 0) {
    VQ_STEP s;
    s.op = VQ_STEP_OP::WireOnly;
    s.length = length;
    s.fill = byte;
    return s;
}
constexpr VQ_STEP VQ_Repeat(std::uint32_t stepCount) {
    VQ_STEP s;
    s.op = VQ_STEP_OP::Repeat;
    s.length = stepCount;
    return s;
}
constexpr VQ_STEP VQ_NulAt(VQ_STEP s, std::uint8_t directions = VQ_BOTH_DIRECTIONS) {
    s.nulAt = directions;
    return s;
}
constexpr VQ_STEP VQ_NulAtOnReading(VQ_STEP s) {
    return VQ_NulAt(s, static_cast<std::uint8_t>(VQ_DIRECTION::NetToHost));
}
constexpr VQ_STEP VQ_OnReading(VQ_STEP s) {
    s.directions = static_cast<std::uint8_t>(VQ_DIRECTION::NetToHost);
    return s;
}
constexpr VQ_STEP VQ_OnWriting(VQ_STEP s) {
    s.directions = static_cast<std::uint8_t>(VQ_DIRECTION::HostToNet);
    return s;
}
