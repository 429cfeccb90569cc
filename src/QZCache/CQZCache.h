#pragma once
// The object cache: cacheable objects kept under unique signed 64-bit keys,
// found by key, by criteria text and type, by look-up term, by a test of
// their own fields, by type or by identifier, replaced and removed; and,
// through a persistent storage, saved to and loaded from a file.
//
// Ownership: the cache never lends out what it stores. Every object that
// goes in is copied; every object that comes out is a new copy, bound to
// this cache and owned by the caller. The storage is the caller's (never
// deleted here). Destroying a cache deletes its objects only: the
// cryptography library belongs to the process and is shut down by its
// owner at the end.
//
// Indexes: besides the entries by key, the cache keeps the keys of each
// type, and the keys under each (type, hash of a look-up term) and (type,
// hash of the identifier in lower case), all in step with every insert,
// replacement, removal and load. A search by criteria and type asks only
// the objects of that type whose terms hash as the criteria's term
// (CQZOMObjectBase::GetCriteriaTerm), every object of the type when the
// criteria has none; a search by identifier asks only the objects whose
// identifier hashes alike. The objects' own tests decide among the
// candidates, so the answers are those of asking every object in key order.
// A hash in place of the text, in a table of 16-byte slots
// (QZCacheHashIndex), keeps the indexes small beside the objects.
//
// Threads: one reader/writer lock (CQZCacheLock). An operation that changes
// the cache takes it for writing; a look-up, which writes no field of the
// cache or of an entry (no use time, no counter; what it notes goes to the
// calling thread's QZCacheSeenChanges), takes it shared, so look-ups run
// side by side and see the state between two changes. A change that waits
// goes before the look-ups that come after it, so that look-ups that keep
// overlapping never hold a change off for good. It is not
// re-entrant: a caller that needs several operations as one step calls
// Lock() (for writing), passes bAlreadyLocked true to each and calls
// Unlock(); with false an operation takes and releases the lock itself on
// every way out. The key generator's lock is only taken inside.
//
// Failures (CQZCacheExceptions.h): 002E for a key not held, 005I / 003E for
// a single-object search with no or several answers, 001E for an internal
// error; what an object's Clone, IsMatch or data mapper raises passes
// through. AddObject refuses an object whose record its mapper would refuse
// (a value holding a record separator): such an object is never cached.
//
// Persistence (the persistent cache file): a header line (the entry count,
// 0x1E, the key generator's last key), one line per entry in ascending key
// order (CQZCacheableDataObject::Encode) and, with verification, the 40
// upper-case hexadecimal digits of the SHA-1 of the other lines' texts
// joined. A save takes its content under the lock: the header and the
// entries' objects in key order, by reference (a stored object never
// changes; one that a change replaces or removes meanwhile is kept, away
// from the cache, until no content taken holds it, then freed). It then
// encodes, seals and writes the lines one at a time and commits them as one
// under the storage's own lock, without the cache's (a save of a large cache
// holds no operation up, and its lines are never all in memory at once,
// clear or sealed); the storage replaces the old content only when all of it
// was written, and of two saves at once the content taken later is the one
// kept. A hash failure fails the save. The
// storage's lock is never held while the cache's is waited for, so a caller
// that holds the cache's lock may save (bAlreadyLocked). A load decodes each
// entry as its line is read (the line then wiped) into a staging list, checks
// the whole file (the digest, the count, ascending keys: what a line's
// decoding finds wrong is raised only when the digest holds) and only then
// puts the entries in (replacing an entry of the same key) and raises the
// key generator past the header's last key and every loaded key; a load that
// fails changes nothing in the cache.
//
// Changes and their log (the journal of a saved cache): every change has a
// number, one more than the last: AddObject and RemoveObject make one each,
// MarkChanged one without content, and an entry keeps the number of its last
// change (a loaded or replayed entry 0). A save's content holds the number
// of the last change it holds. Once StartChangeLog was called, each change
// also keeps its journal record, in change order, until TakeChanges (a put:
// "P", its number and the entry's line, as the file holds it; a removal:
// "R", its number and the key; QZCacheJournalRecord.h), the `wake` given is
// called after each change (under the lock: it may only signal a thread),
// and the numbers of the changes a thread makes and of the entries it is
// handed (every copy out, the Exists answers) are noted in the thread's
// QZCacheSeenChanges: what an answer made of them waits for.
// ApplyJournalRecord replays a put or a removal (start-up, after the file's
// load), raising the key generator past its key; any other record is 001E
// (040E logged), and what Decode raises passes through. ContinueChangesFrom
// makes the next change's number follow the replayed ones.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "QZCache/CQZCacheLock.h"
#include "QZCache/CQZCacheableDataObject.h"
#include "QZCache/QZCacheHashIndex.h"
#include "QZCache/QZCacheJournalRecord.h"

