// The kernel's record of which process connected each socket to the
// daemon's port (QZConnectHints.h): a tracing program at the tracepoint of a
// socket's change of state. A TCP socket begins its connect (SYN_SENT) in
// the connecting thread's own system call, so the thread running then is
// the one that connected it; its process is kept by the socket's inode (what
// the daemon's holder search asks by), with the descriptor number that
// thread's connect(2) named (its registers as it entered the kernel) where
// connect is the call it is in, and taken away when the socket leaves
// its connection (any state but those of a live one: its close, a shutdown,
// a reset, a failed connect), while its file still holds it. Built with clang
// for the BPF target, its structures relocated by libbpf to the running
// kernel's (its BTF); only the fields read are declared. Only a tracepoint is
// used: a kernel that refuses programs at a function's entry still has it.
//
// Every change of state of every socket of the host runs the program: the
// watched ports are compared first, so that a socket of any other port costs
// a read and a few comparisons.
#include <linux/bpf.h>
#include <linux/types.h>
#include <stdbool.h>

#include <bpf/bpf_core_read.h>
#include <bpf/bpf_helpers.h>
#include <bpf/bpf_tracing.h>

#include "QZConnectHintsEntries.h"

#define PRESERVE __attribute__((preserve_access_index))

struct inode {
    unsigned long i_ino;
} PRESERVE;

struct file {
    struct inode* f_inode;
} PRESERVE;

struct socket {
    struct file* file;
} PRESERVE;

struct sock_common {
    unsigned short skc_dport;  // network order
} PRESERVE;

struct sock {
    struct sock_common __sk_common;
    unsigned short sk_protocol;
    struct socket* sk_socket;
} PRESERVE;

#ifdef QZ_BPF_X86_64
// A thread's registers as it entered the kernel (x86-64): the system call's
// number and its first argument.
struct pt_regs___x86_64 {
    unsigned long di;
    unsigned long orig_ax;
} PRESERVE;
#define QZ_NR_CONNECT 42
#endif

#define IPPROTO_TCP 6
#define TCP_ESTABLISHED 1
#define TCP_SYN_SENT 2
#define TCP_CLOSE_WAIT 8

// The watched ports, set by the daemon (network order; 0: none).
struct {
    __uint(type, BPF_MAP_TYPE_ARRAY);
    __uint(max_entries, 1);
    __type(key, __u32);
    __type(value, struct Ports);
} ports SEC(".maps");

// The process that connected each socket, by its inode. A connect that finds
// the map full is not kept.
struct {
    __uint(type, BPF_MAP_TYPE_HASH);
    __uint(max_entries, QZ_CONNECT_KEPT);
    __type(key, __u64);
    __type(value, struct Connect);
} connects SEC(".maps");

static __always_inline bool Watched(__u16 port) {
    if (port == 0)
        return false;
    __u32 const first = 0;
    struct Ports const* watched = bpf_map_lookup_elem(&ports, &first);
    if (watched == 0)
        return false;
    for (int i = 0; i < QZ_CONNECT_PORTS; ++i)
        if (watched->port[i] == port)
            return true;
    return false;
}

// The descriptor number the running thread's connect(2) names, where it is
// in that system call (its first argument); -1 where it is in another (a
// connect by io_uring, a send that opens the connection), where the kernel
// does not give a thread's registers, or on a processor not provided for.
static __always_inline int ConnectedDescriptor(void) {
#ifdef QZ_BPF_X86_64
    if (!bpf_core_enum_value_exists(enum bpf_func_id, BPF_FUNC_task_pt_regs) ||
        !bpf_core_enum_value_exists(enum bpf_func_id, BPF_FUNC_get_current_task_btf))
        return -1;
    struct pt_regs___x86_64 const* regs =
        (struct pt_regs___x86_64 const*)bpf_task_pt_regs(bpf_get_current_task_btf());
    if (regs == 0 || BPF_CORE_READ(regs, orig_ax) != QZ_NR_CONNECT)
        return -1;
    unsigned long const fd = BPF_CORE_READ(regs, di);
    return fd <= 0x7fffffff ? (int)fd : -1;
#else
    return -1;
#endif
}

SEC("tp_btf/inet_sock_set_state")
int BPF_PROG(connect_state, struct sock* sk, int oldState, int newState) {
    if (!Watched(BPF_CORE_READ(sk, __sk_common.skc_dport)))
        return 0;
    if (BPF_CORE_READ(sk, sk_protocol) != IPPROTO_TCP)
        return 0;
    // A socket with no file (the kernel's own, or one already let go) is
    // no descriptor's.
    __u64 const inode = BPF_CORE_READ(sk, sk_socket, file, f_inode, i_ino);
    if (inode == 0)
        return 0;
    if (newState == TCP_SYN_SENT) {
        struct Connect made = {};
        made.process = (__u32)(bpf_get_current_pid_tgid() >> 32);
        made.descriptor = ConnectedDescriptor();
        bpf_map_update_elem(&connects, &inode, &made, BPF_ANY);
    } else if (newState != TCP_ESTABLISHED && newState != TCP_CLOSE_WAIT) {
        bpf_map_delete_elem(&connects, &inode);
    }
    return 0;
}

char LICENSE[] SEC("license") = "GPL";
