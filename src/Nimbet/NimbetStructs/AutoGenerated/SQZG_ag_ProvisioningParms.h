#pragma once
// The request parameters of the Vault's user-provisioning services (a
// provisioned user, its task operation, the task list, the provisioning
// configuration, a provisioned user's groups), of the creation or retrieval
// of a user's Unix details and of the three SSH public key services.
//
// Vault-service inputs: each owns a request parameter text holder (a copy
// owns none; a default-constructed one that is assigned keeps its own),
// embeds the bundle information (copied first, never compared or cleared),
// answers GetMaxCacheEntries with 1 and has no dump. Texts are Unicode only
// and compare ignoring case, but an SSH key and a key fingerprint compare
// exactly: they are opaque tokens, and an answer cached for one key must not
// serve another that differs in case. CheckValid accepts every value but a
// file number that the provisioned-user record (32 bits) cannot carry
// (QZSVL030E). One thread at a time.

#include <cstdint>

#include "Nimbet/NimbetStructs/SQZGBase/SQZGStructPattern.h"

// QZSVL030E for a file number outside 0 to 2147483647 (the record that
// names the object carries it in 32 bits); else 0.
int SQZGCheckProvisionedFileNumber(std::int64_t fileNumber);

// "AddUpdateProvisionedUserServ".
struct SQZGProvisionedUserParms : SQZGStruct<SQZGProvisionedUserParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGProvisionedUserParms)
    static constexpr auto Fields() {
        using S = SQZGProvisionedUserParms;
        return SQZGRows(
            SQZGField("UserName", &S::UserName, "I18NString"),
            SQZGField("SafeName", &S::SafeName, "I18NString"),
            SQZGField("FileNumber", &S::FileNumber, "int64"),
            SQZGField("ProvisionUnixID", &S::ProvisionUnixID, "int64"),
            SQZGField("ProvisionState", &S::ProvisionState, "int"),
            SQZGField("ProvisionOptions", &S::ProvisionOptions, "int64"),
            SQZGField("ProvisionAdditionalData", &S::ProvisionAdditionalData, "I18NString"),
            SQZGField("AssignedGroupsList", &S::AssignedGroupsList, "I18NString"));
    }
    int CheckValid() const { return SQZGCheckProvisionedFileNumber(FileNumber); }

    CQZGI18NString UserName;                 // 22
    CQZGI18NString SafeName;                 // 1
    std::int64_t FileNumber = 0;             // 202
    std::int64_t ProvisionUnixID = 0;        // 410
    std::int32_t ProvisionState = 0;         // 408
    std::int64_t ProvisionOptions = 0;       // 409
    CQZGI18NString ProvisionAdditionalData;  // 411
    CQZGI18NString AssignedGroupsList;       // 421
};

// "ProvisionedUserTaskOperationServ".
struct SQZGProvisionedUserTaskParms : SQZGStruct<SQZGProvisionedUserTaskParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGProvisionedUserTaskParms)
    static constexpr auto Fields() {
        using S = SQZGProvisionedUserTaskParms;
        return SQZGRows(SQZGField("UserID", &S::UserID, "int64"),
                        SQZGField("SafeId", &S::SafeId, "int64"),
                        SQZGField("FileNumber", &S::FileNumber, "int64"),
                        SQZGField("TaskType", &S::TaskType, "int"));
    }
    int CheckValid() const { return SQZGCheckProvisionedFileNumber(FileNumber); }

    std::int64_t UserID = 0;      // 102
    std::int64_t SafeId = 0;      // 412
    std::int64_t FileNumber = 0;  // 202
    std::int32_t TaskType = 0;    // 413
};

