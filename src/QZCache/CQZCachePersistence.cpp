// The persistence of a CQZCache: the header, the save and the load of the
// persistent cache file through the cache's storage (CQZCache.h gives the
// file's content and the guarantees).

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Cryptolib/vqcrypto_hash.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGException.h"
#include "Owbglbl/HexConversion.h"
#include "QZCache/CQZCache.h"
#include "QZCache/CQZCacheExceptions.h"
#include "QZCache/CQZCacheLogger.h"
#include "QZCache/CQZPersistentStorageBase.h"
#include "QZCache/CQZUniqueKeyGenerator.h"
#include "QZCache/QZCacheRecordText.h"
#include "VQOSLib/xstringsunix.h"

namespace {

constexpr char kUnit[] = "QZCache/CQZCachePersistence";
constexpr unsigned kErrorLine =
    CQZCacheLogger::LOG_CATEGORY_TRACE | CQZCacheLogger::LOG_CATEGORY_ERRORS;
constexpr int kSha1 = 1;
constexpr unsigned kSha1Length = 20;

// Logs the reason, then raises the internal error.
[[noreturn]] void Damaged(int line, char const* format, ...) __attribute__((format(printf, 2, 3)));
void Damaged(int line, char const* format, ...) {
    va_list args;
    va_start(args, format);
    CQZCacheLogger::WriteV(kErrorLine, QZSourceClass<CQZCache>(), kUnit, line, format, args);
    va_end(args);
    QZCacheRaise<CacheInternalErrorException>("CacheInternalErrorException",
                                              QZSourceClass<CQZCache>(),
                                              StFormatMsg(QZ_CACHE_MSG_001E), kUnit, line);
}

// The key generator goes on after the highest key read: the top of the
// range leaves it none (a longer number reads as the top).
void CheckKeyRange(long long key) {
    if (key == LLONG_MAX)
        Damaged(__LINE__, "038E Key of the persistent storage is beyond the key range.");
}

// The SHA-1 of the lines fed to it, when verification is asked for; any
// failure of the hash interface fails the save or the load.
class Digest {
public:
    explicit Digest(bool on) {
        if (on)
            Check(vqcrypto_hash_init(kSha1, &m_handle), __LINE__);
    }
    ~Digest() {
        if (m_handle != nullptr)
            vqcrypto_hash_shutdown(&m_handle);
    }
    Digest(Digest const&) = delete;
    Digest& operator=(Digest const&) = delete;

    void Add(std::string const& text) {
        if (m_handle != nullptr)
            Check(vqcrypto_hash_update(m_handle, static_cast<unsigned>(text.size()), text.data()),
                  __LINE__);
    }
    // 40 upper-case hexadecimal digits.
    std::string Finish() {
        unsigned char digest[kSha1Length] = {};
        unsigned length = 0;
        Check(vqcrypto_hash_final(&m_handle, sizeof digest, &length, digest), __LINE__);
        if (length != kSha1Length)
            Check(-1, __LINE__);
        char hex[2 * kSha1Length + 1] = {};
        Vec2Hex(digest, hex, static_cast<int>(kSha1Length));
        return hex;
    }

private:
    static void Check(long rc, int line) {
        if (rc != 0)
            Damaged(line, "030E Failed to compute the persistent storage digest (RC: %ld).", rc);
    }
    vqcrypto_hash_handle* m_handle = nullptr;
};

// One use of the storage: opened at construction, committed by Close, and
// abandoned (the stored content left as it was) on every other way out.
class StorageUse {
public:
    StorageUse(CQZPersistentStorageBase& storage, bool write) : m_storage(storage) {
        if (write)
            m_storage.OpenForWrite();
        else
            m_storage.OpenForRead();
    }
    ~StorageUse() {
        if (!m_closed)
            m_storage.Abandon();
    }
    StorageUse(StorageUse const&) = delete;
    StorageUse& operator=(StorageUse const&) = delete;
    void Close() {
        m_closed = true;
        m_storage.Close();
    }

private:
    CQZPersistentStorageBase& m_storage;
    bool m_closed = false;
};

}  // namespace

std::string CQZCache::BuildPersistentStorageHeader() const {
    std::string header = std::to_string(static_cast<int>(m_objects.size()));
    header += CQZCacheableDataObject::DATAMEMBER_SEPERATOR;
    header += std::to_string(CQZUniqueKeyGenerator::GetInstance()->GetLastKey());
    return header;
}

int CQZCache::ParsePersistentStorageHeader(std::string const& header, long long& lastKey) const {
    size_t const separator = header.find(kQZRecordEntrySeparator);
    long long const count = Xatoi64(header.substr(0, separator).c_str());
    if (count < 0 || count > INT_MAX)
        Damaged(__LINE__, "020E Wrong number of objects in the persistent storage header.");
    std::string const rest = separator == std::string::npos ? header : header.substr(separator + 1);
    lastKey = Xatoi64(rest.c_str());
    if (lastKey < 0)
        Damaged(__LINE__, "021E Wrong key in the persistent storage header.");
    return static_cast<int>(count);
}

