// The file operations of CQZSSessionTransactionsMgr on the password road:
// the searches, a file's details, the password object and the fetch of a
// file into a local folder, with the category translation and the file
// entries of the metadata cache they keep.

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessages.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/qzoscommon.h"
#include "Nimbet/NimbetServer/CQZSCategoryTranslation.h"
#include "Nimbet/NimbetServer/CQZSFetchTarget.h"
#include "Nimbet/NimbetServer/CQZSFileHelpers.h"
#include "Nimbet/NimbetServer/CQZSGeneratedTransactions.h"
#include "Nimbet/NimbetServer/CQZSSessionInstance.h"
#include "Nimbet/NimbetServer/CQZSSessionTransactionsMgr.h"
#include "Nimbet/NimbetServer/CQZSVQSVCFileFetch.h"
#include "Nimbet/NimbetServer/CQZSVQSVCFileState.h"
#include "Nimbet/NimbetServer/CQZSVQSVCFindFiles.h"
#include "Nimbet/NimbetServer/CQZSVQSVCFindFilesEx.h"
#include "Nimbet/NimbetServer/CQZSVQSVCGetPasswordObject.h"
#include "Nimbet/NimbetServer/ServerBase/IQZSMetaDataCache.h"

namespace {

constexpr unsigned long kLogComposite = 0x2;
constexpr char kCategorySeparator[] = ",";

// Removes a local file the fetch created and left empty.
void RemoveIfEmpty(char const* path) {
    struct stat st {};
    if (::lstat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0)
        ::unlink(path);
}

}  // namespace

// ---- Safe details for file operations ---------------------------------------------------

long CQZSSessionTransactionsMgr::ReadSafeDetailsFor(char const* operation, char const* service,
                                                    Stringic const& safeName,
                                                    SQZGSafeDetails& details) {
    SQZGSafeDetailsParms parms;
    parms.SafeName = safeName;
    ++m_nNestingLevel;
    LogTrace(__LINE__, kLogComposite, "%s: Generate SafesDetails.", operation);
    long const rc = GetSafeDetails(parms, details);
    --m_nNestingLevel;
    if (rc < 0)
        return ReportError(__LINE__, "QZSPS024E", service);
    return 0;
}

// ---- Category translation ---------------------------------------------------------------

long CQZSSessionTransactionsMgr::TranslateCategoriesNamesToIDs(
    Stringic const& safeName, CQZGI18NString const& names, CQZGI18NString& ids,
    CQZGI18NString const& values, CQZGI18NString& valuesOut, bool skipMissing, char const* split,
    char const* join) {
    QZSCategoryTranslation in;
    in.bundleOpen = m_pBundleInfo != nullptr;
    in.safeName = MuscleString(safeName.Cstr());
    in.names = &names;
    in.values = &values;
    in.skipMissing = skipMissing;
    in.split = split;
    in.join = join;
    // The resolution of other names needs the Safe's category list, which
    // this build does not serve: such a name is a category the Safe does
    // not have.
    auto const lookup = [this](MuscleString const& safe, CQZGI18NString const& name,
                               std::uint64_t&) -> long {
        std::string const text = name.GetUTF8();
        if (strcasecmp(safe.Cstr(), "System") == 0)
            return ReportError(__LINE__, "QZSTM120E", text.c_str());
        return ReportError(__LINE__, "QZSTM122E", text.c_str(), safe.Cstr());
    };
    return QZSTranslateCategoriesNamesToIDs(in, ids, valuesOut, lookup);
}

// ---- Searches ---------------------------------------------------------------------------

long CQZSSessionTransactionsMgr::PrepareSearch(SQZGFindFilesParms const& parms,
                                               SQZGFindFilesParms& copy) {
    copy = parms;
    QZSBindToConnection(copy, GetCommBlock());
    Stringic const safe(copy.GetSafeNameI18N().GetAscii());
    CQZGI18NString const names = parms.GetFindCategoriesIdsI18N();
    CQZGI18NString const values = parms.GetFindCategoriesValuesI18N();
    copy.FindCategoriesIds.SetCstr("");
    copy.FindCategoriesValues.SetCstr("");
    return TranslateCategoriesNamesToIDs(safe, names, copy.FindCategoriesIdsI18N, values,
                                         copy.FindCategoriesValuesI18N, false, kCategorySeparator,
                                         kCategorySeparator);
}

std::int64_t CQZSSessionTransactionsMgr::FindFiles(SQZGFindFilesParms& parms,
                                                   SQZGFilesList& result) {
    BeginOperation(MuscleString(parms.GetSafeNameI18N().GetAscii()));
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    if (long const refused = RefuseInBundle("FindFiles"))
        return refused;
    SQZGFindFilesParms copy;
    if (long const translated = PrepareSearch(parms, copy))
        return translated;
    auto call = std::make_unique<CQZSVQSVCFindFiles>(this, copy, &result);
    long const rc = ExecuteVQSVC(call.get());
    QZSReleaseServiceCall(*this, std::move(call));
    return rc;
}

std::int64_t CQZSSessionTransactionsMgr::FindFilesEx(SQZGFindFilesParms& parms,
                                                     SQZGFilesListEX& result) {
    BeginOperation(MuscleString(parms.GetSafeNameI18N().GetAscii()));
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    SQZGFindFilesParms copy;
    if (long const translated = PrepareSearch(parms, copy))
        return translated;
    auto call = std::make_unique<CQZSVQSVCFindFilesEx>(this, copy, &result);
    long const rc = ExecuteVQSVC(call.get());
    if (ShouldUpdateMDC(false))
        UpdateMDCAfterFindFilesEx(rc, *call, result);
    QZSReleaseServiceCall(*this, std::move(call));
    return rc;
}

