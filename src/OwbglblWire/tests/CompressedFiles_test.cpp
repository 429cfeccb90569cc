// Whole-file compression with its offset table, decompression whole and from
// an offset, the streaming writer, progress hooks and the file tests.

#include "OwbglblWire/CompressedFiles.h"
#include "OwbglblWire/CompressedFileWriter.h"
#include "OwbglblWire/tests/WireTestSupport.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace {

using wire::Bytes;
using wire::Cat;
using wire::Hex;

using Entry = std::pair<std::int64_t, std::int64_t>;

// The table file: its count and its entries.
struct Table {
    // Stays -1 when the file is too short to hold a count, which keeps that apart from a stored
    // zero.
    std::int64_t count = -1;
    std::vector<Entry> entries;
};

// The layout is an 8-byte count, then pairs of 8-byte numbers: the uncompressed offset and the
// compressed offset, in the machine's own byte order. Entries are taken by the file's size and not
// by the count, so that a test can compare the two. A last piece under 16 bytes is dropped.
Table ReadTable(const Bytes& file) {
    Table t;
    if (file.size() < 8)
        return t;
    std::memcpy(&t.count, file.data(), 8);
    for (std::size_t at = 8; at + 16 <= file.size(); at += 16) {
        Entry e;
        std::memcpy(&e.first, file.data() + at, 8);
        std::memcpy(&e.second, file.data() + at + 8, 8);
        t.entries.push_back(e);
    }
    return t;
}

// What the hooks saw; a hook answers 2 from the call numbered `stopAt`.
struct HookLog {
    std::vector<std::vector<long>> calls;  // {hook, values...}: 0 begin, 1 update, 2 end
    // Counted from 0; -1 matches no call, so the hooks never stop.
    int stopAt = -1;
};
// The hooks are plain functions without a context argument, so their log has to be global. It must
// be reset before each operation whose calls are to be counted from 0.
HookLog g_log;

// Must run after the hook has logged its call, since the call's number is the log's size less one.
// Run before it, the first call would give -1 and match the default `stopAt`.
int Answer() {
    return static_cast<int>(g_log.calls.size()) - 1 == g_log.stopAt ? COMPRESS_HOOK_STOP : 0;
}
int Begin(int operation, long scale, long total) {
    g_log.calls.push_back({0, operation, scale, total});
    return Answer();
}
int Update(long done) {
    g_log.calls.push_back({1, done});
    return Answer();
}
int End(long size) {
    g_log.calls.push_back({2, size});
    return Answer();
}

// Installs the logging hooks for the length of one test. They are set process-wide, so they must
// be taken out again, or work in later tests would still reach this log.
class CompressedFilesTest : public WireFileFixture {
protected:
    void SetUp() override {
        WireFileFixture::SetUp();
        g_log = HookLog();
        const CompressProgressHooks hooks{Begin, Update, End};
        SetCompressProgressHooks(&hooks);
    }
    void TearDown() override {
        SetCompressProgressHooks(nullptr);
        WireFileFixture::TearDown();
    }

    // Compresses `content` from a file; the result.
    int Compress(const Bytes& content, bool withTable = true) {
        WriteFile(Path("source"), content);
        std::FILE* source = std::fopen(Path("source").c_str(), "rb");
        EXPECT_NE(nullptr, source);
        const int result = withTable ? CompressFileWithOffsetTable(Name(Path("c.gz")),
                                                                   Name(Path("c.gz.ot")), source)
                                     : CompressFile(Name(Path("c.gz")), source);
        std::fclose(source);
        return result;
    }

    // Decompresses into a file through `call`; the result and the content.
    template <class Call>
    std::pair<int, Bytes> IntoFile(Call call) {
        std::FILE* target = std::fopen(Path("target").c_str(), "wb");
        EXPECT_NE(nullptr, target);
        const int result = call(target);
        // Closing flushes the stream's buffer; reading the file before that could miss its tail.
        std::fclose(target);
        return {result, ReadFile(Path("target"))};
    }
};

// The start entry is written even without content, so the table is 8 + 16 bytes and never has a
// count of 0 after a successful run.
TEST_F(CompressedFilesTest, AnEmptyFileGivesTheStartEntryAlone) {
    ASSERT_EQ(COMPRESS_OK, Compress({}));
    const Table t = ReadTable(ReadFile(Path("c.gz.ot")));
    EXPECT_EQ(1, t.count);
    EXPECT_EQ(std::vector<Entry>({{0, 0}}), t.entries);
    EXPECT_EQ(Hex("1f8b0800000000000003 0300 00000000 00000000"), ReadFile(Path("c.gz")));
}

