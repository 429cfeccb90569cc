#include "Nimbet/NimbetServer/CQZSVQSVC_ag_File.h"

#include <memory>

#include "Nimbet/NimbetServer/CQZSAnswerItems.h"
#include "Nimbet/NimbetServer/CQZSFileHelpers.h"

namespace {

CQZGVaultFileName PathOf(CQZGI18NString const& text) {
    return CQZGVaultFileName(QZSNarrowSafeName(text).Cstr());
}

Stringic SafeOf(CQZGI18NString const& text) {
    return Stringic(QZSNarrowSafeName(text).Cstr());
}

// Each 12 of the answer as a file of the list, with the given Safe and
// folder.
void ReadListing(SQZGFilesList& result, UITSOutput const& collector, BINVERSIONINFO const* peer,
                 char const* safe, char const* folder) {
    QZSAnswerItems const items(collector);
    for (std::size_t i = 0; i < items.Count(); ++i) {
        QZSAnswerItem const item = items.At(i);
        if (item.type != kFilesListRecord)
            continue;
        auto file = std::make_unique<SQZGFile>();
        char const* cursor = item.begin;
        FilesListOutput2SQZGFile(peer, kFilesListRecord, cursor, item.end, safe, folder, *file);
        result.Files.Append(std::move(file));
    }
}

}  // namespace

void QZSFilesListRow::ReadRaw(Result& result, UITSOutput const& collector,
                              BINVERSIONINFO const* peer, Parms const& parms) {
    ReadListing(result, collector, peer, parms.SafeName.Cstr(), parms.Folder.Cstr());
}

void QZSFilesListRow::UpdateMDC(IQZSServiceCallContext& manager, CQZSVQSVC const& call,
                                Parms const& parms, Result const& result) {
    manager.UpdateMDCAfterFilesList(call, result, parms.Folder, parms.SubFolders);
}

void QZSFoldersListRow::ReadRaw(Result& result, UITSOutput const& collector,
                                BINVERSIONINFO const* peer, Parms const& parms) {
    ReadListing(result, collector, peer, parms.SafeName.Cstr(), "\\");
}

void QZSFoldersListRow::UpdateMDC(IQZSServiceCallContext& manager, CQZSVQSVC const& call,
                                  Parms const& parms, Result const& result) {
    // Only the whole tree of a Safe's folders is kept.
    if (!parms.Preferred && parms.SkipDeletedFolders)
        manager.UpdateMDCAfterFoldersList(call, result);
}

int QZSListingDepth(std::int32_t subFolders) {
    switch (subFolders) {
        case 1:
            return 2;
        case 2:
            return 1;
        default:
            return 0;
    }
}

void QZSFolderAddRow::UpdateMDC(IQZSServiceCallContext& manager, CQZSVQSVC const& call,
                                Parms const& parms) {
    manager.UpdateMDCAfterFolderAdd(call, parms.SafeName, parms.Folder);
}

void QZSFolderDelRow::UpdateMDC(IQZSServiceCallContext& manager, CQZSVQSVC const& call,
                                Parms const& parms) {
    manager.UpdateMDCAfterFolderDel(call, parms.SafeName, parms.Folder);
}

MuscleString QZSFolderRenameRow::SafeName(Parms const& parms) {
    return QZSNarrowSafeName(parms.GetSafeNameI18N());
}

void QZSFolderRenameRow::UpdateMDC(IQZSServiceCallContext& manager, CQZSVQSVC const& call,
                                   Parms const& parms) {
    manager.UpdateMDCAfterFolderRename(call, SafeOf(parms.GetSafeNameI18N()),
                                       PathOf(parms.GetFolderI18N()),
                                       PathOf(parms.GetNewFolderNameI18N()));
}

MuscleString QZSFolderMoveRow::SafeName(Parms const& parms) {
    return QZSNarrowSafeName(parms.GetSafeNameI18N());
}

void QZSFolderMoveRow::UpdateMDC(IQZSServiceCallContext& manager, CQZSVQSVC const& call,
                                 Parms const& parms) {
    manager.UpdateMDCAfterFolderMove(call, SafeOf(parms.GetSafeNameI18N()),
                                     PathOf(parms.GetFolderI18N()),
                                     PathOf(parms.GetNewLocationI18N()));
}

template class CQZSVQSVCGenerated<QZSFilesListRow>;
template class CQZSVQSVCGenerated<QZSFoldersListRow>;
template class CQZSVQSVCGenerated<QZSFolderAddRow>;
template class CQZSVQSVCGenerated<QZSFolderDelRow>;
template class CQZSVQSVCGenerated<QZSFolderRenameRow>;
template class CQZSVQSVCGenerated<QZSFolderMoveRow>;
