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
#include "QZCache/QZCacheJournalRecord.h"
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
    EXPECT_EQ(records,
              (std::vector<std::string>{
                  "P" + RS + "1" + RS + "4" + RS + "7" + RS + "Name=a" + US + "Text=1" + RS,
                  "P" + RS + "2" + RS + "4" + RS + "7" + RS + "Name=a" + US + "Text=2" + RS,
                  "R" + RS + "3" + RS + "4",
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
    auto const apply = [&](std::string const& text, bool numbered) {
        QZJournalRecord record;
        if (!QZReadJournalRecord(text, numbered, record))
            record = QZJournalRecord{};
        restored.ApplyJournalRecord(record);
    };
    for (std::string const& record : records)
        apply(record, true);
    EXPECT_EQ(Names(restored), Names(cache));
    EXPECT_EQ(Names(restored), (std::vector<std::string>{"1:kept:1", "2:replaced:new",
                                                         std::to_string(high) + ":added:9"}));
    // The key generator goes past the keys the records hold.
    EXPECT_GT(CQZUniqueKeyGenerator::GetInstance()->GetLastKey(), high);
    // A removal of a key not held is no failure (the file may have lost it
    // already); a record of no known form is.
    apply("R" + RS + "9" + RS + "3", true);
    apply("R" + RS + "3", false);
    // A key of 18 digits is one; 19 digits are beyond a removal's form.
    EXPECT_NO_THROW(apply("R" + RS + "10" + RS + "100000000000000000", true));
    for (std::string const& hostile :
         {std::string("X") + RS + "1" + RS + "1", "R" + RS + "1" + RS + "-1",
          "R" + RS + "1" + RS + "1000000000000000000", "R" + RS + "1" + RS + "12a",
          "R" + RS + "1" + RS, "R" + RS + "x" + RS + "3", "R" + RS + "-1" + RS + "3",
          "R" + RS + "3", std::string("P"),
          "P" + RS + "1" + RS + "5" + RS + "7" + RS + "Text=no name" + RS,
          "F" + RS + "1" + RS + std::string(64, 'a')})
        EXPECT_THROW(apply(hostile, true), CQZGException) << hostile;
    EXPECT_EQ(Names(restored), Names(cache));
}

// The records of a journal, read back: the first record that names a file
// and a later file, numbered changes, and the previous release's changes
// without numbers; a record out of its form is no record.
TEST(JournalRecords, EachFormReadsBackAndOthersAreRefused) {
    std::string const mark(64, 'c');
    struct Case {
        std::string text;
        bool numbered;
        bool read;
        char kind;
        uint64_t change;
        std::string body;
    } const cases[] = {
        {"F" + RS + "0" + RS + mark, true, true, 'F', 0, mark},
        {"L" + RS + "9999999999999999999" + RS + mark, true, true, 'L', 9999999999999999999u, mark},
        {"P" + RS + "12" + RS + "4" + RS + "7" + RS + "x" + RS, true, true, 'P', 12,
         "4" + RS + "7" + RS + "x" + RS},
        {"R" + RS + "3" + RS + "4", true, true, 'R', 3, "4"},
        {"P" + RS + "4" + RS + "7" + RS + "x" + RS, false, true, 'P', 0,
         "4" + RS + "7" + RS + "x" + RS},
        {"R" + RS + "4", false, true, 'R', 0, "4"},
        // Out of form.
        {"F" + RS + "0" + RS + std::string(63, 'c'), true, false, 0, 0, ""},
        {"F" + RS + "0" + RS + std::string(64, 'C'), true, false, 0, 0, ""},
        {"L" + RS + "99999999999999999999" + RS + mark, true, false, 0, 0, ""},
        {"R" + RS + "+3" + RS + "4", true, false, 0, 0, ""},
        {"R" + RS + "4", true, false, 0, 0, ""},
        {"F" + RS + "0" + RS + mark, false, false, 0, 0, ""},
        {"X" + RS + "1" + RS + "1", true, false, 0, 0, ""},
        {"P", true, false, 0, 0, ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        QZJournalRecord record;
        ASSERT_EQ(c.read, QZReadJournalRecord(c.text, c.numbered, record));
        if (!c.read)
            continue;
        EXPECT_EQ(c.kind, record.kind);
        EXPECT_EQ(c.change, record.change);
        EXPECT_EQ(c.body, std::string(record.body));
    }
    EXPECT_TRUE(QZIsJournalFileRecord("F" + RS + "7" + RS + mark));
    EXPECT_FALSE(QZIsJournalFileRecord("L" + RS + "7" + RS + mark));
}

// A log line names the objects of changes each once, as its last change
// has it, in the order they first came: an entry changed twice, or once in
// a save that did not end and once after it, is one object.
TEST_F(ChangeLog, ALogLineNamesEachObjectOfTheChangesOnce) {
    Put(cache, 4, "a", "1");
    Put(cache, 5, "b", "1");
    Put(cache, 4, "a", "2");
    cache.RemoveObject(5, false);
    Put(cache, 6, "c", "1");
    std::vector<std::string> records;
    cache.TakeChanges(records);
    records.push_back("junk");
    EXPECT_EQ("[a] (key 4), the removal of key 5, [c] (key 6), a record of no known form",
              CQZCache::DescribeJournalRecords(records, 10));
    EXPECT_EQ("[a] (key 4), the removal of key 5 and 2 more",
              CQZCache::DescribeJournalRecords(records, 2));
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
