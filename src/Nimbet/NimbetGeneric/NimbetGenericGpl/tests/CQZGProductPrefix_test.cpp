#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGProductPrefix.h"

#include <gtest/gtest.h>

namespace {

TEST(CQZGProductPrefixTest, UnknownUntilSet) {
    CQZGProductPrefix* first = CQZGProductPrefix::Instance();
    EXPECT_EQ(first, CQZGProductPrefix::Instance());
    EXPECT_EQ(CQZGProductPrefix::GetProductPrefix(), "UNKNOWN");
    CQZGProductPrefix::SetProductPrefix("KWD");
    EXPECT_EQ(first->GetProductPrefix(), "KWD");
    CQZGProductPrefix::SetProductPrefix("UNKNOWN");
}

}  // namespace
