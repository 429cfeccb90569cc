#pragma once
// The file fetch (VQSVCFileFetch): one file of a Safe fetched from the
// Vault into memory or into a local file over the session's data
// connection ("GetFile", ReceiveFileCommFunction), with resume from the
// last record received, the staging area of old Vaults, decompression,
// putting the received file in place, the content scan and the file's
// details. The no-fetch form asks for the details only.
//
// The transfer record (FileReceiveParms, ReceiveFile.h) carries the
// target: iTargetKind memory (the content comes back through ppContent /
// plContentLength, a tagged allocation the caller releases) or file
// (TargetPath; with bKeepResumeState the transport receives into Name, the
// temporary file beside which it keeps its resume record, and the fetch
// puts it in place afterwards; bResume with ullRecordsDone resumes). The
// digest state a resume loads from the resume record is the call's: the
// transfer takes it, and the call releases it when no transfer did.
//
// Results: 0; -1 with the connection's error text; 2 when the local
// target cannot be opened for writing (the text also in the connection's
// Vault error message); 3 when a resume was asked and cannot be made (the
// temporary file and its resume record are removed); or the code of a
// protocol exception raised while the request is built. On failure a
// target the fetch created is removed securely, and a file locked by the
// fetch is unlocked again (the fetch's error text stays). A memory target
// that fails the scan is wiped and released.
//
// Runs on the caller's thread, one call at a time per session block.

#include "MultiPlatClient/ServiceCallTypes.h"
#include "MultiPlatClient/VQSVCInputRecord.h"

#include <cstdint>

class CQZGI18NString;
class Comm_server_block;
struct FileReceiveParms;

// clang-format off
#define FILE_FETCH_INPUTS(R, F)                                                                    \
    R(VqsvcFileFetchInfoNG,                                                                        \
      F(char const*, pszSafeName)                                                                  \
      F(char const*, pszFolder)                                                                    \
      F(char const*, pszFileName) /* for the unlock after a failure and in scan texts */           \
      F(char const*, pszFileTable) /* null: empty */                                               \
      F(std::int32_t, iForceFetch) /* 1 "Y", 2 "E", other "N" */                                   \
      F(char const*, pszLocalFolder) /* null: empty */                                             \
      F(char const*, pszLocalFile) /* null: the name at the start of the details buffer */         \
      F(std::int64_t, lFileSize)                                                                   \
      F(std::int32_t, iLockOnFetch) /* 0 "N", 1 "Y", 4 "E", other "D" */                           \
      F(std::int32_t, bStagingArea)                                                                \
      F(std::int32_t, bModifyObject)                                                               \
      F(std::int32_t, iObjectType)                                                                 \
      F(std::int64_t, lRequestId) /* -1: none */                                                   \
      F(FileReceiveParms*, pTransfer) /* required */                                               \
      /* In: the NUL-terminated name of the file in its folder. Out: the */                        \
      /* answer (the file's host record, then what follows it). */                                 \
      F(char*, pDetails) /* required */                                                            \
      F(std::int64_t, lDetailsSize)                                                                \
      F(std::int64_t, lUnused)                                                                     \
      F(std::int32_t, bNoFetch)                                                                    \
      F(std::int32_t, bKeepInTempFile)                                                             \
      F(std::int32_t, bOffsetTable)                                                                \
      F(std::int32_t, iScanType)                                                                   \
      F(std::int32_t, bSkipScan)                                                                   \
      F(std::int32_t, iConfirmationHandling)                                                       \
      F(CQZGI18NString const*, pOperationReason)                                                   \
      F(CQZGI18NString const*, pApplicationRequestNoteXml)                                         \
      F(std::int32_t, iRequestAccessType)                                                          \
      F(std::int64_t, lRequestPeriodFrom)                                                          \
      F(std::int64_t, lRequestPeriodTo)                                                            \
      F(std::int32_t, bSshKey)                                                                     \
      F(std::int64_t, lGetOptions))
// clang-format on
VQSVC_INPUT_RECORDS(FILE_FETCH_INPUTS)

int VQSVCFileFetch(VQSVCInfoSTC* info, VqsvcFileFetchInfoNG* input);

// The NUMRECORDSPERSEND value of a transfer: the session's records per
// send in the low 16 bits and its records per chunk in the high 16 (the
// transport keeps the fetch and store chunk values equal).
std::int64_t VQSVCRecordsPerSend(Comm_server_block const* block);

// The SAFEKEYHASH value of a transfer into `hex` (129 bytes): the digest of
// the Safe key for key modes 2 and 3 (`safeKey`, 80 bytes, an encoded key),
// else 64 zero bytes, in upper-case hexadecimal; *digestLength is the
// session hash's digest length (at most 64), so 2 * *digestLength
// characters are sent. The four failures (digest length, key decoding, key
// digest, key release) carry the diagnostic numbers from `firstDiagnostic`
// on. 0, or -1 with the text. The digest is wiped.
int VQSVCMakeSafeKeyHash(Comm_server_block* block, std::uint64_t keyMode, char const* safeKey,
                         char* hex, unsigned* digestLength, int firstDiagnostic);

// 1 when the text begins with "OWBPE278E" (case heeded) and holds
// "code = 1" anywhere, else 0.
int IsTransferErrorPE278Code1(char const* text);
