/*
 * Turns a type number into a new record object by way of a sorted table of maker functions. The
 * table is filled at compile time from the record classes themselves, and two static assertions
 * check its size and order before the search in CreateOutputRecord may rely on them. A call reads
 * the process-wide switch first, then searches, then runs the maker it found. A new class needs
 * its header included, a row at the place of its number and a higher count in the assertion.
 */
#include "vqserv/VaultProtocol/QZVOutputEngine.h"

#include <algorithm>
#include <atomic>
#include <iterator>

#include "vqserv/VaultProtocol/QZVOutputConfigRecords.h"
#include "vqserv/VaultProtocol/QZVOutputDirectoryRecords.h"
#include "vqserv/VaultProtocol/QZVOutputFileRecords.h"
#include "vqserv/VaultProtocol/QZVOutputLogRecords.h"
#include "vqserv/VaultProtocol/QZVOutputLogonRecords.h"
#include "vqserv/VaultProtocol/QZVOutputMetadataRecords.h"
#include "vqserv/VaultProtocol/QZVOutputNotificationRecords.h"
#include "vqserv/VaultProtocol/QZVOutputProcessRecords.h"
#include "vqserv/VaultProtocol/QZVOutputProvisioningRecords.h"
#include "vqserv/VaultProtocol/QZVOutputRequestRecords.h"
#include "vqserv/VaultProtocol/QZVOutputRuleRecords.h"
#include "vqserv/VaultProtocol/QZVOutputSafeRecords.h"
#include "vqserv/VaultProtocol/QZVOutputStationRecords.h"
#include "vqserv/VaultProtocol/QZVOutputTicketRecords.h"
#include "vqserv/VaultProtocol/QZVOutputUserRecords.h"

