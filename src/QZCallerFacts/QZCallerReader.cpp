#include "QZCallerFacts/QZCallerReader.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGSpinBudget.h"
#include "QZCallerFacts/QZCallerWalks.h"
#include "QZCallerFacts/QZSocketPeerProcess.h"
#include "VQOSLib/xtrustedpathunix.h"

extern char** environ;

namespace {

// The source the log lines and exceptions of this file name, its component's
// folder and its own, as the daemon's units are named (no reader of the logs
// looks for the engine's folder it had before the caller's facts had theirs).
constexpr char kUnit[] = "QZCallerFacts/QZCallerFacts/QZCallerReader";
constexpr char kClass[] = "QZCallerReader";
constexpr int kReaderSocket = 3;
// How long one receive of an answer waits before the caller's end and the
// request's deadline are looked at again.
constexpr int kAnswerSliceMs = 10;
// The user of readers buried outside a trip (idle ones that ended): they
// count against no user.
constexpr uid_t kNoUser = static_cast<uid_t>(-1);

using Clock = std::chrono::steady_clock;

// How long the asking thread watches the reader's word for its answer
// before it sleeps on the socket (AwaitBriefly): with one request at a time
// the reader's reads mostly end some tens of microseconds after the thread
// has run out of work of its own, and a sleep and the wake after it cost
// about as much again (on a virtual processor more). One thread watches at
// a time, only while no other trip goes on (with several requests at once
// the processors have their work), and fewer after fruitless watches (a
// caller whose reads take long).
constexpr std::chrono::microseconds kAnswerWatch{50};
CQZGSpinBudget g_answerWatch{1, 6};

static_assert(std::atomic<uint64_t>::is_always_lock_free,
              "the answer word is shared with the reader's process");

// The word a reader writes the number of the question it answered last
// into, after the answer went out (QZCallerReadOps::Serve): a memfd of its
// own, mapped shared (the daemon's mapping read-only), sealed against a
// change of its size (which would fault the other side's mapping).
using AnswerWord = std::shared_ptr<std::atomic<uint64_t> const>;

struct Reader {
    int socket = -1;
    // Whether a receive on the socket waits at most kAnswerSliceMs
    // (SO_RCVTIMEO, set once at its start): an answer is then waited for
    // by the receive itself.
    bool sliced = false;
    int pidfd = -1;
    pid_t pid = -1;
    // Its answer word, where one could be made (else null: no watch).
    AnswerWord answered;
    // Seen ended by the watcher while busy: buried when its trip ends.
    bool ended = false;
    // When it was last given back (or started idle): the idle ones are kept
    // in this order, the one given back last at the end.
    Clock::time_point idleSince{};
};

struct Killed {
    Reader reader;
    uid_t uid = 0;
};

struct State {
    std::mutex mutex;
    bool started = false;
    bool stopped = false;  // by Stop: requests are refused, not read here
    std::string program;
    std::vector<Reader> idle;
    std::vector<Reader> busy;
    // busy.size(), read without the lock (AwaitBriefly).
    std::atomic<size_t> trips{0};
    std::vector<Killed> dying;
    uint64_t questions = 0;  // the number of the last question asked
    // The watcher (Watch) and the eventfd that wakes it to read the
    // readers' pidfds anew.
    std::thread watcher;
    int wake = -1;
    bool watcherEnds = false;
    // How long an idle reader beyond the kept ones lives.
    Clock::duration idleLife = QZCallerReader::kIdleLife;
};

State& Readers() {
    // Never destroyed: a daemon that ends without Stop (a start that
    // failed after the readers' own) leaves its watcher running until the
    // process is gone.
    static State* const state = new State;
    return *state;
}

int PidfdOpen(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

// Wakes the watcher: a reader's pidfd was added or closed, or the watcher
// is to end. Under the lock.
void Changed(State const& state) {
    if (state.wake >= 0) {
        uint64_t const one = 1;
        [[maybe_unused]] ssize_t const written = ::write(state.wake, &one, sizeof one);
    }
}

void SendKill(Reader const& reader) {
    if (reader.pidfd < 0 ||
        ::syscall(SYS_pidfd_send_signal, reader.pidfd, SIGKILL, nullptr, 0) != 0)
        ::kill(reader.pid, SIGKILL);
}

// Whether the reader has ended, reaped now (its pidfd closed).
bool Reaped(Reader& reader) {
    siginfo_t info{};
    int const got = reader.pidfd >= 0
                        ? ::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(reader.pidfd),
                                   &info, WEXITED | WNOHANG)
                        : ::waitid(P_PID, static_cast<id_t>(reader.pid), &info, WEXITED | WNOHANG);
    if (got == 0 && info.si_pid == 0)
        return false;
    if (reader.pidfd >= 0)
        ::close(reader.pidfd);
    reader.pidfd = -1;
    return true;
}

// The killed readers that have ended, reaped. Under the lock.
void SweepDying(State& state) {
    state.dying.erase(std::remove_if(state.dying.begin(), state.dying.end(),
                                     [](Killed& killed) { return Reaped(killed.reader); }),
                      state.dying.end());
}

// Kills a reader that is no longer used, closes its socket and reaps it
// once it ends. Under the lock.
void Bury(State& state, Reader reader, uid_t uid) {
    SendKill(reader);
    if (reader.socket >= 0)
        ::close(reader.socket);
    reader.socket = -1;
    if (!Reaped(reader))
        state.dying.push_back({reader, uid});
    Changed(state);
}

// Whether the watcher saw the reader end while busy.
bool Unbusy(State& state, Reader const& reader) {
    auto const found = std::find_if(state.busy.begin(), state.busy.end(),
                                    [&](Reader const& r) { return r.pid == reader.pid; });
    if (found == state.busy.end())
        return false;
    bool const ended = found->ended;
    state.busy.erase(found);
    state.trips.store(state.busy.size(), std::memory_order_relaxed);
    return ended;
}

// Ends the idle readers beyond the kept ones that have been idle for their
// life, the one idle longest first. Under the lock.
void EndUnneeded(State& state, Clock::time_point now) {
    size_t ending = 0;
    while (state.idle.size() - ending > QZCallerReader::kKeptIdle &&
           state.idle[ending].idleSince + state.idleLife <= now)
        ++ending;
    for (size_t i = 0; i < ending; ++i)
        Bury(state, state.idle[i], kNoUser);
    state.idle.erase(state.idle.begin(), state.idle.begin() + static_cast<std::ptrdiff_t>(ending));
}

// What the watcher waits on besides its wake-up: a reader's pidfd (its
// end) or the socket of one idle since `idleSince` (its end, or a message
// it was not asked for).
struct Watched {
    pid_t pid = -1;
    bool socket = false;
    Clock::time_point idleSince{};
};

// The milliseconds from `now` to `when` for poll, at least 1.
int Until(Clock::time_point now, Clock::time_point when) {
    auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(when - now).count();
    return static_cast<int>(std::clamp<long long>(left + 1, 1, INT_MAX));
}

// The watcher's loop: the only place where idle readers end. It waits on
// `state.wake`, which shows that the set of readers changed, on the pidfds
// of the readers (idle, busy and killed), which show an end, and on the
// sockets of the readers idle for a whole look (kQuietLook), which show an
// end as well or a message that no question asked for. An idle reader that
// ended or sent such a message is buried, a killed one reaped, at once; one
// that ended while busy is marked, and buried by its trip (its pidfd is
// left out until the set changes). Idle readers beyond the kept ones end
// once idle for their life (EndUnneeded).
//
// Trips take and give back readers without waking it (that costs a request
// nothing): the set it waits on is that of its last look, taken again at
// least every kQuietLook while a reader is busy or has not been idle for a
// whole look, or killed with no pidfd to wait on. A reader given back
// since the look began is no longer watched through its socket (which then
// carried its trip's answer). The readers are looked at under the lock, the
// wait made outside it.
void Watch(State& state) {
    std::vector<pollfd> watched;
    std::vector<Watched> whose;
    for (;;) {
        int timeout = -1;
        {
            std::lock_guard<std::mutex> hold(state.mutex);
            if (state.watcherEnds)
                return;
            Clock::time_point const now = Clock::now();
            EndUnneeded(state, now);
            SweepDying(state);
            watched.assign(1, {state.wake, POLLIN, 0});
            whose.assign(1, Watched());
            bool lookAgain = !state.busy.empty();
            auto const add = [&](int fd, Watched const& what) {
                watched.push_back({fd, POLLIN, 0});
                whose.push_back(what);
            };
            for (Reader const& reader : state.idle) {
                if (reader.idleSince + QZCallerReader::kQuietLook <= now) {
                    add(reader.socket, {reader.pid, true, reader.idleSince});
                    continue;
                }
                lookAgain = true;
                if (reader.pidfd >= 0)
                    add(reader.pidfd, {reader.pid, false, {}});
            }
            for (Reader const& reader : state.busy)
                if (reader.pidfd >= 0 && !reader.ended)
                    add(reader.pidfd, {reader.pid, false, {}});
            for (Killed const& killed : state.dying) {
                if (killed.reader.pidfd >= 0)
                    add(killed.reader.pidfd, {killed.reader.pid, false, {}});
                else
                    lookAgain = true;
            }
            if (lookAgain)
                timeout = Until(now, now + QZCallerReader::kQuietLook);
            if (state.idle.size() > QZCallerReader::kKeptIdle) {
                int const life = Until(now, state.idle.front().idleSince + state.idleLife);
                timeout = timeout < 0 ? life : std::min(timeout, life);
            }
        }
        int const ready = ::poll(watched.data(), watched.size(), timeout);
        if (ready < 0 && errno != EINTR)
            return;
        if (ready <= 0)
            continue;
        if (watched[0].revents != 0) {
            uint64_t count = 0;
            [[maybe_unused]] ssize_t const got = ::read(watched[0].fd, &count, sizeof count);
        }
        std::lock_guard<std::mutex> hold(state.mutex);
        for (size_t i = 1; i < watched.size(); ++i) {
            if (watched[i].revents == 0)
                continue;
            // Found by pid and descriptor both: one buried since the wait
            // began has neither (its descriptors closed, its pid no longer
            // ours); through its socket only while idle since the look.
            Watched const& what = whose[i];
            auto const same = [&](Reader const& r) {
                return r.pid == what.pid &&
                       (what.socket ? r.socket == watched[i].fd && r.idleSince == what.idleSince
                                    : r.pidfd == watched[i].fd);
            };
            auto const idle = std::find_if(state.idle.begin(), state.idle.end(), same);
            if (idle != state.idle.end()) {
                Reader const ended = *idle;
                state.idle.erase(idle);
                Bury(state, ended, kNoUser);
                continue;
            }
            // A reader taken since the look: its socket showed its trip's
            // answer, or its end (a hang-up).
            auto const busy =
                std::find_if(state.busy.begin(), state.busy.end(), [&](Reader const& r) {
                    return what.socket ? r.pid == what.pid && r.socket == watched[i].fd &&
                                             (watched[i].revents & POLLHUP) != 0
                                       : same(r);
                });
            if (busy != state.busy.end())
                busy->ended = true;
        }
    }
}

// A new answer word (AnswerWord), its descriptor (close-on-exec) placed
// above the descriptors a reader's start places (3 to kAnswerWord), so that
// none of those placings overwrites it before it is placed itself; -1 and
// no word where it cannot be made (the reader then goes without).
int MakeAnswerWord(AnswerWord& word) {
    int fd = ::memfd_create("keyward-reader-answers", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd >= 0 && fd <= QZCallerReader::kAnswerWord) {
        int const made = fd;
        fd = ::fcntl(made, F_DUPFD_CLOEXEC, QZCallerReader::kAnswerWord + 1);
        ::close(made);
    }
    if (fd < 0)
        return -1;
    void* mapped = MAP_FAILED;
    if (::ftruncate(fd, sizeof(uint64_t)) == 0 &&
        ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) == 0)
        mapped = ::mmap(nullptr, sizeof(uint64_t), PROT_READ, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED) {
        ::close(fd);
        return -1;
    }
    word = AnswerWord(static_cast<std::atomic<uint64_t> const*>(mapped),
                      [](std::atomic<uint64_t> const* at) {
                          ::munmap(const_cast<std::atomic<uint64_t>*>(at), sizeof(uint64_t));
                      });
    return fd;
}

