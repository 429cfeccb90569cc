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

}  // namespace

std::span<QZSRecordRule const> QZSWaitForNotificationRow::Records() {
    return kWaitRecords;
}

std::int32_t QZSWaitForNotificationRow::RequestTimeout(Parms const& parms) {
    // A wait time beyond the 32-bit signed range counts as none.
    if (parms.Reserved > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
        return 0;
    return static_cast<std::int32_t>(parms.Reserved);
}

std::span<QZSRecordRule const> QZSPublishNotificationRow::Records() {
    return kPublishRecords;
}

std::span<QZSRecordRule const> QZSRegisterMeForNotificationRow::Records() {
    return kRegisterRecords;
}

std::span<QZSRecordRule const> QZSUnregisterMeForNotificationRow::Records() {
    return kUnregisterRecords;
}

template class CQZSVQSVCGenerated<QZSWaitForNotificationRow>;
template class CQZSVQSVCGenerated<QZSPublishNotificationRow>;
template class CQZSVQSVCGenerated<QZSRegisterMeForNotificationRow>;
template class CQZSVQSVCGenerated<QZSUnregisterMeForNotificationRow>;
