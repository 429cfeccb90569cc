// The fields of a /proc/<pid>/stat line as the process facts read them:
// held to a reading one character at a time, on lines as the kernel writes
// them and on lines a hostile command name or a cut read could give.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <random>
#include <string>

#include "OSObjects/CQZGOSOProcessRead.h"

namespace {

using osoprocess_detail::ParseStatField;

// Field `field` read a character at a time: after the last ")", fields are
// runs of other bytes between runs of blanks, and a line end ends them.
bool ByCharacter(std::string const& text, int field, long long& value) {
    size_t at = text.rfind(')');
    if (at == std::string::npos || field < 3)
        return false;
    ++at;
    for (int number = 3;; ++number) {
        while (at < text.size() && text[at] == ' ')
            ++at;
        size_t stop = at;
        while (stop < text.size() && text[stop] != ' ' && text[stop] != '\n')
            ++stop;
        if (at == stop)
            return false;
        if (number == field) {
            std::string const token = text.substr(at, stop - at);
            char* last = nullptr;
            errno = 0;
            value = std::strtoll(token.c_str(), &last, 10);
            return errno == 0 && last == token.c_str() + token.size();
        }
        at = stop;
    }
}

void ExpectAsByCharacter(std::string const& line) {
    for (int field = 1; field < 60; ++field) {
        long long expected = -7, got = -7;
        bool const found = ByCharacter(line, field, expected);
        ASSERT_EQ(found, ParseStatField(line, field, got)) << "field " << field << " of " << line;
        if (found) {
            ASSERT_EQ(expected, got) << "field " << field << " of " << line;
        }
    }
}

TEST(StatFields, LinesAsTheKernelWritesThemAndAsAHostileNameMakesThem) {
    std::string const fields =
        " S 1 4242 4242 0 -1 4194560 1234 0 0 0 12 3 0 0 20 0 1 0 98765 12345678 321 "
        "18446744073709551615 94000000000000 94000000100000 140000000000000 0 0 0 0 0 0 0 0 17 "
        "3 0 0 0 0 0 94000000200000 94000000300000 94000000400000 140000000500000 "
        "140000000600000 140000000600000 140000000700000 0\n";
    for (char const* name :
         {"(bash)", "()", "(a b)", "() S 1 2 3)", "((((", "(x) R 1 2 3)", "(                )"})
        ExpectAsByCharacter(std::string("4242 ") + name + fields);
    long long value = 0;
    ASSERT_TRUE(ParseStatField("4242 () S 1 2 3)" + fields, 4, value));
    EXPECT_EQ(1, value);
    ASSERT_TRUE(ParseStatField("4242 (bash)" + fields, 22, value));
    EXPECT_EQ(98765, value);
    ASSERT_TRUE(ParseStatField("4242 (bash)" + fields, 27, value));
    EXPECT_EQ(94000000100000, value);
    // Cut short, without its line end, with a line end early, without ")".
    for (std::string const& line :
         {std::string("1 (a) S 1 2"), std::string("1 (a) S 1\n2 3"), std::string("1 (a)"),
          std::string("1 (a) "), std::string("1 (a)\n"), std::string("1 a S 1 2"),
          std::string("1 (a)S  1   2 \n"), std::string()})
        ExpectAsByCharacter(line);
}

// Random lines of blanks, digits, line ends and parentheses, of every
// length around the blocks the reading takes at once.
TEST(StatFields, AgreeWithAReadingOneCharacterAtATime) {
    std::mt19937 random(20261231);
    char const alphabet[] = {' ', ' ', ' ', '1', '2', '-', 'x', ')', '(', '\n', '\t', '\0'};
    for (int round = 0; round < 3000; ++round) {
        std::string line(static_cast<size_t>(random() % 90), ' ');
        for (char& c : line)
            c = random() % 40 == 0 ? alphabet[random() % sizeof alphabet] : alphabet[random() % 6];
        line.insert(static_cast<size_t>(random() % (line.size() + 1)), ")");
        ExpectAsByCharacter(line);
    }
}

}  // namespace
