// The daemon's reader processes: what they answer is what the reads give in
// the thread itself; a trip ends at its deadline, when the caller ends or
// when its reader ends, and the reader is replaced; several threads read
// at once; a stop refuses what is in progress and what comes after.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "OSObjects/CQZGOSOExceptions.h"
#include "QZProviderEngine/QZCallerReader.h"
#include "QZProviderEngine/QZSocketPeerProcess.h"

namespace {

using Clock = std::chrono::steady_clock;
using QZCallerReadOps::Kind;
using QZCallerReadOps::Operation;
using QZCallerReadOps::Result;

std::string Program() {
    return std::string(KEYWARD_BINARY_DIR) + "/bin/" + QZCallerReader::kProgramName;
}

// A child that sleeps until it is killed (at the end of its scope). It is
// handed out once it runs the program (its command line is the program's):
// a process read while it is still being started gives another answer each
// time it is read.
class Sleeper {
public:
    Sleeper() {
        m_pid = ::fork();
        if (m_pid == 0) {
            ::execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        std::string const started(
            "sleep\0"
            "600\0",
            10);
        std::string const path = "/proc/" + std::to_string(m_pid) + "/cmdline";
        for (int i = 0; i < 1000 && CommandLine(path) != started; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~Sleeper() { End(); }
    pid_t Pid() const { return m_pid; }
    void End() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
    }

private:
    static std::string CommandLine(std::string const& path) {
        std::string text;
        int const fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return text;
        char buffer[64];
        ssize_t got = 0;
        while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<size_t>(got));
        ::close(fd);
        return text;
    }

    pid_t m_pid = -1;
};

// A connection this thread serves with a deadline `seconds` away.
class Deadline {
public:
    explicit Deadline(int seconds)
        : m_scope({-1, -1, 0, 12345, Clock::now() + std::chrono::seconds(seconds)}) {}

private:
    QZSocketPeerProcess::AcceptedScope m_scope;
};

class QZCallerReaderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ("", QZCallerReader::Start(Program())); }
    void TearDown() override { QZCallerReader::Stop(); }
    // The idle reader, stopped (SIGSTOP): its next trip waits for it.
    static pid_t StopIdleReader() {
        std::vector<pid_t> const idle = QZCallerReader::IdlePids();
        if (idle.empty())
            return -1;
        ::kill(idle.back(), SIGSTOP);
        return idle.back();
    }
    // The text of the QZCallerReadFailed that `ask` raised, and how long
    // it took; empty when it raised none.
    template <class F>
    static std::string Failure(F&& ask, Clock::duration* took = nullptr) {
        auto const start = Clock::now();
        std::string text;
        try {
            ask();
        } catch (QZCallerReadFailed const& e) {
            text = e.GetMessage();
        }
        if (took != nullptr)
            *took = Clock::now() - start;
        return text;
    }
};

// Every operation, of a live process and of a pid that names none, gives
// through the reader what it gives here: the same value, or the same
// failure of the same class.
TEST_F(QZCallerReaderTest, AReaderAnswersWhatTheReadsGiveHere) {
    Sleeper sleeper;
    struct stat image {};
    ASSERT_EQ(0, ::stat("/proc/self/exe", &image));
    std::vector<Operation> const operations = {
        {Kind::Code, ::getpid()},
        {Kind::Code, sleeper.Pid()},
        {Kind::Code, sleeper.Pid(), 0, 0, ::getuid()},
        {Kind::Script, sleeper.Pid()},
        {Kind::Maps, ::getpid(), image.st_dev, image.st_ino},
        {Kind::Maps, sleeper.Pid(), image.st_dev, image.st_ino},
        {Kind::Code, 0x3fffffff},
        {Kind::Script, 0x3fffffff},
    };
    std::vector<Result> const read = QZCallerReader::Ask(operations, nullptr);
    ASSERT_EQ(operations.size(), read.size());
    for (size_t i = 0; i < operations.size(); ++i) {
        SCOPED_TRACE(i);
        Result const here = QZCallerReadOps::Run(operations[i]);
        EXPECT_EQ(here.raised, read[i].raised);
        EXPECT_EQ(here.failureClass, read[i].failureClass);
        EXPECT_EQ(here.message, read[i].message);
        EXPECT_EQ(here.value, read[i].value);
    }
    EXPECT_TRUE(QZCallerReadOps::DecodeMaps(read[4]));
    EXPECT_FALSE(QZCallerReadOps::DecodeMaps(read[5]));
    EXPECT_TRUE(read[6].raised);
    // The typed forms raise a failure as its class.
    EXPECT_THROW(QZCallerReader::Code({{0x3fffffff}}, nullptr), CommonUtilsFailedToFindPid);
    EXPECT_EQ(1u, QZCallerReader::Idle());
}