TEST_F(CompressedFilesTest, EntriesFollowTheChunksThatReachedTheFile) {
    // Noise hardly compresses, so compressed bytes keep reaching the file and bring new entries.
    // Repetitive text could stay inside deflate for long stretches.
    const Bytes content = Noise(300000);
    ASSERT_EQ(COMPRESS_OK, Compress(content));
    const Bytes gz = ReadFile(Path("c.gz"));
    const Table t = ReadTable(ReadFile(Path("c.gz.ot")));
    ASSERT_GT(t.count, 2);
    // Holds the stored count against the entries really present, which ReadTable keeps
    // independent.
    ASSERT_EQ(static_cast<std::size_t>(t.count), t.entries.size());
    EXPECT_EQ(Entry(0, 0), t.entries[0]);
    // Entry 0 is the fixed start. From there both offsets must rise strictly, so no position
    // appears twice.
    for (std::size_t i = 1; i < t.entries.size(); ++i) {
        // After a whole 4,096-byte chunk; the compressed total counts the
        // header and every byte written so far, always below the file's end.
        EXPECT_EQ(0, t.entries[i].first % 4096) << i;
        EXPECT_GT(t.entries[i].first, t.entries[i - 1].first) << i;
        EXPECT_GT(t.entries[i].second, t.entries[i - 1].second) << i;
        EXPECT_LT(t.entries[i].second, static_cast<std::int64_t>(gz.size())) << i;
    }
    const auto [result, out] =
        IntoFile([&](std::FILE* f) { return DecompressFile(Name(Path("c.gz")), f); });
    EXPECT_EQ(COMPRESS_OK, result);
    EXPECT_EQ(content, out);
    if (HaveGzipTool()) {
        EXPECT_EQ(0, Run("gzip -t " + Path("c.gz")));
    }
}

// 40,960 bytes are ten chunks of 4,096, hence ten updates. An update passes the bytes done so far
// (4,096, then 8,192, up to 40,960), not a share; the 1,000 goes to the begin hook as the scale,
// next to the total. The end hook gets the size of the compressed file.
TEST_F(CompressedFilesTest, ProgressGoesThroughTheHooksPerMille) {
    const Bytes content = Lines(40960);
    ASSERT_EQ(COMPRESS_OK, Compress(content, false));
    // Stops the test if the count is off, because the lines below index the log up to 11.
    ASSERT_EQ(12u, g_log.calls.size());  // begin, ten chunks, end
    EXPECT_EQ(std::vector<long>({0, COMPRESS_OPERATION_COMPRESS, 1000, 40960}), g_log.calls[0]);
    for (int i = 1; i <= 10; ++i)
        EXPECT_EQ(std::vector<long>({1, 4096L * i}), g_log.calls[i]);
    EXPECT_EQ(std::vector<long>({2, static_cast<long>(ReadFile(Path("c.gz")).size())}),
              g_log.calls[11]);

    // Without a fresh log the calls of the decompression would be appended to those of the
    // compression and calls[0] would be the old one.
    g_log = HookLog();
    const auto [result, out] =
        IntoFile([&](std::FILE* f) { return DecompressFile(Name(Path("c.gz")), f); });
    EXPECT_EQ(COMPRESS_OK, result);
    EXPECT_EQ(content, out);
    // For decompression the total is the size of the compressed input, not of the content that
    // comes out.
    const long size = static_cast<long>(ReadFile(Path("c.gz")).size());
    EXPECT_EQ(std::vector<long>({0, COMPRESS_OPERATION_DECOMPRESS, 1000, size}), g_log.calls[0]);
    EXPECT_EQ(std::vector<long>({2, size}), g_log.calls.back());
}

TEST_F(CompressedFilesTest, AHookStopsTheWork) {
    struct Case {
        int stopAt;
        std::size_t calls;
    } cases[] = {{0, 1}, {3, 4}, {11, 12}};
    for (const Case& c : cases) {
        g_log = HookLog();
        g_log.stopAt = c.stopAt;
        EXPECT_EQ(COMPRESS_STOPPED, Compress(Lines(40960))) << c.stopAt;
        EXPECT_EQ(c.calls, g_log.calls.size()) << c.stopAt;
    }
    // Makes a finished file for the decompression below. The log still holds the twelve calls of
    // the last case, so numbering goes on at 12 and the old `stopAt` of 11 is not met again.
    ASSERT_EQ(COMPRESS_OK, Compress(Lines(40960)));
    g_log = HookLog();
    // Call 1 is the first update, right after begin, so two calls are logged.
    g_log.stopAt = 1;
    const auto [result, out] =
        IntoFile([&](std::FILE* f) { return DecompressFile(Name(Path("c.gz")), f); });
    EXPECT_EQ(COMPRESS_STOPPED, result);
    EXPECT_EQ(2u, g_log.calls.size());
}

