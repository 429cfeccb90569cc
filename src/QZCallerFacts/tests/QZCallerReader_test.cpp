// The daemon's reader processes: what they answer is what the reads give in
// the thread itself; a trip ends at its deadline, when the caller ends or
// when its reader ends, and the reader is replaced; several threads read
// at once; a stop refuses what is in progress and what comes after.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "OSObjects/CQZGOSOExceptions.h"
#include "OSObjects/CQZGOSOProcess.h"
#include "QZCallerFacts/QZCallerReader.h"
#include "QZCallerFacts/QZSocketPeerProcess.h"

namespace {

using Clock = std::chrono::steady_clock;
using QZCallerReadOps::Kind;
using QZCallerReadOps::Operation;
using QZCallerReadOps::Result;

std::string Program() {
    return std::string(KEYWARD_BINARY_DIR) + "/bin/" + QZCallerReader::kProgramName;
}

// The text of /proc/PID/`name`; empty when it cannot be read (a process
// reaped while it is read among them).
std::string ProcText(pid_t pid, char const* name) {
    std::string text;
    std::string const path = "/proc/" + std::to_string(pid) + "/" + name;
    int const fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[512];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(got));
    ::close(fd);
    return got < 0 ? std::string() : text;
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
        for (int i = 0; i < 1000 && ProcText(m_pid, "cmdline") != started; ++i)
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

long long ToMs(Clock::duration took) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
}

