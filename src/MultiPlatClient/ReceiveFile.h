#pragma once
// The file fetch and the block read over the data connection: the comm
// functions that receive a stored file (ReceiveFileCommFunction) or one block
// of it (ReceiveBlockCommFunction) from the Vault, decrypt and digest it,
// check the trailer's digest (and, for the fetch, the file signature), echo
// the trailer's challenge, and for the fetch keep a resume file (the target
// name followed by "md.tmp") after every acknowledged window and receive the
// offset table of a compressed file.
//
// Sizes from the wire are bounded: a content length below zero, or one that
// a memory target cannot take (above RECEIVE_MAX_MEMORY_CONTENT), is refused
// before anything is allocated; an offset table chunk is bounded by the
// window. A target the fetch created is removed securely on failure (unless
// a resume file keeps it for the next attempt); a completed fetch into a
// reused partial file is cut to the content received. Key material and IVs
// are wiped on every path.
//
// Results: 0, or -1 / the code of a failed send or receive (501 after a
// time-out), with the text in the block's error text. Run by the exchange on
// the caller's thread; the caller's records belong to the caller.

#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

class Comm_server_block;
struct vqcrypto_hash_handle;

inline constexpr std::int64_t RECEIVE_MAX_MEMORY_CONTENT = 256L * 1024 * 1024;
inline constexpr std::size_t RESUME_FILE_SIZE = 768;
inline constexpr std::uint64_t RESUME_FILE_MAGIC = 35624;
inline constexpr std::size_t RESUME_DIGEST_SLOT = 720;

// Targets.
enum : int { RECEIVE_TO_FILE = 0, RECEIVE_TO_MEMORY = 1 };

struct FileReceiveParms {
    int iTargetKind = RECEIVE_TO_FILE;
    std::FILE* pFile = nullptr;  // the caller's open target
    CQZGI18NString Name;         // the target's name (out: the temporary file of a compressed one)
    CQZGI18NString OffsetTableName;    // out
    std::uint64_t ullHeaderFlags = 0;  // out
    bool bResume = false;
    bool bKeepResumeState = false;
    std::uint64_t ullRecordsDone = 0;
    vqcrypto_hash_handle* pDigestState = nullptr;  // consumed on a resume
    unsigned char ChainingValue[16] = {};
    bool bCompressed = false;  // out
    // Memory targets: the content (tagged allocation). A file target kept
    // encrypted: the cipher bytes of the last record beyond the content (a
    // tagged allocation, null when the content fills its last record).
    char** ppContent = nullptr;
    std::int64_t* plContentLength = nullptr;
    char SafeKey[80] = {};
    std::uint64_t ullKeyMode = 1;
    CQZGI18NString HeaderName;
    bool bKeepEncrypted = false;
    unsigned char EncryptionKey[96] = {};  // IV at 0, key blob at 16 (out)
    bool bHeaderCompressed = false;        // out
    // The file fetch's own: where a received object is put in place, and
    // whether it stays in the temporary file (Name) for the caller.
    CQZGI18NString TargetPath;
    bool bKeepInTempFile = false;
};

struct BlockReceiveParms {
    unsigned char BlockHeaderStart[40] = {};  // out: the first five fields of record 102
    int iTargetKind = RECEIVE_TO_FILE;
    std::FILE* pFile = nullptr;
    CQZGI18NString TempFileName;       // out
    std::uint64_t ullHeaderFlags = 0;  // out
    char** ppContent = nullptr;
    std::int64_t* plContentLength = nullptr;
    bool bCompressed = false;  // out
    char SafeKey[80] = {};
    std::uint64_t ullKeyMode = 1;
    // A block read inside the answer (DecodeDirectReadBlock): the record's
    // options (out), and the file a decompressed or scanned block lands in.
    std::int64_t lOptions = 0;
    CQZGI18NString TargetPath;
};

long ReceiveFileCommFunction(Comm_server_block* block, void* receiveParms);

// The file key of a transfer: from the session key (key mode 4) or the 80
// bytes of `blob`, unwrapped with the Safe key first for key modes 2 and 3
// (`safeKey`, decoded in `safeKeyLength` bytes), decoded as a key for key
// mode 1 (16 bytes for an old Vault, else 80) or made a key of `symAlg`;
// then its block size and a CBC decryption handle, all in `core`. A failure
// writes OWBCM027S with the steps numbered from `firstStep` (key size,
// Safe key, unwrap, decode, create, block size, handle) and returns -1.
struct FileTransferCore;
long MakeTransferFileKey(FileTransferCore& core, std::uint64_t keyMode, unsigned char const* blob,
                         int symAlg, char const* safeKey, std::size_t safeKeyLength, bool oldVault,
                         bool algorithmFromKey, int firstStep);
long ReceiveBlockCommFunction(Comm_server_block* block, void* blockParms);

// Reads the resume file of `targetName`: 0 with the state in `parms`; 1
// when the name is too long or the file is absent, short or of another
// kind; else the digest decoder's code.
int LoadFetchResumeState(CQZGI18NString const& targetName, FileReceiveParms* parms);
// Removes the file and its resume file, securely.
void RemoveTransferTempFiles(CQZGI18NString const& name);
// Removes the resume file of `name` alone, securely.
void RemoveResumeRecord(CQZGI18NString const& name);

// A new empty file with a unique name in the transfer folder; 1, or 0.
int CreateTransferTempFile(CQZGI18NString* name);
// The folder of CreateTransferTempFile (default: TMPDIR, else /tmp). Set once
// at start-up.
void SetTransferTempFolder(char const* folder);
