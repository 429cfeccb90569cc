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

// The object and options that the rule services name alike.
template <class TRecord>
void FillRuleObject(TRecord& input, SQZGRuleObjectFields const& object) {
    input.pszSafeName = object.SafeName.Cstr();
    input.pszFileName = object.FileName.Cstr();
    input.iFlagA = object.bRuleOption1 ? 1 : 0;
    input.iFlagB = object.bRuleOption2 ? 1 : 0;
    input.iFlagC = object.bRuleOption4 ? 1 : 0;
    input.lExternalObjectId = object.i64ExternalObjectId;
    input.pszExternalObjectData = object.ExternalObjectData.Cstr();
}

}  // namespace

void QZSOlacObjectRuleAddRow::Fill(Input& input, Parms const& parms, UITSOutput* collector) {
    input.pUserName = &parms.GetUserNameI18N();
    input.pszSafeName = parms.SafeName.Cstr();
    input.pszFileName = parms.FileName.Cstr();
    input.iFlagA = parms.bRuleOption1 ? 1 : 0;
    input.iFlagB = parms.bRuleOption2 ? 1 : 0;
    input.iFlagC = parms.bRuleOption4 ? 1 : 0;
    input.iFlagD = parms.bRuleOption8 ? 1 : 0;
    // CheckValid refused an effect outside 16 bits before the object exists.
    input.usRuleEffect = static_cast<std::uint16_t>(parms.Effect);
    input.pszRuleAttributesXml = parms.AttributesXmlStream.Cstr();
    input.lExternalObjectId = parms.i64ExternalObjectId;
    input.pszExternalObjectData = parms.ExternalObjectData.Cstr();
    input.lRuleId = parms.i64RuleId;
    input.pOutput = collector;
}

std::span<QZSRecordRule const> QZSOlacObjectRuleAddRow::Records() {
    return kRuleAddRecords;
}

void QZSOlacObjectRuleDeleteRow::Fill(Input& input, Parms const& parms, UITSOutput* /*collector*/) {
    FillRuleObject(input, parms);
    input.pUserName = &parms.GetUserNameI18N();
    input.lRuleId = parms.i64RuleId;
}

void QZSOlacGetObjectRulesRow::Fill(Input& input, Parms const& parms, UITSOutput* collector) {
    FillRuleObject(input, parms);
    input.pOutput = collector;
}

std::span<QZSRecordRule const> QZSOlacGetObjectRulesRow::Records() {
    return kRulesListRecords;
}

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
template class CQZSVQSVCGenerated<QZSOlacObjectRuleAddRow>;
template class CQZSVQSVCGenerated<QZSOlacObjectRuleDeleteRow>;
template class CQZSVQSVCGenerated<QZSOlacGetObjectRulesRow>;
