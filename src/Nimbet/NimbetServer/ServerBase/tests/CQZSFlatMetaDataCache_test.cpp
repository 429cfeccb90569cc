// The flat metadata cache: records keyed by full path without regard to
// case, folder placeholders and the Safe dropped when a folder goes, the
// sweep of expired entries on the server clock, and category changes on
// cached extended records.

#include "Nimbet/NimbetServer/ServerBase/CQZSFlatMetaDataCache.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGExceptionAssertion.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/tests/ErrorLogCapture.h"
#include "Nimbet/NimbetServer/ServerBase/tests/ServerBaseTestKit.h"

namespace {

using ::testing::ElementsAre;

// gtest builds a new fixture object for each test, and with it a new cache, so no record or stamp
// carries over from one test to the next. Both lookup helpers ask in the Safe S and take a whole
// path that starts at Root.
class CQZSFlatMetaDataCacheTest : public ServerBaseFixture {
protected:
    // Asks for the plain record as a caller would, so a record past its period counts as missing
    // here.
    bool Has(char const* path) {
        SQZGFile out;
        return m_Cache.GetEntry(Stringic("S"), CQZGVaultFileName(path), out) == 0;
    }
    // Asks for the key alone, so it finds folder placeholders too: in the sweep test Root\Dir
    // still answers true at an age of 31 seconds. The entry found is dropped and the result alone
    // is used.
    bool IsKey(char const* path) {
        CQZSMetaDataCacheEntry* entry = nullptr;
        return m_Cache.FindEntry(Stringic("S"), CQZGVaultFileName(path), entry, true);
    }
    // The category test depends on two values set here: the table name Table1, which an action has
    // to match, and the category with Id 7, which it takes out again.
    static SQZGFileEX Extended(char const* folder, char const* name) {
        SQZGFileEX file;
        file.File = File("S", folder, name);
        file.File.FileTableName = "Table1";
        file.Categories.Categorys.push_back(new SQZGFileCategory(Category(7, "Owner", "ann")));
        return file;
    }

