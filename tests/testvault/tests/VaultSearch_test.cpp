/*
 * Pins down the name and category matching of a search, with names written as exact text,
 * wildcards or regular expressions. The calls that take a pattern or filter share one convention:
 * the return value says whether it matched, and a bool passed by reference says whether it could
 * be read. A false result therefore means "no match" only while that flag is true.
 */
#include "testvault/VaultSearch.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(VaultSearch, NamesMatchExactlyByWildcardOrByWholeRegex) {
    bool ok = true;
    EXPECT_TRUE(testvault::MatchExact("s1", "S1"));
    EXPECT_FALSE(testvault::MatchExact("S1", "S10"));
    EXPECT_TRUE(testvault::MatchWildcard("o*", "O1", ok));
    EXPECT_FALSE(testvault::MatchWildcard("o?", "o12", ok));
    EXPECT_TRUE(testvault::MatchRegex("(?i)s1", "S1", ok));
    EXPECT_FALSE(testvault::MatchRegex("(?i)s1", "S10", ok));  // the whole name
    // Four backslashes in the literal are one literal backslash in the name. The name fits the
    // second branch, which has no (?i) of its own, so case must be ignored there too.
    EXPECT_TRUE(testvault::MatchRegex("^(?i)Root\\\\o1|Root\\\\o2$", "root\\o2", ok));
    EXPECT_TRUE(ok);
    // An unclosed group cannot compile. This call comes last because it clears the flag checked
    // just above.
    EXPECT_FALSE(testvault::MatchRegex("(", "x", ok));
    EXPECT_FALSE(ok);
}

// A search compiles its pattern once and matches every object with it: the
// answers are those of compiling for each name, and a pattern that did not
// compile fails every match.
TEST(VaultSearch, APatternCompiledOnceAnswersForEveryName) {
    using Kind = testvault::NamePattern::Kind;
    testvault::NamePattern const regex(Kind::Regex, "root\\\\o[0-9]+");
    testvault::NamePattern const wildcard(Kind::Wildcard, "o?");
    testvault::NamePattern const bad(Kind::Regex, "(");
    for (std::string const name : {"Root\\o1", "root\\O22", "Root\\o1x", "o1", "O2", "o12"}) {
        // Starts false, so the first check below passes only if a match call sets it.
        bool ok = false;
        EXPECT_EQ(regex.Match(name, ok), testvault::MatchRegex("root\\\\o[0-9]+", name, ok))
            << name;
        EXPECT_TRUE(ok);
        EXPECT_EQ(wildcard.Match(name, ok), testvault::MatchWildcard("o?", name, ok)) << name;
        EXPECT_TRUE(ok);
        EXPECT_FALSE(bad.Match(name, ok));
        EXPECT_FALSE(ok);
    }
}

TEST(VaultSearch, CategoryFilterOfSimpleAndJoinedExpressions) {
    testvault::Categories const categories = {{"Address", "Host1.example"}, {"UserName", "root"}};
    std::string const one =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?> <FindFilesFilter> <CategoryExpr>"
        "<SimpleCategoryExpr CategoryName=\"Address\" Op=\"ieq\" Value=\"host1.EXAMPLE\"/>"
        "</CategoryExpr></FindFilesFilter> ";
    auto joined = [](char const* op, char const* user, char const* logic) {
        return std::string(
                   "<?xml version=\"1.0\" encoding=\"utf-8\"?> <FindFilesFilter> "
                   "<CategoryExpr><CategoryExpr><SimpleCategoryExpr CategoryName=\"address\" "
                   "Op=\"") +
               op + "\" Value=\"(?i)host1\\.example\"/></CategoryExpr><LogicalOp LogicOp=\"" +
               logic +
               "\"></LogicalOp><CategoryExpr><SimpleCategoryExpr CategoryName=\"UserName\" "
               "Op=\"ieq\" Value=\"" +
               user + "\"/></CategoryExpr></CategoryExpr></FindFilesFilter> ";
    };
    // An empty filter matches with ok true, while an unknown operator or malformed text gives
    // false for both. With "ieq" the text (?i)host1\.example is compared literally with
    // Host1.example, so "and" fails although the user matches.
    struct Case {
        std::string filter;
        bool matches;
        bool ok;
    } const cases[] = {
        {"", true, true},
        {one, true, true},
        {joined("regexp", "ROOT", "and"), true, true},
        {joined("regexp", "admin", "and"), false, true},
        {joined("regexp", "admin", "or"), true, true},
        {joined("ieq", "root", "and"), false, true},  // ieq takes the value as it is
        {joined("regexp", "root", "xor"), false, false},
        {"<FindFilesFilter><CategoryExpr/></FindFilesFilter>", false, false},
        {"<Other/>", false, false},
        {"not xml", false, false},
    };
    for (Case const& c : cases) {
        bool ok = true;
        EXPECT_EQ(testvault::MatchCategoryFilter(c.filter, categories, ok), c.matches) << c.filter;
        EXPECT_EQ(ok, c.ok) << c.filter;
    }
}

}  // namespace
