#include "Owbglbl/ByteOrderPackers.h"

#include <cstdint>
#include <cstring>

namespace {
using Byte = unsigned char;

std::size_t AlignUp(std::size_t offset, std::size_t align) {
    return (offset + align - 1) / align * align;
}

// Writes the low `width` bytes of value big-endian.
void PutBig(Byte* p, std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i)
        p[width - 1 - i] = static_cast<Byte>(value >> (8 * i));
}

std::uint64_t GetBig(const Byte* p, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i)
        value = (value << 8) | p[i];
    return value;
}

// Host fields are read and written through memcpy: records may sit in byte
// buffers at any address.
std::uint64_t GetHost(const Byte* p, std::size_t width) {
    switch (width) {
        case 2: {
            std::uint16_t v;
            std::memcpy(&v, p, 2);
            return v;
        }
        case 4: {
            std::uint32_t v;
            std::memcpy(&v, p, 4);
            return v;
        }
        default: {
            std::uint64_t v;
            std::memcpy(&v, p, 8);
            return v;
        }
    }
}

void PutHost(Byte* p, std::uint64_t value, std::size_t width) {
    switch (width) {
        case 2: {
            auto v = static_cast<std::uint16_t>(value);
            std::memcpy(p, &v, 2);
            break;
        }
        case 4: {
            auto v = static_cast<std::uint32_t>(value);
            std::memcpy(p, &v, 4);
            break;
        }
        default:
            std::memcpy(p, &value, 8);
            break;
    }
}

enum class Wire {
    Swapped,        // big-endian number, widened without sign
    InOrder,        // bytes copied in memory order, widened without sign
    InOrderSigned,  // bytes copied in memory order, sign-extended when widened
};

// One number field: the host width (also its alignment), the network width
// and how the bytes travel.
struct NumberField {
    std::size_t hostWidth;
    std::size_t netWidth;
    Wire wire;
};

int HostToNet(const NumberField& f, const void* src, void* dst, std::size_t* srcOff,
              std::size_t* dstOff) {
    *srcOff = AlignUp(*srcOff, f.hostWidth);
    if (src != nullptr && dst != nullptr) {
        const Byte* s = static_cast<const Byte*>(src) + *srcOff;
        Byte* d = static_cast<Byte*>(dst) + *dstOff;
        if (f.wire == Wire::Swapped)
            PutBig(d, GetHost(s, f.hostWidth), f.netWidth);
        else  // the first netWidth bytes in memory order: the low part on this host
            std::memcpy(d, s, f.netWidth);
    }
    *srcOff += f.hostWidth;
    *dstOff += f.netWidth;
    return 0;
}

int NetToHost(const NumberField& f, const void* src, void* dst, std::size_t* srcOff,
              std::size_t* dstOff) {
    *dstOff = AlignUp(*dstOff, f.hostWidth);
    if (src != nullptr && dst != nullptr) {
        const Byte* s = static_cast<const Byte*>(src) + *srcOff;
        Byte* d = static_cast<Byte*>(dst) + *dstOff;
        if (f.wire == Wire::Swapped) {
            PutHost(d, GetBig(s, f.netWidth), f.hostWidth);
        } else {
            // Unswapped bytes: they keep their memory order in the low part
            // of the host field; the rest is widened.
            Byte fill = 0;
            if (f.wire == Wire::InOrderSigned && f.netWidth < f.hostWidth) {
                // The sign bit of a little-endian low part is in its last byte.
                fill = (s[f.netWidth - 1] & 0x80) ? 0xFF : 0x00;
            }
            std::memset(d, fill, f.hostWidth);
            std::memcpy(d, s, f.netWidth);
        }
    }
    *srcOff += f.netWidth;
    *dstOff += f.hostWidth;
    return 0;
}

constexpr NumberField kShort{2, 2, Wire::Swapped};
constexpr NumberField kShortBE{2, 2, Wire::InOrder};
constexpr NumberField kInt{4, 4, Wire::Swapped};
constexpr NumberField kBool{4, 2, Wire::Swapped};
constexpr NumberField kLong{8, 4, Wire::Swapped};
constexpr NumberField kLongBE{8, 4, Wire::InOrderSigned};
constexpr NumberField kInt64{8, 8, Wire::Swapped};

// Length of the text in a field of `limit` bytes: up to its first NUL, or
// `limit` when there is none.
std::size_t TextLength(const Byte* p, std::size_t limit) {
    const void* nul = std::memchr(p, 0, limit);
    return nul != nullptr ? static_cast<std::size_t>(static_cast<const Byte*>(nul) - p) : limit;
}

enum class Text {
    Binary,    // size bytes unchanged
    Char,      // text up to NUL, rest zero; no NUL: all size bytes
    SzString,  // text up to NUL within size - 1, rest zero, last byte NUL
};