// "GetProvisionedUserTasksServ".
struct SQZGGetProvisionedUserTasksParms
    : SQZGStruct<SQZGGetProvisionedUserTasksParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGGetProvisionedUserTasksParms)
    static constexpr auto Fields() {
        using S = SQZGGetProvisionedUserTasksParms;
        return SQZGRows(
            SQZGField("TaskType", &S::TaskType, "int"),
            SQZGField("RunRecalc", &S::RunRecalc, "bool"),
            SQZGField("RetentionThresholdMinutes", &S::RetentionThresholdMinutes, "int"));
    }
    std::int32_t TaskType = 0;                   // 413
    bool RunRecalc = false;                      // 414, Y/N
    std::int32_t RetentionThresholdMinutes = 0;  // 415
};

// "SetUserProvisioningConfigurationServ": the data type goes first on the
// wire, both values always.
struct SQZGSetUserProvisioningConfigurationParms
    : SQZGStruct<SQZGSetUserProvisioningConfigurationParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGSetUserProvisioningConfigurationParms)
    static constexpr auto Fields() {
        using S = SQZGSetUserProvisioningConfigurationParms;
        return SQZGRows(SQZGField("ConfigParameter", &S::ConfigParameter, "I18NString"),
                        SQZGField("ConfigDataType", &S::ConfigDataType, "int"),
                        SQZGField("NumericValue", &S::NumericValue, "int64"),
                        SQZGField("LiteralValue", &S::LiteralValue, "I18NString"));
    }
    CQZGI18NString ConfigParameter;   // 417
    std::int32_t ConfigDataType = 0;  // 416
    std::int64_t NumericValue = 0;    // 418
    CQZGI18NString LiteralValue;      // 419
};

// "GetUserProvisioningConfigurationServ".
struct SQZGGetUserProvisioningConfigurationParms
    : SQZGStruct<SQZGGetUserProvisioningConfigurationParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGGetUserProvisioningConfigurationParms)
    static constexpr auto Fields() {
        return SQZGRows(SQZGField("ConfigParameter",
                                  &SQZGGetUserProvisioningConfigurationParms::ConfigParameter,
                                  "I18NString"));
    }
    CQZGI18NString ConfigParameter;  // 417
};

// "GetProvisionedUserGroupsServ".
struct SQZGGetProvisionedUserGroupsParms
    : SQZGStruct<SQZGGetProvisionedUserGroupsParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGGetProvisionedUserGroupsParms)
    static constexpr auto Fields() {
        using S = SQZGGetProvisionedUserGroupsParms;
        return SQZGRows(SQZGField("UserName", &S::UserName, "I18NString"),
                        SQZGField("SafeName", &S::SafeName, "I18NString"),
                        SQZGField("FileNumber", &S::FileNumber, "int64"));
    }
    int CheckValid() const { return SQZGCheckProvisionedFileNumber(FileNumber); }
    CQZGI18NString UserName;      // 22
    CQZGI18NString SafeName;      // 1
    std::int64_t FileNumber = 0;  // 202
};

// "CreateReteriveUnixUserDetailsServ".
struct SQZGCreateReteriveUnixUserDetailsParms
    : SQZGStruct<SQZGCreateReteriveUnixUserDetailsParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGCreateReteriveUnixUserDetailsParms)
    static constexpr auto Fields() {
        using S = SQZGCreateReteriveUnixUserDetailsParms;
        return SQZGRows(SQZGField("UserName", &S::UserName, "I18NString"),
                        SQZGField("UID", &S::UID, "int64"));
    }
    CQZGI18NString UserName;  // 22
    std::int64_t UID = 0;     // 444
};

// "GetUserSSHPublicKeysServ".
struct SQZGGetUserSSHPublicKeysParms
    : SQZGStruct<SQZGGetUserSSHPublicKeysParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGGetUserSSHPublicKeysParms)
    static constexpr auto Fields() {
        using S = SQZGGetUserSSHPublicKeysParms;
        return SQZGRows(SQZGField("UserName", &S::UserName, "I18NString"),
                        SQZGField("SSHKeysManagementType", &S::SSHKeysManagementType, "int"));
    }
    CQZGI18NString UserName;                 // 22
    std::int32_t SSHKeysManagementType = 0;  // 436
};

