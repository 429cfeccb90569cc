/*
 * Packs a buffer as a version-dependent header followed by run-length or zlib data, and unpacks it
 * again. CompressBuffer picks the method, writes the header through the record conversion and puts
 * the coded bytes right behind it. UncompressBuffer goes the other way: ReadHeader yields the
 * header size, announced length and method, WithinLimit checks the length, and then the matching
 * decoder runs. The one shared state is g_limit, which bounds incoming lengths and not outgoing
 * ones. A caller can ask ReadCompressedBufferLength first, allocate that much and then uncompress.
 */
#include "OwbglblWire/BufferCompression.h"

#include "Owbglbl/VQTransportRecords.h"
#include "Owbglbl/VQTypeVer.h"

#include <zlib.h>

#include <atomic>
#include <cstring>

namespace {

constexpr std::size_t kLengthWord = 4;
// The largest count a header byte can carry: 127 * 2 = 254 for a literal block and 127 * 2 + 1 =
// 255 for a repeat block.
constexpr unsigned kMaxBlock = 127;
constexpr std::uint64_t kMaxWireLength = 0xFFFFFFFFull;

// Relaxed access is enough, because no other data is published through this value.
std::atomic<std::uint64_t> g_limit{UNCOMPRESSED_BUFFER_DEFAULT_LIMIT};

// A 4-byte LONGBE word (the record-86 form) at `out`.
void PutLength(std::uint32_t value, unsigned char* out) {
    // Widened from an unsigned value, so 0xFFFFFFFF becomes 4294967295 and not -1. The conversion
    // is given no capacity, so the caller must have checked that 4 bytes are free at out.
    const std::int64_t host = value;
    std::size_t consumed = 0;
    std::size_t produced = 0;
    VQ_TypeVerHton(&VQ_TYPEVER0_LONGBE, &host, 0, out, &consumed, &produced);
}

// The LONGBE word at `data` (sign-extended, as the record reads it).
bool ReadLongBE(const void* data, std::size_t available, std::int64_t* value) {
    std::size_t consumed = 0;
    std::size_t produced = 0;
    return data != nullptr &&
           VQ_TypeVerNtoh(&VQ_TYPEVER0_LONGBE, data, 0, value, &consumed, &produced,
                          static_cast<std::int64_t>(available)) == VQ_OK;
}

// The same as the unsigned 32-bit length it carries.
bool GetLength(const unsigned char* data, std::size_t available, std::uint32_t* value) {
    std::int64_t host = 0;
    // The cast below undoes the sign extension: four FF bytes are read as -1 and come out as
    // 4294967295. On failure the value is left untouched.
    if (!ReadLongBE(data, available, &host))
        return false;
    *value = static_cast<std::uint32_t>(host);
    return true;
}

bool IsOldVault(const BINVERSIONINFO* version) {
    // A missing version counts as old and so selects zlib; testing it first also keeps the null
    // pointer from the comparison.
    return version == nullptr || BinVersionIsLess(version, &VERSION_2_50) != 0;
}

// Reads the compression header: its wire size, the announced length and the
// method.
bool ReadHeader(const unsigned char* data, std::size_t length, const BINVERSIONINFO* version,
                std::size_t* headerSize, std::uint32_t* announced, int* method) {
    const VQ_TYPEVER* descriptor = nullptr;
    if (data == nullptr ||
        VQ_GetTypeVerDescriptor(VQ_TYPE_COMPRESSION_HEADER, version, &descriptor) != VQ_OK)
        return false;
    COMPRESSION_HEADER header{};
    std::size_t produced = 0;
    // The length is passed as the read limit, so a header that is cut fails here. The bytes
    // consumed go to headerSize, which callers use as the offset of the data and subtract from
    // length.
    if (VQ_TypeVerNtoh(descriptor, data, 0, &header, headerSize, &produced,
                       static_cast<std::int64_t>(length)) != VQ_OK)
        return false;
    *announced = static_cast<std::uint32_t>(header.UncompressedLength);
    *method = header.Method;
    return true;
}

bool WithinLimit(std::uint64_t announced, std::size_t room) {
    return announced <= room && announced <= g_limit.load(std::memory_order_relaxed);
}

}  // namespace

void SetUncompressedBufferLimit(std::uint64_t limit) {
    if (limit == 0)
        limit = UNCOMPRESSED_BUFFER_DEFAULT_LIMIT;
    g_limit.store(limit > kMaxWireLength ? kMaxWireLength : limit, std::memory_order_relaxed);
}

std::uint64_t GetUncompressedBufferLimit() {
    return g_limit.load(std::memory_order_relaxed);
}

