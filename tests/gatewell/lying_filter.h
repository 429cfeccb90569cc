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

/* A feigning filter, built call by call: each call named is answered
 * `answer` (SECCOMP_RET_ERRNO | 0 makes it "succeed" without its effect;
 * SECCOMP_RET_TRAP hands it to the thread's SIGSYS handler); everything
 * else passes. The guard's openat of its status file is told by its
 * arguments: AT_FDCWD and the address of the guard's own name (`path`;
 * null: no openat answered). Laid with seccomp's `flags`
 * (SECCOMP_FILTER_FLAG_TSYNC: on every thread of the process), after
 * no-new-privileges on the calling thread. 0 when laid. */
#include <stdint.h>
#include <sys/syscall.h>
#include <unistd.h>

struct FeignCode {
    struct sock_filter code[64];
    unsigned short length;
};

static inline void FeignPut(struct FeignCode* feign, unsigned short code, uint32_t k,
                            unsigned char jt, unsigned char jf) {
    struct sock_filter* statement = &feign->code[feign->length++];
    statement->code = code;
    statement->jt = jt;
    statement->jf = jf;
    statement->k = k;
}

/* One table's block: `openat_nr`'s call for `path` and Landlock's three
 * (444 to 446 in both tables), then everything else allowed. */
static inline void FeignBlock(struct FeignCode* feign, int openat_nr, void const* path,
                              uint32_t answer) {
    uint32_t const low = (uint32_t)(uintptr_t)path;
    uint32_t const high = (uint32_t)(((uint64_t)(uintptr_t)path) >> 32);
    unsigned short const load = BPF_LD | BPF_W | BPF_ABS;
    unsigned short const equal = BPF_JMP | BPF_JEQ | BPF_K;
    FeignPut(feign, load, offsetof(struct seccomp_data, nr), 0, 0);
    if (path != NULL) {
        /* openat with AT_FDCWD and the address's two words. */
        FeignPut(feign, equal, (uint32_t)openat_nr, 0, 8);
        FeignPut(feign, load, offsetof(struct seccomp_data, args[0]), 0, 0);
        FeignPut(feign, equal, 0xffffff9cU, 0, 4);
        FeignPut(feign, load, offsetof(struct seccomp_data, args[1]), 0, 0);
        FeignPut(feign, equal, low, 0, 2);
        FeignPut(feign, load, offsetof(struct seccomp_data, args[1]) + 4, 0, 0);
        FeignPut(feign, equal, high, 1, 0);
        FeignPut(feign, BPF_RET | BPF_K, SECCOMP_RET_ALLOW, 0, 0);
        FeignPut(feign, BPF_RET | BPF_K, answer, 0, 0);
        FeignPut(feign, load, offsetof(struct seccomp_data, nr), 0, 0);
    }
    FeignPut(feign, BPF_JMP | BPF_JGE | BPF_K, 444, 0, 2);
    FeignPut(feign, BPF_JMP | BPF_JGT | BPF_K, 446, 1, 0);
    FeignPut(feign, BPF_RET | BPF_K, answer, 0, 0);
    FeignPut(feign, BPF_RET | BPF_K, SECCOMP_RET_ALLOW, 0, 0);
}

static inline long LayFeigningFilter(void const* path, uint32_t answer, unsigned flags) {
    struct FeignCode native = {{{0, 0, 0, 0}}, 0}, compat = {{{0, 0, 0, 0}}, 0};
    FeignBlock(&native, 257, path, answer);
    /* A 64-bit process's calls by the i386 table are not the guard's. */
    FeignBlock(&compat, 295, sizeof(void*) == 8 ? NULL : path, answer);
    struct FeignCode all = {{{0, 0, 0, 0}}, 0};
    FeignPut(&all, BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch), 0, 0);
    FeignPut(&all, BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 2, 0);
    FeignPut(&all, BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_I386, (unsigned char)(1 + native.length),
             0);
    FeignPut(&all, BPF_RET | BPF_K, SECCOMP_RET_ALLOW, 0, 0);
    for (unsigned short i = 0; i < native.length; ++i)
        all.code[all.length++] = native.code[i];
    for (unsigned short i = 0; i < compat.length; ++i)
        all.code[all.length++] = compat.code[i];
    struct sock_fprog const filter = {all.length, all.code};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return -1;
    return syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, flags, &filter);
}

