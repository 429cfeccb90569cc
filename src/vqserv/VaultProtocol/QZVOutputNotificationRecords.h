#pragma once
// The notification records: a notification as a listener receives it (89),
// the result of publishing one (79) with a delivery state per registered
// user (82), and the results of registering (80) and unregistering (81) for
// notifications (80 and 81: one layout). Every field exists from 7.00; the
// fields that name the notified Vault entity and the delivery counters are
// one block each, shared by the records that carry them.
//
// Each record is a table over the record template (QZVOutputTableRecord.h);
// the names never travel.

#include "Nimbet/NimbetGeneric/NimbetSedes/QZVOutputTableRecord.h"

inline constexpr char NotificationDetailsOutputName[] = "NotificationDetailsOutput";
extern QZVOutputRecordTable const kNotificationDetailsOutputTable;
using NotificationDetailsOutputNG =
    QZVOutputTableRecord<89, NotificationDetailsOutputName, kNotificationDetailsOutputTable>;

inline constexpr char PublishNotificationOutputName[] = "PublishNotificationOutput";
extern QZVOutputRecordTable const kPublishNotificationOutputTable;
using PublishNotificationOutputNG =
    QZVOutputTableRecord<79, PublishNotificationOutputName, kPublishNotificationOutputTable>;

// Registering and unregistering answer with the same fields.
extern QZVOutputRecordTable const kNotificationRegistrationOutputTable;

inline constexpr char RegisterMeForNotificationOutputName[] = "RegisterMeForNotificationOutput";
using RegisterMeForNotificationOutputNG =
    QZVOutputTableRecord<80, RegisterMeForNotificationOutputName,
                         kNotificationRegistrationOutputTable>;

inline constexpr char UnregisterMeForNotificationOutputName[] = "UnregisterMeForNotificationOutput";
using UnregisterMeForNotificationOutputNG =
    QZVOutputTableRecord<81, UnregisterMeForNotificationOutputName,
                         kNotificationRegistrationOutputTable>;

inline constexpr char RegisteredUsersListOutputName[] = "RegisteredUsersListOutput";
extern QZVOutputRecordTable const kRegisteredUsersListOutputTable;
using RegisteredUsersListOutputNG =
    QZVOutputTableRecord<82, RegisteredUsersListOutputName, kRegisteredUsersListOutputTable>;