// A new reader of `program`; pid -1 with `error` when none could start.
Reader Spawn(std::string const& program, int& error) {
    Reader reader;
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        error = errno;
        // The daemon's own shortage, not the caller's doing.
        CQZGOSODescriptorShortage::Note(error);
        return reader;
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // Its socket on descriptor 3 (a dup2 onto itself clears close-on-exec),
    // nothing else of the daemon's above the standard streams, and those
    // from /dev/null: a reader started while a service's start runs never
    // holds the starting command's output (which then would not end).
    posix_spawn_file_actions_adddup2(&actions, pair[1], kReaderSocket);
    // The kernel's walk of a caller's areas, loaded here, on the two
    // descriptors after it (QZCallerReader::kWalkProgram, kWalkMap), where
    // the kernel has it; the copies it comes from stand above them.
    int walkProgram = -1, walkMap = -1;
    int closedFrom = kReaderSocket + 1;
    if (QZCallerWalks::MappingsForReaders(walkProgram, walkMap)) {
        posix_spawn_file_actions_adddup2(&actions, walkProgram, QZCallerReader::kWalkProgram);
        posix_spawn_file_actions_adddup2(&actions, walkMap, QZCallerReader::kWalkMap);
        closedFrom = QZCallerReader::kWalkMap + 1;
    }
    // Its answer word on the descriptor after those (the ones between
    // closed where it has no walk).
    int const word = MakeAnswerWord(reader.answered);
    if (word >= 0) {
        for (int fd = closedFrom; fd < QZCallerReader::kAnswerWord; ++fd)
            posix_spawn_file_actions_addclose(&actions, fd);
        posix_spawn_file_actions_adddup2(&actions, word, QZCallerReader::kAnswerWord);
        closedFrom = QZCallerReader::kAnswerWord + 1;
    }
    posix_spawn_file_actions_addclosefrom_np(&actions, closedFrom);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    char* const argv[] = {const_cast<char*>(QZCallerReader::kProgramName), nullptr};
    pid_t pid = -1;
    error = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(pair[1]);
    if (word >= 0)
        ::close(word);
    if (error != 0) {
        CQZGOSODescriptorShortage::Note(error);
        ::close(pair[0]);
        reader.answered.reset();
        return reader;
    }
    reader.socket = pair[0];
    reader.pid = pid;
    timeval const slice{0, kAnswerSliceMs * 1000};
    reader.sliced = ::setsockopt(pair[0], SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice) == 0;
    // Our own child, not reaped by anyone else: the pid names it until we
    // wait for it.
    reader.pidfd = PidfdOpen(pid);
    if (reader.pidfd < 0)
        CQZGOSODescriptorShortage::Note(errno);
    return reader;
}

