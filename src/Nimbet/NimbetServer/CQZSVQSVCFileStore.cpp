/*
 * Sends a file's content, or a new empty file, to the Vault through one wire function,
 * VQSVCFileStore. Each constructor copies the parameters, and FillStoreInput then fills the input
 * record and transfer block that both kinds of call share; the lines after it set what differs. A
 * store reads a local file or content kept earlier under a staging entry, which it checks out and
 * either releases once stored or puts back in the destructor. SetResume turns the same object into
 * a continuing run. The records hold plain pointers into the object's members, so these must stay
 * in place until the call ends.
 */
#include "Nimbet/NimbetServer/CQZSVQSVCFileStore.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "MultiPlatClient/VQSVCFrame.h"
#include "Nimbet/NimbetServer/CQZSFileEncryptionTable.h"
#include "Nimbet/NimbetServer/CQZSFileHelpers.h"
#include "Nimbet/NimbetServer/IQZSServiceCallContext.h"
#include "Owbglbl/ValueChecks.h"

namespace {

// Resume mode 1: the Vault is asked whether it holds an interrupted
// transfer (RESUMETYPE sent empty on the first run).
constexpr std::int32_t kResumeAsk = 1;

// Copies at most `size` bytes of `from` into `to`, the rest zero.
void CopyKeyBytes(unsigned char* to, std::size_t size, CQZGDestructableBuffer const& from) {
    // A short key is padded and a long one is cut: for a 32-byte field, 16 bytes give those 16 and
    // then 16 zeros, while 40 bytes give the first 32.
    std::memset(to, 0, size);
    std::size_t const length = std::min<std::size_t>(size, from.GetSize());
    if (length > 0)
        std::memcpy(to, static_cast<unsigned char*>(from), length);
}

// What a store and a create send alike, from the parameters' shared part.
template <class TParms>
void FillStoreInput(VqsvcFileStoreInfoNG& in, TParms const& parms, SQZGSafeDetails const& safe,
                    QZSStoreTexts& texts, FileSendParms& transfer, OpenFileRecord& open,
                    char* record, std::int64_t capacity, BINVERSIONINFO const* peer) {
    // The date text must be set before QZSFillStoreNames, which puts its address into the record.
    texts.creationDate.SetCstr(parms.CreationDate.Cstr());
    QZSFillStoreNames(in, texts, parms.SafeName.Cstr(), parms.Folder.Cstr(), parms.FileName.Cstr(),
                      transfer, record, capacity, peer, kFileObjectType);
    // Everything from here on must follow QZSFillStoreNames, since that call resets the whole
    // input record and the transfer's resume and flag fields.
    SQZGFileStoreResumeParms const& resume = parms.ResumeParms;
    SQZGFileStoreCIFSParms const& cifs = parms.CIFSParms;
    in.bOldVersionOverride = parms.OldVersionOverride ? 1 : 0;
    in.bKeepLocked = parms.KeepLocked ? 1 : 0;
    // Mode 1 sends the resume type empty, as a question. SetResume clears this again once there is
    // an answer to continue from.
    in.bEmptyResumeType = resume.ResumeMode == kResumeAsk ? 1 : 0;
    in.bStoreCheckLock = parms.StoreCheckLock ? 1 : 0;
    in.cOpenFile = parms.OpenFile ? 1 : 0;
    in.pOpenFileRecord = &open;
    in.lCifsAttributes = cifs.CIFSFileAttributes;
    in.bCifsAttributesGiven = cifs.bCIFSAttributesSet ? 1 : 0;
    in.bSmbLock = cifs.SmbLock ? 1 : 0;
    in.iSmbLockOptions = cifs.SmbLockOptions;
    in.bSmbLockOnBehalfOfGateway = cifs.SmbLockBehalfOnGw ? 1 : 0;
    in.iDirectAccessMode = parms.DirectAccessStoreMode;
    in.iScanType = GetSafeScanMode(static_cast<std::uint64_t>(safe.Options));
    in.bSkipScan = parms.bSkipLocalScan ? 1 : 0;
    in.iFileOptions = parms.FileOptions;

    transfer.bKeepResumeState = resume.ResumeAllowed();
    // Just the low byte of the Safe's options travels as flags: options 0x104 give 0x04. The
    // constructors may still change single bits afterwards.
    transfer.ucFlags = static_cast<std::uint8_t>(safe.Options & 0xFF);
}

}  // namespace

