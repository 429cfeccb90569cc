// The tree metadata cache: single-file look-ups and folder listings from what
// the Vault answered, the update stamps, expiry on the server clock, paths
// that start at the root folder only, and readers beside writers.

#include "Nimbet/NimbetServer/ServerBase/CQZSTreeMetaDataCache.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGExceptionAssertion.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/tests/ErrorLogCapture.h"
#include "Nimbet/NimbetServer/ServerBase/tests/ServerBaseTestKit.h"

namespace {

using ::testing::ElementsAre;

class CQZSTreeMetaDataCacheTest : public ServerBaseFixture {
protected:
    // The names of a listing, in order ("/" after a folder).
    static std::string Names(SQZGFilesList const& list) {
        std::string names;
        for (SQZGFile const* f : list.Files)
            names += std::string(f->FileName.Cstr()) + (f->bDir ? "/" : "") + " ";
        return names;
    }
    static SQZGFilesList List(std::vector<SQZGFile> const& files) {
        SQZGFilesList list;
        for (SQZGFile const& f : files)
            list.Files.push_back(new SQZGFile(f));
        return list;
    }
    // The tree of Safe S: Root\A (folder) with a.txt and Root\A\B (folder)
    // with b.txt, Root\top.txt; listed from Root with every folder below.
    void FillSafe() {
        m_Cache.RefreshNodeByFilesList(
            List({File("S", "Root", "A", true), File("S", "Root", "top.txt"),
                  File("S", "Root\\A", "a.txt"), File("S", "Root\\A", "B", true),
                  File("S", "Root\\A\\B", "b.txt")}),
            CQZGVaultFileName("Root"), 1, 2, 0);
    }
    long Listing(char const* folder, int files, int folders, bool self, SQZGFilesList& out) {
        return m_Cache.GetNodeListing(Stringic("S"), CQZGVaultFileName(folder), files, folders,
                                      self, out);
    }
    bool Has(char const* path) {
        SQZGFile out;
        return m_Cache.GetEntry(Stringic("S"), CQZGVaultFileName(path), out) == 0;
    }