std::uint64_t CompressBufferBound(std::uint64_t length) {
    // For 1,000 bytes: a = 1,012, b = 1,113, result 1,129. Without repeats the run-length coding
    // needs 4 + 1,000 + 8 block headers = 1,012 of that, plus the compression header.
    const std::uint64_t a = length + length / 256 + 9;
    const std::uint64_t b = length + length / 10 + 13;
    return (a > b ? a : b) + 16;
}

long long RunLengthEncode(const unsigned char* data, std::size_t length, unsigned char* out,
                          std::size_t capacity) {
    if (length > kMaxWireLength || capacity < kLengthWord || (length > 0 && data == nullptr) ||
        out == nullptr)
        return -1;
    PutLength(static_cast<std::uint32_t>(length), out);
    std::size_t o = kLengthWord;
    std::size_t literalStart = 0;
    std::size_t literalLength = 0;
    // Writes the pending literal bytes as one block and reports whether they fit; nothing pending
    // is a success. Literals are not copied while they gather, since they lie side by side in data
    // from literalStart on. Each write is checked first, so o stays at or below capacity and
    // capacity - o cannot wrap.
    auto flush = [&] {
        if (literalLength == 0)
            return true;
        if (capacity - o < literalLength + 1)
            return false;
        out[o++] = static_cast<unsigned char>(literalLength * 2);
        std::memcpy(out + o, data + literalStart, literalLength);
        o += literalLength;
        literalLength = 0;
        return true;
    };
    std::size_t pos = 0;
    while (pos < length) {
        std::size_t run = 1;
        while (pos + run < length && run < kMaxBlock && data[pos + run] == data[pos])
            ++run;
        // A repeat block takes two bytes, so shorter runs join the literal. Pending literals go
        // out first to keep the order: "xyaaaa" becomes 4, x, y, 9, a after the length word, with
        // 9 = 4 * 2 + 1.
        if (run >= 3) {
            if (!flush() || capacity - o < 2)
                return -1;
            out[o++] = static_cast<unsigned char>(run * 2 + 1);
            out[o++] = data[pos];
            pos += run;
            continue;
        }
        // Happens with 126 bytes pending and a run of 2. After the flush the literal is empty, so
        // the next round takes the same run and the loop cannot hang.
        if (literalLength + run > kMaxBlock) {
            if (!flush())
                return -1;
            continue;  // the same bytes again, now into an empty literal
        }
        if (literalLength == 0)
            literalStart = pos;
        literalLength += run;
        pos += run;
        if (literalLength == kMaxBlock && !flush())
            return -1;
    }
    if (!flush())
        return -1;
    return static_cast<long long>(o);
}

long long RunLengthDecode(const unsigned char* data, std::size_t length, unsigned char* out,
                          std::size_t capacity) {
    std::uint32_t declared = 0;
    if (data == nullptr || !GetLength(data, length, &declared) ||
        !WithinLimit(declared, capacity) || (declared > 0 && out == nullptr))
        return -1;
    std::size_t o = 0;
    std::size_t i = kLengthWord;
    while (i < length) {
        const unsigned h = data[i++];
        const std::size_t count = h >> 1;
        // A count of 0 would produce nothing and is refused. As each count is held to what is
        // left, o never passes declared and the subtraction cannot wrap.
        if (count == 0 || count > declared - o)
            return -1;
        if ((h & 1) == 0) {
            if (count > length - i)
                return -1;
            std::memcpy(out + o, data + i, count);
            i += count;
        } else {
            // A repeat header as the last byte has no value to repeat.
            if (i >= length)
                return -1;
            std::memset(out + o, data[i++], count);
        }
        o += count;
    }
    return o == declared ? static_cast<long long>(declared) : -1;
}

