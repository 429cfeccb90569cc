#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGPublicStaticServices.h"

#include <gtest/gtest.h>

namespace {

TEST(CQZGPublicStaticServicesTest, AccessLevelRuleXml) {
    EXPECT_STREQ(CQZGPublicStaticServices::BuildAccessLevelRuleXml(5).Cstr(),
                 "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?><RuleSpec>"
                 "   <AttrBag Name=\"ResourceBag\" Operator=\"eq\">"
                 "      <AttrNumeric Name=\"access-level\" Operator=\"bitand\" Value=\"5\"/>"
                 "   </AttrBag></RuleSpec>");
}

}  // namespace
