#include "VQOSLib/xcmdlineunix.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> Split(const char* line) {
    int numargs = 0;
    int numchars = 0;
    parse_cmdline(line, nullptr, nullptr, &numargs, &numchars);
    std::vector<char*> argv(static_cast<size_t>(numargs), reinterpret_cast<char*>(1));
    std::vector<char> chars(static_cast<size_t>(numchars) + 1, '#');
    int numargs2 = 0;
    int numchars2 = 0;
    parse_cmdline(line, argv.data(), chars.data(), &numargs2, &numchars2);
    EXPECT_EQ(numargs, numargs2);
    EXPECT_EQ(numchars, numchars2);
    EXPECT_EQ(chars[static_cast<size_t>(numchars)], '#') << "wrote past the counted characters";
    EXPECT_EQ(argv.back(), nullptr);
    std::vector<std::string> out;
    for (size_t i = 0; i + 1 < argv.size(); ++i) {
        out.emplace_back(argv[i]);
    }
    return out;
}

using Args = std::vector<std::string>;

TEST(ParseCmdlineTest, SplitsByQuotingAndBackslashRules) {
    struct Case {
        const char* line;
        Args expected;
    };
    const Case cases[] = {
        {"prog", {"prog"}},
        {"prog a  b\tc", {"prog", "a", "b", "c"}},
        // the example: two words with their blank, an escaped quote, a single-quoted double quote
        {"prog \"two words \" back\\\"slash 'single\"q'",
         {"prog", "two words ", "back\"slash", "single\"q"}},
        {"\"/opt/my tools/prog\" -x", {"/opt/my tools/prog", "-x"}},
        {"'/opt/my tools/prog'", {"/opt/my tools/prog"}},
        {"C:\\dir\\prog arg", {"C:\\dir\\prog", "arg"}},  // backslashes plain in the program
        {"p a\\\\\\\"b", {"p", "a\\\"b"}},    // 3 backslashes + quote: 1 backslash, literal quote
        {"p a\\\\\"b c\"", {"p", "a\\b c"}},  // 2 backslashes + quote: 1 backslash, opens
        {"p a\\b\\\\c", {"p", "a\\b\\\\c"}},  // backslashes before other characters stay
        {"p a\\ b", {"p", "a b"}},            // odd backslashes before a blank keep it
        {"p a\\\\ b", {"p", "a\\", "b"}},     // even: half of them, the blank ends
        {"p \"say \"\"hi\"\"\"", {"p", "say \"hi\""}},  // doubled quote inside a stretch
        {"p 'it\"s'", {"p", "it\"s"}},
        {"p \"it's\"", {"p", "it's"}},
        {"p \"\"", {"p", ""}},
        {"p   ", {"p"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Split(c.line), c.expected) << c.line;
    }
}

TEST(ParseCmdlineTest, CountsArgumentsAndCharacters) {
    int numargs = 0;
    int numchars = 0;
    parse_cmdline("ab \"c d\" e", nullptr, nullptr, &numargs, &numchars);
    EXPECT_EQ(numargs, 4);   // three arguments and the null
    EXPECT_EQ(numchars, 9);  // "ab\0" "c d\0" "e\0"
}

}  // namespace
