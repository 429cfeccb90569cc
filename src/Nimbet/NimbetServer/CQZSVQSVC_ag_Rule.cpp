#include "Nimbet/NimbetServer/CQZSVQSVC_ag_Rule.h"

namespace {

constexpr QZSRecordRule kUserSafesListRecords[] = {
    {7, false, 0, "SafeMinDetails", "", &QZSReadAppended<&SQZGSafeMinDetailsList::Safes>},
    {69, true, 7, "FileMinDetails", "SafeMinDetails", &QZSReadAppended<&SQZGSafeMinDetails::Files>},
    {70, true, 69, "OlacObjectEffectivePermission", "FileMinDetails",
     &QZSReadAppended<&SQZGFileMinDetails::EffectivePermissions>},
    {68, true, 70, "OlacObjectRuleDetails", "OlacObjectEffectivePermission",
     &QZSReadInPlace<&SQZGOlacObjectEffectivePermission::RuleDetails>},
    {75, true, 68, "OlacObjectRuleResourceBag", "OlacObjectRuleDetails",
     &QZSReadAppended<&SQZGOlacObjectRuleDetails::ResourceLists>},
    {76, true, 68, "OlacObjectRuleEnvironmentBag", "OlacObjectRuleDetails",
     &QZSReadAppended<&SQZGOlacObjectRuleDetails::EnvironmentLists>},
    {77, true, 68, "OlacObjectRuleObligationBag", "OlacObjectRuleDetails",
     &QZSReadAppended<&SQZGOlacObjectRuleDetails::ObligationsLists>},
};

}  // namespace

void QZSUserSafesListRow::Fill(Input& input, Parms const& parms, UITSOutput* collector) {
    input.pUserName = &parms.GetUserNameI18N();
    input.bIncludeA = parms.bUserSafesListFlag1 ? 1 : 0;
    input.pszSafePattern = parms.SafePattern.Cstr();
    input.pszFilePattern = parms.FilePattern.Cstr();
    input.bIncludeB = parms.bUserSafesListFlag2 ? 1 : 0;
    input.lReportAuths = parms.i64UserSafesListReportAuth;
    input.pszRuleResourceGroupsXml = parms.ResourceGroupsXML.Cstr();
    input.pCategoryNamesFilter = &parms.GetVaultFileCategoriesNamesFilterI18N();
    input.pCategoryValuesFilter = &parms.GetVaultFileCategoriesValuesFilterI18N();
    input.iCategoryFilterType = parms.iVaultFileCategoriesFilterType;
    input.lListFlags = parms.i64UserSafesListFlags;
    input.lSafeOptions = parms.i64SafeOptions;
    input.pOutput = collector;
}

std::span<QZSRecordRule const> QZSUserSafesListRow::Records() {
    return kUserSafesListRecords;
}

template class CQZSVQSVCGenerated<QZSUserSafesListRow>;
