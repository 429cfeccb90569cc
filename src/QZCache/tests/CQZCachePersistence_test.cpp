// Saving and loading a cache through a storage of lines: the file's lines
// written out by hand (the digest computed by the openssl tool), the key
// generator carried across, and hostile contents refused with the cache
// left as it was.

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "Cryptolib/vqcrypto_init.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCryptoSvcs.h"
#include "QZCache/CQZCache.h"
#include "QZCache/CQZUniqueKeyGenerator.h"
#include "QZCache/tests/QZCacheTestKit.h"

namespace {

using qzcachekit::MemoryStorage;
using qzcachekit::Note;
using qzcachekit::OpensslSha1;

std::string const RS = "\x1E";
std::string const US = "\x1F";

class Persistence : public ::testing::Test {
protected:
    static void SetUpTestSuite() { qzcachekit::PrepareProcess(); }

    MemoryStorage storage;
    CQZCache cache{&storage};

    void Put(long long key, std::string name, std::string text) {
        qzcachekit::PutNote(cache, key, std::move(name), std::move(text));
    }
    std::vector<std::string> Names(CQZCache& from) { return qzcachekit::NoteNames(from); }
    // The lines of a file written by hand: header, entries, digest of them.
    static std::vector<std::string> HandWritten(std::vector<std::string> lines) {
        std::string joined;
        for (std::string const& line : lines)
            joined += line;
        lines.push_back(OpensslSha1(joined));
        return lines;
    }
};

TEST_F(Persistence, SavedLinesAreTheHandWrittenFormat) {
    CQZUniqueKeyGenerator::GetInstance()->SetLastKey(3000000000LL);
    long long const last = CQZUniqueKeyGenerator::GetInstance()->GetLastKey();
    Put(2147483648LL, "cfg", "line one\nline two=x");
    Put(3, "b", "");
    cache.SaveToPersistentStorage(true, false);
    std::vector<std::string> const expected = HandWritten({
        "2" + RS + std::to_string(last),
        "3" + RS + "7" + RS + "Name=b" + US + "Text=" + RS,
        "2147483648" + RS + "7" + RS + "Name=cfg" + US + "Text=line one\nline two=x" + RS,
    });
    EXPECT_EQ(storage.stored, expected);
    EXPECT_EQ(storage.abandons, 0);

    // And that file loads into a new cache.
    MemoryStorage copy;
    copy.stored = expected;
    CQZCache loaded(&copy);
    loaded.LoadFromPersistentStorage(true);
    EXPECT_EQ(Names(loaded),
              (std::vector<std::string>{"3:b:", "2147483648:cfg:line one\nline two=x"}));
}

TEST_F(Persistence, AnEmptyCacheIsAHeaderAndItsDigest) {
    cache.SaveToPersistentStorage(true, false);
    ASSERT_EQ(storage.stored.size(), 2u);
    EXPECT_EQ(storage.stored[1], OpensslSha1(storage.stored[0]));
    CQZCache loaded(&storage);
    loaded.LoadFromPersistentStorage(true);
    EXPECT_TRUE(Names(loaded).empty());
}

TEST_F(Persistence, LoadingRaisesTheKeyGeneratorPastHeaderAndEntries) {
    long long const base = CQZUniqueKeyGenerator::GetInstance()->GetLastKey() + 100;
    // A header key below the entries' keys: the entries still win.
    storage.stored =
        HandWritten({"1" + RS + std::to_string(base),
                     std::to_string(base + 50) + RS + "7" + RS + "Name=a" + US + "Text=1" + RS});
    cache.LoadFromPersistentStorage(true);
    EXPECT_EQ(CQZUniqueKeyGenerator::GetInstance()->GetLastKey(), base + 51);
    Note fresh(&cache, "b", "2");
    cache.AddObject(fresh, false);
    EXPECT_EQ(fresh.GetKey(), base + 51);
}

TEST_F(Persistence, AnEntryOfAKeyAlreadyHeldReplacesIt) {
    Put(5, "old", "1");
    MemoryStorage file;
    file.stored =
        HandWritten({"1" + RS + "6", "5" + RS + "7" + RS + "Name=new" + US + "Text=2" + RS});
    CQZCache target(&file);
    Note held(&target, "old", "1");
    held.SetKey(5);
    target.AddObject(held, false);
    target.LoadFromPersistentStorage(true);
    EXPECT_EQ(Names(target), (std::vector<std::string>{"5:new:2"}));
}

// Hostile files: nothing of them enters the cache, which keeps what it held.
TEST_F(Persistence, HostileFilesAreRefusedWholly) {
    std::string const a = "1" + RS + "7" + RS + "Name=a" + US + "Text=1" + RS;
    std::string const b = "2" + RS + "7" + RS + "Name=b" + US + "Text=2" + RS;
    std::vector<std::string> const good = HandWritten({"2" + RS + "3", a, b});
    auto with = [&](std::vector<std::string> lines) { return lines; };
    struct Case {
        char const* what;
        std::vector<std::string> lines;
    } const cases[] = {
        {"cut after the first entry", with({good[0], good[1]})},
        {"wrong digest", with({good[0], good[1], good[2], std::string(40, 'A')})},
        {"digest in lower case", with({good[0], good[1], good[2],
                                       [&] {
                                           std::string lower = good[3];
                                           for (char& c : lower)
                                               c = static_cast<char>(std::tolower(c));
                                           return lower;
                                       }()})},
        {"keys out of order", HandWritten({"2" + RS + "3", b, a})},
        {"a key twice", HandWritten({"2" + RS + "3", a, a})},
        {"huge count", HandWritten({std::to_string(INT_MAX) + RS + "3", a, b})},
        {"count beyond 32 bits", HandWritten({"99999999999" + RS + "3", a})},
        {"negative count", HandWritten({"-1" + RS + "3"})},
        {"negative header key", HandWritten({"1" + RS + "-3", a})},
        {"negative entry key",
         HandWritten({"1" + RS + "3", "-1" + RS + "7" + RS + "Name=a" + US + RS})},
        // No key would be left for the next object (and the next key overflowed).
        {"entry key at the top of the range",
         HandWritten({"1" + RS + "3",
                      std::to_string(LLONG_MAX) + RS + "7" + RS + "Name=a" + US + "Text=1" + RS})},
        {"entry key beyond the range",
         HandWritten({"1" + RS + "3",
                      "29109999999999996243" + RS + "7" + RS + "Name=a" + US + "Text=1" + RS})},
        {"unknown type", HandWritten({"2" + RS + "3", a, "2" + RS + "99" + RS + "x" + RS})},
        {"record the mapper refuses",
         HandWritten({"2" + RS + "3", a, "2" + RS + "7" + RS + "Nom=b" + RS})},
        {"digest missing", with({good[0], good[1], good[2]})},
        // Would load, and then no save of the cache could write it out.
        {"a value holding a NUL",
         HandWritten({"2" + RS + "3", a,
                      "2" + RS + "7" + RS + "Name=b" + US + "Text=" + std::string(1, '\0') + RS})},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryStorage file;
        file.stored = c.lines;
        CQZCache target(&file);
        Note held(&target, "kept", "0");
        held.SetKey(9);
        target.AddObject(held, false);
        EXPECT_THROW(target.LoadFromPersistentStorage(true), CQZGException);
        EXPECT_EQ(Names(target), (std::vector<std::string>{"9:kept:0"}));
        EXPECT_FALSE(file.reading) << "the storage was left open";
    }
    // The good file itself loads.
    MemoryStorage file;
    file.stored = good;
    CQZCache target(&file);
    target.LoadFromPersistentStorage(true);
    EXPECT_EQ(Names(target), (std::vector<std::string>{"1:a:1", "2:b:2"}));
}

// A load decodes each line as it reads it, yet a file the digest refuses is
// refused as such, whatever its lines hold; a line that does not decode, or
// keys out of order, refuse a file whose digest holds.
TEST_F(Persistence, TheDigestIsJudgedBeforeWhatALinesDecodingFinds) {
    std::string const a = "1" + RS + "7" + RS + "Name=a" + US + "Text=1" + RS;
    std::string const b = "2" + RS + "7" + RS + "Name=b" + US + "Text=2" + RS;
    std::string const refused = "2" + RS + "7" + RS + "Nom=b" + RS;
    auto wrongDigest = [](std::vector<std::string> lines) {
        lines.back() = std::string(40, 'A');
        return lines;
    };
    auto loads = [](std::vector<std::string> lines) {
        MemoryStorage file;
        file.stored = std::move(lines);
        CQZCache target(&file);
        target.LoadFromPersistentStorage(true);
    };
    EXPECT_THROW(loads(wrongDigest(HandWritten({"2" + RS + "3", a, refused}))),
                 CacheVerificationFailedException);
    EXPECT_THROW(loads(wrongDigest(HandWritten({"2" + RS + "3", b, a}))),
                 CacheVerificationFailedException);
    EXPECT_THROW(loads(HandWritten({"2" + RS + "3", a, refused})), OMDeserializeDataException);
    EXPECT_THROW(loads(HandWritten({"2" + RS + "3", b, a})), CacheInternalErrorException);
}

TEST_F(Persistence, VerificationRules) {
    std::string const a = "1" + RS + "7" + RS + "Name=a" + US + "Text=1" + RS;
    // Without verification the lines after the announced ones are ignored.
    storage.stored = {"1" + RS + "2", a, "garbage"};
    cache.LoadFromPersistentStorage(false);
    EXPECT_EQ(Names(cache).size(), 1u);
    // A file without entries and without a valid digest loads as empty.
    MemoryStorage empty;
    empty.stored = {"0" + RS + "0", "not a digest"};
    CQZCache second(&empty);
    EXPECT_NO_THROW(second.LoadFromPersistentStorage(true));
    // An empty file is no entry at all.
    MemoryStorage nothing;
    CQZCache third(&nothing);
    EXPECT_NO_THROW(third.LoadFromPersistentStorage(true));
    // A file saved without a digest and read with one has entries: refused.
    MemoryStorage unverified;
    unverified.stored = {"1" + RS + "2", a};
    CQZCache fourth(&unverified);
    EXPECT_THROW(fourth.LoadFromPersistentStorage(true), CacheVerificationFailedException);
}

// A storage whose writes wait while the gate is closed (as sealing and
// syncing a large cache take their time).
class SlowStorage : public MemoryStorage {
public:
    void WriteLine(std::string const& line) override {
        std::unique_lock<std::mutex> hold(lock);
        writing_now = true;
        changed.notify_all();
        changed.wait(hold, [this] { return open; });
        MemoryStorage::WriteLine(line);
    }
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    bool writing_now = false;
};

// While a save writes its content, the cache is read and changed at will;
// the save commits the content it took, and a save of the content taken
// after it is what the storage keeps.
TEST_F(Persistence, ASaveThatWritesHoldsNoOperationOfTheCacheUp) {
    SlowStorage slow;
    CQZCache busy(&slow);
    Note first(&busy, "first", "1");
    first.SetKey(1);
    busy.AddObject(first, false);
    std::thread save([&] { busy.SaveToPersistentStorage(true, false); });
    {
        std::unique_lock<std::mutex> hold(slow.lock);
        ASSERT_TRUE(slow.changed.wait_for(hold, std::chrono::seconds(30),
                                          [&] { return slow.writing_now; }));
    }
    // With the save stopped in its writes.
    std::future<void> changed = std::async(std::launch::async, [&] {
        Note second(&busy, "second", "2");
        second.SetKey(2);
        busy.AddObject(second, false);
        EXPECT_EQ(busy.FindObjects("*", Note::Type, false).size(), 2u);
    });
    EXPECT_EQ(changed.wait_for(std::chrono::seconds(30)), std::future_status::ready)
        << "the cache waited for the save";
    {
        std::lock_guard<std::mutex> hold(slow.lock);
        slow.open = true;
        slow.changed.notify_all();
    }
    save.join();
    changed.get();
    EXPECT_EQ(slow.stored.size(), 3u);  // the header, the first note, the digest
    busy.SaveToPersistentStorage(true, false);
    EXPECT_EQ(slow.stored.size(), 4u);
}

// A save's content holds the objects by reference: what a change replaces
// or removes after the content was taken is still written as it was (kept
// until every content that holds it has gone: under the sanitizers a freed
// object read would fail the test), and what is added after is not.
TEST_F(Persistence, AContentTakenIsWrittenAsItWasWhateverTheChangesAfterIt) {
    Put(1, "a", "1");
    Put(2, "b", "2");
    Put(3, "c", "3");
    std::vector<std::string> const taken = [&] {
        cache.SaveToPersistentStorage(true, false);
        return storage.stored;
    }();
    CQZCache::SaveContent first = cache.TakeSaveContent(false);
    CQZCache::SaveContent second = cache.TakeSaveContent(false);
    Put(1, "a", "one");
    cache.RemoveObject(2, false);
    Put(4, "d", "4");
    // The first content goes unwritten; the second still holds the objects.
    first = CQZCache::SaveContent();
    Put(3, "c", "three");
    storage.stored.clear();
    cache.WriteSaveContent(second, true);
    EXPECT_EQ(storage.stored, taken);
    second = CQZCache::SaveContent();
    cache.SaveToPersistentStorage(true, false);
    MemoryStorage copy;
    copy.stored = storage.stored;
    CQZCache loaded(&copy);
    loaded.LoadFromPersistentStorage(true);
    EXPECT_EQ(Names(loaded), (std::vector<std::string>{"1:a:one", "3:c:three", "4:d:4"}));
}

// A save that fails part-way commits nothing and leaves the storage closed;
// the next save works.
TEST_F(Persistence, AFailedSaveLeavesTheOldContentAndTheStorageClosed) {
    Put(1, "a", "1");
    cache.SaveToPersistentStorage(true, false);
    std::vector<std::string> const before = storage.stored;
    Put(2, "b", "2");
    storage.failWriteAfter = 2;
    EXPECT_THROW(cache.SaveToPersistentStorage(true, false), CachePersistentStorageWriteException);
    EXPECT_EQ(storage.stored, before);
    EXPECT_FALSE(storage.writing);
    EXPECT_EQ(storage.abandons, 1);
    storage.failWriteAfter = -1;
    cache.SaveToPersistentStorage(true, false);
    EXPECT_EQ(storage.stored.size(), 4u);
    // The lock was released on the failing path: a compound step still works.
    cache.Lock();
    cache.SaveToPersistentStorage(true, true);
    cache.Unlock();
}

// Without a storage a save and a load are no-ops: the objects stay as they
// are (a load that cleared the cache before reading would lose them), and the
// key generator keeps its place.
TEST_F(Persistence, ACacheWithoutStorageSavesAndLoadsNothing) {
    CQZCache memory(nullptr);
    Note note(&memory, "kept", "text");
    note.SetKey(5);
    memory.AddObject(note, false);
    long long const last = CQZUniqueKeyGenerator::GetInstance()->GetLastKey();
    EXPECT_NO_THROW(memory.SaveToPersistentStorage(true, false));
    EXPECT_NO_THROW(memory.LoadFromPersistentStorage(true));
    EXPECT_NO_THROW(memory.SaveCorruptedPersistentStorage());
    EXPECT_EQ(Names(memory), (std::vector<std::string>{"5:kept:text"}));
    EXPECT_EQ(CQZUniqueKeyGenerator::GetInstance()->GetLastKey(), last);
}

// A hash interface that fails (here: the cryptography library stopped under
// the cache) fails the save and the load; nothing is committed.
TEST(PersistenceChild, DISABLED_HashFailuresFailSaveAndLoad) {
    qzcachekit::PrepareProcess();
    MemoryStorage storage;
    CQZCache cache(&storage);
    Note note(&cache, "a", "1");
    cache.AddObject(note, false);
    cache.SaveToPersistentStorage(true, false);
    std::vector<std::string> const before = storage.stored;
    vqcrypto_shutdown();
    EXPECT_THROW(cache.SaveToPersistentStorage(true, false), CacheInternalErrorException);
    EXPECT_EQ(storage.stored, before);
    EXPECT_FALSE(storage.writing);
    CQZCache other(&storage);
    EXPECT_THROW(other.LoadFromPersistentStorage(true), CacheInternalErrorException);
    EXPECT_TRUE(other.FindObjects("*", CQZOMObjectBase::Type, false).empty());
}

TEST(PersistenceHash, FailuresFailSaveAndLoad) {
    EXPECT_EQ(
        qzcachekit::RunInNewProcess("PersistenceChild.DISABLED_HashFailuresFailSaveAndLoad", {}),
        0);
}

TEST(Encoding, EncodeAndDecodeOfOneEntry) {
    qzcachekit::PrepareProcess();
    EXPECT_THROW(CQZCacheableDataObject::Encode(nullptr), CacheInternalErrorException);
    auto entry =
        CQZCacheableDataObject::Decode("12" + RS + "7" + RS + "Name=n" + US + "Text=t" + RS);
    EXPECT_EQ(entry->GetKey(), 12);
    EXPECT_EQ(entry->GetType(), Note::Type);
    EXPECT_EQ(CQZCacheableDataObject::Encode(entry.get()),
              "12" + RS + "7" + RS + "Name=n" + US + "Text=t" + RS);
    EXPECT_THROW(CQZCacheableDataObject::Decode(""), OMObjectWrongType);
    EXPECT_THROW(CQZCacheableDataObject::Decode("1" + RS + "-7" + RS), CacheInternalErrorException);
}

}  // namespace
