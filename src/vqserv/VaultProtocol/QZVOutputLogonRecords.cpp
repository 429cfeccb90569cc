#include "vqserv/VaultProtocol/QZVOutputLogonRecords.h"

#include <cstdio>
#include <cstring>

#include "vqserv/VaultProtocol/QZVOutputRecordKinds.h"

using namespace qzv_kinds;

namespace {

constexpr QZVOutputFieldRow kLogonSessionInfoRows[] = {
    QZVField<NativeNumber<std::int16_t, &VERSION_3_10>>("User_Index"),
    QZVField<Numbers<unsigned char, 80, &VERSION_3_10>>("Session_Key"),
    QZVField<Numbers<unsigned char, 16, &VERSION_3_10>>("Ticket"),
    QZVField<FixedChars<40, &VERSION_3_10>>("Vault_Id"),
    QZVField<Time<&VERSION_3_10>>("InputTimestamp"),
    QZVField<Time<&VERSION_3_10>>("OutputTimestamp"),
    QZVField<Number<unsigned char, &VERSION_9_80>>("CipherSuiteVersion"),
};
constexpr std::span<QZVOutputFieldRow const> kLogonSessionInfoParts[] = {kLogonSessionInfoRows};

constexpr QZVOutputFieldRow kPasswordChangeLogonRows[] = {
    QZVField<FixedChars<157, &VERSION_7_00>>("Password"),
    QZVFormOf<CharsFixedForm<40, &VERSION_3_10>>("Password310", "Password"),
    QZVField<FixedChars<157, &VERSION_7_00>>("New_Password"),
    QZVFormOf<CharsFixedForm<40, &VERSION_3_10>>("New_Password310", "New_Password"),
};
constexpr std::span<QZVOutputFieldRow const> kPasswordChangeLogonParts[] = {
    kPasswordChangeLogonRows};

constexpr QZVOutputFieldRow kLogonOutputRows[] = {
    QZVField<Number<std::uint16_t, &VERSION_3_50>>("WSSecurityLevel"),
    QZVField<FixedChars<129, &VERSION_3_50>>("AreaDesc"),
    QZVField<Number<std::uint16_t, &VERSION_3_50>>("NeedClear"),
    QZVField<Number<std::uint16_t, &VERSION_3_50>>("NeedPicturesDistribution"),
    QZVField<Number<std::uint16_t, &VERSION_3_50>>("PasswordCanExpire"),
    QZVField<Number<std::int32_t, &VERSION_3_50>>("PasswordExpirationDate"),
    QZVField<Number<std::int32_t, &VERSION_3_50>>("OldSessionDiscType"),
    QZVField<Number<std::int32_t, &VERSION_4_50>>("LastLogonDate"),
    QZVField<Number<std::int32_t, &VERSION_5_00>>("PwdExpirationSeconds"),
    QZVField<Number<std::int32_t, &VERSION_5_50>>("ViolationsCount"),
    QZVField<Chars<4097, &VERSION_5_90>>("LogonLegalDisclaimer"),
    QZVField<Number<std::int32_t, &VERSION_9_60>>("LastUnsuccessfulLogonDate"),
    QZVField<Chars<257, &VERSION_9_60>>("LastUnsuccessfulLogonIP"),
    QZVField<Number<std::int32_t, &VERSION_9_60>>("NumberOfUnsucssfulLogons"),
    QZVField<Chars<257, &VERSION_9_60>>("LastSuccessfulLogonIP"),
};
constexpr std::span<QZVOutputFieldRow const> kLogonOutputParts[] = {kLogonOutputRows};

constexpr QZVOutputFieldRow kImpersonationTicketOutputRows[] = {
    QZVField<Numbers<unsigned char, 16, &VERSION_3_50>>("Ticket"),
    QZVField<Numbers<unsigned char, 32, &VERSION_7_13>>("SymEncryptionKey"),
};
constexpr std::span<QZVOutputFieldRow const> kImpersonationTicketOutputParts[] = {
    kImpersonationTicketOutputRows};

constexpr QZVOutputFieldRow kPartImperSessionInfoRows[] = {
    QZVField<NativeNumber<std::int16_t, &VERSION_3_50>>("User_Index"),
    QZVField<Numbers<unsigned char, 80, &VERSION_3_50>>("Session_Key"),
    QZVField<Numbers<unsigned char, 16, &VERSION_3_50>>("Ticket"),
    QZVField<FixedChars<40, &VERSION_3_50>>("Vault_Id"),
    QZVField<Time<&VERSION_3_50>>("InputTimestamp"),
    QZVField<Time<&VERSION_3_50>>("OutputTimestamp"),
    QZVField<Numbers<unsigned char, 32, &VERSION_7_13>>("SymEncryptionKey"),
};
constexpr std::span<QZVOutputFieldRow const> kPartImperSessionInfoParts[] = {
    kPartImperSessionInfoRows};

// A password that the peer's form cannot hold whole is refused before
// anything is sent: cut, the Vault would check or store another password
// than the one given.
void RefuseCutPasswords(QZVOutputRecordBase& record, BINVERSIONINFO const* peer, char* buffer) {
    if (buffer != nullptr) {
        return;
    }
    std::size_t const limit = BinVersionIsLess(peer, &VERSION_7_00) != 0 ? 39 : 156;
    for (char const* name : {"Password", "New_Password"}) {
        QZVOutputFieldBase* field = record.FindField(name);
        std::uint64_t capacity = 0;
        char const* value = field->GetCharStorage(&capacity);
        if (strnlen(value, capacity) > limit) {
            char reason[96];
            std::snprintf(reason, sizeof reason,
                          "the password is longer than the %zu characters this Vault takes.",
                          limit);
            field->RaiseFieldError("GXFMT073E", reason);
        }
    }
}

}  // namespace

QZVOutputRecordTable const kLogonSessionInfoTable{kLogonSessionInfoParts};
QZVOutputRecordTable const kPasswordChangeLogonTable{kPasswordChangeLogonParts,
                                                     &RefuseCutPasswords};
QZVOutputRecordTable const kLogonOutputTable{kLogonOutputParts};
QZVOutputRecordTable const kImpersonationTicketOutputTable{kImpersonationTicketOutputParts};
QZVOutputRecordTable const kPartImperSessionInfoTable{kPartImperSessionInfoParts};