    CQZSTreeMetaDataCache m_Cache{30, &m_Session};
};

TEST_F(CQZSTreeMetaDataCacheTest, AnswersAFileUntilItsPeriodHasPassed) {
    SQZGFile file = File("S", "Root\\A", "x.txt");
    file.FileSize = 42;
    m_Cache.SetFileEntry(file, 0);
    SQZGFile out;
    // Names and the Safe ignore case.
    ASSERT_EQ(m_Cache.GetEntry(Stringic("s"), CQZGVaultFileName("ROOT\\a\\X.TXT"), out), 0);
    EXPECT_EQ(out.FileSize, 42);
    EXPECT_STREQ(out.SafeName.Cstr(), "S");
    // The folder met on the way is known by its place.
    SQZGFile folder;
    ASSERT_EQ(m_Cache.GetEntry(Stringic("S"), CQZGVaultFileName("Root\\A"), folder), 0);
    EXPECT_TRUE(folder.bDir);
    TestClock::Advance(30 * TestClock::kSecond);
    EXPECT_TRUE(Has("Root\\A\\x.txt"));
    TestClock::Advance(1);
    SQZGFile untouched;
    untouched.FileSize = 7;
    EXPECT_EQ(m_Cache.GetEntry(Stringic("S"), CQZGVaultFileName("Root\\A\\x.txt"), untouched), -1);
    EXPECT_EQ(untouched.FileSize, 7);
    // A new period applies to what is cached.
    m_Cache.SetExpirationPeriod(90);
    EXPECT_EQ(m_Cache.GetExpirationPeriod(), 90);
    EXPECT_TRUE(Has("Root\\A\\x.txt"));
    m_Cache.SetExpirationPeriod(0);
    EXPECT_FALSE(Has("Root\\A\\x.txt"));
}

TEST_F(CQZSTreeMetaDataCacheTest, RootNamesTheRootFolderOnlyAsTheFirstComponent) {
    SQZGFile top = File("S", "Root", "x");
    top.FileSize = 1;
    SQZGFile deep = File("S", "Root\\A\\Root", "x");
    deep.FileSize = 2;
    m_Cache.SetFileEntry(top, 0);
    m_Cache.SetFileEntry(deep, 0);
    SQZGFile out;
    ASSERT_EQ(m_Cache.GetEntry(Stringic("S"), CQZGVaultFileName("Root\\A\\Root\\x"), out), 0);
    EXPECT_EQ(out.FileSize, 2);
    ASSERT_EQ(m_Cache.GetEntry(Stringic("S"), CQZGVaultFileName("root\\x"), out), 0);
    EXPECT_EQ(out.FileSize, 1);
    // Removing the deep one leaves the top one.
    EXPECT_EQ(m_Cache.RemoveFolderEntry(Stringic("S"), CQZGVaultFileName("Root\\A\\Root\\x"), 0),
              0);
    EXPECT_FALSE(Has("Root\\A\\Root\\x"));
    EXPECT_TRUE(Has("Root\\x"));
    // A record whose folder does not start at Root is not kept anywhere.
    m_Cache.SetFileEntry(File("S", "A\\B", "y"), 0);
    m_Cache.SetFileEntry(File("S", "", "z"), 0);
    EXPECT_FALSE(Has("Root\\B\\y"));
    EXPECT_FALSE(Has("Root\\z"));
    EXPECT_TRUE(Has("ROOT"));
}

TEST_F(CQZSTreeMetaDataCacheTest, UpdateStampsOnlyMoveForward) {
    struct Step {
        std::uint32_t stamp;
        bool applied;
    };
    // 0 applies without order and leaves the guard where it was, so an older
    // change that arrives after it is still refused.
    std::vector<Step> const steps = {{5, true}, {5, false}, {4, false}, {10, true},
                                     {0, true}, {6, false}, {1, false}, {11, true}};
    int n = 0;
    for (Step const& s : steps) {
        std::string const name = "f" + std::to_string(n++);
        m_Cache.SetFileEntry(File("S", "Root", name.c_str()), s.stamp);
        EXPECT_EQ(Has(("Root\\" + name).c_str()), s.applied) << "stamp " << s.stamp;
    }
    EXPECT_EQ(m_Cache.GetLastUpdateStamp(), 11u);
}

TEST_F(CQZSTreeMetaDataCacheTest, RemovalsAndTheirStamps) {
    // An empty name (the full-path form of "Root" has none) is no change.
    EXPECT_EQ(
        m_Cache.RemoveEntry(Stringic("S"), CQZGVaultFileName("Root"), CQZGVaultFileName(""), 3), 0);
    EXPECT_EQ(m_Cache.RemoveFolderEntry(Stringic("S"), CQZGVaultFileName("Root"), 4), 0);
    EXPECT_EQ(m_Cache.GetLastUpdateStamp(), 0u);
    // A Safe never seen: made, nothing removed, the stamp kept.
    EXPECT_EQ(m_Cache.RemoveFolderEntry(Stringic("T"), CQZGVaultFileName("Root\\A\\x"), 5), -1);
    EXPECT_EQ(m_Cache.GetLastUpdateStamp(), 5u);
    EXPECT_THROW(m_Cache.RemoveEntry(Stringic("S"), CQZGVaultFileName("Root\\\\A"),
                                     CQZGVaultFileName("x"), 6),
                 CQZGExceptionAssertion);
    SQZGFile out;
    EXPECT_THROW(m_Cache.GetEntry(Stringic("S"), CQZGVaultFileName("Root\\A\\"), out),
                 CQZGExceptionAssertion);
}

TEST_F(CQZSTreeMetaDataCacheTest, ListingsAnswerWhatWasListedAndHowDeep) {
    struct Case {
        char const* folder;
        int files, folders;
        bool self;
        long result;
        char const* names;
    };
    FillSafe();
    std::vector<Case> const cases = {
        {"Root", 1, 0, false, 1, "top.txt "},
        {"Root", 0, 2, true, 3, "Root/ A/ B/ "},
        // Files of the listed folder only, with every folder below it.
        {"Root", 1, 2, false, 3, "A/ B/ top.txt "},
        {"Root", 2, 0, false, -1, ""},
        {"Root\\A", 1, 0, false, -1, ""},  // its files were never listed
        {"Root\\A", 0, 1, false, 1, "B/ "},
        {"Root\\A\\", 0, 2, true, 2, "A/ B/ "},
        {"Root\\A\\B", 0, 0, false, 0, ""},  // a known folder, nothing asked
        {"Root\\C", 0, 0, false, -1, ""},
    };
    for (Case const& c : cases) {
        SQZGFilesList out;
        EXPECT_EQ(Listing(c.folder, c.files, c.folders, c.self, out), c.result) << c.folder;
        EXPECT_EQ(Names(out), c.names) << c.folder << " " << c.files << "/" << c.folders;
    }
}

TEST_F(CQZSTreeMetaDataCacheTest, AFilesListingOfOneFolder) {
    m_Cache.RefreshNodeByFilesList(List({File("S", "Root\\A", "1"), File("S", "Root\\A", "2")}),
                                   CQZGVaultFileName("Root\\A"), 1, 0, 0);
    SQZGFilesList out;
    EXPECT_EQ(Listing("Root\\A\\", 1, 0, false, out), 2);
    EXPECT_EQ(Names(out), "1 2 ");
    SQZGFilesList none;
    EXPECT_EQ(Listing("Root\\A", 1, 1, false, none), -1);
    EXPECT_EQ(Listing("Root\\A", 0, 0, false, none), 0);
    // The listing lapses with the folder's mark.
    TestClock::Advance(31 * TestClock::kSecond);
    EXPECT_EQ(Listing("Root\\A", 1, 0, false, none), -1);
}

TEST_F(CQZSTreeMetaDataCacheTest, AnEmptyListingChangesNothing) {
    m_Cache.RefreshNodeByFilesList(SQZGFilesList(), CQZGVaultFileName("Root"), 1, 2, 9);
    EXPECT_EQ(m_Cache.GetLastUpdateStamp(), 0u);
    SQZGFilesList out;
    EXPECT_EQ(Listing("Root", 1, 0, false, out), -1);
}

TEST_F(CQZSTreeMetaDataCacheTest, AListingWhoseRecordsLieElsewhereMarksNothing) {
    // The Vault's answer for Root\A holds records of Root\B only: they are
    // kept, the listing of Root\A is not known, and nothing is raised.
    EXPECT_NO_THROW(m_Cache.RefreshNodeByFilesList(List({File("S", "Root\\B", "b")}),
                                                   CQZGVaultFileName("Root\\A"), 1, 0, 8));
    EXPECT_TRUE(Has("Root\\B\\b"));
    SQZGFilesList out;
    EXPECT_EQ(Listing("Root\\A", 1, 0, false, out), -1);
    EXPECT_EQ(m_Cache.GetLastUpdateStamp(), 8u);
}

TEST_F(CQZSTreeMetaDataCacheTest, ANewRecordOfAFolderKeepsItsChildrenAndMarks) {
    FillSafe();
    TestClock::Advance(25 * TestClock::kSecond);
    SQZGFile renewed = File("S", "Root", "A", true);
    renewed.FileSize = 99;
    m_Cache.SetFileEntry(renewed, 0);
    TestClock::Advance(10 * TestClock::kSecond);
    // The folder's own record is new; its children and the listing of 35 s
    // ago are not.
    SQZGFile out;
    ASSERT_EQ(m_Cache.GetEntry(Stringic("S"), CQZGVaultFileName("Root\\A"), out), 0);
    EXPECT_EQ(out.FileSize, 99);
    EXPECT_FALSE(Has("Root\\A\\a.txt"));
    SQZGFilesList listing;
    EXPECT_EQ(Listing("Root\\A", 0, 1, false, listing), -1);
}

TEST_F(CQZSTreeMetaDataCacheTest, MovingAFolderTakesItsSubtreeAlong) {
    FillSafe();
    m_Cache.MoveEntry(Stringic("S"), CQZGVaultFileName("Root"), CQZGVaultFileName("A"),
                      File("S", "Root\\Z", "A2", true), 0);
    EXPECT_FALSE(Has("Root\\A"));
    EXPECT_FALSE(Has("Root\\A\\a.txt"));
    EXPECT_TRUE(Has("Root\\Z\\A2"));
    EXPECT_FALSE(Has("Root\\Z\\A2\\B"));
    SQZGFilesList out;
    EXPECT_EQ(Listing("Root\\Z\\A2", 0, 1, false, out), -1);
    EXPECT_THROW(m_Cache.MoveEntry(Stringic("S"), CQZGVaultFileName("Root"), CQZGVaultFileName(""),
                                   File("S", "Root", "q"), 0),
                 CQZGExceptionAssertion);
}

TEST_F(CQZSTreeMetaDataCacheTest, TheUnsupportedFormsAnswerMinusOne) {
    SQZGFileEX ex;
    EXPECT_EQ(m_Cache.GetEntry(Stringic("S"), CQZGVaultFileName("Root\\x"), ex), -1);
    EXPECT_EQ(m_Cache.GarbageCollector(), -1);
    EXPECT_EQ(m_Cache.DataExFileCategoryAction(Stringic("S"), CQZGVaultFileName("Root"),
                                               CQZGVaultFileName("x"), CQZGVaultFileName(""), 0,
                                               SQZGFileCategory()),
              -1);
}

TEST_F(CQZSTreeMetaDataCacheTest, LogLinesCarryTheSessionsContext) {
    ErrorLogCapture log(8);
    {
        CQZSTreeMetaDataCache cache(30, &m_Session);
        cache.SetFileEntry(File("S", "Root", "x"), 0);
        SQZGFile out;
        cache.GetEntry(Stringic("S"), CQZGVaultFileName("Root\\x"), out);
    }
    EXPECT_THAT(log.Lines(),
                ElementsAre("Started Meta-Data-Cache. (Vault [Vault1] user [svc_app])",
                            "File [Root\\x] data prepared from Meta-Data-Cache. (Vault [Vault1] "
                            "user [svc_app])",
                            "Ended Meta-Data-Cache. (Vault [Vault1] user [svc_app])",
                            "MDC DTOR 1. (Vault [Vault1] user [svc_app])",
                            "MDC DTOR 2. (Vault [Vault1] user [svc_app])",
                            "MDC DTOR 3. (Vault [Vault1] user [svc_app])",
                            "MDC DTOR 4. (Vault [Vault1] user [svc_app])"));
}

TEST_F(CQZSTreeMetaDataCacheTest, ReadersAndWritersOfOneCacheRunTogether) {
    FillSafe();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < 300; ++i) {
                std::string const name = "t" + std::to_string(t) + "_" + std::to_string(i % 20);
                if (t % 2 == 0) {
                    m_Cache.SetFileEntry(File("S", "Root\\A", name.c_str()), 0);
                    m_Cache.RemoveEntry(Stringic("S"), CQZGVaultFileName("Root\\A"),
                                        CQZGVaultFileName(name.c_str()), 0);
                } else {
                    SQZGFilesList out;
                    Listing("Root", 0, 2, true, out);
                    EXPECT_TRUE(Has("Root\\A\\B\\b.txt"));
                }
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    SQZGFilesList out;
    EXPECT_EQ(Listing("Root", 1, 2, false, out), 3);
}

}  // namespace
