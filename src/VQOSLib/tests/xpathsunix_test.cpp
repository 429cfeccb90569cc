/*
 * Pins the path helpers' results on literal inputs, with tables of cases for splitting paths and
 * judging names, and single calls for wildcards and prefix folders. Helpers that change a path do
 * so in place, so they get a writable buffer of XPATH_BUFFER_SIZE bytes and not a literal; Edited
 * does this for the table checks. The tests share no state, but within a test a later check may
 * start from the text an earlier call left.
 */
#include "VQOSLib/xpathsunix.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The copy gives edit something it may write to, and the return turns it into a std::string before
// the buffer goes out of scope, so callers compare text and not pointers.
std::string Edited(const char* path, void (*edit)(char*)) {
    char buffer[XPATH_BUFFER_SIZE];
    snprintf(buffer, sizeof buffer, "%s", path);
    edit(buffer);
    return buffer;
}

TEST(XPathsUnixTest, ExtensionsAndFileNames) {
    struct Case {
        const char* path;
        const char* extension;  // what XPathFindExtension points at
        const char* withoutExtension;
        const char* fileName;
    };
    // For "/opt/v1.2/readme" XPathFindExtension finds no dot after the last slash, while
    // XPathRemoveExtension cuts at the dot in "v1.2" and so drops "/readme" too.
    const Case cases[] = {
        {"/var/log/app.log", ".log", "/var/log/app", "app.log"},
        {"/opt/v1.2/readme", "", "/opt/v1", "readme"},  // the only dot lies in a folder name
        {"a.tar.gz", ".gz", "a.tar", "a.tar.gz"},
        {"/folder/", "", "/folder/", "/folder/"},  // nothing after the last "/"
        {"plain", "", "plain", "plain"},
        {"/.hidden", ".hidden", "/", ".hidden"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(XPathFindExtension(c.path), c.extension) << c.path;
        EXPECT_EQ(Edited(c.path, XPathRemoveExtension), c.withoutExtension) << c.path;
        EXPECT_STREQ(XPathFindFileName(c.path), c.fileName) << c.path;
    }
}

TEST(XPathsUnixTest, RenameExtensionAndRemoveFileSpec) {
    struct Case {
        const char* path;
        const char* extension;
        const char* renamed;
    };
    const Case cases[] = {
        {"/a/b.txt", ".log", "/a/b.log"},
        {"/a/b", ".log", "/a/b.log"},
        {"/a.d/b", ".x", "/a.x"},  // the last "." of the whole text
    };
    for (const Case& c : cases) {
        char buffer[XPATH_BUFFER_SIZE];
        snprintf(buffer, sizeof buffer, "%s", c.path);
        ASSERT_TRUE(XPathRenameExtension(buffer, c.extension));
        EXPECT_STREQ(buffer, c.renamed);
    }
    char full[XPATH_BUFFER_SIZE];
    // With no dot in the text the extension goes at the end, and XPATH_MAX characters plus four
    // would pass the limit; the call has to refuse and keep the length.
    memset(full, 'a', XPATH_MAX);
    full[XPATH_MAX] = '\0';
    EXPECT_FALSE(XPathRenameExtension(full, ".txt"));
    EXPECT_EQ(strlen(full), XPATH_MAX);

    char path[XPATH_BUFFER_SIZE] = "/var/log/app.log";
    EXPECT_TRUE(XPathRemoveFileSpec(path));
    EXPECT_STREQ(path, "/var/log");
    char bare[XPATH_BUFFER_SIZE] = "app.log";
    EXPECT_FALSE(XPathRemoveFileSpec(bare));
    EXPECT_STREQ(bare, "app.log");
    // The path is "/var/log" by now, left so by XPathRemoveFileSpec above.
    EXPECT_TRUE(XPathStripToRoot(path));
    EXPECT_STREQ(path, "/");
}

TEST(XPathsUnixTest, FileAndFolderNames) {
    struct Case {
        std::string name;
        bool file;
        bool folder;
    };
    // The last two rows fix the length limit: 250 characters pass and 251 fail, for files and
    // folders alike.
    const Case cases[] = {
        {"report", true, true},
        {"report.txt", false, true},  // a dot only in folder names
        {"", false, false},
        {"trailing ", false, false},
        {"back\\slash", false, false},
        {"a/b", false, false},
        {"c:d", false, false},
        {"wild*", false, false},
        {"q?", false, false},
        {"<x>", false, false},
        {"pi|pe", false, false},
        {"~home", false, false},
        {std::string(250, 'n'), true, true},
        {std::string(251, 'n'), false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(XIsFileName(c.name.c_str()), c.file) << c.name;
        EXPECT_EQ(XIsFolderName(c.name.c_str()), c.folder) << c.name;
    }
}

TEST(XPathsUnixTest, WildcardsIgnoreCase) {
    EXPECT_TRUE(XPathMatchSpec("Report.TXT", "*.txt"));
    EXPECT_TRUE(XPathMatchSpec("a1", "A?"));
    EXPECT_FALSE(XPathMatchSpec("a12", "a?"));
    EXPECT_TRUE(XPathMatchSpec("noext", "*"));
    EXPECT_FALSE(XPathMatchSpec("noext", "*.*"));
}

TEST(XPathsUnixTest, StandartizePrefixNameAppendsSlash) {
    char tmp[XPATH_BUFFER_SIZE] = "/tmp";
    EXPECT_TRUE(XStandartizePrefixName(tmp));
    EXPECT_STREQ(tmp, "/tmp/");
    EXPECT_TRUE(XStandartizePrefixName(tmp));  // already ends in "/"
    EXPECT_STREQ(tmp, "/tmp/");
    char missing[XPATH_BUFFER_SIZE] = "/nonexistent-xpath-test";
    // False reports the missing folder, yet the slash is added all the same, so false does not
    // mean unchanged text.
    EXPECT_FALSE(XStandartizePrefixName(missing));
    EXPECT_STREQ(missing, "/nonexistent-xpath-test/");
    char empty[XPATH_BUFFER_SIZE] = "";
    // An empty prefix stays empty; a slash added here would turn it into the root folder.
    EXPECT_FALSE(XStandartizePrefixName(empty));
    EXPECT_STREQ(empty, "");
}

}  // namespace
