// User-database look-ups and identity switches of CQZGOSOUnixCommonUtils.

#include "OSObjects/CQZGOSOUnixCommonUtils.h"

#include "OSObjects/CQZGOSOExceptions.h"
#include "OSObjects/CQZGOSOUserLookup.h"

#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

long CQZGOSOUnixCommonUtils::lMaxPWDstructSize = -1;

namespace {

constexpr char kSourceFile[] = "../../OSObjects/OSObjects/CQZGOSOUtilsCommonUnix";
constexpr char const* kClass = CQZGOSOUnixCommonUtils::__class__;
// An entry larger than the suggested size is retried with a doubled buffer
// up to this size, so that a long member list or home path is still found.
constexpr size_t kMaxLookupBuffer = 1u << 20;
}  // namespace

bool OSOLookUpUser(char const* name, uid_t uid, passwd& entry, std::vector<char>& scratch,
                   int& err) {
    size_t size = static_cast<size_t>(CQZGOSOUnixCommonUtils::GetPWDStructSize());
    for (;;) {
        scratch.assign(size, '\0');
        passwd* found = nullptr;
        errno = 0;
        int rc = name != nullptr ? ::getpwnam_r(name, &entry, scratch.data(), size, &found)
                                 : ::getpwuid_r(uid, &entry, scratch.data(), size, &found);
        if (rc == ERANGE && size < kMaxLookupBuffer) {
            size *= 2;
            continue;
        }
        err = rc != 0 ? rc : errno;
        errno = err;
        return rc == 0 && found != nullptr;
    }
}

long CQZGOSOUnixCommonUtils::GetPWDStructSize() {
    if (lMaxPWDstructSize == -1) {
        long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
        lMaxPWDstructSize = suggested == -1 ? 1024 : suggested;
    }
    return lMaxPWDstructSize;
}

namespace {

// One user-database entry and the scratch its texts live in (not copyable:
// the entry points into the scratch).
struct Account {
    Account() = default;
    Account(Account const&) = delete;
    passwd entry{};
    std::vector<char> scratch;
};

// The entry of `name`, or UnixCommonUtilsGetUserInfoException with `code`
// and the arguments (what, name, errno).
void ByName(Account& account, MuscleString const& name, char const* code, char const* what) {
    int err = 0;
    if (!OSOLookUpUser(name.Cstr(), 0, account.entry, account.scratch, err))
        OSO_THROW(UnixCommonUtilsGetUserInfoException, kClass, err, kSourceFile, code, what,
                  name.Cstr(), err);
}

// The entry of `uid`, or the exception with "QZSCU108E" (what, uid, errno).
void ByUid(Account& account, unsigned int uid, char const* what) {
    int err = 0;
    if (!OSOLookUpUser(nullptr, uid, account.entry, account.scratch, err))
        OSO_THROW(UnixCommonUtilsGetUserInfoException, kClass, err, kSourceFile, "QZSCU108E", what,
                  static_cast<int>(uid), err);
}

}  // namespace

unsigned int CQZGOSOUnixCommonUtils::GetUIDByUsername(MuscleString const& name) {
    Account account;
    ByName(account, name, "QZSCU001E", "uid");
    return account.entry.pw_uid;
}

unsigned int CQZGOSOUnixCommonUtils::GetGIDByUsername(MuscleString const& name) {
    Account account;
    ByName(account, name, "QZSCU002E", "gid");
    return account.entry.pw_gid;
}

MuscleString CQZGOSOUnixCommonUtils::GetHomeDirByUsername(MuscleString const& name) {
    Account account;
    ByName(account, name, "QZSCU003E", "home");
    return MuscleString(account.entry.pw_dir);
}

MuscleString CQZGOSOUnixCommonUtils::GetShellByUsername(MuscleString const& name) {
    Account account;
    ByName(account, name, "QZSCU004E", "shell");
    return MuscleString(account.entry.pw_shell);
}

unsigned int CQZGOSOUnixCommonUtils::GetGIDByUID(unsigned int uid) {
    Account account;
    ByUid(account, uid, "gid");
    return account.entry.pw_gid;
}

MuscleString CQZGOSOUnixCommonUtils::GetHomeDirByUid(unsigned int uid) {
    Account account;
    ByUid(account, uid, "home");
    return MuscleString(account.entry.pw_dir);
}

MuscleString CQZGOSOUnixCommonUtils::GetUsernameByUid(unsigned int uid) {
    Account account;
    ByUid(account, uid, "name");
    return MuscleString(account.entry.pw_name);
}

MuscleString CQZGOSOUnixCommonUtils::GetProcessUsername() {
    Account account;
    int err = 0;
    if (!OSOLookUpUser(nullptr, ::geteuid(), account.entry, account.scratch, err))
        OSO_THROW(UnixCommonUtilsGetUserInfoException, kClass, err, kSourceFile, "QZSCU015E", err);
    return MuscleString(account.entry.pw_name);
}

void CQZGOSOUnixCommonUtils::Set_UID(unsigned int uid) {
    Set_UID(uid, uid);
}

