#pragma once
// The answers of the Vault's notification services: one registered user as
// a publish reports it (record 82), the notification a wait receives (89),
// the result of a publish (79) with its registered users, and the results of
// a registration for an entity's notifications and of its cancellation (80,
// 81).
//
// All are results: they dump and own no request parameter text holder. Texts
// are Unicode only (no narrow twin), compared ignoring case; addresses keep
// the Vault's text even when the address check refuses it. Every record field
// travels from 7.00 on: an older peer gives the defaults and moves no cursor.
// Readers take a record's host form at [cursor, end) and raise the answer
// records' protocol exception for a short or malformed one, changing nothing;
// a reader of several records that fails drops only what that call added. A
// second record read into the same structure overwrites every field (the
// wait's service object keeps the last). Lists own their elements and
// compare them by value. No class sorts (a sorted dump of two or more users
// throws kSQZGNoSortField). One thread at a time.

#include <cstdint>

#include "Nimbet/NimbetStructs/SQZGBase/SQZGStructPattern.h"
#include "vqserv/VaultProtocol/QZVOutputNotificationRecords.h"

struct SQZGRegisteredUser : SQZGStruct<SQZGRegisteredUser, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGRegisteredUser)
    static constexpr char kDumpName[] = "RegisteredUser";
    using OutputRecord = RegisteredUsersListOutputNG;
    static constexpr auto Fields() {
        using S = SQZGRegisteredUser;
        constexpr unsigned V = kSQZGVolatile;
        return SQZGRows(
            SQZGField("i64NotificationStamp", &S::i64NotificationStamp, "int64", V),
            SQZGField("UserName", &S::UserName, "UserNameI18N"),
            SQZGField("NotificationStatus", &S::NotificationStatus, "int64"),
            SQZGField("UserClientIPAddress", &S::UserClientIPAddress, "IP", V),
            SQZGField("UserLastTransactionTime", &S::UserLastTransactionTime, "time_t", V),
            SQZGField("i64RegistrationId", &S::i64RegistrationId, "int64", V),
            SQZGField("iRegistrationValidDays", &S::iRegistrationValidDays, "int"),
            SQZGField("SendNotificationErrorMessage", &S::SendNotificationErrorMessage,
                      "I18NString"),
            SQZGField("NotificationSentTime", &S::NotificationSentTime, "time_t", V),
            SQZGField("NotificationApproveTime", &S::NotificationApproveTime, "time_t", V));
    }
    static constexpr auto Reads() {
        using S = SQZGRegisteredUser;
        return SQZGRows(SQZGRead("i64NotificationStamp", &S::i64NotificationStamp),
                        SQZGRead("UserName", &S::UserName),
                        SQZGRead("NotificationStatus", &S::NotificationStatus),
                        SQZGRead("UserClientIPAddress", &S::UserClientIPAddress),
                        SQZGRead("UserLastTransactionTime", &S::UserLastTransactionTime),
                        SQZGRead("i64RegistrationId", &S::i64RegistrationId),
                        SQZGRead("iRegistrationValidDays", &S::iRegistrationValidDays),
                        SQZGRead("SendNotificationErrorMessage", &S::SendNotificationErrorMessage),
                        SQZGRead("NotificationSentTime", &S::NotificationSentTime),
                        SQZGRead("NotificationApproveTime", &S::NotificationApproveTime));
    }
    // One record 82 into `target`.
    static int RegisteredUsersListOutput2SQZGRegisteredUser(SQZGRegisteredUser& target,
                                                            BINVERSIONINFO const* peer,
                                                            char const*& cursor, char const* end) {
        return target.ReadFromOutputRecord(peer, cursor, end);
    }

    std::int64_t i64NotificationStamp = 0;
    CQZGI18NString UserName;
    std::int64_t NotificationStatus = 0;
    CQZGIP UserClientIPAddress;
    std::int64_t UserLastTransactionTime = 0;
    std::int64_t i64RegistrationId = 0;
    std::int32_t iRegistrationValidDays = 0;
    CQZGI18NString SendNotificationErrorMessage;
    std::int64_t NotificationSentTime = 0;
    std::int64_t NotificationApproveTime = 0;
};