// Resets the input record and points it at the texts, the transfer and the details buffer. It
// copies the three names into texts but takes texts.creationDate as it finds it, so the caller
// sets that first. The texts, transfer and record must outlive the call.
void QZSFillStoreNames(VqsvcFileStoreInfoNG& in, QZSStoreTexts& texts, char const* safe,
                       char const* folder, char const* file, FileSendParms& transfer, char* record,
                       std::int64_t capacity, BINVERSIONINFO const* peer, std::int16_t objectType) {
    texts.safe.SetCstr(safe);
    texts.folder.SetCstr(folder);
    texts.file.SetCstr(file);
    in = VqsvcFileStoreInfoNG{};
    in.lSize = sizeof in;
    in.pszSafeName = texts.safe.Cstr();
    in.pszFolder = texts.folder.Cstr();
    in.pszFileName = texts.file.Cstr();
    in.pszCreationDate = texts.creationDate.Cstr();
    in.pTransfer = &transfer;
    in.pDetails = record;
    in.lDetailsSize = capacity;
    in.bPrepare = 1;
    // These texts have no value in a store, so they share one empty text and the wire function
    // gets an address instead of null.
    in.pCategoryIds = &texts.empty;
    in.pCategoryValues = &texts.empty;
    in.pMasterAddress = &texts.empty;
    in.pMasterUserName = &texts.empty;
    in.pMasterFingerprint = &texts.empty;
    in.pszFingerprintToOverride = "";
    QZSPrepareStoreRecord(record, static_cast<std::size_t>(capacity), peer, file, objectType);

    transfer.pFile = nullptr;  // the wire function opens what it reads
    transfer.bKeepResumeState = false;
    transfer.bResume = false;
    transfer.ullKeyMode = 1;
    transfer.ucFlags = 0;
}

// Clears the key fields in place and leaves paths, flags and lengths alone. OPENSSL_cleanse is
// used because a plain memset before the end of an object's life may be optimised away.
void QZSWipeTransfer(FileSendParms& transfer) {
    OPENSSL_cleanse(transfer.KeyBlob, sizeof transfer.KeyBlob);
    OPENSSL_cleanse(transfer.ChainingValue, sizeof transfer.ChainingValue);
    OPENSSL_cleanse(transfer.SafeKey, sizeof transfer.SafeKey);
    OPENSSL_cleanse(transfer.PreEncryptionKey, sizeof transfer.PreEncryptionKey);
}

// Prepares an ordinary store of the local file first and then, with a staging entry, lets
// SendKeptContent override the parts that differ.
CQZSVQSVCFileStore::CQZSVQSVCFileStore(IQZSServiceCallContext* manager,
                                       SQZGFileStoreParms const& parms, SQZGSafeDetails const& safe,
                                       SQZGFile* result)
    : CQZSVQSVCwithFilesListOutput(manager, MuscleString(parms.SafeName.Cstr()), result) {
    BindWire<VqsvcFileStoreInfoNG, &VQSVCFileStore>("FileStore", &m_Input);
    m_Parms = parms;
    // A store never runs in a bundle: the bundle condition stays 0.
    PrepareCallInfo(&m_Input, nullptr, true);
    m_FolderName = m_Parms.Folder;
    // Folder "Root\Docs" and file "a.txt" give "Root\Docs\a.txt".
    m_FullPath.SetCstr(
        (std::string(m_Parms.Folder.Cstr()) + "\\" + m_Parms.FileName.Cstr()).c_str());
    m_LocalFile = m_Parms.LocalFile;
    FillStoreInput(m_Input, m_Parms, safe, m_Texts, m_Transfer, m_OpenFile, m_FileRecord,
                   kFileRecordSize, VaultVersion());
    m_Input.bNoData = 1;
    m_Input.bSshKey = m_Parms.IsSSHKey ? 1 : 0;
    m_Transfer.iSourceKind = SEND_FROM_FILE;
    m_Transfer.SourcePath.SetUTF8(m_LocalFile.Cstr(), -2);
    // Content of a kind that is compressed already is never compressed again.
    if (ShouldCompressFile(m_Parms.FileName.Cstr()) == 0)
        m_Transfer.ucFlags = static_cast<std::uint8_t>(m_Transfer.ucFlags & ~SEND_FLAG_COMPRESSED);
    // Id 0 means that no kept content was asked for. For another id, m_bEntryMissing tells an
    // entry that could not be checked out from one that was never wanted.
    if (m_Parms.StagingEntryId != 0) {
        m_pEntry = GetFilesEncryptionInfo().CheckOut(
            m_pSessionTransactionsMgr->GetInstanceIdentity(), m_Parms.StagingEntryId);
        m_bEntryMissing = m_pEntry == nullptr;
        if (m_pEntry != nullptr)
            SendKeptContent(*m_pEntry);
    }
}