int CompressBuffer(void* out, std::size_t* outLength, const void* data, std::size_t length,
                   const BINVERSIONINFO* vaultVersion) {
    if (outLength == nullptr)
        return Z_STREAM_ERROR;
    // The capacity is taken before the length is cleared, so each later failure returns with 0
    // bytes reported.
    const std::size_t capacity = *outLength;
    *outLength = 0;
    if (out == nullptr || (data == nullptr && length > 0))
        return Z_STREAM_ERROR;
    if (length > kMaxWireLength)
        return Z_DATA_ERROR;
    const bool runLength = !IsOldVault(vaultVersion) && length <= RUN_LENGTH_MAX_INPUT;
    const VQ_TYPEVER* descriptor = nullptr;
    if (VQ_GetTypeVerDescriptor(VQ_TYPE_COMPRESSION_HEADER, vaultVersion, &descriptor) != VQ_OK)
        return Z_DATA_ERROR;
    COMPRESSION_HEADER header{};
    header.UncompressedLength = static_cast<std::int64_t>(length);
    header.Method = runLength ? VQ_COMPRESSION_RUN_LENGTH : VQ_COMPRESSION_ZLIB;
    std::size_t consumed = 0;
    std::size_t headerSize = 0;
    // The size pass comes first because the conversion below has no limit of its own; the capacity
    // must be checked in between.
    if (VQ_TypeVerHtonSize(descriptor, &header, 0, &consumed, &headerSize, VQ_NO_LIMIT) != VQ_OK)
        return Z_DATA_ERROR;
    if (capacity < headerSize)
        return runLength ? -1 : Z_BUF_ERROR;
    auto* bytes = static_cast<unsigned char*>(out);
    if (VQ_TypeVerHton(descriptor, &header, 0, bytes, &consumed, &headerSize) != VQ_OK)
        return Z_DATA_ERROR;
    const auto* input = static_cast<const unsigned char*>(data);
    if (runLength) {
        const long long encoded =
            RunLengthEncode(input, length, bytes + headerSize, capacity - headerSize);
        if (encoded < 0)
            return -1;
        *outLength = headerSize + static_cast<std::size_t>(encoded);
        return 0;
    }
    uLongf produced = capacity - headerSize;
    const int rc = compress2(bytes + headerSize, &produced, input, length, Z_DEFAULT_COMPRESSION);
    if (rc != Z_OK)
        return rc;
    *outLength = headerSize + produced;
    return 0;
}

int UncompressBuffer(void* out, std::size_t* outLength, const void* compressed, std::size_t length,
                     const BINVERSIONINFO* vaultVersion) {
    if (outLength == nullptr)
        return Z_STREAM_ERROR;
    const std::size_t room = *outLength;
    *outLength = 0;
    const auto* bytes = static_cast<const unsigned char*>(compressed);
    std::size_t headerSize = 0;
    std::uint32_t announced = 0;
    int method = 0;
    if (!ReadHeader(bytes, length, vaultVersion, &headerSize, &announced, &method))
        return Z_DATA_ERROR;
    // Decided before a byte of out is written. A null out is accepted for an announced length of
    // 0.
    if (!WithinLimit(announced, room) || (announced > 0 && out == nullptr))
        return method == VQ_COMPRESSION_RUN_LENGTH ? 1 : Z_DATA_ERROR;
    auto* target = static_cast<unsigned char*>(out);
    if (method == VQ_COMPRESSION_RUN_LENGTH) {
        // Given announced rather than room as its capacity, the decoder cannot write past the
        // header's length. An inner length that is smaller fails the comparison: 8 decoded against
        // 10 announced returns 1.
        if (RunLengthDecode(bytes + headerSize, length - headerSize, target, announced) !=
            static_cast<long long>(announced))
            return 1;
        *outLength = announced;
        return 0;
    }
    if (method != VQ_COMPRESSION_ZLIB)
        return Z_DATA_ERROR;
    // zlib reads at most the bytes that arrived and writes at most the
    // announced length; a stream that ends short of it is refused too.
    unsigned char scratch = 0;
    uLongf produced = announced;
    uLong sourceLength = length - headerSize;
    // With 0 announced, target may be null, so scratch supplies a valid address. Both lengths are
    // in-out: room and input size on entry, bytes written and read on return.
    const int rc = uncompress2(announced > 0 ? target : &scratch, &produced, bytes + headerSize,
                               &sourceLength);
    if (rc != Z_OK)
        return rc;
    if (produced != announced)
        return Z_DATA_ERROR;
    *outLength = announced;
    return 0;
}

int ReadCompressedBufferLength(const void* compressed, std::size_t length,
                               const BINVERSIONINFO* vaultVersion, std::uint64_t* announced) {
    if (announced != nullptr)
        *announced = 0;
    std::size_t headerSize = 0;
    std::uint32_t value = 0;
    int method = 0;
    // Tests the limit alone, as the caller has no buffer yet; UncompressBuffer checks the room
    // later.
    if (!ReadHeader(static_cast<const unsigned char*>(compressed), length, vaultVersion,
                    &headerSize, &value, &method) ||
        value > g_limit.load(std::memory_order_relaxed))
        return Z_DATA_ERROR;
    if (announced != nullptr)
        *announced = value;
    return 0;
}

std::int64_t ReadNetworkLong(const void* buffer, std::size_t available) {
    std::int64_t value = 0;
    // Keeps the sign, unlike GetLength: four FF bytes give -1. A result of 0 can be a real zero or
    // a failed read.
    return ReadLongBE(buffer, available, &value) ? value : 0;
}
