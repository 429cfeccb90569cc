#pragma once
// The file management service calls: delete and undelete a file, reset its
// access flag, lock and unlock it, mark it as a draft, move it within its
// Safe, and list the files or folders of a Safe. Rows of one table run
// through the service call frame (VQSVCFrame.h), with its results and
// failures; none has a data phase.
//
// File-details buffers: after a successful call the whole answer (the
// file's host record, then what follows it) is copied into the caller's
// buffer of the given size; an answer larger than the buffer fails the
// call with a text and copies nothing. The buffer is written only after a
// successful call.
//
// Input records belong to the caller; each begins with its own size.

#include "MultiPlatClient/ServiceCallTypes.h"
#include "MultiPlatClient/VQSVCInputRecord.h"

#include <cstdint>

class CQZGI18NString;

// clang-format off
#define FILE_INPUTS(R, F)                                                                          \
    R(VqsvcFileDeleteInfoNG,                                                                       \
      F(CQZGI18NString const*, pSafeName)                                                          \
      F(CQZGI18NString const*, pFolder)                                                            \
      F(CQZGI18NString const*, pFileName)                                                          \
      F(char*, pDetails) /* required */                                                            \
      F(std::int64_t, lDetailsSize)                                                                \
      F(std::int32_t, bForceIfLocked))                                                             \
    R(VqsvcFileResetFlagInfoNG,                                                                    \
      F(CQZGI18NString const*, pSafeName)                                                          \
      F(CQZGI18NString const*, pFolder)                                                            \
      F(CQZGI18NString const*, pFileTable)                                                         \
      F(CQZGI18NString const*, pFileName)                                                          \
      F(char*, pDetails) /* required */                                                            \
      F(std::int64_t, lDetailsSize)                                                                \
      F(UITSOutput*, pOutput)) /* receives what follows the file's record */                       \
    R(VqsvcFileUndeleteInfoNG,                                                                     \
      F(CQZGI18NString const*, pSafeName)                                                          \
      F(CQZGI18NString const*, pFolder)                                                            \
      F(CQZGI18NString const*, pFileName)                                                          \
      F(char*, pDetails) /* required */                                                            \
      F(std::int64_t, lDetailsSize))                                                               \
    R(VqsvcFileUnlockInfoNG,                                                                       \
      F(CQZGI18NString const*, pSafeName)                                                          \
      F(CQZGI18NString const*, pFolder)                                                            \
      F(CQZGI18NString const*, pFileName)                                                          \
      F(char*, pDetails) /* may be null */                                                         \
      F(std::int64_t, lDetailsSize)                                                                \
      F(std::int32_t, bExplicit)                                                                   \
      F(std::int32_t, bLockKindFirst)                                                              \
      F(std::int32_t, bLockKindSecond)                                                             \
      F(std::uint32_t, uiSmbLockOptions)                                                           \
      F(std::int32_t, bSmbLockOnBehalfOfGateway))                                                  \
    R(VqsvcFileLockInfoNG,                                                                         \
      F(CQZGI18NString const*, pSafeName)                                                          \
      F(CQZGI18NString const*, pFileName)                                                          \
      F(CQZGI18NString const*, pUserName)                                                          \
      F(void const*, pUnused)                                                                      \
      F(char*, pDetails) /* may be null */                                                         \
      F(std::int64_t, lDetailsSize)                                                                \
      F(std::int32_t, bLockKindFirst)                                                              \
      F(std::int32_t, bLockKindSecond)                                                             \
      F(std::uint32_t, uiSmbLockOptions)                                                           \
      F(std::int32_t, bSmbLockOnBehalfOfGateway))                                                  \
    R(VqsvcSetFileDraftInfoNG,                                                                     \
      F(char const*, pszSafeName)                                                                  \
      F(char const*, pszFolder)                                                                    \
      F(char const*, pszFileName)                                                                  \
      F(char*, pDetails) /* may be null */                                                         \
      F(std::int64_t, lDetailsSize)                                                                \
      F(std::int32_t, bDraft))                                                                     \
    R(VqsvcFileMoveInfoNG,                                                                         \
      F(CQZGI18NString const*, pSafeName)                                                          \
      F(CQZGI18NString const*, pSourceFolder)                                                      \
      F(CQZGI18NString const*, pSourceFileName)                                                    \
      F(CQZGI18NString const*, pDestinationFolder)                                                 \
      F(CQZGI18NString const*, pDestinationFileName)                                               \
      F(char*, pDetails) /* may be null */                                                         \
      F(std::int64_t, lDetailsSize)                                                                \
      F(UITSOutput*, pOutput) /* may be null; receives what follows the file's record */           \
      F(std::int32_t, bForceIfLocked))                                                             \
    R(VqsvcFilesListInfoNG,                                                                        \
      F(char const*, pszSafeName)                                                                  \
      F(char const*, pszFolder)                                                                    \
      F(std::int32_t, bHistory)                                                                    \
      F(std::int32_t, iSubFolders)                                                                 \
      F(std::int32_t, bWithoutDeletedFolders)                                                      \
      F(std::int32_t, bWithoutDeletedFiles)                                                        \
      F(UITSOutput*, pOutput)                                                                      \
      F(char const*, pszFileTable)) /* may be null */                                              \
    R(VqsvcFoldersListInfoNG,                                                                      \
      F(char const*, pszSafeName)                                                                  \
      F(std::int32_t, bPreferred)                                                                  \
      F(std::int32_t, iUnused)                                                                     \
      F(std::int32_t, bWithoutDeletedFolders)                                                      \
      F(UITSOutput*, pOutput)                                                                      \
      F(char const*, pszFileTable)) /* may be null */
// clang-format on
VQSVC_INPUT_RECORDS(FILE_INPUTS)

// LOCKTYPE from the two lock-kind flags: 0 first only, 1 neither, 2 both,
// 3 second only.
std::int64_t VQSVCLockType(std::int32_t first, std::int32_t second);

int VQSVCFileDelete(VQSVCInfoSTC* info, VqsvcFileDeleteInfoNG* input);
// A successful call without an answer returns -1 without a text.
int VQSVCFileResetFlag(VQSVCInfoSTC* info, VqsvcFileResetFlagInfoNG* input);
int VQSVCFileUndelete(VQSVCInfoSTC* info, VqsvcFileUndeleteInfoNG* input);
int VQSVCFileUnlock(VQSVCInfoSTC* info, VqsvcFileUnlockInfoNG* input);
// Unlocks a file after a failed transfer (narrow names in the operative code
// page; null: empty); the failure's error text stays as it was.
void VQSVCUnlockAfterFailure(VQSVCInfoSTC* info, char const* safe, char const* folder,
                             char const* file);
int VQSVCFileLock(VQSVCInfoSTC* info, VqsvcFileLockInfoNG* input);
int VQSVCSetFileDraft(VQSVCInfoSTC* info, VqsvcSetFileDraftInfoNG* input);
int VQSVCFileMove(VQSVCInfoSTC* info, VqsvcFileMoveInfoNG* input);
// One 12 per file.
int VQSVCFilesList(VQSVCInfoSTC* info, VqsvcFilesListInfoNG* input);
int VQSVCFoldersList(VQSVCInfoSTC* info, VqsvcFoldersListInfoNG* input);