// Must run after the ordinary fill, whose values it replaces. The transfer borrows the entry's
// buffer, so m_pEntry has to stay alive for as long as pData is set.
void CQZSVQSVCFileStore::SendKeptContent(CQZSFileEncryptionInfo const& entry) {
    m_LocalFile = entry.LocalName;
    // The kept file as it is: the wire function neither opens, compresses
    // nor removes a prepared copy, and sends no direct-access form.
    m_Input.bPrepare = 0;
    m_Input.bEncryptionInfo = 1;
    m_Input.iDirectAccessMode = FILE_STORE_DIRECT_NEVER;
    // No resume: it would rebuild the records by encrypting them again, and
    // a broken store of the name waiting in the Vault is never continued.
    m_Transfer.bKeepResumeState = false;
    m_Transfer.iSourceKind = SEND_FROM_PATH;
    m_Transfer.SourcePath.SetUTF8(entry.LocalName.Cstr(), -2);
    m_Transfer.OffsetTableName.SetUTF8(entry.StoredName.Cstr(), -2);
    // A negative size is sent as 0, because the cast alone would turn -1 into a huge unsigned
    // length.
    m_Transfer.ullPlainLength = entry.FileSize > 0 ? static_cast<std::uint64_t>(entry.FileSize) : 0;
    m_Transfer.bPreEncrypted = true;
    // The copy below takes its length from the target, so the build stops if the two key blocks
    // ever differ in size.
    static_assert(sizeof m_Transfer.PreEncryptionKey == sizeof entry.EncryptionInfo);
    std::memcpy(m_Transfer.PreEncryptionKey, entry.EncryptionInfo,
                sizeof m_Transfer.PreEncryptionKey);
    m_Transfer.pData = reinterpret_cast<char const*>(entry.Fill);
    m_Transfer.lLength = static_cast<std::int64_t>(entry.FillLength);
    // The flag follows how the entry was kept, not the Safe's options or the file's name, because
    // the content is sent as it lies there.
    if (entry.bCompressed) {
        m_Transfer.ucFlags = static_cast<std::uint8_t>(m_Transfer.ucFlags | SEND_FLAG_COMPRESSED);
        m_Transfer.CompressedName = m_Transfer.SourcePath;
    } else {
        m_Transfer.ucFlags = static_cast<std::uint8_t>(m_Transfer.ucFlags & ~SEND_FLAG_COMPRESSED);
    }
}

// Handles both outcomes: after a successful store ProcessOutput has already emptied m_pEntry, so
// an entry still held here belongs to a call that did not store it.
CQZSVQSVCFileStore::~CQZSVQSVCFileStore() {
    OPENSSL_cleanse(&m_Resume, sizeof m_Resume);
    // The compressed copy a broken run kept for its resume: once the call
    // ends nothing can take it up. A kept entry's files are the entry's.
    if (m_Input.bPrepare != 0)
        RemoveStorePreparedFiles(&m_Transfer);
    QZSWipeTransfer(m_Transfer);
    // Not stored: the entry goes back for another try.
    if (m_pEntry != nullptr)
        GetFilesEncryptionInfo().PutBack(m_pSessionTransactionsMgr->GetInstanceIdentity(),
                                         m_Parms.StagingEntryId, std::move(m_pEntry));
}