// The parts that the notification answers share, each with the rows of a
// class S that holds it (in record order).
//
// The entity a notification concerns.
struct SQZGNotifiedEntity {
    template <class S>
    static constexpr auto EntityRows() {
        constexpr unsigned V = kSQZGVolatile;
        return SQZGRows(SQZGField("sVaultEntityType", &S::sVaultEntityType, "short"),
                        SQZGField("SafeName", &S::SafeName, "SafeNameI18N"),
                        SQZGField("i64SafeObjectId", &S::i64SafeObjectId, "int64", V),
                        SQZGField("FolderName", &S::FolderName, "VQFolderNameI18N"),
                        SQZGField("FileName", &S::FileName, "VQOnlyFileNameI18N"),
                        SQZGField("FileNumber", &S::FileNumber, "long", V),
                        SQZGField("VaultEntityName", &S::VaultEntityName, "VQEntityNameI18N"));
    }
    template <class S>
    static constexpr auto EntityReads() {
        return SQZGRows(SQZGRead("sVaultEntityType", &S::sVaultEntityType),
                        SQZGRead("SafeName", &S::SafeName),
                        SQZGRead("i64SafeObjectId", &S::i64SafeObjectId),
                        SQZGRead("FolderName", &S::FolderName), SQZGRead("FileName", &S::FileName),
                        SQZGRead("FileNumber", &S::FileNumber),
                        SQZGRead("VaultEntityName", &S::VaultEntityName));
    }
    std::int16_t sVaultEntityType = 0;
    CQZGI18NString SafeName;
    std::int64_t i64SafeObjectId = 0;
    CQZGI18NString FolderName;
    CQZGI18NString FileName;
    std::int64_t FileNumber = 0;  // 32 bits in the record, widened with its sign
    CQZGI18NString VaultEntityName;
};

// What the publisher sent: the process and its data.
struct SQZGNotificationProcess {
    template <class S>
    static constexpr auto ProcessRows() {
        return SQZGRows(SQZGField("iProcessType", &S::iProcessType, "int"),
                        SQZGField("sProcessPhase", &S::sProcessPhase, "short"),
                        SQZGField("NotificationData", &S::NotificationData, "I18NString"));
    }
    template <class S>
    static constexpr auto ProcessReads() {
        return SQZGRows(SQZGRead("iProcessType", &S::iProcessType),
                        SQZGRead("sProcessPhase", &S::sProcessPhase),
                        SQZGRead("NotificationData", &S::NotificationData));
    }
    std::int32_t iProcessType = 0;
    std::int16_t sProcessPhase = 0;
    CQZGI18NString NotificationData;
};

// The six counters the Vault reports with a notification.
struct SQZGNotificationCounters {
    template <class S>
    static constexpr auto CounterRows() {
        return SQZGRows(SQZGField("iNumberOfRegisteredUsers", &S::iNumberOfRegisteredUsers, "int"),
                        SQZGField("iNumberOfDisabledUsers", &S::iNumberOfDisabledUsers, "int"),
                        SQZGField("iNumberOfLoggedOffUsers", &S::iNumberOfLoggedOffUsers, "int"),
                        SQZGField("iNumberOfRevokedRegistrationUsers",
                                  &S::iNumberOfRevokedRegistrationUsers, "int"),
                        SQZGField("iNumberOfTargetUsers", &S::iNumberOfTargetUsers, "int"),
                        SQZGField("iNumberOfReadyListeners", &S::iNumberOfReadyListeners, "int"));
    }
    template <class S>
    static constexpr auto CounterReads() {
        return SQZGRows(
            SQZGRead("iNumberOfRegisteredUsers", &S::iNumberOfRegisteredUsers),
            SQZGRead("iNumberOfDisabledUsers", &S::iNumberOfDisabledUsers),
            SQZGRead("iNumberOfLoggedOffUsers", &S::iNumberOfLoggedOffUsers),
            SQZGRead("iNumberOfRevokedRegistrationUsers", &S::iNumberOfRevokedRegistrationUsers),
            SQZGRead("iNumberOfTargetUsers", &S::iNumberOfTargetUsers),
            SQZGRead("iNumberOfReadyListeners", &S::iNumberOfReadyListeners));
    }
    std::int32_t iNumberOfRegisteredUsers = 0;
    std::int32_t iNumberOfDisabledUsers = 0;
    std::int32_t iNumberOfLoggedOffUsers = 0;
    std::int32_t iNumberOfRevokedRegistrationUsers = 0;
    std::int32_t iNumberOfTargetUsers = 0;
    std::int32_t iNumberOfReadyListeners = 0;
};

