// The store operations of CQZSSessionTransactionsMgr: a local file put into
// a Safe, with one resume of a transfer the Vault keeps in its staging area
// and one store from the start when the resume cannot be made; a file
// created empty; and the block access to an open file (open, read a block,
// close), whose record the session keeps under its handle.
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
#include "Nimbet/NimbetServer/CQZSFileHelpers.h"
#include "Nimbet/NimbetServer/CQZSGeneratedTransactions.h"
#include "Nimbet/NimbetServer/CQZSSession.h"
#include "Nimbet/NimbetServer/CQZSSessionTransactionsMgr.h"
#include "Nimbet/NimbetServer/CQZSVQSVCFileBlock.h"
#include "Nimbet/NimbetServer/CQZSVQSVCFileStore.h"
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
        SetErrorFromCommBlock(GetCommBlock(), false);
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
    BeginOperation();
    if (long const refused = RefuseInBundle("FileReadBlock"))
        return refused;
    long rc = 0;
    std::shared_ptr<SQZGFileHandle> record = FindOpenFile(parms.FileHandle, rc);
    if (record == nullptr)
        return rc;
    // Only a block into memory is delivered here.
    if (parms.ReadBlockType.CommType != SQZGReadBlockType::kToMemory)
        return ReportError(__LINE__, "QZSTM003E", "a block is read into memory only");
    BeginOperation(MuscleString(record->SafeName.Cstr()));
    auto call = std::make_unique<CQZSVQSVCFileReadBlock>(this, parms, record, &result.File,
                                                         &result.ReadBlock);
    rc = ExecuteVQSVC(call.get());
    QZSReleaseServiceCall(*this, std::move(call));
    return rc;
}

std::int64_t CQZSSessionTransactionsMgr::FileClose(SQZGFileCloseParms& parms, SQZGFile& result) {
    BeginOperation();
    if (long const refused = RefuseInBundle("FileClose"))
        return refused;
    long rc = 0;
    std::shared_ptr<SQZGFileHandle> record = FindOpenFile(parms.FileHandle, rc);
    if (record == nullptr)
        return rc;
    BeginOperation(MuscleString(record->SafeName.Cstr()));
    // A file open for writing is closed in the Vault; one open for reading
    // only needs its handle dropped.
    if ((record->OpenObjectOptions & SQZGFileHandle::kOpenedForWriting) != 0) {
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
