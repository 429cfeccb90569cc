// The file metadata operations of CQZSSessionTransactionsMgr: changes of
// one file in a Safe that leave its content alone (the move so far), with
// the dirty marks of the session's tree cache held while the change runs
// in the Vault and the flat files cache brought up to date after it.

#include <cstring>
#include <memory>
#include <string>

#include "Nimbet/NimbetServer/CQZSGeneratedTransactions.h"
#include "Nimbet/NimbetServer/CQZSSessionInstance.h"
#include "Nimbet/NimbetServer/CQZSSessionTransactionsMgr.h"
#include "Nimbet/NimbetServer/CQZSVQSVCFileMove.h"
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