TEST_F(CompressedFilesTest, DecompressesARangeIntoAFileOrMemory) {
    const Bytes content = Lines(20000);
    ASSERT_EQ(COMPRESS_OK, Compress(content));
    const CQZGI18NString gz = Name(Path("c.gz"));
    // The expected bytes, cut at the content's end: from 19,990 with a count of 100 the end would
    // be 20,090, is held to 20,000, and ten bytes remain. `from` must not lie past the content.
    auto slice = [&](std::size_t from, std::size_t count) {
        return Bytes(content.begin() + static_cast<long>(from),
                     content.begin() + static_cast<long>(std::min(content.size(), from + count)));
    };
    struct Case {
        long long offset;
        // Negative means up to the end of the content; 0 asks for nothing and is no error.
        long long length;
    } cases[] = {{0, -1}, {5000, 100}, {19990, 100}, {20000, -1}, {7, 0}};
    for (const Case& c : cases) {
        const auto [result, out] =
            IntoFile([&](std::FILE* f) { return DecompressFileAt(gz, f, c.offset, c.length); });
        EXPECT_EQ(COMPRESS_OK, result) << c.offset;
        const std::size_t want = c.length < 0 ? content.size() : static_cast<std::size_t>(c.length);
        EXPECT_EQ(slice(static_cast<std::size_t>(c.offset), want), out) << c.offset;

        Bytes memory(20000, 0xEE);
        // Starts at -1 so that a call which leaves it unset is noticed.
        long long produced = -1;
        EXPECT_EQ(COMPRESS_OK, DecompressFileRangeToMemory(gz, memory.data(), memory.size(), 0,
                                                           c.offset, c.length, &produced));
        // Has to hold before `produced` is used as an iterator offset below.
        ASSERT_EQ(static_cast<long long>(slice(static_cast<std::size_t>(c.offset), want).size()),
                  produced);
        EXPECT_EQ(slice(static_cast<std::size_t>(c.offset), want),
                  Bytes(memory.begin(), memory.begin() + produced));
    }
    // An offset past the content's end is an error.
    int error = 0;
    EXPECT_EQ(COMPRESS_FAILED, IntoFile([&](std::FILE* f) {
                                   const int result = DecompressFileAt(gz, f, 20001, 1);
                                   // Taken inside the call, because closing and reading the target
                                   // file afterwards may change errno. An offset of 20,000,
                                   // exactly the end, gave an empty result above; 20,001 is the
                                   // first one refused.
                                   error = errno;
                                   return result;
                               }).first);
    EXPECT_EQ(EINVAL, error);
}

TEST_F(CompressedFilesTest, MemoryRangesNeverPassTheBuffer) {
    ASSERT_EQ(COMPRESS_OK, Compress(Lines(10000)));
    const CQZGI18NString gz = Name(Path("c.gz"));
    // The last 16 bytes lie beyond the 5,000 passed as room and act as a guard that both calls
    // must leave alone.
    Bytes memory(5000 + 16, 0xEE);
    long long produced = -1;
    // A length beyond the room, and the whole content when it is larger.
    EXPECT_EQ(COMPRESS_FAILED,
              DecompressFileRangeToMemory(gz, memory.data(), 5000, 0, 0, 5001, &produced));
    EXPECT_EQ(EOVERFLOW, errno);
    EXPECT_EQ(0, produced);
    // Here the length is open, and it is the content of 10,000 bytes that does not fit. The answer
    // is an error, not the first 5,000 bytes.
    EXPECT_EQ(COMPRESS_FAILED,
              DecompressFileRangeToMemory(gz, memory.data(), 5000, 0, 0, -1, &produced));
    EXPECT_EQ(EOVERFLOW, errno);
    EXPECT_EQ(Bytes(16, 0xEE), Bytes(memory.end() - 16, memory.end()));
}