// A reader that does not answer (stopped here, as one whose read waits in
// the kernel) holds its trip until the deadline, or until the process
// read ends, or until the reader itself ends; each time the request is
// refused, the reader is gone, and the next trip has a new one.
TEST_F(QZCallerReaderTest, ATripEndsAtItsDeadlineWhenTheCallerEndsOrWhenItsReaderEnds) {
    Sleeper caller;
    CQZGOSOProcessPin const pin(caller.Pid());
    std::vector<Operation> const code = {{Kind::Code, caller.Pid()}};
    Clock::duration took{};

    pid_t reader = StopIdleReader();
    ASSERT_GT(reader, 0);
    {
        Deadline const deadline(1);
        EXPECT_NE(std::string::npos, Failure([&] { QZCallerReader::Ask(code, &pin); }, &took)
                                         .find("did not end within the request's time"));
    }
    EXPECT_LT(took, std::chrono::seconds(10));

    Deadline const deadline(30);
    EXPECT_EQ(1u, QZCallerReader::Ask(code, &pin).size());
    reader = StopIdleReader();
    ASSERT_GT(reader, 0);
    std::thread killer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::kill(reader, SIGKILL);
    });
    std::string const ended = Failure([&] { QZCallerReader::Ask(code, &pin); }, &took);
    EXPECT_NE(std::string::npos, ended.find("the reader of processes ended before its answer"))
        << ended;
    killer.join();
    EXPECT_LT(took, std::chrono::seconds(10));

    EXPECT_EQ(1u, QZCallerReader::Ask(code, &pin).size());
    ASSERT_GT(StopIdleReader(), 0);
    std::thread ender([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        caller.End();
    });
    EXPECT_NE(
        std::string::npos,
        Failure([&] { QZCallerReader::Ask(code, &pin); }, &took).find("ended while it was read"));
    ender.join();
    EXPECT_LT(took, std::chrono::seconds(10));
    // The killed readers end (a stopped process ends at SIGKILL) and are
    // reaped.
    for (int i = 0; i < 100 && QZCallerReader::Dying() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(0u, QZCallerReader::Dying());
    // Still served, by a reader started anew.
    EXPECT_EQ(1u, QZCallerReader::Ask({{Kind::Code, ::getpid()}}, nullptr).size());
}

