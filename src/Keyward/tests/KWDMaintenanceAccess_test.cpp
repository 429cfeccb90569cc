// Who may send maintenance requests, judged on real processes of other ids:
// all four uids 0, or the maintenance group among the supplementary groups
// or as all four gids; a set-uid-like or set-gid-like mix of ids is not
// enough.

#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Keyward/KWDMaintenanceAccess.h"

namespace {

// The ids a child takes on: real, effective and saved uid, the same three gids, and the
// supplementary groups. The fourth id of each kind, the filesystem id, has no field because
// setresuid and setresgid make it follow the effective one.
struct Ids {
    uid_t ruid, euid, suid;
    gid_t rgid, egid, sgid;
    std::vector<gid_t> groups;
};

// A child that took the ids and waits to be looked at; killed at the end.
class IdsChild {
public:
    explicit IdsChild(Ids const& ids) {
        int ready[2];
        EXPECT_EQ(0, ::pipe(ready));
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            // Groups and gids go first: once setresuid has given up uid 0, the kernel refuses the
            // other two calls. An empty list is passed with size 0 and clears the groups inherited
            // from the root parent.
            if (::setgroups(ids.groups.size(), ids.groups.data()) != 0 ||
                ::setresgid(ids.rgid, ids.egid, ids.sgid) != 0 ||
                ::setresuid(ids.ruid, ids.euid, ids.suid) != 0)
                ::_exit(3);
            (void)!::write(ready[1], "r", 1);
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        char c = 0;
        // The byte arrives only after the three id calls succeeded. A child that left with status
        // 3 closes its end, read returns 0 and m_ready stays false.
        m_ready = ::read(ready[0], &c, 1) == 1;
        ::close(ready[0]);
    }
    ~IdsChild() {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    pid_t Pid() const { return m_pid; }
    bool Ready() const { return m_ready; }

private:
    pid_t m_pid = -1;
    bool m_ready = false;
};

TEST(MaintenanceAccessTest, RootOrTheGroupAsTheKernelShowsTheProcess) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "machine fact: processes of other ids need root, the test runs as uid "
                     << ::geteuid();
    struct group const* entry = ::getgrnam("daemon");
    ASSERT_NE(entry, nullptr) << "no group daemon on this host";
    std::string const group = entry->gr_name;
    gid_t const gid = entry->gr_gid;
    // Neither number needs an account on the host, since the kernel takes ids without looking them
    // up.
    constexpr uid_t u = 12345;
    constexpr gid_t g = 12345;
    struct Case {
        char const* what;
        Ids ids;
        std::string group;
        bool allowed;
    } const cases[] = {
        {"root", {0, 0, 0, 0, 0, 0, {}}, "", true},
        {"root with any gids", {0, 0, 0, g, g, g, {}}, "", true},
        {"effective uid 0 only (set-uid root)", {u, 0, 0, g, g, g, {}}, "", false},
        {"saved uid 0 only", {u, u, 0, g, g, g, {}}, "", false},
        {"another user", {u, u, u, g, g, g, {}}, group, false},
        {"a member by supplementary group", {u, u, u, g, g, g, {7, gid}}, group, true},
        {"a member by all four gids", {u, u, u, gid, gid, gid, {}}, group, true},
        {"effective gid only (set-gid)", {u, u, u, g, gid, gid, {}}, group, false},
        {"a member, but no group is set", {u, u, u, g, g, g, {gid}}, "", false},
        {"a group that does not exist", {u, u, u, g, g, g, {gid}}, "no-such-group-x1", false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        IdsChild const child(c.ids);
        ASSERT_TRUE(child.Ready());
        // A wrong verdict lets the remaining cases run, whereas a child that is not ready ends the
        // test. In the set-gid case the real gid is 12345 and the others are the group's, so not
        // all four match.
        EXPECT_EQ(c.allowed, KWDIsMaintenanceCaller(child.Pid(), MuscleString(c.group.c_str())));
    }
}

}  // namespace