// True when both texts hold the same UTF-8 bytes.
bool SQZGSameText(CQZGI18NString const& a, CQZGI18NString const& b);

// The user and one exact token (a key or a fingerprint) of the key add and
// delete.
template <class TDerived>
struct SQZGUserKeyParms : SQZGStruct<TDerived, SQZGVaultInputKind> {
    bool Equals(SQZGBase const* other) const override {
        auto const* same = dynamic_cast<TDerived const*>(other);
        return same != nullptr && *this == *same;
    }
    bool operator==(TDerived const& other) const override {
        TDerived const& self = static_cast<TDerived const&>(*this);
        return SQZGStruct<TDerived, SQZGVaultInputKind>::operator==(other) &&
               SQZGSameText(self.Token(), other.Token());
    }

protected:
    SQZGUserKeyParms() = default;
    SQZGUserKeyParms(SQZGUserKeyParms const& other)
        : SQZGStruct<TDerived, SQZGVaultInputKind>(other) {}
    SQZGUserKeyParms& operator=(SQZGUserKeyParms const&) { return *this; }
};

// "AddUserSSHPublicKeyServ".
struct SQZGAddUserSSHPublicKeyParms : SQZGUserKeyParms<SQZGAddUserSSHPublicKeyParms> {
    SQZG_STRUCT_MEMBERS_OF(SQZGAddUserSSHPublicKeyParms, SQZGUserKeyParms)
    static constexpr auto Fields() {
        using S = SQZGAddUserSSHPublicKeyParms;
        return SQZGRows(SQZGField("UserName", &S::UserName, "I18NString"),
                        SQZGField("SSHPublicKey", &S::SSHPublicKey, "I18NString"));
    }
    CQZGI18NString const& Token() const { return SSHPublicKey; }
    CQZGI18NString UserName;      // 22
    CQZGI18NString SSHPublicKey;  // 433, compared exactly
};

// "DeleteUserSSHPublicKeyServ".
struct SQZGDeleteUserSSHPublicKeyParms : SQZGUserKeyParms<SQZGDeleteUserSSHPublicKeyParms> {
    SQZG_STRUCT_MEMBERS_OF(SQZGDeleteUserSSHPublicKeyParms, SQZGUserKeyParms)
    static constexpr auto Fields() {
        using S = SQZGDeleteUserSSHPublicKeyParms;
        return SQZGRows(
            SQZGField("UserName", &S::UserName, "I18NString"),
            SQZGField("SSHPublicKeyFingerprint", &S::SSHPublicKeyFingerprint, "I18NString"));
    }
    CQZGI18NString const& Token() const { return SSHPublicKeyFingerprint; }
    CQZGI18NString UserName;                 // 22
    CQZGI18NString SSHPublicKeyFingerprint;  // 435, compared exactly
};

extern template class SQZGStruct<SQZGProvisionedUserParms, SQZGVaultInputKind>;
extern template class SQZGStruct<SQZGProvisionedUserTaskParms, SQZGVaultInputKind>;
extern template class SQZGStruct<SQZGGetProvisionedUserTasksParms, SQZGVaultInputKind>;
extern template class SQZGStruct<SQZGSetUserProvisioningConfigurationParms, SQZGVaultInputKind>;
extern template class SQZGStruct<SQZGGetUserProvisioningConfigurationParms, SQZGVaultInputKind>;
extern template class SQZGStruct<SQZGGetProvisionedUserGroupsParms, SQZGVaultInputKind>;
extern template class SQZGStruct<SQZGCreateReteriveUnixUserDetailsParms, SQZGVaultInputKind>;
extern template class SQZGStruct<SQZGGetUserSSHPublicKeysParms, SQZGVaultInputKind>;
extern template class SQZGStruct<SQZGAddUserSSHPublicKeyParms, SQZGVaultInputKind>;
extern template class SQZGStruct<SQZGDeleteUserSSHPublicKeyParms, SQZGVaultInputKind>;
