#include "MultiPlatClient/VQSVCLocks.h"

#include "Cryptolib/vqcrypto_rng.h"
#include "MultiPlatClient/CommMessages.h"
#include "MultiPlatClient/Comm_server_block.h"
#include "MultiPlatClient/ReceiveFile.h"
#include "MultiPlatClient/SendFile.h"
#include "MultiPlatClient/VQSVCFileFetch.h"
#include "MultiPlatClient/VQSVCFrame.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/VQSVCKeyWords.h"
#include "Owbglbl/TaggedAlloc.h"

#include <openssl/crypto.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kLegacy = VQSVC_ROW_LEGACY;

enum : std::size_t {
    kFindLockedFiles,
    kUnlockThroughGW,
    kByteLevelLock,
    kByteLevelUnLock,
    kReleaseGwLocks,
    kValidateObjectContent,
    kKeyGenerate,
    kGetKey,
};

template <class TInput, int (*TCall)(VQSVCInfoSTC*, TInput*)>
constexpr ServiceFunction Replay() {
    return &VQSVCReplay<TInput, TCall>;
}

std::int64_t CountLockedFiles(UITSOutput const& answer) {
    return answer.lLength > 0 ? answer.lLength / VQSVC_GW_LOCKED_FILE_ITEM_SIZE : 0;
}

using H = VQSVCHandover;

const VQSVCRow kLockServices[] = {
    {"FindLockedFilesThroughGWServ", 196,
     Replay<VqsvcFindLockedFilesThroughGWInfoNG, &VQSVCFindLockedFilesThroughGW>(), H::List,
     &CountLockedFiles, kLegacy},
    {"UnLockFileThroughGWServ", 197,
     Replay<VqsvcFileUnlockThroughGWInfoNG, &VQSVCFileUnlockThroughGW>(), H::None, nullptr,
     kLegacy},
    {"ByteLevelLockServ", 207, Replay<VqsvcByteLevelLockInfoNG, &VQSVCByteLevelLock>(), H::None,
     nullptr, kLegacy},
    {"ByteLevelUnLockServ", 208, Replay<VqsvcByteLevelUnLockInfoNG, &VQSVCByteLevelUnLock>(),
     H::None, nullptr, kLegacy},
    {"ReleaseGwLocksServ", 209, Replay<VqsvcReleaseGwLocksInfoNG, &VQSVCReleaseGwLocks>(), H::None,
     nullptr, kLegacy},
    {"ValidateObjectContentServ", 236,
     Replay<VqsvcValidateObjectContentInfoNG, &VQSVCValidateObjectContent>(), H::OptionalList,
     nullptr, VQSVC_ROW_EXCEPTION_CODE},
    {"PutFile", 21, Replay<VqsvcKeyGenerateInfoNG, &VQSVCKeyGenerate>(), H::None, nullptr, kLegacy},
    {"GetFile", 20, Replay<VqsvcGetKeyInfoNG, &VQSVCGetKey>(), H::None, nullptr, kLegacy},
};

constexpr char kKeyLengthOutOfRange[] = "The key length %lld is out of range (1 to %lld bytes).";
constexpr char kKeyTooLong[] =
    "The key (%lld bytes) does not fit the caller's buffer of %lld bytes.";

// Bytes that are wiped before they are released.
struct WipedBytes {
    std::vector<unsigned char> bytes;
    explicit WipedBytes(std::size_t size) : bytes(size) {}
    WipedBytes(WipedBytes const&) = delete;
    WipedBytes& operator=(WipedBytes const&) = delete;
    ~WipedBytes() {
        if (!bytes.empty())
            OPENSSL_cleanse(bytes.data(), bytes.size());
    }
};

// The transport's copy of a fetched key, wiped and released on every path.
struct FetchedKey {
    char* content = nullptr;
    std::int64_t length = 0;
    FetchedKey() = default;
    FetchedKey(FetchedKey const&) = delete;
    FetchedKey& operator=(FetchedKey const&) = delete;
    ~FetchedKey() {
        if (content != nullptr) {
            if (length > 0)
                OPENSSL_cleanse(content, static_cast<std::size_t>(length));
            TaggedFree(reinterpret_cast<void**>(&content));
        }
    }
};

