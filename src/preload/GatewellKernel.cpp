// When and where the kernel's rules are laid (GatewellKernel.h).

#include "preload/GatewellKernel.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "preload/GatewellState.h"
#include "preload/RUXCC.h"

namespace gatewell {
namespace {

constexpr char kMsgNoKernelRules[] = "The command guard could not lay the kernel's rules.";

// Landlock's own question for its ABI (landlock_create_ruleset's flag).
constexpr unsigned kLandlockVersion = 1U << 0;
// The ABI from which landlock_restrict_self lays a domain on every thread
// of the process (LANDLOCK_RESTRICT_SELF_TSYNC).
constexpr int kTsyncAbi = 8;

// What the kernel offered when the library loaded, before any of the
// program's code ran. Plain storage: written once, by the constructor.
struct AtLoad {
    int landlockAbi = 0;
    bool seccomp = false;
    // The filters a thread of this process may show at an approved start,
    // the guard's own laid at load among them (kFiltersUnknown: not known).
    int allowedFilters = kFiltersUnknown;
    // Under the restricted-shell bit: the port of this host's password
    // provider, which reads a laying thread's filter chain from outside
    // the process and so confirms each lay for an approved start (0: it
    // does not; the count and the token decide alone).
    int layPort = 0;
};
AtLoad g_atLoad;

// The filters the guard laid on this thread since load (an exec form's lay
// stays when its start fails); a thread made since shows its maker's but
// counts none, and so is refused rather than trusted, and so does a thread
// whose vfork child laid and started (the count is the task's).
__attribute__((tls_model("initial-exec"))) thread_local TaskOwned<int> t_laid{};

// The filters the calling thread may show now.
int AllowedFilters() {
    return g_atLoad.allowedFilters == kFiltersUnknown ? kFiltersUnknown
                                                      : g_atLoad.allowedFilters + t_laid.Get();
}

// Landlock's scopes from this ABI on.
constexpr int kScopesAbi = 6;

// The provider finds its caller by the connection's descriptor in the table
// of the process's first thread, and a laying thread's table is its own:
// where the laying thread is not the first, another thread that kept the
// table asks the provider once the lay stood, naming the laying thread,
// which waits for the verdict meanwhile. One question, two threads.
struct LayQuestion {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
    enum Stage { kLaying, kLaid, kNotLaid, kJudged } stage = kLaying;
    int preloadType = 0;  // the answer's, whose filter the lay laid
    int allowed = 0;
    int tid = 0;      // the laying thread, once kLaid
    int refused = 0;  // the verdict, once kJudged: 0 or the errno
    void Tell(Stage now) {
        ::pthread_mutex_lock(&lock);
        stage = now;
        ::pthread_cond_broadcast(&changed);
        ::pthread_mutex_unlock(&lock);
    }
    Stage AwaitPast(Stage was) {
        ::pthread_mutex_lock(&lock);
        while (stage == was)
            ::pthread_cond_wait(&changed, &lock);
        Stage const now = stage;
        ::pthread_mutex_unlock(&lock);
        return now;
    }
    // On the laying thread, once its lay ended (`failed`, its errno or 0):
    // the verdict (0 or the errno), told by the asking thread.
    int Laid(int failed) {
        tid = static_cast<int>(::syscall(SYS_gettid));
        Tell(failed == 0 ? kLaid : kNotLaid);
        if (failed != 0)
            return 0;
        AwaitPast(kLaid);
        return refused;
    }
    // On the asking thread.
    void Ask();
};

// A spawn's start on a thread of its own, which lays and makes the spawn;
// the thread that asked for the start asks the provider (`question`, where
// it is asked).
struct Job {
    KernelRules const* rules;
    int allowed;
    int (*start)(void*);
    void* context;
    int result;
    LayQuestion* question;
};

// The message of a lay for an approved start that failed, and the errno
// the start is refused with: a domain laid that does not refuse what it
// must was widened or answered by another, as a filter laid after the
// shell started would.
int ReportedLayFailure(int failed) {
    if (failed == kDomainUnseen) {
        Report(kMsgForeignFilter);
        return EACCES;
    }
    Report(kMsgNoKernelRules, failed);
    return failed;
}

// The marker by which this host's password provider says, from its start,
// that it reads filter chains, and at which port it is asked: the port and
// a line end, in a file of root's that no one else may change, in a folder
// of root's that no one else may change.
constexpr char kLayMarkerFolder[] = "/run";
constexpr char kLayMarker[] = "/run/keyward.guard";
constexpr int kMostPort = 65535;

// The provider's port the marker names; 0 where there is no such marker.
// Read at load, before any of the program's code runs: no filter of the
// user's can answer it for the marker, and no later answer changes it.
int LayMarkerPort() {
    Inside const inside;
    int const saved = errno;
    struct stat folder {};
    struct stat file {};
    char text[16] = {};
    int port = 0;
    int const fd = static_cast<int>(
        ::syscall(SYS_openat, AT_FDCWD, kLayMarker, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
    if (fd >= 0 && ::stat(kLayMarkerFolder, &folder) == 0 && folder.st_uid == 0 &&
        (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0 && ::fstat(fd, &file) == 0 &&
        S_ISREG(file.st_mode) && file.st_uid == 0 && (file.st_mode & (S_IWGRP | S_IWOTH)) == 0) {
        ssize_t const got = ::pread(fd, text, sizeof text - 1, 0);
        char* end = nullptr;
        long const value = got > 1 ? std::strtol(text, &end, 10) : 0;
        if (end != nullptr && end == text + got - 1 && *end == '\n' && text[0] != '-' &&
            value > 0 && value <= kMostPort)
            port = static_cast<int>(value);
    }
    if (fd >= 0)
        ::close(fd);
    errno = saved;
    return port;
}

// RUXCC_ConfirmLay's verdict where no answer came.
constexpr int kLayUnanswered = -1;

// After a lay for an approved start of `preloadType` that stood on the
// calling thread: where this host's provider reads filter chains, its
// reading decides: the guard's filter newest in a chain of `allowed` and
// the guard's goes on; a chain that is not, one it cannot read (which
// proves nothing: a thread of the user's can make the chain unreadable),
// and no answer at all (which a filter of the user's could make by
// answering the connection's calls), refuse the start (RUXPL023E; no
// answer RUXPL025E, which names the marker and the remedy): 0, or EACCES.
// Asked with every signal
// held, so that no handler runs on the thread between the reading and the
// start, and a filter's trap ends the process.
bool LaysConfirmed() {
    return g_atLoad.layPort != 0 && g_atLoad.seccomp;
}

// The same for the lay of thread `tid` of this process, asked from the
// calling thread.
int ConfirmedLay(int preloadType, int allowed, int tid) {
    if (!LaysConfirmed())
        return 0;
    Witness const witness;
    int const verdict = RUXCC_ConfirmLay(g_atLoad.layPort, tid, preloadType, allowed + 1);
    Log(1, "The provider's reading of the lay: %d.\n", verdict);
    if (verdict == 0)
        return 0;
    // No answer: most often a marker outlived its daemon (killed), and the
    // port it names has no provider now, or another's listener.
    Report(verdict == kLayUnanswered ? kMsgLayUnanswered : kMsgForeignFilter);
    return EACCES;
}

int ConfirmedLay(int preloadType, int allowed) {
    return ConfirmedLay(preloadType, allowed, static_cast<int>(::syscall(SYS_gettid)));
}

void LayQuestion::Ask() {
    if (AwaitPast(kLaying) != kLaid)
        return;
    refused = ConfirmedLay(preloadType, allowed, tid);
    Tell(kJudged);
}

void* AskForLay(void* data) {
    Inside const inside;
    static_cast<LayQuestion*>(data)->Ask();
    return nullptr;
}

void* RunJob(void* data) {
    auto* job = static_cast<Job*>(data);
    Inside const inside;
    int const failed = LayKernelRules(*job->rules, job->allowed, false, false);
    int const refused = job->question != nullptr ? job->question->Laid(failed) : 0;
    job->result = failed != 0    ? ReportedLayFailure(failed)
                  : refused != 0 ? refused
                                 : job->start(job->context);
    return nullptr;
}

// While one lives, the process is not dumpable (where it was): no other
// process of the user's reaches what a lay holds (pidfd_getfd of its
// ruleset, process_vm_readv, /proc/PID/fd and mem, a tracer's attach).
// Threads of the process are not kept out.
class NotDumpable {
public:
    NotDumpable() : m_was(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 1) {
        if (m_was)
            ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    }
    ~NotDumpable() {
        if (m_was)
            ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
    }
    NotDumpable(NotDumpable const&) = delete;
    NotDumpable& operator=(NotDumpable const&) = delete;

private:
    bool m_was;
};

// Whether an approved start may be made from the calling thread: no filter
// on it but those the restricted shell started under and the guard's own,
// counted.
bool NoForeignFilter(int allowed) {
    int const now = ReadThreadStatus().filters;
    if (allowed >= 0 && now >= 0 && now <= allowed)
        return true;
    Log(1, "Seccomp filters on the thread: %d, allowed: %d.\n", now, allowed);
    Report(kMsgForeignFilter);
    return false;
}

}  // namespace

KernelRules KernelRulesOf(CommandRules const& rules) {
    KernelRules kernel;
    FilterShape const shape = FilterShapeOf(rules.preloadType, false);
    kernel.noExec = shape.noExec;
    if ((rules.preloadType & kRestrictedShell) != 0)
        return kernel;
    kernel.installTree = shape.installTree;
    kernel.writablePaths = shape.writablePaths;
    // Without both lists every change is refused.
    bool const lists = rules.hasAllow && rules.hasDeny;
    kernel.allow = lists ? rules.allow.c_str() : "";
    kernel.deny = lists ? rules.deny.c_str() : "";
    return kernel;
}

KernelRules AnswersKernelRules(CommandRules const& rules) {
    KernelRules kernel = KernelRulesOf(rules);
    kernel.scopes =
        (rules.preloadType & kRestrictedShell) != 0 && g_atLoad.landlockAbi >= kScopesAbi;
    return kernel;
}

int LandlockAbi() {
    long const abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, kLandlockVersion);
    return abi > 0 ? static_cast<int>(abi) : 0;
}

int LayKernelRules(KernelRules const& rules, int allowed, bool everyThread, bool firstByMode) {
    if (!rules.Any())
        return 0;
    Inside const inside;
    // The descriptors the lay opens and lays through are this thread's
    // alone from here: no other thread, and no task that shares the
    // process's descriptors, can put another file in their place. (A
    // filter that answered this without doing it is counted below.)
    if (::syscall(SYS_unshare, CLONE_FILES) != 0)
        return errno;
    Witness const witness;
    // From here no tracer attaches; one that holds the thread already
    // could answer the lay's calls and let go before its last look.
    NotDumpable const hidden;
    if (ReadThreadStatus().traced) {
        Log(1, "The thread is traced when its lay begins.\n");
        return EPERM;
    }
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return errno;
    int const abi = g_atLoad.landlockAbi;
    Log(1, "Laying the kernel's rules (Landlock ABI %d).\n", abi);
    // The guard's filter first: from here no filter reaches this thread
    // but by its own calls (one laid on every thread from a thread without
    // it fails). It must be seen to be the thread's newest, by its token:
    // a filter laid before it that answered its lay as made, without
    // making it, cannot give the token's answers.
    if (g_atLoad.seccomp) {
        FilterToken token{};
        if (!DrawToken(token))
            return EPERM;
        if (int const failed = LayFilter(rules, abi == 0, token); failed != 0)
            return failed;
        if (!FilterShows(token)) {
            Log(1, "The guard's filter is not the thread's newest.\n");
            return EPERM;
        }
    }
    if (abi > 0)
        if (int const failed = LayDomain(rules, abi, TraceFolder(), everyThread); failed != 0)
            return failed;
    ThreadStatus const status = ReadThreadStatus();
    int const expected = allowed >= 0 && g_atLoad.seccomp ? allowed + 1 : allowed;
    bool const counted =
        expected >= 0 && (status.filters == expected ||
                          (firstByMode && expected == 1 && status.filters == kFiltersUncounted));
    bool const alone = !everyThread || abi == 0 || abi >= kTsyncAbi || status.threads == 1;
    // A tracer could have answered the Landlock calls as made.
    if (!counted || !status.noNewPrivs || !alone || status.traced) {
        Log(1, "After the lay: filters %d (%d expected), threads %d, traced %d.\n", status.filters,
            expected, status.threads, status.traced ? 1 : 0);
        return EPERM;
    }
    t_laid.Get() += g_atLoad.seccomp ? 1 : 0;
    return 0;
}

void LayOwnKernelRules() {
    g_atLoad.landlockAbi = LandlockAbi();
    g_atLoad.seccomp = ::prctl(PR_GET_SECCOMP, 0, 0, 0, 0) >= 0;
    int const found = ReadThreadStatus().filters;
    int const handed = HandedFilters();
    // A kernel before 5.9 shows a count only where there is no filter.
    int const known = found == kFiltersUncounted ? kFiltersUnknown : found;
    g_atLoad.allowedFilters =
        known == kFiltersUnknown || handed < 0 ? known : std::min(known, handed);
    if (g_atLoad.seccomp && IsRestrictedShellRestrictionEnabled(ShellPreloadType()))
        g_atLoad.layPort = LayMarkerPort();
    if (KernelRulesLaid())
        return;
    // A program whose rules the kernel offers to hold does not run without
    // them.
    if (int const failed = LayKernelRules(KernelRulesOf(OwnRules()), known, false, known == 0);
        failed != 0) {
        Report(kMsgNoKernelRules, failed == kDomainUnseen ? EPERM : failed);
        ::_exit(126);
    }
    if (g_atLoad.allowedFilters != kFiltersUnknown)
        g_atLoad.allowedFilters += t_laid.Get();
    t_laid.Get() = 0;
}

std::string FiltersHandedTo(CommandRules const& rules) {
    int const allowed = AllowedFilters();
    if (!IsRestrictedShellRestrictionEnabled(ShellPreloadType()) || allowed == kFiltersUnknown)
        return "";
    int const laid = AnswersKernelRules(rules).Any() && g_atLoad.seccomp ? 1 : 0;
    return std::to_string(allowed + laid);
}

int StartUnderKernelRules(CommandRules const& rules, bool spawn, int (*start)(void*),
                          void* context) {
    if (!IsRestrictedShellRestrictionEnabled(ShellPreloadType()))
        return start(context);
    int const allowed = AllowedFilters();
    if (!NoForeignFilter(allowed)) {
        errno = EACCES;
        return spawn ? EACCES : -1;
    }
    KernelRules const kernel = AnswersKernelRules(rules);
    if (!kernel.Any())
        return start(context);
    LayQuestion question;
    question.preloadType = rules.preloadType;
    question.allowed = allowed;
    if (!spawn) {
        // The first thread asks for its own lay; another has a thread that
        // keeps its table ask for it.
        bool const helped = LaysConfirmed() && ::syscall(SYS_gettid) != ::getpid();
        pthread_t asker{};
        if (helped)
            if (int const failed = ::pthread_create(&asker, nullptr, AskForLay, &question);
                failed != 0) {
                errno = failed;
                return -1;
            }
        int const failed = LayKernelRules(kernel, allowed, true, false);
        int const refused = helped        ? question.Laid(failed)
                            : failed == 0 ? ConfirmedLay(rules.preloadType, allowed)
                                          : 0;
        if (helped)
            ::pthread_join(asker, nullptr);
        if (failed != 0) {
            errno = ReportedLayFailure(failed);
            return -1;
        }
        if (refused != 0) {
            errno = refused;
            return -1;
        }
        return start(context);
    }
    // The spawn's child takes the rules of the thread that makes it.
    Job job{&kernel, allowed, start, context, 0, LaysConfirmed() ? &question : nullptr};
    pthread_t thread{};
    if (int const failed = ::pthread_create(&thread, nullptr, RunJob, &job); failed != 0)
        return failed;
    if (job.question != nullptr)
        question.Ask();
    ::pthread_join(thread, nullptr);
    return job.result;
}

}  // namespace gatewell
