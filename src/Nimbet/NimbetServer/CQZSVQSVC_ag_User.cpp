#include "Nimbet/NimbetServer/CQZSVQSVC_ag_User.h"

namespace {

constexpr QZSRecordRule kUserDetailsRecords[] = {
    {17, false, 0, "UserDetails", "", &QZSReadInPlace<&SQZGUserDetailsEX::UserDetails>},
    {-1, true, 17, "UserPersonalDetails", "UserDetails",
     &QZSReadInPlace<&SQZGUserDetails::UserPersonalDetails>},
    {4, false, 0, "UserGroup", "", &QZSReadAppended<&SQZGUserDetailsEX::UserGroupLists>},
};

constexpr QZSRecordRule kFindUserRecords[] = {
    {71, false, 0, "FindUser", "", &QZSReadAppended<&SQZGFindUsersList::FindUsers>},
    {-1, true, 71, "UserPersonalDetails", "FindUser",
     &QZSReadInPlace<&SQZGFindUser::UserPersonalDetails>},
    {91, true, 71, "ExtendMetaData", "FindUser",
     &QZSReadAppended<&SQZGFindUser::ExtendMetaDataLists>},
};

constexpr QZSRecordRule kUserSetPassRecords[] = {
    {78, false, 0, "UserSecuiryQuestions", "",
     &QZSReadAppended<&SQZGUserSecuiryQuestionsList::UserSecuiryQuestions>},
};

}  // namespace

void QZSUserDetailsRow::Fill(Input& input, Parms const& parms, UITSOutput* collector) {
    input.pUserName = &parms.GetUserNameI18N();
    input.pOutput = collector;
}

std::span<QZSRecordRule const> QZSUserDetailsRow::Records() {
    return kUserDetailsRecords;
}

void QZSFindUserRow::Fill(Input& input, Parms const& parms, UITSOutput* collector) {
    input.pEntriesPattern = &parms.GetFindUserEntriesPatternI18N();
    input.pDirectoryEntriesPattern = &parms.GetLDAPEntriesPatternI18N();
    input.pDirectoryName = &parms.GetLDAPDirectoryNameI18N();
    input.pRequestedLocation = &parms.GetRequestedLocationI18N();
    input.pRequestedDirectoryUserContext = &parms.GetRequestedLDAPUserContextI18N();
    input.pRequestedDirectoryGroupContext = &parms.GetRequestedLDAPGroupContextI18N();
    input.iServiceBehaviourOptions = parms.ServiceBehaviourOptions;
    input.iPatternMatchOption = parms.PatternMatchOption;
    input.iFilterBehaviourOptions = parms.FilterBehaviourOptions;
    input.iMatchLogicalFields = parms.MatchLogicalFields;
    input.iUserOptionsFilter = parms.UserOptionsFilter;
    input.pUserIdsList = &parms.GetUserIdsListI18N();
    input.pUserTypesExpression = &parms.GetUserTypesRegexpI18N();
    input.pApplicationMetadataExpression = &parms.GetUserApplicationMetadataRegexpI18N();
    input.iResultLimit = parms.LimitResultsNumber;
    input.pOutput = collector;
}

std::span<QZSRecordRule const> QZSFindUserRow::Records() {
    return kFindUserRecords;
}

void QZSUserSetPassRow::Fill(Input& input, Parms const& parms, UITSOutput* collector) {
    input.pPassword = &parms.GetPasswordI18N();
    input.pNewPassword = &parms.GetNewPasswordI18N();
    input.lAuthType = parms.AuthType;
    input.pszSelfResetToken = parms.SelfResetToken.Cstr();
    input.pUserName = &parms.UserName;
    input.lOptions = parms.Options;
    input.pSecurityAnswers = &parms.SecurityQuestionsAnswers.GetText();
    input.pOutput = collector;
}

std::span<QZSRecordRule const> QZSUserSetPassRow::Records() {
    return kUserSetPassRecords;
}

void QZSCanUserLogonRow::Fill(Input& input, Parms const& parms, UITSOutput* /*collector*/) {
    input.pUserName = &parms.GetUserNameI18N();
    input.pszClientId = parms.ClientID.Cstr();
    input.pszClientAddress = parms.ClientIP.Cstr();
    input.iOptions = parms.Options;
    // The 16-bit form of the parameters' signed 8-bit type.
    input.usAuthMethod = static_cast<std::uint16_t>(static_cast<std::int16_t>(parms.AuthType));
}

template class CQZSVQSVCGenerated<QZSUserDetailsRow>;
template class CQZSVQSVCGenerated<QZSFindUserRow>;
template class CQZSVQSVCGenerated<QZSUserSetPassRow>;
template class CQZSVQSVCGenerated<QZSCanUserLogonRow>;
