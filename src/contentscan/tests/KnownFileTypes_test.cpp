#include "contentscan/KnownFileTypes.h"
#include "contentscan/tests/SuffixItems.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(KnownFileTypes, BuiltInTable) {
    ASSERT_EQ(14, GetDefaultFileTypeCount());
    const FileTypeRow* rows = GetDefaultFileTypes();
    const char* order[] = {"DOC", "DOT", "XLS",  "XLT", "EPS", "BMP", "GIF",
                           "TGA", "TIF", "TIFF", "LOG", "TXT", "",    "VQL"};
    for (int i = 0; i < 14; ++i) {
        EXPECT_STREQ(order[i], rows[i].extension);
        EXPECT_EQ(i < 4 ? 1 : 0, rows[i].officeFlag) << i;
        EXPECT_EQ(i < 4 ? 0 : 1, rows[i].contentCheck) << i;
        EXPECT_EQ(i < 10 ? 0x1 : 0x3, rows[i].allowedKinds) << i;
        if (i >= 10) {
            EXPECT_STREQ(FILE_TYPE_TEXT_ONLY_MARKER, rows[i].pattern) << i;
        }
    }
    EXPECT_STREQ(rows[8].pattern, rows[9].pattern);
    EXPECT_STREQ("&~GIF image data|##", rows[6].pattern);
}

TEST(KnownFileTypes, LookupWithSuffixLists) {
    const FileTypeSuffixItem onlyTxt[] = {Item("TXT", "", VQ_SUFFIX_ENABLE)};
    const FileTypeSuffixItem csv[] = {Item("TXT", "CSV", VQ_SUFFIX_ALIAS)};
    const FileTypeSuffixItem unknownAlias[] = {Item("TXT", "", VQ_SUFFIX_ENABLE),
                                               Item("LOG", "OUT", VQ_SUFFIX_ALIAS),
                                               Item("XYZ", "", VQ_SUFFIX_ENABLE)};
    const FileTypeSuffixItem ignored[] = {Item("TXT", "", 7)};
    const FileTypeSuffixItem tenChars[] = {Item("TXT", "ABCDEFGHIJ", VQ_SUFFIX_ALIAS)};
    struct {
        const FileTypeSuffixItem* items;
        int count;
        int kind;
        const char* path;
        int found, office, check;
    } cases[] = {
        {nullptr, 0, 1, "picture.Bmp", 1, 0, 1},
        {nullptr, 0, 2, "picture.Bmp", 0, -1, -1},
        {nullptr, 0, 1, "/a.b/report.doc", 1, 1, 0},
        {nullptr, 0, 2, "README", 1, 0, 1},           // the empty extension
        {nullptr, 0, 2, "/dir.txt/README", 1, 0, 1},  // a dot in a folder is no extension
        {nullptr, 0, 2, "notes.", 1, 0, 1},           // a bare dot: the empty extension
        {nullptr, 0, 2, "a.tiff", 0, -1, -1},
        {nullptr, 0, 1, "a.tiff", 1, 0, 1},
        {nullptr, 0, 3, "a.zip", 0, -1, -1},
        {onlyTxt, 1, 2, "a.log", 0, -1, -1},
        {onlyTxt, 1, 2, "a.TXT", 1, 0, 1},
        {csv, 1, 2, "a.csv", 1, 0, 1},
        {unknownAlias, 3, 2, "a.out", 0, -1, -1},  // LOG is not in force
        {unknownAlias, 3, 2, "a.txt", 1, 0, 1},
        {ignored, 1, 2, "a.log", 1, 0, 1},  // other kinds are ignored
        {tenChars, 1, 2, "x.abcdefghij", 1, 0, 1},
        {csv, -4, 2, "a.csv", 0, -1, -1},  // a negative count means no items
        {nullptr, 0, 2, nullptr, 0, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path ? c.path : "(null)");
        int office = -1, check = -1, index = -1;
        EXPECT_EQ(c.found,
                  FindFileType(nullptr, c.items, c.count, c.kind, c.path, &office, &check, &index));
        EXPECT_EQ(c.office, office);
        EXPECT_EQ(c.check, check);
    }
}

TEST(KnownFileTypes, BuiltRowsAndCheckers) {
    const FileTypeSuffixItem items[] = {
        Item("txt", "", VQ_SUFFIX_ENABLE), Item("Vql", "", VQ_SUFFIX_ENABLE),
        Item("TXT", "CSV", VQ_SUFFIX_ALIAS), Item("csv", "TSV", VQ_SUFFIX_ALIAS)};
    const std::vector<FileTypeRow> rows = BuildFileTypeRows(items, 4);
    ASSERT_EQ(4u, rows.size());
    EXPECT_STREQ("txt", rows[0].extension);  // the item's spelling
    EXPECT_STREQ("Vql", rows[1].extension);
    EXPECT_STREQ("CSV", rows[2].extension);
    EXPECT_STREQ("TSV", rows[3].extension);  // an alias of an alias
    EXPECT_EQ(0x3, rows[3].allowedKinds);
    EXPECT_EQ(14u, BuildFileTypeRows(nullptr, 0).size());

    auto checker = [](const char*, char*, int, const unsigned char*, std::size_t, const char*, int*,
                      long long*, long long, long long) -> std::uint32_t { return 0; };
    EXPECT_EQ(1, SetFileTypeChecker("TXT", checker));
    EXPECT_EQ(0, SetFileTypeChecker("txt", checker));  // case counts here
    EXPECT_EQ(1, SetFileTypeChecker("", checker));
    std::vector<FileTypeRow> handed;
    int index = -1;
    EXPECT_EQ(1, FindFileType(&handed, nullptr, 0, 2, "a.Txt", nullptr, nullptr, &index));
    ASSERT_EQ(14u, handed.size());
    EXPECT_EQ(11, index);
    EXPECT_EQ(+checker, handed[index].checker);
    EXPECT_EQ(nullptr, handed[10].checker);  // LOG
    SetFileTypeChecker("TXT", nullptr);
    SetFileTypeChecker("", nullptr);
}
}  // namespace