[[noreturn]] void Fail(std::string const& reason) {
    KWDAuthRaise<QZCallerReadFailed>("QZCallerReadFailed", kClass, -1, kUnit, __LINE__, reason);
}

// Ends a trip without its answer: the reader is buried. Raises "the daemon
// is stopping" once Stop has begun.
void Drop(State& state, Reader const& reader, uid_t uid) {
    bool stopping = false;
    {
        std::lock_guard<std::mutex> hold(state.mutex);
        Unbusy(state, reader);
        Bury(state, reader, uid);
        stopping = !state.started;
    }
    if (stopping)
        Fail("the daemon is stopping");
}

// `reader` made a trip's (busy), the count of trips kept beside the list.
// Under the lock.
void MakeBusy(State& state, Reader const& reader) {
    state.busy.push_back(reader);
    state.trips.store(state.busy.size(), std::memory_order_relaxed);
}

// Ends a trip without its answer: the reader is buried, the request
// refused.
[[noreturn]] void GiveUp(State& state, Reader const& reader, uid_t uid, std::string const& reason) {
    Drop(state, reader, uid);
    Fail(reason);
}

// A reader for a trip, made this trip's (busy): the last one given back
// that has not ended, or a new one; a new one when `fresh`.
Reader TakeReader(State& state, uid_t uid, bool fresh) {
    Reader reader;
    std::string program;
    {
        std::lock_guard<std::mutex> hold(state.mutex);
        if (!state.started)
            Fail("the daemon is stopping");
        if (!fresh && !state.idle.empty()) {
            reader = state.idle.back();
            state.idle.pop_back();
            MakeBusy(state, reader);
            return reader;
        }
        program = state.program;
    }
    int error = 0;
    reader = Spawn(program, error);
    if (reader.pid < 0)
        Fail("no reader of processes could be started (errno " + std::to_string(error) + ")");
    std::lock_guard<std::mutex> hold(state.mutex);
    if (!state.started) {
        Bury(state, reader, uid);
        Fail("the daemon is stopping");
    }
    MakeBusy(state, reader);
    Changed(state);
    return reader;
}