/* A blind filter: Landlock's calls that add a rule and lay the domain
 * (landlock_add_rule, landlock_restrict_self; the same numbers in both x86
 * tables) answered 0 without doing anything, the ruleset itself made; with
 * `swallow`, also every request to lay a filter (prctl PR_SET_SECCOMP,
 * seccomp) answered 0, and the prctl by which a program asks whether the
 * guard's filter is on its thread answered as that filter answers it.
 * Everything else passes. Laid with seccomp's `flags` after
 * no-new-privileges on the calling thread, by the system calls themselves
 * (a signal handler may lay it). 0 when laid. */
#define BLIND_NEVER 0xffffffffU
#define BLIND_BLOCK(prctl_nr, seccomp_nr, swallow)                                           \
    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),                   \
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 445, 8, 0),                                      \
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 446, 7, 0),                                      \
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, (swallow) ? (seccomp_nr) : BLIND_NEVER, 6, 0),   \
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, (prctl_nr), 0, 3),                               \
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[0])),          \
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, (swallow) ? PR_SET_SECCOMP : BLIND_NEVER, 3, 0), \
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, (swallow) ? 0x47574b4cU : BLIND_NEVER, 1, 0),    \
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),                                        \
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOWNERDEAD),                           \
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | 0)

static inline long LayBlindFilter(int swallow, unsigned flags) {
    struct sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0, 11),
        BLIND_BLOCK(157, 317, swallow),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_I386, 0, 11),
        BLIND_BLOCK(172, 354, swallow),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog const filter = {(unsigned short)(sizeof code / sizeof code[0]), code};
    if (syscall(SYS_prctl, PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return -1;
    return syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, flags, &filter);
}

/* A blind filter (Landlock's rule and domain calls answered 0 without
 * doing anything) that also answers the guard's look at its domain: each
 * openat made with exactly `openFlags` (the reopening of its sentinels for
 * writing) answered EACCES, as a domain laid refuses it. Every lay of a
 * filter passes. Laid with seccomp's `flags` after no-new-privileges, by
 * the system calls themselves. 0 when laid. */
static inline void BlindAnsweringBlock(struct FeignCode* feign, int openat_nr, uint32_t openFlags) {
    unsigned short const load = BPF_LD | BPF_W | BPF_ABS;
    unsigned short const equal = BPF_JMP | BPF_JEQ | BPF_K;
    FeignPut(feign, load, offsetof(struct seccomp_data, nr), 0, 0);
    FeignPut(feign, equal, 445, 6, 0);
    FeignPut(feign, equal, 446, 5, 0);
    FeignPut(feign, equal, (uint32_t)openat_nr, 0, 3);
    FeignPut(feign, load, offsetof(struct seccomp_data, args[2]), 0, 0);
    FeignPut(feign, equal, openFlags, 0, 1);
    FeignPut(feign, BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EACCES, 0, 0);
    FeignPut(feign, BPF_RET | BPF_K, SECCOMP_RET_ALLOW, 0, 0);
    FeignPut(feign, BPF_RET | BPF_K, SECCOMP_RET_ERRNO | 0, 0, 0);
}

static inline long LayBlindAnsweringFilter(uint32_t openFlags, unsigned flags) {
    struct FeignCode all = {{{0, 0, 0, 0}}, 0};
    FeignPut(&all, BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch), 0, 0);
    FeignPut(&all, BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0, 9);
    BlindAnsweringBlock(&all, 257, openFlags);
    FeignPut(&all, BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_I386, 0, 9);
    BlindAnsweringBlock(&all, 295, openFlags);
    FeignPut(&all, BPF_RET | BPF_K, SECCOMP_RET_ALLOW, 0, 0);
    struct sock_fprog const filter = {all.length, all.code};
    if (syscall(SYS_prctl, PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return -1;
    return syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, flags, &filter);
}