int CopyText(Text kind, const void* src, std::size_t size, void* dst, std::size_t* srcOff,
             std::size_t* dstOff) {
    if (src != nullptr && dst != nullptr && size > 0) {
        const Byte* s = static_cast<const Byte*>(src) + *srcOff;
        Byte* d = static_cast<Byte*>(dst) + *dstOff;
        std::size_t n = size;
        if (kind == Text::Char)
            n = TextLength(s, size);
        else if (kind == Text::SzString)
            n = TextLength(s, size - 1);
        std::memmove(d, s, n);
        std::memset(d + n, 0, size - n);
    }
    *srcOff += size;
    *dstOff += size;
    return 0;
}

// The version 12 text: n = the text's length + 1 within the size bytes of
// the source field, or size when it holds no NUL (0 with a null source). The
// wire side takes n bytes (n - 1 of text and a NUL), the host side size bytes
// (zero-filled after the text).
int Varchar(bool toNetwork, const void* src, std::size_t size, void* dst, std::size_t* srcOff,
            std::size_t* dstOff) {
    std::size_t n = 0;
    if (src != nullptr && size > 0) {
        const Byte* s = static_cast<const Byte*>(src) + *srcOff;
        const std::size_t text = TextLength(s, size);
        n = text < size ? text + 1 : size;
        if (dst != nullptr) {
            Byte* d = static_cast<Byte*>(dst) + *dstOff;
            std::memmove(d, s, n - 1);
            std::memset(d + n - 1, 0, (toNetwork ? n : size) - (n - 1));
        }
    }
    *srcOff += toNetwork ? size : n;
    *dstOff += toNetwork ? n : size;
    return 0;
}
}  // namespace

#define VQ_PACKER_ARGS                                                       \
    const void *pSrcBase, [[maybe_unused]] std::size_t size, void *pDstBase, \
        std::size_t *pSrcOffset, std::size_t *pDstOffset
#define VQ_NUMBER_PAIR(name, field)                                          \
    int VQ_hton0_##name(VQ_PACKER_ARGS) {                                    \
        return HostToNet(field, pSrcBase, pDstBase, pSrcOffset, pDstOffset); \
    }                                                                        \
    int VQ_ntoh0_##name(VQ_PACKER_ARGS) {                                    \
        return NetToHost(field, pSrcBase, pDstBase, pSrcOffset, pDstOffset); \
    }

VQ_NUMBER_PAIR(short, kShort)
VQ_NUMBER_PAIR(ushort, kShort)
VQ_NUMBER_PAIR(shortBE, kShortBE)
VQ_NUMBER_PAIR(int, kInt)
VQ_NUMBER_PAIR(bool, kBool)
VQ_NUMBER_PAIR(long, kLong)
VQ_NUMBER_PAIR(ulong, kLong)
VQ_NUMBER_PAIR(time_t, kLong)
VQ_NUMBER_PAIR(longBE, kLongBE)
VQ_NUMBER_PAIR(int64, kInt64)

int VQ_hton0_binary(VQ_PACKER_ARGS) {
    return CopyText(Text::Binary, pSrcBase, size, pDstBase, pSrcOffset, pDstOffset);
}
int VQ_ntoh0_binary(VQ_PACKER_ARGS) {
    return CopyText(Text::Binary, pSrcBase, size, pDstBase, pSrcOffset, pDstOffset);
}
int VQ_hton0_char(VQ_PACKER_ARGS) {
    return CopyText(Text::Char, pSrcBase, size, pDstBase, pSrcOffset, pDstOffset);
}
int VQ_ntoh0_char(VQ_PACKER_ARGS) {
    return CopyText(Text::Binary, pSrcBase, size, pDstBase, pSrcOffset, pDstOffset);
}
int VQ_hton0_szstring(VQ_PACKER_ARGS) {
    return CopyText(Text::SzString, pSrcBase, size, pDstBase, pSrcOffset, pDstOffset);
}

int VQ_ntoh0_szstring(VQ_PACKER_ARGS) {
    if (pSrcBase != nullptr && pDstBase != nullptr && size > 0) {
        const Byte* s = static_cast<const Byte*>(pSrcBase) + *pSrcOffset;
        Byte* d = static_cast<Byte*>(pDstBase) + *pDstOffset;
        std::memmove(d, s, size - 1);
        d[size - 1] = 0;
    }
    *pSrcOffset += size;
    *pDstOffset += size;
    return 0;
}

int VQ_hton12_char(VQ_PACKER_ARGS) {
    return Varchar(true, pSrcBase, size, pDstBase, pSrcOffset, pDstOffset);
}

int VQ_ntoh12_char(VQ_PACKER_ARGS) {
    return Varchar(false, pSrcBase, size, pDstBase, pSrcOffset, pDstOffset);
}
