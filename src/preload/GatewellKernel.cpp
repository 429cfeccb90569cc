// When and where the kernel's rules are laid (GatewellKernel.h).

#include "preload/GatewellKernel.h"

#include <pthread.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "preload/GatewellExec.h"
#include "preload/GatewellState.h"

namespace gatewell {
namespace {

constexpr char kMsgNoKernelRules[] = "The command guard could not lay the kernel's rules.";

// Landlock's own question for its ABI (landlock_create_ruleset's flag).
constexpr unsigned kLandlockVersion = 1U << 0;

// What the kernel offered when the library loaded, before any of the
// program's code ran. Plain storage: written once, by the constructor.
struct AtLoad {
    int landlockAbi = 0;
    bool seccomp = false;
    // The filters a thread of this process may show at an approved start,
    // the guard's own laid at load among them (kFiltersUnknown: not known).
    int allowedFilters = kFiltersUnknown;
};
AtLoad g_atLoad;

// The filters the guard laid on this thread since load (an exec form's lay
// stays when its start fails); a thread made since shows its maker's but
// counts none, and so is refused rather than trusted.
__attribute__((tls_model("initial-exec"))) thread_local int t_laid = 0;

// The filters the calling thread may show now.
int AllowedFilters() {
    return g_atLoad.allowedFilters == kFiltersUnknown ? kFiltersUnknown
                                                      : g_atLoad.allowedFilters + t_laid;
}

// Whether a filter is on the thread now that was not before the lay. Where
// the count could not be read before, it cannot be told and the lay stands:
// that is at load only (a process without /proc), as an approved start is
// refused first on such a thread.
bool FilterAdded(int before, int after) {
    if (before == kFiltersUnknown)
        return true;
    // A kernel that shows no count shows a first filter by its mode only.
    return after == kFiltersUnknown ? before == 0 : after == before + 1;
}

struct Job {
    KernelRules const* rules;
    int (*start)(void*);
    void* context;
    int result;
};

void* RunJob(void* data) {
    auto* job = static_cast<Job*>(data);
    Inside const inside;
    int const failed = LayKernelRules(*job->rules);
    if (failed != 0)
        Report(kMsgNoKernelRules, failed);
    job->result = failed != 0 ? failed : job->start(job->context);
    return nullptr;
}

// Whether an approved start may be made from the calling thread: no filter
// on it but those the restricted shell started under and the guard's own.
bool NoForeignFilter() {
    int const allowed = AllowedFilters();
    int const now = ThreadFilters();
    if (allowed != kFiltersUnknown && now != kFiltersUnknown && now <= allowed)
        return true;
    Log(1, "Seccomp filters on the thread: %d, allowed: %d.\n", now, allowed);
    Report(kMsgForeignFilter);
    return false;
}

}  // namespace

KernelRules KernelRulesOf(CommandRules const& rules) {
    KernelRules kernel;
    int const type = rules.preloadType;
    kernel.noExec = (type & kNoExec) != 0;
    if ((type & kRestrictedShell) != 0)
        return kernel;
    kernel.installTree = (type & kExtendedProtection) != 0;
    kernel.writablePaths = (type & kWritablePath) != 0;
    // Without both lists every change is refused.
    bool const lists = rules.hasAllow && rules.hasDeny;
    kernel.allow = lists ? rules.allow.c_str() : "";
    kernel.deny = lists ? rules.deny.c_str() : "";
    return kernel;
}

int LandlockAbi() {
    long const abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, kLandlockVersion);
    return abi > 0 ? static_cast<int>(abi) : 0;
}

int LayKernelRules(KernelRules const& rules) {
    if (!rules.Any())
        return 0;
    Inside const inside;
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return errno;
    int const abi = g_atLoad.landlockAbi;
    Log(1, "Laying the kernel's rules (Landlock ABI %d).\n", abi);
    if (abi > 0)
        if (int const failed = LayDomain(rules, abi, TraceFolder()); failed != 0)
            return failed;
    // A kernel built without seccomp offers no filter: nothing to lay.
    if (!g_atLoad.seccomp)
        return 0;
    int const before = ThreadFilters();
    if (int const failed = LayFilter(rules, abi == 0); failed != 0)
        return failed;
    if (!FilterAdded(before, ThreadFilters()))
        return EPERM;
    ++t_laid;
    return 0;
}

void LayOwnKernelRules() {
    g_atLoad.landlockAbi = LandlockAbi();
    g_atLoad.seccomp = ::prctl(PR_GET_SECCOMP, 0, 0, 0, 0) >= 0;
    int const found = ThreadFilters();
    int const handed = HandedFilters();
    g_atLoad.allowedFilters =
        found == kFiltersUnknown || handed < 0 ? found : std::min(found, handed);
    if (KernelRulesLaid())
        return;
    // A program whose rules the kernel offers to hold does not run without
    // them.
    if (int const failed = LayKernelRules(KernelRulesOf(OwnRules())); failed != 0) {
        Report(kMsgNoKernelRules, failed);
        ::_exit(126);
    }
    if (g_atLoad.allowedFilters != kFiltersUnknown)
        g_atLoad.allowedFilters += t_laid;
    t_laid = 0;
}

std::string FiltersHandedTo(CommandRules const& rules) {
    int const allowed = AllowedFilters();
    if (!IsRestrictedShellRestrictionEnabled(ShellPreloadType()) || allowed == kFiltersUnknown)
        return "";
    int const laid = KernelRulesOf(rules).Any() && g_atLoad.seccomp ? 1 : 0;
    return std::to_string(allowed + laid);
}

int StartUnderKernelRules(CommandRules const& rules, bool spawn, int (*start)(void*),
                          void* context) {
    if (!IsRestrictedShellRestrictionEnabled(ShellPreloadType()))
        return start(context);
    if (!NoForeignFilter()) {
        errno = EACCES;
        return spawn ? EACCES : -1;
    }
    KernelRules const kernel = KernelRulesOf(rules);
    if (!kernel.Any())
        return start(context);
    Job job{&kernel, start, context, 0};
    if (!spawn) {
        if (int const failed = LayKernelRules(kernel); failed != 0) {
            Report(kMsgNoKernelRules, failed);
            errno = failed;
            return -1;
        }
        return start(context);
    }
    // The spawn's child takes the rules of the thread that makes it.
    pthread_t thread{};
    if (int const failed = ::pthread_create(&thread, nullptr, RunJob, &job); failed != 0)
        return failed;
    ::pthread_join(thread, nullptr);
    return job.result;
}

}  // namespace gatewell
