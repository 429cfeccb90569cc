#pragma once
// The daemon's reader processes: the reads of a calling process that can
// block on that process (QZCallerReadOps: its environment, command line,
// maps and map_files, and the stat of the files it maps, which may lie on
// a file system that hangs) are made in a standing reader process, so that
// a read that never ends costs that request and nothing else: the pool
// thread waits for the answer only until the request's deadline, or until
// the process read (the caller) ends; then the reader is killed, replaced
// by a new one at the next request, and the request refused
// (QZCallerReadFailed naming why). One round trip a batch of operations.
//
// Contract of a reader:
// - It is the program kProgramName beside the daemon's image, a file of the
//   image's owner that only its owner may write (whoever may change that
//   folder may change the daemon itself). It is started with posix_spawn,
//   never as a fork of the daemon (so it holds no copy of the daemon's
//   memory, secrets among them), with the daemon's user and capabilities,
//   which its reads need: another user's environment and maps need the
//   right to trace that user's processes, map_files CAP_SYS_ADMIN (or
//   CAP_CHECKPOINT_RESTORE), the stat of files in other users' folders the
//   right to search them. It gets the daemon's environment and standard
//   streams, the default signal dispositions and an empty signal mask, and
//   no other descriptor than its socket (descriptor 3), the kernel's walk
//   of a caller's areas (4 and 5) and its answer word (6), these two where
//   the daemon has them.
// - Requests and answers: the socket is one end of a SOCK_SEQPACKET pair;
//   a batch of at most kMaxOperations operations goes in as one message,
//   their results come back as one message (QZCallerReadOps), so a message
//   is whole or not there. Each question has a number of its own, which
//   its answer carries. The daemon keeps the other end and a pidfd of the
//   reader. A reader that was refused a descriptor tells so in its
//   result, and the daemon counts it as its own shortage.
// - It ends once the daemon's end of its socket is closed (the daemon
//   buried it, stopped or ended; a reader whose read waits in the kernel
//   ends when that read does) or when the daemon kills it. Not with the
//   parent death signal: that follows the thread that started the reader,
//   and pool threads hand readers to each other.
// - A reader serves one request at a time: a pool thread takes an idle one
//   (or starts one) for its trip and gives it back after a whole answer,
//   so several pool threads read at once through several readers. Idle
//   readers wait for the next trips, the one given back last taken first:
//   there are never more of them than the most pool threads that read at
//   once, besides those killed that have not ended yet. Those beyond the
//   kKeptIdle given back last end once idle for kIdleLife: a burst's
//   readers (and their descriptors in the daemon) do not stay.
// - One watcher thread, started and ended with the readers, is the only
//   one that ends idle readers. It waits on the pidfd of every reader and
//   on the socket of every reader idle for a whole kQuietLook, and is woken
//   whenever one is added or buried: a reader that ends while idle, or
//   sends what was not asked for, is buried and reaped at once, one killed
//   is reaped once it ends, with no trip needed, so none stays a zombie;
//   one that ends during a trip is marked and buried by that trip. A trip
//   that takes an idle reader and gives it back costs it nothing (no wake,
//   no look at the other readers); one that starts a reader, or buries one,
//   one write to wake it. While readers are busy or recently given back,
//   it looks at them again every kQuietLook. (A reader idle for less than a
//   look that sent what was not asked for meets it on its next trip: an
//   answer of another question passes the question to a new reader, as
//   below.)
// - An answer is one message of at most kMaxAnswer bytes, carries its
//   question's number and holds one result per operation asked. A reader
//   that ends before its answer (killed mid-question, or ended while idle)
//   or answers another question (one it answered twice) is buried, and the
//   question goes to a new reader; when that one fails too, the request is
//   refused. Anything else (a longer or malformed message)
//   refuses the request, and the reader is killed.
// - A killed reader may not end at once (a stat on a FUSE file system whose
//   server has taken the request waits out even SIGKILL): it is reaped once
//   it ends, and while a user's requests have kStuckPerUser of them not
//   ended, a further request of that user that needs a reader is refused at
//   once.
// - Stop (the daemon's end) kills every reader and ends the watcher (which
//   waits on nothing else than the readers and its wake-up); a trip then in
//   progress, and every later one, is refused ("the daemon is stopping").
//   Start and Stop run on the daemon's main thread; Ask on any.
// - Never started (tools, the tests of the components), the operations
//   run in the calling thread, with the same results.
// - Sanitized builds: the reader is this build's program, sanitized as the
//   daemon is; it leaves through its normal end (whose leak check finds
//   nothing held) or SIGKILL.
//
// The deadline and the user are those of the connection the thread serves
// (QZSocketPeerProcess::Serving); outside one, kDefaultWait from the trip's
// start and no user.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OSObjects/CQZGOSOProcess.h"
#include "QZCallerFacts/CKWDAuthExceptionBase.h"
#include "QZCallerFacts/QZCallerReadOps.h"

// A trip to a reader that gave no answer, naming why.
KWD_DECLARE_AUTH_EXCEPTION(QZCallerReadFailed);