class CQZPersistentStorageBase;

class CQZCache {
public:
    using ObjectList = std::vector<std::unique_ptr<CQZOMObjectBase>>;

    explicit CQZCache(CQZPersistentStorageBase* storage);
    ~CQZCache();
    CQZCache(CQZCache const&) = delete;
    CQZCache& operator=(CQZCache const&) = delete;

    // Stores a copy (replacing the entry of the same key); an object without
    // a key gets a new one, which is also set on the caller's object.
    void AddObject(CQZOMObjectBase& object, bool bAlreadyLocked);
    std::unique_ptr<CQZOMObjectBase> RetrieveObject(long long key, bool bAlreadyLocked);
    void RemoveObject(long long key, bool bAlreadyLocked);
    // Type -1 (CQZOMObjectBase::Type) searches every type.
    std::unique_ptr<CQZOMObjectBase> FindObject(std::string const& criteria, int type,
                                                bool bAlreadyLocked);
    // The answers in ascending key order; at most `limit` of them (the walk
    // ends there), all when 0.
    ObjectList FindObjects(std::string const& criteria, int type, bool bAlreadyLocked,
                           std::size_t limit = 0);
    // Objects whose own type is exactly the given one (-1 included).
    ObjectList FindObjectsByType(int type, bool bAlreadyLocked);
    // How many objects are of exactly that type; none is copied out.
    std::size_t CountObjectsByType(int type, bool bAlreadyLocked);
    // The objects of exactly that type for which `test` holds, in ascending
    // key order; at most `limit` of them (the walk ends there), all when 0.
    // A search by the objects' own fields that reads no criteria text;
    // `test` sees the stored objects under the lock and must not call the
    // cache.
    ObjectList FindObjectsWhere(int type, std::function<bool(CQZOMObjectBase const&)> const& test,
                                bool bAlreadyLocked, std::size_t limit = 0);
    // At least one object of exactly that type answers the criteria.
    bool ObjectExists(std::string const& criteria, int type, bool bAlreadyLocked);
    // The objects of exactly that type that carry the look-up term
    // (CQZOMObjectBase::GetLookupTerms), in ascending key order; no object's
    // matcher is asked.
    ObjectList FindObjectsByTerm(int type, std::string const& term, bool bAlreadyLocked);
    // The one object of exactly that type that carries the term (005I / 003E
    // when none or several do, as FindObject).
    std::unique_ptr<CQZOMObjectBase> FindObjectByTerm(int type, std::string const& term,
                                                      bool bAlreadyLocked);
    // At least one object of exactly that type carries the term.
    bool ObjectExistsByTerm(int type, std::string const& term, bool bAlreadyLocked);
    // The first object of exactly that type, in key order, whose identifier
    // names the same object (CQZOMObjectBase::IdentifierEquals); null when none.
    std::unique_ptr<CQZOMObjectBase> FindObjectByIdentifier(std::string const& identifier, int type,
                                                            bool bAlreadyLocked);

