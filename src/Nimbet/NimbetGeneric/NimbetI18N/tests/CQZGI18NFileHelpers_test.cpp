// The Unicode file helpers in a private temporary folder.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NFileHelpers.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/tests/CQZGI18NStringTestFixture.h"

// Drives the helpers against real files: SetUp makes a new folder with mkdtemp before a test and
// TearDown deletes it with its contents. WriteFile and ReadFile go through plain C++ streams, so
// what a helper left on disk is judged without using another helper. The base fixture is set up
// before the folder is made and torn down after it is gone.
class CQZGI18NFileHelpersTest : public CQZGI18NStringTestBase {
protected:
    void SetUp() override {
        CQZGI18NStringTestBase::SetUp();
        // mkdtemp writes the chosen name over the six X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char folder[] = "/tmp/i18nfilesXXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        m_Folder = folder;
    }
    void TearDown() override {
        std::string const command = "rm -rf '" + m_Folder + "'";
        ASSERT_EQ(system(command.c_str()), 0);
        CQZGI18NStringTestBase::TearDown();
    }
    std::string PathOf(char const* name) const { return m_Folder + "/" + name; }
    static void WriteFile(std::string const& path, std::string const& text) {
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before the caller opens the path again.
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string ReadFile(std::string const& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string m_Folder;
};

TEST_F(CQZGI18NFileHelpersTest, OpenLettersChooseTruncationAndCreation) {
    std::string const path = PathOf("ten");
    WriteFile(path, "0123456789");
    // 'w' opens the existing file without emptying it: three bytes written over ten leave
    // "abc3456789".
    int fd = I18NOpen(U8(path.c_str()), 'w');
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "abc", 3), 3);
    close(fd);
    EXPECT_EQ(ReadFile(path), "abc3456789");
    // 't' empties the file as it opens it, so the same three bytes are now the whole content.
    fd = I18NOpen(U8(path.c_str()), 't');
    ASSERT_EQ(write(fd, "abc", 3), 3);
    close(fd);
    EXPECT_EQ(ReadFile(path), "abc");
    // A letter that is refused must also leave no file behind, which the next check shows.
    EXPECT_EQ(I18NOpen(U8(PathOf("never").c_str()), 'x'), -1);
    EXPECT_FALSE(I18NFileExists(U8(PathOf("never").c_str())));
}

TEST_F(CQZGI18NFileHelpersTest, CreatedFilesAreOwnerOnly) {
    // With this mask a file created with the usual 0666 would end up as 0644, so 0600 below has to
    // come from the mode the helper asks for. The mask belongs to the whole process and is put
    // back before the checks.
    mode_t const previous = umask(022);
    std::string const viaOpen = PathOf("via-open");
    close(I18NOpen(U8(viaOpen.c_str()), 'a'));
    std::string const viaStream = PathOf("via-stream");
    FILE* stream = I18NFileOpen(U8(viaStream.c_str()), "w");
    ASSERT_NE(stream, nullptr);
    EXPECT_GE(I18NFileNo(stream), 0);
    fputs("data", stream);
    fclose(stream);
    umask(previous);
    for (std::string const& path : {viaOpen, viaStream}) {
        struct stat status {};
        ASSERT_EQ(stat(path.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0600u) << path;
    }
    EXPECT_EQ(ReadFile(viaStream), "data");
}

TEST_F(CQZGI18NFileHelpersTest, UnicodePathsCopyRenameSizeAndRemove) {
    std::string const source = PathOf("\xD7\x90-source");
    std::string const target = PathOf("\xD7\x91-target");
    WriteFile(source, "hello");
    WriteFile(target, "old");
    CQZGI18NString from = U8(source.c_str());
    CQZGI18NString to = U8(target.c_str());
    // A last argument of 1 refuses to replace an existing target, and 0 allows it. Copying answers
    // 1 for success, while renaming and removing answer 0.
    EXPECT_EQ(I18NCopyFile(from, to, 1), 0);
    EXPECT_EQ(ReadFile(target), "old");
    EXPECT_EQ(I18NCopyFile(from, to, 0), 1);
    EXPECT_EQ(ReadFile(target), "hello");
    EXPECT_EQ(I18NGetFileSize(to), 5);
    EXPECT_EQ(I18NGetFileSize(U8(PathOf("missing").c_str())), -1);
    std::string const renamed = PathOf("renamed");
    EXPECT_EQ(I18NRenameFile(to, U8(renamed.c_str())), 0);
    EXPECT_TRUE(I18NFileExists(U8(renamed.c_str())));
    EXPECT_EQ(I18NRemoveFile(U8(renamed.c_str())), 0);
    EXPECT_FALSE(I18NFileExists(U8(renamed.c_str())));
    // An empty string names no file, yet the answer is the same 0 as for a successful removal.
    EXPECT_EQ(I18NRemoveFile(CQZGI18NString(0)), 0);
    EXPECT_TRUE(I18NDirectoryExists(U8((m_Folder + "/").c_str())));
    std::uint64_t freeMB = 0;
    std::uint64_t totalMB = 0;
    // The sizes depend on the machine, so just the sign of the result and the order of the two
    // numbers are checked.
    EXPECT_GE(I18NGetDiskSpace(U8(m_Folder.c_str()), &freeMB, &totalMB), 0);
    EXPECT_GE(totalMB, freeMB);
}

TEST_F(CQZGI18NFileHelpersTest, PathRootLeavesTheStringAlone) {
    CQZGI18NString path = U8("/var/tmp/a");
    EXPECT_TRUE(I18NCheckPathRoot(path));
    EXPECT_STREQ(path.GetUTF8(), "/var/tmp/a");
}

TEST_F(CQZGI18NFileHelpersTest, FindRecordNamesBecomeUnicodeStrings) {
    XFindData data{};
    strcpy(data.name, "\xD7\x90.txt");
    strcpy(data.pattern, "*.txt");
    data.isDirectory = 1;
    data.modificationTime.seconds = 77;
    SQZGI18NFindData converted;
    EXPECT_TRUE(I18NConvertFindData(data, converted));
    EXPECT_EQ(converted.isDirectory, 1);
    EXPECT_EQ(converted.modificationTime.seconds, 77);
    // Alef is two bytes in UTF-8 and the single byte E0 here, so the name was decoded and not
    // copied byte by byte.
    EXPECT_STREQ(converted.strFileName.GetAscii(), "\xE0.txt");
    EXPECT_STREQ(converted.strSearchPattern.GetUTF8(), "*.txt");
}