// The notification a wait received; its stamp is the approving stamp of the
// listener's next wait.
struct SQZGNotificationDetails : SQZGStruct<SQZGNotificationDetails, SQZGResultKind>,
                                 SQZGNotificationProcess,
                                 SQZGNotifiedEntity,
                                 SQZGNotificationCounters {
    SQZG_STRUCT_MEMBERS(SQZGNotificationDetails)
    SQZG_I18N_EXPOSED(NotificationDetails)
    static constexpr char kDumpName[] = "NotificationDetails";
    using OutputRecord = NotificationDetailsOutputNG;
    static constexpr auto Fields() {
        using S = SQZGNotificationDetails;
        constexpr unsigned V = kSQZGVolatile;
        return SQZGRowsCat(
            SQZGRows(SQZGField("i64RegistrationId", &S::i64RegistrationId, "int64", V),
                     SQZGField("i64NotificationStamp", &S::i64NotificationStamp, "int64", V)),
            ProcessRows<S>(), EntityRows<S>(),
            SQZGRows(SQZGField("i64PublishRequestId", &S::i64PublishRequestId, "int64", V),
                     SQZGField("PublishTime", &S::PublishTime, "time_t", V),
                     SQZGField("PublisherUserName", &S::PublisherUserName, "UserNameI18N"),
                     SQZGField("PublisherClientIPAddress", &S::PublisherClientIPAddress, "IP", V),
                     SQZGField("i64Options", &S::i64Options, "int64")),
            CounterRows<S>());
    }
    static constexpr auto Reads() {
        using S = SQZGNotificationDetails;
        return SQZGRowsCat(
            SQZGRows(SQZGRead("i64RegistrationId", &S::i64RegistrationId),
                     SQZGRead("i64NotificationStamp", &S::i64NotificationStamp)),
            ProcessReads<S>(), EntityReads<S>(),
            SQZGRows(SQZGRead("i64PublishRequestId", &S::i64PublishRequestId),
                     SQZGRead("PublishTime", &S::PublishTime),
                     SQZGRead("PublisherUserName", &S::PublisherUserName),
                     SQZGRead("PublisherClientIPAddress", &S::PublisherClientIPAddress),
                     SQZGRead("i64Options", &S::i64Options)),
            CounterReads<S>());
    }
    // One record 89 into `target`.
    static int NotificationDetailsOutput2SQZGNotificationDetails(SQZGNotificationDetails& target,
                                                                 BINVERSIONINFO const* peer,
                                                                 char const*& cursor,
                                                                 char const* end) {
        return target.ReadFromOutputRecord(peer, cursor, end);
    }

    std::int64_t i64RegistrationId = 0;
    std::int64_t i64NotificationStamp = 0;
    std::int64_t i64PublishRequestId = 0;
    std::int64_t PublishTime = 0;
    CQZGI18NString PublisherUserName;
    CQZGIP PublisherClientIPAddress;
    std::int64_t i64Options = 0;
};

