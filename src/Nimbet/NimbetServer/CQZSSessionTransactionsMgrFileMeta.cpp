// The file metadata operations of CQZSSessionTransactionsMgr: changes of
// one file in a Safe that leave its content alone (delete, undelete, lock,
// unlock, access mark, CIFS attributes, byte-range lock, move), with
// the dirty marks of the session's tree cache held while the change runs
// in the Vault and the flat files cache brought up to date after it.

#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

#include "Nimbet/NimbetServer/CQZSGeneratedTransactions.h"
#include "Nimbet/NimbetServer/CQZSSessionInstance.h"
#include "Nimbet/NimbetServer/CQZSSessionTransactionsMgr.h"
#include "Nimbet/NimbetServer/CQZSVQSVCFileMove.h"
#include "Nimbet/NimbetServer/CQZSVQSVCFileResetAcessMark.h"
#include "Nimbet/NimbetServer/CQZSVQSVCFileState.h"
#include "Nimbet/NimbetServer/ServerBase/CQZSMetaDataCacheDirty.h"
#include "Nimbet/NimbetServer/ServerBase/IQZSMetaDataCache.h"

namespace {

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
};

template <class TParms>
FileNames NamesOf(TParms const& parms) {
    if constexpr (requires { parms.GetSafeNameI18N(); }) {
        char const* safe = parms.GetSafeNameI18N().GetAscii();
        return {MuscleString(safe != nullptr ? safe : ""),
                JoinPath(parms.GetFolderI18N(), parms.GetFileNameI18N())};
    } else {
        MuscleString path(parms.Folder.Cstr());
        path += MuscleString("\\");
        path += MuscleString(parms.FileName.Cstr());
        return {MuscleString(parms.SafeName.Cstr()), CQZGVaultFileName(path.Cstr())};
    }
}

}  // namespace

// The dirty marks of one change: one or two paths of a Safe, marked as one
// mark (the tracker orders and merges them) when every path passes the
// path check, the cache may be updated and the session keeps a tracker.
// The release clears exactly what was marked, once, on every way out of
// the operation (a second cache question could answer otherwise and leave
// a mark held, which would block the next change of the path for good).
class CQZSSessionTransactionsMgr::DirtyMarks {
public:
    DirtyMarks(CQZSSessionTransactionsMgr& manager, Stringic const& safe,
               CQZGVaultFileName const& first, CQZGVaultFileName const* second)
        : m_Safe(safe), m_First(first), m_bTwo(second != nullptr) {
        if (m_bTwo)
            m_Second = *second;
        if (!m_First.IsValidPath(false, false) || (m_bTwo && !m_Second.IsValidPath(false, false)))
            return;
        m_bTakesPart = true;
        if (!manager.ShouldUpdateMDC(false) || manager.GetSessionInstance() == nullptr)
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

// The frame of a one-file change: the log's Safe, the refusal in a bundle
// (`refusal`, null for a change a bundle may collect), the dirty mark of the
// path (`mark`), the object's run, the cache step, the mark's release and
// the object's end.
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
    std::unique_ptr<DirtyMarks> marks;
    if (mark)
        marks = std::make_unique<DirtyMarks>(*this, safe, names.path, nullptr);
    std::unique_ptr<TObject> call;
    if constexpr (std::is_void_v<TResult>)
        call = std::make_unique<TObject>(this, copy);
    else
        call = std::make_unique<TObject>(this, copy, result);
    long const rc = ExecuteVQSVC(call.get());
    if (step != FileCacheStep::None && ShouldUpdateMDC(false)) {
        if constexpr (std::is_same_v<TResult, SQZGFile>) {
            if (step == FileCacheStep::FileEntry)
                UpdateMDCFileEntry(*result, safe, names.path, rc, *call);
        }
        if (step == FileCacheStep::ObjectUpdate)
            call->UpdateMetaDataCache(0);
    }
    marks.reset();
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
    MuscleString const safeName(parms.GetSafeNameI18N().GetAscii());
    BeginOperation(safeName);
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    SQZGFileMoveParms copy;
    copy = parms;
    QZSBindToConnection(copy, GetCommBlock());
    CQZGVaultFileName const source = JoinPath(copy.GetFolderI18N(), copy.GetFileNameI18N());
    CQZGVaultFileName const destination =
        JoinPath(copy.GetNewFolderI18N(), copy.GetNewFileNameI18N());
    DirtyMarks marks(*this, Stringic(safeName.Cstr()), source, &destination);
    auto call = std::make_unique<CQZSVQSVCFileMove>(this, copy, &result);
    long const rc = ExecuteVQSVC(call.get());
    if (marks.TakesPart() && ShouldUpdateMDC(false))
        call->UpdateMetaDataCache(0);
    marks.Release();
    QZSReleaseServiceCall(*this, std::move(call));
    return rc;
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