// The folder, a backslash and the file name.
std::string FolderAndName(char const* folder, char const* name) {
    std::string text = folder != nullptr ? folder : "";
    text += '\\';
    text += name != nullptr ? name : "";
    return text;
}

// The step after a successful exchange that copies the answer (when one
// came) into the caller's file-details buffer.
std::function<int(Comm_server_block*, UITSOutput&)> DetailsCopy(VQSVCRow const& row, char* details,
                                                                std::int64_t size) {
    return [&row, details, size](Comm_server_block* block, UITSOutput& answer) {
        if (answer.pData == nullptr || answer.lLength <= 0)
            return 0;
        return VQSVCCopyToCallerBuffer(block, row.szService, answer.pData, answer.lLength, details,
                                       size) == 0
                   ? 0
                   : -1;
    };
}

// Runs a call whose answer goes into the caller's file-details buffer.
int RunDetailsCall(VQSVCInfoSTC* info, VQSVCRow const& row, char* details, std::int64_t size,
                   VQSVCBuild const& build) {
    return VQSVCCall(info, row, build, {.after = DetailsCopy(row, details, size)});
}

}  // namespace

int VQSVCFindLockedFilesThroughGW(VQSVCInfoSTC* info, VqsvcFindLockedFilesThroughGWInfoNG* input) {
    return VQSVCCall(info, kLockServices[kFindLockedFiles],
                     [input](VQSVCRequest& request) {
                         request.Text(VQSVCKEYWORD_ID_SAFENAME, input->pszSafeName);
                         return true;
                     },
                     {.pList = input->pOutput, .after = [](Comm_server_block*, UITSOutput& a) {
                          a.lItemSize = VQSVC_GW_LOCKED_FILE_ITEM_SIZE;
                          return 0;
                      }});
}

int VQSVCFileUnlockThroughGW(VQSVCInfoSTC* info, VqsvcFileUnlockThroughGWInfoNG* input) {
    return RunDetailsCall(info, kLockServices[kUnlockThroughGW], input->pDetails,
                          input->lDetailsSize, [input](VQSVCRequest& r) {
                              std::int64_t lockType = 0;
                              if (input->bFirstLockFlag == 0)
                                  lockType |= 1;
                              if (input->bSecondLockFlag != 0)
                                  lockType |= 2;
                              r.Text(VQSVCKEYWORD_ID_SAFENAME, input->pszSafeName);
                              r.Text(VQSVCKEYWORD_ID_FILENAME,
                                     FolderAndName(input->pszFolder, input->pszFileName).c_str());
                              r.Text(VQSVCKEYWORD_ID_EXPLICIT, "Y");
                              r.Number(VQSVCKEYWORD_ID_LOCKTYPE, lockType);
                              r.Number(VQSVCKEYWORD_ID_SMBLOCKOPTIONS, input->iSmbLockOptions);
                              r.Text(VQSVCKEYWORD_ID_SMBLOCKBEHALFONGW,
                                     input->bSmbLockBehalfOnGw != 0 ? "Y" : "N");
                              return true;
                          });
}

int VQSVCByteLevelLock(VQSVCInfoSTC* info, VqsvcByteLevelLockInfoNG* input) {
    return RunDetailsCall(info, kLockServices[kByteLevelLock], input->pDetails, input->lDetailsSize,
                          [input](VQSVCRequest& r) {
                              r.Text(VQSVCKEYWORD_ID_SAFENAME, input->pszSafeName);
                              r.Text(VQSVCKEYWORD_ID_FILENAME, input->pszFilePath);
                              r.Text(VQSVCKEYWORD_ID_USERNAME, input->pszUserName);
                              r.Number(VQSVCKEYWORD_ID_LOCKBEGINOFFSET, input->lRangeBegin);
                              r.Number(VQSVCKEYWORD_ID_LOCKENDOFFSET, input->lRangeEnd);
                              return true;
                          });
}