class QZCallerReaderTest : public ::testing::Test {
protected:
    // The tests stop readers (SIGSTOP) for a while: the program's main puts
    // it in a process group of its own, so that a stopped reader is not
    // sent SIGHUP with the test run's group (one so killed would be
    // replaced by a new one that answers, where the test waits for it).
    void SetUp() override {
        ASSERT_EQ(::getpgrp(), ::getpid());
        ASSERT_EQ("", QZCallerReader::Start(Program()));
    }
    void TearDown() override {
        QZCallerReader::Stop();
        QZCallerReader::SetIdleLifeForTest(QZCallerReader::kIdleLife);
    }
    // The idle reader, stopped (SIGSTOP): its next trip waits for it.
    static pid_t StopIdleReader() {
        std::vector<pid_t> const idle = QZCallerReader::IdlePids();
        if (idle.empty())
            return -1;
        ::kill(idle.back(), SIGSTOP);
        return idle.back();
    }
    // Makes `count` readers idle (from the one idle): trips wait on stopped
    // readers while the next trip starts a new one, then all are let go on
    // and given back. Their pids, the one given back last at the end.
    static std::vector<pid_t> IdleReaders(size_t count) {
        std::vector<Operation> const code = {{Kind::Code, ::getpid()}};
        std::vector<pid_t> stopped;
        std::vector<std::thread> waiting;
        while (stopped.size() + 1 < count) {
            stopped.push_back(StopIdleReader());
            if (stopped.back() <= 0)
                break;
            waiting.emplace_back([&] { EXPECT_EQ(1u, QZCallerReader::Ask(code, nullptr).size()); });
            for (int wait = 0; wait < 1000 && QZCallerReader::Idle() > 0; ++wait)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_EQ(0u, QZCallerReader::Idle());
            EXPECT_EQ(1u, QZCallerReader::Ask(code, nullptr).size());
        }
        for (pid_t pid : stopped)
            ::kill(pid, SIGCONT);
        for (std::thread& thread : waiting)
            thread.join();
        return QZCallerReader::IdlePids();
    }
    // The descriptors this process holds.
    static size_t Descriptors() {
        return static_cast<size_t>(
            std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                          std::filesystem::directory_iterator()));
    }
    // Waits, making no request, until `done` holds (a generous bound: the
    // test then fails on what it finds).
    template <class F>
    static void WaitFor(F&& done) {
        for (int i = 0; i < 3000 && !done(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The states of the processes of `pids` that have not been reaped
    // (after the command's closing parenthesis in /proc/PID/stat; Z:
    // ended), one letter each.
    static std::string States(std::vector<pid_t> const& pids) {
        std::string found;
        for (pid_t pid : pids) {
            std::string const stat = ProcText(pid, "stat");
            size_t const end = stat.rfind(')');
            if (end != std::string::npos && end + 2 < stat.size())
                found += stat[end + 2];
        }
        return found;
    }
    // Waits, making no request, until no process of `pids` is left (a
    // generous bound: the test then fails on what is left).
    static std::string Unreaped(std::vector<pid_t> const& pids) {
        for (int i = 0; i < 3000 && !States(pids).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return States(pids);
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
// read ends; each time the request is refused, the reader is gone, and the
// next trip has a new one. A reader that ends before its answer (killed
// mid-question) passes its question to a new reader: the request is
// served.
TEST_F(QZCallerReaderTest, ATripEndsAtItsDeadlineOrWithTheCallerAndOutlivesItsReader) {
    Sleeper caller;
    CQZGOSOProcessPin const pin(caller.Pid());
    std::vector<Operation> const code = {{Kind::Code, caller.Pid()}};
    Clock::duration took{};

    pid_t reader = StopIdleReader();
    ASSERT_GT(reader, 0);
    {
        Deadline const deadline(1);
        std::string const failure = Failure([&] { QZCallerReader::Ask(code, &pin); }, &took);
        EXPECT_NE(std::string::npos, failure.find("did not end within the request's time"))
            << "[" << failure << "] after " << ToMs(took) << " ms";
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
    std::vector<Result> answered;
    EXPECT_EQ("", Failure([&] { answered = QZCallerReader::Ask(code, &pin); }, &took));
    EXPECT_EQ(1u, answered.size());
    killer.join();
    EXPECT_LT(took, std::chrono::seconds(10));
    // The new reader is the one idle.
    std::vector<pid_t> const after = QZCallerReader::IdlePids();
    ASSERT_EQ(1u, after.size());
    EXPECT_NE(reader, after.front());

    ASSERT_GT(StopIdleReader(), 0);
    std::thread ender([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        caller.End();
    });
    std::string const ended = Failure([&] { QZCallerReader::Ask(code, &pin); }, &took);
    EXPECT_NE(std::string::npos, ended.find("ended while it was read"))
        << "[" << ended << "] after " << ToMs(took) << " ms";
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

// Every reader idle ends (killed): with no request after, each one is
// reaped, none is left a zombie, the one last idle as well as those below
// it; and the daemon goes on serving. A reader the daemon killed (at its
// trip's deadline) is reaped once it ends, with no request after either.
TEST_F(QZCallerReaderTest, ReadersThatEndWhileIdleAreReaped) {
    std::vector<Operation> const code = {{Kind::Code, ::getpid()}};
    std::vector<pid_t> const idle = IdleReaders(4);
    ASSERT_EQ(4u, idle.size());
    for (pid_t pid : idle)
        ::kill(pid, SIGKILL);
    EXPECT_EQ("", Unreaped(idle));
    EXPECT_EQ(0u, QZCallerReader::Idle());

    EXPECT_EQ(1u, QZCallerReader::Ask(code, nullptr).size());
    pid_t const killed = StopIdleReader();
    ASSERT_GT(killed, 0);
    {
        Deadline const deadline(1);
        Clock::duration took{};
        std::string const failure = Failure([&] { QZCallerReader::Ask(code, nullptr); }, &took);
        EXPECT_NE(std::string::npos, failure.find("did not end within the request's time"))
            << "[" << failure << "] after " << ToMs(took) << " ms";
    }
    EXPECT_EQ("", Unreaped({killed}));
    EXPECT_EQ(0u, QZCallerReader::Dying());
    // Still served, by a reader started anew.
    EXPECT_EQ(1u, QZCallerReader::Ask(code, nullptr).size());
}

// A burst's readers do not stay: with no request after, those beyond the
// kept one end once idle for their life, are reaped, and the daemon holds
// no more descriptors than before the burst; the one given back last stays
// and serves, and a new burst grows the pool again.
TEST_F(QZCallerReaderTest, ABurstsReadersEndOnceIdleBeyondTheKeptOne) {
    QZCallerReader::SetIdleLifeForTest(std::chrono::milliseconds(300));
    std::vector<Operation> const code = {{Kind::Code, ::getpid()}};
    EXPECT_EQ(1u, QZCallerReader::Ask(code, nullptr).size());
    ASSERT_EQ(QZCallerReader::kKeptIdle, QZCallerReader::Idle());
    size_t const before = Descriptors();
    for (int burst = 0; burst < 2; ++burst) {
        SCOPED_TRACE(burst);
        std::vector<pid_t> const idle = IdleReaders(5);
        ASSERT_EQ(5u, idle.size());
        EXPECT_GT(Descriptors(), before);
        WaitFor([] { return QZCallerReader::Idle() <= QZCallerReader::kKeptIdle; });
        std::vector<pid_t> const kept = QZCallerReader::IdlePids();
        ASSERT_EQ(QZCallerReader::kKeptIdle, kept.size());
        EXPECT_EQ(idle.back(), kept.back());
        EXPECT_EQ("", Unreaped(std::vector<pid_t>(idle.begin(), idle.end() - 1)));
        EXPECT_EQ(0u, QZCallerReader::Dying());
        EXPECT_EQ(before, Descriptors());
        EXPECT_EQ(1u, QZCallerReader::Ask(code, nullptr).size());
        EXPECT_EQ(kept, QZCallerReader::IdlePids());
    }
}

// Where the daemon ran short of descriptors, the idle readers beyond the
// kept one end at once (their life long), and their descriptors come back.
TEST_F(QZCallerReaderTest, AShortageEndsTheSpareIdleReadersAtOnce) {
    std::vector<Operation> const code = {{Kind::Code, ::getpid()}};
    EXPECT_EQ(1u, QZCallerReader::Ask(code, nullptr).size());
    size_t const before = Descriptors();
    std::vector<pid_t> const idle = IdleReaders(4);
    ASSERT_EQ(4u, idle.size());
    QZCallerReader::EndSpareReaders();
    std::vector<pid_t> const kept = QZCallerReader::IdlePids();
    ASSERT_EQ(QZCallerReader::kKeptIdle, kept.size());
    EXPECT_EQ(idle.back(), kept.back());
    EXPECT_EQ("", Unreaped(std::vector<pid_t>(idle.begin(), idle.end() - 1)));
    WaitFor([] { return QZCallerReader::Dying() == 0; });
    EXPECT_EQ(before, Descriptors());
    EXPECT_EQ(1u, QZCallerReader::Ask(code, nullptr).size());
    EXPECT_EQ(kept, QZCallerReader::IdlePids());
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

// The asking thread's work beside a trip runs while the reader reads: here
// it lets a stopped reader go on, so the trip is served only because the
// work ran before the answer came. It runs once, also when its reader is
// killed mid-question and the question passes to a new one; what it raises
// comes after the results, the reader given back.
TEST_F(QZCallerReaderTest, WorkBesideATripRunsWhileTheReaderReads) {
    std::vector<Operation> const code = {{Kind::Code, ::getpid()}};
    Deadline const deadline(5);
    struct Case {
        char const* name;
        int signal;  // sent to the stopped reader by the work beside
    } const cases[] = {{"let go on", SIGCONT}, {"killed mid-question", SIGKILL}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        pid_t const reader = StopIdleReader();
        ASSERT_GT(reader, 0);
        int runs = 0;
        std::vector<Result> answered;
        EXPECT_EQ("", Failure([&] {
                      answered =
                          QZCallerReader::Answer(*QZCallerReader::AskAhead(code, nullptr), [&] {
                              ++runs;
                              ::kill(reader, c.signal);
                          });
                  }));
        EXPECT_EQ(1u, answered.size());
        EXPECT_EQ(1, runs);
        EXPECT_EQ(1u, QZCallerReader::Idle());
    }
    EXPECT_THROW(QZCallerReader::Answer(*QZCallerReader::AskAhead(code, nullptr),
                                        [] { throw std::runtime_error("beside"); }),
                 std::runtime_error);
    EXPECT_EQ(1u, QZCallerReader::Idle());
}

// Each answer is told in the reader's answer word (the number of its
// question, one after the last one's), and the asking thread watches that
// word only a moment before it sleeps on the socket: over a trip whose
// reader is stopped for 300 ms it runs for a small part of the wait.
TEST_F(QZCallerReaderTest, AnAnswerIsToldInTheReadersWordAndWatchedForAMomentOnly) {
    std::vector<Operation> const code = {{Kind::Code, ::getpid()}};
    Deadline const deadline(10);
    // The idle reader's word once it is no longer `before`: the reader
    // writes it after its answer went out, so it may come a moment after
    // the answer was taken. A new reader's word is 0.
    auto const wordAfter = [](uint64_t before) {
        for (int i = 0; i < 1000; ++i) {
            std::vector<uint64_t> const words = QZCallerReader::IdleAnswerWords();
            if (words.size() != 1 || words.front() != before)
                return words;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return std::vector<uint64_t>{before};
    };
    ASSERT_EQ(1u, QZCallerReader::Ask(code, nullptr).size());
    std::vector<uint64_t> const first = wordAfter(0);
    ASSERT_EQ(1u, first.size());
    ASSERT_GT(first.front(), 0u) << "no answer was told in the word";
    ASSERT_EQ(1u, QZCallerReader::Ask(code, nullptr).size());
    EXPECT_EQ(std::vector<uint64_t>{first.front() + 1}, wordAfter(first.front()));

    auto const ran = [] {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    };
    pid_t const reader = StopIdleReader();
    ASSERT_GT(reader, 0);
    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::kill(reader, SIGCONT);
    });
    auto const before = ran();
    Clock::duration took{};
    EXPECT_EQ("",
              Failure([&] { EXPECT_EQ(1u, QZCallerReader::Ask(code, nullptr).size()); }, &took));
    auto const spent = ran() - before;
    waker.join();
    EXPECT_GE(took, std::chrono::milliseconds(300));
    EXPECT_LT(spent, std::chrono::milliseconds(100))
        << "the asking thread ran for most of the reader's wait";
    EXPECT_EQ(std::vector<uint64_t>{first.front() + 2}, wordAfter(first.front() + 1));
}

// A question sent ahead holds its reader until its answer is taken, and is
// answered as Ask answers it, also where the reader ended in between; one
// never taken gives its reader back when it ends, or buries it where the
// answer does not come in time, and raises nothing.
TEST_F(QZCallerReaderTest, AQuestionSentAheadIsAnsweredOnceOrWaitedOutWhenDropped) {
    std::vector<Operation> const code = {{Kind::Code, ::getpid()}};
    std::vector<pid_t> const first = QZCallerReader::IdlePids();
    ASSERT_EQ(1u, first.size());
    {
        Deadline const deadline(30);
        std::unique_ptr<QZCallerReader::Errand> errand = QZCallerReader::AskAhead(code, nullptr);
        EXPECT_EQ(0u, QZCallerReader::Idle());
        int runs = 0;
        EXPECT_EQ(1u, QZCallerReader::Answer(*errand, [&] { ++runs; }).size());
        EXPECT_EQ(1, runs);
        EXPECT_NE("", Failure([&] { QZCallerReader::Answer(*errand); }));
    }
    EXPECT_EQ(first, QZCallerReader::IdlePids());

    // Dropped unanswered: the answer is waited for and the reader kept.
    {
        std::unique_ptr<QZCallerReader::Errand> const dropped =
            QZCallerReader::AskAhead(code, nullptr);
    }
    EXPECT_EQ(first, QZCallerReader::IdlePids());

    // Its reader killed before the answer is taken (stopped first, so that
    // it cannot answer before): a new one answers.
    {
        ASSERT_EQ(first.front(), StopIdleReader());
        std::unique_ptr<QZCallerReader::Errand> errand = QZCallerReader::AskAhead(code, nullptr);
        ::kill(first.front(), SIGKILL);
        std::vector<Result> answered;
        EXPECT_EQ("", Failure([&] { answered = QZCallerReader::Answer(*errand); }));
        EXPECT_EQ(1u, answered.size());
    }
    std::vector<pid_t> const second = QZCallerReader::IdlePids();
    ASSERT_EQ(1u, second.size());
    EXPECT_NE(first, second);

    // Dropped while its reader is stopped: waited for until the deadline,
    // then the reader is buried.
    ASSERT_GT(StopIdleReader(), 0);
    Clock::duration took{};
    EXPECT_EQ("", Failure(
                      [&] {
                          Deadline const deadline(1);
                          std::unique_ptr<QZCallerReader::Errand> const dropped =
                              QZCallerReader::AskAhead(code, nullptr);
                      },
                      &took));
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_EQ(0u, QZCallerReader::Idle());
    EXPECT_EQ(1u, QZCallerReader::Ask(code, nullptr).size());
}

// A question sent ahead while the daemon is at its open files limit: no
// reader can start. The want of a descriptor is the daemon's, and Answer
// (after the request's check has begun, which forgets what came before it)
// raises the failure with the shortage noted on its thread, so that the
// caller is not refused as if it had failed its check.
TEST_F(QZCallerReaderTest, ANewReaderRefusedADescriptorAheadIsTheDaemonsShortageAtTheAnswer) {
    std::vector<Operation> const code = {{Kind::Code, ::getpid()}};
    // The same failure once with descriptors to spare: a sanitized build's
    // check of an object's type makes a pipe the first time it meets the
    // type, and takes one it cannot make for a wrong type.
    std::vector<Operation> const tooMany(QZCallerReadOps::kMaxOperations + 1, code.front());
    EXPECT_NE(
        "", Failure([&] { QZCallerReader::Answer(*QZCallerReader::AskAhead(tooMany, nullptr)); }));
    ASSERT_EQ(1u, QZCallerReader::Idle());
    // The idle reader busy with a question of its own: the next needs a new
    // one.
    std::unique_ptr<QZCallerReader::Errand> busy = QZCallerReader::AskAhead(code, nullptr);
    ASSERT_EQ(0u, QZCallerReader::Idle());
    rlimit saved{};
    ASSERT_EQ(0, ::getrlimit(RLIMIT_NOFILE, &saved));
    int const lowest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lowest, 0);
    ::close(lowest);
    rlimit const full{static_cast<rlim_t>(lowest), saved.rlim_max};
    ASSERT_EQ(0, ::setrlimit(RLIMIT_NOFILE, &full));
    std::unique_ptr<QZCallerReader::Errand> refused = QZCallerReader::AskAhead(code, nullptr);
    ASSERT_EQ(0, ::setrlimit(RLIMIT_NOFILE, &saved));
    CQZGOSODescriptorShortage::Clear();
    EXPECT_NE("", Failure([&] { QZCallerReader::Answer(*refused); }));
    EXPECT_TRUE(CQZGOSODescriptorShortage::Seen()) << "the shortage met ahead was lost";
    CQZGOSODescriptorShortage::Clear();
    EXPECT_EQ(1u, QZCallerReader::Answer(*busy).size());
    EXPECT_FALSE(CQZGOSODescriptorShortage::Seen());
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

// A stand-in for the reader program, a script in a folder of its own whose
// conduct the test chooses. To a question whose first operation is of pid
// P it answers the file answer-P of its folder (`answer` where there is
// none), bound to the question's number, and
//   once:    sends each answer once, as a reader does;
//   twice:   sends each answer twice;
//   late:    sends each answer once more, before the next question's own;
//   unbound: sends answers bound to no question asked (number 0);
//   exit:    ends on a question, unanswered.
// Each stand-in writes its pid to `asked` for each question it gets.
class StandIn {
public:
    StandIn() {
        std::string pattern = std::filesystem::temp_directory_path() / "qz-reader-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            return;
        m_folder = pattern;
        std::ofstream out(Program());
        out << "#!/usr/bin/python3\n"
               "import os, socket, struct\n"
               "here = os.path.dirname(__file__)\n"
               "conduct = open(here + '/conduct').read()\n"
               "s = socket.socket(fileno=3)\n"
               "last = None\n"
               "while True:\n"
               "    question = s.recv(65536)\n"
               "    if not question:\n"
               "        break\n"
               "    with open(here + '/asked', 'a') as log:\n"
               "        log.write('%d\\n' % os.getpid())\n"
               "    if conduct == 'exit':\n"
               "        break\n"
               "    pid = struct.unpack_from('=i', question, "
            << kPidAt
            << ")[0]\n"
               "    name = here + '/answer-%d' % pid\n"
               "    answer = open(name if os.path.exists(name) else here + '/answer', "
               "'rb').read()\n"
               "    if conduct != 'unbound':\n"
               "        answer = answer[:4] + question[4:"
            << kNumberEnd << "] + answer[" << kNumberEnd
            << ":]\n"
               "    if conduct == 'late' and last is not None:\n"
               "        s.send(last)\n"
               "    s.send(answer)\n"
               "    if conduct == 'twice':\n"
               "        s.send(answer)\n"
               "    last = answer\n";
        out.close();
        ::chmod(Program().c_str(), 0700);
    }
    ~StandIn() {
        if (!m_folder.empty())
            std::filesystem::remove_all(m_folder);
    }
    std::string Program() const { return m_folder + "/stand-in"; }
    // Its conduct, its answers (every earlier one removed) and no question
    // asked yet.
    void Set(std::string const& conduct, std::string const& answer,
             std::vector<std::pair<int, std::string>> const& answers) const {
        for (auto const& entry : std::filesystem::directory_iterator(m_folder))
            if (entry.path().filename() != "stand-in")
                std::filesystem::remove(entry.path());
        std::ofstream(m_folder + "/conduct") << conduct;
        std::ofstream(m_folder + "/answer", std::ios::binary) << answer;
        for (auto const& [pid, bytes] : answers)
            std::ofstream(m_folder + "/answer-" + std::to_string(pid), std::ios::binary) << bytes;
    }
    // How many stand-ins were asked a question so far.
    size_t Asked() const {
        std::ifstream in(m_folder + "/asked");
        std::set<std::string> pids;
        for (std::string line; std::getline(in, line);)
            pids.insert(line);
        return pids.size();
    }

private:
    // Where the question carries its number and its first pid.
    static constexpr int kNumberEnd = 12;
    static constexpr int kPidAt = 17;
    std::string m_folder;
};

// What a reader sends back is taken only as one whole answer of at most
// kMaxAnswer bytes to the question asked: never as the answer of the next
// question (a reader that sends one message more than asked), and one that
// ends or answers another question passes the question to one new reader,
// no more. Two questions each, of pids 101 and 202, whose answers are
// their pids as values.
TEST(QZCallerReader, OnlyAWholeAnswerToItsOwnQuestionIsTaken) {
    std::string const answer = QZCallerReadOps::EncodeAnswer(0, {Result{}});
    auto const own = [](int pid) {
        Result result;
        result.value = std::to_string(pid);
        return QZCallerReadOps::EncodeAnswer(0, {result});
    };
    struct Case {
        char const* name;
        char const* conduct;
        std::string bytes;    // empty: each question's own answer
        char const* failure;  // empty: served
        size_t readers;       // the stand-ins each question reached
    };
    Case const cases[] = {
        {"its own answers", "once", "", "", 1},
        {"an answer one byte past the bound", "once",
         answer + std::string(QZCallerReadOps::kMaxAnswer + 1 - answer.size(), '\0'),
         "not one of its answers", 1},
        {"an answer cut short", "once", answer.substr(0, answer.size() - 1),
         "not one of its answers", 1},
        {"bytes that are no answer", "once", "garbage", "not one of its answers", 1},
        {"each answer sent twice", "twice", "", "", 1},
        {"each answer sent again before the next one", "late", "", "", 1},
        {"answers of no question asked", "unbound", "", "not the answer of its question", 2},
        {"a reader that ends on each question", "exit", "",
         "the reader of processes ended before its answer", 2},
    };
    StandIn const standIn;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<int, std::string>> answers;
        if (c.bytes.empty())
            answers = {{101, own(101)}, {202, own(202)}};
        standIn.Set(c.conduct, c.bytes, answers);
        ASSERT_EQ("", QZCallerReader::Start(standIn.Program()));
        Deadline const deadline(30);
        for (int pid : {101, 202}) {
            SCOPED_TRACE(pid);
            size_t const before = standIn.Asked();
            std::string text;
            std::vector<Result> results;
            try {
                results = QZCallerReader::Ask({{Kind::Code, pid}}, nullptr);
            } catch (QZCallerReadFailed const& e) {
                text = e.GetMessage();
            }
            if (*c.failure == '\0') {
                EXPECT_EQ("", text);
                ASSERT_EQ(1u, results.size());
                EXPECT_EQ(std::to_string(pid), results.front().value);
            } else {
                EXPECT_NE(std::string::npos, text.find(c.failure)) << text;
            }
            if (pid == 101) {
                EXPECT_EQ(c.readers, standIn.Asked() - before);
            }
        }
        QZCallerReader::Stop();
    }
}

// An idle reader that sends what it was not asked for (here its answer a
// second time) is buried with no request after it; the next request has a
// new reader.
TEST(QZCallerReader, AnIdleReaderThatSendsUnaskedIsBuriedWithNoRequest) {
    Result result;
    result.value = "101";
    StandIn const standIn;
    standIn.Set("twice", "", {{101, QZCallerReadOps::EncodeAnswer(0, {result})}});
    ASSERT_EQ("", QZCallerReader::Start(standIn.Program()));
    Deadline const deadline(30);
    EXPECT_EQ("101", QZCallerReader::Ask({{Kind::Code, 101}}, nullptr).front().value);
    std::vector<pid_t> const first = QZCallerReader::IdlePids();
    ASSERT_EQ(1u, first.size());
    for (int i = 0; i < 3000 && QZCallerReader::Idle() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(0u, QZCallerReader::Idle());
    size_t const asked = standIn.Asked();
    EXPECT_EQ("101", QZCallerReader::Ask({{Kind::Code, 101}}, nullptr).front().value);
    EXPECT_EQ(asked + 1, standIn.Asked());
    EXPECT_NE(first, QZCallerReader::IdlePids());
    QZCallerReader::Stop();
}

}  // namespace