// The result of a publish; Users come from the records 82 that follow the
// record 79 (the reader of 79 leaves them alone).
struct SQZGPublishNotificationDetails : SQZGStruct<SQZGPublishNotificationDetails, SQZGResultKind>,
                                        SQZGNotificationProcess,
                                        SQZGNotifiedEntity,
                                        SQZGNotificationCounters {
    SQZG_STRUCT_MEMBERS(SQZGPublishNotificationDetails)
    SQZG_I18N_EXPOSED(PublishNotificationDetails)
    static constexpr char kDumpName[] = "PublishNotificationDetails";
    using OutputRecord = PublishNotificationOutputNG;
    static constexpr auto Fields() {
        using S = SQZGPublishNotificationDetails;
        constexpr unsigned V = kSQZGVolatile;
        return SQZGRowsCat(
            ProcessRows<S>(), EntityRows<S>(),
            SQZGRows(SQZGField("i64PublishRequestId", &S::i64PublishRequestId, "int64", V),
                     SQZGField("i64Options", &S::i64Options, "int64"),
                     SQZGField("iPublishRC", &S::iPublishRC, "int64"),
                     SQZGField("PublishStartTime", &S::PublishStartTime, "time_t", V),
                     SQZGField("PublishEndTime", &S::PublishEndTime, "time_t", V)),
            CounterRows<S>(),
            SQZGRows(SQZGField("iNumberOfSentUsers", &S::iNumberOfSentUsers, "int"),
                     SQZGField("iNumberOfApprovedUsers", &S::iNumberOfApprovedUsers, "int"),
                     SQZGField("iNumberOfCancellationTargetUsers",
                               &S::iNumberOfCancellationTargetUsers, "int"),
                     SQZGField("iNumberOfCancellationSentUsers", &S::iNumberOfCancellationSentUsers,
                               "int"),
                     SQZGField("Users", &S::Users, "")));
    }
    static constexpr auto Reads() {
        using S = SQZGPublishNotificationDetails;
        return SQZGRowsCat(
            ProcessReads<S>(), EntityReads<S>(),
            SQZGRows(SQZGRead("i64PublishRequestId", &S::i64PublishRequestId),
                     SQZGRead("i64Options", &S::i64Options), SQZGRead("iPublishRC", &S::iPublishRC),
                     SQZGRead("PublishStartTime", &S::PublishStartTime),
                     SQZGRead("PublishEndTime", &S::PublishEndTime)),
            CounterReads<S>(),
            SQZGRows(
                SQZGRead("iNumberOfSentUsers", &S::iNumberOfSentUsers),
                SQZGRead("iNumberOfApprovedUsers", &S::iNumberOfApprovedUsers),
                SQZGRead("iNumberOfCancellationTargetUsers", &S::iNumberOfCancellationTargetUsers),
                SQZGRead("iNumberOfCancellationSentUsers", &S::iNumberOfCancellationSentUsers)));
    }
    // One record 79 into `target`; Users stay as they are.
    static int PublishNotificationOutput2SQZGPublishNotificationDetails(
        SQZGPublishNotificationDetails& target, BINVERSIONINFO const* peer, char const*& cursor,
        char const* end) {
        return target.ReadFromOutputRecord(peer, cursor, end);
    }
    // `count` records 82 in a row, appended to Users; a record that fails
    // drops the users this call added (never the earlier ones).
    int AddFromOutputRecords(BINVERSIONINFO const* peer, char const*& cursor, char const* end,
                             std::uint32_t count) {
        Users.AddFromOutputRecords(peer, cursor, end, count);
        return 0;
    }

    std::int64_t i64PublishRequestId = 0;
    std::int64_t i64Options = 0;
    std::int64_t iPublishRC = 0;
    std::int64_t PublishStartTime = 0;
    std::int64_t PublishEndTime = 0;
    std::int32_t iNumberOfSentUsers = 0;
    std::int32_t iNumberOfApprovedUsers = 0;
    std::int32_t iNumberOfCancellationTargetUsers = 0;
    std::int32_t iNumberOfCancellationSentUsers = 0;
    SQZGList<SQZGRegisteredUser> Users;
};

