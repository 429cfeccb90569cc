/*
 * Fetches one file of a Safe and carries it through to where the caller wants it. VQSVCFileFetch
 * puts a FileFetch on the stack, and its Run takes the steps in a fixed order: prepare the
 * transfer record, hash the Safe key, exchange the request, put the file in place, scan it and
 * clean up. The steps share the caller's transfer record, the answer kept in m_Answer and a few
 * flags, so a later step relies on what an earlier one left there. A step returns 0 to let the
 * next one start, and once the inputs are accepted Finish runs after success and failure alike.
 */
#include "MultiPlatClient/VQSVCFileFetch.h"

#include "Cryptolib/vqcrypto_hash.h"
#include "Cryptolib/vqcrypto_sym.h"
#include "MultiPlatClient/CommConnections.h"
#include "MultiPlatClient/CommMessages.h"
#include "MultiPlatClient/Comm_server_block.h"
#include "MultiPlatClient/ReceiveFile.h"
#include "MultiPlatClient/UICallbacks.h"
#include "MultiPlatClient/UITSServ.h"
#include "MultiPlatClient/VQSVCFiles.h"
#include "MultiPlatClient/VQSVCFrame.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NFileHelpers.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/VQSVCKeyWords.h"
#include "Owbglbl/HexConversion.h"
#include "Owbglbl/TaggedAlloc.h"
#include "OwbglblWire/CompressedFiles.h"
#include "contentscan/ContentScan.h"
#include "vqserv/VaultProtocol/QZVOutputFileRecords.h"

#include <openssl/crypto.h>
#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

constexpr char kCannotResume[] =
    "Cannot resume the file retrieval.\nTry to retrieve the file again.";
constexpr char kCannotOpenTarget[] = "Morvane cannot open file %s to write to the Workspace";
constexpr char kOWBCM088E[] =
    "OWBCM088E Retrieve file failed.\nUnable to copy file to destination (Diagnostic "
    "information: %d, %d).\n";
constexpr char kNeedsTransfer[] = "The file fetch needs its transfer record and details buffer.";

constexpr int kResultCannotOpen = 2;
constexpr int kResultCannotResume = 3;
constexpr int kObjectTypePassword = 1;

// These values index kFetchServices, so their order must match the order of its rows.
enum : std::size_t { kGetFile, kGetStagingAreaData };

constexpr ServiceFunction kFetch = &VQSVCReplay<VqsvcFileFetchInfoNG, &VQSVCFileFetch>;

// Exchange recognises the staging request by the address of its row, so rows have to be passed as
// references into this array and not as copies.
const VQSVCRow kFetchServices[] = {
    {.pfnReplay = kFetch,
     .szService = "GetFile",
     .lServiceId = 20,
     .uiFlags = VQSVC_ROW_EXCEPTION_CODE},
    {.pfnReplay = kFetch,
     .szService = "GetStagingAreaDataServ",
     .lServiceId = 83,
     .uiFlags = VQSVC_ROW_EXCEPTION_CODE},
};

char const* YesNo(std::int64_t flag) {
    return flag != 0 ? "Y" : "N";
}

char const* ForceFetchLetter(std::int32_t mode) {
    return mode == 1 ? "Y" : mode == 2 ? "E" : "N";
}

// A mode without a case of its own goes out as "D", not "N": 2 and 3 both give "D".
char const* LockOnFetchLetter(std::int32_t mode) {
    switch (mode) {
        case 0:
            return "N";
        case 1:
            return "Y";
        case 4:
            return "E";
        default:
            return "D";
    }
}

// Only as many characters as the prefix has are compared. A text shorter than the prefix differs
// at its end and is simply no match.
bool StartsWithCaseless(char const* text, char const* prefix) {
    return strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

// The break of a transfer that a resume may continue.
bool IsRetryText(char const* text) {
    // One code of the OWBCM family is taken out: a text starting with "OWBCM088E" counts as a
    // break, one starting with "OWBCM042S" does not.
    return (StartsWithCaseless(text, "OWBCM") && !StartsWithCaseless(text, "OWBCM042S")) ||
           StartsWithCaseless(text, "OWBPE266E");
}

}  // namespace

