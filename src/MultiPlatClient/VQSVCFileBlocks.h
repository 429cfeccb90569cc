#pragma once
// Block-level access to a Vault file: VQSVCFileOpen opens a file of a Safe
// and hands back an open-file token, VQSVCFileBlockRead reads one block at
// an offset (over the data connection, or "directly" inside the answer),
// VQSVCFileClose closes the file and reports what was written. Each is a row
// of one table run through the service call frame (VQSVCFrame.h).
//
// The caller keeps one OpenFileRecord per open file (and, once it writes,
// one BlockWriteContext). Answer records are read through their record
// classes (46 the token, 49 a direct-read block, 53 the size-change
// counter); every length and offset a record or the answer gives is checked
// against what arrived before it is used.
//
// Results: 0; -1 with the connection's error text; 2 when no local file can
// be written; or the code of a protocol exception while the request is
// built. File-details buffers get the answer after a successful call; an
// answer larger than the buffer fails the call and leaves it unchanged.
// Key material copied for a decoding is wiped on every path.

#include "MultiPlatClient/ServiceCallTypes.h"
#include "MultiPlatClient/VQSVCInputRecord.h"

#include <cstdint>

class CQZGI18NString;
class Comm_server_block;
struct BlockReceiveParms;

inline constexpr std::size_t VQSVC_OPEN_FILE_TOKEN_SIZE = 134;
// Blocks up to this size are read directly from Vaults of 2.00 and later
// (direct-read mode other than 0 and 1).
inline constexpr std::int64_t VQSVC_DIRECT_READ_MAX = 0x30000;
// The 480-byte chunks of a file's stored form.
inline constexpr std::int64_t VQSVC_BLOCK_CHUNK = 480;
inline constexpr std::size_t VQSVC_TRANSFER_SUMMARY_SIZE = 212;

struct OpenFileRecord {
    unsigned char Token[VQSVC_OPEN_FILE_TOKEN_SIZE];  // opaque; only the Vault reads it
    std::int32_t iScanType;
    std::int32_t bSkipScan;
};

// The state of a file written block by block (VQSVCFileSeekWrite and
// VQSVCFileWrite fill it; VQSVCFileClose reads it).
struct BlockWriteContext {
    std::int64_t lSize;
    std::int64_t lWritePosition;  // the offset of the first pending byte
    std::int64_t lCurrentRecord;
    std::int64_t lPendingLength;  // 0 to 480
    unsigned char Pending[VQSVC_BLOCK_CHUNK];
    unsigned char HashState[720];
    unsigned char EncryptedFileKey[80];
    std::uint64_t ullChaining[2];
    std::int64_t lOptions;
    unsigned char KeyMaterial[80];
    std::uint64_t ullKeyMode;
    CQZGI18NString* pUncompressedCopy;  // may be null, except for a compressed object
    unsigned char Summary[VQSVC_TRANSFER_SUMMARY_SIZE];
    std::uint32_t uiFlags;  // VQSVC_BLOCK_WRITE_AT_END
};
inline constexpr std::uint32_t VQSVC_BLOCK_WRITE_AT_END = 0x80;

// Where a write's data comes from.
enum : std::int32_t { VQSVC_WRITE_FROM_MEMORY = 1, VQSVC_WRITE_FROM_FILE = 3 };
struct FileWriteSource {
    std::int32_t iKind;
    std::int64_t lLength;         // 0 or more
    CQZGI18NString const* pPath;  // VQSVC_WRITE_FROM_FILE
    unsigned char const* pData;   // VQSVC_WRITE_FROM_MEMORY
};

