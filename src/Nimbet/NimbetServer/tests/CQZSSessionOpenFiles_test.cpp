// The open files of a server session: handles shared by the session, an
// unknown handle a null look-up (never an exception), the open-file token
// record that tells whether the Vault left a file open, and the part of a
// received range that a block read delivers.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "MultiPlatClient/VQSVCFileBlocks.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetServer/CQZSSession.h"
#include "Nimbet/NimbetServer/CQZSVQSVCFileBlock.h"
#include "Nimbet/NimbetServer/CQZSVQSVCFileWrite.h"
#include "Nimbet/NimbetServer/SQZGFileHandle.h"

namespace {

// Builds a session directly, without a server or a session manager, since the record of open files
// belongs to the session object alone.
class SessionOpenFiles : public ::testing::Test {
protected:
    // The caller owns the new record until it is moved into AddOpenFile, which takes it over for
    // the session.
    static std::unique_ptr<SQZGFileHandle> Record(char const* name) {
        auto record = std::make_unique<SQZGFileHandle>();
        record->FileName = name;
        return record;
    }
    // The test framework makes a new fixture object for each test, so every test starts with an
    // empty record of open files and its first handle is 1.
    CQZSSession m_Session{MuscleString("TestVault"),
                          MuscleString(""),
                          CQZGI18NString(I18N_ENCODING_UTF8, "prov"),
                          CQZGI18NString(),
                          SQZGSessionCharacters(),
                          0};
};

TEST_F(SessionOpenFiles, HandlesGrowAndAnUnknownOneIsANullLookUp) {
    EXPECT_EQ(m_Session.AddOpenFile(Record("a")), 1);
    EXPECT_EQ(m_Session.AddOpenFile(Record("b")), 2);
    // Shares ownership of the record with the session, so the file name can still be read after
    // the handle is closed.
    std::shared_ptr<SQZGFileHandle> const held = m_Session.GetOpenFile(1);
    ASSERT_NE(held, nullptr);
    EXPECT_TRUE(m_Session.CloseOpenFile(1));
    EXPECT_STREQ(held->FileName.Cstr(), "a");  // a hold outlives the close
    // The new handle is 3, not the freed 1. A caller that still holds a closed handle therefore
    // cannot reach another file by it.
    EXPECT_EQ(m_Session.AddOpenFile(Record("c")), 3);
    // Covers a value that is never given out, a handle that has been closed and a negative one.
    // All three get the same answer.
    for (std::int64_t const unknown : {std::int64_t{0}, std::int64_t{1}, std::int64_t{-1}}) {
        SCOPED_TRACE(unknown);
        g_ThreadError.GetRef().ClearError();
        EXPECT_EQ(m_Session.GetOpenFile(unknown), nullptr);
        EXPECT_STREQ(g_ThreadError.GetRef().GetLastErrorStrCode(), "QZSGN234E");
        EXPECT_FALSE(m_Session.CloseOpenFile(unknown));
    }
    // Three files were added and one closed; the refused closes in the loop took nothing away.
    EXPECT_EQ(m_Session.GetOpenFilesCount(), 2u);
}

// The readers of an open file hand out copies of its names; its path joins
// folder and name as they are (a folder ending in a backslash gives two);
// the write context comes back only when the record holds one.
TEST_F(SessionOpenFiles, TheReadersCopyTheNamesAndTheWriteContext) {
    auto record = Record("a.txt");
    record->SafeName = "Main";
    record->Folder = "Root\\Sub\\";
    std::int64_t const handle = m_Session.AddOpenFile(std::move(record));
    EXPECT_STREQ(m_Session.GetOpenFileSafeName(handle).Cstr(), "Main");
    EXPECT_STREQ(m_Session.GetOpenFileVaultPath(handle).Cstr(), "Root\\Sub\\\\a.txt");
    MuscleString folder, path, narrow[3];
    OpenFileRecord token{};
    BlockWriteContext context{};
    CQZGI18NString contextPath;
    // Starts as true, so that the false expected below shows that the call wrote it.
    bool hasContext = true;
    ASSERT_NE(m_Session.GetOpenFileInfo(handle, folder, path, narrow, token, context, contextPath,
                                        hasContext),
              nullptr);
    EXPECT_STREQ(folder.Cstr(), "Root\\Sub\\");
    EXPECT_STREQ(path.Cstr(), "Root\\Sub\\\\a.txt");
    EXPECT_STREQ(narrow[0].Cstr(), "Main");
    EXPECT_STREQ(narrow[2].Cstr(), "a.txt");
    EXPECT_FALSE(hasContext) << "no write context before a seek";

    // This is the record the session itself holds, so what is written through it is seen by the
    // next GetOpenFileInfo.
    std::shared_ptr<SQZGFileHandle> const held = m_Session.GetOpenFile(handle);
    BlockWriteContext written{};
    written.lSize = sizeof written;
    written.lWritePosition = 960;
    CQZGI18NString temp;
    temp.SetUTF8("/tmp/copy", -2);
    StoreFetchInfo(written, temp, held->SeekState);
    // Tells the reader that SeekState now holds a context. The flag is set after the state has
    // been stored.
    held->bSeekSet = true;
    ASSERT_NE(m_Session.GetOpenFileInfo(handle, folder, path, narrow, token, context, contextPath,
                                        hasContext),
              nullptr);
    EXPECT_TRUE(hasContext);
    EXPECT_EQ(context.lWritePosition, 960);

    g_ThreadError.GetRef().ClearError();
    // One past the only handle given out. hasContext is still true from the call before, so a
    // failed look-up has to reset it as well.
    EXPECT_EQ(m_Session.GetOpenFileInfo(handle + 1, folder, path, narrow, token, context,
                                        contextPath, hasContext),
              nullptr);
    EXPECT_FALSE(hasContext);
    // This reader returns a string and not a pointer, so an unknown handle gives an empty one,
    // with the error code as the sign of failure.
    EXPECT_STREQ(m_Session.GetOpenFileSafeName(handle + 1).Cstr(), "");
    EXPECT_STREQ(g_ThreadError.GetRef().GetLastErrorStrCode(), "QZSGN234E");
}

TEST(OpenFileTokenRecord, OnlyATokenThatIsNotAllZeroOpensTheFile) {
    struct Case {
        unsigned char firstByte;
        std::int32_t scanType;
        bool opened;
        // The scan type is taken over even when the token is all zero, as the first row shows. In
        // the last row the type 9 is not kept and the mode becomes 0.
        std::int32_t scanMode;
    } const cases[] = {{0, 1, false, 1}, {7, 2, true, 2}, {7, 9, true, 0}};
    for (Case const& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.firstByte));
        OpenFileRecord record{};
        // The value goes into the last byte of the token, the others being zero, so a test for
        // zero that stops early would miss it.
        record.Token[VQSVC_OPEN_FILE_TOKEN_SIZE - 1] = c.firstByte;
        record.iScanType = c.scanType;
        record.bSkipScan = 1;
        SQZGFileHandle handle;
        handle.SetOpenFileTokenRecord(record);
        EXPECT_EQ(handle.bOpened, c.opened);
        EXPECT_EQ(handle.bTokenFlag, c.opened);
        EXPECT_EQ(handle.ScanMode, c.scanMode);
        EXPECT_TRUE(handle.bScannedFlag);
        // The token must come back unchanged whether or not it counted as open.
        OpenFileRecord back{};
        handle.GetOpenFileTokenRecord(back);
        EXPECT_EQ(std::memcmp(back.Token, record.Token, sizeof back.Token), 0);
    }
}

