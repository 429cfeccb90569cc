/*
 * Builds the compressed body of an answer: CompressBody picks a method from the version and
 * length, writes a header naming it, then appends the data coded by RunLengthEncode or zlib. The
 * method is worked out once, so header and data agree.
 */
#include "testvault/VaultCompression.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>

#include "Owbglbl/VQTransportRecords.h"
#include "testvault/VaultWire.h"

namespace testvault {

namespace {

constexpr std::size_t kRunLengthLimit = 1000;
constexpr std::size_t kLongestBlock = 127;

void AppendLongBE(std::vector<unsigned char>& out, std::uint32_t value) {
    // LONGBE travels in host order; this system's hosts are little-endian.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

}  // namespace

int CompressionMethod(BINVERSIONINFO const* version, std::size_t length) {
    // The null test comes first, so a missing version counts as older than 2.50 and gets zlib.
    // From 2.50 on, 1000 bytes are run-length coded and 1001 go to zlib.
    bool const old = version == nullptr || BinVersionIsLess(version, &VERSION_2_50) != 0;
    return old || length > kRunLengthLimit ? VQ_COMPRESSION_ZLIB : VQ_COMPRESSION_RUN_LENGTH;
}

// "aaab" gives 4 0 0 0 (the length), 7 'a' (3 * 2 + 1), then 2 'b' (1 * 2).
std::vector<unsigned char> RunLengthEncode(std::string const& plain) {
    std::vector<unsigned char> out;
    AppendLongBE(out, static_cast<std::uint32_t>(plain.size()));
    auto const* in = reinterpret_cast<unsigned char const*>(plain.data());
    std::size_t const n = plain.size();
    std::vector<unsigned char> literal;
    auto flush = [&] {
        if (literal.empty())
            return;
        out.push_back(static_cast<unsigned char>(literal.size() * 2));
        out.insert(out.end(), literal.begin(), literal.end());
        literal.clear();
    };
    std::size_t i = 0;
    while (i < n) {
        std::size_t run = 1;
        // The cap of 127 keeps run * 2 + 1 within one byte; 200 equal bytes become repeats of 127
        // and 73.
        while (i + run < n && run < kLongestBlock && in[i + run] == in[i])
            ++run;
        // A pair stays literal, since a repeat block takes two bytes as well.
        if (run >= 3) {
            flush();
            out.push_back(static_cast<unsigned char>(run * 2 + 1));
            out.push_back(in[i]);
            i += run;
            continue;
        }
        // With 126 bytes held, a pair would make 128: the literal is flushed and the same position
        // scanned again, where the pair now fits.
        if (literal.size() + run > kLongestBlock) {
            flush();
            continue;
        }
        literal.insert(literal.end(), in + i, in + i + run);
        i += run;
        if (literal.size() == kLongestBlock)
            flush();
    }
    flush();
    return out;
}

bool CompressBody(BINVERSIONINFO const* version, std::string const& plain,
                  std::vector<unsigned char>& body) {
    int const method = CompressionMethod(version, plain.size());
    COMPRESSION_HEADER header{};
    header.UncompressedLength = static_cast<std::int64_t>(plain.size());
    header.Method = static_cast<std::int16_t>(method);
    std::string why;
    if (!ToWire(VQ_TYPE_COMPRESSION_HEADER, version, &header, 0, body, why))
        return false;
    if (method == VQ_COMPRESSION_RUN_LENGTH) {
        std::vector<unsigned char> const coded = RunLengthEncode(plain);
        body.insert(body.end(), coded.begin(), coded.end());
        return true;
    }
    uLongf size = compressBound(static_cast<uLong>(plain.size()));
    std::size_t const start = body.size();
    // Room for zlib's worst case; compress sets size to what it wrote, and the second resize cuts
    // off the rest.
    body.resize(start + size);
    if (compress(body.data() + start, &size, reinterpret_cast<Bytef const*>(plain.data()),
                 static_cast<uLong>(plain.size())) != Z_OK)
        return false;
    body.resize(start + size);
    return true;
}

}  // namespace testvault
