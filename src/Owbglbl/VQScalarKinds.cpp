// The scalar kinds of the versioned records: one descriptor per kind over the
// byte-order packers, each bounded by the converter's limit, and the two
// small records that serve as kinds (BINVERSIONINFO, XPATIME).
#include "Owbglbl/ByteOrderPackers.h"
#include "Owbglbl/VQRecordLayout.h"
#include "Owbglbl/VQTypeVer.h"

#include <cstring>

namespace {
using Byte = unsigned char;
using Packer = int (*)(const void*, std::size_t, void*, std::size_t*, std::size_t*);

struct ScalarKind {
    Packer hton;
    Packer ntoh;
    std::uint8_t hostWidth;  // also the host alignment; 0 = the length argument, unaligned
    std::uint8_t netWidth;   // 0 = the length argument
    bool varchar;            // network width: the text and its NUL, at most n
};

enum Kind : int {
    kChar,
    kBinary,
    kLong,
    kShort,
    kUShort,
    kTimeT,
    kBool,
    kInt,
    kInt64,
    kLongBE,
    kShortBE,
    kULong,
    kSzString,
    kVarchar,
};

constexpr ScalarKind kKinds[] = {
    {VQ_hton0_char, VQ_ntoh0_char, 0, 0, false},
    {VQ_hton0_binary, VQ_ntoh0_binary, 0, 0, false},
    {VQ_hton0_long, VQ_ntoh0_long, 8, 4, false},
    {VQ_hton0_short, VQ_ntoh0_short, 2, 2, false},
    {VQ_hton0_ushort, VQ_ntoh0_ushort, 2, 2, false},
    {VQ_hton0_time_t, VQ_ntoh0_time_t, 8, 4, false},
    {VQ_hton0_bool, VQ_ntoh0_bool, 4, 2, false},
    {VQ_hton0_int, VQ_ntoh0_int, 4, 4, false},
    {VQ_hton0_int64, VQ_ntoh0_int64, 8, 8, false},
    {VQ_hton0_longBE, VQ_ntoh0_longBE, 8, 4, false},
    {VQ_hton0_shortBE, VQ_ntoh0_shortBE, 2, 2, false},
    {VQ_hton0_ulong, VQ_ntoh0_ulong, 8, 4, false},
    {VQ_hton0_szstring, VQ_ntoh0_szstring, 0, 0, false},
    {VQ_hton12_char, VQ_ntoh12_char, 0, 0, true},
};

// Checks the source bytes the packer will read, then runs it.
VQ_STATUS ConvertScalar(const ScalarKind& kind, VQ_DIRECTION direction, const void* source,
                        std::size_t n, void* destination, std::size_t* sourcePos,
                        std::size_t* destinationPos, std::int64_t limitArg) {
    if (sourcePos == nullptr || destinationPos == nullptr)
        return VQ_REFUSED;
    const std::size_t limit = VQ_LimitOf(limitArg);
    if (direction == VQ_DIRECTION::NetToHost) {
        if (kind.varchar) {
            // The text ends at its NUL, at most n bytes on: that NUL must lie
            // within what arrived, unless all n bytes did.
            if (*sourcePos > limit)
                return VQ_PAST_LIMIT;
            const std::size_t available = limit - *sourcePos;
            if (source != nullptr && n > available &&
                std::memchr(static_cast<const Byte*>(source) + *sourcePos, 0, available) == nullptr)
                return VQ_PAST_LIMIT;
        } else if (!VQ_SourceFits(*sourcePos, kind.netWidth != 0 ? kind.netWidth : n, limit)) {
            return VQ_PAST_LIMIT;
        }
        return kind.ntoh(source, n, destination, sourcePos, destinationPos);
    }
    const std::size_t width = kind.hostWidth != 0 ? kind.hostWidth : n;
    if (!VQ_SourceFits(VQ_AlignUp(*sourcePos, kind.hostWidth), width, limit))
        return VQ_PAST_LIMIT;
    return kind.hton(source, n, destination, sourcePos, destinationPos);
}

template <Kind K>
VQ_STATUS ScalarNtoh(const void* source, std::size_t n, void* destination, std::size_t* sourcePos,
                     std::size_t* destinationPos, std::int64_t limit) {
    return ConvertScalar(kKinds[K], VQ_DIRECTION::NetToHost, source, n, destination, sourcePos,
                         destinationPos, limit);
}

template <Kind K>
VQ_STATUS ScalarHton(const void* source, std::size_t n, void* destination, std::size_t* sourcePos,
                     std::size_t* destinationPos, std::int64_t limit) {
    return ConvertScalar(kKinds[K], VQ_DIRECTION::HostToNet, source, n, destination, sourcePos,
                         destinationPos, limit);
}

template <Kind K>
constexpr VQ_TYPEVER Scalar(std::uint64_t slot, std::uint64_t typeId) {
    return VQ_TYPEVER{slot, typeId, &ScalarNtoh<K>, &ScalarHton<K>};
}

// Versions that an old Vault build announced with major and minor exchanged
// and the build number in the patch part.
VQ_STATUS RewriteLegacyVersion(const VQ_RECORD_CONTEXT& c) {
    if (c.direction != VQ_DIRECTION::NetToHost || c.source == nullptr || c.destination == nullptr)
        return VQ_OK;
    std::uint16_t parts[4];
    std::memcpy(parts, c.destination + c.destinationStart, sizeof parts);
    if (parts[0] == 41 && parts[1] == 1 && (parts[2] == 123 || parts[2] == 154) && parts[3] == 0) {
        const std::uint16_t fixed[4] = {1, 41, 0, parts[2]};
        std::memcpy(c.destination + c.destinationStart, fixed, sizeof fixed);
    }
    return VQ_OK;
}
}  // namespace

