// User-database look-ups and identity switches. The switches run in forked
// children, which report through their exit code.

#include "OSObjects/CQZGOSOExceptions.h"
#include "OSObjects/CQZGOSOUnixCommonUtils.h"
#include "OSObjects/tests/OSOFaultInjection.h"
#include "OSObjects/tests/OSOTestSupport.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>
#include <cerrno>
#include <functional>
#include <string>
#include <vector>

namespace {

using U = CQZGOSOUnixCommonUtils;
constexpr unsigned kNobody = 65534;

bool RootOnly() {
    return ::geteuid() == 0;
}

bool IdsAre(uid_t u, gid_t g) {
    uid_t r, e, s;
    gid_t rg, eg, sg;
    return ::getresuid(&r, &e, &s) == 0 && ::getresgid(&rg, &eg, &sg) == 0 && r == u && e == u &&
           s == u && rg == g && eg == g && sg == g;
}

// Gives up root in this (child) process without the code under test.
bool BecomeNobody() {
    return ::setgroups(0, nullptr) == 0 && ::setresgid(kNobody, kNobody, kNobody) == 0 &&
           ::setresuid(kNobody, kNobody, kNobody) == 0;
}

}  // namespace

TEST(CQZGOSOUnixCommonUtilsUsersTest, LookUpBufferSizeIsFoundOnceAndKept) {
    U::lMaxPWDstructSize = -1;
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    EXPECT_EQ(suggested == -1 ? 1024 : suggested, U::GetPWDStructSize());
    U::lMaxPWDstructSize = 4321;
    EXPECT_EQ(4321, U::GetPWDStructSize());
    U::lMaxPWDstructSize = -1;
}

TEST(CQZGOSOUnixCommonUtilsUsersTest, RootAccountFields) {
    passwd* root = ::getpwuid(0);
    ASSERT_NE(nullptr, root);
    std::string home = root->pw_dir, shell = root->pw_shell, name = root->pw_name;
    EXPECT_EQ(0u, U::GetUIDByUsername(MuscleString(name.c_str())));
    EXPECT_EQ(0u, U::GetGIDByUsername(MuscleString(name.c_str())));
    EXPECT_EQ(0u, U::GetGIDByUID(0));
    EXPECT_EQ(home, U::GetHomeDirByUid(0).Cstr());
    EXPECT_EQ(home, U::GetHomeDirByUsername(MuscleString(name.c_str())).Cstr());
    EXPECT_EQ(shell, U::GetShellByUsername(MuscleString(name.c_str())).Cstr());
    EXPECT_EQ(std::string(::getpwuid(::geteuid())->pw_name), U::GetProcessUsername().Cstr());
}

TEST(CQZGOSOUnixCommonUtilsUsersTest, EntryLargerThanTheSuggestedBufferIsStillFound) {
    U::lMaxPWDstructSize = 8;  // far too small for any entry
    EXPECT_EQ(0u, U::GetUIDByUsername(MuscleString("root")));
    EXPECT_STREQ(::getpwuid(0)->pw_dir, U::GetHomeDirByUid(0).Cstr());
    U::lMaxPWDstructSize = -1;
}

TEST(CQZGOSOUnixCommonUtilsUsersTest, MissingAccountsRaiseWithTheirCodes) {
    struct Case {
        char const* code;
        std::function<void()> call;
        char const* text;
    } cases[] = {
        {"QZSCU001E", [] { U::GetUIDByUsername(MuscleString("no_such_user_x")); },
         "Failed to get uid for user no_such_user_x. Error code: "},
        {"QZSCU002E", [] { U::GetGIDByUsername(MuscleString("no_such_user_x")); },
         "Failed to get gid for user no_such_user_x."},
        {"QZSCU003E", [] { U::GetHomeDirByUsername(MuscleString("no_such_user_x")); },
         "Failed to get home for user no_such_user_x."},
        {"QZSCU004E", [] { U::GetShellByUsername(MuscleString("")); },
         "Failed to get shell for user ."},
        {"QZSCU108E", [] { U::GetGIDByUID(4000000000u); }, "Failed to get gid for user "},
        {"QZSCU108E", [] { U::GetHomeDirByUid(4000000000u); }, "Failed to get home for user "},
    };
    for (auto const& c : cases) {
        auto e = OSOThrown<UnixCommonUtilsGetUserInfoException>(c.call);
        EXPECT_EQ(c.code, e.GetMessageCode());
        EXPECT_NE(std::string::npos, e.GetMessage().find(c.text)) << e.GetMessage();
        EXPECT_EQ("CQZGOSOUnixCommonUtils", e.GetClassName());
    }
}

