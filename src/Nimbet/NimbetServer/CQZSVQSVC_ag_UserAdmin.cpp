/*
 * Covers adding a user by template, reading the vault configuration with its LDAP tests, and
 * getting the user name to impersonate. The configuration answer is a three-level tree described
 * by one table; the other two need a prepared details block and a flat table.
 */
#include "Nimbet/NimbetServer/CQZSVQSVC_ag_UserAdmin.h"

namespace {

// Row 84 fills the result, row 86 appends directories to a list in it, and row 85 appends hosts to
// the directory it names as parent.
constexpr QZSRecordRule kConfigurationRecords[] = {
    {84, false, 0, "ControlVaultConfigurationDetails", "",
     &QZSReadInto<SQZGControlVaultConfigurationDetails>},
    {86, false, 0, "LDAPDirectoryConfTestDetails", "",
     &QZSReadAppended<&SQZGControlVaultConfigurationDetails::LDAPDirectoryConfTestDetailsLists>},
    {85, true, 86, "LDAPHostConfTestDetails", "LDAPDirectoryConfTestDetails",
     &QZSReadAppended<&SQZGLDAPDirectoryConfTestDetails::LDAPHostConfTestDetailsLists>},
};
// Both numbers are record numbers from the table above, so renumbering a row there must be
// repeated here.
constexpr QZVContextEnd kConfigurationEnds[] = {{84, 86}};

constexpr QZSRecordRule kImpersonationRecords[] = {
    {92, false, 0, "UserNameToImpersonateDetails", "",
     &QZSReadInto<SQZGUserNameToImpersonateDetails>},
};

}  // namespace

// Value initialisation gives a field that FillVqsvcInfo does not set a defined value instead of a
// stray one.
VqsvcUserPersonalDetailsInfoNG QZSTemplatePersonalDetails(SQZGAddUserByTemplateParms const& parms) {
    VqsvcUserPersonalDetailsInfoNG details{};
    parms.PersonalDetails.FillVqsvcInfo(&details);
    return details;
}

std::span<QZSRecordRule const> QZSControlVaultConfigurationRow::Records() {
    return kConfigurationRecords;
}

std::span<QZVContextEnd const> QZSControlVaultConfigurationRow::ContextEnds() {
    return kConfigurationEnds;
}

std::span<QZSRecordRule const> QZSGetUserNameToImpersonateRow::Records() {
    return kImpersonationRecords;
}

template class CQZSVQSVCGenerated<QZSAddUserByTemplateRow>;
template class CQZSVQSVCGenerated<QZSControlVaultConfigurationRow>;
template class CQZSVQSVCGenerated<QZSGetUserNameToImpersonateRow>;
