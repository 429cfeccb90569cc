/*
 * Checks how comma-separated path pattern lists are read: which single paths a list matches, and
 * whether it takes in the whole subtree at a path or just some of it. The match cases come from a
 * shared table, the subtree cases from a local one. EXPECT checks let a failing row report and the
 * loop go on.
 */
#include "PathPatterns/PathPatterns.h"

#include <gtest/gtest.h>

#include <string>

#include "PathPatterns/tests/PathPatternCases.h"

namespace {

using pathpatterns::ListCovers;
using pathpatterns::ListMatches;
using pathpatterns::ListTouches;

// A list read pattern by pattern.
TEST(PathPatterns, AListMatchesAPathByItsPatterns) {
    for (pathpatterns_test::PathPatternCase const& c : pathpatterns_test::kPathPatternCases)
        EXPECT_EQ(ListMatches(c.patterns, c.path), c.match)
            << c.path << " against " << (c.patterns != nullptr ? c.patterns : "(null)");
    EXPECT_FALSE(ListMatches("*", nullptr));
}

TEST(PathPatterns, AListCoversOrTouchesWhatLiesAtOrBelowAPath) {
    struct Case {
        char const* patterns;
        char const* path;
        bool covers;   // every path at or below matches
        bool touches;  // some path at or below matches
    } const cases[] = {
        {"/w/*", "/w", true, true},
        {"/w/*", "/w/a", true, true},
        {"/w/*", "/", false, true},
        {"/w/*", "/wx", false, false},
        {"/w/a/no/*", "/w/a", false, true},
        {"/w/a/no/*", "/w/ab", false, false},
        {"/w/a/no/*", "/w/a/no/f", true, true},
        {"/w/a/f", "/w/a", false, true},  // one exact path below
        {"/w/a", "/w/a", false, true},    // the path, not what lies below it
        {"/w/ab*", "/w/a", false, false},
        {"/w/a/*x", "/w/a", false, true},  // a prefix that lies below
        {"/w/*x", "/w/a", false, false},
        {"/w*", "/w/a", true, true},
        {"*", "/anything", true, true},
        {"/*", "/", true, true},
        {"//*", "/", false, true},
        {"//*", "/a", false, false},
        {" /w/* , ", "/w/a", true, true},
        {"", "/w", false, false},
        {nullptr, "/w", false, false},
    };
    for (Case const& c : cases) {
        std::string const context =
            std::string(c.patterns ? c.patterns : "(none)") + " @ " + c.path;
        EXPECT_EQ(ListCovers(c.patterns, c.path), c.covers) << context;
        EXPECT_EQ(ListTouches(c.patterns, c.path), c.touches) << context;
    }
}

}  // namespace