// A question for the readers, as a trip needs it.
struct Question {
    uint64_t number = 0;
    std::string request;  // its message
    size_t operations = 0;
    std::string process;  // the process read, as the refusals name it
    int callerFd = -1;    // the caller's pidfd; -1: none
    Clock::time_point deadline;
    uid_t uid = kNoUser;
    // The asking thread's work beside the trip, until it has run (then
    // null); `raised` holds what it raised.
    QZCallerReader::Meanwhile const* meanwhile = nullptr;
    std::exception_ptr raised;
};

// Runs the question's work beside the trip, once.
void RunMeanwhile(Question& question) {
    QZCallerReader::Meanwhile const* const work = std::exchange(question.meanwhile, nullptr);
    if (work == nullptr || !*work)
        return;
    try {
        (*work)();
    } catch (...) {
        question.raised = std::current_exception();
    }
}

// What a trip gave: the results, or the reason the reader was lost (it
// ended before its answer or answered another question).
struct Trip {
    std::vector<QZCallerReadOps::Result> results;
    std::string lost;
};

// Sends `question` to `reader`, which is this trip's (busy): false when the
// reader does not take it (lost, the reader still this trip's).
bool SendQuestion(Reader const& reader, Question const& question) {
    ssize_t sent;
    do {
        sent =
            ::send(reader.socket, question.request.data(), question.request.size(), MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(question.request.size());
}

constexpr char kNotTaken[] = "no reader of processes takes requests";

// Each thread's room for an answer, the longest one and a byte: mapped at
// its first answer, its pages resident only where an answer was written
// (answers are short), so that one read takes any answer whole. After an
// answer longer than kResidentAnswer the pages it took are given back.
class AnswerRoom {
public:
    static constexpr size_t kSize = QZCallerReadOps::kMaxAnswer + 1;
    static constexpr size_t kResidentAnswer = 16384;

    ~AnswerRoom() {
        if (m_base != nullptr)
            ::munmap(m_base, kSize);
    }
    // Null when it cannot be mapped.
    char* Get() {
        if (m_base == nullptr) {
            void* const mapped =
                ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            m_base = mapped == MAP_FAILED ? nullptr : static_cast<char*>(mapped);
        }
        return m_base;
    }
    // After an answer of `size` bytes was taken from it.
    void Taken(size_t size) {
        if (m_base != nullptr && size > kResidentAnswer)
            ::madvise(m_base, std::min(size, kSize), MADV_DONTNEED);
    }

private:
    char* m_base = nullptr;
};
thread_local AnswerRoom t_answerRoom;

// Watches `reader`'s answer word for the answer to question `number` a
// moment (kAnswerWatch) before the receive sleeps for it, where the budget
// lets this thread watch and no other trip goes on: an answer that comes
// meanwhile is then taken without the sleep and the wake, and the reader's
// send wakes nobody. Whatever the word says, the answer is the one the
// socket gives.
void AwaitBriefly(State const& state, Reader const& reader, uint64_t number) {
    if (reader.answered == nullptr || state.trips.load(std::memory_order_relaxed) > 1)
        return;
    g_answerWatch.Spin(kAnswerWatch,
                       [&] { return reader.answered->load(std::memory_order_acquire) == number; });
}

// The answer to `question`, sent to `reader`, which is this trip's (busy).
// The results, the reader given back; or the reason it was lost, the reader
// still this trip's. Any other failure buries the reader and refuses the
// request.
Trip Receive(State& state, Reader const& reader, Question& question) {
    Trip trip;
    auto giveUp = [&](std::string const& reason) { GiveUp(state, reader, question.uid, reason); };
    char* const answer = t_answerRoom.Get();
    if (answer == nullptr)
        giveUp("no memory for the reader's answer");
    struct Taken {
        size_t size = 0;
        ~Taken() { t_answerRoom.Taken(size); }
    } taken;
    auto const callerEnded = [&] {
        pollfd watched{question.callerFd, POLLIN, 0};
        return question.callerFd >= 0 && ::poll(&watched, 1, 0) > 0 &&
               (watched.revents & POLLIN) != 0;
    };
    for (;;) {
        auto const left =
            std::chrono::duration_cast<std::chrono::milliseconds>(question.deadline - Clock::now())
                .count();
        if (left <= 0)
            giveUp("the reads of " + question.process + " did not end within the request's time");
        // MSG_TRUNC: the length of the whole message, also of one longer
        // than the room. With more than a slice of the request's time left,
        // the receive itself waits for the answer (a slice at most); the
        // caller's end is looked at only when none came in it. Else, and on
        // a socket without its slice, both are waited for at once.
        ssize_t got;
        if (reader.sliced && left > kAnswerSliceMs) {
            got = ::recv(reader.socket, answer, AnswerRoom::kSize, MSG_TRUNC);
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                if (callerEnded())
                    giveUp(question.process + " ended while it was read");
                continue;
            }
        } else {
            pollfd watched[2] = {{reader.socket, POLLIN, 0}, {question.callerFd, POLLIN, 0}};
            int const ready = ::poll(watched, question.callerFd >= 0 ? 2 : 1,
                                     static_cast<int>(std::min<long long>(left, INT_MAX)));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready < 0)
                giveUp("the reader of processes cannot be waited for (errno " +
                       std::to_string(errno) + ")");
            if (ready == 0)
                continue;
            if (watched[0].revents == 0 && (watched[1].revents & POLLIN) != 0)
                giveUp(question.process + " ended while it was read");
            do {
                got = ::recv(reader.socket, answer, AnswerRoom::kSize, MSG_TRUNC | MSG_DONTWAIT);
            } while (got < 0 && errno == EINTR);
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                continue;
        }
        if (got > 0)
            taken.size = std::min(static_cast<size_t>(got), AnswerRoom::kSize);
        // A reader that ended with the request unread resets the socket.
        if (got == 0 || (got < 0 && errno == ECONNRESET)) {
            trip.lost = "the reader of processes ended before its answer";
            return trip;
        }
        if (got < 0)
            giveUp("the reader's answer cannot be read (errno " + std::to_string(errno) + ")");
        size_t const size = static_cast<size_t>(got);
        uint64_t answered = 0;
        if (size <= QZCallerReadOps::kMaxAnswer &&
            QZCallerReadOps::AnswerNumber(answer, size, answered) && answered != question.number) {
            trip.lost = "the reader's answer is not the answer of its question";
            return trip;
        }
        if (size > QZCallerReadOps::kMaxAnswer ||
            !QZCallerReadOps::DecodeAnswer(answer, size, question.number, question.operations,
                                           trip.results))
            giveUp("the reader's answer is not one of its answers");
        std::lock_guard<std::mutex> hold(state.mutex);
        if (!Unbusy(state, reader) && state.started) {
            state.idle.push_back(reader);
            state.idle.back().idleSince = Clock::now();
        } else
            Bury(state, reader, question.uid);
        return trip;
    }
}

