// The frame's answer helpers, its compression before a store and its
// decompression of fetched objects.
#include "MultiPlatClient/VQSVCFrame.h"
#include "MultiPlatClient/Comm_server_block.h"
#include "MultiPlatClient/ReceiveFile.h"
#include "MultiPlatClient/SendFile.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "OwbglblWire/CompressedFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// What the counters hook saw on its last call.
struct HookSeen {
    int calls = 0;
    Comm_server_block* block = nullptr;
    void const* answer = nullptr;
    CountersCallbackSlot* slot = nullptr;
};
// The hook is a plain function pointer and can carry no state of its own, so what it saw is kept
// here. A test that counts calls resets it first.
HookSeen g_hookSeen;

// The return value 7 is arbitrary but not zero, so a test can tell the hook's own result from the
// 0 returned when no hook runs.
long RecordingHook(Comm_server_block* block, void const* answer, CountersCallbackSlot* slot) {
    // The braced value is built before the assignment, so the old count is read before it is
    // replaced.
    g_hookSeen = {g_hookSeen.calls + 1, block, answer, slot};
    return 7;
}
// Uninstalls itself through the slot it is handed.
long OneShotHook(Comm_server_block* block, void const* answer, CountersCallbackSlot* slot) {
    RecordingHook(block, answer, slot);
    slot->pCountersCallback.store(nullptr);
    return 9;
}

// A collected answer of three records: types 13, 41, 13 at host offsets
// 0, 40 and 56, 96 bytes in all.
struct Answer {
    char buffer[24 + 96] = {};
    UITSOutput list{};
    Answer() {
        std::int32_t const index[6] = {13, 0, 41, 40, 13, 56};
        std::memcpy(buffer, index, sizeof index);
        list.pBuffer = nullptr;  // not owned here
        list.pIndex = buffer;
        list.pData = buffer + 24;
        // The total bounds the last record, which has no following offset to end it.
        list.lLength = 96;
        list.iRecordCount = 3;
        list.lRecordCount = 3;
    }
};

TEST(VQSVCAnswer, RecordsAreFoundThroughTheIndex) {
    Answer a;
    EXPECT_EQ(VQSVCCountRecordsOfType(a.list, 13), 2);
    EXPECT_EQ(VQSVCCountRecordsOfType(a.list, 41), 1);
    EXPECT_EQ(VQSVCCountRecordsOfType(a.list, 12), 0);
    // The length is the next record's offset less its own: 40 - 0.
    EXPECT_EQ(VQSVCFirstRecordLength(a.list), 40);
    EXPECT_EQ(VQSVCAfterFirstRecord(a.list), a.list.pData + 40);
    std::int64_t length = 0;
    // Type 13 occurs at 0 and at 56, and the later one must be returned. Its length comes from the
    // total: 96 - 56 = 40.
    EXPECT_EQ(VQSVCLastRecordOfType(a.list, 13, &length), a.list.pData + 56);
    EXPECT_EQ(length, 40);
    EXPECT_EQ(VQSVCLastRecordOfType(a.list, 12, &length), nullptr);

    Comm_server_block block;
    char target[96] = {};
    // One byte short is refused, with both sizes in the text; the exact fit below is accepted.
    EXPECT_EQ(VQSVCCopyToCallerBuffer(&block, "FilesList", a.list.pData, 96, target, 95), -1);
    EXPECT_STREQ(
        block.szErrorText,
        "The answer of FilesList (96 bytes) does not fit the caller's buffer of 95 bytes.");
    EXPECT_EQ(VQSVCCopyToCallerBuffer(&block, "FilesList", a.list.pData, 96, target, 96), 0);
}

TEST(CountersHook, CalledWithItsOwnSlotOnlyWhenInstalledAndGivenAnswerData) {
    g_hookSeen = {};
    Comm_server_block block;
    char const answer[] = "counters";
    // The slot's address is kept because installing, the hook's own argument and the final reset
    // must all give this same slot.
    CountersCallbackSlot* const slot = ResetCountersCallback();
    EXPECT_EQ(CallCountersCallback(&block, answer), 0);
    EXPECT_EQ(g_hookSeen.calls, 0);

    EXPECT_EQ(SetCountersCallback(&RecordingHook), slot);
    // A null answer does not reach the hook even though one is installed.
    EXPECT_EQ(CallCountersCallback(&block, nullptr), 0);
    EXPECT_EQ(g_hookSeen.calls, 0);
    EXPECT_EQ(CallCountersCallback(&block, answer), 7);
    EXPECT_EQ(g_hookSeen.calls, 1);
    EXPECT_EQ(g_hookSeen.block, &block);
    EXPECT_EQ(g_hookSeen.answer, answer);
    EXPECT_EQ(g_hookSeen.slot, slot);

    // A hook that stores null through its slot is gone for the next call.
    SetCountersCallback(&OneShotHook);
    EXPECT_EQ(CallCountersCallback(&block, answer), 9);
    EXPECT_EQ(CallCountersCallback(&block, answer), 0);
    EXPECT_EQ(g_hookSeen.calls, 2);

    // The session's counters flag gates the hand-over of what follows the
    // answer's first record.
    Answer a;
    // The one-shot hook emptied the slot, so a hook must be installed again; otherwise the
    // unchanged count below would prove nothing about the flag.
    SetCountersCallback(&RecordingHook);
    block.uiOptionFlags &= ~COMM_OPTION_SETMODE;
    VQSVCNotifyAfterFirstRecord(&block, a.list);
    EXPECT_EQ(g_hookSeen.calls, 2);
    block.uiOptionFlags |= COMM_OPTION_SETMODE;
    VQSVCNotifyAfterFirstRecord(&block, a.list);
    EXPECT_EQ(g_hookSeen.calls, 3);
    // The first record is 40 bytes long, so the hook receives the address of the second.
    EXPECT_EQ(g_hookSeen.answer, a.list.pData + 40);
    // The slot outlives the test, so it is left empty for whatever runs next in this process.
    EXPECT_EQ(ResetCountersCallback(), slot);
    EXPECT_EQ(CallCountersCallback(&block, answer), 0);
}

