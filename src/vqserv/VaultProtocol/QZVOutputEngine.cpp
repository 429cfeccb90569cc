#include "vqserv/VaultProtocol/QZVOutputEngine.h"

#include <algorithm>
#include <iterator>

#include "vqserv/VaultProtocol/QZVOutputConfigRecords.h"
#include "vqserv/VaultProtocol/QZVOutputFileRecords.h"
#include "vqserv/VaultProtocol/QZVOutputLogonRecords.h"
#include "vqserv/VaultProtocol/QZVOutputProcessRecords.h"
#include "vqserv/VaultProtocol/QZVOutputRequestRecords.h"
#include "vqserv/VaultProtocol/QZVOutputRuleRecords.h"
#include "vqserv/VaultProtocol/QZVOutputSafeRecords.h"
#include "vqserv/VaultProtocol/QZVOutputUserRecords.h"

namespace {

struct SRow {
    int type;
    QZVOutputRecordBase* (*make)();
};

template <class TRecord>
QZVOutputRecordBase* Make() {
    return new TRecord();
}

// A row is the class itself: its type number comes from the class.
template <class TRecord>
constexpr SRow Row() {
    return SRow{TRecord::kOutputId, &Make<TRecord>};
}

constexpr SRow kRows[] = {
    Row<LogonSessionInfoNG>(),
    Row<SafesListOutputNG>(),
    Row<OwnersListOutputNG>(),
    Row<UsersListOutputNG>(),
    Row<UserGroupOutputNG>(),
    Row<GroupMemberOutputNG>(),
    Row<GroupDetailsOutputNG>(),
    Row<UserSafesListOutputNG>(),
    Row<FilesListOutputNG>(),
    Row<FindFilesListOutputNG>(),
    Row<SafeDetailsOutputNG>(),
    Row<UserDetailsOutputNG>(),
    Row<LogonOutputNG>(),
    Row<SafeRequestOutputNG>(),
    Row<LocationsOutputNG>(),
    Row<FileCategoryOutputNG>(),
    Row<ImpersonationTicketOutputNG>(),
    Row<PartImperSessionInfoNG>(),
    Row<BackupFilesListOutputNG>(),
    Row<ConfirmationStatusListOutputNG>(),
    Row<FoundFilesSumOutputNG>(),
    Row<ExternalObjectOperationOutputNG>(),
    Row<OlacObjectRuleDetailsOutputNG>(),
    Row<UserSafeFilesListOutputNG>(),
    Row<OlacObjectEffectivePermissionOutputNG>(),
    Row<FindUserOutputNG>(),
    Row<OlacObjectRuleResourceBagOutputNG>(),
    Row<OlacObjectRuleEnvironmentBagOutputNG>(),
    Row<OlacObjectRuleObligationBagOutputNG>(),
    Row<UserSecuiryQuestionsOutputNG>(),
    Row<FindFilesIdentifierListOutputNG>(),
    Row<PasswordChangeLogonNG>(),
    Row<FindUserExtendMetaDataNG>(),
};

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

QZVOutputRecordBase* QZVOutputEngine::CreateOutputRecord(char const* /*buffer*/, int outputId) {
    auto const* row = std::lower_bound(std::begin(kRows), std::end(kRows), outputId,
                                       [](SRow const& r, int type) { return r.type < type; });
    if (row == std::end(kRows) || row->type != outputId) {
        return nullptr;
    }
    return row->make();
}

std::size_t QZVOutputEngine::GetTypeCount() {
    return std::size(kRows);
}

int QZVOutputEngine::GetType(std::size_t index) {
    return kRows[index].type;
}
