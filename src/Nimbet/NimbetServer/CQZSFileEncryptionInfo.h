#pragma once
// CQZSFileEncryptionInfo: one retrieval kept for a copy from one Vault to
// another. The file fetch (CQZSVQSVCFileFetch with the parameters' V2V flag)
// receives the object's content still encrypted into a local file and keeps
// here what a later store needs to send that content with the same
// encryption: the local file, the offset-table file of the transfer, the
// transfer's encryption block (initialisation vector and file key), the
// cipher bytes of the last record beyond the content (the file holds the
// content's length only), the object's size and whether the content arrived
// compressed.
//
// Secrets: the encryption block is key material; it is wiped when the entry
// is destroyed and never logged or dumped. The entry owns its local file and
// offset-table file: both are removed (securely) when the entry goes, so no
// content stays on disk once nothing can store it any more. Owned by the
// process-wide table (CQZSFileEncryptionTable) once the fetch registered it,
// by the store that took it out while that store runs. One thread at a time.

#include <cstddef>
#include <cstdint>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGUnixFSFileName.h"

class CQZSFileEncryptionInfo {
public:
    // The transfer's encryption block: the 16-byte initialisation vector, then
    // the 80-byte key blob (twelve 64-bit words).
    static constexpr std::size_t kEncryptionInfoSize = 96;
    // One transfer record: at most this many fill bytes follow the content.
    static constexpr std::size_t kFillCapacity = 480;

    CQZSFileEncryptionInfo() = default;
    CQZSFileEncryptionInfo(CQZSFileEncryptionInfo const&) = delete;
    CQZSFileEncryptionInfo& operator=(CQZSFileEncryptionInfo const&) = delete;
    // Wipes the encryption block and the fill bytes and removes the local
    // file and the offset-table file.
    virtual ~CQZSFileEncryptionInfo();

    // Keeps `length` fill bytes (at most kFillCapacity; more is cut).
    void SetFill(unsigned char const* bytes, std::size_t length);

    CQZGUnixFSFileName StoredName;  // the transfer's offset-table file
    unsigned char EncryptionInfo[kEncryptionInfoSize] = {};
    CQZGUnixFSFileName LocalName;  // the file that received the content
    std::int64_t FileSize = 0;
    bool bCompressed = false;
    unsigned char Fill[kFillCapacity] = {};
    std::size_t FillLength = 0;
};
