// The guard's stand-ins for the calls that change what a file's names lead
// to: a new namespace (unshare and clone with a new-namespace flag, setns),
// a mount made, changed, moved or taken away (mount, umount, umount2, the
// mount-context calls fsopen, fsconfig, fsmount, fspick, move_mount,
// open_tree, mount_setattr) and a new root (chroot, pivot_root).
//
// The file rules judge a change by the name the kernel gives the file. Any
// user may mount in a user and mount namespace of its own, and a kept folder
// bound onto a writable one gives the kept files names the rules let
// change; so under either file bit (2, 8) each of these calls is refused
// (RUXPL020E, EPERM), whatever it names. A call of clone3, which the system
// library does not export, is not seen.

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>

#include "preload/GatewellNext.h"
#include "preload/GatewellState.h"

// Entries the system library exports without a declaration in its headers.
extern "C" {
int pivot_root(char const* root, char const* old) noexcept;
int __clone(int (*start)(void*), void* stack, int flags, void* argument, ...) noexcept;
}

namespace {

constexpr unsigned long kNewNamespaces = CLONE_NEWNS | CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNET |
                                         CLONE_NEWUTS | CLONE_NEWIPC | CLONE_NEWCGROUP |
                                         CLONE_NEWTIME;

// Whether the call `entry` may change what names lead to: not under a file
// bit (RUXPL020E). Judged inside the guard, and left before the call: the
// child of a clone starts with this thread's state.
GW_ENTRY_BODY bool MayChangeNames(char const* entry) {
    gatewell::EnsureState();
    gatewell::Inside const inside;
    gatewell::Log(1, "Running system call %s.\n", entry);
    if (!gatewell::GetPreloadType(true)) {
        errno = EACCES;
        return false;
    }
    if (!gatewell::IsExtendedProtectionRestrictionEnabled() &&
        !gatewell::IsWritablePathRestrictionEnabled(gatewell::CommandPreloadType()))
        return true;
    gatewell::Report(gatewell::kMsgNames, EPERM);
    return false;
}

// Whether the call of the entry whose return address is `caller` is judged.
GW_ENTRY_BODY bool Judged(void const* caller) {
    return gatewell::g_loaded && !gatewell::PassThrough(caller);
}

// clone and its second name: judged when the flags (past the child's exit
// signal) ask for a new namespace. The arguments after `argument` are passed
// on as they are; the system library reads them only where the flags say.
template <class Clone>
GW_ENTRY_BODY int Cloned(Clone next, char const* entry, void const* caller, int (*start)(void*),
                         void* stack, int flags, void* argument, va_list rest) {
    pid_t* const parentTid = va_arg(rest, pid_t*);
    void* const tls = va_arg(rest, void*);
    pid_t* const childTid = va_arg(rest, pid_t*);
    if (Judged(caller) && (static_cast<unsigned long>(flags) & ~CSIGNAL & kNewNamespaces) != 0 &&
        !MayChangeNames(entry))
        return -1;
    return next(start, stack, flags, argument, parentTid, tls, childTid);
}

}  // namespace

// An entry refused under the file bits whatever its arguments.
#define GW_NAMES_ENTRY(name, params, args)             \
    extern "C" GW_ENTRY int name params noexcept {     \
        GW_NEXT(name);                                 \
        if (!Judged(__builtin_return_address(0)))      \
            return next args;                          \
        return MayChangeNames(#name) ? next args : -1; \
    }

GW_NAMES_ENTRY(setns, (int fd, int type), (fd, type))
GW_NAMES_ENTRY(mount,
               (char const* source, char const* target, char const* type, unsigned long flags,
                void const* data),
               (source, target, type, flags, data))
GW_NAMES_ENTRY(umount, (char const* target), (target))
GW_NAMES_ENTRY(umount2, (char const* target, int flags), (target, flags))
GW_NAMES_ENTRY(pivot_root, (char const* root, char const* old), (root, old))
GW_NAMES_ENTRY(chroot, (char const* path), (path))
GW_NAMES_ENTRY(fsopen, (char const* type, unsigned flags), (type, flags))
GW_NAMES_ENTRY(fsconfig,
               (int fd, unsigned command, char const* key, void const* value, int auxiliary),
               (fd, command, key, value, auxiliary))
GW_NAMES_ENTRY(fsmount, (int fd, unsigned flags, unsigned attributes), (fd, flags, attributes))
GW_NAMES_ENTRY(fspick, (int dirfd, char const* path, unsigned flags), (dirfd, path, flags))
GW_NAMES_ENTRY(move_mount, (int fromfd, char const* from, int tofd, char const* to, unsigned flags),
               (fromfd, from, tofd, to, flags))
GW_NAMES_ENTRY(open_tree, (int dirfd, char const* path, unsigned flags), (dirfd, path, flags))
GW_NAMES_ENTRY(mount_setattr,
               (int dirfd, char const* path, unsigned flags, struct mount_attr* attributes,
                size_t size),
               (dirfd, path, flags, attributes, size))

// unshare: judged when it asks for a new namespace (not for CLONE_FS,
// CLONE_FILES or CLONE_SYSVSEM alone).
extern "C" GW_ENTRY int unshare(int flags) noexcept {
    GW_NEXT(unshare);
    if (!Judged(__builtin_return_address(0)) ||
        (static_cast<unsigned long>(flags) & kNewNamespaces) == 0)
        return next(flags);
    return MayChangeNames("unshare") ? next(flags) : -1;
}

#define GW_CLONE_ENTRY(name)                                                                       \
    extern "C" GW_ENTRY int name(int (*start)(void*), void* stack, int flags, void* argument,      \
                                 ...) noexcept {                                                   \
        GW_NEXT(name);                                                                             \
        va_list rest;                                                                              \
        va_start(rest, argument);                                                                  \
        int const result =                                                                         \
            Cloned(next, #name, __builtin_return_address(0), start, stack, flags, argument, rest); \
        va_end(rest);                                                                              \
        return result;                                                                             \
    }

GW_CLONE_ENTRY(clone)
GW_CLONE_ENTRY(__clone)