// Prepares this object for another run that continues a broken transfer, with the key, vector and
// record count the Vault gave. The count is the number of records already stored; a negative one
// becomes 0.
void CQZSVQSVCFileStore::SetResume(SQZGFileTransferDetails const& details) {
    CopyKeyBytes(m_Resume.KeyMaterial, sizeof m_Resume.KeyMaterial, details.FileKey);
    CopyKeyBytes(m_Resume.InitialVector, sizeof m_Resume.InitialVector, details.ResumeIV);
    m_Resume.ullRecordsStored =
        details.nRecordsCount > 0 ? static_cast<std::uint64_t>(details.nRecordsCount) : 0;
    // m_Resume is a member, so the address stays good for the whole run. The resume type is no
    // longer empty now that there is something to resume.
    m_Input.pResumeInfo = &m_Resume;
    m_Input.bEmptyResumeType = 0;
    m_Transfer.bResume = true;
    m_Transfer.bKeepResumeState = true;
    // The result of the earlier run must not linger, since ProcessOutput decides by m_Rc whether
    // the entry was stored.
    m_Rc = 0;
}

// Whether the entry is released depends on m_Rc and not on the conversion: once the Vault has the
// file, the kept copy is used up even if its record could not be converted.
long CQZSVQSVCFileStore::ProcessOutput() {
    long const converted = ConvertFileRecord();
    if (m_Rc == 0 && m_pEntry != nullptr) {
        // Stored: the kept content is used up, its files go with it.
        GetFilesEncryptionInfo().Release(m_pSessionTransactionsMgr->GetInstanceIdentity(),
                                         m_Parms.StagingEntryId);
        // These fields point into the entry's buffer, so they are cleared before the entry is let
        // go.
        m_Transfer.pData = nullptr;
        m_Transfer.lLength = 0;
        m_pEntry.reset();
    }
    return converted;
}

// Unlike a store, a create passes its bundle parameters on and has no local source. The file
// starts empty, and its open-file record goes to the handle for later writes.
CQZSVQSVCFileCreate::CQZSVQSVCFileCreate(IQZSServiceCallContext* manager,
                                         SQZGFileCreateParms const& parms,
                                         SQZGSafeDetails const& safe, SQZGFile* result,
                                         SQZGFileHandle* handle)
    : CQZSVQSVCwithFilesListOutput(manager, MuscleString(parms.SafeName.Cstr()), result),
      m_pHandle(handle) {
    BindWire<VqsvcFileStoreInfoNG, &VQSVCFileStore>("FileStore", &m_Input);
    m_Parms = parms;
    PrepareCallInfo(&m_Input, &m_Parms.BundleParms, true);
    m_FolderName = m_Parms.Folder;
    m_FullPath.SetCstr(
        (std::string(m_Parms.Folder.Cstr()) + "\\" + m_Parms.FileName.Cstr()).c_str());
    FillStoreInput(m_Input, m_Parms, safe, m_Texts, m_Transfer, m_OpenFile, m_FileRecord,
                   kFileRecordSize, VaultVersion());
    m_Input.bNoData = 0;
    m_Input.bSshKey = 0;
    m_Transfer.iSourceKind = SEND_EMPTY;
}

CQZSVQSVCFileCreate::~CQZSVQSVCFileCreate() {
    QZSWipeTransfer(m_Transfer);
    // The token has been copied to the handle by now if the call succeeded; this clears the
    // object's own copy.
    OPENSSL_cleanse(m_OpenFile.Token, sizeof m_OpenFile.Token);
}

// The handle may be null, and it is left untouched when the call failed.
long CQZSVQSVCFileCreate::ProcessOutput() {
    long const converted = ConvertFileRecord();
    if (m_Rc == 0 && m_pHandle != nullptr)
        m_pHandle->SetOpenFileTokenRecord(m_OpenFile);
    return converted;
}