// The rest of a trip whose question `reader` has: the asking thread's work
// beside the reader's run, then the answer watched for a moment and taken
// (an answer waited out after the request, as an errand's end does, is
// taken by Receive alone).
Trip AwaitAnswer(State& state, Reader const& reader, Question& question) {
    RunMeanwhile(question);
    AwaitBriefly(state, reader, question.number);
    return Receive(state, reader, question);
}

// One trip of `question` to `reader`, which is this trip's (busy): the
// question sent, the rest as AwaitAnswer.
Trip Travel(State& state, Reader const& reader, Question& question) {
    if (!SendQuestion(reader, question)) {
        Trip trip;
        trip.lost = kNotTaken;
        return trip;
    }
    return AwaitAnswer(state, reader, question);
}

}  // namespace

std::string QZCallerReader::ProgramBesideImage() {
    char image[PATH_MAX + 1];
    ssize_t const length = ::readlink("/proc/self/exe", image, PATH_MAX);
    if (length <= 0)
        return std::string();
    std::string path(image, static_cast<size_t>(length));
    return path.substr(0, path.rfind('/') + 1) + kProgramName;
}

std::string QZCallerReader::Start(std::string const& program) {
    // Run with the daemon's rights: it may be changed only by whoever may
    // change the daemon's own image (whose folder it shares).
    struct stat file {};
    struct stat image {};
    if (::stat(program.c_str(), &file) != 0 || !S_ISREG(file.st_mode) ||
        ::access(program.c_str(), X_OK) != 0)
        return "[" + program + "] is no program that can be run";
    if (::stat("/proc/self/exe", &image) != 0 || file.st_uid != image.st_uid ||
        !XOnlyOwnerMayWrite(file))
        return "[" + program +
               "] is not a file of the daemon image's owner that only its owner "
               "may write";
    State& state = Readers();
    int const wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        CQZGOSODescriptorShortage::Note(errno);
        return "the readers cannot be watched (errno " + std::to_string(errno) + ")";
    }
    int error = 0;
    Reader reader = Spawn(program, error);
    if (reader.pid < 0) {
        ::close(wake);
        return "[" + program + "] cannot be started (errno " + std::to_string(error) + ")";
    }
    std::lock_guard<std::mutex> hold(state.mutex);
    state.program = program;
    state.started = true;
    state.stopped = false;
    reader.idleSince = Clock::now();
    state.idle.push_back(reader);
    if (state.watcher.joinable()) {
        // Started twice: the watcher of the first start watches on.
        ::close(wake);
        Changed(state);
        return std::string();
    }
    state.wake = wake;
    state.watcherEnds = false;
    try {
        state.watcher = std::thread(Watch, std::ref(state));
    } catch (std::system_error const& e) {
        state.started = false;
        state.idle.clear();
        Bury(state, reader, 0);
        ::close(state.wake);
        state.wake = -1;
        return std::string("the readers cannot be watched (") + e.what() + ")";
    }
    return std::string();
}