int VQSVCByteLevelUnLock(VQSVCInfoSTC* info, VqsvcByteLevelUnLockInfoNG* input) {
    return RunDetailsCall(
        info, kLockServices[kByteLevelUnLock], input->pDetails, input->lDetailsSize,
        [input](VQSVCRequest& r) {
            std::string name = input->pszFileName != nullptr ? input->pszFileName : "";
            if (input->pDetails != nullptr && input->lDetailsSize > 0)
                name.assign(
                    input->pDetails,
                    strnlen(input->pDetails, static_cast<std::size_t>(input->lDetailsSize)));
            r.Text(VQSVCKEYWORD_ID_SAFENAME, input->pszSafeName);
            r.Text(VQSVCKEYWORD_ID_FILENAME, FolderAndName(input->pszFolder, name.c_str()).c_str());
            r.Number(VQSVCKEYWORD_ID_LOCKBEGINOFFSET, input->lRangeBegin);
            r.Number(VQSVCKEYWORD_ID_LOCKENDOFFSET, input->lRangeEnd);
            return true;
        });
}

int VQSVCReleaseGwLocks(VQSVCInfoSTC* info, VqsvcReleaseGwLocksInfoNG* input) {
    return VQSVCCall(info, kLockServices[kReleaseGwLocks],
                     [input](VQSVCRequest& r) {
                         r.Text(VQSVCKEYWORD_ID_SAFENAME, input->pszSafeName);
                         r.Number(VQSVCKEYWORD_ID_LOCKTYPE, input->iLockType);
                         return true;
                     },
                     {});
}

int VQSVCValidateObjectContent(VQSVCInfoSTC* info, VqsvcValidateObjectContentInfoNG* input) {
    return VQSVCCall(info, kLockServices[kValidateObjectContent],
                     [input](VQSVCRequest& request) {
                         QZVServiceInParms& p = request.Parms();
                         VQSVCAddI18N(p, VQSVCKEYWORD_ID_SAFENAME, input->pSafeName);
                         VQSVCAddI18N(p, VQSVCKEYWORD_ID_FILENAME, input->pFileName);
                         p.AddLongParm(VQSVCKEYWORD_ID_VALIDATE_ACTION, input->iValidateAction);
                         VQSVCAddI18N(p, VQSVCKEYWORD_ID_OPERATION_REASON, input->pOperationReason);
                         VQSVCAddI18N(p, VQSVCKEYWORD_ID_FILETABLE, input->pFileTable);
                         p.AddParm(VQSVCKEYWORD_ID_FINGERPRINTTOOVERRIDE,
                                   input->pszFingerprintToOverride);
                         return true;
                     },
                     {.pList = input->pOutput});
}