namespace {

struct SRow {
    int type;
    QZVOutputRecordBase* (*make)();
};

// One instance per record class, so that makers of different classes share one pointer type. Plain
// new throws when memory runs out, so a null from the factory means the switch is on or the number
// has no row, not a failed allocation.
template <class TRecord>
QZVOutputRecordBase* Make() {
    return new TRecord();
}

// A row is the class itself: its type number comes from the class.
template <class TRecord>
constexpr SRow Row() {
    return SRow{TRecord::kOutputId, &Make<TRecord>};
}

// The order is that of the classes' kOutputId, not of their names: the configuration outcome (84)
// comes before its host test (85) and directory test (86). A row put in the wrong place stops the
// build.
constexpr SRow kRows[] = {
    Row<LogonSessionInfoNG>(),
    Row<SafesListOutputNG>(),
    Row<OwnersListOutputNG>(),
    Row<UsersListOutputNG>(),
    Row<UserGroupOutputNG>(),
    Row<GroupMemberOutputNG>(),
    Row<GroupDetailsOutputNG>(),
    Row<UserSafesListOutputNG>(),
    Row<LogSumOutputNG>(),
    Row<FilesListOutputNG>(),
    Row<FindFilesListOutputNG>(),
    Row<SafeDetailsOutputNG>(),
    Row<UserDetailsOutputNG>(),
    Row<StationsListOutputNG>(),
    Row<AreasListOutputNG>(),
    Row<LogonOutputNG>(),
    Row<SafeRequestOutputNG>(),
    Row<LocationsOutputNG>(),
    Row<SafeFileCategoryOutputNG>(),
    Row<FileCategoryOutputNG>(),
    Row<ImpersonationTicketOutputNG>(),
    Row<PartImperSessionInfoNG>(),
    Row<BackupFilesListOutputNG>(),
    Row<DirectReadBlockOutputNG>(),
    Row<SeekWriteBlockOutputNG>(),
    Row<FileSizeChangesCounterOutputNG>(),
    Row<ConfirmationStatusListOutputNG>(),
    Row<SafeEventOutputNG>(),
    Row<FoundFilesSumOutputNG>(),
    Row<FoundFilesByCategoryValueSumOutputNG>(),
    Row<ObjectLDAPBranchOutputNG>(),
    Row<LDAPProfileOutputNG>(),
    Row<LDAPHostOutputNG>(),
    Row<LDAPDirectoryOutputNG>(),
    Row<ExternalObjectOperationOutputNG>(),
    Row<OlacObjectRuleDetailsOutputNG>(),
    Row<UserSafeFilesListOutputNG>(),
    Row<OlacObjectEffectivePermissionOutputNG>(),
    Row<FindUserOutputNG>(),
    Row<OlacObjectRuleResourceBagOutputNG>(),
    Row<OlacObjectRuleEnvironmentBagOutputNG>(),
    Row<OlacObjectRuleObligationBagOutputNG>(),
    Row<UserSecuiryQuestionsOutputNG>(),
    Row<PublishNotificationOutputNG>(),
    Row<RegisterMeForNotificationOutputNG>(),
    Row<UnregisterMeForNotificationOutputNG>(),
    Row<RegisteredUsersListOutputNG>(),
    Row<FindFilesIdentifierListOutputNG>(),
    Row<ControlVaultConfigurationOutputNG>(),
    Row<LDAPHostConfTestDetailsOutputNG>(),
    Row<LDAPDirectoryConfTestDetailsOutputNG>(),
    Row<PasswordChangeLogonNG>(),
    Row<NotificationDetailsOutputNG>(),
    Row<CheckPasswordHistoryMatchOutput>(),
    Row<FindUserExtendMetaDataNG>(),
    Row<UserNameToImpersonateDetailsOutputNG>(),
    Row<ProvisionedUserDetailsOutputNG>(),
    Row<ProvisionedUserTaskDetailsOutputNG>(),
    Row<ProvisionedUserTaskDetailsExOutputNG>(),
    Row<UnixUserDetailsOutputNG>(),
    Row<UserProvisioningConfigurationDetailsOutputNG>(),
    Row<ProvisionedUserGroupDetailsOutputNG>(),
    Row<UserSSHPublicKeyOutputNG>(),
    Row<RegisterSlaveDetailsOutputNG>(),
    Row<DecryptionKeyInfoNG>(),
    Row<DecryptTicketStatusNG>(),
    Row<DecryptTicketFieldNG>(),
    Row<KeyCacheDomainInfoOutputNG>(),
    Row<UserSSHPublicKeyDetailsOutputNG>(),
    Row<AccountMetadataItemOutputNG>(),
    Row<SessionMetadataOutputNG>(),
    Row<TransferFileDetailsOutputNG>(),
    Row<RunBLServiceOutput>(),
};
// Catches a row dropped or added by accident, which the order check alone would let through.
static_assert(std::size(kRows) == 73,
              "one row for each of the 73 record classes the factory makes");

// Equal neighbours fail as well as falling ones: 64, 65, 65 gives false at the second 65. Two
// classes with one number would otherwise leave the later one unreachable.
constexpr bool Sorted() {
    for (std::size_t i = 1; i < std::size(kRows); ++i) {
        if (kRows[i - 1].type >= kRows[i].type) {
            return false;
        }
    }
    return true;
}
static_assert(Sorted(), "the factory table is sorted by type number, one row per type");

}  // namespace

// Relaxed order is enough for this flag, since no other data is published through it; the table it
// guards is constant.
std::atomic<bool> QZVOutputEngine::s_bGuiClient{false};

void QZVOutputEngine::SetGuiClient() {
    s_bGuiClient.store(true, std::memory_order_relaxed);
}

bool QZVOutputEngine::IsGuiClient() {
    return s_bGuiClient.load(std::memory_order_relaxed);
}

QZVOutputRecordBase* QZVOutputEngine::CreateOutputRecord(char const* /*buffer*/, int outputId) {
    if (IsGuiClient()) {
        return nullptr;
    }
    // Finds the first row whose number is not below outputId, which need not be a match. For 63
    // the search stops at the row of 64, the next one after 62, and the comparison below turns it
    // away.
    auto const* row = std::lower_bound(std::begin(kRows), std::end(kRows), outputId,
                                       [](SRow const& r, int type) { return r.type < type; });
    // The end test has to come first: a number above the last row yields the end pointer, which
    // must not be read.
    if (row == std::end(kRows) || row->type != outputId) {
        return nullptr;
    }
    return row->make();
}

std::size_t QZVOutputEngine::GetTypeCount() {
    return std::size(kRows);
}

// The index is a position in the table, not a type number, and must be below GetTypeCount(); it is
// not checked here.
int QZVOutputEngine::GetType(std::size_t index) {
    return kRows[index].type;
}
