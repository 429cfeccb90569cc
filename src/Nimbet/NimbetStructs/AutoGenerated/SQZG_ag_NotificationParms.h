#pragma once
// The inputs of the Vault's four notification services: a wait that
// approves the notification received before ("WaitForNotification"), a
// publish about a Vault entity ("PublishNotification"), and the calling
// user's registration for an entity's notifications and its cancellation
// ("RegisterMeForNotification", "UnregisterMeForNotification").
//
// Vault-service inputs: each owns a request parameter text holder (a copy
// owns none; a default-constructed one that is assigned keeps its own),
// embeds the bundle information (copied first, never compared or cleared),
// answers GetMaxCacheEntries with 1 and has no dump. Texts are Unicode only,
// compared ignoring case. The codes, time-outs and options are the Vault's,
// carried as they are; CheckValid accepts every value (a bad text fails when
// the request is written). One thread at a time.

#include <cstdint>

#include "Nimbet/NimbetStructs/SQZGBase/SQZGStructPattern.h"

// "WaitForNotification": the stamp of the notification received last (0
// before the first), sent as "NotificationStamp".
struct SQZGWaitForNotificationParms : SQZGStruct<SQZGWaitForNotificationParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGWaitForNotificationParms)
    static constexpr auto Fields() {
        using S = SQZGWaitForNotificationParms;
        return SQZGRows(SQZGField("i64NotificationStamp", &S::i64NotificationStamp, "int64"),
                        SQZGField("Reserved", &S::Reserved, "unsigned int"));
    }
    std::int64_t i64NotificationStamp = 0;
    std::uint32_t Reserved = 0;  // carried only, never sent
};

// The entity a notification concerns: its kind, Safe, folder and file (sent
// together as "FileName", folder "\" file) and name; the rows of a class S
// that holds them.
struct SQZGNotificationEntity {
    template <class S>
    static constexpr auto EntityRows() {
        return SQZGRows(SQZGField("sVaultEntityType", &S::sVaultEntityType, "short"),
                        SQZGField("SafeName", &S::SafeName, "SafeNameI18N"),
                        SQZGField("FolderName", &S::FolderName, "VQFolderNameI18N"),
                        SQZGField("FileName", &S::FileName, "VQOnlyFileNameI18N"),
                        SQZGField("VaultEntityName", &S::VaultEntityName, "VQEntityNameI18N"));
    }
    std::int16_t sVaultEntityType = 1;
    CQZGI18NString SafeName;
    CQZGI18NString FolderName;
    CQZGI18NString FileName;
    CQZGI18NString VaultEntityName;
};

// "PublishNotification".
struct SQZGPublishNotificationParms : SQZGStruct<SQZGPublishNotificationParms, SQZGVaultInputKind>,
                                      SQZGNotificationEntity {
    SQZG_STRUCT_MEMBERS(SQZGPublishNotificationParms)
    static constexpr auto Fields() {
        using S = SQZGPublishNotificationParms;
        return SQZGRowsCat(
            SQZGRows(SQZGField("iProcessType", &S::iProcessType, "int"),
                     SQZGField("sProcessPhase", &S::sProcessPhase, "short")),
            EntityRows<S>(),
            SQZGRows(SQZGField("NotificationData", &S::NotificationData, "I18NString"),
                     SQZGField("i64NotificationOptions", &S::i64NotificationOptions, "int64"),
                     SQZGField("iWaitForSendsTimeout", &S::iWaitForSendsTimeout, "int"),
                     SQZGField("iWaitForApprovalsTimeout", &S::iWaitForApprovalsTimeout, "int")));
    }
    std::int32_t iProcessType = 1;
    std::int16_t sProcessPhase = 0;
    CQZGI18NString NotificationData;
    std::int64_t i64NotificationOptions = 0;
    std::int32_t iWaitForSendsTimeout = 3;
    std::int32_t iWaitForApprovalsTimeout = 7;
};

// "RegisterMeForNotification".
struct SQZGRegisterMeForNotificationParms
    : SQZGStruct<SQZGRegisterMeForNotificationParms, SQZGVaultInputKind>,
      SQZGNotificationEntity {
    SQZG_STRUCT_MEMBERS(SQZGRegisterMeForNotificationParms)
    static constexpr auto Fields() {
        using S = SQZGRegisterMeForNotificationParms;
        return SQZGRowsCat(
            SQZGRows(SQZGField("iProcessType", &S::iProcessType, "int")), EntityRows<S>(),
            SQZGRows(SQZGField("iRegistrationValidDays", &S::iRegistrationValidDays, "int")));
    }
    std::int32_t iProcessType = 1;
    std::int32_t iRegistrationValidDays = 0;
};

// "UnregisterMeForNotification".
struct SQZGUnregisterMeForNotificationParms
    : SQZGStruct<SQZGUnregisterMeForNotificationParms, SQZGVaultInputKind>,
      SQZGNotificationEntity {
    SQZG_STRUCT_MEMBERS(SQZGUnregisterMeForNotificationParms)
    static constexpr auto Fields() {
        using S = SQZGUnregisterMeForNotificationParms;
        return SQZGRowsCat(SQZGRows(SQZGField("iProcessType", &S::iProcessType, "int")),
                           EntityRows<S>());
    }
    std::int32_t iProcessType = 1;
};

extern template class SQZGStruct<SQZGWaitForNotificationParms, SQZGVaultInputKind>;
extern template class SQZGStruct<SQZGPublishNotificationParms, SQZGVaultInputKind>;
extern template class SQZGStruct<SQZGRegisterMeForNotificationParms, SQZGVaultInputKind>;
extern template class SQZGStruct<SQZGUnregisterMeForNotificationParms, SQZGVaultInputKind>;