    void Lock();
    void Unlock();

    // Has the storage set its damaged file aside; no lock.
    void SaveCorruptedPersistentStorage();
    void SaveToPersistentStorage(bool bVerify, bool bAlreadyLocked);
    void LoadFromPersistentStorage(bool bVerify);

    // The content of one save, taken under the lock: its header, its
    // entries' objects (kept by the cache for it until it goes) and the
    // number of the last change it holds. Move only; it must go before its
    // cache, and may go on any thread (it takes none of the cache's locks
    // but its own small one).
    class SaveContent {
    public:
        SaveContent() = default;
        ~SaveContent();
        SaveContent(SaveContent&& other) noexcept;
        SaveContent& operator=(SaveContent&& other) noexcept;
        uint64_t Change() const { return m_nChange; }

    private:
        friend class CQZCache;
        CQZCache* m_pCache = nullptr;  // holding its objects
        std::string m_header;
        std::vector<CQZOMObjectBase const*> m_objects;
        uint64_t m_nChange = 0;
        uint64_t m_nTicket = 0;
    };
    // SaveToPersistentStorage in its two steps: the content taken (under the
    // cache's lock), then sealed, written and committed (under the storage's
    // only); of two contents the one taken later is the one kept. With
    // `beforeCommit`, it is called with the mark of the new content
    // (CQZPersistentStorageBase::ContentMark) once every line is written and
    // before the commit; what it throws abandons the save (the stored content
    // stays as it was) and passes on. The mark of the content committed, ""
    // when the storage gives none or the content was not written (a later
    // one was committed already).
    SaveContent TakeSaveContent(bool bAlreadyLocked);
    using BeforeCommit = std::function<void(std::string const& mark)>;
    std::string WriteSaveContent(SaveContent const& content, bool bVerify,
                                 BeforeCommit const& beforeCommit = nullptr);

    void StartChangeLog(std::function<void()> wake);
    uint64_t MarkChanged();
    uint64_t LastChange();
    // Moves the records kept so far to the end of `records`, in change
    // order; the number of the last change made: each change up to it is in
    // `records` or was taken before.
    uint64_t TakeChanges(std::vector<std::string>& records);
    void ApplyJournalRecord(QZJournalRecord const& record);
    // The next change's number is above `change` (and above the last one).
    void ContinueChangesFrom(uint64_t change);
    // A change record's object as a log line may name it: its identifier
    // and key, or the key removed.
    static std::string DescribeJournalRecord(std::string const& record);
    // The objects of change records, for a log line: each object once (as
    // its last record has it), in the order of their first records, at most
    // `named` of them and the count of the others ("... and 3 more").
    static std::string DescribeJournalRecords(std::vector<std::string> const& records,
                                              std::size_t named);

private:
    // The entries by key, each in its map node (one allocation fewer an entry
    // than a pointer to it).
    using EntryMap = std::map<long long, CQZCacheableDataObject>;

    // Takes the cache's lock for writing for the scope unless the caller
    // already holds it.
    class Hold {
    public:
        Hold(CQZCache& cache, bool alreadyLocked) : m_cache(cache), m_owned(!alreadyLocked) {
            if (m_owned)
                m_cache.Lock();
        }
        ~Hold() {
            if (m_owned)
                m_cache.Unlock();
        }
        Hold(Hold const&) = delete;
        Hold& operator=(Hold const&) = delete;

    private:
        CQZCache& m_cache;
        bool m_owned;
    };
    // A look-up's hold: the lock shared for the scope unless the caller
    // already holds it (for writing).
    class ReadHold {
    public:
        ReadHold(CQZCache& cache, bool alreadyLocked) : m_cache(cache), m_owned(!alreadyLocked) {
            if (m_owned)
                m_cache.m_lock.lock_shared();
        }
        ~ReadHold() {
            if (m_owned)
                m_cache.m_lock.unlock_shared();
        }
        ReadHold(ReadHold const&) = delete;
        ReadHold& operator=(ReadHold const&) = delete;

