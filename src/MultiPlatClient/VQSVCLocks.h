#pragma once
// The gateway and byte-range lock service calls (find and release the
// locks a file gateway holds, unlock a file through it, lock or unlock a
// byte range of a Vault file), the key services (a random key created and
// stored as a Vault file; such a key file fetched into the caller's buffer)
// and the content validation of a Vault file.
// Each is a row of one table run through the service call frame
// (VQSVCFrame.h): results 0 or -1 (text in the connection's error text), or
// the code of a protocol exception for the content validation.
//
// Input records belong to the caller; each begins with its own size (a
// bundle copies that many bytes). Narrow texts are NUL-terminated; null
// sends an empty value. A file-details buffer receives the answer after a
// successful call that brought one; an answer larger than the buffer fails
// the call and leaves the buffer as it was.

#include "MultiPlatClient/ServiceCallTypes.h"
#include "MultiPlatClient/VQSVCInputRecord.h"

#include <cstdint>

class CQZGI18NString;

// clang-format off
#define LOCK_INPUTS(R, F)                                                                          \
    /* A key file fetched into pKeyBuffer. A key longer than the buffer fails */                   \
    /* the call (the holder still gets its length); on every failure the */                        \
    /* caller's buffer is wiped, and the transport's copy always is. */                            \
    R(VqsvcGetKeyInfoNG,                                                                           \
      F(char const*, pszSafeName)                                                                  \
      F(char const*, pszFolder)                                                                    \
      F(char const*, pszLocalFileName)                                                             \
      F(std::uint64_t, ullKeyMode) /* as FileReceiveParms::ullKeyMode */                           \
      F(char const*, pKeyMaterial) /* 80 bytes */                                                  \
      F(std::int64_t, lRequestId) /* -1: none (an empty REQUESTID) */                              \
      F(unsigned char*, pKeyBuffer)                                                                \
      F(std::int64_t, lKeyCapacity)                                                                \
      F(std::int64_t*, plReceivedLength) /* may be null */                                         \
      /* In: the NUL-terminated name of the key file; out: the answer. */                          \
      F(char*, pDetails)                                                                           \
      F(std::int64_t, lDetailsSize)                                                                \
      F(std::int32_t, iConfirmationHandling)                                                       \
      F(char const*, pszOperationReason) /* null: empty */                                         \
      F(std::int32_t, iRequestAccessType)                                                          \
      F(std::int64_t, lRequestPeriodFrom) /* the low 32 bits are sent */                           \
      F(std::int64_t, lRequestPeriodTo))                                                           \
    R(VqsvcFindLockedFilesThroughGWInfoNG,                                                         \
      F(char const*, pszSafeName)                                                                  \
      F(UITSOutput*, pOutput))                                                                     \
    R(VqsvcFileUnlockThroughGWInfoNG,                                                              \
      F(char const*, pszSafeName)                                                                  \
      F(char const*, pszFolder)                                                                    \
      F(char const*, pszFileName)                                                                  \
      F(char*, pDetails) /* may be null */                                                         \
      F(std::int64_t, lDetailsSize)                                                                \
      F(std::int32_t, bFirstLockFlag) /* 0 sends lock type bit 1 */                                \
      F(std::int32_t, bSecondLockFlag) /* not 0 sends lock type bit 2 */                           \
      F(std::int32_t, iSmbLockOptions)                                                             \
      F(std::int32_t, bSmbLockBehalfOnGw))                                                         \
    R(VqsvcByteLevelLockInfoNG,                                                                    \
      F(char const*, pszSafeName)                                                                  \
      F(char const*, pszFilePath) /* sent unchanged */                                             \
      F(char const*, pszUserName)                                                                  \
      F(std::int64_t, lRangeBegin)                                                                 \
      F(std::int64_t, lRangeEnd)                                                                   \
      F(char*, pDetails) /* may be null */                                                         \
      F(std::int64_t, lDetailsSize))                                                               \
    R(VqsvcByteLevelUnLockInfoNG,                                                                  \
      F(char const*, pszSafeName)                                                                  \
      F(char const*, pszFolder)                                                                    \
      F(char const*, pszFileName)                                                                  \
      F(std::int64_t, lRangeBegin)                                                                 \
      F(std::int64_t, lRangeEnd)                                                                   \
      F(char*, pDetails) /* may be null; when given, the name it holds is sent */                  \
      F(std::int64_t, lDetailsSize))                                                               \
    R(VqsvcReleaseGwLocksInfoNG,                                                                   \
      F(char const*, pszSafeName)                                                                  \
      F(std::int32_t, iLockType))                                                                  \
    R(VqsvcValidateObjectContentInfoNG,                                                            \
      F(UITSOutput*, pOutput) /* may be null */                                                    \
      F(CQZGI18NString const*, pSafeName)                                                          \
      F(CQZGI18NString const*, pFileName)                                                          \
      F(std::int32_t, iValidateAction)                                                             \
      F(CQZGI18NString const*, pOperationReason)                                                   \
      F(CQZGI18NString const*, pFileTable)                                                         \
      F(char const*, pszFingerprintToOverride))                                                    \
    /* A random key of lKeyLength bytes (1 to VQSVC_KEY_MAX_LENGTH) stored as */                   \
    /* the file pszKeyFileName of the folder, encrypted by the transport under */                  \
    /* the key mode and material given. The key exists only inside the call, in */                 \
    /* storage that is wiped before it is released. */                                             \
    R(VqsvcKeyGenerateInfoNG,                                                                      \
      F(char const*, pszSafeName)                                                                  \
      F(char const*, pszFolder)                                                                    \
      F(char const*, pszKeyFileName)                                                               \
      F(std::uint64_t, ullKeyMode) /* as FileSendParms::ullKeyMode */                              \
      F(char const*, pKeyMaterial) /* 80 bytes: the encoded key that protects the transfer */      \
      F(std::int64_t, lKeyLength)                                                                  \
      F(char*, pDetails) /* may be null */                                                         \
      F(std::int64_t, lDetailsSize))
