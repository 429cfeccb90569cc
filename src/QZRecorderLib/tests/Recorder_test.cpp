// The session recorder writing real files in a folder of the test: names,
// modes, what it refuses to overwrite, which typed input it hides, and the
// encrypted form read back through the recording key.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "QZRecorderLib/CQZRecorder.h"
#include "QZRecorderLib/CQZRecorderException.h"
#include "QZRecorderLib/CQZRecordingHeader.h"
#include "QZRecorderLib/CQZRecordingKey.h"
#include "QZRecorderLib/CQZRecordingReader.h"

namespace {

namespace fs = std::filesystem;

MuscleString const kId("3f2a9c1e-0000-1000-8000-00aabbccddee");
MuscleString const kPrompt("[Pp]assword: *$");

class RecorderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CQZGCryptoSvcs::SetFIPSMode(false); }
    void SetUp() override {
        char pattern[] = "/tmp/recorder.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
    }
    void TearDown() override { fs::remove_all(m_folder); }

    std::string Final() const { return m_folder + "/" + kId.Cstr() + ".txt"; }
    std::string Temporary() const { return m_folder + "/tmp-" + std::string(kId.Cstr()) + ".txt"; }

    // The data records of a finished recording (the header dropped).
    std::vector<SQZRecordingEntry> Records(std::string const& path, std::string* header = nullptr) {
        std::vector<SQZRecordingEntry> out;
        std::FILE* file = std::fopen(path.c_str(), "rb");
        EXPECT_NE(file, nullptr) << path;
        if (file == nullptr)
            return out;
        CQZRecordingReader reader(file);
        SQZRecordingEntry entry;
        while (reader.Next(entry) == CQZRecordingReader::kRecord) {
            if (entry.code == "HDR ") {
                if (header != nullptr)
                    *header = entry.data;
                continue;
            }
            out.push_back(entry);
        }
        std::fclose(file);
        return out;
    }

    std::string m_folder;
};

TEST_F(RecorderTest, WritesUnderTheTemporaryNameOwnerOnlyAndRenamesOnStop) {
    mode_t const saved = umask(0);
    {
        CQZRecorder recorder(kId, CQZGUnixFSFileName(m_folder.c_str()), MuscleString(""),
                             MuscleString(""));
        recorder.Start();
        umask(saved);
        struct stat facts {};
        ASSERT_EQ(stat(Temporary().c_str(), &facts), 0);
        EXPECT_EQ(facts.st_mode & 07777, 0600u);
        EXPECT_FALSE(fs::exists(Final()));
        recorder.AddRecord(0, std::string("ls\r\n"));
        EXPECT_GT(recorder.GetCurrentPosition(), 0);
        recorder.Stop();
        EXPECT_FALSE(fs::exists(Temporary()));
        recorder.Stop();  // not started: only logged
    }
    std::vector<SQZRecordingEntry> const records = Records(Final());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].code, "TERM");
    EXPECT_EQ(records[0].data, "ls\r\n");

    // Without rename on stop only the final name is ever used; the
    // destructor stops a started recorder.
    fs::remove(Final());
    {
        CQZRecorder recorder(kId, CQZGUnixFSFileName(m_folder.c_str()), MuscleString(""), 0,
                             MuscleString(""));
        recorder.Start();
        EXPECT_TRUE(fs::exists(Final()));
    }
    EXPECT_FALSE(fs::exists(Temporary()));
    EXPECT_TRUE(fs::exists(Final()));
}