// Gives each test a folder of its own holding 10000 plain bytes and their compressed form, and
// deletes the folder with everything in it afterwards.
class Decompression : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char folder[] = "/tmp/vqsvcframe_XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        m_folder = folder;
        std::string const plain = m_folder + "/plain";
        // Opened for reading as well, because the same stream is handed to CompressFile after the
        // rewind.
        std::FILE* source = std::fopen(plain.c_str(), "wb+");
        ASSERT_NE(source, nullptr);
        // The byte at offset i is the digit i % 10, so the expected content of any range can be
        // worked out by hand.
        for (int i = 0; i < 10000; ++i)
            std::fputc('0' + i % 10, source);
        std::rewind(source);
        m_gzip.SetUTF8((m_folder + "/object.gz").c_str(), -2);
        ASSERT_EQ(CompressFile(m_gzip, source), COMPRESS_OK);
        std::fclose(source);
    }
    // The error code overload does not throw, so a failing removal cannot disturb the test's
    // result.
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    bool Exists(CQZGI18NString const& path) const {
        struct stat info {};
        return ::stat(path.GetUTF8(), &info) == 0;
    }
    // A missing file reads as an empty string, which fails the callers' comparisons with real
    // content.
    std::string Read(std::string const& path) const {
        std::string out;
        std::FILE* in = std::fopen(path.c_str(), "rb");
        // c is an int so that EOF stays distinct from a data byte of 0xFF.
        for (int c; in != nullptr && (c = std::fgetc(in)) != EOF;)
            out.push_back(static_cast<char>(c));
        if (in != nullptr)
            std::fclose(in);
        return out;
    }
    std::string m_folder;
    CQZGI18NString m_gzip;
    Comm_server_block m_block;
};

TEST_F(Decompression, FetchedObjectAndRange) {
    std::string const out = m_folder + "/out";
    FileReceiveParms parms;
    parms.Name = m_gzip;
    parms.pFile = std::fopen(out.c_str(), "wb");
    // Not marked compressed: nothing to do.
    EXPECT_EQ(DecompressFetchedFile(&m_block, &parms), 0);
    EXPECT_TRUE(Exists(m_gzip));
    // With resume allowed the compressed file stays for a later resume.
    parms.bCompressed = true;
    parms.bKeepResumeState = true;
    EXPECT_EQ(DecompressFetchedFile(&m_block, &parms), 0);
    // Closing flushes the stream; reading the file by its path before that could miss bytes.
    std::fclose(parms.pFile);
    EXPECT_EQ(Read(out).size(), 10000u);
    EXPECT_TRUE(Exists(m_gzip));

    std::FILE* target = std::fopen(out.c_str(), "wb");
    std::string const gzip = m_gzip.GetUTF8();
    // Offset 12 and length 5 cover the digits at 12 to 16, which are 23456. The compressed file is
    // gone after this call, so the damaged case has to create it again.
    EXPECT_EQ(DecompressToFile(&m_block, gzip.c_str(), "object", target, 12, 5), 0);
    std::fclose(target);
    EXPECT_EQ(Read(out), "23456");
    EXPECT_FALSE(Exists(m_gzip));

    // A damaged compressed file: the failure's text, the file removed.
    std::FILE* damaged = std::fopen(gzip.c_str(), "wb");
    std::fputs("not a compressed stream", damaged);
    std::fclose(damaged);
    parms.pFile = std::fopen(out.c_str(), "wb");
    parms.bKeepResumeState = false;
    EXPECT_EQ(DecompressFetchedFile(&m_block, &parms), -1);
    std::fclose(parms.pFile);
    // rfind with position 0 tests for a prefix only; the diagnostic details that follow are left
    // open.
    EXPECT_EQ(std::string(m_block.szErrorText)
                  .rfind("OWBCM030S Object compression failed.\n(Diagnostic information: ", 0),
              0u)
        << m_block.szErrorText;
    EXPECT_FALSE(Exists(m_gzip));
}

