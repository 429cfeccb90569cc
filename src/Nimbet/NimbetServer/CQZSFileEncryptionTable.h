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
// A store that names a key checks the entry out: the entry leaves the table
// under the lock, so no second store can use it, while its key stays
// reserved; the store then releases the key for good (it succeeded) or puts
// the entry back under the same key (it failed, the caller may try again).
// A key deleted while its entry is checked out takes the entry with it when
// it comes back.
//
// Threads: every operation takes the table's own lock, only around the map
// (never while logging, never while an entry is destroyed). Failure: an
// unknown key (or one of another owner) pushes QZSGN234E ("Invalid handle
// (%d).") on the calling thread's error stack and gives null / false;
// nothing throws but allocation failures.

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
    // Takes the entry out of the table for good (the caller owns it from
    // then on); a checked-out entry is not there to take.
    std::unique_ptr<CQZSFileEncryptionInfo> TakeEntry(void const* owner, std::int64_t key);
    // Takes the entry out and keeps its key reserved; null (QZSGN234E) when
    // the key is unknown, another owner's or checked out already.
    std::unique_ptr<CQZSFileEncryptionInfo> CheckOut(void const* owner, std::int64_t key);
    // Gives a checked-out entry back under its key; false (the entry is
    // destroyed) when the key was deleted meanwhile.
    bool PutBack(void const* owner, std::int64_t key,
                 std::unique_ptr<CQZSFileEncryptionInfo> entry);
    // Ends the reservation of a checked-out key (its entry was used).
    void Release(void const* owner, std::int64_t key);
    // Deletes the entry, or the reservation of a checked-out one (the client
    // closes the handle).
    bool DeleteEntry(void const* owner, std::int64_t key);
    // Deletes every entry of `owner` (the session instance ends); how many.
    std::size_t DeleteEntriesOf(void const* owner);
    // The entries in the table, checked-out ones not counted.
    std::size_t Size() const;

private:
    struct Entry {
        void const* owner;
        std::unique_ptr<CQZSFileEncryptionInfo> info;  // null while checked out
    };
    static void ReportUnknown(std::int64_t key);
    // The slot of `key` when `owner` owns it, else end; called under m_Lock.
    std::map<std::int64_t, Entry>::iterator OwnedSlot(void const* owner, std::int64_t key);

    mutable std::mutex m_Lock;
    std::map<std::int64_t, Entry> m_Entries;
};