// The ten values of a registration (record 80) and of its cancellation
// (81); the two classes differ only in their record and dump name.
template <class TDerived>
struct SQZGRegistrationDetails : SQZGStruct<TDerived, SQZGResultKind>, SQZGNotifiedEntity {
    static constexpr auto Fields() {
        using S = SQZGRegistrationDetails;
        return SQZGRowsCat(
            SQZGRows(SQZGField("i64RegistrationId", &S::i64RegistrationId, "int64", kSQZGVolatile),
                     SQZGField("iProcessType", &S::iProcessType, "int")),
            EntityRows<S>(),
            SQZGRows(SQZGField("iRegistrationValidDays", &S::iRegistrationValidDays, "int")));
    }
    static constexpr auto Reads() {
        using S = SQZGRegistrationDetails;
        return SQZGRowsCat(
            SQZGRows(SQZGRead("i64RegistrationId", &S::i64RegistrationId),
                     SQZGRead("iProcessType", &S::iProcessType)),
            EntityReads<S>(),
            SQZGRows(SQZGRead("iRegistrationValidDays", &S::iRegistrationValidDays)));
    }
    std::int64_t i64RegistrationId = 0;
    std::int32_t iProcessType = 0;
    std::int32_t iRegistrationValidDays = 0;

protected:
    SQZGRegistrationDetails() = default;
    SQZGRegistrationDetails(SQZGRegistrationDetails const& other)
        : SQZGStruct<TDerived, SQZGResultKind>(other) {}
    SQZGRegistrationDetails& operator=(SQZGRegistrationDetails const&) { return *this; }
};

struct SQZGRegisterMeForNotificationDetails
    : SQZGRegistrationDetails<SQZGRegisterMeForNotificationDetails> {
    SQZG_STRUCT_MEMBERS_OF(SQZGRegisterMeForNotificationDetails, SQZGRegistrationDetails)
    static constexpr char kDumpName[] = "RegisterMeForNotificationDetails";
    using OutputRecord = RegisterMeForNotificationOutputNG;
    // One record 80 into `target`.
    static int RegisterMeForNotificationOutput2SQZGRegisterMeForNotificationDetails(
        SQZGRegisterMeForNotificationDetails& target, BINVERSIONINFO const* peer,
        char const*& cursor, char const* end) {
        return target.ReadFromOutputRecord(peer, cursor, end);
    }
};

struct SQZGUnregisterMeForNotificationDetails
    : SQZGRegistrationDetails<SQZGUnregisterMeForNotificationDetails> {
    SQZG_STRUCT_MEMBERS_OF(SQZGUnregisterMeForNotificationDetails, SQZGRegistrationDetails)
    static constexpr char kDumpName[] = "UnregisterMeForNotificationDetails";
    using OutputRecord = UnregisterMeForNotificationOutputNG;
    // One record 81 into `target`.
    static int UnregisterMeForNotificationOutput2SQZGUnregisterMeForNotificationDetails(
        SQZGUnregisterMeForNotificationDetails& target, BINVERSIONINFO const* peer,
        char const*& cursor, char const* end) {
        return target.ReadFromOutputRecord(peer, cursor, end);
    }
};

// Made once, in the area's source: every unit that uses a structure would
// otherwise make the pattern's members again for it.
extern template class SQZGStruct<SQZGRegisteredUser, SQZGResultKind>;
extern template class SQZGStruct<SQZGNotificationDetails, SQZGResultKind>;
extern template class SQZGStruct<SQZGPublishNotificationDetails, SQZGResultKind>;
extern template class SQZGStruct<SQZGRegisterMeForNotificationDetails, SQZGResultKind>;
extern template class SQZGStruct<SQZGUnregisterMeForNotificationDetails, SQZGResultKind>;
