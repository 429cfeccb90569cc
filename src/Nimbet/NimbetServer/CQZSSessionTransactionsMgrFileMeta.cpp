// The file metadata operations of CQZSSessionTransactionsMgr: changes of
// one file in a Safe that leave its content alone (delete, undelete, lock,
// unlock, access mark, CIFS attributes, byte-range lock, move), with
// the dirty marks of the session's tree cache held while the change runs
// in the Vault and the flat files cache brought up to date after it.

#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessages.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGUnixFSFileName.h"
#include "Nimbet/NimbetServer/CQZSGeneratedTransactions.h"
#include "Nimbet/NimbetServer/CQZSSessionInstance.h"
#include "Nimbet/NimbetServer/CQZSSessionTransactionsMgr.h"
#include "Nimbet/NimbetServer/CQZSVQSVCFileMove.h"
#include "Nimbet/NimbetServer/CQZSVQSVCFileResetAcessMark.h"
#include "Nimbet/NimbetServer/CQZSVQSVCFileState.h"
#include "Nimbet/NimbetServer/CQZSVQSVCFindFilesStats.h"
#include "Nimbet/NimbetServer/CQZSVQSVC_ag_File.h"
#include "Nimbet/NimbetServer/ServerBase/CQZSMetaDataCacheDirty.h"
#include "Nimbet/NimbetServer/ServerBase/IQZSMetaDataCache.h"

namespace {

constexpr unsigned long kLogComposite = 0x2;
constexpr unsigned long kLogMDCAnswer = 0x10;

// The Vault path of a file: folder, backslash, name (UTF-8 joined, then in
// the code page of the cache's names).
CQZGVaultFileName JoinPath(CQZGI18NString const& folder, CQZGI18NString const& name) {
    std::string joined = folder.GetUTF8();
    joined += '\\';
    joined += name.GetUTF8();
    CQZGI18NString path;
    path.SetUTF8(joined.c_str(), -2);
    char const* narrow = path.GetAscii();
    return CQZGVaultFileName(narrow != nullptr ? narrow : "");
}

// The Safe and the path of a one-file change: the Unicode members through
// their accessors, or the narrow members of a structure that has no others.
struct FileNames {
    MuscleString safe;
    CQZGVaultFileName path;
    CQZGVaultFileName second;  // the other path of a move or rename
    bool two = false;
};

template <class TParms>
FileNames NamesOf(TParms const& parms) {
    if constexpr (requires { parms.GetSafeNameI18N(); }) {
        char const* safe = parms.GetSafeNameI18N().GetAscii();
        return {MuscleString(safe != nullptr ? safe : ""),
                JoinPath(parms.GetFolderI18N(), parms.GetFileNameI18N()),
                {},
                false};
    } else {
        MuscleString path(parms.Folder.Cstr());
        path += MuscleString("\\");
        path += MuscleString(parms.FileName.Cstr());
        return {MuscleString(parms.SafeName.Cstr()), CQZGVaultFileName(path.Cstr()), {}, false};
    }
}

MuscleString NarrowOf(CQZGI18NString const& text) {
    char const* narrow = text.GetAscii();
    return MuscleString(narrow != nullptr ? narrow : "");
}

FileNames NamesOf(SQZGFileMoveParms const& parms) {
    return {NarrowOf(parms.GetSafeNameI18N()),
            JoinPath(parms.GetFolderI18N(), parms.GetFileNameI18N()),
            JoinPath(parms.GetNewFolderI18N(), parms.GetNewFileNameI18N()), true};
}

template <class TParms>
FileNames FolderNamesOf(TParms const& parms) {
    return {MuscleString(parms.SafeName.Cstr()), parms.Folder, {}, false};
}
FileNames NamesOf(SQZGFolderAddParms const& parms) {
    return FolderNamesOf(parms);
}
FileNames NamesOf(SQZGFolderDelParms const& parms) {
    return FolderNamesOf(parms);
}
FileNames NamesOf(SQZGFolderRenameParms const& parms) {
    return {NarrowOf(parms.GetSafeNameI18N()), CQZGVaultFileName(NarrowOf(parms.GetFolderI18N())),
            CQZGVaultFileName(NarrowOf(parms.GetNewFolderNameI18N())), true};
}
FileNames NamesOf(SQZGFolderMoveParms const& parms) {
    return {NarrowOf(parms.GetSafeNameI18N()), CQZGVaultFileName(NarrowOf(parms.GetFolderI18N())),
            CQZGVaultFileName(NarrowOf(parms.GetNewLocationI18N())), true};
}

}  // namespace