// An idle reader that ended (killed) takes no request: the trip has a new
// one. Eight threads reading at once each get their answers, through at
// most eight readers.
TEST_F(QZCallerReaderTest, ReadersEndedWhileIdleAreReplacedAndThreadsReadAtOnce) {
    std::vector<pid_t> const idle = QZCallerReader::IdlePids();
    ASSERT_EQ(1u, idle.size());
    ::kill(idle.front(), SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(1u, QZCallerReader::Ask({{Kind::Code, ::getpid()}}, nullptr).size());
    std::atomic<int> answered{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                std::string const refused = Failure([&] {
                    if (QZCallerReader::Ask({{Kind::Code, ::getpid()}, {Kind::Script, ::getpid()}},
                                            nullptr)
                            .size() == 2)
                        ++answered;
                });
                EXPECT_EQ("", refused);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(160, answered);
    EXPECT_GE(QZCallerReader::Idle(), 1u);
    EXPECT_LE(QZCallerReader::Idle(), 8u);
}

// A stop refuses the trip in progress at once, and every later one.
TEST_F(QZCallerReaderTest, AStopRefusesTheTripInProgressAndEveryLaterOne) {
    ASSERT_GT(StopIdleReader(), 0);
    Deadline const deadline(30);
    std::thread stopper([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        QZCallerReader::Stop();
    });
    Clock::duration took{};
    EXPECT_NE(std::string::npos, Failure(
                                     [] {
                                         QZCallerReader::Ask({{Kind::Code, ::getpid()}}, nullptr);
                                     },
                                     &took)
                                     .find("the daemon is stopping"));
    stopper.join();
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_NE(std::string::npos, Failure([] {
                                     QZCallerReader::Ask({{Kind::Code, ::getpid()}}, nullptr);
                                 }).find("the daemon is stopping"));
    EXPECT_EQ(0u, QZCallerReader::Idle());
}

// Only a program its owner alone may write, of the owner of this
// process's image, is started.
TEST(QZCallerReader, AProgramOthersMayWriteIsNotStarted) {
    std::string const folder = std::filesystem::temp_directory_path() / "qz-reader-XXXXXX";
    std::string pattern = folder;
    ASSERT_NE(nullptr, ::mkdtemp(pattern.data()));
    std::string const copy = pattern + "/" + QZCallerReader::kProgramName;
    std::filesystem::copy_file(Program(), copy);
    ASSERT_EQ(0, ::chmod(copy.c_str(), 0777));
    EXPECT_NE(std::string::npos, QZCallerReader::Start(copy).find("that only its owner may write"));
    EXPECT_NE(std::string::npos,
              QZCallerReader::Start(pattern + "/missing").find("no program that can be run"));
    EXPECT_FALSE(QZCallerReader::Started());
    std::filesystem::remove_all(pattern);
}

// What a reader sends back is taken only as one whole answer of at most
// kMaxAnswer bytes: a stand-in reader sends the same bytes to every request.
TEST(QZCallerReader, OnlyAWholeAnswerWithinItsBoundIsTaken) {
    std::string const answer = QZCallerReadOps::EncodeAnswer({Result{}});
    struct Case {
        char const* name;
        std::string bytes;
        char const* failure;  // empty: served
    };
    Case const cases[] = {
        {"an answer", answer, ""},
        {"an answer one byte past the bound",
         answer + std::string(QZCallerReadOps::kMaxAnswer + 1 - answer.size(), '\0'),
         "not one of its answers"},
        {"an answer cut short", answer.substr(0, answer.size() - 1), "not one of its answers"},
        {"bytes that are no answer", "garbage", "not one of its answers"},
    };
    std::string const folder = std::filesystem::temp_directory_path() / "qz-reader-XXXXXX";
    std::string pattern = folder;
    ASSERT_NE(nullptr, ::mkdtemp(pattern.data()));
    std::string const program = pattern + "/stand-in";
    {
        std::ofstream out(program);
        out << "#!/usr/bin/python3\n"
               "import os, socket\n"
               "answer = open(os.path.dirname(__file__) + '/answer', 'rb').read()\n"
               "s = socket.socket(fileno=3)\n"
               "while s.recv(65536):\n"
               "    s.send(answer)\n";
    }
    ASSERT_EQ(0, ::chmod(program.c_str(), 0700));
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(pattern + "/answer", std::ios::binary) << c.bytes;
        ASSERT_EQ("", QZCallerReader::Start(program));
        Deadline const deadline(30);
        std::string text;
        try {
            EXPECT_EQ(1u, QZCallerReader::Ask({{Kind::Code, ::getpid()}}, nullptr).size());
        } catch (QZCallerReadFailed const& e) {
            text = e.GetMessage();
        }
        QZCallerReader::Stop();
        if (*c.failure == '\0')
            EXPECT_EQ("", text);
        else
            EXPECT_NE(std::string::npos, text.find(c.failure)) << text;
    }
    std::filesystem::remove_all(pattern);
}

}  // namespace
