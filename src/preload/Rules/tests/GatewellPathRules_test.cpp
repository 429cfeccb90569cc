#include "preload/Rules/GatewellPathRules.h"

#include <gtest/gtest.h>

#include <string>

#include "preload/Rules/tests/PathPatternCases.h"

namespace {

using gatewell::ListCovers;
using gatewell::ListMatches;
using gatewell::ListTouches;

// The rules' own reading of a list, pattern by pattern, as the su front end
// reads it.
TEST(GatewellPathRules, AListMatchesAPathByItsPatterns) {
    for (gatewell_test::PathPatternCase const& c : gatewell_test::kPathPatternCases)
        EXPECT_EQ(ListMatches(c.patterns, c.path), c.match)
            << c.path << " against " << (c.patterns != nullptr ? c.patterns : "(null)");
    EXPECT_FALSE(ListMatches("*", nullptr));
}

TEST(GatewellPathRules, AListCoversOrTouchesWhatLiesAtOrBelowAPath) {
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

TEST(GatewellPathRules, AFolderMayChangeOnlyWithEverythingBelowIt) {
    gatewell::WritableLists const lists{"/tmp/*", "/w/*", "/w/d/no/*,/w/x"};
    struct Case {
        char const* path;
        bool one;   // the path itself
        bool tree;  // the path with everything below it
    } const cases[] = {
        {"/w/a", true, true},   {"/w/d", true, false},  {"/w/d/no", false, false},
        {"/w", true, false},    {"/w/x", false, false}, {"/tmp/w/d", true, true},
        {"/etc", false, false}, {"/w/d/n", true, true},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(gatewell::MayChange(c.path, lists), c.one) << c.path;
        EXPECT_EQ(gatewell::MayChangeTree(c.path, lists), c.tree) << c.path;
    }
}

}  // namespace
