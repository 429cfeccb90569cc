#include "MultiPlatClient/VQSVCFileStore.h"

#include "Cryptolib/vqcrypto_hash.h"
#include "MultiPlatClient/CommMessages.h"
#include "MultiPlatClient/Comm_server_block.h"
#include "MultiPlatClient/ReceiveFile.h"
#include "MultiPlatClient/SendFile.h"
#include "MultiPlatClient/UITSServ.h"
#include "MultiPlatClient/VQSVCFileFetch.h"
#include "MultiPlatClient/VQSVCFrame.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NFileHelpers.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/VQSVCKeyWords.h"
#include "Owbglbl/VaultNameValidity.h"
#include "OwbglblWire/CompressedFiles.h"
#include "contentscan/ContentScan.h"
#include "vqserv/VaultProtocol/QZVOutputFileRecords.h"

#include <openssl/crypto.h>
#include <strings.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr char kCannotOpen[] = "Morvane cannot open file %s to write to the Workspace";
constexpr char kCannotResume[] =
    "Cannot resume the file store.\nTry to store the file again and choose not to resume it.";
constexpr char kBlockModeScan[] =
    "Scanning Type requested is not supported when working in block mode, Use Text Only scan.";
constexpr char kFileSystemError[] = "File system error %d on file %s";
constexpr char kNeedsTransfer[] = "The file store needs its transfer record and details buffer.";

constexpr int kResultCannotOpen = 2;
constexpr int kResultResumeFailed = 3;
constexpr int kObjectTypePassword = 1;
constexpr std::int64_t kPaddedPasswordObject = 500;
constexpr std::int64_t kDefaultCifsAttributes = 496;
constexpr int kScanVirusFree = 1;
constexpr std::uint32_t kScanFailureBit = 0x80000000u;

std::int64_t CountPictures(UITSOutput const& answer) {
    return answer.lLength / 40;
}

enum : std::size_t { kRetrievePicture, kStagingData, kPutStagingData, kStorePicture, kPictures };

constexpr ServiceFunction kReplayFetchPicture =
    &VQSVCReplay<VqsvcFileFetchPictureInfoNG, &VQSVCFileFetchPicture>;
constexpr ServiceFunction kReplayStorePicture =
    &VQSVCReplay<VqsvcFileStorePictureInfoNG, &VQSVCFileStorePicture>;

const VQSVCRow kPictureServices[] = {
    {.pfnReplay = kReplayFetchPicture,
     .szService = "RetrievePictureServ",
     .lServiceId = 78,
     .uiFlags = VQSVC_ROW_LEGACY},
    {.pfnReplay = kReplayFetchPicture,
     .szService = "GetStagingAreaDataServ",
     .lServiceId = 83,
     .uiFlags = VQSVC_ROW_LEGACY},
    {.pfnReplay = kReplayStorePicture,
     .szService = "PutStagingAreaDataServ",
     .lServiceId = 84,
     .uiFlags = VQSVC_ROW_LEGACY},
    {.pfnReplay = kReplayStorePicture,
     .szService = "StorePictureServ",
     .lServiceId = 79,
     .uiFlags = VQSVC_ROW_LEGACY},
    {.pfnReplay = &VQSVCReplay<VqsvcFilePicturesListInfoNG, &VQSVCFilePicturesList>,
     .szService = "KnownUsersPictureList",
     .lServiceId = 81,
     .eHandover = VQSVCHandover::List,
     .pfnCount = &CountPictures,
     .uiFlags = VQSVC_ROW_LEGACY},
};

const VQSVCRow kStoreRow = {.pfnReplay = &VQSVCReplay<VqsvcFileStoreInfoNG, &VQSVCFileStore>,
                            .szService = "PutFile",
                            .lServiceId = 21,
                            .uiFlags = VQSVC_ROW_EXCEPTION_CODE};

char const* YesNo(std::int64_t flag) {
    return flag != 0 ? "Y" : "N";
}

