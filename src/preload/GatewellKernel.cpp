// When and where the kernel's rules are laid (GatewellKernel.h).

#include "preload/GatewellKernel.h"

#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>

#include "preload/GatewellExec.h"
#include "preload/GatewellState.h"

namespace gatewell {
namespace {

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
    return kernel;
}

int LayKernelRules(KernelRules const& rules) {
    if (!rules.Any())
        return 0;
    Inside const inside;
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return errno;
    Log(1, "Laying the kernel's rules.\n");
    return LayFilter(rules, true);
}

void LayOwnKernelRules() {
    if (KernelRulesLaid())
        return;
    CommandRules const own = OwnRules();
    if (int const failed = LayKernelRules(KernelRulesOf(own)); failed != 0)
        Log(1, "The kernel's rules could not be laid (errno %d).\n", failed);
}

int StartUnderKernelRules(CommandRules const& rules, char* const* env, bool spawn,
                          int (*start)(void*), void* context) {
    if (!IsRestrictedShellRestrictionEnabled(ShellPreloadType()))
        return start(context);
    KernelRules const kernel = KernelRulesOf(rules);
    if (!kernel.Any())
        return start(context);
    (void)env;
    Job job{&kernel, start, context, 0};
    if (!spawn) {
        if (int const failed = LayKernelRules(kernel); failed != 0) {
            Log(1, "The kernel's rules could not be laid (errno %d).\n", failed);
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