TEST(CQZGOSOUnixCommonUtilsUsersTest, SetUIDWithTwoIdsKeepsSavedEqualToEffective) {
    if (!RootOnly())
        GTEST_SKIP() << "needs root";
    pid_t child = OSOSpawn([] {
        U::Set_UID(1000, 2000);
        uid_t r, e, s;
        ::getresuid(&r, &e, &s);
        return r == 1000 && e == 2000 && s == 2000 ? 0 : 1;
    });
    EXPECT_EQ(0, OSOWaitExit(child));
}

TEST(CQZGOSOUnixCommonUtilsUsersTest, UnprivilegedSwitchFailsWithEPERMAndKeepsIds) {
    if (!RootOnly())
        GTEST_SKIP() << "needs root";
    pid_t child = OSOSpawn([] {
        if (!BecomeNobody())
            return 10;
        try {
            U::Set_UID(0);
        } catch (UnixCommonUtilsSetIDException const& e) {
            if (e.GetCodeEx() != EPERM || e.GetMessageCode() != "QZSCU005E")
                return 2;
            return IdsAre(kNobody, kNobody) ? 0 : 3;
        }
        return 1;
    });
    EXPECT_EQ(0, OSOWaitExit(child));
}

TEST(CQZGOSOUnixCommonUtilsUsersTest, DropPrivilegesLeavesNoWayBack) {
    if (!RootOnly())
        GTEST_SKIP() << "needs root";
    pid_t child = OSOSpawn([] {
        U::DropPrivileges(MuscleString("nobody"), kNobody, kNobody);
        if (!IdsAre(kNobody, kNobody))
            return 1;
        std::vector<gid_t> groups(64);
        int count = ::getgroups(static_cast<int>(groups.size()), groups.data());
        for (int i = 0; i < count; ++i)
            if (groups[i] == 0)
                return 2;  // root's group kept
        if (::setresuid(0, 0, 0) == 0)
            return 3;
        return 0;
    });
    EXPECT_EQ(0, OSOWaitExit(child));
}

TEST(CQZGOSOUnixCommonUtilsUsersTest, DropPrivilegesFailsClosedWithoutThePrivilege) {
    if (!RootOnly())
        GTEST_SKIP() << "needs root";
    pid_t child = OSOSpawn([] {
        if (!BecomeNobody())
            return 10;
        try {
            U::DropPrivileges(MuscleString("root"), 0, 0);
        } catch (UnixCommonUtilsInitGroupsException const& e) {
            return e.GetMessageCode() == "QZSCU010E" && IdsAre(kNobody, kNobody) ? 0 : 2;
        }
        return 1;
    });
    EXPECT_EQ(0, OSOWaitExit(child));
}

// Once the switch has begun, a check that fails ends the process instead of
// throwing: a caller that caught the exception would go on, possibly with
// root's rights.
TEST(CQZGOSOUnixCommonUtilsUsersTest, DropPrivilegesEndsTheProcessWhenACheckFailsAfterTheSwitch) {
    if (!RootOnly())
        GTEST_SKIP() << "needs root";
    constexpr unsigned kUnchanged = static_cast<unsigned>(-1);  // the id calls keep the id
    struct Case {
        char const* what;
        std::function<void()> arm;
        unsigned uid, gid;
        char const* says;
    } cases[] = {
        {"root's group left among the supplementary groups",
         [] {
             OSOFault::InitGroupsSets({0, kNobody});
         },
         kNobody, kNobody, "supplementary groups"},
        {"group ids not switched", [] { OSOFault::InitGroupsSets({kNobody}); }, kNobody, kUnchanged,
         "did not take effect"},
        {"user ids not switched", [] {}, kUnchanged, kNobody, "did not take effect"},
    };
    for (auto const& c : cases) {
        int error[2];
        ASSERT_EQ(0, ::pipe(error));
        pid_t child = OSOSpawn([&] {
            ::dup2(error[1], 2);
            c.arm();
            try {
                U::DropPrivileges(MuscleString("nobody"), c.uid, c.gid);
            } catch (...) {
                return 1;  // thrown: the caller could go on
            }
            return 2;  // returned as if all were well
        });
        ::close(error[1]);
        std::string said;
        char buffer[512];
        for (ssize_t n; (n = ::read(error[0], buffer, sizeof buffer)) > 0;)
            said.append(buffer, static_cast<size_t>(n));
        ::close(error[0]);
        EXPECT_EQ(U::PRIVILEGE_DROP_FAILED_EXIT, OSOWaitExit(child)) << c.what;
        EXPECT_NE(std::string::npos, said.find(c.says)) << c.what << ": " << said;
        EXPECT_NE(std::string::npos, said.find("The process ends.")) << c.what << ": " << said;
    }
}