TEST_F(CompressedFilesTest, TheToleranceIsTheCallersForMemoryAndOnForFiles) {
    // A complete header and a stored block with "hello", but two of the eight trailer bytes.
    const Bytes cut = Hex("1f8b08000000000000 03 010500faff68656c6c6f 86a6");
    WriteFile(Path("cut.gz"), cut);
    const CQZGI18NString gz = Name(Path("cut.gz"));
    unsigned char memory[16];
    long long produced = 0;
    EXPECT_EQ(COMPRESS_FAILED,
              DecompressFileRangeToMemory(gz, memory, sizeof memory, 0, 0, -1, &produced));
    // The 1 after the size turns tolerance on and the next 1 is the offset, so "hello" is read
    // from its second byte.
    EXPECT_EQ(COMPRESS_OK,
              DecompressFileRangeToMemory(gz, memory, sizeof memory, 1, 1, -1, &produced));
    EXPECT_EQ(wire::Text("ello"), Bytes(memory, memory + produced));
    // DecompressFile is strict about the cut trailer, while DecompressFileAt accepts it.
    EXPECT_EQ(COMPRESS_FAILED, IntoFile([&](std::FILE* f) { return DecompressFile(gz, f); }).first);
    EXPECT_EQ(COMPRESS_OK,
              IntoFile([&](std::FILE* f) { return DecompressFileAt(gz, f, 0, -1); }).first);
}

TEST_F(CompressedFilesTest, TellsCompressedFilesFromPlainOnes) {
    WriteFile(Path("z.gz"), Hex("1f8b0800000000000003 0300 00000000 00000000"));
    // Shares the first gzip byte, 1f, but not the second, 8b, so one matching byte must not be
    // enough.
    WriteFile(Path("plain"), wire::Text("\x1f plain"));
    WriteFile(Path("empty"), {});
    EXPECT_EQ(1, IsCompressedFile(Name(Path("z.gz"))));
    EXPECT_EQ(0, IsCompressedFile(Name(Path("plain"))));
    EXPECT_EQ(0, IsCompressedFile(Name(Path("empty"))));
    // A file that is not there also answers 1, so a caller cannot take 1 as proof that the file
    // exists.
    EXPECT_EQ(1, IsCompressedFile(Name(Path("missing"))));
}

TEST_F(CompressedFilesTest, SecureRemovalOverwritesAndRemoves) {
    WriteFile(Path("secret"), Lines(10000));
    EXPECT_EQ(0, SecureRemoveFile(Name(Path("secret"))));
    EXPECT_FALSE(std::filesystem::exists(Path("secret")));
    // The second call finds no file and answers -1.
    EXPECT_EQ(-1, SecureRemoveFile(Name(Path("secret"))));
}

// Derives from the plain fixture, so these tests run without progress hooks.
class CompressedFileWriterTest : public WireFileFixture {};

TEST_F(CompressedFileWriterTest, StagesWhatDoesNotFillAChunk) {
    CompressedFileWriter* w =
        CompressedFileWriterOpen(Name(Path("w.gz")), Name(Path("w.gz.ot")), 100, 200);
    ASSERT_NE(nullptr, w);
    const Bytes text = Lines(10000);
    ASSERT_EQ(COMPRESS_OK, CompressedFileWriterWrite(w, text.size(), text.data()));
    // 10,000 = 2 * 4,096 + 1,808: two chunks are passed on and the rest waits. The total counts
    // just what was passed on, added to the start of 100 given at opening.
    EXPECT_EQ(1808u, w->staged);
    EXPECT_EQ(100 + 8192, w->uncompressedTotal);
    // A write of length 0 flushes the staged bytes, and the total catches up with what was handed
    // in.
    ASSERT_EQ(COMPRESS_OK, CompressedFileWriterWrite(w, 0, nullptr));
    EXPECT_EQ(0u, w->staged);
    EXPECT_EQ(100 + 10000, w->uncompressedTotal);
    ASSERT_EQ(COMPRESS_OK, CompressedFileWriterClose(w));
    const Table t = ReadTable(ReadFile(Path("w.gz.ot")));
    // So little output adds no entry. The one entry holds the two start offsets given at opening.
    EXPECT_EQ(1, t.count);
    EXPECT_EQ(std::vector<Entry>({{100, 200}}), t.entries);
}

