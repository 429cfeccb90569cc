// The cache's changes and their log (what the saver's journal holds): each
// change's record in the hand-written form, the file and the records after
// it giving back the cache, and what a thread's scope notes of the changes
// an answer is made of.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "QZCache/CQZCache.h"
#include "QZCache/CQZCacheExceptions.h"
#include "QZCache/CQZUniqueKeyGenerator.h"
#include "QZCache/QZCacheSeenChanges.h"
#include "QZCache/tests/QZCacheTestKit.h"

namespace {

using qzcachekit::MemoryStorage;
using qzcachekit::Note;

std::string const RS = "\x1E";
std::string const US = "\x1F";

class ChangeLog : public ::testing::Test {
protected:
    static void SetUpTestSuite() { qzcachekit::PrepareProcess(); }
    void SetUp() override {
        cache.StartChangeLog([this] { ++wakes; });
    }

    static void Put(CQZCache& into, long long key, std::string name, std::string text) {
        qzcachekit::PutNote(into, key, std::move(name), std::move(text));
    }
    static std::vector<std::string> Names(CQZCache& from) { return qzcachekit::NoteNames(from); }

    MemoryStorage storage;
    CQZCache cache{&storage};
    int wakes = 0;
};

TEST_F(ChangeLog, EachChangeKeepsItsRecordInOrderAndWakesTheSaver) {
    Put(cache, 4, "a", "1");
    Put(cache, 4, "a", "2");
    cache.RemoveObject(4, false);
    std::vector<std::string> records;
    EXPECT_EQ(cache.TakeChanges(records), 3u);
    EXPECT_EQ(records, (std::vector<std::string>{
                           "P" + RS + "4" + RS + "7" + RS + "Name=a" + US + "Text=1" + RS,
                           "P" + RS + "4" + RS + "7" + RS + "Name=a" + US + "Text=2" + RS,
                           "R" + RS + "4",
                       }));
    EXPECT_EQ(wakes, 3);
    // Taken once: the next take has only what came after, and a change
    // without content has a number and no record.
    records.clear();
    EXPECT_EQ(cache.MarkChanged(), 4u);
    EXPECT_EQ(cache.TakeChanges(records), 4u);
    EXPECT_TRUE(records.empty());
    // An object its mapper refuses changes nothing and logs nothing.
    Note bad(&cache, "b", "with" + RS + "separator");
    EXPECT_THROW(cache.AddObject(bad, false), OMSerializeDataException);
    EXPECT_EQ(cache.TakeChanges(records), 4u);
    EXPECT_TRUE(records.empty());
}

// A crash's picture: the file saved at some moment, then every record the
// log gave after it (and some before, which a journal may hold too): the
// file loaded and the records replayed give the cache as it was.
TEST_F(ChangeLog, TheFileAndTheRecordsAfterItGiveTheCacheBack) {
    Put(cache, 1, "kept", "1");
    Put(cache, 2, "replaced", "old");
    Put(cache, 3, "removed", "x");
    std::vector<std::string> records;
    cache.TakeChanges(records);
    cache.SaveToPersistentStorage(true, false);
    Put(cache, 2, "replaced", "new");
    cache.RemoveObject(3, false);
    long long const high = CQZUniqueKeyGenerator::GetInstance()->GetLastKey() + 1000;
    Put(cache, high, "added", "9");
    cache.TakeChanges(records);

    MemoryStorage file;
    file.stored = storage.stored;
    CQZCache restored(&file);
    restored.LoadFromPersistentStorage(true);
    for (std::string const& record : records)
        restored.ApplyJournalRecord(record);
    EXPECT_EQ(Names(restored), Names(cache));
    EXPECT_EQ(Names(restored), (std::vector<std::string>{"1:kept:1", "2:replaced:new",
                                                         std::to_string(high) + ":added:9"}));
    // The key generator goes past the keys the records hold.
    EXPECT_GT(CQZUniqueKeyGenerator::GetInstance()->GetLastKey(), high);
    // A removal of a key not held is no failure (the file may have lost it
    // already); a record of no known form is.
    restored.ApplyJournalRecord("R" + RS + "3");
    for (std::string const& hostile :
         {std::string("X") + RS + "1", "R" + RS + "-1", "R" + RS + "12a", "R" + RS,
          std::string("P"), "P" + RS + "5" + RS + "7" + RS + "Text=no name" + RS})
        EXPECT_THROW(restored.ApplyJournalRecord(hostile), CQZGException) << hostile;
    EXPECT_EQ(Names(restored), Names(cache));
}

// What an answer depends on: the changes its thread made and the last
// change of each entry it was handed, also of entries another thread
// changed; a cache without a log, and a thread without a scope, note
// nothing.
TEST_F(ChangeLog, AScopeNotesTheChangesItsThreadMadeAndWasHanded) {
    Put(cache, 1, "one", "1");  // change 1, made with no scope
    Put(cache, 2, "two", "2");  // change 2
    std::thread other([&] {
        QZCacheSeenChanges seen;
        Put(cache, 3, "three", "3");  // change 3
        EXPECT_EQ(seen.Of(&cache), 3u);
    });
    other.join();
    {
        QZCacheSeenChanges seen;
        EXPECT_EQ(seen.Of(&cache), 0u);
        EXPECT_TRUE(cache.ObjectExistsByTerm(Note::Type, "name=one", false));
        EXPECT_EQ(seen.Of(&cache), 1u);
        cache.FindObject("name=three", Note::Type, false);
        EXPECT_EQ(seen.Of(&cache), 3u);
        cache.RetrieveObject(2, false);
        EXPECT_EQ(seen.Of(&cache), 3u) << "the highest is kept";
        {
            QZCacheSeenChanges inner;
            cache.RemoveObject(1, false);  // change 4
            EXPECT_EQ(inner.Of(&cache), 4u);
        }
        EXPECT_EQ(seen.Of(&cache), 4u) << "an inner scope hands its notes on";
        Put(cache, 6, "six", "6");  // change 5, this thread's
        EXPECT_EQ(seen.Of(&cache), 5u);
        std::thread([&] { Put(cache, 7, "seven", "7"); }).join();  // change 6
        {
            QZCacheSeenChanges looked;
            cache.FindObject("name=seven", Note::Type, false);
            looked.Forget();
        }
        EXPECT_EQ(seen.Of(&cache), 5u) << "a forgotten look hands nothing on";

        CQZCache plain(nullptr);
        Put(plain, 5, "five", "5");
        plain.RetrieveObject(5, false);
        EXPECT_EQ(seen.Of(&plain), 0u);
    }
    // The saved numbers of a loaded cache are 0: nothing to wait for.
    cache.SaveToPersistentStorage(true, false);
    CQZCache loaded(&storage);
    loaded.StartChangeLog([] {});
    loaded.LoadFromPersistentStorage(true);
    QZCacheSeenChanges seen;
    loaded.RetrieveObject(2, false);
    EXPECT_EQ(seen.Of(&loaded), 0u);
}

}  // namespace