void QZCallerReader::Stop() {
    State& state = Readers();
    std::thread watcher;
    {
        std::lock_guard<std::mutex> hold(state.mutex);
        state.stopped = state.started || state.stopped;
        state.started = false;
        for (Reader& reader : state.idle)
            Bury(state, reader, 0);
        state.idle.clear();
        // A trip in progress sees its socket end and refuses its request.
        for (Reader const& reader : state.busy)
            SendKill(reader);
        SweepDying(state);
        // The watcher ends at its next look at the readers, which this
        // wakes: it waits for nothing else.
        state.watcherEnds = true;
        Changed(state);
        watcher = std::move(state.watcher);
    }
    if (watcher.joinable())
        watcher.join();
    std::lock_guard<std::mutex> hold(state.mutex);
    if (state.wake >= 0)
        ::close(state.wake);
    state.wake = -1;
}

bool QZCallerReader::Started() {
    State& state = Readers();
    std::lock_guard<std::mutex> hold(state.mutex);
    return state.started;
}

size_t QZCallerReader::Idle() {
    State& state = Readers();
    std::lock_guard<std::mutex> hold(state.mutex);
    return state.idle.size();
}

size_t QZCallerReader::Dying() {
    State& state = Readers();
    std::lock_guard<std::mutex> hold(state.mutex);
    SweepDying(state);
    return state.dying.size();
}

