#include "Keyward/KWDAncestry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <mutex>

#include "OSObjects/CQZGOSOProcess.h"
#include "QZCallerFacts/QZAuthLog.h"
#include "QZCallerFacts/QZCallerWalks.h"
#include "QZCallerFacts/QZProcessEvents.h"
#include "QZCallerFacts/QZSocketPeerProcess.h"

namespace {

constexpr char kUnit[] = "Keyward/Keyward/KWDAncestry";
constexpr char const* kStatic = kKWDAuthStaticClass;
constexpr char kClientName[] = "qorlincmd";
constexpr int kSubshellLevels = 8;

// The command-line client where the install rules put it.
#ifdef KEYWARD_INSTALLED_QORLINCMD
constexpr char kInstalledClient[] = KEYWARD_INSTALLED_QORLINCMD;
#else
constexpr char kInstalledClient[] = "/usr/local/bin/qorlincmd";
#endif

std::mutex g_clientLock;
std::string g_configuredClient;

std::string ConfiguredClient() {
    std::lock_guard<std::mutex> hold(g_clientLock);
    return g_configuredClient;
}

// The command-line client installed beside the running daemon.
std::string ClientBesideDaemon() {
    char self[PATH_MAX + 1];
    ssize_t const length = ::readlink("/proc/self/exe", self, PATH_MAX);
    if (length <= 0)
        return std::string();
    std::string path(self, static_cast<size_t>(length));
    size_t const slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1) + kClientName;
}

bool SameFile(struct stat const& a, std::string const& path) {
    struct stat b {};
    return !path.empty() && ::stat(path.c_str(), &b) == 0 && S_ISREG(b.st_mode) &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the parent's program is in place, not still being started: the
// connector tells of an exec only once the new program is set up and a
// tracer that asked for it has seen the exec, while the parent shows that
// program's image and name before (which is what a child may wait for
// before it asks). Looked at once, in the confirmation, before its look at
// the events: an exec that is seen neither being set up nor held here has
// told the connector by then (but for the kernel's few last steps), and one
// under way during the walk is still under way here or told.
bool ProgramIsInPlace(int child, int parent, std::string& reason) {
    using Start = CQZGOSOProcess::ProgramStart;
    Start start = Start::SetUp;
    try {
        start = CQZGOSOProcess::GetProgramStart(parent);
    } catch (CQZGException const& e) {
        reason = KWDUnreadableFact("program", parent, e);
        return false;
    }
    if (start == Start::SetUp)
        return true;
    reason = "process [" + std::to_string(parent) +
             "] started another program after it forked process [" + std::to_string(child) +
             (start == Start::BeingSetUp ? "] (the program is still being started)"
                                         : "] (or may have: it is held by its tracer)");
    return false;
}

// The refusal of a caller whose facts span lost events: its own text, so
// that a host too busy for the daemon's queue is told from an attack.
[[noreturn]] void RaiseEventsLost(int child, std::string const& reason) {
    KWD_AUTH_RAISE(CKWDKeywardProcessEventsLost, kStatic, -1,
                   "335E The processes above process [%d] cannot be judged: process events were "
                   "lost while they ran (%s). Ask again.",
                   child, reason.c_str());
}

}  // namespace

std::string KWDUnreadableFact(char const* fact, int pid, CQZGException const& error) {
    return std::string("the ") + fact + " of process [" + std::to_string(pid) +
           "] cannot be read: " + error.GetMessage();
}

int KWDCountedParent(int child, std::string& reason, bool* lost, CQZGOSOProcessPin const* pinned,
                     QZProcessEvents::Look look, bool* byLineage) {
    if (lost != nullptr)
        *lost = false;
    if (byLineage != nullptr)
        *byLineage = false;
    int parent = -1;
    // A first look takes the parent the kernel told with the pin's uids
    // where it did (the lock file's check): KWDConfirmCountedParent reads it
    // again once the parent's facts are read.
    bool const told = pinned != nullptr && pinned->Pid() == child &&
                      look == QZProcessEvents::Look::kAheadOfConfirmation &&
                      pinned->ToldParentPid() >= 0;
    try {
        parent = told ? pinned->ToldParentPid()
                 : pinned != nullptr && pinned->Pid() == child
                     ? pinned->ParentPid()
                     : CQZGOSOProcess::GetProcessParentPid(child);
    } catch (CQZGException const& e) {
        reason = KWDUnreadableFact("parent", child, e);
        return -1;
    }
    if (parent <= 1) {
        reason = "process [" + std::to_string(child) + "] is orphaned (its parent is init)";
        return -1;
    }
    if (QZProcessEvents::Daemon().ParentCounts(child, parent, reason, lost, look))
        return parent;
    if (byLineage == nullptr || pinned == nullptr || pinned->Pid() != child ||
        (lost != nullptr && *lost))
        return -1;
    std::string seen;
    if (!QZProcessEvents::Daemon().ForkedBeforeRecord(child, parent, seen)) {
        if (!seen.empty())
            reason = seen;
        return -1;
    }
    if (std::string const why = QZCallerWalks::Unavailable(); !why.empty()) {
        reason +=
            "; the kernel's walk that would tell its parent's programs is not loaded (" + why + ")";
        return -1;
    }
    QZ_AUTH_TRACE(kStatic,
                  "The fork of process [%d] came before the daemon followed process events: its "
                  "parent [%d] counts only where the kernel's count of its execs tells it ran no "
                  "other program since",
                  child, parent);
    *byLineage = true;
    return parent;
}

