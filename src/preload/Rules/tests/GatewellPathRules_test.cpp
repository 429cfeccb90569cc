/*
 * Checks both path decisions against one set of lists whose deny patterns lie inside the allowed
 * folder.
 */
#include "preload/Rules/GatewellPathRules.h"

#include <gtest/gtest.h>

namespace {

TEST(GatewellPathRules, AFolderMayChangeOnlyWithEverythingBelowIt) {
    gatewell::WritableLists const lists{"/tmp/*", "/w/*", "/w/d/no/*,/w/x"};
    // /w/d itself may change, but /w/d/no below it may not, so its tree is refused; /w/d/n merely
    // shares leading letters with that folder.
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
