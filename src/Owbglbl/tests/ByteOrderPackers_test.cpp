/*
 * Tests the functions that convert one record field between host memory and network bytes. A
 * packer takes a source base, a size, a destination base and two offsets, which it advances so
 * that calls can be chained over a record. Out and Back run a single packer from offset 0 and
 * compare with bytes written by hand; later tests cover alignment, text fields and a whole record.
 * Expected bytes for the unswapped BE forms assume a little-endian host.
 */
#include "Owbglbl/ByteOrderPackers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {
using Bytes = std::vector<unsigned char>;
using Packer = int (*)(const void*, std::size_t, void*, std::size_t*, std::size_t*);

// Packs one host value that sits at host offset 0 and returns the wire bytes.
template <typename T>
Bytes Out(Packer p, T host, std::size_t netWidth) {
    alignas(8) unsigned char rec[16] = {};
    std::memcpy(rec, &host, sizeof host);
    // Four spare bytes of 0xEE follow the field, so a packer that writes too much is noticed.
    Bytes net(netWidth + 4, 0xEE);
    std::size_t so = 0, no = 0;
    EXPECT_EQ(0, p(rec, 0, net.data(), &so, &no));
    EXPECT_EQ(netWidth, no);
    EXPECT_EQ(0xEE, net[netWidth]) << "wrote past the field";
    net.resize(netWidth);
    return net;
}

template <typename T>
T Back(Packer p, const Bytes& net) {
    alignas(8) unsigned char rec[16];
    // The fill makes unwritten bytes visible: a packer that set only the low half of an eight-byte
    // field would leave 0xEE in the upper half and the value would be wrong.
    std::memset(rec, 0xEE, sizeof rec);
    std::size_t so = 0, ho = 0;
    EXPECT_EQ(0, p(net.data(), 0, rec, &so, &ho));
    EXPECT_EQ(net.size(), so);
    EXPECT_EQ(sizeof(T), ho);
    T v;
    std::memcpy(&v, rec, sizeof v);
    return v;
}

TEST(ByteOrderPackersNumbers, WireBytesWrittenByHand) {
    EXPECT_EQ((Bytes{0x12, 0x34}), Out<std::int16_t>(VQ_hton0_short, 0x1234, 2));
    EXPECT_EQ((Bytes{0xFF, 0xFE}), Out<std::uint16_t>(VQ_hton0_ushort, 0xFFFE, 2));
    // shortBE: the host bytes travel in memory order.
    EXPECT_EQ((Bytes{0x34, 0x12}), Out<std::uint16_t>(VQ_hton0_shortBE, 0x1234, 2));
    EXPECT_EQ((Bytes{0x01, 0x02, 0x03, 0x04}), Out<std::int32_t>(VQ_hton0_int, 0x01020304, 4));
    // The host field is a four-byte int but two bytes travel, so 0x10001 arrives as 1.
    EXPECT_EQ((Bytes{0x00, 0x01}), Out<std::int32_t>(VQ_hton0_bool, 0x10001, 2));
    // A host long has eight bytes and the wire form four: 2^32 + 5 loses its upper half and is
    // sent as 5.
    EXPECT_EQ((Bytes{0x00, 0x00, 0x00, 0x05}),
              Out<std::int64_t>(VQ_hton0_long, (std::int64_t{1} << 32) + 5, 4));
    EXPECT_EQ((Bytes{0xFF, 0xFF, 0xFF, 0xFF}), Out<std::int64_t>(VQ_hton0_long, -1, 4));
    EXPECT_EQ((Bytes{0x80, 0x00, 0x00, 0x01}), Out<std::uint64_t>(VQ_hton0_ulong, 0x80000001u, 4));
    EXPECT_EQ((Bytes{0x4D, 0x2F, 0x5E, 0x00}), Out<std::int64_t>(VQ_hton0_time_t, 0x4D2F5E00, 4));
    // longBE: the first four host bytes, unswapped (the low half on this host).
    EXPECT_EQ((Bytes{0x04, 0x03, 0x02, 0x01}),
              Out<std::int64_t>(VQ_hton0_longBE, 0x0A0B0C0D01020304, 4));
    EXPECT_EQ((Bytes{1, 2, 3, 4, 5, 6, 7, 8}),
              Out<std::int64_t>(VQ_hton0_int64, 0x0102030405060708, 8));
}