// The chunk is looked for in the high half of the first count, then in the low half of the second,
// and at last falls back to the send count. With 0x00000010 in the first count and 8 in the
// second, the result is 0x00080010; with 0 in the second it is 0x00100010.
std::int64_t VQSVCRecordsPerSend(Comm_server_block const* block) {
    std::int64_t const perSend = block->lTransferCounts[0] & 0xFFFF;
    // The mask comes after the shift so that a negative count cannot bring sign bits into the
    // chunk.
    std::int64_t chunk = (block->lTransferCounts[0] >> 16) & 0xFFFF;
    if (chunk == 0)
        chunk = block->lTransferCounts[1] & 0xFFFF;
    if (chunk == 0)
        chunk = perSend;
    return perSend | (chunk << 16);
}

namespace {

// Device and inode are compared instead of the path texts, so two spellings of one path, or a link
// to the file, count as the same file. If either path cannot be examined, as when the target does
// not exist yet, the answer is false.
bool SameFile(std::string const& a, std::string const& b) {
    struct stat first {};
    struct stat second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// The state of a single fetch. It borrows the session, the input and the transfer record from the
// caller and owns only the answer. The constructor already reads through both of its pointers, so
// neither may be null.
class FileFetch {
public:
    FileFetch(VQSVCInfoSTC* info, VqsvcFileFetchInfoNG* input)
        : m_pInfo(info), m_pBlock(info->pCommBlock), m_pInput(input), m_pParms(input->pTransfer) {
        UITSOutputInit(&m_Answer);
    }
    // The destructor frees m_Answer, so a copy would free the same answer a second time.
    FileFetch(FileFetch const&) = delete;
    FileFetch& operator=(FileFetch const&) = delete;
    ~FileFetch() { UITSOutputFree(&m_Answer); }

    int Run();

private:
    int Prepare();
    int MakeSafeKeyHash();
    void WriteRequest(VQSVCRequest& request);
    int Exchange(VQSVCRow const& row, bool withComm, bool keep);
    int FetchLoop();
    int PutInPlace();
    int Scan();
    void Finish(bool failed);
    void ReleaseMemoryTarget();
    int CannotOpenTarget();

    VQSVCInfoSTC* m_pInfo;
    Comm_server_block* m_pBlock;
    VqsvcFileFetchInfoNG* m_pInput;
    FileReceiveParms* m_pParms;
    UITSOutput m_Answer;
    std::string m_strName;  // the file's name in its folder (from the details buffer)
    // Room for 64 bytes as 128 hexadecimal digits and the closing zero.
    char m_szKeyHash[129] = {};
    unsigned m_uDigestLength = 0;
    bool m_bResumeCapable = false;
    bool m_bResumeAllowed = false;
    bool m_bFileTarget = false;
    // True only when this fetch opened pFile itself. It decides whether Finish closes the stream
    // and removes the target.
    bool m_bOpenedTarget = false;
    bool m_bUnlockAfterFailure = false;
    // Read from the answer in Scan; stays 0 when the answer is empty.
    std::int16_t m_sObjectType = 0;
};

int FileFetch::Run() {
    // This leaves before Finish on purpose, because Finish reads the transfer record without
    // testing it for null.
    if (m_pParms == nullptr || m_pInput->pDetails == nullptr || m_pInput->lDetailsSize <= 0) {
        SetCommErrorText(m_pBlock, "%s", kNeedsTransfer);
        return -1;
    }
    int result = Prepare();
    if (result == 0)
        result = MakeSafeKeyHash();
    if (result == 0)
        result = FetchLoop();
    // False for the no-fetch form too, which therefore passes over the staging request, the
    // placing and the scan.
    bool const fetched = result == 0 && m_pInput->bNoFetch == 0;
    // The lock has to be undone if a later step fails, and also when the user stopped the
    // transfer, although the exchange itself then failed. Only lock mode 1 counts here. A failed
    // exchange without such a stop leaves the flag false.
    if (fetched || (UIIsProgressActive() != 0 && UIIsProgressStopped() != 0))
        m_bUnlockAfterFailure = m_pInput->bNoFetch == 0 && m_pInput->iLockOnFetch == 1;
    // On Vaults below 1.60 FetchLoop asked for a staged file without receiving data, so the
    // content arrives only now. The answer of this request is not kept, because Scan still needs
    // the first one for the file's details.
    if (fetched && m_pInput->bStagingArea != 0 && !m_bResumeCapable) {
        // The staged data comes with a request of its own.
        result = Exchange(kFetchServices[kGetStagingAreaData], true, false);
    }
    // Placing comes before the scan because Scan reads a file target by its final path.
    if (fetched && result == 0)
        result = PutInPlace();
    if (fetched && result == 0)
        result = Scan();
    Finish(result != 0);
    return result;
}

int FileFetch::Prepare() {
    FileReceiveParms* parms = m_pParms;
    parms->bKeepInTempFile = m_pInput->bKeepInTempFile != 0;
    // Key material left from an earlier use of the record is wiped before anything is received.
    OPENSSL_cleanse(parms->EncryptionKey, sizeof parms->EncryptionKey);
    OPENSSL_cleanse(parms->ChainingValue, sizeof parms->ChainingValue);
    // Remembered once for the later steps. Without a resume record to keep, a request to resume is
    // dropped and the fetch starts from the beginning.
    m_bResumeAllowed = parms->bKeepResumeState;
    if (!m_bResumeAllowed)
        parms->bResume = false;
    // "Not less" includes version 1.60 itself.
    m_bResumeCapable = BinVersionIsLess(GetCommBlockVaultVersion(m_pBlock), &VERSION_1_60) == 0;
    m_bFileTarget = parms->iTargetKind == RECEIVE_TO_FILE;
    // The name is copied now because the answer later overwrites the same buffer. The length is
    // bounded by the buffer size, so a name without a closing zero is not read past the end.
    m_strName.assign(m_pInput->pDetails,
                     strnlen(m_pInput->pDetails, static_cast<std::size_t>(m_pInput->lDetailsSize)));

    // A resume that cannot be loaded ends the call instead of quietly starting over. The remains
    // are removed, so that the next attempt begins afresh.
    if (parms->bResume && LoadFetchResumeState(parms->Name, parms) != 0) {
        RemoveTransferTempFiles(parms->Name);
        SetCommErrorText(m_pBlock, "%s", kCannotResume);
        return kResultCannotResume;
    }
    parms->pFile = nullptr;
    // Opening with "wb" empties an existing target, so it is left out for the no-fetch form. It is
    // also left out when resume state is kept, since the data then goes to the temporary file
    // first and PutInPlace deals with the target.
    if (m_bFileTarget && m_pInput->bNoFetch == 0 && !m_bResumeAllowed) {
        parms->pFile = I18NFileOpen(parms->TargetPath, "wb");
        if (parms->pFile == nullptr)
            return CannotOpenTarget();
        m_bOpenedTarget = true;
    }
    return 0;
}

int FileFetch::CannotOpenTarget() {
    std::string const target = m_pParms->TargetPath.GetUTF8();
    char text[COMM_ERROR_TEXT_SIZE] = {};
    std::snprintf(text, sizeof text, kCannotOpenTarget, target.c_str());
    m_pBlock->VaultErrorMessage.SetUTF8(text, -2);
    // The finished message is passed as an argument to "%s", so a percent sign in the path is not
    // taken for a format.
    SetCommErrorText(m_pBlock, "%s", m_pBlock->VaultErrorMessage.GetAscii());
    return kResultCannotOpen;
}

// The 5 is the first of four diagnostic numbers: a failure shows 5 for the digest length, 6 for
// decoding the key, 7 for its digest and 8 for its release.
int FileFetch::MakeSafeKeyHash() {
    return VQSVCMakeSafeKeyHash(m_pBlock, m_pParms->ullKeyMode, m_pParms->SafeKey, m_szKeyHash,
                                &m_uDigestLength, 5);
}

// Reads the resume position from the transfer record at the time of writing, so a repeated attempt
// in FetchLoop sends the position just loaded.
void FileFetch::WriteRequest(VQSVCRequest& request) {
    QZVServiceInParms& p = request.Parms();
    VqsvcFileFetchInfoNG const* in = m_pInput;
    FileReceiveParms const* parms = m_pParms;
    BINVERSIONINFO const* version = request.Version();
    // Folder "Root\Docs" and name "a.txt" give "Root\Docs\a.txt". A null folder still leaves the
    // leading backslash.
    std::string const path =
        std::string(in->pszFolder != nullptr ? in->pszFolder : "") + "\\" + m_strName;
    p.AddParm(VQSVCKEYWORD_ID_SAFENAME, in->pszSafeName);
    p.AddParm(VQSVCKEYWORD_ID_FILENAME, path.c_str());
    p.AddParm(VQSVCKEYWORD_ID_FILETABLE, in->pszFileTable);
    p.AddStdStringParm(VQSVCKEYWORD_ID_FORCEFETCH, ForceFetchLetter(in->iForceFetch));
    p.AddParm(VQSVCKEYWORD_ID_LOCALFOLDER, in->pszLocalFolder);
    p.AddParm(VQSVCKEYWORD_ID_LOCALFILE,
              in->pszLocalFile != nullptr ? in->pszLocalFile : m_strName.c_str());
    p.AddLongParm(VQSVCKEYWORD_ID_SIZE, in->lFileSize);
    p.AddStdStringParm(VQSVCKEYWORD_ID_LOCKONFETCH, LockOnFetchLetter(in->iLockOnFetch));
    p.AddLongParm(VQSVCKEYWORD_ID_CHECKVIRUS, in->iScanType);
    p.AddParm(VQSVCKEYWORD_ID_STAGINGAREA, YesNo(in->bStagingArea));
    // Only the digits of the real digest are sent: a 32-byte digest sends 64 of the 128 characters
    // in the buffer.
    p.AddCountedParm(VQSVCKEYWORD_ID_SAFEKEYHASH, m_szKeyHash, 2 * m_uDigestLength);
    p.AddParm(VQSVCKEYWORD_ID_MODIFYOBJECT, YesNo(in->bModifyObject));
    p.AddLongParm(VQSVCKEYWORD_ID_OBJECTTYPE, in->iObjectType);
    p.AddOptionalLongParm(VQSVCKEYWORD_ID_REQUESTID, in->lRequestId, in->lRequestId != -1);
    p.AddParm(VQSVCKEYWORD_ID_GETFILENOFETCH, YesNo(in->bNoFetch));
    // Vaults below 1.60 get neither keyword. For the others a fresh start is stated as record "0"
    // and not by leaving the keyword out.
    if (m_bResumeCapable) {
        if (parms->bResume)
            p.AddLongParm(VQSVCKEYWORD_ID_RESUME_FROM_RECORD,
                          static_cast<std::int64_t>(parms->ullRecordsDone));
        else
            p.AddParm(VQSVCKEYWORD_ID_RESUME_FROM_RECORD, "0");
        p.AddLongParm(VQSVCKEYWORD_ID_NUMRECORDSPERSEND, VQSVCRecordsPerSend(m_pBlock));
    }
    // The comparison is strict, so a session at exactly this version does not get the keywords
    // below.
    if (BinVersionIsGreater(version, &VERSION_2_00SR5) != 0) {
        p.AddParm(VQSVCKEYWORD_ID_GETOFFSETTABLE, YesNo(in->bOffsetTable));
        p.AddLongParm(VQSVCKEYWORD_ID_CONFIRMATION_HANDLING, in->iConfirmationHandling);
        p.AddI18NParm(VQSVCKEYWORD_ID_OPERATION_REASON, in->pOperationReason, &VERSION_6_00);
        p.AddI18NParm(VQSVCKEYWORD_ID_APPLICATION_REQUEST_NOTE_XML, in->pApplicationRequestNoteXml,
                      &VERSION_7_00);
        p.AddLongParm(VQSVCKEYWORD_ID_REQUESTACCESSTYPE, in->iRequestAccessType);
        p.AddLongParm(VQSVCKEYWORD_ID_REQUESTPERIODFROM, in->lRequestPeriodFrom);
        p.AddLongParm(VQSVCKEYWORD_ID_REQUESTPERIODTO, in->lRequestPeriodTo);
        p.AddParm(VQSVCKEYWORD_ID_ISSSHKEY, YesNo(in->bSshKey));
        p.AddLongParm(VQSVCKEYWORD_ID_GET_OPTIONS, in->lGetOptions);
    }
}

// One exchange of `row`; with `keep` its answer becomes the fetch's
// answer, otherwise it is released.
int FileFetch::Exchange(VQSVCRow const& row, bool withComm, bool keep) {
    bool const staging = &row == &kFetchServices[kGetStagingAreaData];
    VQSVCCallArgs args;
    if (withComm) {
        args.pfnComm = &ReceiveFileCommFunction;
        args.pCommData = m_pParms;
    }
    args.after = [this, keep](Comm_server_block*, UITSOutput& answer) {
        // The answer is taken over by copying the structure, and the source is then zeroed so that
        // it no longer refers to the same memory and cannot release it. The answer of an earlier
        // attempt is freed first, or it would leak.
        if (keep) {
            UITSOutputFree(&m_Answer);
            m_Answer = answer;
            std::memset(static_cast<void*>(&answer), 0, sizeof answer);
        }
        return 0;
    };
    return VQSVCCall(
        m_pInfo, row,
        [this, staging](VQSVCRequest& request) {
            if (!staging) {
                WriteRequest(request);
            } else if (m_pParms->bResume) {
                request.Parms().AddLongParm(VQSVCKEYWORD_ID_RESUME_FROM_RECORD,
                                            static_cast<std::int64_t>(m_pParms->ullRecordsDone));
            } else {
                request.Parms().AddParm(VQSVCKEYWORD_ID_RESUME_FROM_RECORD, "0");
            }
            return true;
        },
        args);
}

// The no-fetch form makes one exchange without the data function and returns the first record as
// the details. The normal form repeats the exchange while a broken transfer can be continued.
int FileFetch::FetchLoop() {
    VQSVCRow const& row = kFetchServices[kGetFile];
    if (m_pInput->bNoFetch != 0) {
        int const result = Exchange(row, false, true);
        if (result != 0)
            return result;
        if (VQSVCCopyToCallerBuffer(m_pBlock, row.szService, m_Answer.pData,
                                    VQSVCFirstRecordLength(m_Answer), m_pInput->pDetails,
                                    m_pInput->lDetailsSize) != 0)
            return -1;
        VQSVCNotifyAfterFirstRecord(m_pBlock, m_Answer);
        return 0;
    }
    bool const withComm = m_pInput->bStagingArea == 0 || m_bResumeCapable;
    for (;;) {
        // Noted before the exchange, because loading the resume state afterwards overwrites
        // ullRecordsDone. The loop ends because a repeat must begin further on: a break at record
        // 500 after a start at 0 is tried again, a second break still at 500 returns the error.
        std::uint64_t const start =
            m_bResumeAllowed && m_pParms->bResume ? m_pParms->ullRecordsDone : 0;
        int const result = Exchange(row, withComm, true);
        if (result == 0 || !m_bResumeCapable || !m_bResumeAllowed ||
            !IsRetryText(m_pBlock->szErrorText))
            return result;
        // Another attempt only from further on than this one began.
        if (LoadFetchResumeState(m_pParms->Name, m_pParms) != 0 ||
            m_pParms->ullRecordsDone <= start)
            return result;
        // Makes WriteRequest send the loaded position, and makes the next round count it as its
        // start.
        m_pParms->bResume = true;
    }
}

// Compressed data is unpacked into the target, and data kept for a resume is copied there from the
// temporary file. With bKeepInTempFile uncompressed data stays where it is, and without resume
// state there is nothing left to move.
int FileFetch::PutInPlace() {
    FileReceiveParms* parms = m_pParms;
    if (!m_bFileTarget)
        return 0;
    if (parms->bCompressed) {
        if (parms->pFile == nullptr) {
            parms->pFile = I18NFileOpen(parms->TargetPath, "wb");
            if (parms->pFile == nullptr) {
                // With resume state allowed the temporary file survives this failure, so the
                // received data is not lost.
                if (!m_bResumeAllowed)
                    SecureRemoveFile(parms->Name);
                return CannotOpenTarget();
            }
            m_bOpenedTarget = true;
        }
        if (DecompressFetchedFile(m_pBlock, parms) != 0)
            return -1;
    } else if (m_bResumeAllowed && !parms->bKeepInTempFile) {
        // The data is in the temporary file.
        parms->pFile = nullptr;
        std::string const temporary = parms->Name.GetUTF8();
        std::string const target = parms->TargetPath.GetUTF8();
        // A temporary file that is the target itself is already in place.
        if (SameFile(temporary, target)) {
            // Only the resume record goes. RemoveTransferTempFiles would delete the received file
            // itself here.
            RemoveResumeRecord(parms->Name);
            return 0;
        }
        // This must follow the SameFile test, since otherwise it would erase the data about to be
        // copied.
        if (I18NFileExists(parms->TargetPath))
            SecureRemoveFile(parms->TargetPath);
        if (I18NCopyFile(parms->Name, parms->TargetPath, 0) != 1) {
            // errno is handed over directly after the failed copy, before another call can change
            // it.
            SetCommErrorText(m_pBlock, kOWBCM088E, 2, errno);
            return -1;
        }
        // Reached only after a successful copy, so a failed one leaves the temporary file in
        // place.
        RemoveTransferTempFiles(parms->Name);
    }
    return 0;
}

// Besides scanning, this hands the details to the caller, and does so first, so they are filled in
// even when the scan then rejects the file or is skipped.
int FileFetch::Scan() {
    VQSVCRow const& row = kFetchServices[kGetFile];
    if (VQSVCCopyToCallerBuffer(m_pBlock, row.szService, m_Answer.pData, m_Answer.lLength,
                                m_pInput->pDetails, m_pInput->lDetailsSize) != 0)
        return -1;
    if (m_Answer.pData != nullptr) {
        FilesListOutputNG file;
        file.LoadHostForm(GetCommBlockVaultVersion(m_pBlock), m_Answer.pData,
                          static_cast<std::uint64_t>(VQSVCFirstRecordLength(m_Answer)));
        m_sObjectType = static_cast<std::int16_t>(file.GetNumber("ObjectType"));
    }
    VQSVCNotifyAfterFirstRecord(m_pBlock, m_Answer);
    if (m_pInput->bSkipScan != 0)
        return 0;

    int character = -1;
    long long offset = -1;
    std::uint32_t code = 0;
    if (m_pParms->iTargetKind == RECEIVE_TO_MEMORY) {
        char const* data = m_pParms->ppContent != nullptr ? *m_pParms->ppContent : nullptr;
        // A missing or negative length becomes 0, which keeps the conversion to an unsigned size
        // from producing a huge number.
        std::size_t length = m_pParms->plContentLength != nullptr && *m_pParms->plContentLength > 0
                                 ? static_cast<std::size_t>(*m_pParms->plContentLength)
                                 : 0;
        // A password object is its text up to its first zero byte, bounded
        // by what arrived.
        if (data != nullptr && m_sObjectType == kObjectTypePassword)
            length = strnlen(data, length);
        code = ScanFileForStore(m_pInput->pszFileName, reinterpret_cast<unsigned char const*>(data),
                                length, m_pInput->iScanType, 0, &character, &offset,
                                m_pInfo->pUIContext, m_pBlock, -1, 0);
    } else {
        std::string const target = m_pParms->TargetPath.GetUTF8();
        code = ScanFileForStore(target.c_str(), nullptr, 0, m_pInput->iScanType, 0, &character,
                                &offset, m_pInfo->pUIContext, m_pBlock, -1, 0);
    }
    // A code rejects the file when its top bit is set or when it is one of the two listed values.
    // Other nonzero codes let it pass.
    if ((code & 0x80000000u) == 0 && code != 0x03040001u && code != 0x03040002u)
        return 0;
    FormatScanError(code, 0, m_pInput->iScanType, character, offset, m_pBlock->szErrorText,
                    sizeof m_pBlock->szErrorText, m_pInput->pszFileName);
    if (m_bFileTarget) {
        // The stream is closed before the file is removed, and the pointer is cleared so that
        // Finish does not close it again.
        if (m_pParms->pFile != nullptr && m_bOpenedTarget) {
            std::fclose(m_pParms->pFile);
            m_pParms->pFile = nullptr;
        }
        // Removed here whether or not this fetch opened the stream: after a copy from the
        // temporary file m_bOpenedTarget is false and Finish would leave the target alone.
        SecureRemoveFile(m_pParms->TargetPath);
    }
    return -1;
}

// What arrived in memory goes when the fetch fails.
void FileFetch::ReleaseMemoryTarget() {
    if (m_pParms->iTargetKind != RECEIVE_TO_MEMORY || m_pParms->ppContent == nullptr ||
        *m_pParms->ppContent == nullptr)
        return;
    std::int64_t const length =
        m_pParms->plContentLength != nullptr ? *m_pParms->plContentLength : 0;
    // The content is overwritten before the memory is given back. The caller's pointer and length
    // are then cleared so that it does not release the buffer a second time.
    if (length > 0)
        OPENSSL_cleanse(*m_pParms->ppContent, static_cast<std::size_t>(length));
    void* buffer = *m_pParms->ppContent;
    TaggedFree(&buffer);
    *m_pParms->ppContent = nullptr;
    if (m_pParms->plContentLength != nullptr)
        *m_pParms->plContentLength = 0;
}

void FileFetch::Finish(bool failed) {
    if (failed && m_bUnlockAfterFailure) {
        VQSVCUnlockAfterFailure(m_pInfo, m_pInput->pszSafeName, m_pInput->pszFolder,
                                m_pInput->pszFileName);
        if (m_bResumeCapable && m_pBlock->iDataSocket > 0) {
            ExternalCloseSocket(m_pBlock->iDataSocket);
            // Zero fails the test above, so the closed handle is not used or closed again.
            m_pBlock->iDataSocket = 0;
        }
    }
    if (m_bFileTarget && m_pParms->pFile != nullptr) {
        // A stream that this fetch did not open is only forgotten, neither closed nor its file
        // removed.
        if (m_bOpenedTarget) {
            std::fclose(m_pParms->pFile);
            if (failed)
                SecureRemoveFile(m_pParms->TargetPath);
        }
        m_pParms->pFile = nullptr;
    }
    if (failed)
        ReleaseMemoryTarget();
    // A resume's digest state that no transfer took (the exchange ended
    // before the data came, or the request went into a bundle) is released
    // here; the next attempt loads it from the resume file again.
    if (m_pParms->pDigestState != nullptr)
        vqcrypto_hash_shutdown(&m_pParms->pDigestState);
}

}  // namespace

// The fetch object lives on the stack, so the kept answer is freed on the way out whatever the
// result.
int VQSVCFileFetch(VQSVCInfoSTC* info, VqsvcFileFetchInfoNG* input) {
    FileFetch fetch(info, input);
    return fetch.Run();
}

int IsTransferErrorPE278Code1(char const* text) {
    if (text == nullptr || std::strncmp(text, "OWBPE278E", 9) != 0)
        return 0;
    return std::strstr(text, "code = 1") != nullptr ? 1 : 0;
}

int VQSVCMakeSafeKeyHash(Comm_server_block* block, std::uint64_t keyMode, char const* safeKey,
                         char* hex, unsigned* digestLength, int firstDiagnostic) {
    // Zeroed because the conversion below covers the full 64 bytes, while a shorter digest fills
    // only the front: a 32-byte digest leaves bytes 32 to 63 at zero.
    unsigned char digest[64] = {};
    VQCRYPTO_STATUS code =
        vqcrypto_hash_get_digest_length_by_id(block->iHashAlgorithm, digestLength);
    if (code != 0) {
        SetCommErrorText(block, kOWBCM027S, static_cast<int>(code), firstDiagnostic);
        return -1;
    }
    // Callers send twice this many characters of the hexadecimal text, so the limit of 64 keeps
    // them within its 128 digits.
    if (*digestLength > sizeof digest)
        *digestLength = sizeof digest;
    if (keyMode == 2 || keyMode == 3) {
        vqcrypto_sym_key* key = nullptr;
        code = vqcrypto_sym_decode(80, safeKey, &key);
        if (code != 0) {
            SetCommErrorText(block, kOWBCM027S, static_cast<int>(code), firstDiagnostic + 1);
            return -1;
        }
        unsigned length = 0;
        code =
            vqcrypto_sym_get_key_digest(key, block->iHashAlgorithm, sizeof digest, &length, digest);
        // The key is released before either result is examined, so a failed digest does not leak
        // it. If both calls fail, the digest's code is the one reported.
        VQCRYPTO_STATUS const released = vqcrypto_sym_destroy_key(&key);
        if (code != 0 || released != 0) {
            OPENSSL_cleanse(digest, sizeof digest);
            SetCommErrorText(block, kOWBCM027S, static_cast<int>(code != 0 ? code : released),
                             code != 0 ? firstDiagnostic + 2 : firstDiagnostic + 3);
            return -1;
        }
    }
    Vec2Hex(digest, hex, static_cast<int>(sizeof digest));
    OPENSSL_cleanse(digest, sizeof digest);
    return 0;
}