// The dirty marks of one change: one or two paths of a Safe, marked as one
// mark (the tracker orders and merges them) when the change marks at all,
// every path passes the path check, the cache may be updated and the
// session keeps a tracker.
// The release clears exactly what was marked, once, on every way out of
// the operation (a second cache question could answer otherwise and leave
// a mark held, which would block the next change of the path for good).
class CQZSSessionTransactionsMgr::DirtyMarks {
public:
    DirtyMarks(CQZSSessionTransactionsMgr& manager, Stringic const& safe,
               CQZGVaultFileName const& first, CQZGVaultFileName const* second, bool mark)
        : m_Safe(safe), m_First(first), m_bTwo(second != nullptr) {
        if (m_bTwo)
            m_Second = *second;
        if (!m_First.IsValidPath(false, false) || (m_bTwo && !m_Second.IsValidPath(false, false)))
            return;
        m_bTakesPart = true;
        if (!mark || !manager.ShouldUpdateMDC(false) || manager.GetSessionInstance() == nullptr)
            return;
        CQZSMetaDataCacheDirty* const tracker =
            manager.GetSessionInstance()->GetMetaDataCacheDirty();
        if (tracker == nullptr)
            return;
        // The path whose bytes sort first goes first; the tracker then locks
        // both in its own order, each lock once.
        if (m_bTwo && std::strcmp(m_Second.Cstr(), m_First.Cstr()) < 0)
            std::swap(m_First, m_Second);
        if (m_bTwo)
            tracker->SetEntries(m_Safe, m_First, m_Second);
        else
            tracker->SetEntry(m_Safe, m_First);
        m_pTracker = tracker;
    }
    ~DirtyMarks() { Release(); }
    DirtyMarks(DirtyMarks const&) = delete;
    DirtyMarks& operator=(DirtyMarks const&) = delete;

    // Whether the cache takes part in the change (every path is valid).
    bool TakesPart() const { return m_bTakesPart; }
    void Release() {
        CQZSMetaDataCacheDirty* const tracker = m_pTracker;
        m_pTracker = nullptr;
        if (tracker == nullptr)
            return;
        if (m_bTwo)
            tracker->ResetEntries(m_Safe, m_First, m_Second);
        else
            tracker->ResetEntry(m_Safe, m_First);
    }

private:
    Stringic m_Safe;
    CQZGVaultFileName m_First;
    CQZGVaultFileName m_Second;
    bool m_bTwo;
    bool m_bTakesPart = false;
    CQZSMetaDataCacheDirty* m_pTracker = nullptr;
};

// The frame of a file or folder change: the log's Safe, the refusal in a
// bundle (`refusal`, null for a change a bundle may collect), the dirty
// marks of its paths (`mark`), the object's run, the cache step (only when
// every path passes the path check: the caches refuse a broken path), the
// marks' release and the object's end.
template <class TObject, class TParms, class TResult>
std::int64_t CQZSSessionTransactionsMgr::RunFileChange(char const* refusal, TParms const& parms,
                                                       bool mark, FileCacheStep step,
                                                       TResult* result) {
    FileNames const names = NamesOf(parms);
    BeginOperation(names.safe);
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    if (refusal != nullptr) {
        if (long const refused = RefuseInBundle(refusal))
            return refused;
    }
    TParms copy;
    copy = parms;
    QZSBindToConnection(copy, GetCommBlock());
    Stringic const safe(names.safe.Cstr());
    DirtyMarks marks(*this, safe, names.path, names.two ? &names.second : nullptr, mark);
    std::unique_ptr<TObject> call;
    if constexpr (std::is_void_v<TResult>)
        call = std::make_unique<TObject>(this, copy);
    else
        call = std::make_unique<TObject>(this, copy, result);
    long const rc = ExecuteVQSVC(call.get());
    if (step != FileCacheStep::None && marks.TakesPart() && ShouldUpdateMDC(false)) {
        if constexpr (std::is_same_v<TResult, SQZGFile>) {
            if (step == FileCacheStep::FileEntry)
                UpdateMDCFileEntry(*result, safe, names.path, rc, *call);
        }
        if (step == FileCacheStep::ObjectUpdate)
            call->UpdateMetaDataCache(0);
    }
    marks.Release();
    QZSReleaseServiceCall(*this, std::move(call));
    return rc;
}

