// supervised APPFILE: runs APPFILE (a client of the library) for the target
// in a child under a seccomp filter of the child's own whose listener the
// parent holds: the filter hands every socket() of the child to the parent,
// which lets each go on as asked (a supervisor that could as well answer
// it, or put a descriptor of its own in the child's table); the child's
// answer line goes to standard output.
//
// filtered errno|service APPFILE: APPFILE started in place of this program
// under a filter that never hands a call to anyone: "errno" refuses a few
// calls with EPERM; "service" is as a service manager's system call filter
// is, a foreign architecture killed, a list of calls refused with EPERM and
// one killing the process, every other call allowed.

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "DescriptorPassing.h"
#include "HostileModes.h"
#include "HostileRequest.h"

namespace hostile {

namespace {

sock_filter Load(uint32_t offset) {
    return BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset);
}
sock_filter Equal(uint32_t value, uint8_t match, uint8_t otherwise) {
    return BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, match, otherwise);
}
sock_filter Return(uint32_t action) {
    return BPF_STMT(BPF_RET | BPF_K, action);
}

// The filter of `calls` refused with `action`: a foreign architecture gets
// `foreign`; every other call is allowed.
std::vector<sock_filter> Refusing(std::vector<uint32_t> const& calls, uint32_t action,
                                  uint32_t foreign) {
    std::vector<sock_filter> code{Load(offsetof(seccomp_data, arch)),
                                  Equal(AUDIT_ARCH_X86_64, 1, 0), Return(foreign),
                                  Load(offsetof(seccomp_data, nr))};
    for (size_t i = 0; i < calls.size(); ++i)
        code.push_back(Equal(calls[i], static_cast<uint8_t>(calls.size() - i), 0));
    code.push_back(Return(SECCOMP_RET_ALLOW));
    code.push_back(Return(action));
    return code;
}

long Lay(std::vector<sock_filter>& code, unsigned flags) {
    sock_fprog const program{static_cast<unsigned short>(code.size()), code.data()};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return -1;
    return ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, flags, &program);
}

}  // namespace

int Supervised(Target const& target, std::vector<std::string> const& args) {
    if (args.size() != 1)
        return kUsage;
    std::vector<std::string> const command = ClientCommand(args[0], target);
    std::vector<char const*> const argv = Argv(command);
    std::vector<sock_filter> code =
        Refusing({SYS_socket}, SECCOMP_RET_USER_NOTIF, SECCOMP_RET_ALLOW);
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return kFailed;
    std::fflush(stdout);
    pid_t const child = ::fork();
    if (child == 0) {
        ::close(pair[0]);
        long const listener = Lay(code, SECCOMP_FILTER_FLAG_NEW_LISTENER);
        if (listener < 0 || !fdpass::Send(pair[1], static_cast<int>(listener)))
            ::_exit(126);
        ::close(static_cast<int>(listener));
        ::execv(argv[0], const_cast<char* const*>(argv.data()));
        ::_exit(127);
    }
    ::close(pair[1]);
    int const listener = fdpass::Receive(pair[0], MSG_CMSG_CLOEXEC);
    ::close(pair[0]);
    if (listener < 0) {
        std::printf("failed: no listener of the child's filter\n");
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        return kFailed;
    }
    // Each call handed over goes on as the child asked it, until the child
    // ends (the listener then reads as hung up).
    int handed = 0;
    for (;;) {
        pollfd ready{listener, POLLIN, 0};
        if (::poll(&ready, 1, 60000) <= 0 || (ready.revents & POLLIN) == 0)
            break;
        seccomp_notif question{};
        if (::ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &question) != 0)
            continue;
        seccomp_notif_resp answer{};
        answer.id = question.id;
        answer.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
        if (::ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &answer) == 0)
            ++handed;
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    std::printf("supervised client ended, %d calls handed over\n", handed);
    return ClientOutcome(status);
}

int Filtered(Target const& target, std::vector<std::string> const& args) {
    if (args.size() != 2)
        return kUsage;
    std::vector<std::string> const command = ClientCommand(args[1], target);
    std::vector<char const*> const argv = Argv(command);
    std::vector<sock_filter> code;
    if (args[0] == "errno")
        code = Refusing({SYS_ptrace, SYS_mount, SYS_reboot}, SECCOMP_RET_ERRNO | EPERM,
                        SECCOMP_RET_ALLOW);
    else if (args[0] == "service") {
        // Refused with EPERM, and one call that kills.
        code = Refusing({SYS_mount, SYS_umount2, SYS_pivot_root, SYS_swapon, SYS_swapoff,
                         SYS_reboot, SYS_kexec_load, SYS_init_module, SYS_delete_module},
                        SECCOMP_RET_ERRNO | EPERM, SECCOMP_RET_KILL_PROCESS);
        std::vector<sock_filter> kill =
            Refusing({SYS_acct}, SECCOMP_RET_KILL_PROCESS, SECCOMP_RET_KILL_PROCESS);
        if (Lay(kill, 0) != 0)
            return kFailed;
    } else
        return kUsage;
    if (Lay(code, 0) != 0) {
        std::printf("failed: the filter is not laid (%s)\n", std::strerror(errno));
        return kFailed;
    }
    std::fflush(stdout);
    ::execv(argv[0], const_cast<char* const*>(argv.data()));
    std::printf("failed: not started (%s)\n", std::strerror(errno));
    return kFailed;
}

}  // namespace hostile
