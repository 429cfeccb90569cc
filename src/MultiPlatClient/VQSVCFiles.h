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

#include <cstdint>

class CQZGI18NString;

struct VqsvcFileDeleteInfoNG {
    std::int64_t lSize;
    CQZGI18NString const* pSafeName;
    CQZGI18NString const* pFolder;
    CQZGI18NString const* pFileName;
    char* pDetails;  // required
    std::int64_t lDetailsSize;
    std::int32_t bForceIfLocked;
};

struct VqsvcFileResetFlagInfoNG {
    std::int64_t lSize;
    CQZGI18NString const* pSafeName;
    CQZGI18NString const* pFolder;
    CQZGI18NString const* pFileTable;
    CQZGI18NString const* pFileName;
    char* pDetails;  // required
    std::int64_t lDetailsSize;
    UITSOutput* pOutput;  // receives what follows the file's record
};

struct VqsvcFileUndeleteInfoNG {
    std::int64_t lSize;
    CQZGI18NString const* pSafeName;
    CQZGI18NString const* pFolder;
    CQZGI18NString const* pFileName;
    char* pDetails;  // required
    std::int64_t lDetailsSize;
};

struct VqsvcFileUnlockInfoNG {
    std::int64_t lSize;
    CQZGI18NString const* pSafeName;
    CQZGI18NString const* pFolder;
    CQZGI18NString const* pFileName;
    char* pDetails;  // may be null
    std::int64_t lDetailsSize;
    std::int32_t bExplicit;
    std::int32_t bLockKindFirst;
    std::int32_t bLockKindSecond;
    std::uint32_t uiSmbLockOptions;
    std::int32_t bSmbLockOnBehalfOfGateway;
};

struct VqsvcFileLockInfoNG {
    std::int64_t lSize;
    CQZGI18NString const* pSafeName;
    CQZGI18NString const* pFileName;
    CQZGI18NString const* pUserName;
    void const* pUnused;
    char* pDetails;  // may be null
    std::int64_t lDetailsSize;
    std::int32_t bLockKindFirst;
    std::int32_t bLockKindSecond;
    std::uint32_t uiSmbLockOptions;
    std::int32_t bSmbLockOnBehalfOfGateway;
};

struct VqsvcSetFileDraftInfoNG {
    std::int64_t lSize;
    char const* pszSafeName;
    char const* pszFolder;
    char const* pszFileName;
    char* pDetails;  // may be null
    std::int64_t lDetailsSize;
    std::int32_t bDraft;
};

struct VqsvcFileMoveInfoNG {
    std::int64_t lSize;
    CQZGI18NString const* pSafeName;
    CQZGI18NString const* pSourceFolder;
    CQZGI18NString const* pSourceFileName;
    CQZGI18NString const* pDestinationFolder;
    CQZGI18NString const* pDestinationFileName;
    char* pDetails;  // may be null
    std::int64_t lDetailsSize;
    UITSOutput* pOutput;  // may be null; receives what follows the file's record
    std::int32_t bForceIfLocked;
};

struct VqsvcFilesListInfoNG {
    std::int64_t lSize;
    char const* pszSafeName;
    char const* pszFolder;
    std::int32_t bHistory;
    std::int32_t iSubFolders;
    std::int32_t bWithoutDeletedFolders;
    std::int32_t bWithoutDeletedFiles;
    UITSOutput* pOutput;
    char const* pszFileTable;  // may be null
};

struct VqsvcFoldersListInfoNG {
    std::int64_t lSize;
    char const* pszSafeName;
    std::int32_t bPreferred;
    std::int32_t iUnused;
    std::int32_t bWithoutDeletedFolders;
    UITSOutput* pOutput;
    char const* pszFileTable;  // may be null
};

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
