/*
 * Pins the exact results of helpers that format, trim, tokenize and split strings. Both splitting
 * helpers append to the vector they are given, so earlier entries must survive. They differ over
 * empty fields: StTokenize drops them, while SplitString keeps them unless they follow the last
 * delimiter.
 */
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/StFormatMsg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(StFormatMsgTest, FormatsAndCutsAt2046Characters) {
    EXPECT_EQ(StFormatMsg("Section [%s] line %d", "Main", 7), "Section [Main] line 7");
    std::string const longText(3000, 'a');
    std::string const cut = StFormatMsg("%s", longText.c_str());
    EXPECT_EQ(cut.size(), 2046u);
    EXPECT_EQ(cut, longText.substr(0, 2046));
    // The limit counts characters without the terminator: 2046 pass whole, and 2047 lose just the
    // last one.
    std::string const exact(2046, 'b');
    EXPECT_EQ(StFormatMsg("%s", exact.c_str()), exact);
    std::string const oneMore(2047, 'c');
    EXPECT_EQ(StFormatMsg("%s", oneMore.c_str()), oneMore.substr(0, 2046));
    EXPECT_EQ(StFormatMsg("%s", ""), "");
}

// Only the space character is trimmed, so " \tx " becomes "\tx": the tab stops the trimming.
TEST(StFormatMsgTest, TrimSpacesRemovesBlanksOnly) {
    struct Case {
        char const* in;
        char const* out;
    } const cases[] = {
        {"  a b  ", "a b"}, {"\ta\t", "\ta\t"}, {"   ", ""}, {"", ""}, {"x", "x"}, {" \tx ", "\tx"},
    };
    for (Case const& c : cases) {
        std::string text = c.in;
        StTrimSpaces(text);
        EXPECT_EQ(text, c.out) << "[" << c.in << "]";
    }
}

TEST(StFormatMsgTest, TokenizeSkipsRunsOfDelimiters) {
    std::vector<std::string> tokens{"kept"};
    // The second argument is a set of single delimiters, not one separator string.
    StTokenize(",,a,,b;", ",;", tokens);
    EXPECT_EQ(tokens, (std::vector<std::string>{"kept", "a", "b"}));
    std::vector<std::string> none;
    StTokenize(";;;", ",;", none);
    EXPECT_TRUE(none.empty());
    StTokenize("one", ",", none);
    EXPECT_EQ(none, (std::vector<std::string>{"one"}));
}

TEST(StFormatMsgTest, SplitStringKeepsInnerEmptyFields) {
    struct Case {
        char const* in;
        std::vector<std::string> out;
    } const cases[] = {
        {"a,,b", {"a", "", "b"}},
        {",a", {"", "a"}},
        {"a,b,", {"a", "b"}},
        {",", {""}},
        {"", {}},
        {"/usr/bin/*, /opt/x", {"/usr/bin/*", " /opt/x"}},
    };
    // An empty rest after the last delimiter adds no field: "," gives one empty field, "a,b," two
    // fields, and "" none.
    for (Case const& c : cases) {
        std::vector<std::string> parts;
        SplitString(c.in, ',', parts);
        EXPECT_EQ(parts, c.out) << "[" << c.in << "]";
    }
    std::vector<std::string> appended{"x"};
    SplitString("y", ',', appended);
    EXPECT_EQ(appended, (std::vector<std::string>{"x", "y"}));
}

}  // namespace