std::int64_t CQZSSessionTransactionsMgr::FileDelete(SQZGFileDeleteParms& parms, SQZGFile& result) {
    return RunFileChange<CQZSVQSVCFileDelete>(nullptr, parms, true, FileCacheStep::ObjectUpdate,
                                              &result);
}

std::int64_t CQZSSessionTransactionsMgr::FileUnlock(SQZGFileUnlockParms& parms, SQZGFile& result) {
    return RunFileChange<CQZSVQSVCFileUnlock>(nullptr, parms, false, FileCacheStep::FileEntry,
                                              &result);
}

std::int64_t CQZSSessionTransactionsMgr::FileLock(SQZGFileLockParms& parms, SQZGFile& result) {
    return RunFileChange<CQZSVQSVCFileLock>(nullptr, parms, false, FileCacheStep::FileEntry,
                                            &result);
}

std::int64_t CQZSSessionTransactionsMgr::FileUndelete(SQZGFileUndeleteParms& parms,
                                                      SQZGFile& result) {
    return RunFileChange<CQZSVQSVCFileUndelete>("FileUndelete", parms, true,
                                                FileCacheStep::FileEntry, &result);
}

std::int64_t CQZSSessionTransactionsMgr::FileResetAccessMark(
    SQZGFileResetAccessMarkParms& parms, SQZGSessionTransactionGenericResult& /*result*/) {
    return RunFileChange<CQZSVQSVCFileResetAcessMark, SQZGFileResetAccessMarkParms, void>(
        "FileResetAccessMark", parms, false, FileCacheStep::None, nullptr);
}

std::int64_t CQZSSessionTransactionsMgr::FileSetCIFSAttributes(
    SQZGFileSetCIFSAttributesParms& parms, SQZGFile& result) {
    return RunFileChange<CQZSVQSVCFileSetCIFSAttributes>("FileSetCIFSAttributes", parms, false,
                                                         FileCacheStep::FileEntry, &result);
}

std::int64_t CQZSSessionTransactionsMgr::FileByteLevelLock(SQZGFileByteLevelLockParms& parms,
                                                           SQZGFile& result) {
    return RunFileChange<CQZSVQSVCFileByteLevelLock>("FileByteLevelLock", parms, false,
                                                     FileCacheStep::None, &result);
}

long CQZSSessionTransactionsMgr::UpdateMDCFileDelete(CQZSVQSVC const& call,
                                                     SQZGFileDeleteParms const& parms) {
    IQZSMetaDataCache* const files =
        m_pSessionInstance != nullptr ? m_pSessionInstance->GetMDCFilesFlat() : nullptr;
    if (files == nullptr)
        return -1;
    FileNames const names = NamesOf(parms);
    return files->RemoveEntry(Stringic(names.safe.Cstr()), names.path, call.GetUpdateSequence());
}

std::int64_t CQZSSessionTransactionsMgr::FileMove(SQZGFileMoveParms& parms, SQZGFile& result) {
    return RunFileChange<CQZSVQSVCFileMove>(nullptr, parms, true, FileCacheStep::ObjectUpdate,
                                            &result);
}

