#pragma once
// Host records of the answer-record layout tests as plain byte buffers:
// numbers and texts put and read at their host offsets, runs of one byte
// checked, and a reading into a prefilled record whose sizes are checked.
#include "Owbglbl/tests/WireBytes.h"
#include "OwbglblWire/VQAnswerRecordLayouts.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace host_record {

using Host = std::vector<unsigned char>;

template <typename T>
T Get(const Host& host, std::size_t at) {
    T value{};
    std::memcpy(&value, host.data() + at, sizeof value);
    return value;
}
template <typename T>
void Put(Host& host, std::size_t at, T value) {
    std::memcpy(host.data() + at, &value, sizeof value);
}
inline void PutText(Host& host, std::size_t at, const std::string& text) {
    std::memcpy(host.data() + at, text.c_str(), text.size() + 1);
}
inline std::string TextAt(const Host& host, std::size_t at) {
    return reinterpret_cast<const char*>(host.data() + at);
}
inline bool AllBytes(const Host& host, std::size_t from, std::size_t to, unsigned char byte) {
    for (std::size_t i = from; i < to; ++i)
        if (host[i] != byte)
            return false;
    return true;
}
// The first offset at which two host records differ, or their size.
inline std::size_t FirstDifference(const Host& a, const Host& b) {
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    return i;
}

// Reads a wire image into a host record prefilled with `prefill` (0x77 tells
// defaulted and kept bytes apart; 0 for a round trip, whose alignment gaps
// stay as they were); checks that the whole image and the whole record were
// used.
inline Host Read(const VQ_TYPEVER* d, const wire::Bytes& bytes, std::size_t hostSize,
                 unsigned char prefill = 0x77) {
    Host host(hostSize, prefill);
    std::vector<unsigned char> exact(bytes);
    std::size_t wirePos = 0, hostPos = 0;
    EXPECT_EQ(VQ_OK, VQ_TypeVerNtoh(d, exact.data(), 0, host.data(), &wirePos, &hostPos,
                                    static_cast<std::int64_t>(exact.size())));
    EXPECT_EQ(exact.size(), wirePos);
    EXPECT_EQ(hostSize, hostPos);
    return host;
}

// A test of answer-record layouts: the table installed, descriptors looked
// up by type and version.
class LayoutsFixture : public ::testing::Test {
protected:
    void SetUp() override { VQ_InstallAnswerRecordLayouts(); }
    static const VQ_TYPEVER* At(std::uint64_t type, int major, int minor) {
        const BINVERSIONINFO v = wire::V(major, minor);
        return wire::Lookup(type, &v);
    }
};

}  // namespace host_record