int KWDRequireCountedParent(int child, CQZGOSOProcessPin const* pinned, bool* byLineage) {
    std::string reason;
    bool lost = false;
    int const parent = KWDCountedParent(child, reason, &lost, pinned,
                                        QZProcessEvents::Look::kEveryEvent, byLineage);
    if (parent < 0 && lost)
        RaiseEventsLost(child, reason);
    if (parent < 0)
        KWD_AUTH_RAISE(CKWDKeywardParentNotCounted, kStatic, -1,
                       "The facts of the parent of process [%d] do not count: %s", child,
                       reason.c_str());
    return parent;
}

void KWDConfirmCountedParent(int child, int parent, CQZGOSOProcessPin const* pinned,
                             bool byLineage) {
    // The last of the parent's facts, before the look that tells it is
    // still the same process (the parent of the child).
    if (std::string const foreign = QZSocketPeerProcess::ForeignUserNamespace(parent);
        !foreign.empty())
        KWD_AUTH_RAISE(CKWDKeywardParentNotCounted, kStatic, -1,
                       "The facts of the parent [%d] of process [%d] do not count: %s", parent,
                       child, foreign.c_str());
    std::string reason;
    bool lost = false;
    bool nowByLineage = false;
    int const now = ProgramIsInPlace(child, parent, reason)
                        ? KWDCountedParent(child, reason, &lost, pinned,
                                           QZProcessEvents::Look::kEveryEvent, &nowByLineage)
                        : -1;
    if (now < 0 && lost)
        RaiseEventsLost(child, reason);
    if (now == parent && nowByLineage && !byLineage)
        KWD_AUTH_RAISE(CKWDKeywardParentNotCounted, kStatic, -1,
                       "The parent [%d] of process [%d] changed while it was read: the record "
                       "of process events no longer holds the fork it counted by",
                       parent, child);
    if (now != parent)
        KWD_AUTH_RAISE(CKWDKeywardParentNotCounted, kStatic, -1,
                       "The parent [%d] of process [%d] changed while it was read: %s", parent,
                       child, now < 0 ? reason.c_str() : "another parent");
}

void KWDConfirmLineage(int child, int parent,
                       std::optional<QZCallerWalks::Lineage> const& lineage) {
    // Adopted orphans go to a child subreaper or the init of a pid
    // namespace: there the counts of another process's child may match (a
    // subreaper that runs the script after its child, which ran one program
    // and forked the client, ended).
    char const* const why =
        !lineage ? "the kernel's walk of its table did not tell its parent's count of execs"
        : lineage->parent != parent ? "its parent is another process now"
        : lineage->subreaper || lineage->subreaperAbove
            ? "its parent is a child subreaper, or a process above it is one, and may have "
              "adopted it"
        : lineage->forkedUnderSubreaper
            ? "it was forked under a child subreaper, which may have adopted it and cleared "
              "its flag since"
        : lineage->namespaceInit ? "its parent is the init of its pid namespace, which adopts "
                                   "orphans"
        : !lineage->sameProgram  ? "its parent started another program after it forked it (the "
                                   "kernel's counts of its execs differ)"
                                 : nullptr;
    if (why != nullptr)
        KWD_AUTH_RAISE(CKWDKeywardParentNotCounted, kStatic, -1,
                       "The facts of the parent [%d] of process [%d], whose fork came before the "
                       "daemon followed process events, do not count: %s",
                       parent, child, why);
    QZ_AUTH_TRACE(kStatic,
                  "Process [%d] ran no other program since it forked process [%d] (the kernel's "
                  "counts of its execs)",
                  parent, child);
}

int KWDScriptShellOf(int process, std::vector<std::pair<int, int>>& steps) {
    // A subshell's own subshells are walked too, a few levels at most.
    for (int level = 0; level < kSubshellLevels; ++level) {
        if (!QZProcessEvents::Daemon().RunsWhatItWasForkedWith(process))
            break;
        std::string reason;
        int const parent = KWDCountedParent(process, reason);
        if (parent < 0) {
            QZ_AUTH_TRACE(kStatic, "Subshell [%d] stands for itself: %s", process, reason.c_str());
            break;
        }
        QZ_AUTH_TRACE(kStatic, "Process [%d] is a subshell of process [%d]", process, parent);
        steps.emplace_back(process, parent);
        process = parent;
    }
    return process;
}

void KWDRequireInstalledClient(int pid) {
    struct stat running {};
    std::string const image = "/proc/" + std::to_string(pid) + "/exe";
    if (::stat(image.c_str(), &running) != 0)
        KWD_AUTH_RAISE(CKWDKeywardNotInstalledClient, kStatic, -1,
                       "The program of command-line process [%d] cannot be read", pid);
    std::string const beside = ClientBesideDaemon();
    std::string const configured = ConfiguredClient();
    std::string const installed = kInstalledClient;
    if (SameFile(running, beside) || SameFile(running, installed) || SameFile(running, configured))
        return;
    // The reason names the files as they are on this host: the one the link
    // beside the daemon leads to (an install with another prefix puts the
    // client there), and the build's own prefix only where a client is there.
    std::string trusted = beside;
    char resolved[PATH_MAX] = {};
    if (!beside.empty() && ::realpath(beside.c_str(), resolved) != nullptr && beside != resolved)
        trusted += std::string(" (") + resolved + ")";
    struct stat present {};
    if (::stat(installed.c_str(), &present) == 0 && !SameFile(present, beside))
        trusted += ", " + installed;
    if (!configured.empty())
        trusted += ", " + configured;
    KWD_AUTH_RAISE(CKWDKeywardNotInstalledClient, kStatic, -1,
                   "Process [%d] sent a command-line request but is not the installed %s: the "
                   "trusted clients are %s (the key InstalledCLIClient of basic_keyward.conf "
                   "names one more)",
                   pid, kClientName, trusted.c_str());
}

void KWDSetInstalledClientPath(std::string const& path) {
    std::lock_guard<std::mutex> hold(g_clientLock);
    g_configuredClient = path;
}
