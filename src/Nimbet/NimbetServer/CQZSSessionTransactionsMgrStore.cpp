// The store operations of CQZSSessionTransactionsMgr: a local file put into
// a Safe, with one resume of a transfer the Vault keeps in its staging area
// and one store from the start when the resume cannot be made; a file
// created empty; an account object created with its categories; the stores
// of content held in memory; and the block access to an open file (open,
// seek-write, write, read a block, close), whose record the session keeps
// under its handle, and the release of a handle without a Vault call.
//
// A resume continues the records the Vault holds with the records of the
// local file from there on. It is made only when the Vault's transfer
// details name the same file and size, and the local content is the content
// whose records the Vault holds (by its digest, which the session keeps from
// the last run of the path that broke): a different file of the same size,
// or a transfer the session did not make, is never continued.

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <string>

#include "MultiPlatClient/VQSVCFileFetch.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetServer/CQZSFileEncryptionTable.h"
#include "Nimbet/NimbetServer/CQZSFileHelpers.h"
#include "Nimbet/NimbetServer/CQZSGeneratedTransactions.h"
#include "Nimbet/NimbetServer/CQZSSession.h"
#include "Nimbet/NimbetServer/CQZSSessionTransactionsMgr.h"
#include "Nimbet/NimbetServer/CQZSVQSVCAccountCreate.h"
#include "Nimbet/NimbetServer/CQZSVQSVCFileBlock.h"
#include "Nimbet/NimbetServer/CQZSVQSVCFileStore.h"
#include "Nimbet/NimbetServer/CQZSVQSVCFileWrite.h"
#include "Nimbet/NimbetServer/CQZSVQSVCStoreObjectMem.h"
#include "Nimbet/NimbetServer/CQZSVQSVC_ag_FileStore.h"

