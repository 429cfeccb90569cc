// The persistence of a CQZCache: the header, the save and the load of the
// persistent cache file through the cache's storage (CQZCache.h gives the
// file's content and the guarantees).

#include <climits>
#include <cstdarg>

#include "Cryptolib/vqcrypto_hash.h"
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

void CQZCache::SaveToPersistentStorage(bool bVerify, bool bAlreadyLocked) {
    CQZCacheLogger::Write(CQZCacheLogger::LOG_CATEGORY_TRACE, QZSourceClass<CQZCache>(), kUnit,
                          __LINE__, "018I Saving cache to persistent storage.");
    if (m_pStorage == nullptr)
        return;
    Hold hold(*this, bAlreadyLocked);
    StorageUse use(*m_pStorage, true);
    Digest digest(bVerify);
    std::string const header = BuildPersistentStorageHeader();
    m_pStorage->WriteLine(header);
    digest.Add(header);
    for (auto const& [key, entry] : m_objects) {
        std::string const line = CQZCacheableDataObject::Encode(&entry);
        m_pStorage->WriteLine(line);
        digest.Add(line);
    }
    if (bVerify)
        m_pStorage->WriteLine(digest.Finish());
    use.Close();
}

void CQZCache::LoadFromPersistentStorage(bool bVerify) {
    CQZCacheLogger::Write(CQZCacheLogger::LOG_CATEGORY_TRACE, QZSourceClass<CQZCache>(), kUnit,
                          __LINE__, "019I Loading cache from persistent storage.");
    if (m_pStorage == nullptr)
        return;
    StorageUse use(*m_pStorage, false);
    Digest digest(bVerify);
    std::string const header = m_pStorage->ReadLine();
    digest.Add(header);
    long long lastKey = 0;
    int const count = ParsePersistentStorageHeader(header, lastKey);

    // The whole file is read and checked before anything is decoded; the
    // count is only trusted as far as lines arrive.
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) {
        std::string line = m_pStorage->ReadLine();
        if (line.empty())
            Damaged(__LINE__, "037E Persistent storage ends after %d of %d entries.", i, count);
        digest.Add(line);
        lines.push_back(std::move(line));
    }
    if (bVerify && digest.Finish() != m_pStorage->ReadLine() && count > 0)
        QZ_CACHE_RAISE(CacheVerificationFailedException, QZSourceClass<CQZCache>(),
                       QZ_CACHE_MSG_004E);

    EntryMap staged;
    long long previous = -1;
    for (std::string const& line : lines) {
        std::unique_ptr<CQZCacheableDataObject> entry = CQZCacheableDataObject::Decode(line);
        long long const key = entry->GetKey();
        if (key <= previous)
            Damaged(__LINE__, "034E Keys of the persistent storage are not in ascending order.");
        // The key generator goes on after the highest key read: the top of
        // the range leaves it none (a longer number reads as the top).
        if (key == LLONG_MAX)
            Damaged(__LINE__, "038E Key of the persistent storage is beyond the key range.");
        previous = key;
        staged.emplace(key, std::move(*entry));
    }
    use.Close();

    Hold hold(*this, false);
    for (auto& [key, entry] : staged)
        Insert(std::move(entry));
    CQZUniqueKeyGenerator* const keys = CQZUniqueKeyGenerator::GetInstance();
    keys->SetLastKey(lastKey);
    if (previous >= 0)
        keys->SetLastKey(previous + 1);
}