CQZCache::SaveContent::~SaveContent() {
    if (m_pCache != nullptr)
        m_pCache->Unpin();
}

CQZCache::SaveContent::SaveContent(SaveContent&& other) noexcept
    : m_pCache(std::exchange(other.m_pCache, nullptr)),
      m_header(std::move(other.m_header)),
      m_objects(std::move(other.m_objects)),
      m_nChange(other.m_nChange),
      m_nTicket(other.m_nTicket) {}

CQZCache::SaveContent& CQZCache::SaveContent::operator=(SaveContent&& other) noexcept {
    if (this != &other) {
        if (m_pCache != nullptr)
            m_pCache->Unpin();
        m_pCache = std::exchange(other.m_pCache, nullptr);
        m_header = std::move(other.m_header);
        m_objects = std::move(other.m_objects);
        m_nChange = other.m_nChange;
        m_nTicket = other.m_nTicket;
    }
    return *this;
}

void CQZCache::SaveToPersistentStorage(bool bVerify, bool bAlreadyLocked) {
    CQZCacheLogger::Write(CQZCacheLogger::LOG_CATEGORY_TRACE, QZSourceClass<CQZCache>(), kUnit,
                          __LINE__, "018I Saving cache to persistent storage.");
    if (m_pStorage == nullptr)
        return;
    WriteSaveContent(TakeSaveContent(bAlreadyLocked), bVerify);
}

CQZCache::SaveContent CQZCache::TakeSaveContent(bool bAlreadyLocked) {
    // The content is taken under the cache's lock, its objects by
    // reference; encoding, sealing and writing them, which take far longer
    // for a large cache, run under the storage's lock only, so that requests
    // go on meanwhile.
    SaveContent content;
    Hold hold(*this, bAlreadyLocked);
    content.m_header = BuildPersistentStorageHeader();
    content.m_objects.reserve(m_objects.size());
    for (auto const& [key, entry] : m_objects)
        content.m_objects.push_back(entry.GetObject());
    Pin();
    content.m_pCache = this;
    content.m_nTicket = ++m_nSaveTicket;
    content.m_nChange = m_nChange;
    return content;
}

std::string CQZCache::WriteSaveContent(SaveContent const& content, bool bVerify,
                                       BeforeCommit const& beforeCommit) {
    if (m_pStorage == nullptr)
        return std::string();
    std::lock_guard<std::mutex> storage(m_storageLock);
    // A save that took its content later has committed it already: this
    // older content must not replace it.
    if (content.m_nTicket < m_nCommittedTicket)
        return std::string();
    StorageUse use(*m_pStorage, true);
    Digest digest(bVerify);
    m_pStorage->WriteLine(content.m_header);
    digest.Add(content.m_header);
    // One entry's line at a time, wiped once written.
    for (CQZOMObjectBase const* object : content.m_objects) {
        QZWipedText const line{CQZCacheableDataObject::EncodeObject(*object)};
        m_pStorage->WriteLine(line.text);
        digest.Add(line.text);
    }
    if (bVerify)
        m_pStorage->WriteLine(digest.Finish());
    std::string const mark = m_pStorage->ContentMark();
    if (beforeCommit)
        beforeCommit(mark);
    use.Close();
    m_nCommittedTicket = content.m_nTicket;
    return mark;
}

// --- the change log ---

void CQZCache::StartChangeLog(std::function<void()> wake) {
    Hold hold(*this, false);
    m_wake = std::move(wake);
}

uint64_t CQZCache::MarkChanged() {
    Hold hold(*this, false);
    uint64_t const change = ++m_nChange;
    if (m_wake)
        m_wake();
    return change;
}

uint64_t CQZCache::LastChange() {
    ReadHold hold(*this, false);
    return m_nChange;
}

uint64_t CQZCache::TakeChanges(std::vector<std::string>& records) {
    Hold hold(*this, false);
    if (records.empty()) {
        records.swap(m_changeLog);
    } else {
        for (std::string& record : m_changeLog)
            records.push_back(std::move(record));
        m_changeLog.clear();
    }
    return m_nChange;
}

void CQZCache::ContinueChangesFrom(uint64_t change) {
    Hold hold(*this, false);
    m_nChange = std::max(m_nChange, change);
}