TEST_F(RecorderTest, NeverOverwritesOrFollowsWhatIsAlreadyAtTheName) {
    std::string const target = m_folder + "/target";
    { std::ofstream(target) << "keep"; }
    ASSERT_EQ(symlink(target.c_str(), Temporary().c_str()), 0);
    CQZRecorder linked(kId, CQZGUnixFSFileName(m_folder.c_str()), MuscleString(""),
                       MuscleString(""));
    EXPECT_THROW(linked.Start(), CQZRecorderException);
    std::stringstream content;
    content << std::ifstream(target).rdbuf();
    EXPECT_EQ(content.str(), "keep");
    EXPECT_EQ(linked.IsStarted(), 0);

    fs::remove(Temporary());
    { std::ofstream(Temporary()) << "older"; }
    CQZRecorder existing(kId, CQZGUnixFSFileName(m_folder.c_str()), MuscleString(""),
                         MuscleString(""));
    try {
        existing.Start();
        FAIL();
    } catch (CQZRecorderException const& e) {
        EXPECT_NE(e.GetMessage().find("011E"), std::string::npos) << e.GetMessage();
    }
}

TEST_F(RecorderTest, StopReportsARenameThatFailed) {
    CQZRecorder recorder(kId, CQZGUnixFSFileName(m_folder.c_str()), MuscleString(""),
                         MuscleString(""));
    recorder.Start();
    // A non-empty folder at the final name: the rename cannot replace it.
    fs::create_directories(Final() + "/inside");
    try {
        recorder.Stop();
        FAIL();
    } catch (CQZRecorderException const& e) {
        EXPECT_NE(e.GetMessage().find("015E"), std::string::npos) << e.GetMessage();
    }
    EXPECT_TRUE(fs::exists(Temporary()));
    EXPECT_EQ(recorder.IsStarted(), 0);
}

TEST_F(RecorderTest, KeyboardInputAfterAPasswordPromptIsRecordedEmpty) {
    {
        CQZRecorder recorder(kId, CQZGUnixFSFileName(m_folder.c_str()), MuscleString(""), kPrompt);
        recorder.Start();
        recorder.AddRecord(0, std::string("login ok\r\nPassword: "));
        for (char const* key : {"s", "e", "c", "\n"})
            recorder.AddRecord(1, std::string(key));
        recorder.AddRecord(0, std::string("$ "));  // new output, no prompt
        recorder.AddRecord(1, std::string("ls"));
        recorder.AddRecord(0, std::string("x"));  // one byte: no new check
        recorder.AddRecord(1, std::string("a"));
        recorder.AddRecord(0, std::string("\x1b[0mPassword: "));  // escape resets the line
        recorder.AddRecord(1, std::string("ab\ncd"));
        recorder.Stop();
    }
    std::vector<SQZRecordingEntry> const records = Records(Final());
    std::vector<std::string> data;
    for (SQZRecordingEntry const& r : records)
        if (r.code == "KYBD")
            data.push_back(r.data);
    EXPECT_EQ(data, (std::vector<std::string>{"", "", "", "", "ls", "a", "c"}));
}

TEST_F(RecorderTest, KeyboardInputIsHiddenWhileTheTerminalHasEchoOff) {
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    {
        CQZRecorder recorder(kId, CQZGUnixFSFileName(m_folder.c_str()), MuscleString(""),
                             MuscleString(""));
        recorder.SetTerminalDescriptor(slave);
        recorder.Start();
        recorder.AddRecord(1, std::string("seen"));
        termios attributes{};
        ASSERT_EQ(tcgetattr(slave, &attributes), 0);
        attributes.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ASSERT_EQ(tcsetattr(slave, TCSANOW, &attributes), 0);
        recorder.AddRecord(1, std::string("hunter2\n"));
        recorder.AddRecord(0, std::string("output stays"));
        recorder.Stop();
    }
    close(master);
    close(slave);
    std::vector<SQZRecordingEntry> const records = Records(Final());
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].data, "seen");
    EXPECT_EQ(records[1].data, "");
    EXPECT_EQ(records[2].data, "output stays");
}