int VQSVCKeyGenerate(VQSVCInfoSTC* info, VqsvcKeyGenerateInfoNG* input) {
    Comm_server_block* block = info->pCommBlock;
    if (input->lKeyLength <= 0 || input->lKeyLength > VQSVC_KEY_MAX_LENGTH) {
        SetCommErrorText(block, kKeyLengthOutOfRange, static_cast<long long>(input->lKeyLength),
                         static_cast<long long>(VQSVC_KEY_MAX_LENGTH));
        return -1;
    }
    WipedBytes key(static_cast<std::size_t>(input->lKeyLength));
    VQCRYPTO_STATUS const code = vqcrypto_rng_get_random_bytes(
        GetTransportCryptoProvider(), static_cast<unsigned>(key.bytes.size()), key.bytes.data());
    if (code != 0) {
        SetCommErrorText(block, kOWBCM027S, static_cast<int>(code), 13);
        return -1;
    }
    FileSendParms parms;
    parms.iSourceKind = SEND_FROM_MEMORY;
    parms.pData = reinterpret_cast<char const*>(key.bytes.data());
    parms.lLength = input->lKeyLength;
    parms.HeaderName.SetUTF8(input->pszKeyFileName != nullptr ? input->pszKeyFileName : "", -2);
    parms.ullKeyMode = input->ullKeyMode;
    if (input->pKeyMaterial != nullptr)
        std::memcpy(parms.SafeKey, input->pKeyMaterial, sizeof parms.SafeKey);
    int const result = VQSVCCall(
        info, kLockServices[kKeyGenerate],
        [input, block](VQSVCRequest& r) {
            r.Text(VQSVCKEYWORD_ID_SAFENAME, input->pszSafeName);
            r.Text(VQSVCKEYWORD_ID_FILENAME,
                   FolderAndName(input->pszFolder, input->pszKeyFileName).c_str());
            r.Text(VQSVCKEYWORD_ID_CHECKVIRUS, "0");
            r.Text(VQSVCKEYWORD_ID_RESUMETYPE, "N");
            r.Number(VQSVCKEYWORD_ID_OBJECTTYPE, 1);
            r.Text(VQSVCKEYWORD_ID_CREATIONDATE, "0");
            r.Text(VQSVCKEYWORD_ID_OLDVERSIONOVERRIDE, "Y");
            r.Text(VQSVCKEYWORD_ID_KEEPLOCKED, "N");
            r.Text(VQSVCKEYWORD_ID_STORE_CHECK_LOCK, "N");
            r.Text(VQSVCKEYWORD_ID_RESUME_FROM_RECORD, "0");
            r.Number(VQSVCKEYWORD_ID_NUMRECORDSPERSEND, VQSVCRecordsPerSend(block));
            r.Text(VQSVCKEYWORD_ID_CREATEEMPTYFILE, "N");
            r.Text(VQSVCKEYWORD_ID_OPENFILE, "N");
            r.Text(VQSVCKEYWORD_ID_CIFSFILEATTRIBUTES, "0");
            r.Text(VQSVCKEYWORD_ID_SMBLOCK, "N");
            r.Text(VQSVCKEYWORD_ID_SMBLOCKOPTIONS, "0");
            r.Text(VQSVCKEYWORD_ID_SMBLOCKBEHALFONGW, "N");
            r.Text(VQSVCKEYWORD_ID_DIRECTACCESSSTORE, "N");
            return true;
        },
        {.pfnComm = &SendFileCommFunction,
         .pCommData = &parms,
         .after = DetailsCopy(kLockServices[kKeyGenerate], input->pDetails, input->lDetailsSize)});
    OPENSSL_cleanse(parms.SafeKey, sizeof parms.SafeKey);
    OPENSSL_cleanse(parms.KeyBlob, sizeof parms.KeyBlob);
    return result;
}

