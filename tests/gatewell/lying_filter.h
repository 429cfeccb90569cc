/* A seccomp filter such as a user lays to answer the command guard's own
 * calls: Landlock's three calls (the same numbers in both x86 tables)
 * answered ENOSYS, as a kernel without Landlock answers them, and every
 * request to lay a filter (prctl PR_SET_SECCOMP, seccomp) answered 0
 * without laying it; everything else passes. Laid through the C library's
 * prctl, with no-new-privileges. 0 when laid. */
#pragma once

#include <errno.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>

/* One table's block, entered with the call's number loaded. */
#define LYING_BLOCK(prctl_nr, seccomp_nr)                                           \
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, (prctl_nr), 0, 2),                          \
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[0])), \
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, PR_SET_SECCOMP, 4, 5),                  \
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, (seccomp_nr), 3, 0),                    \
        BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 444, 0, 3),                             \
        BPF_JUMP(BPF_JMP | BPF_JGT | BPF_K, 446, 2, 0),                             \
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),                      \
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | 0),                           \
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW)

static inline int LayLyingFilter(void) {
    struct sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0, 10),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        LYING_BLOCK(157, 317),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_I386, 0, 10),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        LYING_BLOCK(172, 354),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog const filter = {(unsigned short)(sizeof code / sizeof code[0]), code};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return -1;
    return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter, 0, 0);
}