void QZCallerReader::EndSpareReaders() {
    State& state = Readers();
    std::lock_guard<std::mutex> hold(state.mutex);
    EndUnneeded(state, Clock::time_point::max());
    Changed(state);
}

namespace {

// What `of` gives of each idle reader, the one given back last at the end.
template <typename Of>
auto OfEachIdle(Of of) {
    State& state = Readers();
    std::lock_guard<std::mutex> hold(state.mutex);
    std::vector<decltype(of(state.idle.front()))> each;
    for (Reader const& reader : state.idle)
        each.push_back(of(reader));
    return each;
}

}  // namespace

std::vector<pid_t> QZCallerReader::IdlePids() {
    return OfEachIdle([](Reader const& reader) { return reader.pid; });
}

std::vector<uint64_t> QZCallerReader::IdleAnswerWords() {
    return OfEachIdle([](Reader const& reader) -> uint64_t {
        return reader.answered != nullptr ? reader.answered->load() : 0;
    });
}

void QZCallerReader::SetIdleLifeForTest(std::chrono::milliseconds life) {
    State& state = Readers();
    std::lock_guard<std::mutex> hold(state.mutex);
    state.idleLife = life;
    Changed(state);
}

// An errand's question, its reader and what its sending met.
struct QZCallerReader::Errand::Held {
    Question question;
    // Where no reader was started: the operations, run by Answer.
    std::optional<std::vector<QZCallerReadOps::Operation>> here;
    // The reader the question went to (busy), until the answer is taken.
    std::optional<Reader> reader;
    bool notTaken = false;       // that reader did not take the question
    std::exception_ptr failure;  // what sending raised, raised by Answer
    // Sending was refused a descriptor (CQZGOSODescriptorShortage): noted
    // again on Answer's thread, whose mark the request's check may have
    // cleared since.
    bool shortage = false;
    bool answered = false;  // Answer was called
};

QZCallerReader::Errand::Errand() : m_held(std::make_unique<Held>()) {}

QZCallerReader::Errand::~Errand() {
    if (!m_held->reader)
        return;
    // Untaken: the answer is waited for as a trip waits for it, and dropped.
    State& state = Readers();
    Reader const reader = *m_held->reader;
    try {
        if (m_held->notTaken || !Receive(state, reader, m_held->question).lost.empty())
            Drop(state, reader, m_held->question.uid);
    } catch (...) {
        // Buried already, or the daemon is stopping: nothing is owed.
    }
}

std::unique_ptr<QZCallerReader::Errand> QZCallerReader::AskAhead(
    std::vector<QZCallerReadOps::Operation> const& operations, CQZGOSOProcessPin const* caller) {
    std::unique_ptr<Errand> errand(new Errand());
    Errand::Held& held = *errand->m_held;
    Question& question = held.question;
    // What sending meets is told apart from what the thread met before.
    bool const shortBefore = CQZGOSODescriptorShortage::Seen();
    CQZGOSODescriptorShortage::Clear();
    struct Restore {
        Errand::Held& held;
        bool before;
        ~Restore() {
            held.shortage = CQZGOSODescriptorShortage::Seen();
            if (before)
                CQZGOSODescriptorShortage::Note(EMFILE);
        }
    } const restore{held, shortBefore};
    try {
        if (operations.size() > QZCallerReadOps::kMaxOperations)
            Fail("too many reads in one batch");
        QZSocketPeerProcess::Accepted const* serving = QZSocketPeerProcess::Serving();
        question.uid = serving != nullptr ? serving->uid : kNoUser;
        question.deadline = serving != nullptr && serving->deadline.time_since_epoch().count() != 0
                                ? serving->deadline
                                : Clock::now() + kDefaultWait;
        State& state = Readers();
        {
            std::lock_guard<std::mutex> hold(state.mutex);
            if (state.stopped)
                Fail("the daemon is stopping");
            if (!state.started) {
                held.here = operations;
                return errand;
            }
            auto const stuckOf = [&] {
                return static_cast<size_t>(
                    std::count_if(state.dying.begin(), state.dying.end(),
                                  [&](Killed const& k) { return k.uid == question.uid; }));
            };
            size_t stuck = stuckOf();
            // The watcher reaps them as they end; one that ended since is
            // counted out before the request is refused.
            if (serving != nullptr && stuck >= kStuckPerUser) {
                SweepDying(state);
                stuck = stuckOf();
            }
            if (serving != nullptr && stuck >= kStuckPerUser)
                Fail(std::to_string(stuck) + " earlier reads of processes of user " +
                     std::to_string(question.uid) + " have not ended");
            question.number = ++state.questions;
        }
        question.request = QZCallerReadOps::EncodeRequest(question.number, operations);
        question.operations = operations.size();
        question.process = operations.empty() ? std::string("a process")
                                              : "process " + std::to_string(operations.front().pid);
        question.callerFd = caller != nullptr ? caller->Pidfd() : -1;
        held.reader = TakeReader(state, question.uid, false);
        held.notTaken = !SendQuestion(*held.reader, question);
    } catch (...) {
        held.failure = std::current_exception();
    }
    return errand;
}

