#include "VQOSLib/xsyslogunix.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "xsysloglistener.h"

namespace {

constexpr char kLostNote[] = "Writing to the system log works again; ";

// The count in a lost-records note; -1 when the text is no such note.
long LostIn(const std::string& text) {
    if (text.rfind(kLostNote, 0) != 0) {
        return -1;
    }
    return strtol(text.c_str() + sizeof kLostNote - 1, nullptr, 10);
}

// With the writer thread, as the daemon sends its records.
class XSysLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(listener_.ok());
        XSysLogUseWriter(true);
    }
    void TearDown() override { XSysLogUseWriter(false); }
    XSysLogListener listener_;
};

// The socket's reader holds ten datagrams: a burst from several threads,
// a hundred times that many records, waits on the reader and loses nothing,
// each thread's records in their order.
TEST_F(XSysLogTest, ABurstReachesAReadingLogWholeAndInOrder) {
    constexpr int kThreads = 8;
    constexpr int kEach = 125;
    std::future<std::vector<std::string>> received = std::async(std::launch::async, [&] {
        std::vector<std::string> texts;
        for (std::string record; (record = listener_.NextRecord()) != "";) {
            texts.push_back(XSysLogListener::Parse(record).text);
            if (texts.size() == kThreads * kEach) {
                break;
            }
        }
        return texts;
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([t] {
            for (int i = 0; i < kEach; ++i) {
                const std::string text = std::to_string(t) + " " + std::to_string(i);
                EXPECT_EQ(XSysLogWrite("burst", LOG_DAEMON, LOG_INFO, text.c_str()), 0) << text;
            }
        });
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    const std::vector<std::string> texts = received.get();
    ASSERT_EQ(texts.size(), static_cast<size_t>(kThreads * kEach));
    std::vector<int> next(kThreads, 0);
    for (const std::string& text : texts) {
        const int t = atoi(text.c_str());
        ASSERT_TRUE(t >= 0 && t < kThreads) << text;
        EXPECT_EQ(text, std::to_string(t) + " " + std::to_string(next[t]++));
    }
}

// A log that reads nothing holds no writer longer than its 100 ms a record
// (none at all with the writer thread); every record is either received
// once the log reads again or counted in the note that follows it.
TEST_F(XSysLogTest, AStalledLogHoldsNoWriterAndItsLossesAreCounted) {
    struct Case {
        const char* what;
        bool writer;
        int written;
    } const cases[] = {{"with the writer thread", true, 2500}, {"sent by the callers", false, 25}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        XSysLogListener listener;
        ASSERT_TRUE(listener.ok());
        XSysLogUseWriter(c.writer);
        std::future<int> writes = std::async(std::launch::async, [&] {
            int refused = 0;
            for (int i = 0; i < c.written; ++i) {
                if (XSysLogWrite("stalled", LOG_DAEMON, LOG_INFO, std::to_string(i).c_str()) != 0) {
                    EXPECT_EQ(errno, EAGAIN);
                    ++refused;
                }
            }
            return refused;
        });
        ASSERT_EQ(writes.wait_for(std::chrono::seconds(30)), std::future_status::ready)
            << "a writer waits on a log that reads nothing";
        EXPECT_GT(writes.get(), 0);
        // Long enough for the writer thread to give up on some record.
        std::this_thread::sleep_for(std::chrono::milliseconds(350));

        long received = 0;
        long counted = 0;
        int notes = 0;
        bool nudged = false;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (received + counted < c.written && std::chrono::steady_clock::now() < end) {
            const std::string raw = listener.NextRecord();
            // The callers' note of the losses goes out after their next record.
            if (raw.empty() && !c.writer && !nudged) {
                ASSERT_EQ(XSysLogWrite("stalled", LOG_DAEMON, LOG_INFO, "next"), 0);
                nudged = true;
            }
            const XSysLogListener::Record record = XSysLogListener::Parse(raw);
            const long lost = LostIn(record.text);
            if (lost >= 0) {
                EXPECT_EQ(record.priority, LOG_DAEMON | LOG_WARNING);
                EXPECT_EQ(record.ident, "stalled[" + std::to_string(getpid()) + "]");
                counted += lost;
                ++notes;
            } else if (record.priority >= 0 && record.text != "next") {
                ++received;
            }
        }
        EXPECT_EQ(received + counted, c.written)
            << received << " received, " << counted << " counted";
        EXPECT_GT(received, 0);
        EXPECT_GE(notes, 1);
        // Sending works again: nothing more is lost.
        ASSERT_EQ(XSysLogWrite("stalled", LOG_DAEMON, LOG_INFO, "after"), 0);
        std::string text;
        while ((text = XSysLogListener::Parse(listener.NextRecord()).text) == "next") {
        }
        EXPECT_EQ(text, "after");
    }
}

// A record queued before a fork is sent once, by the parent; the child logs
// through a writer of its own, and its normal exit waits for its record.
TEST_F(XSysLogTest, AForkedChildLogsOnItsOwnAndSendsNothingTwice) {
    // The writer thread running before the fork, as in a daemon: a fork
    // while a thread is still starting leaves the sanitizer's allocator
    // locked in the child.
    ASSERT_EQ(XSysLogWrite("parent", LOG_DAEMON, LOG_INFO, "running"), 0);
    ASSERT_EQ(XSysLogListener::Parse(listener_.NextRecord()).text, "running");
    ASSERT_EQ(XSysLogWrite("parent", LOG_DAEMON, LOG_INFO, "before the fork"), 0);
    const pid_t child = fork();
    if (child == 0) {
        XSysLogWrite("child", LOG_DAEMON, LOG_INFO, "from the child");
        exit(0);
    }
    ASSERT_GT(child, 0);
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    std::vector<std::string> texts;
    for (std::string record; (record = listener_.NextRecord()) != "";) {
        texts.push_back(XSysLogListener::Parse(record).text);
    }
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"before the fork", "from the child"}));
}

}  // namespace