namespace {

// A removal's key: decimal digits only, within the key range.
bool RemovedKey(std::string_view text, long long& key) {
    if (text.empty() || text.size() > 18 ||
        text.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    key = Xatoi64(std::string(text).c_str());
    return true;
}

}  // namespace

void CQZCache::ApplyJournalRecord(QZJournalRecord const& record) {
    long long removed = -1;
    std::unique_ptr<CQZCacheableDataObject> entry;
    if (record.kind == kQZJournalPut)
        entry = CQZCacheableDataObject::Decode(record.body);
    else if (record.kind != kQZJournalRemoval || !RemovedKey(record.body, removed))
        Damaged(__LINE__, "040E A record of the cache's journal has no known form.");
    long long const key = entry ? entry->GetKey() : removed;
    CheckKeyRange(key);
    Hold hold(*this, false);
    if (entry) {
        Insert(std::move(*entry));
    } else if (auto const found = m_objects.find(key); found != m_objects.end()) {
        Erase(found);
    }
    CQZUniqueKeyGenerator::GetInstance()->SetLastKey(key + 1);
}

namespace {

// The key a change record names; false for a record of no known form or an
// entry that does not decode (`description` then says so).
bool DescribedKey(std::string const& record, long long& key, std::string& description) {
    QZJournalRecord read;
    if (!QZReadJournalRecord(record, true, read) ||
        (read.kind != kQZJournalPut && read.kind != kQZJournalRemoval)) {
        description = "a record of no known form";
        return false;
    }
    if (read.kind == kQZJournalRemoval) {
        if (!RemovedKey(read.body, key)) {
            description = "a record of no known form";
            return false;
        }
        description = "the removal of key " + std::string(read.body);
        return true;
    }
    try {
        std::unique_ptr<CQZCacheableDataObject> const entry =
            CQZCacheableDataObject::Decode(read.body);
        key = entry->GetKey();
        description =
            "[" + entry->GetObject()->GetIdentifier() + "] (key " + std::to_string(key) + ")";
        return true;
    } catch (CQZGException const&) {
        description = "a record that does not decode";
        return false;
    }
}

}  // namespace

std::string CQZCache::DescribeJournalRecord(std::string const& record) {
    long long key = 0;
    std::string description;
    DescribedKey(record, key, description);
    return description;
}

std::string CQZCache::DescribeJournalRecords(std::vector<std::string> const& records,
                                             std::size_t named) {
    // Each object once, as its last record has it, where its first stood.
    std::vector<std::string> objects;
    std::map<long long, std::size_t> placeOf;
    for (std::string const& record : records) {
        long long key = 0;
        std::string description;
        if (!DescribedKey(record, key, description)) {
            objects.push_back(std::move(description));
            continue;
        }
        auto const [place, added] = placeOf.emplace(key, objects.size());
        if (added)
            objects.push_back(std::move(description));
        else
            objects[place->second] = std::move(description);
    }
    std::string text;
    for (std::size_t i = 0; i < objects.size() && i < named; ++i)
        text += (i == 0 ? "" : ", ") + objects[i];
    if (objects.size() > named)
        text += " and " + std::to_string(objects.size() - named) + " more";
    return text;
}

void CQZCache::LoadFromPersistentStorage(bool bVerify) {
    CQZCacheLogger::Write(CQZCacheLogger::LOG_CATEGORY_TRACE, QZSourceClass<CQZCache>(), kUnit,
                          __LINE__, "019I Loading cache from persistent storage.");
    if (m_pStorage == nullptr)
        return;
    std::unique_lock<std::mutex> storage(m_storageLock);
    StorageUse use(*m_pStorage, false);
    Digest digest(bVerify);
    std::string const header = m_pStorage->ReadLine();
    digest.Add(header);
    long long lastKey = 0;
    int const count = ParsePersistentStorageHeader(header, lastKey);

    // Each line is decoded as it is read, and wiped: the file's lines are
    // never all in memory. What a line's decoding finds wrong counts once
    // the whole file has passed the digest (a file the digest refuses is
    // refused as such); the count is only trusted as far as lines arrive.
    std::vector<CQZCacheableDataObject> staged;
    std::exception_ptr damage;
    long long previous = -1;
    for (int i = 0; i < count; ++i) {
        QZWipedText const line{m_pStorage->ReadLine()};
        if (line.text.empty())
            Damaged(__LINE__, "037E Persistent storage ends after %d of %d entries.", i, count);
        digest.Add(line.text);
        if (damage)
            continue;
        try {
            std::unique_ptr<CQZCacheableDataObject> entry =
                CQZCacheableDataObject::Decode(line.text);
            long long const key = entry->GetKey();
            if (key <= previous)
                Damaged(__LINE__,
                        "034E Keys of the persistent storage are not in ascending order.");
            CheckKeyRange(key);
            previous = key;
            staged.push_back(std::move(*entry));
        } catch (...) {
            damage = std::current_exception();
        }
    }
    if (bVerify && digest.Finish() != m_pStorage->ReadLine() && count > 0)
        QZ_CACHE_RAISE(CacheVerificationFailedException, QZSourceClass<CQZCache>(),
                       QZ_CACHE_MSG_004E);
    if (damage)
        std::rethrow_exception(damage);
    use.Close();
    storage.unlock();

    Hold hold(*this, false);
    for (CQZCacheableDataObject& entry : staged)
        Insert(std::move(entry));
    CQZUniqueKeyGenerator* const keys = CQZUniqueKeyGenerator::GetInstance();
    keys->SetLastKey(lastKey);
    if (previous >= 0)
        keys->SetLastKey(previous + 1);
}
