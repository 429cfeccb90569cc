/*
 * Checks that a new GUID object is nil until Generate fills it, and that generated values are well
 * formed, distinct and kept by a copy.
 */
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGGuid.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace {

bool HasUuidForm(std::string const& text) {
    if (text.size() != 36)
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        // Groups of 8, 4, 4, 4 and 12 digits put the hyphens here; 32 digits and 4 hyphens make
        // the 36 characters.
        bool const hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        // isxdigit is undefined for negative values other than EOF, which a plain char can hold,
        // hence the cast.
        if (hyphen ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

TEST(CQZGGuidTest, NewObjectHoldsTheNilUuid) {
    EXPECT_EQ(std::string(CQZGGuid().ToStr().Cstr()), "00000000-0000-0000-0000-000000000000");
}

TEST(CQZGGuidTest, GenerateGivesNewTimeBasedValues) {
    CQZGGuid first;
    CQZGGuid second;
    first.Generate();
    second.Generate();
    std::string const a = first.ToStr().Cstr();
    std::string const b = second.ToStr().Cstr();
    EXPECT_TRUE(HasUuidForm(a)) << a;
    EXPECT_TRUE(HasUuidForm(b)) << b;
    EXPECT_NE(a, b);
    // The version digit of a time-based UUID is 1.
    EXPECT_EQ(a[14], '1') << a;
    CQZGGuid copy(first);
    EXPECT_EQ(std::string(copy.ToStr().Cstr()), a);
}

}  // namespace