TEST_F(CompressedFileWriterTest, EveryEntryStartsAMemberFromWhichReadingCanBegin) {
    const Bytes content = Noise(150000);
    // Over an older, longer file: the writer empties it first.
    WriteFile(Path("w.gz"), Noise(400000, 7));
    CompressedFileWriter* w =
        CompressedFileWriterOpen(Name(Path("w.gz")), Name(Path("w.gz.ot")), 1000, 5000);
    ASSERT_NE(nullptr, w);
    // Pieces of 3,000 do not line up with chunks of 4,096, so chunks are filled across calls.
    for (std::size_t at = 0; at < content.size(); at += 3000) {
        const std::size_t n = std::min<std::size_t>(3000, content.size() - at);
        ASSERT_EQ(COMPRESS_OK, CompressedFileWriterWrite(w, n, content.data() + at));
    }
    ASSERT_EQ(COMPRESS_OK, CompressedFileWriterClose(w));

    const Table t = ReadTable(ReadFile(Path("w.gz.ot")));
    ASSERT_GT(t.count, 3);
    ASSERT_EQ(static_cast<std::size_t>(t.count), t.entries.size());
    EXPECT_EQ(Entry(1000, 5000), t.entries[0]);
    for (const Entry& e : t.entries) {
        // Table offsets include the 5,000 given at opening; taking it away gives the position in
        // this file.
        std::unique_ptr<GzipStream> stream = OpenGzipStreamAt(Name(Path("w.gz")), e.second - 5000);
        ASSERT_TRUE(stream) << e.second;
        Bytes rest(content.size());
        long long got = 0;
        // One Read may return less than asked for, so the pieces are gathered until 0 or an error.
        // An error shows up below as missing content.
        for (long long n; (n = stream->Read(rest.data() + got, rest.size() - got)) > 0;)
            got += n;
        const std::size_t from = static_cast<std::size_t>(e.first - 1000);
        // From an entry on, reading runs through the later members too, so it must give the whole
        // remainder and not one member's share.
        EXPECT_EQ(Bytes(content.begin() + static_cast<long>(from), content.end()),
                  Bytes(rest.begin(), rest.begin() + got))
            << e.first;
    }
    const std::string whole = Path("whole");
    std::FILE* f = std::fopen(whole.c_str(), "wb");
    EXPECT_EQ(COMPRESS_OK, DecompressFile(Name(Path("w.gz")), f));
    std::fclose(f);
    EXPECT_EQ(content, ReadFile(whole));
    if (HaveGzipTool()) {
        EXPECT_EQ(0, Run("gzip -t " + Path("w.gz")));
    }
}

TEST_F(CompressedFileWriterTest, AppendsAWholeFile) {
    const Bytes content = Lines(9000);
    WriteFile(Path("part"), content);
    CompressedFileWriter* w =
        CompressedFileWriterOpen(Name(Path("w.gz")), Name(Path("w.gz.ot")), 0, 0);
    ASSERT_NE(nullptr, w);
    ASSERT_EQ(COMPRESS_OK, CompressedFileWriterAppendFile(w, Name(Path("part"))));
    ASSERT_EQ(COMPRESS_OK, CompressedFileWriterAppendFile(w, Name(Path("part"))));
    // A missing part fails the call and, as the next lines show, the whole writer, not just this
    // part.
    EXPECT_EQ(COMPRESS_FAILED, CompressedFileWriterAppendFile(w, Name(Path("missing"))));
    EXPECT_EQ(ENOENT, errno);
    // After a failure the writer is closed down: writes fail, Close frees it.
    EXPECT_EQ(COMPRESS_FAILED, CompressedFileWriterWrite(w, 3, "abc"));
    EXPECT_EQ(COMPRESS_FAILED, CompressedFileWriterClose(w));
    // Close reports the error that broke the writer, here the missing part's ENOENT, and not one
    // of its own.
    EXPECT_EQ(ENOENT, errno);

    // Opening the same names starts over: the output below is two copies, with nothing left of the
    // two parts written before the failure.
    w = CompressedFileWriterOpen(Name(Path("w.gz")), Name(Path("w.gz.ot")), 0, 0);
    ASSERT_NE(nullptr, w);
    ASSERT_EQ(COMPRESS_OK, CompressedFileWriterAppendFile(w, Name(Path("part"))));
    ASSERT_EQ(COMPRESS_OK, CompressedFileWriterAppendFile(w, Name(Path("part"))));
    ASSERT_EQ(COMPRESS_OK, CompressedFileWriterClose(w));
    std::FILE* f = std::fopen(Path("out").c_str(), "wb");
    EXPECT_EQ(COMPRESS_OK, DecompressFile(Name(Path("w.gz")), f));
    std::fclose(f);
    EXPECT_EQ(Cat({content, content}), ReadFile(Path("out")));
}

// Whichever of the two files cannot be created, errno is EPERM and not the ENOENT that a missing
// directory usually gives.
TEST_F(CompressedFileWriterTest, OpenFailsWithEperm) {
    EXPECT_EQ(nullptr,
              CompressedFileWriterOpen(Name(Path("no/w.gz")), Name(Path("w.gz.ot")), 0, 0));
    EXPECT_EQ(EPERM, errno);
    EXPECT_EQ(nullptr,
              CompressedFileWriterOpen(Name(Path("w.gz")), Name(Path("no/w.gz.ot")), 0, 0));
    EXPECT_EQ(EPERM, errno);
}

}  // namespace
