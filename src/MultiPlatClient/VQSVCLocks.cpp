#include "MultiPlatClient/VQSVCLocks.h"

#include "Cryptolib/vqcrypto_rng.h"
#include "MultiPlatClient/CommMessages.h"
#include "MultiPlatClient/Comm_server_block.h"
#include "MultiPlatClient/ReceiveFile.h"
#include "MultiPlatClient/SendFile.h"
#include "MultiPlatClient/VQSVCFileFetch.h"
#include "Owbglbl/TaggedAlloc.h"

#include <openssl/crypto.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "MultiPlatClient/VQSVCServiceTable.h"
#include "MultiPlatClient/VQSVCTables.h"

namespace {

constexpr std::uint32_t kLegacy = VQSVC_ROW_LEGACY;

std::int64_t CountLockedFiles(UITSOutput const& answer) {
    return answer.lLength > 0 ? answer.lLength / VQSVC_GW_LOCKED_FILE_ITEM_SIZE : 0;
}

int LockedFileItems(Comm_server_block* /*block*/, UITSOutput& answer, VQSVCRow const& /*row*/,
                    void const* /*record*/) {
    answer.lItemSize = VQSVC_GW_LOCKED_FILE_ITEM_SIZE;
    return 0;
}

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

// The lock type of the gateway unlock: bit 1 when the first flag is 0, bit
// 2 when the second is not.
bool WriteGatewayLockType(VQSVCRequest& request, int keyword, void const* record) {
    auto const* input = static_cast<VqsvcFileUnlockThroughGWInfoNG const*>(record);
    request.Number(keyword,
                   (input->bFirstLockFlag == 0 ? 1 : 0) | (input->bSecondLockFlag != 0 ? 2 : 0));
    return true;
}

// The folder, a backslash and the name the record's details buffer holds
// (the record's own name without one).
template <class TRecord>
bool WriteFolderAndDetailsName(VQSVCRequest& request, int keyword, void const* record) {
    auto const* input = static_cast<TRecord const*>(record);
    std::string name;
    if constexpr (requires { input->pszFileName; })
        name = input->pszFileName != nullptr ? input->pszFileName : "";
    if (input->pDetails != nullptr && input->lDetailsSize > 0)
        name.assign(input->pDetails,
                    strnlen(input->pDetails, static_cast<std::size_t>(input->lDetailsSize)));
    std::string text = input->pszFolder != nullptr ? input->pszFolder : "";
    text += '\\';
    text += name;
    request.Text(keyword, text.c_str());
    return true;
}

bool WriteRecordsPerSend(VQSVCRequest& request, int keyword, void const* /*record*/) {
    request.Number(keyword, VQSVCRecordsPerSend(request.Block()));
    return true;
}

// The digest of the key that protects the fetch (VQSVCMakeSafeKeyHash);
// one that cannot be made refuses the call with its text.
bool WriteSafeKeyHash(VQSVCRequest& request, int keyword, void const* record) {
    auto const* input = static_cast<VqsvcGetKeyInfoNG const*>(record);
    char key[sizeof(FileReceiveParms::SafeKey)] = {};
    if (input->pKeyMaterial != nullptr)
        std::memcpy(key, input->pKeyMaterial, sizeof key);
    char hash[129] = {};
    unsigned digestLength = 0;
    int const made =
        VQSVCMakeSafeKeyHash(request.Block(), input->ullKeyMode, key, hash, &digestLength, 148);
    OPENSSL_cleanse(key, sizeof key);
    if (made != 0)
        return false;
    request.Text(keyword, std::string(hash, 2 * digestLength).c_str());
    return true;
}

// The low 32 bits of a period bound, signed.
template <auto TMember>
bool WriteLow32(VQSVCRequest& request, int keyword, void const* record) {
    request.Number(keyword, static_cast<std::int32_t>(
                                static_cast<VqsvcGetKeyInfoNG const*>(record)->*TMember));
    return true;
}

}  // namespace