void CQZGOSOUnixCommonUtils::Set_UID(unsigned int realUid, unsigned int effectiveUid) {
    if (::setresuid(realUid, effectiveUid, effectiveUid) != 0) {
        int err = errno;
        OSO_THROW(UnixCommonUtilsSetIDException, kClass, err, kSourceFile, "QZSCU005E", realUid,
                  effectiveUid, effectiveUid, err);
    }
}

void CQZGOSOUnixCommonUtils::Set_GID(unsigned int gid) {
    if (::setresgid(gid, gid, gid) != 0) {
        int err = errno;
        OSO_THROW(UnixCommonUtilsSetIDException, kClass, err, kSourceFile, "QZSCU008E", gid, gid,
                  gid, err);
    }
}

void CQZGOSOUnixCommonUtils::InitGroups(MuscleString const& user, unsigned int gid) {
    if (::initgroups(user.Cstr(), gid) < 0) {
        int err = errno;
        OSO_THROW(UnixCommonUtilsInitGroupsException, kClass, err, kSourceFile, "QZSCU010E",
                  user.Cstr(), err);
    }
}

namespace {

// Ends a process whose identity switch failed half way: the reason (already
// logged when the exception was built) goes to standard error too, buffered
// log lines are written out, and the process ends without running anything
// more of its own (no exit handlers, no destructors).
[[noreturn]] void EndHalfSwitched(CQZGException const& failure) {
    std::string const line = failure.GetMessage() + " The process ends.\n";
    ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
    std::fflush(nullptr);
    ::_exit(CQZGOSOUnixCommonUtils::PRIVILEGE_DROP_FAILED_EXIT);
}

// Builds, logs and ends with a fixed-text identity failure.
#define END_HALF_SWITCHED(format, ...)                                                         \
    do {                                                                                       \
        UnixCommonUtilsSetIDException failure_("UnixCommonUtilsSetIDException", kClass, EPERM, \
                                               kSourceFile, __LINE__, false, false);           \
        failure_.OldSchoolMessagePrintf((format)__VA_OPT__(, ) __VA_ARGS__);                   \
        EndHalfSwitched(failure_);                                                             \
    } while (0)

// Sorts the groups and drops repeats: the kernel keeps the list in its own
// order, and the database may name a group twice.
void AsSet(std::vector<gid_t>& groups) {
    std::sort(groups.begin(), groups.end());
    groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
}

// The groups the group database gives `user` with `gid`, sorted; false when
// they cannot be listed.
bool ExpectedGroups(char const* user, gid_t gid, std::vector<gid_t>& groups) {
    int count = 32;
    for (int attempt = 0; attempt < 8; ++attempt) {
        groups.assign(static_cast<size_t>(count), 0);
        int room = count;
        if (::getgrouplist(user, gid, groups.data(), &room) >= 0) {
            groups.resize(static_cast<size_t>(room));
            AsSet(groups);
            return true;
        }
        count = std::max(room, count * 2);  // room: the number needed
    }
    return false;
}

// The process's supplementary groups, sorted.
bool CurrentGroups(std::vector<gid_t>& groups) {
    int count = ::getgroups(0, nullptr);
    if (count < 0)
        return false;
    groups.assign(static_cast<size_t>(count), 0);
    count = ::getgroups(count, groups.data());
    if (count < 0)
        return false;
    groups.resize(static_cast<size_t>(count));
    AsSet(groups);
    return true;
}

}  // namespace

void CQZGOSOUnixCommonUtils::DropPrivileges(MuscleString const& user, unsigned int uid,
                                            unsigned int gid) {
    // Groups first, while the process may still change them; the user id
    // last, since after it nothing else can be changed. Switching the user
    // first would leave root's group and supplementary groups in place.
    // The groups to find afterwards; both failures below leave the process
    // as it was, so they are thrown.
    std::vector<gid_t> expected;
    if (!ExpectedGroups(user.Cstr(), gid, expected)) {
        int err = errno;
        OSO_THROW(UnixCommonUtilsInitGroupsException, kClass, err, kSourceFile, "QZSCU010E",
                  user.Cstr(), err);
    }
    InitGroups(user, gid);
    try {
        Set_GID(gid);
        Set_UID(uid);
    } catch (UnixCommonUtilsSetIDException const& failure) {
        EndHalfSwitched(failure);
    }

    uid_t ruid = 0, euid = 0, suid = 0;
    gid_t rgid = 0, egid = 0, sgid = 0;
    if (::getresuid(&ruid, &euid, &suid) != 0 || ::getresgid(&rgid, &egid, &sgid) != 0 ||
        ruid != uid || euid != uid || suid != uid || rgid != gid || egid != gid || sgid != gid) {
        END_HALF_SWITCHED("022E Identity switch to UID [%u], GID [%u] did not take effect.", uid,
                          gid);
    }
    std::vector<gid_t> current;
    if (!CurrentGroups(current) || current != expected) {
        END_HALF_SWITCHED(
            "025E Identity switch to user %s: the supplementary groups are not "
            "those of the user.",
            user.Cstr());
    }
    if (uid != 0 && ::setresuid(0, 0, 0) == 0) {
        END_HALF_SWITCHED("023E Identity switch to UID [%u] can be undone.", uid);
    }
}
