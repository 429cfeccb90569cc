#include "Nimbet/NimbetServer/CQZSVQSVC_ag_File.h"

namespace {

MuscleString NarrowOf(CQZGI18NString const& text) {
    char const* narrow = text.GetAscii();
    return MuscleString(narrow != nullptr ? narrow : "");
}

CQZGVaultFileName PathOf(CQZGI18NString const& text) {
    return CQZGVaultFileName(NarrowOf(text).Cstr());
}

}  // namespace

void QZSFolderAddRow::Fill(Input& input, Parms const& parms, UITSOutput* /*collector*/) {
    input.pszSafeName = parms.SafeName.Cstr();
    input.pszFolder = parms.Folder.Cstr();
}

void QZSFolderAddRow::UpdateMDC(IQZSServiceCallContext& manager, CQZSVQSVC const& call,
                                Parms const& parms) {
    manager.UpdateMDCFolder(call, parms.SafeName, parms.Folder, true);
}

void QZSFolderDelRow::Fill(Input& input, Parms const& parms, UITSOutput* /*collector*/) {
    input.pszSafeName = parms.SafeName.Cstr();
    input.pszFolder = parms.Folder.Cstr();
}

void QZSFolderDelRow::UpdateMDC(IQZSServiceCallContext& manager, CQZSVQSVC const& call,
                                Parms const& parms) {
    manager.UpdateMDCFolder(call, parms.SafeName, parms.Folder, false);
}

MuscleString QZSFolderRenameRow::SafeName(Parms const& parms) {
    return NarrowOf(parms.GetSafeNameI18N());
}

void QZSFolderRenameRow::Fill(Input& input, Parms const& parms, UITSOutput* /*collector*/) {
    input.pSafeName = &parms.GetSafeNameI18N();
    input.pOldPath = &parms.GetFolderI18N();
    input.pNewPath = &parms.GetNewFolderNameI18N();
    input.bForce = parms.ForceIfRequestorLock ? 1 : 0;
}

void QZSFolderRenameRow::UpdateMDC(IQZSServiceCallContext& manager, CQZSVQSVC const& call,
                                   Parms const& parms) {
    manager.UpdateMDCFolder(call, Stringic(SafeName(parms).Cstr()), PathOf(parms.GetFolderI18N()),
                            false);
}

MuscleString QZSFolderMoveRow::SafeName(Parms const& parms) {
    return NarrowOf(parms.GetSafeNameI18N());
}

void QZSFolderMoveRow::Fill(Input& input, Parms const& parms, UITSOutput* /*collector*/) {
    input.pSafeName = &parms.GetSafeNameI18N();
    input.pSourcePath = &parms.GetFolderI18N();
    input.pDestinationParent = &parms.GetNewLocationI18N();
    input.bForceIfRequestorLock = parms.ForceIfRequestorLock ? 1 : 0;
}

void QZSFolderMoveRow::UpdateMDC(IQZSServiceCallContext& manager, CQZSVQSVC const& call,
                                 Parms const& parms) {
    manager.UpdateMDCFolder(call, Stringic(SafeName(parms).Cstr()), PathOf(parms.GetFolderI18N()),
                            false);
}

template class CQZSVQSVCGenerated<QZSFolderAddRow>;
template class CQZSVQSVCGenerated<QZSFolderDelRow>;
template class CQZSVQSVCGenerated<QZSFolderRenameRow>;
template class CQZSVQSVCGenerated<QZSFolderMoveRow>;