// A received range that starts at 480 with 960 bytes ends at 1440. Asking for 1000 bytes at 500
// starts 20 bytes into it and is cut to 1440 - 500 = 940. Asking at 1440, exactly the end, is
// allowed and delivers nothing, while 479 and 1441 lie outside and are refused, as is a negative
// size.
TEST(BlockDeliveredRange, OnlyBytesInsideTheReceivedRangeAreDelivered) {
    struct Case {
        std::int64_t asked, size, received, count;
        bool ok;
        std::int64_t from, length;
    } const cases[] = {
        {500, 1000, 480, 960, true, 20, 940},  // bytes 20..959 of what arrived
        {500, 100, 480, 960, true, 20, 100},  {480, 10, 480, 0, true, 0, 0},
        {1440, 10, 480, 960, true, 960, 0},   {479, 10, 480, 960, false, 0, 0},
        {1441, 10, 480, 960, false, 0, 0},    {500, -1, 480, 960, false, 0, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::to_string(c.asked) + "," + std::to_string(c.size) + "," +
                     std::to_string(c.received) + "," + std::to_string(c.count));
        // A start value that no row expects, so that a row expecting 0 shows that the function
        // really wrote it.
        std::int64_t from = -7;
        std::int64_t length = -7;
        EXPECT_EQ(QZSBlockDeliveredRange(c.asked, c.size, c.received, c.count, from, length), c.ok);
        // After a refusal the two outputs have no agreed value, so they are compared only on
        // success.
        if (c.ok) {
            EXPECT_EQ(from, c.from);
            EXPECT_EQ(length, c.length);
        }
    }
}

}  // namespace
