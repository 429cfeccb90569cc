/*
 * Checks that Stringic compares text without regard to case, against its own kind, against a
 * MuscleString and as a std::map key. The map relies on operator<, so the ordering has to agree
 * with the equality.
 */
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"

#include <gtest/gtest.h>

#include <map>

namespace {

TEST(StringicCompare, IgnoresCase) {
    Stringic root("Root"), upper("ROOT"), other("Rooty");
    EXPECT_TRUE(root == upper);
    EXPECT_FALSE(root != upper);
    // Neither string may sort before the other, since std::map treats two keys as equal exactly
    // then.
    EXPECT_FALSE(root < upper);
    EXPECT_FALSE(upper < root);
    EXPECT_TRUE(root <= upper);
    EXPECT_TRUE(root >= upper);
    EXPECT_FALSE(root == other);
    EXPECT_TRUE(root < other);
    EXPECT_TRUE(other > upper);
    EXPECT_FALSE(root < root);
    EXPECT_TRUE(Stringic() == Stringic(""));
    EXPECT_TRUE(Stringic() < Stringic("a"));
}

TEST(StringicCompare, AgainstPlainString) {
    Stringic ic("Hello");
    MuscleString plain("HELLO");
    EXPECT_EQ(ic.CompareTo(plain), 0);
    EXPECT_FALSE(plain.MuscleString::operator==(ic));  // the byte-wise comparison stays byte-wise
    EXPECT_TRUE(ic == plain);
    EXPECT_TRUE(ic == "hello");
    EXPECT_LT(ic.CompareTo(MuscleString("help")), 0);
}

// A class that redefines equality also changes != (it is called through the virtual ==).
class EverythingEqual : public Stringic {
public:
    using Stringic::Stringic;
    bool operator==(Stringic const&) const override { return true; }
};

TEST(StringicCompare, NotEqualFollowsVirtualEquality) {
    EverythingEqual a("x");
    // Through the base reference, != can reach the override only by a virtual call; "x" and "y"
    // differ, so a plain comparison would return true.
    Stringic const& asBase = a;
    EXPECT_FALSE(asBase != Stringic("y"));
}

TEST(StringicMap, KeysDifferingInCaseAreOneKey) {
    std::map<Stringic, int> m;
    m[Stringic("Root")] = 1;
    // Finds the entry made for "Root" and overwrites its 1.
    m[Stringic("ROOT")] = 2;
    m[Stringic("root\\Safe")] = 3;
    EXPECT_EQ(m.size(), 2u);
    EXPECT_EQ(m[Stringic("rOoT")], 2);
    EXPECT_NE(m.find(MuscleString("ROOT\\SAFE")), m.end());
}

}  // namespace