constexpr VQ_TYPEVER VQ_TYPEVER0_CHAR = Scalar<kChar>(0, 75);
constexpr VQ_TYPEVER VQ_TYPEVER0_BINARY = Scalar<kBinary>(0, 76);
constexpr VQ_TYPEVER VQ_TYPEVER0_LONG = Scalar<kLong>(0, 77);
constexpr VQ_TYPEVER VQ_TYPEVER0_SHORT = Scalar<kShort>(0, 78);
constexpr VQ_TYPEVER VQ_TYPEVER0_USHORT = Scalar<kUShort>(0, 79);
constexpr VQ_TYPEVER VQ_TYPEVER0_TIME_T = Scalar<kTimeT>(0, 80);
constexpr VQ_TYPEVER VQ_TYPEVER0_BOOL = Scalar<kBool>(0, 81);
constexpr VQ_TYPEVER VQ_TYPEVER0_INT = Scalar<kInt>(0, 82);
constexpr VQ_TYPEVER VQ_TYPEVER0_INT64 = Scalar<kInt64>(0, 83);
constexpr VQ_TYPEVER VQ_TYPEVER0_LONGBE = Scalar<kLongBE>(0, 86);
constexpr VQ_TYPEVER VQ_TYPEVER0_SHORTBE = Scalar<kShortBE>(0, 91);
constexpr VQ_TYPEVER VQ_TYPEVER0_ULONG = Scalar<kULong>(0, 111);
constexpr VQ_TYPEVER VQ_TYPEVER0_SZSTRING = Scalar<kSzString>(0, 112);
constexpr VQ_TYPEVER VQ_TYPEVER12_VARCHAR = Scalar<kVarchar>(12, 118);

namespace {
constexpr VQ_STEP kVersionSteps[] = {
    VQ_Field(VQ_TYPEVER0_SHORTBE),
    VQ_Field(VQ_TYPEVER0_SHORTBE),
    VQ_Field(VQ_TYPEVER0_SHORTBE),
    VQ_Field(VQ_TYPEVER0_SHORTBE),
};
constexpr VQ_LAYOUT kVersion{kVersionSteps, 2, 2, RewriteLegacyVersion};

constexpr VQ_STEP kTimeSteps[] = {VQ_Field(VQ_TYPEVER0_INT64)};
constexpr VQ_LAYOUT kTime{kTimeSteps, 8, 8};
}  // namespace

constexpr VQ_TYPEVER VQ_TYPEVER0_BINVERSIONINFO = VQ_RecordDescriptor<kVersion>(0, 93);
constexpr VQ_TYPEVER VQ_TYPEVER0_XPATIME = VQ_RecordDescriptor<kTime>(0, 117);