// clang-format off
#define FILE_BLOCK_INPUTS(R, F)                                                                    \
    R(VqsvcFileOpenInfoNG,                                                                         \
      F(char const*, pszSafeName)                                                                  \
      F(char const*, pszFolder)                                                                    \
      F(char const*, pszFileName)                                                                  \
      F(std::int64_t, lOpenObjectOptions)                                                          \
      /* May be null. In: the name used instead of pszFileName; out: the answer. */                \
      F(char*, pDetails)                                                                           \
      F(std::int64_t, lDetailsSize)                                                                \
      F(OpenFileRecord*, pOpenFile) /* may be null; filled on success */                           \
      F(char const*, pszFileTable) /* null: empty */                                               \
      F(std::uint32_t, uiSmbLockOptions)                                                           \
      F(std::int32_t, bSmbLockBehalfOnGw)                                                          \
      F(std::int32_t, iScanType) /* 0 none; 1 is refused in block mode */                          \
      F(std::int32_t, bSkipScan)                                                                   \
      F(std::int32_t, iConfirmationHandling)                                                       \
      F(CQZGI18NString const*, pOperationReason) /* null: empty */                                 \
      F(std::int32_t, iRequestAccessType)                                                          \
      F(std::int64_t, lRequestPeriodFrom)                                                          \
      F(std::int64_t, lRequestPeriodTo)                                                            \
      F(std::int32_t, iFileOptions))                                                               \
    R(VqsvcFileBlockReadInfoNG,                                                                    \
      F(char const*, pszSafeName)                                                                  \
      F(char const*, pszFolder)                                                                    \
      F(char const*, pszFileName) /* for the unlock after a stopped transfer */                    \
      F(std::int32_t, bMemoryTarget)                                                               \
      F(std::int64_t, lDirectReadMode) /* 0 never, 1 always, other: when the Vault and size allow */\
      F(std::int64_t, lBlockOffset) /* 0 or more */                                                \
      F(std::int64_t, lBlockSize) /* 1 to VQSVC_BLOCK_READ_MAX */                                  \
      F(BlockReceiveParms*, pTransfer) /* required */                                              \
      /* In: the NUL-terminated file name; out: the answer. */                                     \
      F(char*, pDetails) /* required */                                                            \
      F(std::int64_t, lDetailsSize)                                                                \
      F(OpenFileRecord*, pOpenFile) /* required */                                                 \
      F(char const*, pszFileTable) /* null: empty */                                               \
      F(std::uint64_t, ullFileSizeChangesCounter) /* out, from a record 53 */                      \
      F(std::int64_t, lGetOptions))                                                                \
    R(VqsvcFileCloseInfoNG,                                                                        \
      F(char const*, pszSafeName)                                                                  \
      F(char const*, pszFolder)                                                                    \
      F(char const*, pszFileName)                                                                  \
      F(std::int64_t, lCloseObjectOptions)                                                         \
      F(unsigned char const*, pToken) /* VQSVC_OPEN_FILE_TOKEN_SIZE bytes */                       \
      F(BlockWriteContext*, pWrite) /* null when nothing was written */                            \
      F(char*, pDetails) /* may be null; as for the open */                                        \
      F(std::int64_t, lDetailsSize)                                                                \
      F(std::uint32_t, uiSmbLockOptions)                                                           \
      F(std::int32_t, bSmbLockBehalfOnGw))                                                         \
    R(VqsvcFileSeekWriteInfoNG,                                                                    \
      F(char const*, pszSafeName)                                                                  \
      F(char const*, pszFolder)                                                                    \
      F(std::int32_t, bMemoryTarget)                                                               \
      F(std::int64_t, lWriteOffset) /* -1: the end of the file */                                  \
      F(BlockReceiveParms*, pTransfer) /* required; a memory target after the call */              \
      /* In: the NUL-terminated file name; out: the answer. */                                     \
      F(char*, pDetails) /* required */                                                            \
      F(std::int64_t, lDetailsSize)                                                                \
      F(unsigned char*, pToken) /* VQSVC_OPEN_FILE_TOKEN_SIZE bytes, replaced from the answer */   \
      F(BlockWriteContext*, pWrite)) /* required; filled */                                        \
    R(VqsvcFileWriteInfoNG,                                                                        \
      F(char const*, pszSafeName)                                                                  \
      F(char const*, pszFolder)                                                                    \
      F(char const*, pszFileName)                                                                  \
      F(FileWriteSource const*, pSource) /* required */                                            \
      F(std::int32_t, bCompress)                                                                   \
      F(char*, pDetails) /* may be null */                                                         \
      F(std::int64_t, lDetailsSize)                                                                \
      F(std::int32_t, bLastWrite)                                                                  \
      F(std::uint8_t, bUpdateToken)                                                                \
      F(OpenFileRecord*, pOpenFile) /* required */                                                 \
      F(BlockWriteContext*, pWrite)) /* required: the seek's */