int VQSVCGetKey(VQSVCInfoSTC* info, VqsvcGetKeyInfoNG* input) {
    Comm_server_block* block = info->pCommBlock;
    auto wipeCallerBuffer = [input] {
        if (input->pKeyBuffer != nullptr && input->lKeyCapacity > 0)
            OPENSSL_cleanse(input->pKeyBuffer, static_cast<std::size_t>(input->lKeyCapacity));
    };
    FetchedKey fetched;
    FileReceiveParms parms;
    parms.iTargetKind = RECEIVE_TO_MEMORY;
    parms.ppContent = &fetched.content;
    parms.plContentLength = &fetched.length;
    parms.ullKeyMode = input->ullKeyMode;
    if (input->pKeyMaterial != nullptr)
        std::memcpy(parms.SafeKey, input->pKeyMaterial, sizeof parms.SafeKey);
    char keyHash[129] = {};
    unsigned digestLength = 0;
    if (VQSVCMakeSafeKeyHash(block, parms.ullKeyMode, parms.SafeKey, keyHash, &digestLength, 148) !=
        0) {
        OPENSSL_cleanse(parms.SafeKey, sizeof parms.SafeKey);
        wipeCallerBuffer();
        return -1;
    }
    std::string const name =
        input->pDetails != nullptr && input->lDetailsSize > 0
            ? std::string(input->pDetails,
                          strnlen(input->pDetails, static_cast<std::size_t>(input->lDetailsSize)))
            : std::string();
    VQSVCRow const& row = kLockServices[kGetKey];
    int result = VQSVCCall(
        info, row,
        [&](VQSVCRequest& r) {
            r.Text(VQSVCKEYWORD_ID_SAFENAME, input->pszSafeName);
            r.Text(VQSVCKEYWORD_ID_FILENAME, FolderAndName(input->pszFolder, name.c_str()).c_str());
            r.Text(VQSVCKEYWORD_ID_FILETABLE, "");
            r.Text(VQSVCKEYWORD_ID_FORCEFETCH, "N");
            r.Text(VQSVCKEYWORD_ID_LOCALFOLDER, "");
            r.Text(VQSVCKEYWORD_ID_LOCALFILE, input->pszLocalFileName);
            r.Text(VQSVCKEYWORD_ID_SIZE, "0");
            r.Text(VQSVCKEYWORD_ID_LOCKONFETCH, "N");
            r.Text(VQSVCKEYWORD_ID_CHECKVIRUS, "0");
            r.Text(VQSVCKEYWORD_ID_STAGINGAREA, "Y");
            r.Text(VQSVCKEYWORD_ID_SAFEKEYHASH, std::string(keyHash, 2 * digestLength).c_str());
            r.Text(VQSVCKEYWORD_ID_MODIFYOBJECT, "N");
            r.Number(VQSVCKEYWORD_ID_OBJECTTYPE, 1);
            if (input->lRequestId == -1)
                r.Text(VQSVCKEYWORD_ID_REQUESTID, "");
            else
                r.Number(VQSVCKEYWORD_ID_REQUESTID, input->lRequestId);
            r.Text(VQSVCKEYWORD_ID_GETFILENOFETCH, "N");
            r.Text(VQSVCKEYWORD_ID_RESUME_FROM_RECORD, "0");
            r.Number(VQSVCKEYWORD_ID_NUMRECORDSPERSEND, VQSVCRecordsPerSend(block));
            r.Text(VQSVCKEYWORD_ID_GETOFFSETTABLE, "N");
            r.Number(VQSVCKEYWORD_ID_CONFIRMATION_HANDLING, input->iConfirmationHandling);
            r.Text(VQSVCKEYWORD_ID_OPERATION_REASON, input->pszOperationReason);
            r.Number(VQSVCKEYWORD_ID_REQUESTACCESSTYPE, input->iRequestAccessType);
            r.Number(VQSVCKEYWORD_ID_REQUESTPERIODFROM,
                     static_cast<std::int32_t>(input->lRequestPeriodFrom));
            r.Number(VQSVCKEYWORD_ID_REQUESTPERIODTO,
                     static_cast<std::int32_t>(input->lRequestPeriodTo));
            return true;
        },
        {.pfnComm = &ReceiveFileCommFunction,
         .pCommData = &parms,
         .after = [&](Comm_server_block* b, UITSOutput& answer) {
             if (input->plReceivedLength != nullptr)
                 *input->plReceivedLength = fetched.length;
             if (fetched.length < 0 || fetched.length > input->lKeyCapacity ||
                 (fetched.length > 0 &&
                  (fetched.content == nullptr || input->pKeyBuffer == nullptr))) {
                 SetCommErrorText(b, kKeyTooLong, static_cast<long long>(fetched.length),
                                  static_cast<long long>(input->lKeyCapacity));
                 return -1;
             }
             if (fetched.length > 0)
                 std::memcpy(input->pKeyBuffer, fetched.content,
                             static_cast<std::size_t>(fetched.length));
             return DetailsCopy(row, input->pDetails, input->lDetailsSize)(b, answer);
         }});
    OPENSSL_cleanse(parms.SafeKey, sizeof parms.SafeKey);
    if (result != 0)
        wipeCallerBuffer();
    return result;
}
