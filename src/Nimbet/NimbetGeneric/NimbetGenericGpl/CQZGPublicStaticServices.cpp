/*
 * Builds the access-level rule by setting one decimal number between two constant XML halves,
 * which together form a single RuleSpec document.
 */
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGPublicStaticServices.h"

#include <cstdio>

MuscleString const g_RuleAttributesXmlAccessLevelPrefix(
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?><RuleSpec>"
    "   <AttrBag Name=\"ResourceBag\" Operator=\"eq\">"
    "      <AttrNumeric Name=\"access-level\" Operator=\"bitand\" Value=\"");
MuscleString const g_RuleAttributesXmlAccessLevelPostfix("\"/>   </AttrBag></RuleSpec>");

MuscleString CQZGPublicStaticServices::BuildAccessLevelRuleXml(unsigned long accessLevel) {
    // 22 bytes hold the longest signed 64-bit text, 20 characters with its minus sign, and the
    // terminating zero.
    char number[22];
    snprintf(number, sizeof number, "%lld", static_cast<long long>(accessLevel));
    MuscleString rule(g_RuleAttributesXmlAccessLevelPrefix);
    rule += MuscleString(number);
    rule += g_RuleAttributesXmlAccessLevelPostfix;
    return rule;
}
