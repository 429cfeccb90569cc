// KWDPlainRun looks at many bytes at a time; its run must be the one a
// byte-by-byte look finds, whatever byte ends it and wherever it stands.

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>

#include "KeywardProtocol/KWDXmlChars.h"

namespace {

constexpr KWDRunStops kStops{'&', '<', ']'};

std::size_t ByteByByte(std::string const& text, KWDRunStops stops) {
    std::size_t n = 0;
    for (unsigned char const c : text) {
        if (c < 0x20 || c >= 0x7F || c == stops.a || c == stops.b || c == stops.c)
            break;
        ++n;
    }
    return n;
}

std::size_t PlainRun(std::string const& text, KWDRunStops stops = kStops) {
    return KWDPlainRun(text.data(), text.data() + text.size(), stops);
}

}  // namespace

// Each byte that ends a run, at each place of a text longer than any block
// looked at together, and at the text's own end.
TEST(KWDPlainRun, EndsAtTheFirstByteThatIsNotPlainWhereverItStands) {
    unsigned char const enders[] = {0x00, 0x09, 0x0A, 0x1F, 0x7F, 0x80, 0xC3, 0xFF, '&', '<', ']'};
    for (std::size_t length :
         {0u, 1u, 7u, 8u, 15u, 16u, 17u, 31u, 32u, 33u, 47u, 63u, 64u, 65u, 70u, 96u, 130u})
        for (std::size_t at = 0; at <= length; ++at)
            for (unsigned char const ender : enders) {
                std::string text(length, 'a');
                if (at < length)
                    text[at] = static_cast<char>(ender);
                EXPECT_EQ(PlainRun(text), at)
                    << "length " << length << ", byte " << int(ender) << " at " << at;
            }
    // The printable edges are plain.
    EXPECT_EQ(PlainRun(std::string(40, ' ') + std::string(40, '~')), 80u);
}

// Random texts mostly plain, with other stops: the run is the byte-by-byte
// one.
TEST(KWDPlainRun, AgreesWithALookAtEachByte) {
    std::mt19937 random(20261231);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> printable(0x20, 0x7E);
    std::uniform_int_distribution<int> length(0, 200);
    KWDRunStops const stopSets[] = {kStops, {'"', '&', '<'}, {0x01, 0x02, 0x03}};
    for (int round = 0; round < 20000; ++round) {
        std::string text(static_cast<std::size_t>(length(random)), ' ');
        for (char& c : text)
            c = static_cast<char>(random() % 64 == 0 ? byte(random) : printable(random));
        KWDRunStops const stops = stopSets[round % 3];
        ASSERT_EQ(PlainRun(text, stops), ByteByByte(text, stops)) << text;
    }
}

// A name of ASCII characters ends at the first ASCII byte that cannot go on
// a name, wherever it stands in a name longer than any block looked at
// together; the byte-wise judgement says which those are.
TEST(KWDNameLength, EndsAtTheFirstAsciiByteThatNoNameMayHold) {
    for (std::size_t length : {1u, 2u, 15u, 16u, 17u, 18u, 31u, 33u, 40u})
        for (std::size_t at = 1; at <= length; ++at)
            for (int ender = 0; ender < 0x80; ++ender) {
                std::string text = "a" + std::string(length - 1, 'b');
                if (at < length)
                    text[at] = static_cast<char>(ender);
                std::size_t const expected =
                    at < length && !KWDIsNameChar(static_cast<char32_t>(ender)) ? at : length;
                EXPECT_EQ(KWDNameLength(text.data(), text.data() + text.size()), expected)
                    << "length " << length << ", byte " << ender << " at " << at;
            }
    // Each kind of name character across a block, and a byte from 0x80 up
    // that is no name character (a lone continuation byte) after them.
    std::string const every = "Az_-.:09zA_-.:90aZ";
    EXPECT_EQ(KWDNameLength(every.data(), every.data() + every.size()), every.size());
    std::string const ended = every + "\x80" + every;
    EXPECT_EQ(KWDNameLength(ended.data(), ended.data() + ended.size()), every.size());
}

// The one look at an ASCII name gives what the general judgement gives for
// a name of ASCII bytes, and no to every other.
TEST(KWDIsAsciiXmlName, AgreesWithTheGeneralJudgementOnAsciiAndRefusesTheRest) {
    for (char const* name : {"a", "Elements", "_x", "a-b.c", "a:b", ":", "PasswordQueryFormat"})
        EXPECT_TRUE(KWDIsAsciiXmlName(name)) << name;
    for (std::string const& name :
         {std::string(), std::string("1a"), std::string("-a"), std::string("a b"),
          std::string("a\0b", 3), std::string("\xC3\xA9"), std::string("a\xC3\xA9")})
        EXPECT_FALSE(KWDIsAsciiXmlName(name)) << name;
    std::mt19937 random(7);
    for (int round = 0; round < 20000; ++round) {
        std::string name(static_cast<std::size_t>(random() % 6), ' ');
        for (char& c : name)
            c = static_cast<char>(random() % 128);
        bool const ascii =
            KWDPlainRun(name.data(), name.data() + name.size(), {0, 0, 0}) == name.size();
        ASSERT_EQ(ascii && KWDIsXmlName(name), KWDIsAsciiXmlName(name)) << name;
    }
}