// clang-format on
VQSVC_INPUT_RECORDS(LOCK_INPUTS)

// The longest key VQSVCKeyGenerate makes.
inline constexpr std::int64_t VQSVC_KEY_MAX_LENGTH = 64 * 1024;

// The host size of one gateway-locked file item.
inline constexpr std::int64_t VQSVC_GW_LOCKED_FILE_ITEM_SIZE = 2792;

// Items of VQSVC_GW_LOCKED_FILE_ITEM_SIZE bytes, counted by length.
int VQSVCFindLockedFilesThroughGW(VQSVCInfoSTC* info, VqsvcFindLockedFilesThroughGWInfoNG* input);
int VQSVCFileUnlockThroughGW(VQSVCInfoSTC* info, VqsvcFileUnlockThroughGWInfoNG* input);
int VQSVCByteLevelLock(VQSVCInfoSTC* info, VqsvcByteLevelLockInfoNG* input);
int VQSVCByteLevelUnLock(VQSVCInfoSTC* info, VqsvcByteLevelUnLockInfoNG* input);
int VQSVCReleaseGwLocks(VQSVCInfoSTC* info, VqsvcReleaseGwLocksInfoNG* input);
int VQSVCValidateObjectContent(VQSVCInfoSTC* info, VqsvcValidateObjectContentInfoNG* input);
// "PutFile" of the random key (every keyword whatever the Vault's version).
int VQSVCKeyGenerate(VQSVCInfoSTC* info, VqsvcKeyGenerateInfoNG* input);
// "GetFile" of the key into memory (every keyword whatever the version).
int VQSVCGetKey(VQSVCInfoSTC* info, VqsvcGetKeyInfoNG* input);
