#pragma once
// CQZSFileEncryptionInfo: one retrieval kept for a copy from one Vault to
// another. The file fetch (CQZSVQSVCFileFetch with the parameters' V2V flag)
// receives the object's content still encrypted into a local file and keeps
// here what a later store needs to send that content with the same
// encryption: the local file, the offset-table file of the transfer, the
// transfer's encryption block (initialisation vector and file key), the
// object's size and whether the content arrived compressed.
//
// Secrets: the encryption block is key material; it is wiped when the entry
// is destroyed and never logged or dumped. Owned by the process-wide table
// (CQZSFileEncryptionTable) once the fetch registered it. One thread at a
// time.

#include <cstddef>
#include <cstdint>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGUnixFSFileName.h"

class CQZSFileEncryptionInfo {
public:
    // The transfer's encryption block: the 16-byte initialisation vector, then
    // the 80-byte key blob (twelve 64-bit words).
    static constexpr std::size_t kEncryptionInfoSize = 96;

    CQZSFileEncryptionInfo() = default;
    CQZSFileEncryptionInfo(CQZSFileEncryptionInfo const&) = delete;
    CQZSFileEncryptionInfo& operator=(CQZSFileEncryptionInfo const&) = delete;
    // Wipes the encryption block.
    virtual ~CQZSFileEncryptionInfo();

    CQZGUnixFSFileName StoredName;  // the transfer's offset-table file
    unsigned char EncryptionInfo[kEncryptionInfoSize] = {};
    CQZGUnixFSFileName LocalName;  // the file that received the content
    std::int64_t FileSize = 0;
    bool bCompressed = false;
};