std::int64_t CQZSSessionTransactionsMgr::FolderAdd(SQZGFolderAddParms& parms,
                                                   SQZGSessionTransactionGenericResult&) {
    return RunFileChange<CQZSVQSVCFolderAdd, SQZGFolderAddParms, void>(
        nullptr, parms, true, FileCacheStep::ObjectUpdate, nullptr);
}

std::int64_t CQZSSessionTransactionsMgr::FolderDel(SQZGFolderDelParms& parms,
                                                   SQZGSessionTransactionGenericResult&) {
    return RunFileChange<CQZSVQSVCFolderDel, SQZGFolderDelParms, void>(
        nullptr, parms, true, FileCacheStep::ObjectUpdate, nullptr);
}

std::int64_t CQZSSessionTransactionsMgr::FolderRename(SQZGFolderRenameParms& parms,
                                                      SQZGSessionTransactionGenericResult&) {
    return RunFileChange<CQZSVQSVCFolderRename, SQZGFolderRenameParms, void>(
        nullptr, parms, true, FileCacheStep::ObjectUpdate, nullptr);
}

std::int64_t CQZSSessionTransactionsMgr::FolderMove(SQZGFolderMoveParms& parms,
                                                    SQZGSessionTransactionGenericResult&) {
    return RunFileChange<CQZSVQSVCFolderMove, SQZGFolderMoveParms, void>(
        nullptr, parms, true, FileCacheStep::ObjectUpdate, nullptr);
}

// The counts of a search (a bundle may collect it); its category names are
// translated as a search's.
std::int64_t CQZSSessionTransactionsMgr::FindFilesStats(SQZGFindFilesParms& parms,
                                                        SQZGFindFilesStatsList& result) {
    BeginOperation(NarrowOf(parms.GetSafeNameI18N()));
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    SQZGFindFilesParms copy;
    if (long const translated = PrepareSearch(parms, copy))
        return translated;
    auto call = std::make_unique<CQZSVQSVCFindFilesStats>(this, copy, &result);
    long const rc = ExecuteVQSVC(call.get());
    QZSReleaseServiceCall(*this, std::move(call));
    return rc;
}

// A listing from the files cache when the call may read it: 0 with the
// listing in `result`, else -1 (the Vault is asked).
long CQZSSessionTransactionsMgr::ListingFromMDC(char const* operation, MuscleString const& safe,
                                                CQZGVaultFileName const& folder, int files,
                                                int folders, bool includeSelf,
                                                SQZGFilesList& result) {
    if (!ShouldUseMDCFiles(safe))
        return -1;
    IQZSMetaDataCache* const cache =
        m_pSessionInstance != nullptr ? m_pSessionInstance->GetMDCFilesFlat() : nullptr;
    if (cache == nullptr || cache->GetNodeListing(Stringic(safe.Cstr()), folder, files, folders,
                                                  includeSelf, result) < 0)
        return -1;
    LogTrace(__LINE__, kLogMDCAnswer, "%s: Data retrieved from MDC.", operation);
    return 0;
}

template <class TObject, class TParms>
std::int64_t CQZSSessionTransactionsMgr::RunListing(TParms const& parms, SQZGFilesList& result) {
    TParms copy;
    copy = parms;
    QZSBindToConnection(copy, GetCommBlock());
    auto call = std::make_unique<TObject>(this, copy, &result);
    long const rc = ExecuteVQSVC(call.get());
    if (ShouldUpdateMDC(false))
        call->UpdateMetaDataCache(0);
    QZSReleaseServiceCall(*this, std::move(call));
    return rc;
}

std::int64_t CQZSSessionTransactionsMgr::FilesList(SQZGFilesListParms& parms,
                                                   SQZGFilesList& result) {
    MuscleString const safe(parms.SafeName.Cstr());
    BeginOperation(safe);
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    if (CQZGUnixFSFileName(parms.Folder.Cstr()).IsValidPath(false, false) &&
        parms.HideDeletedFolders && parms.HideDeletedFiles &&
        ListingFromMDC("FilesList", safe, parms.Folder, 1, QZSListingDepth(parms.SubFolders), false,
                       result) == 0)
        return 0;
    return RunListing<CQZSVQSVCFilesList>(parms, result);
}

