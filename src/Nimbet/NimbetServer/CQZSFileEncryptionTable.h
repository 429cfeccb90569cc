#pragma once
// CQZSFileEncryptionTable: the process-wide table of Vault-to-Vault
// retrievals (CQZSFileEncryptionInfo), reached through
// CQZSVQSVC::GetFilesEncryptionInfo().
//
// Every entry belongs to the session instance whose fetch registered it (the
// owner, IQZSServiceCallContext::GetInstanceIdentity) and only that owner can
// take, read or delete it: a key that another instance names is refused as
// unknown, so one session cannot store content that another session fetched
// under its own rights. Keys are random non-zero 64-bit values, never handed
// out twice while the table holds them. The session removes its owner's
// entries when it ends (DeleteEntriesOf); an entry's key material is wiped
// when it goes.
//
// Threads: every operation takes the table's own lock, only around the map
// (never while logging). Failure: an unknown key (or one of another owner)
// pushes QZSGN234E ("Invalid handle (%d).") on the calling thread's error
// stack and gives null / false; nothing throws but allocation failures.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "Nimbet/NimbetServer/CQZSFileEncryptionInfo.h"

class CQZSFileEncryptionTable {
public:
    CQZSFileEncryptionTable() = default;
    CQZSFileEncryptionTable(CQZSFileEncryptionTable const&) = delete;
    CQZSFileEncryptionTable& operator=(CQZSFileEncryptionTable const&) = delete;
    ~CQZSFileEncryptionTable() = default;

    // Registers a filled entry for `owner`; returns its new key and logs
    // "added handle key %lld" (category 8).
    std::int64_t AddEntry(void const* owner, std::unique_ptr<CQZSFileEncryptionInfo> entry);
    // Takes the entry out of the table (the caller owns it from then on).
    std::unique_ptr<CQZSFileEncryptionInfo> TakeEntry(void const* owner, std::int64_t key);
    // Deletes the entry (the client closes the handle).
    bool DeleteEntry(void const* owner, std::int64_t key);
    // Deletes every entry of `owner` (the session instance ends); how many.
    std::size_t DeleteEntriesOf(void const* owner);
    std::size_t Size() const;

private:
    struct Entry {
        void const* owner;
        std::unique_ptr<CQZSFileEncryptionInfo> info;
    };
    static void ReportUnknown(std::int64_t key);

    mutable std::mutex m_Lock;
    std::map<std::int64_t, Entry> m_Entries;
};
