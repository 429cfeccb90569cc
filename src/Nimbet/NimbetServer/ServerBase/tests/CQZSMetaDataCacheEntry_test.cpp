// The cached entry: its freshness to the microsecond, the listing marks a
// folder listing is answered from, and category changes on a cached
// extended record.

#include "Nimbet/NimbetServer/ServerBase/CQZSMetaDataCacheEntry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Nimbet/NimbetServer/ServerBase/tests/ServerBaseTestKit.h"

namespace {

class CQZSMetaDataCacheEntryTest : public ServerBaseFixture {
protected:
    CQZGTimeStamp const m_Period = CQZGTimeStamp::Seconds(30);
};

TEST_F(CQZSMetaDataCacheEntryTest, FreshUpToTheMicrosecondOfStampPlusPeriod) {
    CQZSMetaDataCacheEntry entry(File("S", "Root", "x"));
    TestClock::Advance(30 * TestClock::kSecond);
    EXPECT_TRUE(entry.IsUpToDate(m_Period));
    TestClock::Advance(1);
    EXPECT_FALSE(entry.IsUpToDate(m_Period));
    entry.Touch();
    EXPECT_TRUE(entry.IsUpToDate(m_Period));
    // A period of 0 seconds: fresh only at the very microsecond of the stamp.
    EXPECT_TRUE(entry.IsUpToDate(CQZGTimeStamp::Seconds(0)));
    TestClock::Advance(1);
    EXPECT_FALSE(entry.IsUpToDate(CQZGTimeStamp::Seconds(0)));
}

TEST_F(CQZSMetaDataCacheEntryTest, ListingWishesAgainstTheMarks) {
    struct Case {
        int filesMark, foldersMark, filesWish, foldersWish;
        bool answered;
    };
    std::vector<Case> const cases = {
        {1, 0, 1, 0, true},  {1, 0, 1, 1, false}, {0, 0, 1, 0, false}, {0, 0, 0, 0, true},
        {0, 2, 0, 1, true},  {0, 2, 0, 2, true},  {0, 1, 0, 2, false}, {0, 1, 0, 1, true},
        {1, 2, 2, 0, false}, {1, 2, 1, 3, false}, {1, 2, 1, 2, true},  {0, 0, 0, 1, false},
    };
    for (Case const& c : cases) {
        CQZSMetaDataCacheEntry folder(MuscleString("Root"), MuscleString("A"), 1);
        if (c.filesMark != 0)
            folder.SetFilesListed(c.filesMark);
        if (c.foldersMark != 0)
            folder.SetFoldersListed(c.foldersMark);
        EXPECT_EQ(folder.IsListingValid(c.filesWish, c.foldersWish, m_Period), c.answered)
            << "marks " << c.filesMark << "/" << c.foldersMark << " wishes " << c.filesWish << "/"
            << c.foldersWish;
    }
}

TEST_F(CQZSMetaDataCacheEntryTest, MarksAgeByTheirOwnTimes) {
    CQZSMetaDataCacheEntry folder(MuscleString("Root"), MuscleString("A"), 1);
    folder.SetFilesListed(1);
    TestClock::Advance(20 * TestClock::kSecond);
    folder.Touch();
    folder.SetFoldersListed(1);
    TestClock::Advance(10 * TestClock::kSecond);
    EXPECT_TRUE(folder.IsListingValid(1, 1, m_Period));  // the files mark exactly 30 s old
    TestClock::Advance(1);
    EXPECT_FALSE(folder.IsListingValid(1, 0, m_Period));
    EXPECT_TRUE(folder.IsListingValid(0, 1, m_Period));
    // A file is never listed, whatever its marks.
    CQZSMetaDataCacheEntry file(File("S", "Root\\A", "f"));
    file.SetFilesListed(1);
    file.SetFoldersListed(2);
    EXPECT_FALSE(file.IsListingValid(0, 0, m_Period));
    // A replacing record takes over the marks, not the time.
    CQZSMetaDataCacheEntry renewed(MuscleString("Root"), MuscleString("A"), 1);
    renewed.CopyListingMarks(folder);
    EXPECT_TRUE(renewed.IsListingValid(0, 1, m_Period));
    EXPECT_FALSE(renewed.IsListingValid(1, 0, m_Period));
}

TEST_F(CQZSMetaDataCacheEntryTest, PlaceEntryHoldsAFolderRecord) {
    CQZSMetaDataCacheEntry root(MuscleString(), MuscleString("Root"), 1);
    EXPECT_TRUE(root.IsDir());
    EXPECT_STREQ(root.GetFileName().Cstr(), "Root");
    EXPECT_EQ(root.GetPath().Length(), 0u);
    EXPECT_TRUE(root.HasData());
    EXPECT_EQ(root.GetFileEX(), nullptr);
    EXPECT_TRUE(root.GetFile()->FileNameI18N.IsEmpty());  // exposure off
    SQZGSetAllI18NExposed(true);
    CQZSMetaDataCacheEntry exposed(MuscleString("Root"), MuscleString("A"), 1);
    EXPECT_STREQ(exposed.GetFile()->FileNameI18N.GetAscii(), "A");
}

class CategoryActions : public CQZSMetaDataCacheEntryTest {
protected:
    static std::string Names(CQZSMetaDataCacheEntry const& entry) {
        std::string names;
        for (SQZGFileCategory const* c : entry.GetFileEX()->Categories.Categorys)
            names += std::string(c->Name.Cstr()) + "=" + c->Value.Cstr() + "#" +
                     std::to_string(c->Id) + ";";
        return names;
    }
    static SQZGFileEX Extended(std::vector<SQZGFileCategory> const& categories) {
        SQZGFileEX file;
        file.File = File("S", "Root", "x");
        for (SQZGFileCategory const& c : categories)
            file.Categories.Categorys.push_back(new SQZGFileCategory(c));
        return file;
    }
};

TEST_F(CategoryActions, AddUpdateAndDeleteByNameOrId) {
    struct Case {
        char const* what;
        int action;
        SQZGFileCategory category;
        long result;
        char const* after;
    };
    std::vector<Case> const cases = {
        {"update by name, any case", 1, Category(0, "OWNER", "bob"), 0, "OWNER=bob#0;Port=22#8;"},
        {"add over a category with the same Id", 0, Category(8, "Port2", "2222"), 0,
         "Owner=ann#7;Port2=2222#8;"},
        {"update of a missing one appends it", 1, Category(9, "Host", "h1"), 0,
         "Owner=ann#7;Port=22#8;Host=h1#9;"},
        {"delete keeps the order of the others", 2, Category(7, "x", ""), 0, "Port=22#8;"},
        {"delete of a missing one changes nothing", 2, Category(5, "Nope", ""), 0,
         "Owner=ann#7;Port=22#8;"},
        {"unknown action", 3, Category(7, "Owner", "z"), -1, "Owner=ann#7;Port=22#8;"},
    };
    for (Case const& c : cases) {
        CQZSMetaDataCacheEntry entry(
            Extended({Category(7, "Owner", "ann"), Category(8, "Port", "22")}));
        EXPECT_EQ(entry.FileCategoryAction(c.action, c.category), c.result) << c.what;
        EXPECT_EQ(Names(entry), c.after) << c.what;
    }
}

TEST_F(CategoryActions, NothingToChangeWithoutAnExtendedRecordOrCategories) {
    CQZSMetaDataCacheEntry plain(File("S", "Root", "x"));
    EXPECT_EQ(plain.FileCategoryAction(0, Category(1, "a", "b")), -1);
    CQZSMetaDataCacheEntry empty(Extended({}));
    EXPECT_EQ(empty.FileCategoryAction(0, Category(1, "a", "b")), -1);
    EXPECT_EQ(Names(empty), "");
}

}  // namespace