void CQZSSessionTransactionsMgr::UpdateMDCAfterFindFilesEx(long result, CQZSVQSVC const& call,
                                                           SQZGFilesListEX const& found) {
    IQZSMetaDataCache* const files = MDCFiles();
    if (result == 0 && files != nullptr)
        files->SetFileEXEntries(found, call.GetMDCStamp());
}

// ---- A file's details -------------------------------------------------------------------

std::int64_t CQZSSessionTransactionsMgr::FileDetails(SQZGFileDetailsParms& parms,
                                                     SQZGFile& result) {
    BeginOperation(MuscleString(parms.SafeName.Cstr()));
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    if (long const refused = RefuseInBundle("FileDetails"))
        return refused;
    CQZGVaultFileName const path =
        QZSVaultFilePath(parms.GetFolderI18N().GetAscii(), parms.GetFileNameI18N().GetAscii());
    bool const cacheTakesPart = parms.SkipDeletedFolders && parms.SkipDeletedFiles;
    // A file's details always come from the Vault; the files cache's entry
    // is kept up to date below.
    auto call = std::make_unique<CQZSVQSVCFileDetails>(this, parms, &result);
    long const rc = ExecuteVQSVC(call.get());
    if (cacheTakesPart && ShouldUpdateMDC(false))
        UpdateMDCFilesAfterTransaction(result, parms.SafeName, path, rc, *call);
    QZSReleaseServiceCall(*this, std::move(call));
    return rc;
}

void CQZSSessionTransactionsMgr::UpdateMDCFilesAfterTransaction(SQZGFile const& file,
                                                                Stringic const& safeName,
                                                                CQZGVaultFileName const& path,
                                                                long result,
                                                                CQZSVQSVC const& call) {
    IQZSMetaDataCache* const files = MDCFiles();
    if (files == nullptr)
        return;
    std::uint32_t const stamp = call.GetMDCStamp();
    if (result == 0) {
        files->SetFileEntry(file, stamp);
        return;
    }
    long const notFound = CQZGMessages::GetCode(MuscleString("OWBTS053E"));
    if (result == 1 || g_ThreadError.GetRef().GetErrorFromLevel("OWB") == notFound)
        files->RemoveFolderEntry(safeName, path, stamp);
}

// ---- The password object ----------------------------------------------------------------

std::int64_t CQZSSessionTransactionsMgr::GetPasswordObject(SQZGGetPasswordObjectParms& parms,
                                                           SQZGPasswordObject& result) {
    BeginOperation(MuscleString(parms.SafeName.Cstr()));
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    if (long const refused = RefuseInBundle("GetPasswordObject"))
        return refused;
    // The Safe name comes from a client's query: checked before the manager
    // builds the Safe's details (and a Safe open) from it.
    if (long const invalid = ValidateSafeName(MuscleString(parms.SafeName.Cstr()), true, false))
        return invalid;
    SQZGSafeDetailsParms detailsParms;
    detailsParms.SafeName = parms.SafeName;
    SQZGSafeDetails details;
    LogTrace(__LINE__, kLogComposite, "GetPasswordObject: Generate SafesDetails.");
    if (GetSafeDetails(detailsParms, details) < 0)
        return ReportError(__LINE__, "QZSPS024E", "GetPasswordObject");
    auto call =
        std::make_unique<CQZSVQSVCGetPasswordObject>(this, parms, details, &result.File, &result);
    long const rc = ExecuteVQSVC(call.get());
    QZSReleaseServiceCall(*this, std::move(call));
    return rc;
}

// ---- The fetch of a file ----------------------------------------------------------------

std::int64_t CQZSSessionTransactionsMgr::FileFetch(SQZGFileFetchParms& parms,
                                                   SQZGFileFetchResult& result) {
    BeginOperation(MuscleString(parms.SafeName.Cstr()));
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    if (long const refused = RefuseInBundle("FileFetch"))
        return refused;
    // The local file is made here, anew and inside the target folder; the
    // fetch then writes it.
    MuscleString local;
    if (long const refused =
            QZSCreateFetchTarget(parms.LocalFolder.Cstr(), parms.LocalFile.Cstr(), local))
        return refused;
    SQZGSafeDetails details;
    long rc = ReadSafeDetailsFor("FileFetch", "VQSVCFileFetch", parms.SafeName, details);
    if (rc == 0) {
        auto call = std::make_unique<CQZSVQSVCFileFetch>(this, parms, details, &result.File,
                                                         &result.FetchInfo);
        rc = ExecuteVQSVC(call.get());
        if (ShouldUpdateMDC(false)) {
            CQZGVaultFileName const path =
                QZSVaultFilePath(parms.Folder.Cstr(), parms.FileName.Cstr());
            UpdateMDCFilesAfterTransaction(result.File, parms.SafeName, path, rc, *call);
        }
        QZSReleaseServiceCall(*this, std::move(call));
    }
    // The file did not exist before the call: a failure leaves no empty one.
    if (rc < 0)
        RemoveIfEmpty(local.Cstr());
    return rc;
}