    // The period is given in seconds, while the clock is moved in multiples of TestClock::kSecond.
    CQZSFlatMetaDataCache m_Cache{30, &m_Session};
};

TEST_F(CQZSFlatMetaDataCacheTest, KeysIgnoreCaseAndAgeWithThePeriod) {
    m_Cache.SetFileEntry(File("S", "Root\\A", "x.txt"), 0);
    // Folder and name both differ in case from what was stored; the next lookup does the same with
    // the Safe's name.
    EXPECT_TRUE(Has("ROOT\\a\\X.TXT"));
    SQZGFile out;
    EXPECT_EQ(m_Cache.GetEntry(Stringic("s"), CQZGVaultFileName("Root\\A\\x.txt"), out), 0);
    // No placeholder is made for a plain record's folder.
    EXPECT_FALSE(IsKey("Root\\A"));
    // The plain record has no extended form.
    SQZGFileEX ex;
    EXPECT_EQ(m_Cache.GetEntry(Stringic("S"), CQZGVaultFileName("Root\\A\\x.txt"), ex), -1);
    // One step past the 30 seconds since the record was stored. No sweep has run, so it is the
    // read itself that turns the aged record away.
    TestClock::Advance(30 * TestClock::kSecond + 1);
    EXPECT_FALSE(Has("Root\\A\\x.txt"));
    SQZGFilesList listing;
    // The folder's one record has aged, and the listing answers -1 rather than 0 with an empty
    // list.
    EXPECT_EQ(
        m_Cache.GetNodeListing(Stringic("S"), CQZGVaultFileName("Root\\A"), 0, 0, true, listing),
        -1);
    // A path that does not start at Root raises an assertion; it is not answered with -1 like a
    // record that is missing.
    EXPECT_THROW(m_Cache.GetEntry(Stringic("S"), CQZGVaultFileName("A\\x"), out),
                 CQZGExceptionAssertion);
}

TEST_F(CQZSFlatMetaDataCacheTest, RemovingAFolderPlaceholderDropsTheSafe) {
    // One call makes two keys, Root\A and Root\A\B, but none for Root itself.
    m_Cache.SetEntry(Stringic("S"), CQZGVaultFileName("Root\\A\\B"), 0);
    EXPECT_TRUE(IsKey("Root\\A"));
    EXPECT_TRUE(IsKey("Root\\A\\B"));
    EXPECT_FALSE(IsKey("Root"));
    m_Cache.SetFileEntry(File("S", "Root\\A\\B", "f"), 4);
    // The -1 does not mean that nothing was done: the folder is a placeholder, so the whole Safe
    // goes, the record f and the key Root\A\B included.
    EXPECT_EQ(m_Cache.RemoveFolderEntry(Stringic("S"), CQZGVaultFileName("Root\\A"), 6), -1);
    EXPECT_FALSE(Has("Root\\A\\B\\f"));
    EXPECT_FALSE(IsKey("Root\\A\\B"));
    // The stamp 6 of the removal is not taken over; the 4 of the last stored record stays.
    EXPECT_EQ(m_Cache.GetLastUpdateStamp(), 4u);
}

// The four records are chosen around Root\A: one in it, one below it, one in a folder whose name
// merely begins alike, and one in its parent.
TEST_F(CQZSFlatMetaDataCacheTest, AFolderKnownOnlyThroughItsFilesIsNoKey) {
    m_Cache.SetFileEntry(File("S", "Root\\A", "f"), 0);
    m_Cache.SetFileEntry(File("S", "Root\\A\\Sub", "g"), 0);
    m_Cache.SetFileEntry(File("S", "Root\\AB", "h"), 0);
    m_Cache.SetFileEntry(File("S", "Root", "i"), 0);
    EXPECT_FALSE(IsKey("Root\\A"));
    // Folder and name together address one record, so f goes while Sub\g, deeper in the same
    // folder, stays.
    EXPECT_EQ(
        m_Cache.RemoveEntry(Stringic("S"), CQZGVaultFileName("Root\\A"), CQZGVaultFileName("f"), 5),
        0);
    EXPECT_FALSE(Has("Root\\A\\f"));
    EXPECT_TRUE(Has("Root\\A\\Sub\\g"));
    // The folder goes (in any case): what lay in it goes with it, its
    // neighbours stay.
    EXPECT_EQ(m_Cache.RemoveFolderEntry(Stringic("S"), CQZGVaultFileName("root\\a"), 6), 0);
    EXPECT_EQ(m_Cache.GetLastUpdateStamp(), 6u);
    EXPECT_FALSE(Has("Root\\A\\Sub\\g"));
    EXPECT_TRUE(Has("Root\\AB\\h"));
    EXPECT_TRUE(Has("Root\\i"));
    // Nothing is left under the folder, so the same removal now answers -1.
    EXPECT_EQ(m_Cache.RemoveFolderEntry(Stringic("S"), CQZGVaultFileName("Root\\A"), 0), -1);
    // A Safe that is not cached: nothing changes, the stamp included.
    EXPECT_EQ(m_Cache.RemoveFolderEntry(Stringic("T"), CQZGVaultFileName("Root\\x"), 7), -1);
    EXPECT_EQ(m_Cache.GetLastUpdateStamp(), 6u);
    EXPECT_EQ(
        m_Cache.RemoveEntry(Stringic("S"), CQZGVaultFileName("Root"), CQZGVaultFileName(""), 8), 0);
    // A forward slash is not accepted as a separator; it raises an assertion.
    EXPECT_THROW(
        m_Cache.RemoveEntry(Stringic("S"), CQZGVaultFileName("Root/A"), CQZGVaultFileName("f"), 9),
        CQZGExceptionAssertion);
}

TEST_F(CQZSFlatMetaDataCacheTest, MovesOfFilesAndOfFolders) {
    m_Cache.SetFileEntry(File("S", "Root\\A", "f"), 0);
    // The old place is given as folder and name, the new one as a full record that carries its own
    // folder and name.
    m_Cache.MoveEntry(Stringic("S"), CQZGVaultFileName("Root\\A"), CQZGVaultFileName("f"),
                      File("S", "Root\\B", "g"), 0);
    EXPECT_FALSE(Has("Root\\A\\f"));
    EXPECT_TRUE(Has("Root\\B\\g"));
    // The old place was not cached: the new record is stored all the same.
    m_Cache.MoveEntry(Stringic("S"), CQZGVaultFileName("Root\\Q"), CQZGVaultFileName("q"),
                      File("S", "Root\\B", "h"), 0);
    EXPECT_TRUE(Has("Root\\B\\h"));
    // A folder known only through its records moves: they leave the old
    // path (the Vault's answers tell where they are now).
    m_Cache.SetFileEntry(File("S", "Root\\D", "d1"), 0);
    m_Cache.SetFileEntry(File("S", "Root\\D\\E", "d2"), 0);
    // The name d finds the folder D without regard to case. No placeholder exists for it, so the
    // records below it are dropped one by one, the new record is stored, and g in Root\B is left
    // alone.
    m_Cache.MoveEntry(Stringic("S"), CQZGVaultFileName("Root"), CQZGVaultFileName("d"),
                      File("S", "Root\\B", "D", true), 0);
    EXPECT_FALSE(Has("Root\\D\\d1"));
    EXPECT_FALSE(Has("Root\\D\\E\\d2"));
    EXPECT_TRUE(Has("Root\\B\\D"));
    EXPECT_TRUE(Has("Root\\B\\g"));
    // A folder moved: the Safe is dropped and the new record not kept.
    m_Cache.SetEntry(Stringic("S"), CQZGVaultFileName("Root\\C"), 0);
    // SetEntry made a placeholder for Root\C, which is what sets this move apart from the one
    // before: g, which outlived that move, is now gone with the Safe.
    m_Cache.MoveEntry(Stringic("S"), CQZGVaultFileName("Root"), CQZGVaultFileName("C"),
                      File("S", "Root", "C2", true), 3);
    EXPECT_FALSE(Has("Root\\B\\g"));
    EXPECT_FALSE(Has("Root\\C2"));
    // The stamp 3 of this move is not kept; the stamps before it were all 0.
    EXPECT_EQ(m_Cache.GetLastUpdateStamp(), 0u);
}

TEST_F(CQZSFlatMetaDataCacheTest, ListingsAreStoredRecordByRecord) {
    SQZGFilesList list;
    list.Files.push_back(new SQZGFile(File("S", "Root\\X", "1")));
    list.Files.push_back(new SQZGFile(File("S", "Root\\Y", "2")));
    // The records are filed under their own folders, Root\X and Root\Y, and not under the folder
    // passed with the list.
    m_Cache.RefreshNodeByFilesList(list, CQZGVaultFileName("Root\\Elsewhere"), 1, 0, 2);
    EXPECT_TRUE(Has("Root\\X\\1"));
    EXPECT_TRUE(Has("Root\\Y\\2"));
    EXPECT_EQ(m_Cache.GetLastUpdateStamp(), 2u);
    // An empty list changes nothing, so neither the 3 here nor the 4 of the next call replaces the
    // stamp 2.
    m_Cache.RefreshNodeByFilesList(SQZGFilesList(), CQZGVaultFileName("Root"), 1, 0, 3);
    m_Cache.SetFileEXEntries(SQZGFilesListEX(), 4);
    EXPECT_EQ(m_Cache.GetLastUpdateStamp(), 2u);
    SQZGFilesListEX ex;
    ex.FileEXs.push_back(new SQZGFileEX(Extended("Root\\E\\F", "e")));
    m_Cache.SetFileEXEntries(ex, 5);
    SQZGFileEX out;
    ASSERT_EQ(m_Cache.GetEntry(Stringic("S"), CQZGVaultFileName("Root\\E\\F\\e"), out), 0);
    EXPECT_EQ(out.Categories.Categorys.size(), 1u);
    // An extended record makes placeholders for its folders.
    EXPECT_TRUE(IsKey("Root\\E"));
    EXPECT_TRUE(IsKey("Root\\E\\F"));
}

TEST_F(CQZSFlatMetaDataCacheTest, CategoryChangesFollowTheVault) {
    SQZGFilesListEX ex;
    ex.FileEXs.push_back(new SQZGFileEX(Extended("Root", "e")));
    m_Cache.SetFileEXEntries(ex, 0);
    m_Cache.SetFileEntry(File("S", "Root", "plain"), 0);
    // Binds the Safe S and the folder Root, so that the calls below differ in record, table,
    // action and category.
    auto action = [this](char const* name, char const* table, int what, SQZGFileCategory c) {
        return m_Cache.DataExFileCategoryAction(Stringic("S"), CQZGVaultFileName("Root"),
                                                CQZGVaultFileName(name), CQZGVaultFileName(table),
                                                what, c);
    };
    // A plain record has no categories to change, so the action fails although the record is
    // cached.
    EXPECT_EQ(action("plain", "", 0, Category(1, "Port", "22")), -1);
    // The record belongs to Table1. Another table's name fails, while table1 in the next call
    // matches without regard to case.
    EXPECT_EQ(action("e", "Table2", 0, Category(1, "Port", "22")), -1);
    EXPECT_EQ(action("e", "table1", 0, Category(1, "Port", "22")), 0);
    EXPECT_EQ(action("e", "", 2, Category(7, "", "")), 0);
    SQZGFileEX out;
    ASSERT_EQ(m_Cache.GetEntry(Stringic("S"), CQZGVaultFileName("Root\\e"), out), 0);
    // Owner was there at first, action 0 put Port in, and action 2 took out Id 7, so Port is left
    // alone in the list.
    ASSERT_EQ(out.Categories.Categorys.size(), 1u);
    EXPECT_STREQ(out.Categories.Categorys[0]->Name.Cstr(), "Port");
    TestClock::Advance(31 * TestClock::kSecond);
    // The record is 31 seconds old by now, and an aged record is refused like the missing one
    // below.
    EXPECT_EQ(action("e", "", 1, Category(1, "Port", "23")), -1);
    EXPECT_EQ(action("missing", "", 0, Category(1, "Port", "22")), -1);
}

TEST_F(CQZSFlatMetaDataCacheTest, TheSweepRemovesWhatHasExpired) {
    m_Cache.SetFileEntry(File("S", "Root", "old"), 0);
    m_Cache.SetEntry(Stringic("S"), CQZGVaultFileName("Root\\Dir"), 0);
    TestClock::Advance(20 * TestClock::kSecond);
    m_Cache.SetFileEntry(File("S", "Root", "new"), 0);
    // At the sweep old is 20 + 11 = 31 seconds of age and past the period of 30, while new is 11
    // seconds old.
    TestClock::Advance(11 * TestClock::kSecond);
    ErrorLogCapture log(8);
    EXPECT_EQ(m_Cache.GarbageCollector(), 0);
    // The lines are copied before the lookups below, so the check covers what the sweep wrote.
    std::vector<std::string> const lines = log.Lines();
    EXPECT_TRUE(IsKey("Root\\Dir"));
    EXPECT_FALSE(IsKey("Root\\old"));
    EXPECT_TRUE(Has("Root\\new"));
    char const* const context = " (Vault [Vault1] user [svc_app])";
    auto line = [context](std::string text) { return text + context; };
    // The entries come in key order, Dir, new, old, and not in the order they were stored. The
    // placeholder is as old as the expired record, but it has no entry to judge and stays.
    EXPECT_THAT(lines,
                ElementsAre(line("MDC GarbageCollector processing safe [S] "),
                            line("Iterator with no entry"), line("Entry [Root\\new] is valid"),
                            line("Entry [Root\\old] has expired and will be removed"),
                            line("Done processing safe [S] ")));
}

}  // namespace