std::vector<QZCallerReadOps::Result> QZCallerReader::Answer(Errand& errand,
                                                            Meanwhile const& meanwhile) {
    Errand::Held& held = *errand.m_held;
    if (std::exchange(held.answered, true))
        Fail("the answer of an errand is taken once");
    if (held.shortage)
        CQZGOSODescriptorShortage::Note(EMFILE);
    if (held.failure)
        std::rethrow_exception(held.failure);
    Question& question = held.question;
    question.meanwhile = &meanwhile;
    if (held.here) {
        RunMeanwhile(question);
        std::vector<QZCallerReadOps::Result> results;
        for (QZCallerReadOps::Operation const& operation : *held.here)
            results.push_back(QZCallerReadOps::Run(operation));
        if (question.raised)
            std::rethrow_exception(question.raised);
        return results;
    }
    // A reader that ends before its answer (killed, or ended while idle)
    // or answers another question than this one is buried, and the question
    // goes to a new reader (not one idle, which may be ending as well): the
    // request is refused only when that one fails too.
    State& state = Readers();
    for (int attempt = 0;; ++attempt) {
        Reader reader;
        Trip trip;
        if (attempt == 0) {
            // The trip of the question sent ahead is this call's from now.
            reader = *std::exchange(held.reader, std::nullopt);
            if (held.notTaken) {
                trip.lost = kNotTaken;
            } else {
                trip = AwaitAnswer(state, reader, question);
            }
        } else {
            reader = TakeReader(state, question.uid, true);
            trip = Travel(state, reader, question);
        }
        if (trip.lost.empty()) {
            if (question.raised)
                std::rethrow_exception(question.raised);
            return std::move(trip.results);
        }
        if (attempt > 0)
            GiveUp(state, reader, question.uid, trip.lost);
        Drop(state, reader, question.uid);
    }
}

std::vector<QZCallerReadOps::Result> QZCallerReader::Ask(
    std::vector<QZCallerReadOps::Operation> const& operations, CQZGOSOProcessPin const* caller) {
    return Answer(*AskAhead(operations, caller));
}

std::unique_ptr<QZCallerReader::Errand> QZCallerReader::CodeAhead(
    std::vector<CodeOf> const& processes, CQZGOSOProcessPin const* caller) {
    std::vector<QZCallerReadOps::Operation> operations;
    for (CodeOf const& process : processes)
        operations.push_back({QZCallerReadOps::Kind::Code, process.pid, 0, 0, process.ownUser});
    return AskAhead(operations, caller);
}

std::vector<QZCallerReadOps::CodeFacts> QZCallerReader::CodeAnswer(Errand& errand,
                                                                   Meanwhile const& meanwhile) {
    std::vector<QZCallerReadOps::Result> const results = Answer(errand, meanwhile);
    std::vector<QZCallerReadOps::CodeFacts> facts;
    for (QZCallerReadOps::Result const& result : results) {
        QZCallerReadOps::Raise(result);
        facts.push_back(QZCallerReadOps::DecodeCode(result));
    }
    return facts;
}

std::vector<QZCallerReadOps::CodeFacts> QZCallerReader::Code(std::vector<CodeOf> const& processes,
                                                             CQZGOSOProcessPin const* caller) {
    return CodeAnswer(*CodeAhead(processes, caller));
}

CQZGOSOProcess::Script QZCallerReader::Script(int pid, CQZGOSOProcessPin const* caller) {
    QZCallerReadOps::Operation script{QZCallerReadOps::Kind::Script, pid};
    std::vector<QZCallerReadOps::Result> const results = Ask({script}, caller);
    QZCallerReadOps::Raise(results.front());
    return QZCallerReadOps::DecodeScript(results.front());
}

bool QZCallerReader::Maps(int pid, uint64_t device, uint64_t inode,
                          CQZGOSOProcessPin const* caller) {
    std::vector<QZCallerReadOps::Result> const results =
        Ask({{QZCallerReadOps::Kind::Maps, pid, device, inode}}, caller);
    QZCallerReadOps::Raise(results.front());
    return QZCallerReadOps::DecodeMaps(results.front());
}
