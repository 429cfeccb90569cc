// The fill tables of service rows whose values the request depends on
// beyond a plain copy: a negative code that the call sends as the empty
// value, a time wider than 32 bits, a 16-bit mask at its top, a flag taken
// as 1, texts from the parameters' own storage, the operation code of an
// add-or-update row's mode (never the parameters' own), a nested record.

#include <gtest/gtest.h>

#include "MultiPlatClient/UITSServ.h"
#include "Nimbet/NimbetServer/CQZSVQSVC_ag_Location.h"
#include "Nimbet/NimbetServer/CQZSVQSVC_ag_Safe.h"
#include "Nimbet/NimbetServer/CQZSVQSVC_ag_SafeCategory.h"
#include "Nimbet/NimbetServer/CQZSVQSVC_ag_Slave.h"
#include "Nimbet/NimbetServer/CQZSVQSVC_ag_User.h"
#include "Nimbet/NimbetServer/CQZSVQSVC_ag_UserAdmin.h"
#include "Nimbet/NimbetServer/CQZSVQSVC_ag_UserAreas.h"

namespace {

TEST(QZSRowFills, AuditRecordKeepsTheEmptyCodeAndTheWideTime) {
    SQZGWriteAuditLogParms parms;
    parms.iSafeLogMsgCode = -1;
    parms.nLogExternalOperationTime = 1LL << 40;
    parms.ExternalIdentifier.SetUTF8("id7", -2);
    VqsvcWriteAuditLogInfoNG record{};
    QZSWriteAuditLogRow::Fills::Fill(record, parms, nullptr);
    EXPECT_EQ(record.iSafeLogMsgCode, -1) << "the service call sends it as the empty value";
    EXPECT_EQ(record.lExternalOperationTime, 1LL << 40);
    EXPECT_EQ(record.pExternalIdentifier, &parms.ExternalIdentifier);
    EXPECT_EQ(record.pUnused, nullptr);
}

TEST(QZSRowFills, SafeOptionsAndCategoryAndSlave) {
    SQZGSafeUpdateUserOptsParms options;
    options.FlagsMask = 65535;
    options.bReadOnlyDefault = true;
    options.SafeNameI18N.SetUTF8("Linux", -2);
    VqsvcSafeUpdateUserOptsInfoNG optionsRecord{};
    QZSSafeUpdateUserOptsRow::Fills::Fill(optionsRecord, options, nullptr);
    EXPECT_EQ(optionsRecord.usFlagsMask, 65535);
    EXPECT_EQ(optionsRecord.bReadOnlyDefault, 1);
    EXPECT_STREQ(optionsRecord.pSafeName->GetUTF8(), "Linux");

    SQZGSafeFileCategoryUpdateParms update;
    update.SafeName = "System";
    update.nFileCategoryId = 143;
    update.FileCategoryName = "Color";
    UITSOutput collector{};
    VqsvcUpdateSafeFileCategoryInfoNG category{};
    QZSUpdateSafeFileCategoryRow::Fills::Fill(category, update, &collector);
    EXPECT_EQ(category.lCategoryId, 143);
    EXPECT_STREQ(category.pSafeName->GetUTF8(), "System");
    EXPECT_STREQ(category.pCategoryName->GetUTF8(), "Color");
    EXPECT_EQ(category.bSafeIsOpen, 1);
    EXPECT_EQ(category.pOutput, &collector);

    SQZGRegisterSlaveParms slave;
    slave.SlaveIP = "host.example";
    slave.SlaveServerID = 1LL << 33;
    VqsvcRegisterSlaveInfoNG slaveRecord{};
    QZSRegisterSlaveRow::Fills::Fill(slaveRecord, slave, nullptr);
    EXPECT_STREQ(slaveRecord.pszSlaveAddress, "host.example");
    EXPECT_EQ(slaveRecord.lSlaveServerId, 1LL << 33);
}

// The row of one mode filled from parameters that ask for the other one
// where they can: the code is the mode's.
template <class TRow, class TParms>
std::int64_t ActionOf(TParms const& parms) {
    typename TRow::Input record{};
    TRow::Fills::Fill(record, parms, nullptr);
    if constexpr (requires { record.sMode; })
        return record.sMode;
    else
        return record.lAction;
}

TEST(QZSRowFills, AddOrUpdateCodesComeFromTheMode) {
    SQZGAreaAddUpdateParms area;
    area.Action = 3029;
    area.SecLevel = 7;
    SQZGGroupAddUpdateParms group;
    SQZGLocationAddUpdateParms location;
    SQZGSafeOwnerAddUpdParms owner;
    owner.bAdd = true;
    SQZGSafeOwnerAddUpdParms ownerUpdate;
    struct {
        char const* what;
        std::int64_t action;
        std::int64_t expected;
    } const cases[] = {
        {"area add", ActionOf<QZSAreaAddUpdateRow<QZS_MODE_ADD>>(area), 3009},
        {"area update", ActionOf<QZSAreaAddUpdateRow<QZS_MODE_UPDATE>>(area), 3029},
        {"group add", ActionOf<QZSGroupAddUpdateRow<QZS_MODE_ADD>>(group), 3011},
        {"group update", ActionOf<QZSGroupAddUpdateRow<QZS_MODE_UPDATE>>(group), 3030},
        {"location add", ActionOf<QZSLocationAddUpdateRow<QZS_LOCATION_ADD>>(location), 3023},
        {"location update", ActionOf<QZSLocationAddUpdateRow<QZS_LOCATION_UPDATE>>(location), 3021},
        {"location, unknown mode", ActionOf<QZSLocationAddUpdateRow<7>>(location), 0},
        {"owner add", ActionOf<QZSSafeOwnerAddUpdateRow>(owner), 3001},
        {"owner update", ActionOf<QZSSafeOwnerAddUpdateRow>(ownerUpdate), 3026},
    };
    for (auto const& c : cases)
        EXPECT_EQ(c.action, c.expected) << c.what;

    VqsvcAreaAddUpdateInfoNG areaRecord{};
    QZSAreaAddUpdateRow<QZS_MODE_ADD>::Fills::Fill(areaRecord, area, nullptr);
    EXPECT_EQ(areaRecord.sSecurityLevel, 7);

    owner.nExpdt = 1000000;
    owner.bReadOnlyDefault = true;
    UITSOutput collector{};
    VqsvcSafeAddUpdateOwnerInfoNG ownerRecord{};
    QZSSafeOwnerAddUpdateRow::Fills::Fill(ownerRecord, owner, &collector);
    EXPECT_EQ(ownerRecord.lExpiryDate, 1000000);
    EXPECT_EQ(ownerRecord.bReadOnlyDefault, 1);
    EXPECT_EQ(ownerRecord.pOutput, &collector);
}

TEST(QZSRowFills, TemplateAddHoldsThePersonalDetailsInPlace) {
    SQZGAddUserByTemplateParms parms;
    parms.Expdt = 86400;
    parms.PersonalDetails.FirstName = "Ada";
    parms.PersonalDetails.Notes = "n";
    VqsvcAddUserByTemplateInfoNG record{};
    QZSAddUserByTemplateRow::Fills::Fill(record, parms, nullptr);
    EXPECT_EQ(record.lExpiryDate, 86400);
    EXPECT_EQ(record.pPassword, &parms.GetPasswordI18N());
    EXPECT_EQ(record.pTemplateSecret, &parms.AddUserByTemplateSecret);
    EXPECT_EQ(record.PersonalDetails.FirstName, &parms.PersonalDetails.GetFirstNameI18N());
    EXPECT_STREQ(record.PersonalDetails.FirstName->GetUTF8(), "Ada");
    EXPECT_STREQ(record.PersonalDetails.Notes->GetUTF8(), "n");
    for (CQZGI18NString const* text : VQSVCPersonalDetailsFields(record.PersonalDetails))
        EXPECT_NE(text, nullptr) << "every detail is filled";
}

}  // namespace
