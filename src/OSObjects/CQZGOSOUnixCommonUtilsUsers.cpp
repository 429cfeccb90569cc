// User-database look-ups and identity switches of CQZGOSOUnixCommonUtils.

#include "OSObjects/CQZGOSOUnixCommonUtils.h"

#include "OSObjects/CQZGOSOExceptions.h"
#include "OSObjects/CQZGOSOUserLookup.h"

#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>
#include <cerrno>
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

void CQZGOSOUnixCommonUtils::DropPrivileges(MuscleString const& user, unsigned int uid,
                                            unsigned int gid) {
    // Groups first, while the process may still change them; the user id
    // last, since after it nothing else can be changed. Switching the user
    // first would leave root's group and supplementary groups in place.
    InitGroups(user, gid);
    Set_GID(gid);
    Set_UID(uid);

    uid_t ruid = 0, euid = 0, suid = 0;
    gid_t rgid = 0, egid = 0, sgid = 0;
    if (::getresuid(&ruid, &euid, &suid) != 0 || ::getresgid(&rgid, &egid, &sgid) != 0 ||
        ruid != uid || euid != uid || suid != uid || rgid != gid || egid != gid || sgid != gid) {
        OSO_THROW_TEXT(UnixCommonUtilsSetIDException, kClass, EPERM, kSourceFile,
                       "022E Identity switch to UID [%u], GID [%u] did not take effect.", uid, gid);
    }
    if (uid != 0 && ::setresuid(0, 0, 0) == 0) {
        OSO_THROW_TEXT(UnixCommonUtilsSetIDException, kClass, EPERM, kSourceFile,
                       "023E Identity switch to UID [%u] can be undone.", uid);
    }
}