TEST(ByteOrderPackersNumbers, BackFromBytesWrittenByHand) {
    EXPECT_EQ(-2, Back<std::int16_t>(VQ_ntoh0_short, {0xFF, 0xFE}));
    EXPECT_EQ(0x3412, Back<std::uint16_t>(VQ_ntoh0_shortBE, {0x12, 0x34}));
    EXPECT_EQ(0x01020304, Back<std::int32_t>(VQ_ntoh0_int, {1, 2, 3, 4}));
    EXPECT_EQ(1, Back<std::int32_t>(VQ_ntoh0_bool, {0x00, 0x01}));
    // The two bytes are read as unsigned, so the result is 65535 and not -1.
    EXPECT_EQ(0xFFFF, Back<std::int32_t>(VQ_ntoh0_bool, {0xFF, 0xFF}));
    // LONG is zero-extended, LONGBE sign-extended.
    EXPECT_EQ(4294967295LL, Back<std::int64_t>(VQ_ntoh0_long, {0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(4294967295ULL, Back<std::uint64_t>(VQ_ntoh0_ulong, {0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(-1, Back<std::int64_t>(VQ_ntoh0_longBE, {0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(0x01020304, Back<std::int64_t>(VQ_ntoh0_longBE, {0x04, 0x03, 0x02, 0x01}));
    EXPECT_EQ(0x0102030405060708, Back<std::int64_t>(VQ_ntoh0_int64, {1, 2, 3, 4, 5, 6, 7, 8}));
}

// The plain long packers are not used here: their zero extension would bring -5 back as
// 4294967291. The values fit in 32 signed bits, because the longBE form carries four bytes.
TEST(ByteOrderPackersNumbers, RoundTripsWithinWireWidth) {
    for (std::int64_t v :
         {std::int64_t{0}, std::int64_t{1}, std::int64_t{0x7FFFFFFF}, std::int64_t{-5}}) {
        EXPECT_EQ(v, Back<std::int64_t>(VQ_ntoh0_longBE, Out<std::int64_t>(VQ_hton0_longBE, v, 4)));
        EXPECT_EQ(v, Back<std::int64_t>(VQ_ntoh0_int64, Out<std::int64_t>(VQ_hton0_int64, v, 8)));
    }
}

TEST(ByteOrderPackersAlignment, HostOffsetRoundedUpNetworkOffsetNot) {
    alignas(8) unsigned char rec[24] = {};
    std::int64_t v = 7;
    std::memcpy(rec + 8, &v, 8);
    unsigned char net[8] = {};
    // Host offset 5 is rounded up to 8 before eight bytes are read, giving 16. Network offset 3 is
    // used as it stands and ends at 7, because wire fields are packed without gaps.
    std::size_t ho = 5, no = 3;
    VQ_hton0_long(rec, 0, net, &ho, &no);
    EXPECT_EQ(16u, ho);
    EXPECT_EQ(7u, no);
    EXPECT_EQ((Bytes{0, 0, 0, 7}), Bytes(net + 3, net + 7));

    ho = 1;
    no = 0;
    // A null destination writes nothing but still moves both offsets: 1 is aligned to 4 and ends
    // at 8. The short below goes from 3 to 4 and ends at 6.
    VQ_hton0_int(rec, 0, nullptr, &ho, &no);
    EXPECT_EQ(8u, ho);
    EXPECT_EQ(4u, no);
    ho = 3;
    VQ_hton0_short(rec, 0, nullptr, &ho, &no);
    EXPECT_EQ(6u, ho);
}

TEST(ByteOrderPackersText, CharAndSzString) {
    unsigned char net[8];
    std::size_t so = 0, no = 0;
    std::memset(net, 0xEE, sizeof net);
    // The bytes after the first zero are leftovers; host to network must replace them with zeros
    // instead of sending them.
    char ab[8] = {'a', 'b', 0, 'x', 'y', 'z', 'q', 'r'};
    VQ_hton0_char(ab, 8, net, &so, &no);
    EXPECT_EQ((Bytes{'a', 'b', 0, 0, 0, 0, 0, 0}), Bytes(net, net + 8));
    EXPECT_EQ(8u, no);

    // Without a zero inside the field, the char form sends all eight letters and the receiver gets
    // no terminator. The szstring form gives up the last letter, 'h', to guarantee one, in both
    // directions.
    const char letters[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    so = no = 0;
    VQ_hton0_char(letters, 8, net, &so, &no);
    EXPECT_EQ((Bytes{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}), Bytes(net, net + 8));

    so = no = 0;
    VQ_hton0_szstring(letters, 8, net, &so, &no);
    EXPECT_EQ((Bytes{'a', 'b', 'c', 'd', 'e', 'f', 'g', 0}), Bytes(net, net + 8));

    char host[8];
    so = no = 0;
    VQ_ntoh0_szstring(letters, 8, host, &so, &no);
    EXPECT_EQ((Bytes{'a', 'b', 'c', 'd', 'e', 'f', 'g', 0}), Bytes(host, host + 8));

    so = no = 0;
    VQ_ntoh0_char(ab, 8, host, &so, &no);
    EXPECT_EQ(0, std::memcmp(host, ab, 8)) << "network to host copies the bytes unchanged";

    // Binary data may contain zeros anywhere, so the size alone decides how much is copied.
    const unsigned char bin[3] = {0, 0xFF, 0};
    unsigned char out[3];
    so = no = 0;
    VQ_hton0_binary(bin, 3, out, &so, &no);
    EXPECT_EQ((Bytes{0, 0xFF, 0}), Bytes(out, out + 3));
}

TEST(ByteOrderPackersText, VarcharCarriesOnlyTheText) {
    unsigned char net[16];
    std::memset(net, 0xEE, sizeof net);
    // The host offset moves over the whole field of 8, but only "ab" and its zero are sent, so the
    // network offset moves by 3.
    const char ab[8] = {'a', 'b', 0, 'x', 'x', 'x', 'x', 'x'};
    std::size_t ho = 0, no = 0;
    VQ_hton12_char(ab, 8, net, &ho, &no);
    EXPECT_EQ(8u, ho);
    EXPECT_EQ(3u, no);
    EXPECT_EQ((Bytes{'a', 'b', 0, 0xEE}), Bytes(net, net + 4));

    // With no terminator in the field, the last byte is sent as zero, and 'h' is lost.
    const char letters[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    ho = no = 0;
    VQ_hton12_char(letters, 8, net, &ho, &no);
    EXPECT_EQ(8u, no);
    EXPECT_EQ((Bytes{'a', 'b', 'c', 'd', 'e', 'f', 'g', 0}), Bytes(net, net + 8));

    // Reading stops after the zero, so 'z' is left for the next field. The host field is filled up
    // to 16 with zeros, which the 0xEE fill beforehand makes checkable.
    const unsigned char wire[] = {'a', 'b', 0, 'z'};
    unsigned char host[16];
    std::memset(host, 0xEE, sizeof host);
    std::size_t wo = 0;
    ho = 0;
    VQ_ntoh12_char(wire, 16, host, &wo, &ho);
    EXPECT_EQ(3u, wo);
    EXPECT_EQ(16u, ho);
    Bytes expect(16, 0);
    expect[0] = 'a';
    expect[1] = 'b';
    EXPECT_EQ(expect, Bytes(host, host + 16));

    // Null source base: n is 0.
    ho = no = 0;
    // Without a source the text length is unknown: the field adds nothing to the network length,
    // while the host offset still passes over it.
    VQ_hton12_char(nullptr, 8, net, &ho, &no);
    EXPECT_EQ(8u, ho);
    EXPECT_EQ(0u, no);
}

// A record {short; long; char[5]; varchar[8]; int64} measured with a null
// destination, then converted: the offsets of both passes agree and their sum
// is the network length written out by hand (2 + 4 + 5 + 3 + 8).
TEST(ByteOrderPackersRecord, MeasuringPassMatchesWritingPass) {
    struct Field {
        Packer p;
        std::size_t size;
    };
    const Field fields[] = {{VQ_hton0_short, 0},
                            {VQ_hton0_long, 0},
                            {VQ_hton0_char, 5},
                            {VQ_hton12_char, 8},
                            {VQ_hton0_int64, 0}};
    alignas(8) unsigned char rec[48] = {};
    std::int16_t s = 0x0102;
    std::memcpy(rec, &s, 2);
    // The host layout has padding: the long starts at 8, char[5] at 16, the varchar right behind
    // it at 21, and the int64 at 32 after rounding up from 29, which makes the record end at 40.
    std::int64_t l = 0x0A0B0C0D;
    std::memcpy(rec + 8, &l, 8);
    std::memcpy(rec + 16, "hi", 3);
    std::memcpy(rec + 21, "ok", 3);
    std::int64_t big = 0x1122334455667788;
    std::memcpy(rec + 32, &big, 8);

    // The measuring pass still needs the filled record, because the length of the varchar depends
    // on its text. Both offsets run on from field to field, so the order of the table is the order
    // on the wire.
    std::size_t ho = 0, no = 0;
    for (const Field& f : fields)
        f.p(rec, f.size, nullptr, &ho, &no);
    EXPECT_EQ(22u, no);
    EXPECT_EQ(40u, ho);

    unsigned char net[32];
    std::memset(net, 0xEE, sizeof net);
    // Starting again from zero offsets matters: continuing from the measured ones would read and
    // write behind the record.
    std::size_t ho2 = 0, no2 = 0;
    for (const Field& f : fields)
        f.p(rec, f.size, net, &ho2, &no2);
    EXPECT_EQ(no, no2);
    EXPECT_EQ(ho, ho2);
    const Bytes expect = {0x01, 0x02, 0x0A, 0x0B, 0x0C, 0x0D, 'h',  'i',  0,    0,    0,
                          'o',  'k',  0,    0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    EXPECT_EQ(expect, Bytes(net, net + 22));
    EXPECT_EQ(0xEE, net[22]);
}
}  // namespace