TEST_F(RecorderTest, EncryptedRecordsReadBackOnlyWithTheRecordingsKey) {
    std::string const secret = m_folder + "/secret";
    {
        std::ofstream out(secret);
        out << "0123456789abcdef0123456789abcdef";
    }
    chmod(secret.c_str(), 0600);
    std::string header;
    {
        CQZRecorder recorder(kId, CQZGUnixFSFileName(m_folder.c_str()), MuscleString(""),
                             MuscleString(""));
        recorder.SetInstallationSecretFile(secret);
        recorder.SetEncryptRecords(true);
        recorder.Start();
        EXPECT_THROW(recorder.SetEncryptRecords(false), CQZRecorderException);
        recorder.AddRecord(0, std::string("top secret output"));
        recorder.Stop();
    }
    std::vector<SQZRecordingEntry> const records = Records(Final(), &header);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].data.find("top secret"), std::string::npos);
    std::string reserved, properties;
    ASSERT_TRUE(CQZRecordingHeader::ReadHeaderData(header, reserved, properties));
    EXPECT_TRUE(CQZRecordingHeader::IsEncryptedReserved(reserved));

    MuscleString const id = CQZRecordingKey::SessionIdOfFile(Final());
    EXPECT_STREQ(id.Cstr(), kId.Cstr());
    CQZRecordingKey key;
    key.Build(id, secret);
    EXPECT_EQ(key.Decrypt(records[0].data), "top secret output");
    // Knowing the file name is not enough once a secret is installed.
    CQZRecordingKey nameOnly;
    nameOnly.Build(id, m_folder + "/no-such-secret");
    EXPECT_THROW(nameOnly.Decrypt(records[0].data), CQZRecorderException);
}

TEST_F(RecorderTest, ASecretFileUnfitForUseStopsTheStartBeforeAnyFile) {
    std::string const secret = m_folder + "/secret";
    struct Case {
        char const* content;
        mode_t mode;
    };
    for (Case const c : {Case{"0123456789abcdef", 0640}, Case{"short", 0600}}) {
        {
            std::ofstream out(secret, std::ios::trunc);
            out << c.content;
        }
        chmod(secret.c_str(), c.mode);
        CQZRecorder recorder(kId, CQZGUnixFSFileName(m_folder.c_str()), MuscleString(""),
                             MuscleString(""));
        recorder.SetInstallationSecretFile(secret);
        recorder.SetEncryptRecords(true);
        try {
            recorder.Start();
            FAIL() << c.content;
        } catch (CQZRecorderException const& e) {
            EXPECT_NE(e.GetMessage().find("031E"), std::string::npos) << e.GetMessage();
        }
        EXPECT_FALSE(fs::exists(Temporary()));
    }
    std::string const link = m_folder + "/link";
    ASSERT_EQ(symlink(secret.c_str(), link.c_str()), 0);
    CQZRecordingKey key;
    EXPECT_THROW(key.Build(kId, link), CQZRecorderException);
}

TEST(RecorderPattern, ABadPromptPatternIsRefusedAtConstruction) {
    try {
        CQZRecorder recorder(kId, CQZGUnixFSFileName("/tmp"), MuscleString(""),
                             MuscleString("(unclosed"));
        FAIL();
    } catch (CQZRecorderException const& e) {
        EXPECT_NE(e.GetMessage().find("027E"), std::string::npos) << e.GetMessage();
    }
}

TEST(RecorderLineBreak, TheLastBreakIsALineEndOrAControlByteOfTheRange) {
    EXPECT_EQ(CQZRecorder::FindLastLineBreak("ab\ncd\re"), 5u);
    EXPECT_EQ(CQZRecorder::FindLastLineBreak("ab\x1b[0m"), 2u);
    EXPECT_EQ(CQZRecorder::FindLastLineBreak("x\x18y"), 1u);
    EXPECT_EQ(CQZRecorder::FindLastLineBreak("abc\x1c"), std::string::npos);
    EXPECT_EQ(CQZRecorder::FindLastLineBreak(""), std::string::npos);
}

}  // namespace
