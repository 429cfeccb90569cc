#pragma once
// The file store (VQSVCFileStore): one whole file put into a Safe
// ("PutFile") from a local file, from memory or as an empty file, over the
// session's data connection (SendFileCommFunction with the caller's
// transfer record, SendFile.h). It scans the content first unless told not
// to, can compress a local file, resumes an interrupted store from the
// record count, key and IV the Vault kept (the resume information, from
// the Vault's transfer details), and tries again by itself from the last
// acknowledged record when the transfer breaks in a way a resume may mend.
//
// Memory content: a password object (type 1 in the files-list record of
// the details buffer) of at most 499 bytes travels zero-padded to exactly
// 500 bytes, from a copy that is wiped afterwards; the caller's pointer and
// length are never changed. A password object's scan covers its text up to
// its first zero byte, never past its length.
//
// Results: 0; -1 with the connection's error text; 2 when the local file
// cannot be opened; 3 when the resume state cannot be rebuilt or the
// digest cannot be shut down. A store whose text is the transfer error
// "OWBPE278E ... code = 1" keeps its prepared (compressed) files for a
// later resume; any other outcome removes them securely.
//
// The picture services, in the legacy text form (the user name always in
// UTF-8): VQSVCFileFetchPicture ("RetrievePictureServ", then for the staging
// area of a Vault older than 1.60 "GetStagingAreaDataServ") fetches a user's
// picture into the transfer record's target file and decompresses it when
// it came compressed; VQSVCFileStorePicture compresses the local file and
// stores it ("PutStagingAreaDataServ" first for the staging area of a Vault
// older than 1.60, then "StorePictureServ"), removing the prepared files
// after each request; VQSVCFilePicturesList lists the users that have one
// ("KnownUsersPictureList", one item per 40 bytes). Results: 0, -1 with the
// connection's error text, 2 when the local file cannot be opened.
//
// Runs on the caller's thread, one call at a time per session block.

#include "MultiPlatClient/ServiceCallTypes.h"
#include "MultiPlatClient/VQSVCInputRecord.h"

#include <cstdint>

class CQZGI18NString;
struct FileReceiveParms;
struct FileSendParms;
struct OpenFileRecord;

// What a resumed store continues from (the Vault's transfer details).
struct FileStoreResumeInfo {
    unsigned char KeyMaterial[80];  // the file key's blob as the Vault keeps it
    std::uint64_t ullUnused;
    std::uint64_t ullRecordsStored;   // the records the Vault holds
    unsigned char InitialVector[16];  // the IV of the first record
};

// VqsvcFileStoreInfoNG::iDirectAccessMode.
enum : std::int32_t { FILE_STORE_DIRECT_NEVER = 1, FILE_STORE_DIRECT_ALWAYS = 2 };

// clang-format off
#define FILE_STORE_INPUTS(R, F)                                                                    \
    R(VqsvcFileStoreInfoNG,                                                                        \
      F(char const*, pszSafeName)                                                                  \
      F(char const*, pszFolder)                                                                    \
      F(char const*, pszFileName) /* the name in the Vault */                                      \
      F(std::int32_t, bNoData) /* a Vault older than 1.60 gets the request without the data */     \
      F(std::int32_t, bOldVersionOverride)                                                         \
      F(char const*, pszCreationDate) /* sent unchanged */                                         \
      F(FileSendParms*, pTransfer) /* required */                                                  \
      /* In: the target's files-list record (host form; its ObjectType is */                       \
      /* read). Out: the answer. lDetailsSize is its capacity. */                                  \
      F(char*, pDetails) /* required */                                                            \
      F(std::int64_t, lDetailsSize)                                                                \
      F(std::int32_t, bKeepLocked)                                                                 \
      F(std::int32_t, bEmptyResumeType)                                                            \
      F(std::int32_t, bStoreCheckLock)                                                             \
      /* 1: opens the local file (and compresses it when the transfer asks); */                    \
      /* 0: uses the prepared file of an earlier, interrupted store. */                            \
      F(std::int32_t, bPrepare)                                                                    \
      F(FileStoreResumeInfo const*, pResumeInfo) /* required to resume on 1.60 and later */        \
      F(std::int8_t, cOpenFile)                                                                    \
      F(OpenFileRecord*, pOpenFileRecord)                                                          \
      F(std::int32_t, bEncryptionInfo)                                                             \
      F(std::int64_t, lCifsAttributes)                                                             \
      F(std::int32_t, bCifsAttributesGiven) /* 0: 496 is sent (and left here) */                   \
      F(std::int32_t, bSmbLock)                                                                    \
      F(std::int32_t, iSmbLockOptions)                                                             \
      F(std::int32_t, bSmbLockOnBehalfOfGateway)                                                   \
      F(std::int32_t, iDirectAccessMode)                                                           \
      F(std::int32_t, iScanType)                                                                   \
      F(std::int32_t, bSkipScan)                                                                   \
      F(std::int32_t, bSshKey)                                                                     \
      F(std::int32_t, iFileOptions)                                                                \
      F(CQZGI18NString const*, pCategoryIds)                                                       \
      F(CQZGI18NString const*, pCategoryValues)                                                    \
      F(std::int64_t, lFileHash)                                                                   \
      F(CQZGI18NString const*, pMasterAddress)                                                     \
      F(CQZGI18NString const*, pMasterUserName)                                                    \
      F(CQZGI18NString const*, pMasterFingerprint)                                                 \
      F(std::int32_t, bAccountCaseSensitive)                                                       \
      F(char const*, pszFingerprintToOverride))                                                    \
    R(VqsvcFileFetchPictureInfoNG,                                                                 \
      F(CQZGI18NString const*, pUserName)                                                          \
      F(std::int32_t, bStagingArea)                                                                \
      F(FileReceiveParms*, pTransfer)) /* required; TargetPath is the local file */                \
    R(VqsvcFileStorePictureInfoNG,                                                                 \
      F(CQZGI18NString const*, pUserName)                                                          \
      F(std::int32_t, bStagingArea)                                                                \
      F(FileSendParms*, pTransfer)) /* required; SourcePath is the local file */                   \
    R(VqsvcFilePicturesListInfoNG,                                                                 \
      F(UITSOutput*, pOutput)) /* required */
// clang-format on
VQSVC_INPUT_RECORDS(FILE_STORE_INPUTS)

int VQSVCFileStore(VQSVCInfoSTC* info, VqsvcFileStoreInfoNG* input);

int VQSVCFileFetchPicture(VQSVCInfoSTC* info, VqsvcFileFetchPictureInfoNG* input);
int VQSVCFileStorePicture(VQSVCInfoSTC* info, VqsvcFileStorePictureInfoNG* input);
int VQSVCFilePicturesList(VQSVCInfoSTC* info, VqsvcFilePicturesListInfoNG* input);