// clang-format off
#define LOCK_SERVICES(X)                                                                           \
    X(FindLockedFiles, Run, FindLockedFilesThroughGW, VqsvcFindLockedFilesThroughGWInfoNG,         \
      (.szService = "FindLockedFilesThroughGWServ", .lServiceId = 196, .eHandover = List,          \
       .pfnCount = &CountLockedFiles, .uiFlags = kLegacy, .pfnAfter = &LockedFileItems),           \
      KW(VQSVCKEYWORD_ID_SAFENAME, Text, pszSafeName),                                             \
      KW_OUTPUT(pOutput))                                                                          \
    X(UnlockThroughGW, Run, FileUnlockThroughGW, VqsvcFileUnlockThroughGWInfoNG,                   \
      (.szService = "UnLockFileThroughGWServ", .lServiceId = 197, .uiFlags = kLegacy,              \
       .pfnAfter = (&VQSVCCopyDetails<&VqsvcFileUnlockThroughGWInfoNG::pDetails, &VqsvcFileUnlockThroughGWInfoNG::lDetailsSize>)), \
      KW(VQSVCKEYWORD_ID_SAFENAME, Text, pszSafeName),                                             \
      KW(VQSVCKEYWORD_ID_FILENAME, PathOf, pszFolder, pszFileName),                                \
      KW(VQSVCKEYWORD_ID_EXPLICIT, Constant, "Y"),                                                 \
      KW(VQSVCKEYWORD_ID_LOCKTYPE, Own, &WriteGatewayLockType),                                    \
      KW(VQSVCKEYWORD_ID_SMBLOCKOPTIONS, Long, iSmbLockOptions),                                   \
      KW(VQSVCKEYWORD_ID_SMBLOCKBEHALFONGW, Bool, bSmbLockBehalfOnGw))                             \
    X(ByteLevelLock, Run, ByteLevelLock, VqsvcByteLevelLockInfoNG,                                 \
      (.szService = "ByteLevelLockServ", .lServiceId = 207, .uiFlags = kLegacy,                    \
       .pfnAfter = (&VQSVCCopyDetails<&VqsvcByteLevelLockInfoNG::pDetails, &VqsvcByteLevelLockInfoNG::lDetailsSize>)), \
      KW(VQSVCKEYWORD_ID_SAFENAME, Text, pszSafeName),                                             \
      KW(VQSVCKEYWORD_ID_FILENAME, Text, pszFilePath),                                             \
      KW(VQSVCKEYWORD_ID_USERNAME, Text, pszUserName),                                             \
      KW(VQSVCKEYWORD_ID_LOCKBEGINOFFSET, Long, lRangeBegin),                                      \
      KW(VQSVCKEYWORD_ID_LOCKENDOFFSET, Long, lRangeEnd))                                          \
    X(ByteLevelUnLock, Run, ByteLevelUnLock, VqsvcByteLevelUnLockInfoNG,                           \
      (.szService = "ByteLevelUnLockServ", .lServiceId = 208, .uiFlags = kLegacy,                  \
       .pfnAfter = (&VQSVCCopyDetails<&VqsvcByteLevelUnLockInfoNG::pDetails, &VqsvcByteLevelUnLockInfoNG::lDetailsSize>)), \
      KW(VQSVCKEYWORD_ID_SAFENAME, Text, pszSafeName),                                             \
      KW(VQSVCKEYWORD_ID_FILENAME, Own, &WriteFolderAndDetailsName<VqsvcByteLevelUnLockInfoNG>),   \
      KW(VQSVCKEYWORD_ID_LOCKBEGINOFFSET, Long, lRangeBegin),                                      \
      KW(VQSVCKEYWORD_ID_LOCKENDOFFSET, Long, lRangeEnd))                                          \
    X(ReleaseGwLocks, Run, ReleaseGwLocks, VqsvcReleaseGwLocksInfoNG,                              \
      (.szService = "ReleaseGwLocksServ", .lServiceId = 209, .uiFlags = kLegacy),                  \
      KW(VQSVCKEYWORD_ID_SAFENAME, Text, pszSafeName),                                             \
      KW(VQSVCKEYWORD_ID_LOCKTYPE, Long, iLockType))                                               \
    X(ValidateObjectContent, Run, ValidateObjectContent, VqsvcValidateObjectContentInfoNG,         \
      (.szService = "ValidateObjectContentServ", .lServiceId = 236, .eHandover = OptionalList,     \
       .uiFlags = VQSVC_ROW_EXCEPTION_CODE),                                                       \
      KW(VQSVCKEYWORD_ID_SAFENAME, I18N, pSafeName),                                               \
      KW(VQSVCKEYWORD_ID_FILENAME, I18N, pFileName),                                               \
      KW(VQSVCKEYWORD_ID_VALIDATE_ACTION, Long, iValidateAction),                                  \
      KW(VQSVCKEYWORD_ID_OPERATION_REASON, I18N, pOperationReason),                                \
      KW(VQSVCKEYWORD_ID_FILETABLE, I18N, pFileTable),                                             \
      KW(VQSVCKEYWORD_ID_FINGERPRINTTOOVERRIDE, Text, pszFingerprintToOverride),                   \
      KW_OUTPUT(pOutput))                                                                          \
    X(KeyGenerate, Own, KeyGenerate, VqsvcKeyGenerateInfoNG,                                       \
      (.szService = "PutFile", .lServiceId = 21, .uiFlags = kLegacy,                               \
       .pfnAfter = (&VQSVCCopyDetails<&VqsvcKeyGenerateInfoNG::pDetails, &VqsvcKeyGenerateInfoNG::lDetailsSize>)), \
      KW(VQSVCKEYWORD_ID_SAFENAME, Text, pszSafeName),                                             \
      KW(VQSVCKEYWORD_ID_FILENAME, PathOf, pszFolder, pszKeyFileName),                             \
      KW(VQSVCKEYWORD_ID_CHECKVIRUS, Constant, "0"),                                               \
      KW(VQSVCKEYWORD_ID_RESUMETYPE, Constant, "N"),                                               \
      KW(VQSVCKEYWORD_ID_OBJECTTYPE, Constant, "1"),                                               \
      KW(VQSVCKEYWORD_ID_CREATIONDATE, Constant, "0"),                                             \
      KW(VQSVCKEYWORD_ID_OLDVERSIONOVERRIDE, Constant, "Y"),                                       \
      KW(VQSVCKEYWORD_ID_KEEPLOCKED, Constant, "N"),                                               \
      KW(VQSVCKEYWORD_ID_STORE_CHECK_LOCK, Constant, "N"),                                         \
      KW(VQSVCKEYWORD_ID_RESUME_FROM_RECORD, Constant, "0"),                                       \
      KW(VQSVCKEYWORD_ID_NUMRECORDSPERSEND, Own, &WriteRecordsPerSend),                            \
      KW(VQSVCKEYWORD_ID_CREATEEMPTYFILE, Constant, "N"),                                          \
      KW(VQSVCKEYWORD_ID_OPENFILE, Constant, "N"),                                                 \
      KW(VQSVCKEYWORD_ID_CIFSFILEATTRIBUTES, Constant, "0"),                                       \
      KW(VQSVCKEYWORD_ID_SMBLOCK, Constant, "N"),                                                  \
      KW(VQSVCKEYWORD_ID_SMBLOCKOPTIONS, Constant, "0"),                                           \
      KW(VQSVCKEYWORD_ID_SMBLOCKBEHALFONGW, Constant, "N"),                                        \
      KW(VQSVCKEYWORD_ID_DIRECTACCESSSTORE, Constant, "N"))                                        \
    X(GetKey, Own, GetKey, VqsvcGetKeyInfoNG,                                                      \
      (.szService = "GetFile", .lServiceId = 20, .uiFlags = kLegacy),                              \
      KW(VQSVCKEYWORD_ID_SAFENAME, Text, pszSafeName),                                             \
      KW(VQSVCKEYWORD_ID_FILENAME, Own, &WriteFolderAndDetailsName<VqsvcGetKeyInfoNG>),            \
      KW(VQSVCKEYWORD_ID_FILETABLE, Constant, ""),                                                 \
      KW(VQSVCKEYWORD_ID_FORCEFETCH, Constant, "N"),                                               \
      KW(VQSVCKEYWORD_ID_LOCALFOLDER, Constant, ""),                                               \
      KW(VQSVCKEYWORD_ID_LOCALFILE, Text, pszLocalFileName),                                       \
      KW(VQSVCKEYWORD_ID_SIZE, Constant, "0"),                                                     \
      KW(VQSVCKEYWORD_ID_LOCKONFETCH, Constant, "N"),                                              \
      KW(VQSVCKEYWORD_ID_CHECKVIRUS, Constant, "0"),                                               \
      KW(VQSVCKEYWORD_ID_STAGINGAREA, Constant, "Y"),                                              \
      KW(VQSVCKEYWORD_ID_SAFEKEYHASH, Own, &WriteSafeKeyHash),                                     \
      KW(VQSVCKEYWORD_ID_MODIFYOBJECT, Constant, "N"),                                             \
      KW(VQSVCKEYWORD_ID_OBJECTTYPE, Constant, "1"),                                               \
      KW(VQSVCKEYWORD_ID_REQUESTID, NotMinusOne, lRequestId),                                      \
      KW(VQSVCKEYWORD_ID_GETFILENOFETCH, Constant, "N"),                                           \
      KW(VQSVCKEYWORD_ID_RESUME_FROM_RECORD, Constant, "0"),                                       \
      KW(VQSVCKEYWORD_ID_NUMRECORDSPERSEND, Own, &WriteRecordsPerSend),                            \
      KW(VQSVCKEYWORD_ID_GETOFFSETTABLE, Constant, "N"),                                           \
      KW(VQSVCKEYWORD_ID_CONFIRMATION_HANDLING, Long, iConfirmationHandling),                      \
      KW(VQSVCKEYWORD_ID_OPERATION_REASON, Text, pszOperationReason),                              \
      KW(VQSVCKEYWORD_ID_REQUESTACCESSTYPE, Long, iRequestAccessType),                             \
      KW(VQSVCKEYWORD_ID_REQUESTPERIODFROM,                                                        \
         Own, &WriteLow32<&VqsvcGetKeyInfoNG::lRequestPeriodFrom>),                                \
      KW(VQSVCKEYWORD_ID_REQUESTPERIODTO, Own, &WriteLow32<&VqsvcGetKeyInfoNG::lRequestPeriodTo>))
// clang-format on

VQSVC_TABLE_ROWS(LOCK_SERVICES)
VQSVC_TABLE_FUNCTIONS(LOCK_SERVICES)

std::span<VQSVCRow const> VQSVCLockRows() {
    return kRows;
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
    int const result = VQSVCRun(info, kRows[kKeyGenerate], input,
                                {.pfnComm = &SendFileCommFunction, .pCommData = &parms});
    OPENSSL_cleanse(parms.SafeKey, sizeof parms.SafeKey);
    OPENSSL_cleanse(parms.KeyBlob, sizeof parms.KeyBlob);
    return result;
}

int VQSVCGetKey(VQSVCInfoSTC* info, VqsvcGetKeyInfoNG* input) {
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
    VQSVCRow const& row = kRows[kGetKey];
    int result = VQSVCRun(
        info, row, input,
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
             return VQSVCCopyDetails<&VqsvcGetKeyInfoNG::pDetails,
                                     &VqsvcGetKeyInfoNG::lDetailsSize>(b, answer, row, input);
         }});
    OPENSSL_cleanse(parms.SafeKey, sizeof parms.SafeKey);
    if (result != 0)
        wipeCallerBuffer();
    return result;
}
