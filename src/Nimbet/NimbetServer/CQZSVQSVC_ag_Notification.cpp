#include "Nimbet/NimbetServer/CQZSVQSVC_ag_Notification.h"

#include <limits>

namespace {

constexpr QZSRecordRule kWaitRecords[] = {
    {89, false, 0, "NotificationDetails", "",
     &QZSReadInto<SQZGNotificationDetails,
                  &SQZGNotificationDetails::NotificationDetailsOutput2SQZGNotificationDetails>},
};
// A user needs no publication record before it: the result is its parent.
constexpr QZSRecordRule kPublishRecords[] = {
    {79, false, 0, "PublishNotificationDetails", "",
     &QZSReadInto<SQZGPublishNotificationDetails,
                  &SQZGPublishNotificationDetails::
                      PublishNotificationOutput2SQZGPublishNotificationDetails>},
    {82, false, 0, "RegisteredUser", "",
     &QZSReadAppended<&SQZGPublishNotificationDetails::Users,
                      &SQZGRegisteredUser::RegisteredUsersListOutput2SQZGRegisteredUser>},
};
constexpr QZSRecordRule kRegisterRecords[] = {
    {80, false, 0, "RegisterMeForNotificationDetails", "",
     &QZSReadInto<SQZGRegisterMeForNotificationDetails,
                  &SQZGRegisterMeForNotificationDetails::
                      RegisterMeForNotificationOutput2SQZGRegisterMeForNotificationDetails>},
};
constexpr QZSRecordRule kUnregisterRecords[] = {
    {81, false, 0, "UnregisterMeForNotificationDetails", "",
     &QZSReadInto<SQZGUnregisterMeForNotificationDetails,
                  &SQZGUnregisterMeForNotificationDetails::
                      UnregisterMeForNotificationOutput2SQZGUnregisterMeForNotificationDetails>},
};

// The entity's four texts of an input record.
template <class TInput>
void FillEntity(TInput& input, SQZGNotificationEntity const& entity) {
    input.sEntityType = entity.sVaultEntityType;
    input.pSafeName = &entity.SafeName;
    input.pFolder = &entity.FolderName;
    input.pFileName = &entity.FileName;
    input.pEntityName = &entity.VaultEntityName;
}

}  // namespace

void QZSWaitForNotificationRow::Fill(Input& input, Parms const& parms, UITSOutput* collector) {
    input.pOutput = collector;
    input.lNotificationStamp = parms.i64NotificationStamp;
}

std::span<QZSRecordRule const> QZSWaitForNotificationRow::Records() {
    return kWaitRecords;
}

std::int32_t QZSWaitForNotificationRow::RequestTimeout(Parms const& parms) {
    // A wait time beyond the 32-bit signed range counts as none.
    if (parms.Reserved > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
        return 0;
    return static_cast<std::int32_t>(parms.Reserved);
}

void QZSPublishNotificationRow::Fill(Input& input, Parms const& parms, UITSOutput* collector) {
    input.pOutput = collector;
    input.iProcessType = parms.iProcessType;
    input.sProcessPhase = parms.sProcessPhase;
    FillEntity(input, parms);
    input.pNotificationData = &parms.NotificationData;
    input.lNotificationOptions = parms.i64NotificationOptions;
    input.iWaitForSendsTimeout = parms.iWaitForSendsTimeout;
    input.iWaitForApprovalsTimeout = parms.iWaitForApprovalsTimeout;
}

std::span<QZSRecordRule const> QZSPublishNotificationRow::Records() {
    return kPublishRecords;
}

void QZSRegisterMeForNotificationRow::Fill(Input& input, Parms const& parms,
                                           UITSOutput* collector) {
    input.pOutput = collector;
    input.iProcessType = parms.iProcessType;
    FillEntity(input, parms);
    input.iRegistrationValidDays = parms.iRegistrationValidDays;
}

std::span<QZSRecordRule const> QZSRegisterMeForNotificationRow::Records() {
    return kRegisterRecords;
}

void QZSUnregisterMeForNotificationRow::Fill(Input& input, Parms const& parms,
                                             UITSOutput* collector) {
    input.pOutput = collector;
    input.iProcessType = parms.iProcessType;
    FillEntity(input, parms);
}

std::span<QZSRecordRule const> QZSUnregisterMeForNotificationRow::Records() {
    return kUnregisterRecords;
}

template class CQZSVQSVCGenerated<QZSWaitForNotificationRow>;
template class CQZSVQSVCGenerated<QZSPublishNotificationRow>;
template class CQZSVQSVCGenerated<QZSRegisterMeForNotificationRow>;
template class CQZSVQSVCGenerated<QZSUnregisterMeForNotificationRow>;
