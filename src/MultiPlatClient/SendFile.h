#pragma once
// The file store over the data connection: the comm function that carries a
// file's (or a memory buffer's) content to the Vault (SendFileCommFunction),
// encrypted with a per-file key in 480-byte records that the Vault
// acknowledges window by window, followed by the trailer (digest, keyed file
// signature and a challenge the Vault must echo) and, for a compressed file,
// its offset table; and the rebuild of an interrupted store's resume state
// from the local file (RebuildStoreResumeState).
//
// Keys, IVs, padding and challenges come from the cryptography library's
// generator (the transport's random handle), never from a clock seed. Key
// material, the read buffer and plaintext records are wiped on every path;
// files the store opens itself are closed on every path, the caller's file
// handle never.
//
// Results: 0; -1 with the text in the block's error text; 512 when the HTTP
// data header cannot be sent; or the code of a failed send or receive. Run
// by the exchange on the caller's thread; the record belongs to the caller.

#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Owbglbl/BinVersionInfo.h"
#include "Owbglbl/VQTransportRecords.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

class Comm_server_block;
struct vqcrypto_hash_handle;

// Where the content comes from.
enum SendSource : int {
    SEND_FROM_FILE = 0,          // the caller's open file (or the compressed copy)
    SEND_FROM_MEMORY = 1,        // pData, lLength
    SEND_EMPTY = 2,              // no content at all
    SEND_CARRIED_THEN_FILE = 3,  // pData, lLength first, then the open file
    SEND_FROM_PATH = 4,          // the file SourcePath (or the compressed copy), opened here
};

// FileSendParms::ucFlags.
enum : std::uint8_t { SEND_FLAG_COMPRESSED = 0x4 };

struct FileSendParms {
    int iSourceKind = SEND_FROM_FILE;
    std::FILE* pFile = nullptr;
    CQZGI18NString SourcePath;
    CQZGI18NString CompressedName;   // read instead of the file with SEND_FLAG_COMPRESSED
    CQZGI18NString OffsetTableName;  // the compressed copy's ".ot"
    bool bResume = false;
    bool bKeepResumeState = false;
    std::uint64_t ullRecordsDone = 0;              // in/out
    vqcrypto_hash_handle* pDigestState = nullptr;  // in/out; the caller's to shut down
    unsigned char KeyBlob[80] = {};                // in/out
    unsigned char ChainingValue[16] = {};          // in/out
    // Carried-over bytes then file: the bytes that do not fill a whole
    // record are handed back here (a tagged allocation) instead of sent.
    char** ppRemainder = nullptr;
    std::int64_t* plRemainderLength = nullptr;
    char const* pData = nullptr;  // memory content, carried-over bytes, or fill bytes
    std::int64_t lLength = 0;
    char SafeKey[80] = {};
    std::uint64_t ullKeyMode = 1;  // 1 encoded, 2/3 wrapped under the Safe key, 4 session key
    CQZGI18NString HeaderName;
    CQZGI18NString AlternativeName;
    std::uint8_t ucFlags = 0;
    std::uint64_t ullPlainLength = 0;  // when no file handle gives it
    FILE_TRAILER* pTrailer = nullptr;  // out, when given
    bool bPreEncrypted = false;
    unsigned char PreEncryptionKey[96] = {};  // IV at 0, encoded key at 16
    bool bDirectAccessStore = false;
    // The content may be stored for direct access (the store call decides
    // with the Vault file name whether it is).
    bool bDirectAccessPossible = false;
};

long SendFileCommFunction(Comm_server_block* block, void* sendParms);

// Recomputes the digest state and the chaining value of a store of `path`
// interrupted after `recordsDone` records (0: the whole file) under the key
// of `keyBlob` and the store's `iv`, into parms->pDigestState (replacing and
// shutting down a previous one) and parms->ChainingValue. 0; 1 or -1 with the
// text in `errorText` (257 bytes).
int RebuildStoreResumeState(char const* path, std::uint64_t recordsDone, bool totalFromFile,
                            unsigned char const* iv, FileSendParms* parms,
                            unsigned char const* keyBlob, std::int64_t progressTotal,
                            bool plainDigest, BINVERSIONINFO const* vaultVersion,
                            int digestAlgorithm, int symmetricAlgorithm, char* errorText);