    private:
        CQZCache& m_cache;
        bool m_owned;
    };

    std::string BuildPersistentStorageHeader() const;
    // The count; `lastKey` gets the header's last key.
    int ParsePersistentStorageHeader(std::string const& header, long long& lastKey) const;
    // The entries of (criteria, type) in key order; type -1 matches every
    // type when `anyType`. With a `limit` the walk ends at that many answers.
    std::vector<CQZCacheableDataObject const*> Collect(std::string const& criteria, int type,
                                                       bool anyType, std::size_t limit = 0) const;
    // Calls `visit` with each entry of the type under (type, hash) in key
    // order until it answers true; whether one did. A key no longer held is
    // passed over.
    template <class Visit>
    bool Walk(QZCacheHashIndex const& index, int type, uint64_t hash, Visit visit) const;
    // Calls `visit` with each entry of the type that carries the term, in
    // key order, until it answers true: a look-up by term gathers nothing
    // it does not hand out.
    template <class Visit>
    void WithTerm(int type, std::string const& term, Visit visit) const;
    CQZCacheableDataObject const* Entry(long long key) const;
    // A copy of the one entry of the `count` kept (005I / 003E when none or
    // several).
    std::unique_ptr<CQZOMObjectBase> OneOf(CQZCacheableDataObject const* const* kept,
                                           std::size_t count);
    std::unique_ptr<CQZOMObjectBase> CopyOut(CQZCacheableDataObject const& entry);
    // With a change log: the entry's change noted in the thread's scope.
    void Seen(CQZCacheableDataObject const& entry) const;
    // Whether there is an entry (`first`, which is then seen).
    bool AnySeen(CQZCacheableDataObject const* first) const;
    // The next change's number; with a change log its record (`kind`, the
    // number and `body`) is kept, the number noted and the waker called.
    uint64_t Logged(char kind, std::string body);
    // Puts the entry in (replacing the entry of its key) and in the indexes.
    void Insert(CQZCacheableDataObject entry);
    // Takes the entry out of the map and the indexes.
    void Erase(EntryMap::iterator found);
    // The object of an entry that goes: kept while a save's content holds
    // the cache's objects, else freed with the entry.
    void Retire(CQZCacheableDataObject& entry);
    // A save's content holds the objects from now on; no longer (the
    // objects retired meanwhile freed when none does).
    void Pin();
    void Unpin() noexcept;
    // Puts the entry in the indexes (`in`) or takes it out, under the terms
    // and identifier its stored object gives (a stored object never
    // changes). The objects' own tests decide among the candidates, so an
    // index entry can never make a wrong answer.
    void Index(CQZCacheableDataObject const& entry, bool in);

    CQZPersistentStorageBase* m_pStorage;  // not owned; may be null
    // One use of the storage at a time; the saves' order, by the ticket each
    // took with its content (under the cache's lock).
    std::mutex m_storageLock;
    std::uint64_t m_nSaveTicket = 0;
    std::uint64_t m_nCommittedTicket = 0;
    // The save contents that hold the objects, and the objects retired while
    // one did (under m_pinLock, taken after the cache's lock or alone).
    std::mutex m_pinLock;
    std::size_t m_nPins = 0;
    std::vector<std::unique_ptr<CQZOMObjectBase>> m_retired;
    // The changes (under the cache's lock): the last one's number, and with
    // a change log its waker and the records not taken yet.
    uint64_t m_nChange = 0;
    std::function<void()> m_wake;
    std::vector<std::string> m_changeLog;
    EntryMap m_objects;
    // The keys of each type held (a node of a key alone is 16 bytes smaller
    // than one of a type and a key).
    std::map<int, std::set<long long>> m_byType;
    QZCacheHashIndex m_byTerm;
    QZCacheHashIndex m_byIdentifier;
    CQZCacheLock m_lock;
};
