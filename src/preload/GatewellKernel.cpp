// When and where the kernel's rules are laid (GatewellKernel.h).

#include "preload/GatewellKernel.h"

#include <pthread.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "preload/GatewellExec.h"
#include "preload/GatewellState.h"

extern char** environ;

namespace gatewell {
namespace {

constexpr char kMsgNoKernelRules[] = "The command guard could not lay the kernel's rules.";

// Landlock's own question for its ABI (landlock_create_ruleset's flag).
constexpr unsigned kLandlockVersion = 1U << 0;

// The value of `name` in `env`, or null.
char const* Value(char* const* env, char const* name) {
    size_t const length = std::strlen(name);
    for (; env != nullptr && *env != nullptr; ++env)
        if (std::strncmp(*env, name, length) == 0 && (*env)[length] == '=')
            return *env + length + 1;
    return nullptr;
}

// The folder of the guard's trace in a program of environment `env`, or
// null when it traces nothing.
char const* TraceFolder(char* const* env) {
    char const* level = Value(env, "PRELOAD_TRACE");
    char const* folder = Value(env, "PRELOAD_FILE_PATH");
    return level != nullptr && std::atoi(level) > 0 && folder != nullptr && *folder != '\0'
               ? folder
               : nullptr;
}

struct Job {
    KernelRules const* rules;
    char const* traceFolder;
    int (*start)(void*);
    void* context;
    int result;
};

void* RunJob(void* data) {
    auto* job = static_cast<Job*>(data);
    Inside const inside;
    int const failed = LayKernelRules(*job->rules, job->traceFolder);
    if (failed != 0)
        Report(kMsgNoKernelRules, failed);
    job->result = failed != 0 ? failed : job->start(job->context);
    return nullptr;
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

int LayKernelRules(KernelRules const& rules, char const* traceFolder) {
    if (!rules.Any())
        return 0;
    Inside const inside;
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return errno;
    int const abi = rules.Files() ? LandlockAbi() : 0;
    Log(1, "Laying the kernel's rules (Landlock ABI %d).\n", abi);
    if (abi > 0)
        if (int const failed = LayDomain(rules, abi, traceFolder); failed != 0)
            return failed;
    return LayFilter(rules, abi == 0);
}

void LayOwnKernelRules() {
    if (KernelRulesLaid())
        return;
    CommandRules const own = OwnRules();
    // A program whose rules the kernel offers to hold does not run without
    // them.
    if (int const failed = LayKernelRules(KernelRulesOf(own), TraceFolder(environ)); failed != 0) {
        Report(kMsgNoKernelRules, failed);
        ::_exit(126);
    }
}

int StartUnderKernelRules(CommandRules const& rules, char* const* env, bool spawn,
                          int (*start)(void*), void* context) {
    if (!IsRestrictedShellRestrictionEnabled(ShellPreloadType()))
        return start(context);
    KernelRules const kernel = KernelRulesOf(rules);
    if (!kernel.Any())
        return start(context);
    Job job{&kernel, TraceFolder(env), start, context, 0};
    if (!spawn) {
        if (int const failed = LayKernelRules(kernel, job.traceFolder); failed != 0) {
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