class QZCallerReader {
public:
    static constexpr char kProgramName[] = "keyward-reader";
    // Where a reader finds the kernel's walk of a caller's areas that the
    // daemon loaded (QZCallerWalks::MappingsForReaders): its program and
    // its map, after its socket (3); not open where the daemon has none.
    static constexpr int kWalkProgram = 4;
    static constexpr int kWalkMap = 5;
    // Where a reader finds its answer word: a memfd of eight bytes (sealed
    // against a change of size) that it maps shared and into which it
    // writes the number of each question it answered, after the answer
    // went out (QZCallerReadOps::Serve); the asking thread watches it a
    // moment before it sleeps on the socket. Not open where the daemon
    // could make none.
    static constexpr int kAnswerWord = 6;
    static constexpr unsigned kStuckPerUser = 4;
    static constexpr std::chrono::seconds kDefaultWait{30};
    // The idle readers that stay however long idle, the life of the others
    // once idle, and how often the watcher looks again at readers it does
    // not watch through their sockets yet.
    static constexpr size_t kKeptIdle = 1;
    static constexpr std::chrono::seconds kIdleLife{30};
    static constexpr std::chrono::seconds kQuietLook{1};

    // Starts the readers from the program file at `program` (one reader
    // and the watcher are started at once); the reason it cannot (the file,
    // its start, or the watcher's) otherwise, and nothing is started.
    // Started again after Stop.
    static std::string Start(std::string const& program);
    // The reader program beside this process's own image.
    static std::string ProgramBesideImage();
    static void Stop();
    static bool Started();

    // The results of `operations` (at most kMaxOperations), one per
    // operation, from one trip to a reader; `caller` (may be null) is the
    // process whose end ends the trip. Failure: QZCallerReadFailed.
    static std::vector<QZCallerReadOps::Result> Ask(
        std::vector<QZCallerReadOps::Operation> const& operations, CQZGOSOProcessPin const* caller);

    // Work of the asking thread that needs no answer of the trip, given to
    // Answer: run once, in that thread, while the reader reads (after the
    // question went out, also when it then passes to a new reader; before
    // the operations where no reader was started), so that the two take the
    // time of the longer. What it raises is raised after the trip's results
    // came (the reader given back); a failed trip raises its own failure
    // instead, and one that fails before its question went out has not run
    // it.
    using Meanwhile = std::function<void()>;

    // Ask in two halves, so that the asking thread reads other facts while
    // the reader reads: AskAhead sends the question (a reader taken for it)
    // and Answer takes its results, Ask's. What sending met (a refusal, no
    // reader) is raised by Answer, where Ask would raise it, and a want of
    // a descriptor that sending met is noted again there (on Answer's
    // thread, CQZGOSODescriptorShortage), for a check that began between
    // the two halves has forgotten the marks before it; a reader that
    // did not take the question, or ended before its answer, is replaced
    // there as in Ask. Answer once an errand. An errand ended unanswered
    // (its request refused for another reason first) waits for its answer
    // as Answer would, within the request's time or until the caller ends,
    // and gives the reader back or buries it, raising nothing. An errand
    // is its thread's; it holds the caller's pidfd as given (the pin must
    // outlive it).
    class Errand {
    public:
        ~Errand();
        Errand(Errand const&) = delete;
        Errand& operator=(Errand const&) = delete;

    private:
        friend class QZCallerReader;
        struct Held;
        Errand();
        std::unique_ptr<Held> m_held;
    };
    static std::unique_ptr<Errand> AskAhead(
        std::vector<QZCallerReadOps::Operation> const& operations, CQZGOSOProcessPin const* caller);
    static std::vector<QZCallerReadOps::Result> Answer(Errand& errand,
                                                       Meanwhile const& meanwhile = Meanwhile());

    // The operations by kind, their failures raised (QZCallerReadOps::Raise).
    struct CodeOf {
        int pid = 0;
        std::optional<uid_t> ownUser = std::nullopt;
    };
    static std::vector<QZCallerReadOps::CodeFacts> Code(std::vector<CodeOf> const& processes,
                                                        CQZGOSOProcessPin const* caller);
    // Code in two halves (AskAhead, Answer).
    static std::unique_ptr<Errand> CodeAhead(std::vector<CodeOf> const& processes,
                                             CQZGOSOProcessPin const* caller);
    static std::vector<QZCallerReadOps::CodeFacts> CodeAnswer(
        Errand& errand, Meanwhile const& meanwhile = Meanwhile());
    // The script of shell `pid` (FindScript).
    static CQZGOSOProcess::Script Script(int pid, CQZGOSOProcessPin const* caller);
    static bool Maps(int pid, uint64_t device, uint64_t inode, CQZGOSOProcessPin const* caller);

    // Ends at once the idle readers beyond the kept ones, as their idle
    // life would: the daemon met a shortage of descriptors, and each holds
    // two of them (its socket and its pidfd) that a request may need.
    static void EndSpareReaders();

    // The readers idle now, and those killed that have not ended.
    static size_t Idle();
    static size_t Dying();
    // The pids of the idle readers, the one given back last at the end.
    static std::vector<pid_t> IdlePids();
    // The answer words of the idle readers, in the same order: the number of
    // the question each answered last (0: none yet, or it has no word).
    static std::vector<uint64_t> IdleAnswerWords();
    // Test hook: the life of idle readers beyond the kept ones (kIdleLife
    // until set).
    static void SetIdleLifeForTest(std::chrono::milliseconds life);
};
