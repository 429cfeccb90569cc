// Test helpers: wire images written out by hand as hex, and conversions
// through an entry point that always run the size pass first and check that
// the conversion moves exactly as far.
#pragma once

#include "Owbglbl/HexConversion.h"
#include "Owbglbl/VQTypeVer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace wire {
using Bytes = std::vector<unsigned char>;

// "01 0a FF": pairs of hex digits, blanks ignored.
inline Bytes Hex(std::string_view text) {
    std::string digits;
    for (char c : text)
        if (c != ' ')
            digits += c;
    Bytes out(digits.size() / 2);
    EXPECT_EQ(0, Hex2Vec(digits.c_str(), out.data(), static_cast<int>(out.size()))) << text;
    return out;
}

inline Bytes Fill(unsigned char byte, std::size_t count) {
    return Bytes(count, byte);
}

inline Bytes Text(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline BINVERSIONINFO V(int major, int minor, int patch = 0, int build = 0) {
    BINVERSIONINFO v;
    BinVersionInfoSet(&v, major, minor, patch, build);
    return v;
}

inline const VQ_TYPEVER* Lookup(std::uint64_t typeId, const BINVERSIONINFO* version) {
    const VQ_TYPEVER* d = nullptr;
    EXPECT_EQ(VQ_OK, VQ_GetTypeVerDescriptor(typeId, version, &d)) << "type " << typeId;
    return d;
}

// Host to network: size pass, then the conversion into a buffer of exactly
// that size.
inline Bytes ToWire(const VQ_TYPEVER* d, const void* host, std::size_t length = 0) {
    std::size_t hostSize = 0, wireSize = 0;
    EXPECT_EQ(VQ_OK, VQ_TypeVerHtonSize(d, host, length, &hostSize, &wireSize, VQ_NO_LIMIT));
    Bytes out(wireSize + 1, 0xEE);
    std::size_t hostUsed = 0, wireUsed = 0;
    EXPECT_EQ(VQ_OK, VQ_TypeVerHton(d, host, length, out.data(), &hostUsed, &wireUsed));
    EXPECT_EQ(wireSize, wireUsed);
    EXPECT_EQ(hostSize, hostUsed);
    EXPECT_EQ(0xEE, out.back()) << "wrote past the size pass";
    out.pop_back();
    return out;
}

// Network to host into a zeroed T, from a heap copy of exactly the wire
// bytes; returns the host size found by the size pass.
template <typename T>
std::size_t FromWire(const VQ_TYPEVER* d, const Bytes& bytes, T* host, std::size_t length = 0) {
    std::vector<unsigned char> exact(bytes);
    const auto limit = static_cast<std::int64_t>(exact.size());
    std::size_t wireSize = 0, hostSize = 0;
    EXPECT_EQ(VQ_OK, VQ_TypeVerNtohSize(d, exact.data(), length, &wireSize, &hostSize, limit));
    EXPECT_EQ(exact.size(), wireSize);
    EXPECT_LE(hostSize, sizeof(T));
    std::memset(static_cast<void*>(host), 0, sizeof(T));
    std::size_t wireUsed = 0, hostUsed = 0;
    EXPECT_EQ(VQ_OK, VQ_TypeVerNtoh(d, exact.data(), length, host, &wireUsed, &hostUsed, limit));
    EXPECT_EQ(wireSize, wireUsed);
    EXPECT_EQ(hostSize, hostUsed);
    return hostSize;
}
}  // namespace wire