// clang-format on
VQSVC_INPUT_RECORDS(FILE_BLOCK_INPUTS)

// The largest block a read asks for.
inline constexpr std::int64_t VQSVC_BLOCK_READ_MAX = 256L * 1024 * 1024;

// "OpenFile" (148): record 46 gives the token.
int VQSVCFileOpen(VQSVCInfoSTC* info, VqsvcFileOpenInfoNG* input);
// "GetFileBlockServ" (149): record 49 and the bytes behind the records for a
// direct read, else the block on the data connection.
int VQSVCFileBlockRead(VQSVCInfoSTC* info, VqsvcFileBlockReadInfoNG* input);
// "SeekWriteFileBlockServ" (186): the chunk that holds the write offset is
// fetched inside the answer and its leading bytes kept as the pending bytes
// of the write context, with the running digest state, the file key and the
// chaining value. For a compressed object (a memory-target flag of 0 and a
// transfer whose last block read was compressed) the uncompressed bytes from
// the start of the compressed member that holds the offset up to the offset
// are kept in a new file (the holder pUncompressedCopy of the write context
// names it; a context without a holder is refused, -1), and the write
// position becomes the offset; 2 when that file cannot be created.
int VQSVCFileSeekWrite(VQSVCInfoSTC* info, VqsvcFileSeekWriteInfoNG* input);
// "WriteFileBlockServ" (187): the pending bytes and the data from the write
// position on, whole 480-byte chunks only unless this is the last write
// (the rest stays pending). 0, -1, 2 (no local file), 3 (the digest state
// cannot be restored, saved or released). A write of nothing with nothing
// pending sends nothing. Memory data with the compress flag into a
// compressed object (option bit 4 of the context) is compressed together
// with the seek's uncompressed copy into a temporary file and offset table,
// which are sent behind the pending bytes; the copy is removed after the
// first successful write. A failure the Vault may take up again (OWBPE278E
// with code 1) keeps the compressed form for the retry; any other outcome
// removes it securely. A local file with the compress flag is refused (2).
int VQSVCFileWrite(VQSVCInfoSTC* info, VqsvcFileWriteInfoNG* input);
// "CloseFile" (150): with a write context its size and transfer summary.
int VQSVCFileClose(VQSVCInfoSTC* info, VqsvcFileCloseInfoNG* input);

// Whether a read of `blockSize` bytes is direct for `mode`: mode 1 always,
// mode 0 never, any other mode from a 2.00 Vault on up to
// VQSVC_DIRECT_READ_MAX bytes.
bool VQSVCIsDirectRead(Comm_server_block* block, std::int64_t mode, std::int64_t blockSize);

// The five first values and the crypto fields of a direct-read record.
struct DirectReadBlock {
    std::int64_t TotalTransferSize = 0;
    std::int64_t CompBlockOffset = 0;
    std::int64_t CompBlockLength = 0;
    std::int64_t InitialDataOffset = 0;
    std::int64_t DataLength = 0;
    unsigned char FileKey[80] = {};
    unsigned char FileHash[64] = {};
    unsigned FileHashLength = 0;
    unsigned char IV[16] = {};
    std::int64_t Options = 0;
    std::int64_t ProductVersion = 0;
};

// Decodes `length` bytes of a block that came inside the answer into the
// transfer's memory buffer (a tagged allocation of TotalTransferSize bytes
// handed to ppContent / plContentLength, iTargetKind RECEIVE_TO_MEMORY) or a
// new temporary file (TempFileName; the first chunk's CompBlockOffset bytes
// are not written to it). The stored form is 480-byte chunks, each behind
// its own IV unless the options have bit 4 or the key mode is 4; its digest
// must equal the record's. Sizes are checked first: TotalTransferSize 0 to
// RECEIVE_MAX_MEMORY_CONTENT, the offset within one chunk, and the chunks
// within `length`. 0, or -1 with the text; a temporary file is removed
// securely on failure.
int DecodeDirectReadBlock(Comm_server_block* block, DirectReadBlock const& record,
                          BlockReceiveParms* transfer, unsigned char const* bytes,
                          std::int64_t length);
