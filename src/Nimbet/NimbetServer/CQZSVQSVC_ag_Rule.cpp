#include "Nimbet/NimbetServer/CQZSVQSVC_ag_Rule.h"

namespace {

constexpr QZSRecordRule kUserSafesListRecords[] = {
    {7, false, 0, "SafeMinDetails", "",
     &QZSReadAppended<&SQZGSafeMinDetailsList::Safes,
                      &SQZGSafeMinDetails::UserSafesListOutput2SQZGSafeMinDetails>},
    {69, true, 7, "FileMinDetails", "SafeMinDetails",
     &QZSReadAppended<&SQZGSafeMinDetails::Files,
                      &SQZGFileMinDetails::UserSafeFilesListOutput2SQZGFileMinDetails>},
    {70, true, 69, "OlacObjectEffectivePermission", "FileMinDetails",
     &QZSReadAppended<&SQZGFileMinDetails::EffectivePermissions,
                      &SQZGOlacObjectEffectivePermission::
                          OlacObjectEffectivePermissionOutput2SQZGOlacObjectEffectivePermission>},
    {68, true, 70, "OlacObjectRuleDetails", "OlacObjectEffectivePermission",
     &QZSReadInPlace<
         &SQZGOlacObjectEffectivePermission::RuleDetails,
         &SQZGOlacObjectRuleDetails::OlacObjectRuleDetailsOutput2SQZGOlacObjectRuleDetails>},
    {75, true, 68, "OlacObjectRuleResourceBag", "OlacObjectRuleDetails",
     &QZSReadAppended<&SQZGOlacObjectRuleDetails::ResourceLists,
                      &SQZGOlacObjectRuleResourceBag::
                          OlacObjectRuleResourceBagOutput2SQZGOlacObjectRuleResourceBag>},
    {76, true, 68, "OlacObjectRuleEnvironmentBag", "OlacObjectRuleDetails",
     &QZSReadAppended<&SQZGOlacObjectRuleDetails::EnvironmentLists,
                      &SQZGOlacObjectRuleEnvironmentBag::
                          OlacObjectRuleEnvironmentBagOutput2SQZGOlacObjectRuleEnvironmentBag>},
    {77, true, 68, "OlacObjectRuleObligationBag", "OlacObjectRuleDetails",
     &QZSReadAppended<&SQZGOlacObjectRuleDetails::ObligationsLists,
                      &SQZGOlacObjectRuleObligationBag::
                          OlacObjectRuleObligationBagOutput2SQZGOlacObjectRuleObligationBag>},
};

// The bags of a rule: appended to the result itself (rule add) or to the
// rule before them (rule listing).
constexpr QZSRecordRule kRuleAddRecords[] = {
    {68, false, 0, "OlacObjectRuleDetails", "",
     &QZSReadInto<
         SQZGOlacObjectRuleDetails,
         &SQZGOlacObjectRuleDetails::OlacObjectRuleDetailsOutput2SQZGOlacObjectRuleDetails>},
    {75, false, 0, "OlacObjectRuleResourceBag", "",
     &QZSReadAppended<&SQZGOlacObjectRuleDetails::ResourceLists,
                      &SQZGOlacObjectRuleResourceBag::
                          OlacObjectRuleResourceBagOutput2SQZGOlacObjectRuleResourceBag>},
    {76, false, 0, "OlacObjectRuleEnvironmentBag", "",
     &QZSReadAppended<&SQZGOlacObjectRuleDetails::EnvironmentLists,
                      &SQZGOlacObjectRuleEnvironmentBag::
                          OlacObjectRuleEnvironmentBagOutput2SQZGOlacObjectRuleEnvironmentBag>},
    {77, false, 0, "OlacObjectRuleObligationBag", "",
     &QZSReadAppended<&SQZGOlacObjectRuleDetails::ObligationsLists,
                      &SQZGOlacObjectRuleObligationBag::
                          OlacObjectRuleObligationBagOutput2SQZGOlacObjectRuleObligationBag>},
};
constexpr QZSRecordRule kRulesListRecords[] = {
    {68, false, 0, "OlacObjectRuleDetails", "",
     &QZSReadAppended<
         &SQZGOlacObjectRulesList::OlacObjectRules,
         &SQZGOlacObjectRuleDetails::OlacObjectRuleDetailsOutput2SQZGOlacObjectRuleDetails>},
    {75, true, 68, "OlacObjectRuleResourceBag", "OlacObjectRuleDetails",
     &QZSReadAppended<&SQZGOlacObjectRuleDetails::ResourceLists,
                      &SQZGOlacObjectRuleResourceBag::
                          OlacObjectRuleResourceBagOutput2SQZGOlacObjectRuleResourceBag>},
    {76, true, 68, "OlacObjectRuleEnvironmentBag", "OlacObjectRuleDetails",
     &QZSReadAppended<&SQZGOlacObjectRuleDetails::EnvironmentLists,
                      &SQZGOlacObjectRuleEnvironmentBag::
                          OlacObjectRuleEnvironmentBagOutput2SQZGOlacObjectRuleEnvironmentBag>},
    {77, true, 68, "OlacObjectRuleObligationBag", "OlacObjectRuleDetails",
     &QZSReadAppended<&SQZGOlacObjectRuleDetails::ObligationsLists,
                      &SQZGOlacObjectRuleObligationBag::
                          OlacObjectRuleObligationBagOutput2SQZGOlacObjectRuleObligationBag>},
};
}  // namespace

std::span<QZSRecordRule const> QZSOlacObjectRuleAddRow::Records() {
    return kRuleAddRecords;
}

std::span<QZSRecordRule const> QZSOlacGetObjectRulesRow::Records() {
    return kRulesListRecords;
}

std::span<QZSRecordRule const> QZSUserSafesListRow::Records() {
    return kUserSafesListRecords;
}

template class CQZSVQSVCGenerated<QZSUserSafesListRow>;
template class CQZSVQSVCGenerated<QZSOlacObjectRuleAddRow>;
template class CQZSVQSVCGenerated<QZSOlacObjectRuleDeleteRow>;
template class CQZSVQSVCGenerated<QZSOlacGetObjectRulesRow>;