namespace {

constexpr unsigned long kLogStore = 0x8;
constexpr unsigned long kLogComposite = 0x2;
// The resume mode that asks for a resume (SQZGFileStoreResumeParms).
constexpr std::int32_t kResumeAsk = 1;

std::string Lower(char const* text) {
    std::string out(text != nullptr ? text : "");
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The session's key of a Vault path: Safe, folder and name, case ignored.
std::string StoreKey(SQZGFileStoreParms const& parms) {
    return Lower(parms.SafeName.Cstr()) + '\x1F' + Lower(parms.Folder.Cstr()) + '\x1F' +
           Lower(parms.FileName.Cstr());
}

// The SHA-256 digest of a local file's content (raw bytes), or an empty text
// when it cannot be read.
std::string ContentDigest(char const* path) {
    int const fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::string();
    std::string digest;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    bool ok = context != nullptr && EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1;
    unsigned char buffer[16384];
    while (ok) {
        ssize_t const got = ::read(fd, buffer, sizeof buffer);
        if (got == 0)
            break;
        if (got < 0) {
            ok = errno == EINTR;
            continue;
        }
        ok = EVP_DigestUpdate(context, buffer, static_cast<std::size_t>(got)) == 1;
    }
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    if (ok && EVP_DigestFinal_ex(context, value, &length) == 1)
        digest.assign(reinterpret_cast<char const*>(value), length);
    EVP_MD_CTX_free(context);
    ::close(fd);
    return digest;
}

// The file table an open file is named by: the file's Unicode file table
// when it has one, else the narrow one.
CQZGVaultFileName OpenFileTable(SQZGFile const& file) {
    return file.FileTableNameI18N.IsEmpty() ? CQZGVaultFileName(file.FileTableName.Cstr())
                                            : CQZGVaultFileName(file.FileTableNameI18N.GetUTF8());
}

long long LocalLength(char const* path) {
    struct stat st {};
    return ::stat(path, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<long long>(st.st_size) : -1;
}

// The length of what the store sends: its compressed copy when the transfer
// compresses (the Vault counts the bytes that reached it), else the file.
long long SentLength(FileSendParms const& transfer, char const* local) {
    if ((transfer.ucFlags & SEND_FLAG_COMPRESSED) != 0 && !transfer.CompressedName.IsEmpty())
        return LocalLength(transfer.CompressedName.GetUTF8());
    return LocalLength(local);
}

}  // namespace

bool CQZSSessionTransactionsMgr::IsResumableStoreError() const {
    MuscleString const& text = g_ThreadError.GetRef().GetErrorMessageFromLevel("OWB");
    return IsTransferErrorPE278Code1(text.Cstr()) != 0;
}

long CQZSSessionTransactionsMgr::RunFileStore(CQZSVQSVCFileStore& call,
                                              SQZGFileStoreParms const& parms,
                                              SQZGFileHandleResult& result) {
    long const rc = ExecuteVQSVC(&call);
    if (CQZSSession* const session = GetSession()) {
        // A run that broke may have left its records in the Vault's staging
        // area; a run the Vault refused because its staging area holds a
        // transfer of the file already sent none, and changes nothing.
        if (rc == 0)
            session->ForgetInterruptedStore(StoreKey(parms));
        else if (!IsResumableStoreError())
            session->RememberInterruptedStore(StoreKey(parms),
                                              ContentDigest(call.GetLocalFileName().Cstr()));
    }
    if (ShouldUpdateMDC(false))
        UpdateMDCFileEntry(result.File, parms.SafeName,
                           QZSVaultFilePath(parms.Folder.Cstr(), parms.FileName.Cstr()), rc, call);
    return rc;
}

long CQZSSessionTransactionsMgr::ResumeFileStore(std::unique_ptr<CQZSVQSVCFileStore>& call,
                                                 SQZGFileStoreParms const& parms,
                                                 SQZGSafeDetails const& details,
                                                 SQZGFileHandleResult& result) {
    LogTrace(__LINE__, kLogStore, "Store failed because resume is possible");
    CQZSSession* const session = GetSession();
    std::string const key = StoreKey(parms);
    char const* const local = call->GetLocalFileName().Cstr();
    std::string const digest = ContentDigest(local);

    SQZGFileTransferDetailsParms detailsParms;
    detailsParms.SafeName = parms.SafeName;
    detailsParms.Folder = parms.Folder;
    detailsParms.FileName = parms.FileName;
    SQZGFileTransferDetails transfer;
    long rc = 0;
    {
        CQZSVQSVCGetTransferFileDetails ask(this, detailsParms, &transfer);
        rc = ExecuteVQSVC(&ask);
    }
    bool resumed = false;
    if (rc != 0) {
        LogTrace(__LINE__, kLogStore,
                 "GetTransferDetails failed, we'll try to store with no resume");
        PrepareLog(__LINE__);
        CQZGLogsMgr::GetInstance()->SetLogCategory(3);
        ReportConnectionError(GetCommBlock(), false);
    } else {
        long long const length = SentLength(call->GetTransfer(), local);
        bool const sameName = std::strcmp(transfer.FileName.Cstr(), parms.FileName.Cstr()) == 0;
        bool const sameContent = session != nullptr && session->IsInterruptedStoreOf(key, digest);
        // Nothing kept is nothing to continue.
        bool const kept = transfer.nRecordsCount > 0;
        if (kept && sameName && sameContent && length == transfer.OriginalFileSize) {
            LogTrace(__LINE__, kLogStore,
                     "GetTransferDetails returned filename and size equal to ours, we'll try to "
                     "store with resume");
            call->SetResume(transfer);
            rc = RunFileStore(*call, parms, result);
            resumed = rc == 0;
            if (!resumed)
                LogTrace(__LINE__, kLogStore,
                         "Store with resume failed, we'll try to store with no resume.");
        } else {
            LogTrace(__LINE__, kLogStore,
                     "GetTransferDetails returned filename or size different than ours (%s ?= %s, "
                     "%lld ?= %lld)%s, we'll try to store with no resume",
                     local, transfer.FileName.Cstr(),
                     static_cast<long long>(transfer.OriginalFileSize), length,
                     sameContent ? "" : " or another content");
        }
    }
    if (resumed)
        return 0;
    SQZGFileStoreParms fresh;
    fresh = parms;
    fresh.ResumeParms.ResumeMode = 0;
    QZSReleaseServiceCall(*this, std::move(call));
    call = std::make_unique<CQZSVQSVCFileStore>(this, fresh, details, &result.File);
    return RunFileStore(*call, fresh, result);
}

long CQZSSessionTransactionsMgr::BeginSafeFileOperation(char const* operation, char const* service,
                                                        Stringic const& safeName,
                                                        SQZGSafeDetails& details) {
    BeginOperation(MuscleString(safeName.Cstr()));
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    if (long const refused = RefuseInBundle(operation))
        return refused;
    return ReadSafeDetailsFor(operation, service, safeName, details);
}

std::int64_t CQZSSessionTransactionsMgr::FileStore(SQZGFileStoreParms& parms,
                                                   SQZGFileHandleResult& result) {
    SQZGSafeDetails details;
    long rc = BeginSafeFileOperation("FileStore", "VQSVCFileStore", parms.SafeName, details);
    if (rc != 0)
        return rc;
    auto call = std::make_unique<CQZSVQSVCFileStore>(this, parms, details, &result.File);
    rc = RunFileStore(*call, parms, result);
    if (rc != 0 && parms.ResumeParms.ResumeMode == kResumeAsk && IsResumableStoreError())
        rc = ResumeFileStore(call, parms, details, result);
    if (rc == 0)
        result.FileHandle = 0;
    QZSReleaseServiceCall(*this, std::move(call));
    return rc;
}

std::int64_t CQZSSessionTransactionsMgr::FileCreate(SQZGFileCreateParms& parms,
                                                    SQZGFileHandleResult& result) {
    SQZGSafeDetails details;
    long rc = BeginSafeFileOperation("FileCreate", "VQSVCFileCreate", parms.SafeName, details);
    if (rc != 0)
        return rc;
    auto record = std::make_unique<SQZGFileHandle>();
    auto call =
        std::make_unique<CQZSVQSVCFileCreate>(this, parms, details, &result.File, record.get());
    rc = ExecuteVQSVC(call.get());
    if (ShouldUpdateMDC(false))
        UpdateMDCFileEntry(result.File, parms.SafeName,
                           QZSVaultFilePath(parms.Folder.Cstr(), parms.FileName.Cstr()), rc, *call);
    QZSReleaseServiceCall(*this, std::move(call));
    // The Vault left the file open: the session keeps its record.
    CQZSSession* const session = GetSession();
    if (rc == 0 && record->bOpened && session != nullptr) {
        record->SafeName = parms.SafeName;
        record->Folder = parms.Folder;
        record->FileName = parms.FileName;
        record->FileTableName = OpenFileTable(result.File);
        record->OpenObjectOptions = parms.OpenFile ? 3 : 0;
        result.FileHandle = session->AddOpenFile(std::move(record));
    }
    return rc;
}

std::shared_ptr<SQZGFileHandle> CQZSSessionTransactionsMgr::BeginOpenFileOperation(
    char const* operation, std::int64_t handle, destructablestring const* state, long& rc) {
    BeginOperation();
    rc = RefuseInBundle(operation);
    if (rc != 0)
        return nullptr;
    std::shared_ptr<SQZGFileHandle> record = FindOpenFile(handle, rc);
    if (record != nullptr && state != nullptr && state->Length() > 0)
        rc = TakeHandedSeekState(*state, *record);
    if (rc != 0)
        return nullptr;
    BeginOperation(MuscleString(record->SafeName.Cstr()));
    return record;
}

std::shared_ptr<SQZGFileHandle> CQZSSessionTransactionsMgr::FindOpenFile(std::int64_t handle,
                                                                         long& rc) {
    CQZSSession* const session = GetSession();
    std::shared_ptr<SQZGFileHandle> record =
        session != nullptr ? session->GetOpenFile(handle) : nullptr;
    rc = record == nullptr ? ReportError(__LINE__, "QZSTM008E") : 0;
    return record;
}

std::int64_t CQZSSessionTransactionsMgr::FileOpen(SQZGFileOpenParms& parms,
                                                  SQZGFileHandleResult& result) {
    BeginOperation(MuscleString(parms.SafeName.Cstr()));
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    if (long const refused = RefuseInBundle("FileOpen"))
        return refused;
    SQZGSafeDetailsParms detailsParms;
    detailsParms.SafeName = parms.SafeName;
    SQZGSafeDetails details;
    ++m_nNestingLevel;
    LogTrace(__LINE__, kLogComposite, "FileOpen: Generate SafesDetails.");
    long rc = GetSafeDetails(detailsParms, details);
    --m_nNestingLevel;
    // A Virus Free Safe is refused before the details' own outcome.
    if ((static_cast<std::uint64_t>(details.Options) & 0x2) != 0)
        return ReportError(__LINE__, "QZSTM041E");
    if (rc < 0)
        return ReportError(__LINE__, "QZSPS024E", "VQSVCFileOpen");
    auto record = std::make_unique<SQZGFileHandle>();
    auto call =
        std::make_unique<CQZSVQSVCFileOpen>(this, parms, details, &result.File, record.get());
    rc = ExecuteVQSVC(call.get());
    if (ShouldUpdateMDC(false))
        UpdateMDCFileEntry(result.File, parms.SafeName,
                           QZSVaultFilePath(parms.Folder.Cstr(), parms.FileName.Cstr()), rc, *call);
    QZSReleaseServiceCall(*this, std::move(call));
    CQZSSession* const session = GetSession();
    if (rc == 0 && session != nullptr) {
        record->SafeName = parms.SafeName;
        record->Folder = parms.Folder;
        record->FileName = parms.FileName;
        record->FileTableName = OpenFileTable(result.File);
        record->OpenObjectOptions = parms.OpenObjectOptions;
        result.FileHandle = session->AddOpenFile(std::move(record));
    }
    return rc;
}

std::int64_t CQZSSessionTransactionsMgr::FileReadBlock(SQZGFileReadBlockParms& parms,
                                                       SQZGReadBlockResult& result) {
    long rc = 0;
    std::shared_ptr<SQZGFileHandle> record =
        BeginOpenFileOperation("FileReadBlock", parms.FileHandle, nullptr, rc);
    if (record == nullptr)
        return rc;
    // Only a block into memory is delivered here.
    if (parms.ReadBlockType.CommType != SQZGReadBlockType::kToMemory)
        return ReportError(__LINE__, "QZSTM003E", "a block is read into memory only");
    auto call = std::make_unique<CQZSVQSVCFileReadBlock>(this, parms, record, &result.File,
                                                         &result.ReadBlock);
    rc = ExecuteVQSVC(call.get());
    QZSReleaseServiceCall(*this, std::move(call));
    return rc;
}

long CQZSSessionTransactionsMgr::TakeHandedSeekState(destructablestring const& state,
                                                     SQZGFileHandle& record) {
    std::size_t const length = state.Length();
    // Base64 in whole groups of four, nothing else.
    bool ok = length > 0 && length % 4 == 0;
    CQZGDestructableBuffer decoded(static_cast<unsigned long>(length / 4 * 3 + 1));
    if (ok) {
        int const produced = EVP_DecodeBlock(static_cast<unsigned char*>(decoded),
                                             reinterpret_cast<unsigned char const*>(state.Cstr()),
                                             static_cast<int>(length));
        std::size_t padding = 0;
        for (std::size_t i = length; i > 0 && padding < 2 && state.Cstr()[i - 1] == '='; --i)
            ++padding;
        ok = produced >= 0 && static_cast<std::size_t>(produced) >= padding;
        if (ok)
            decoded.ReallocSize(
                static_cast<unsigned long>(produced) - static_cast<unsigned long>(padding), true);
    }
    // Only a state of the serialised form is taken.
    BlockWriteContext check;
    CQZGI18NString path;
    ok = ok && CopyFetchInfo(decoded, check, path);
    OPENSSL_cleanse(&check, sizeof check);
    if (!ok)
        return ReportError(__LINE__, "QZSTM061E");
    record.SeekState = decoded;
    record.bSeekSet = true;
    return 0;
}

std::int64_t CQZSSessionTransactionsMgr::FileSeekWrite(SQZGFileSeekWriteParms& parms,
                                                       SQZGFileWriteResult& result) {
    long rc = 0;
    std::shared_ptr<SQZGFileHandle> record =
        BeginOpenFileOperation("FileSeekWrite", parms.FileHandle, nullptr, rc);
    if (record == nullptr)
        return rc;
    auto call = std::make_unique<CQZSVQSVCFileSeekWrite>(this, parms, record, &result.File);
    rc = ExecuteVQSVC(call.get());
    QZSReleaseServiceCall(*this, std::move(call));
    if (rc == 0)
        record->bSeekSet = true;
    return rc;
}

std::int64_t CQZSSessionTransactionsMgr::FileWrite(SQZGFileWriteParms& parms,
                                                   SQZGFileWriteResult& result) {
    long rc = 0;
    std::shared_ptr<SQZGFileHandle> record =
        BeginOpenFileOperation("FileWrite", parms.FileHandle, &parms.OpenFileState, rc);
    if (record == nullptr)
        return rc;
    if (!record->bSeekSet)
        return ReportError(__LINE__, "QZSTM044E");
    auto call = std::make_unique<CQZSVQSVCFileWrite>(this, parms, record, &result.File);
    if (!call->HasContext()) {
        QZSReleaseServiceCall(*this, std::move(call));
        return ReportError(__LINE__, "QZSTM044E");
    }
    rc = ExecuteVQSVC(call.get());
    QZSReleaseServiceCall(*this, std::move(call));
    // The seek state stays with the handle: nothing of it goes back.
    result.EncodedSeekHandle.SetCstr("");
    return rc;
}

std::int64_t CQZSSessionTransactionsMgr::FileClose(SQZGFileCloseParms& parms, SQZGFile& result) {
    long rc = 0;
    std::shared_ptr<SQZGFileHandle> record =
        BeginOpenFileOperation("FileClose", parms.FileHandle, &parms.OpenFileState, rc);
    if (record == nullptr)
        return rc;
    // A file open for writing is closed in the Vault; one open for reading
    // only needs its handle dropped.
    if ((record->OpenObjectOptions & SQZGFileHandle::kOpenedForWriting) != 0) {
        // The last write sends what is still pending; when it fails the file
        // is not closed and the handle stays for another try.
        if (parms.FinalWrite && record->bSeekSet) {
            SQZGFileWriteParms last;
            last.LastWrite = true;
            last.UpdateOpenFileToken = true;
            last.FileHandle = parms.FileHandle;
            auto write = std::make_unique<CQZSVQSVCFileWrite>(this, last, record, &result);
            rc = write->HasContext() ? ExecuteVQSVC(write.get())
                                     : ReportError(__LINE__, "QZSTM044E");
            QZSReleaseServiceCall(*this, std::move(write));
            if (rc != 0)
                return rc;
        }
        auto call = std::make_unique<CQZSVQSVCFileClose>(this, parms, record, &result);
        rc = ExecuteVQSVC(call.get());
        if (ShouldUpdateMDC(false))
            UpdateMDCFileEntry(result, record->SafeName,
                               QZSVaultFilePath(record->Folder.Cstr(), record->FileName.Cstr()), rc,
                               *call);
        QZSReleaseServiceCall(*this, std::move(call));
    }
    // A failed close keeps the handle.
    if (rc == 0)
        GetSession()->CloseOpenFile(parms.FileHandle);
    return rc;
}

std::int64_t CQZSSessionTransactionsMgr::CloseNimbetHandle(SQZGCloseNimbetHandleParms& parms,
                                                           SQZGSessionTransactionGenericResult&) {
    BeginOperation();
    switch (parms.iHandleType) {
        case 0:
            // The table knows the owner of every entry: another instance's key
            // is unknown here.
            return CQZSVQSVC::GetFilesEncryptionInfo().DeleteEntry(GetInstanceIdentity(),
                                                                   parms.i64Handle)
                       ? 0
                       : -1;
        case 1: {
            CQZSSession* const session = GetSession();
            if (session == nullptr || !session->CloseOpenFile(parms.i64Handle))
                return ReportError(__LINE__, "QZSTM008E");
            return 0;
        }
        default:
            return -1;
    }
}

// ---- Account and memory stores ----------------------------------------------------------

long CQZSSessionTransactionsMgr::GetSafeDetailsForMemStore(MuscleString const& safeName,
                                                           MuscleString const& /*folder*/,
                                                           MuscleString const& /*fileName*/,
                                                           SQZGSafeDetails& details) {
    BeginOperation(safeName);
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    if (long const refused = RefuseInBundle("FileStoreMem"))
        return refused;
    SQZGSafeDetailsParms parms;
    parms.SafeName = safeName.Cstr();
    LogTrace(__LINE__, kLogComposite, "FileStoreMem: Generate SafesDetails.");
    return static_cast<std::int32_t>(GetSafeDetails(parms, details));
}

template <class TCall, class TParms>
std::int64_t CQZSSessionTransactionsMgr::StoreFromMemory(TParms& parms,
                                                         SQZGFileHandleResult& result) {
    SQZGSafeDetails details;
    long rc = GetSafeDetailsForMemStore(MuscleString(parms.SafeName.Cstr()),
                                        MuscleString(parms.Folder.Cstr()),
                                        MuscleString(parms.FileName.Cstr()), details);
    if (rc < 0)
        return rc;
    auto call = std::make_unique<TCall>(this, parms, details, &result.File, nullptr);
    rc = ExecuteVQSVC(call.get());
    QZSReleaseServiceCall(*this, std::move(call));
    if (rc == 0)
        result.FileHandle = 0;
    return rc;
}

std::int64_t CQZSSessionTransactionsMgr::PutPasswordObject(SQZGPutPasswordObjectParms& parms,
                                                           SQZGFileHandleResult& result) {
    return StoreFromMemory<CQZSVQSVCPutPasswordObject>(parms, result);
}

std::int64_t CQZSSessionTransactionsMgr::FileStoreMem(SQZGFileStoreMemParms& parms,
                                                      SQZGFileHandleResult& result) {
    return StoreFromMemory<CQZSVQSVCFileStoreMem>(parms, result);
}

std::int64_t CQZSSessionTransactionsMgr::AccountCreate(SQZGAccountCreateParms& parms,
                                                       SQZGFile& result) {
    BeginOperation(MuscleString(parms.SafeName.Cstr()));
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    if (long const refused = RefuseInBundle("AccountCreate"))
        return refused;
    // The categories go by identifier; a category the Safe does not allow is
    // left out. Both lists are separated by 0x1E.
    static char const kSeparator[] = "\x1E";
    CQZGI18NString ids;
    CQZGI18NString values;
    LogTrace(__LINE__, kLogComposite, "AccountCreate: Get File Categories IDs");
    // The parameters name the categories in FileCategoryIds and give their
    // values in FileCategoryNames (the keywords they travel under).
    long rc = TranslateCategoriesNamesToIDs(parms.SafeName, parms.FileCategoryIds, ids,
                                            parms.FileCategoryNames, values, true, kSeparator,
                                            kSeparator);
    if (rc < 0)
        return rc;
    auto call = std::make_unique<CQZSVQSVCAccountCreate>(this, parms, ids, values, &result);
    CQZGVaultFileName const path = QZSVaultFilePath(parms.Folder.Cstr(), parms.FileName.Cstr());
    rc = ExecuteVQSVC(call.get());
    if (ShouldUpdateMDC(false))
        UpdateMDCFileEntry(result, parms.SafeName, path, rc, *call);
    QZSReleaseServiceCall(*this, std::move(call));
    return rc;
}