// The files of the fixture's folder other than its own two.
std::vector<std::string> PreparedFiles(std::string const& folder) {
    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(folder)) {
        std::string const name = entry.path().filename().string();
        if (name != "plain" && name != "object.gz")
            names.push_back(name);
    }
    return names;
}

// Asks to stop at the first progress call, so the compression never completes.
int StopCompression(int, long, long) {
    return COMPRESS_HOOK_STOP;
}

TEST_F(Decompression, CompressionBeforeStore) {
    // Prepared files now land in the fixture's folder, where a leftover can be seen.
    SetTransferTempFolder(m_folder.c_str());
    std::string const plain = m_folder + "/plain";
    // A memory source, or a file without the compress bit: the prepared
    // path emptied, nothing else done.
    struct Case {
        int source;
        std::uint8_t flags;
    };
    for (Case const c : {Case{SEND_FROM_MEMORY, SEND_FLAG_COMPRESSED}, Case{SEND_FROM_FILE, 0},
                         Case{SEND_FROM_PATH, 0}}) {
        FileSendParms parms;
        parms.iSourceKind = c.source;
        parms.ucFlags = c.flags;
        // A stale name is put there first, so that the emptying can be observed.
        parms.CompressedName.SetUTF8("left over", -2);
        EXPECT_EQ(CompressFileForStore(&m_block, &parms), 0);
        EXPECT_STREQ(parms.CompressedName.GetUTF8(), "");
        EXPECT_TRUE(PreparedFiles(m_folder).empty());
    }

    // An open file, read from its position, and a path source: the
    // prepared file and its offset table beside it; the prepared file
    // decompresses to the content.
    for (int source : {SEND_FROM_FILE, SEND_FROM_PATH}) {
        FileSendParms parms;
        parms.iSourceKind = source;
        parms.ucFlags = SEND_FLAG_COMPRESSED;
        parms.SourcePath.SetUTF8(plain.c_str(), -2);
        std::FILE* file = source == SEND_FROM_FILE ? std::fopen(plain.c_str(), "rb") : nullptr;
        // Starting at 9990 leaves ten bytes, 0123456789, so compressing from the start of the file
        // instead would show.
        if (file != nullptr)
            std::fseek(file, 9990, SEEK_SET);
        parms.pFile = file;
        ASSERT_EQ(CompressFileForStore(&m_block, &parms), 0) << m_block.szErrorText;
        if (file != nullptr)
            std::fclose(file);
        std::string const prepared = parms.CompressedName.GetUTF8();
        EXPECT_EQ(prepared.rfind(m_folder + "/", 0), 0u) << prepared;
        EXPECT_EQ(std::string(parms.OffsetTableName.GetUTF8()), prepared + ".ot");
        EXPECT_TRUE(Exists(parms.OffsetTableName));
        std::string const out = m_folder + "/out";
        std::FILE* target = std::fopen(out.c_str(), "wb");
        // Offset 0 with length -1 takes the whole content, and the prepared file is removed by the
        // same call.
        ASSERT_EQ(DecompressToFile(&m_block, prepared.c_str(), "object", target, 0, -1), 0);
        std::fclose(target);
        EXPECT_EQ(Read(out), source == SEND_FROM_FILE ? Read(plain).substr(9990) : Read(plain));
        std::filesystem::remove(out);
        // Decompressing does not remove the offset table, so it is deleted here; otherwise the
        // empty-folder check after the cancelled run would fail.
        SecureRemoveFile(parms.OffsetTableName);
    }

    // Cancelled from the user interface: its text, both files removed.
    CompressProgressHooks const hooks{&StopCompression, nullptr, nullptr};
    SetCompressProgressHooks(&hooks);
    FileSendParms parms;
    parms.iSourceKind = SEND_FROM_PATH;
    parms.ucFlags = SEND_FLAG_COMPRESSED;
    parms.SourcePath.SetUTF8(plain.c_str(), -2);
    EXPECT_EQ(CompressFileForStore(&m_block, &parms), -1);
    // The hooks apply beyond one call and are taken out straight away, so that they stop no later
    // compression.
    SetCompressProgressHooks(nullptr);
    EXPECT_STREQ(m_block.szErrorText, "Operation was canceled by user");
    EXPECT_STREQ(parms.CompressedName.GetUTF8(), "");
    EXPECT_TRUE(PreparedFiles(m_folder).empty());

    // No temporary file can be made: the communication error.
    SetTransferTempFolder((m_folder + "/missing").c_str());
    EXPECT_EQ(CompressFileForStore(&m_block, &parms), -1);
    EXPECT_EQ(std::string(m_block.szErrorText)
                  .rfind("OWBCM031S Communication error.\n(Diagnostic information: ", 0),
              0u)
        << m_block.szErrorText;
    // The folder setting outlives the fixture, whose folder is about to be deleted, so it is put
    // back.
    SetTransferTempFolder(nullptr);
}

}  // namespace