bool StartsWithCaseless(char const* text, char const* prefix) {
    return strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

// The break of a transfer that a resume may continue.
bool IsRetryText(char const* text) {
    return (StartsWithCaseless(text, "OWBCM") && !StartsWithCaseless(text, "OWBCM042S")) ||
           StartsWithCaseless(text, "OWBPE267E");
}

bool IsZero(unsigned char const* bytes, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

bool IsOldVault(Comm_server_block* block) {
    return BinVersionIsLess(GetCommBlockVaultVersion(block), &VERSION_1_60) != 0;
}

int CannotOpenLocal(Comm_server_block* block, CQZGI18NString const& path) {
    std::string const text = path.GetUTF8();
    SetCommErrorText(block, kCannotOpen, text.c_str());
    return kResultCannotOpen;
}

// Records per send in the low 16 bits and the fetch direction's records per
// chunk in the high 16 bits.
std::int64_t FetchRecordsPerSend(Comm_server_block const* block) {
    return (block->lTransferCounts[0] & 0xFFFF) | ((block->lTransferCounts[1] & 0xFFFF) << 16);
}

class FileStore {
public:
    FileStore(VQSVCInfoSTC* info, VqsvcFileStoreInfoNG* input)
        : m_pInfo(info), m_pBlock(info->pCommBlock), m_pInput(input), m_pParms(input->pTransfer) {}
    FileStore(FileStore const&) = delete;
    FileStore& operator=(FileStore const&) = delete;
    ~FileStore() {
        if (!m_Padded.empty())
            OPENSSL_cleanse(m_Padded.data(), m_Padded.size());
    }

    int Run();

private:
    void ReadObjectType();
    void PadPasswordObject();
    int Scan();
    void DecideDirectAccess();
    int OpenLocalFile();
    int PrepareResume();
    int RebuildOverPrepared(std::uint64_t records, unsigned char const* iv,
                            unsigned char const* key);
    int RebuildOverLocalFile(std::uint64_t records, unsigned char const* iv,
                             unsigned char const* key);
    void WriteRequest(VQSVCRequest& request);
    int CallLoop();
    int Finish(int result);
    int CannotOpen(CQZGI18NString const& path);
    void CloseLocalFile();
    bool IsEmptyStore() const { return m_pParms->iSourceKind == SEND_EMPTY; }

    VQSVCInfoSTC* m_pInfo;
    Comm_server_block* m_pBlock;
    VqsvcFileStoreInfoNG* m_pInput;
    FileSendParms* m_pParms;
    std::int64_t m_lObjectType = 0;
    std::vector<char> m_Padded;  // the 500-byte copy of a short password object
    char const* m_pCallerData = nullptr;
    std::int64_t m_lCallerLength = 0;
    bool m_bResumeCapable = false;
    bool m_bResumeAllowed = false;
    bool m_bDirectAccess = false;
    bool m_bOpenedLocal = false;
    bool m_bResumeSetByRetry = false;
};

int FileStore::Run() {
    if (m_pParms == nullptr || m_pInput->pDetails == nullptr || m_pInput->lDetailsSize <= 0) {
        SetCommErrorText(m_pBlock, "%s", kNeedsTransfer);
        return -1;
    }
    m_bResumeCapable = BinVersionIsLess(GetCommBlockVaultVersion(m_pBlock), &VERSION_1_60) == 0;
    m_pCallerData = m_pParms->pData;
    m_lCallerLength = m_pParms->lLength;
    ReadObjectType();
    PadPasswordObject();
    int result = 0;
    if (m_pInput->bSkipScan == 0)
        result = Scan();
    if (result == 0) {
        DecideDirectAccess();
        // Resume bookkeeping.
        m_bResumeAllowed = m_pParms->bKeepResumeState;
        if (!m_bResumeAllowed)
            m_pParms->bResume = false;
        if (IsEmptyStore()) {
            m_pParms->bResume = false;
            m_pParms->bKeepResumeState = false;
            m_bResumeAllowed = false;
            m_pInput->bNoData = 0;
        }
        // An old Vault keeps no transfer details to resume from.
        if (!m_bResumeCapable)
            m_pParms->bResume = false;
        if (m_pParms->iSourceKind == SEND_FROM_FILE)
            result = OpenLocalFile();
    }
    if (result == 0 && m_pParms->bResume)
        result = PrepareResume();
    if (result == 0)
        result = CallLoop();
    return Finish(result);
}

void FileStore::ReadObjectType() {
    FilesListOutputNG file;
    file.LoadHostForm(GetCommBlockVaultVersion(m_pBlock), m_pInput->pDetails,
                      static_cast<std::uint64_t>(m_pInput->lDetailsSize));
    m_lObjectType = file.GetNumber("ObjectType");
}

// A short password object goes out as 500 bytes, zero-padded (a single
// zero byte stays as it is).
void FileStore::PadPasswordObject() {
    FileSendParms* parms = m_pParms;
    if (parms->iSourceKind != SEND_FROM_MEMORY || m_lObjectType != kObjectTypePassword ||
        parms->pData == nullptr || parms->lLength < 0 || parms->lLength >= kPaddedPasswordObject)
        return;
    if (parms->lLength == 1 && parms->pData[0] == '\0')
        return;
    m_Padded.assign(static_cast<std::size_t>(kPaddedPasswordObject), '\0');
    std::memcpy(m_Padded.data(), parms->pData, static_cast<std::size_t>(parms->lLength));
    parms->pData = m_Padded.data();
    parms->lLength = kPaddedPasswordObject;
}

int FileStore::Scan() {
    FileSendParms const* parms = m_pParms;
    int const scanType = m_pInput->iScanType;
    if (IsEmptyStore() && scanType == kScanVirusFree) {
        SetCommErrorText(m_pBlock, "%s", kBlockModeScan);
        return -1;
    }
    int character = -1;
    long long offset = -1;
    std::uint32_t code = 0;
    std::string const localPath = parms->SourcePath.GetUTF8();
    if (parms->iSourceKind == SEND_FROM_MEMORY) {
        // The caller's own bytes, bounded by their length.
        std::size_t length = m_lCallerLength > 0 ? static_cast<std::size_t>(m_lCallerLength) : 0;
        if (m_pCallerData != nullptr && m_lObjectType == kObjectTypePassword)
            length = strnlen(m_pCallerData, length);
        code = ScanFileForStore(
            localPath.c_str(),
            reinterpret_cast<unsigned char const*>(m_pCallerData != nullptr ? m_pCallerData : ""),
            length, scanType, 0, &character, &offset, m_pInfo->pUIContext, m_pBlock, -1, 0);
    } else if (IsEmptyStore()) {
        static unsigned char const kNothing[1] = {0};
        code = ScanFileForStore(m_pInput->pszFileName, kNothing, 0, scanType, 0, &character,
                                &offset, m_pInfo->pUIContext, m_pBlock, -1, 0);
        if (code == SCAN_OPEN_FAILED)
            code = 0;
    } else {
        code = ScanFileForStore(localPath.c_str(), nullptr, 0, scanType, 0, &character, &offset,
                                m_pInfo->pUIContext, m_pBlock, -1, 0);
    }
    if ((code & kScanFailureBit) == 0 && code != 0x03040001u && code != 0x03040002u)
        return 0;
    FormatScanError(code, 1, scanType, character, offset, m_pBlock->szErrorText,
                    sizeof m_pBlock->szErrorText, m_pInput->pszFileName);
    return -1;
}

void FileStore::DecideDirectAccess() {
    switch (m_pInput->iDirectAccessMode) {
        case FILE_STORE_DIRECT_NEVER:
            m_bDirectAccess = false;
            break;
        case FILE_STORE_DIRECT_ALWAYS:
            m_bDirectAccess = true;
            break;
        default:
            m_bDirectAccess = m_pParms->bDirectAccessPossible && m_pInput->pszFileName != nullptr &&
                              IsFileNameDirectAccessAllowed(m_pInput->pszFileName) != 0;
            break;
    }
    if (m_bDirectAccess)
        m_pParms->ucFlags = static_cast<std::uint8_t>(m_pParms->ucFlags & ~SEND_FLAG_COMPRESSED);
}

int FileStore::CannotOpen(CQZGI18NString const& path) {
    return CannotOpenLocal(m_pBlock, path);
}

int FileStore::OpenLocalFile() {
    FileSendParms* parms = m_pParms;
    bool const compress = (parms->ucFlags & SEND_FLAG_COMPRESSED) != 0;
    if (m_pInput->bPrepare != 0) {
        parms->pFile = I18NFileOpen(parms->SourcePath, "rb");
        if (parms->pFile == nullptr)
            return CannotOpen(parms->SourcePath);
        m_bOpenedLocal = true;
        if (m_bResumeAllowed && !parms->CompressedName.IsEmpty() &&
            I18NFileExists(parms->CompressedName)) {
            // The prepared file of an interrupted store is reused.
            CQZGI18NString suffix;
            suffix.SetAscii(".ot", -2);
            parms->OffsetTableName = parms->CompressedName;
            parms->OffsetTableName.Append(suffix);
            return 0;
        }
        return CompressFileForStore(m_pBlock, parms) == 0 ? 0 : -1;
    }
    if (compress)
        return 0;
    // Without preparation the content is the prepared file (the local file
    // when there is none).
    CQZGI18NString const& path =
        parms->CompressedName.IsEmpty() ? parms->SourcePath : parms->CompressedName;
    parms->pFile = I18NFileOpen(path, "rb");
    if (parms->pFile == nullptr)
        return CannotOpen(path);
    m_bOpenedLocal = true;
    return 0;
}

int FileStore::PrepareResume() {
    FileSendParms* parms = m_pParms;
    FileStoreResumeInfo const* resume = m_pInput->pResumeInfo;
    if (resume == nullptr) {
        SetCommErrorText(m_pBlock, "%s", kCannotResume);
        return -1;
    }
    if (!IsZero(parms->ChainingValue, sizeof parms->ChainingValue) &&
        parms->pDigestState != nullptr) {
        // An earlier attempt of this store left its state.
    } else {
        bool const compressed = (parms->ucFlags & SEND_FLAG_COMPRESSED) != 0;
        int const rebuilt = compressed
                                ? RebuildOverPrepared(resume->ullRecordsStored,
                                                      resume->InitialVector, resume->KeyMaterial)
                                : RebuildOverLocalFile(resume->ullRecordsStored,
                                                       resume->InitialVector, resume->KeyMaterial);
        if (rebuilt != 0)
            return rebuilt;
    }
    std::memcpy(parms->KeyBlob, resume->KeyMaterial, sizeof parms->KeyBlob);
    parms->ullRecordsDone = resume->ullRecordsStored;
    return 0;
}

int FileStore::RebuildOverPrepared(std::uint64_t records, unsigned char const* iv,
                                   unsigned char const* key) {
    FileSendParms* parms = m_pParms;
    std::int64_t const prepared = I18NGetFileSize(parms->CompressedName);
    if (prepared < 0) {
        int const error = errno;
        std::string const path = parms->CompressedName.GetUTF8();
        CloseLocalFile();
        RemoveStorePreparedFiles(parms);
        SetCommErrorText(m_pBlock, kFileSystemError, error, path.c_str());
        return -1;
    }
    std::int64_t const table = I18NGetFileSize(parms->OffsetTableName);
    std::int64_t total = prepared + (table > 0 ? table : 0);
    if (total <= 0)
        total = 100;
    std::string const path = parms->CompressedName.GetUTF8();
    int const rebuilt =
        RebuildStoreResumeState(path.c_str(), records, false, iv, parms, key, total, false,
                                GetCommBlockVaultVersion(m_pBlock), GetVaultFeatureLevel(m_pBlock),
                                m_pBlock->iSymmetricAlgorithm, m_pBlock->szErrorText);
    if (rebuilt == 0)
        return 0;
    RemoveStorePreparedFiles(parms);
    if (rebuilt == 1) {
        SetCommErrorText(m_pBlock, "%s", kCanceledByUser);
        return -1;
    }
    return kResultResumeFailed;
}

int FileStore::RebuildOverLocalFile(std::uint64_t records, unsigned char const* iv,
                                    unsigned char const* key) {
    FileSendParms* parms = m_pParms;
    CloseLocalFile();
    std::int64_t total = I18NGetFileSize(parms->SourcePath);
    if (total <= 0)
        total = 100;
    std::string const path = parms->SourcePath.GetUTF8();
    int const rebuilt =
        RebuildStoreResumeState(path.c_str(), records, false, iv, parms, key, total, false,
                                GetCommBlockVaultVersion(m_pBlock), GetVaultFeatureLevel(m_pBlock),
                                m_pBlock->iSymmetricAlgorithm, m_pBlock->szErrorText);
    if (rebuilt == 1) {
        SetCommErrorText(m_pBlock, "%s", kCanceledByUser);
        return -1;
    }
    if (rebuilt != 0)
        return kResultResumeFailed;
    if (parms->iSourceKind == SEND_FROM_FILE) {
        parms->pFile = I18NFileOpen(parms->SourcePath, "rb");
        if (parms->pFile == nullptr)
            return CannotOpen(parms->SourcePath);
        m_bOpenedLocal = true;
    }
    return 0;
}

void FileStore::WriteRequest(VQSVCRequest& request) {
    QZVServiceInParms& p = request.Parms();
    VqsvcFileStoreInfoNG* in = m_pInput;
    FileSendParms const* parms = m_pParms;
    BINVERSIONINFO const* version = request.Version();
    p.AddParm(VQSVCKEYWORD_ID_SAFENAME, in->pszSafeName);
    p.AddPathParm(VQSVCKEYWORD_ID_FILENAME, in->pszFolder, in->pszFileName);
    p.AddLongParm(VQSVCKEYWORD_ID_CHECKVIRUS, in->iScanType);
    if (m_bResumeCapable) {
        char const* resumeType = "N";
        if (m_bResumeAllowed && in->bEmptyResumeType != 0)
            resumeType = "";
        else if (parms->bResume && parms->ullRecordsDone > 0)
            resumeType = "Y";
        p.AddParm(VQSVCKEYWORD_ID_RESUMETYPE, resumeType);
    }
    p.AddLongParm(VQSVCKEYWORD_ID_OBJECTTYPE, m_lObjectType);
    p.AddParm(VQSVCKEYWORD_ID_CREATIONDATE, in->pszCreationDate);
    p.AddParm(VQSVCKEYWORD_ID_OLDVERSIONOVERRIDE, YesNo(in->bOldVersionOverride));
    p.AddParm(VQSVCKEYWORD_ID_KEEPLOCKED, YesNo(in->bKeepLocked));
    p.AddParm(VQSVCKEYWORD_ID_STORE_CHECK_LOCK, YesNo(in->bStoreCheckLock));
    if (m_bResumeCapable) {
        if (parms->bResume)
            p.AddLongParm(VQSVCKEYWORD_ID_RESUME_FROM_RECORD,
                          static_cast<std::int64_t>(parms->ullRecordsDone));
        else
            p.AddParm(VQSVCKEYWORD_ID_RESUME_FROM_RECORD, "0");
        p.AddVersionParm(VQSVCKEYWORD_ID_NUMRECORDSPERSEND, m_pBlock->lTransferCounts[0],
                         m_pBlock->lTransferCounts[3]);
        p.AddParm(VQSVCKEYWORD_ID_CREATEEMPTYFILE, YesNo(IsEmptyStore() ? 1 : 0));
        p.AddParm(VQSVCKEYWORD_ID_OPENFILE, YesNo(in->cOpenFile));
    }
    if (BinVersionIsLess(version, &VERSION_2_50) == 0) {
        if (in->bCifsAttributesGiven == 0)
            in->lCifsAttributes = kDefaultCifsAttributes;
        p.AddLongParm(VQSVCKEYWORD_ID_CIFSFILEATTRIBUTES, in->lCifsAttributes);
    }
    p.AddParm(VQSVCKEYWORD_ID_SMBLOCK, YesNo(in->bSmbLock));
    p.AddLongParm(VQSVCKEYWORD_ID_SMBLOCKOPTIONS, static_cast<std::uint32_t>(in->iSmbLockOptions));
    p.AddParm(VQSVCKEYWORD_ID_SMBLOCKBEHALFONGW, YesNo(in->bSmbLockOnBehalfOfGateway));
    p.AddParm(VQSVCKEYWORD_ID_DIRECTACCESSSTORE, YesNo(m_bDirectAccess ? 1 : 0));
    p.AddParm(VQSVCKEYWORD_ID_ISSSHKEY, YesNo(in->bSshKey));
    p.AddLongParm(VQSVCKEYWORD_ID_FILE_OPTIONS, in->iFileOptions);
    VQSVCAddI18N(p, VQSVCKEYWORD_ID_FILESTORECATEGORIESIDS, in->pCategoryIds);
    VQSVCAddI18N(p, VQSVCKEYWORD_ID_FILESTORECATEGORIESVALUES, in->pCategoryValues);
    p.AddLongParm(VQSVCKEYWORD_ID_FILESTOREHASH, in->lFileHash);
    VQSVCAddI18N(p, VQSVCKEYWORD_ID_FILESTOREMASTERADDRESS, in->pMasterAddress);
    VQSVCAddI18N(p, VQSVCKEYWORD_ID_FILESTOREMASTERUSERNAME, in->pMasterUserName);
    p.AddParm(VQSVCKEYWORD_ID_ACCOUNT_CASE_SENSITIVE, YesNo(in->bAccountCaseSensitive));
    p.AddParm(VQSVCKEYWORD_ID_FINGERPRINTTOOVERRIDE, in->pszFingerprintToOverride);
    VQSVCAddI18N(p, VQSVCKEYWORD_ID_FILESTOREMASTERFINGERPRINT, in->pMasterFingerprint);
}

int FileStore::CallLoop() {
    FileSendParms* parms = m_pParms;
    parms->bDirectAccessStore = m_bDirectAccess;
    bool const withData = !IsEmptyStore() && (m_bResumeCapable || m_pInput->bNoData == 0);
    for (;;) {
        std::uint64_t const start = m_bResumeAllowed && parms->bResume ? parms->ullRecordsDone : 0;
        VQSVCCallArgs args;
        if (withData) {
            args.pfnComm = &SendFileCommFunction;
            args.pCommData = parms;
        }
        args.after = [this](Comm_server_block* block, UITSOutput& answer) {
            return VQSVCCopyToCallerBuffer(block, kStoreRow.szService, answer.pData, answer.lLength,
                                           m_pInput->pDetails, m_pInput->lDetailsSize);
        };
        int const result = VQSVCCall(
            m_pInfo, kStoreRow,
            [this](VQSVCRequest& request) {
                WriteRequest(request);
                return true;
            },
            args);
        if (result == 0 || !m_bResumeCapable || !m_bResumeAllowed ||
            !IsRetryText(m_pBlock->szErrorText) ||
            IsTransferErrorPE278Code1(m_pBlock->szErrorText) != 0 || parms->ullRecordsDone <= start)
            return result;
        // Again, from the last record the Vault acknowledged.
        if (!parms->bResume)
            m_bResumeSetByRetry = true;
        parms->bResume = true;
    }
}

void FileStore::CloseLocalFile() {
    if (m_bOpenedLocal && m_pParms->pFile != nullptr)
        std::fclose(m_pParms->pFile);
    if (m_bOpenedLocal)
        m_pParms->pFile = nullptr;
    m_bOpenedLocal = false;
}

int FileStore::Finish(int result) {
    FileSendParms* parms = m_pParms;
    parms->pData = m_pCallerData;
    parms->lLength = m_lCallerLength;
    if (m_pInput->bPrepare != 0 &&
        (result == 0 || IsTransferErrorPE278Code1(m_pBlock->szErrorText) == 0))
        RemoveStorePreparedFiles(parms);
    if (parms->pDigestState != nullptr) {
        VQCRYPTO_STATUS const code = vqcrypto_hash_shutdown(&parms->pDigestState);
        if (code != 0) {
            SetCommErrorText(m_pBlock, kOWBCM027S, static_cast<int>(code), 10);
            CloseLocalFile();
            return kResultResumeFailed;
        }
    }
    OPENSSL_cleanse(parms->ChainingValue, sizeof parms->ChainingValue);
    if (m_bResumeSetByRetry)
        parms->bResume = false;
    CloseLocalFile();
    return result;
}

}  // namespace

int VQSVCFileStore(VQSVCInfoSTC* info, VqsvcFileStoreInfoNG* input) {
    FileStore store(info, input);
    return store.Run();
}

int VQSVCFileFetchPicture(VQSVCInfoSTC* info, VqsvcFileFetchPictureInfoNG* input) {
    Comm_server_block* block = info->pCommBlock;
    FileReceiveParms* parms = input->pTransfer;
    if (parms == nullptr) {
        SetCommErrorText(block, "%s", "The picture fetch needs its transfer record.");
        return -1;
    }
    parms->bResume = false;
    parms->bKeepResumeState = false;
    parms->pFile = I18NFileOpen(parms->TargetPath, "wb");
    if (parms->pFile == nullptr)
        return CannotOpenLocal(block, parms->TargetPath);
    bool const old = IsOldVault(block);
    bool const staged = input->bStagingArea != 0 && old;
    VQSVCCallArgs args;
    if (!staged) {
        args.pfnComm = &ReceiveFileCommFunction;
        args.pCommData = parms;
    }
    int result = VQSVCCall(
        info, kPictureServices[kRetrievePicture],
        [input, old](VQSVCRequest& request) {
            request.Utf8(VQSVCKEYWORD_ID_USERNAME, input->pUserName);
            request.Text(VQSVCKEYWORD_ID_STAGINGAREA, YesNo(input->bStagingArea));
            if (!old) {
                request.Text(VQSVCKEYWORD_ID_RESUME_FROM_RECORD, "0");
                request.Number(VQSVCKEYWORD_ID_NUMRECORDSPERSEND,
                               FetchRecordsPerSend(request.Block()));
            }
            return true;
        },
        args);
    if (result == 0 && staged) {
        // The staged picture comes with a request of its own, whose pairs
        // are counted from zero again.
        VQSVCCallArgs data;
        data.pfnComm = &ReceiveFileCommFunction;
        data.pCommData = parms;
        result = VQSVCCall(
            info, kPictureServices[kStagingData],
            [](VQSVCRequest& request) {
                request.Text(VQSVCKEYWORD_ID_RESUME_FROM_RECORD, "0");
                return true;
            },
            data);
    }
    if (result == 0 && parms->bCompressed && DecompressFetchedFile(block, parms) != 0)
        result = -1;
    std::fclose(parms->pFile);
    parms->pFile = nullptr;
    return result == 0 ? 0 : -1;
}

int VQSVCFileStorePicture(VQSVCInfoSTC* info, VqsvcFileStorePictureInfoNG* input) {
    Comm_server_block* block = info->pCommBlock;
    FileSendParms* parms = input->pTransfer;
    if (parms == nullptr) {
        SetCommErrorText(block, "%s", "The picture store needs its transfer record.");
        return -1;
    }
    parms->bResume = false;
    parms->bKeepResumeState = false;
    parms->pTrailer = nullptr;
    parms->pFile = I18NFileOpen(parms->SourcePath, "rb");
    if (parms->pFile == nullptr)
        return CannotOpenLocal(block, parms->SourcePath);
    bool const old = IsOldVault(block);
    bool const staged = input->bStagingArea != 0 && old;
    int result = CompressFileForStore(block, parms);
    if (result == 0 && staged) {
        VQSVCCallArgs data;
        data.pfnComm = &SendFileCommFunction;
        data.pCommData = parms;
        result = VQSVCCall(
            info, kPictureServices[kPutStagingData],
            [](VQSVCRequest& request) {
                request.Text(VQSVCKEYWORD_ID_RESUME_FROM_RECORD, "0");
                request.Text(VQSVCKEYWORD_ID_OVERRIDE_STAGINGAREA, "Y");
                return true;
            },
            data);
        RemoveStorePreparedFiles(parms);
    }
    if (result == 0) {
        VQSVCCallArgs args;
        if (!staged) {
            args.pfnComm = &SendFileCommFunction;
            args.pCommData = parms;
        }
        result = VQSVCCall(
            info, kPictureServices[kStorePicture],
            [input, old](VQSVCRequest& request) {
                request.Utf8(VQSVCKEYWORD_ID_USERNAME, input->pUserName);
                request.Text(VQSVCKEYWORD_ID_STAGINGAREA, YesNo(input->bStagingArea));
                if (!old)
                    request.Number(VQSVCKEYWORD_ID_NUMRECORDSPERSEND,
                                   request.Block()->lTransferCounts[3] & 0xFFFF);
                return true;
            },
            args);
        RemoveStorePreparedFiles(parms);
    }
    std::fclose(parms->pFile);
    parms->pFile = nullptr;
    return result == 0 ? 0 : -1;
}

int VQSVCFilePicturesList(VQSVCInfoSTC* info, VqsvcFilePicturesListInfoNG* input) {
    return VQSVCCall(info, kPictureServices[kPictures], [](VQSVCRequest&) { return true; },
                     {.pList = input->pOutput});
}