std::int64_t CQZSSessionTransactionsMgr::FoldersList(SQZGFoldersListParms& parms,
                                                     SQZGFilesList& result) {
    MuscleString const safe(parms.SafeName.Cstr());
    BeginOperation(safe);
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    if (!parms.Preferred && parms.SkipDeletedFolders &&
        ListingFromMDC("FoldersList", safe, CQZGVaultFileName("Root"), 0, 2, true, result) == 0)
        return 0;
    return RunListing<CQZSVQSVCFoldersList>(parms, result);
}

long CQZSSessionTransactionsMgr::UpdateMDCListing(CQZSVQSVC const& call, SQZGFilesList const& list,
                                                  CQZGVaultFileName const& folder, int files,
                                                  int folders) {
    IQZSMetaDataCache* const cache =
        m_pSessionInstance != nullptr ? m_pSessionInstance->GetMDCFilesFlat() : nullptr;
    if (cache == nullptr || !folder.IsValidPath(false, false))
        return -1;
    cache->RefreshNodeByFilesList(list, folder, files, folders, call.GetUpdateSequence());
    return 0;
}

// Whether a file and its folder are there: the file's details, with the
// Vault's "not found" of a listing (OWBTS055E) taken as the answer "no"
// rather than as a failure (it is an ignored message of the call).
std::int64_t CQZSSessionTransactionsMgr::DoesFileExist(SQZGFileDetailsParms& parms,
                                                       SQZGFileExistResult& result) {
    BeginOperation(NarrowOf(parms.GetSafeNameI18N()));
    if (long const refused = RefuseInBundle("DoesFileExist"))
        return refused;
    AddIgnoredMessage("OWBTS055E");
    result.bFolderExists = false;
    result.bFileExists = false;
    LogTrace(__LINE__, kLogComposite, "DoesFileExist: Generate FileDetails.");
    SQZGFile file;
    ++m_nNestingLevel;
    std::int64_t const rc = FileDetails(parms, file);
    --m_nNestingLevel;
    if (rc == 0) {
        result.bFolderExists = true;
        result.bFileExists = true;
        return 0;
    }
    long const notFound = CQZGMessages::GetCode(MuscleString("OWBTS055E"));
    if (g_ThreadError.GetRef().GetErrorFromLevel("OWB") == notFound)
        return 0;
    if (rc == 1) {
        result.bFolderExists = true;
        return 0;
    }
    return rc;
}

long CQZSSessionTransactionsMgr::UpdateMDCFolder(CQZSVQSVC const& call, Stringic const& safe,
                                                 CQZGVaultFileName const& folder, bool made) {
    IQZSMetaDataCache* const files =
        m_pSessionInstance != nullptr ? m_pSessionInstance->GetMDCFilesFlat() : nullptr;
    if (files == nullptr)
        return -1;
    if (made) {
        files->SetEntry(safe, folder, call.GetUpdateSequence());
        return 0;
    }
    return files->RemoveEntry(safe, folder, call.GetUpdateSequence());
}

long CQZSSessionTransactionsMgr::UpdateMDCFileMove(CQZSVQSVC const& call, SQZGFile const& file,
                                                   SQZGFileMoveParms const& parms) {
    IQZSMetaDataCache* const files =
        m_pSessionInstance != nullptr ? m_pSessionInstance->GetMDCFilesFlat() : nullptr;
    if (files == nullptr)
        return -1;
    CQZGI18NString const& folder = parms.GetFolderI18N();
    CQZGI18NString const& name = parms.GetFileNameI18N();
    char const* narrowFolder = folder.GetAscii();
    char const* narrowName = name.GetAscii();
    files->MoveEntry(Stringic(parms.GetSafeNameI18N().GetAscii()),
                     CQZGVaultFileName(narrowFolder != nullptr ? narrowFolder : ""),
                     CQZGVaultFileName(narrowName != nullptr ? narrowName : ""), file,
                     call.GetUpdateSequence());
    return 0;
}
