#include "vqserv/VaultProtocol/QZVOutputNotificationRecords.h"

#include "vqserv/VaultProtocol/QZVOutputRecordKinds.h"

using namespace qzv_kinds;

namespace {

constexpr QZVOutputFieldRow kNotificationIdsRows[] = {
    QZVField<Number<std::int64_t, &VERSION_7_00>>("i64RegistrationId"),
    QZVField<Number<std::int64_t, &VERSION_7_00>>("i64NotificationStamp"),
};

constexpr QZVOutputFieldRow kNotificationProcessRows[] = {
    QZVField<Number<std::int32_t, &VERSION_7_00>>("iProcessType"),
    QZVField<Number<std::int16_t, &VERSION_7_00>>("sProcessPhase"),
    QZVField<Text<4000, &VERSION_7_00>>("NotificationData"),
};

// The notified Vault entity.
constexpr QZVOutputFieldRow kNotificationEntityRows[] = {
    QZVField<Number<std::int16_t, &VERSION_7_00>>("sVaultEntityType"),
    QZVField<Text<29, &VERSION_7_00>>("SafeName"),
    QZVField<Number<std::int64_t, &VERSION_7_00>>("i64SafeObjectId"),
    QZVField<Text<171, &VERSION_7_00>>("FolderName"),
    QZVField<Text<171, &VERSION_7_00>>("FileName"),
    QZVField<Number<std::int32_t, &VERSION_7_00>>("FileNumber"),
    QZVField<Text<29, &VERSION_7_00>>("VaultEntityName"),
    QZVField<Number<std::int64_t, &VERSION_7_00>>("i64PublishRequestId"),
};

constexpr QZVOutputFieldRow kNotificationCountersRows[] = {
    QZVField<Number<std::int32_t, &VERSION_7_00>>("iNumberOfRegisteredUsers"),
    QZVField<Number<std::int32_t, &VERSION_7_00>>("iNumberOfDisabledUsers"),
    QZVField<Number<std::int32_t, &VERSION_7_00>>("iNumberOfLoggedOffUsers"),
    QZVField<Number<std::int32_t, &VERSION_7_00>>("iNumberOfRevokedRegistrationUsers"),
    QZVField<Number<std::int32_t, &VERSION_7_00>>("iNumberOfTargetUsers"),
    QZVField<Number<std::int32_t, &VERSION_7_00>>("iNumberOfReadyListeners"),
};

constexpr QZVOutputFieldRow kNotificationPublisherRows[] = {
    QZVField<Number<std::int32_t, &VERSION_7_00>>("PublishTime"),
    QZVField<Text<129, &VERSION_7_00>>("PublisherUserName"),
    QZVField<Chars<17, &VERSION_7_00>>("PublisherClientIPAddress"),
    QZVField<Number<std::int64_t, &VERSION_7_00>>("i64Options"),
};
constexpr std::span<QZVOutputFieldRow const> kNotificationDetailsOutputParts[] = {
    kNotificationIdsRows,       kNotificationProcessRows,  kNotificationEntityRows,
    kNotificationPublisherRows, kNotificationCountersRows,
};

// "iPublishRC" is a 64-bit number.
constexpr QZVOutputFieldRow kPublishResultRows[] = {
    QZVField<Number<std::int64_t, &VERSION_7_00>>("i64Options"),
    QZVField<Number<std::int64_t, &VERSION_7_00>>("iPublishRC"),
    QZVField<Number<std::int32_t, &VERSION_7_00>>("PublishStartTime"),
    QZVField<Number<std::int32_t, &VERSION_7_00>>("PublishEndTime"),
};
constexpr QZVOutputFieldRow kPublishCountersRows[] = {
    QZVField<Number<std::int32_t, &VERSION_7_00>>("iNumberOfSentUsers"),
    QZVField<Number<std::int32_t, &VERSION_7_00>>("iNumberOfApprovedUsers"),
    QZVField<Number<std::int32_t, &VERSION_7_00>>("iNumberOfCancellationTargetUsers"),
    QZVField<Number<std::int32_t, &VERSION_7_00>>("iNumberOfCancellationSentUsers"),
};
constexpr std::span<QZVOutputFieldRow const> kPublishNotificationOutputParts[] = {
    kNotificationProcessRows,  kNotificationEntityRows, kPublishResultRows,
    kNotificationCountersRows, kPublishCountersRows,
};

// A registration names the entity without the publish request.
constexpr QZVOutputFieldRow kRegistrationHeadRows[] = {
    QZVField<Number<std::int64_t, &VERSION_7_00>>("i64RegistrationId"),
    QZVField<Number<std::int32_t, &VERSION_7_00>>("iProcessType"),
};
constexpr QZVOutputFieldRow kRegistrationTailRows[] = {
    QZVField<Number<std::int32_t, &VERSION_7_00>>("iRegistrationValidDays"),
};
constexpr std::span<QZVOutputFieldRow const> kNotificationRegistrationOutputParts[] = {
    kRegistrationHeadRows,
    std::span<QZVOutputFieldRow const>(kNotificationEntityRows).first(7),
    kRegistrationTailRows,
};

constexpr QZVOutputFieldRow kRegisteredUsersListOutputRows[] = {
    QZVField<Number<std::int64_t, &VERSION_7_00>>("i64NotificationStamp"),
    QZVField<Text<129, &VERSION_7_00>>("UserName"),
    QZVField<Number<std::int64_t, &VERSION_7_00>>("NotificationStatus"),
    QZVField<Chars<17, &VERSION_7_00>>("UserClientIPAddress"),
    QZVField<Number<std::int32_t, &VERSION_7_00>>("UserLastTransactionTime"),
    QZVField<Number<std::int64_t, &VERSION_7_00>>("i64RegistrationId"),
    QZVField<Number<std::int32_t, &VERSION_7_00>>("iRegistrationValidDays"),
    QZVField<Text<257, &VERSION_7_00>>("SendNotificationErrorMessage"),
    QZVField<Number<std::int32_t, &VERSION_7_00>>("NotificationSentTime"),
    QZVField<Number<std::int32_t, &VERSION_7_00>>("NotificationApproveTime"),
};
constexpr std::span<QZVOutputFieldRow const> kRegisteredUsersListOutputParts[] = {
    kRegisteredUsersListOutputRows};

}  // namespace

QZVOutputRecordTable const kNotificationDetailsOutputTable{kNotificationDetailsOutputParts};
QZVOutputRecordTable const kPublishNotificationOutputTable{kPublishNotificationOutputParts};
QZVOutputRecordTable const kNotificationRegistrationOutputTable{
    kNotificationRegistrationOutputParts};
QZVOutputRecordTable const kRegisteredUsersListOutputTable{kRegisteredUsersListOutputParts};
