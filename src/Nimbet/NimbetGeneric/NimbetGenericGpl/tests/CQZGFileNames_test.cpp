/*
 * Pins how three file name classes compare names and what counts as a valid vault path. Vault and
 * Windows names ignore case, Windows names also take both slashes as equal, and Unix names must
 * match exactly. The vault rules run from a table, while the other tests compare pairs of names
 * and then split or build a path.
 */
#include <gtest/gtest.h>

#include <map>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGUnixFSFileName.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGVaultFileName.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGWinFSFileName.h"

namespace {

// The flags permit a trailing or a leading backslash but do not demand one: \Root\Folder passes
// with both set although it ends in a letter. A doubled leading backslash fails even with mayStart
// set.
struct VaultPathCase {
    char const* path;
    bool mayEnd;
    bool mayStart;
    bool valid;
};

TEST(CQZGVaultFileNamePath, ValidPathTable) {
    VaultPathCase const cases[] = {
        {"Root", false, false, true},
        {"Root\\Safe\\Folder", false, false, true},
        {"ROOT\\safe", false, false, true},
        {"rOoT", false, false, true},
        {"", false, false, false},
        {"Safe\\Folder", false, false, false},
        {"RootFolder", false, false, false},
        {"Roots", false, false, false},
        {"Root\\Safe/Folder", false, false, false},
        {"Root\\\\Safe", false, false, false},
        {"Root\\Safe\\", false, false, false},
        {"Root\\Safe\\", true, false, true},
        {"\\Root\\Folder", true, true, true},
        {"\\Root\\Folder", false, false, false},
        {"\\Root", false, true, true},
        {"\\RootX", false, true, false},
        {"\\\\Root", false, true, false},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(CQZGVaultFileName(c.path).IsValidPath(c.mayEnd, c.mayStart), c.valid)
            << c.path << " end=" << c.mayEnd << " start=" << c.mayStart;
    }
}

TEST(CQZGVaultFileNameCompare, CaseInsensitiveAlsoAsMapKey) {
    CQZGVaultFileName a("Root\\Safe"), b("ROOT\\SAFE");
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);
    std::map<CQZGVaultFileName, int> m;
    m[a] = 1;
    // Must find the entry made through a, so the ordering the map uses has to ignore case just as
    // operator== does.
    m[b] = 2;
    EXPECT_EQ(m.size(), 1u);
    EXPECT_EQ(m[CQZGVaultFileName("root\\safe")], 2);
    EXPECT_EQ(a.GetDirSeparator(), '\\');
}

TEST(CQZGWinFSFileNameCompare, SlashAndBackslashAreTheSame) {
    CQZGWinFSFileName a("C:/Dir/File"), b("c:\\dir\\file"), c("c:\\dir\\other");
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);
    EXPECT_FALSE(a == c);
    EXPECT_TRUE(a != c);
    EXPECT_STREQ(a.Cstr(), "C:/Dir/File");  // comparison does not change the names
    MuscleString dir, name;
    EXPECT_EQ(b.SplitFileName(dir, name), 0);
    EXPECT_STREQ(dir.Cstr(), "c:\\dir");
}

TEST(CQZGUnixFSFileNameCompare, CaseSensitive) {
    CQZGUnixFSFileName a("/tmp/A"), b("/tmp/a");
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a != b);
    EXPECT_TRUE(a == CQZGUnixFSFileName("/tmp/A"));
    CQZGUnixFSFileName built;
    built.BuildPath(MuscleString("/var/tmp"), MuscleString("x"));
    EXPECT_STREQ(built.Cstr(), "/var/tmp/x");
    // The offsets are a half-open range: in /var/tmp/x offset 5 is the t and offset 8 the slash
    // after tmp, which is left out.
    CQZGUnixFSFileName range(built, 5, 8);
    EXPECT_STREQ(range.Cstr(), "tmp");
}

}  // namespace
