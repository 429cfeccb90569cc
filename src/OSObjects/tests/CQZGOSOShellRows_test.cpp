// The rows of the shell kinds: the built-in trusted shells they give, and
// the names by which an image is each kind.

#include "OSObjects/CQZGOSOShellRows.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using P = CQZGOSOProcess;

}  // namespace

// The ten built-in trusted shells, in the order the configuration's
// defaults give them: the rows' trusted names in /bin, then in /usr/bin.
TEST(CQZGOSOShellRowsTest, TheBuiltInTrustedShellsAreTheTenPathsInTheirOrder) {
    EXPECT_EQ((std::vector<std::string>{"/bin/bash", "/bin/csh", "/bin/tcsh", "/bin/ksh", "/bin/sh",
                                        "/usr/bin/bash", "/usr/bin/csh", "/usr/bin/tcsh",
                                        "/usr/bin/ksh", "/usr/bin/sh"}),
              CQZGOSOBuiltInTrustedShells());
}

// Each row's names and the names that begin with its prefixes are its kind
// alone, wherever the image lies, and its kind finds the row.
TEST(CQZGOSOShellRowsTest, EveryNameOfARowIsItsKind) {
    std::set<std::string> seen;
    for (CQZGOSOShellRow const& row : CQZGOSOShellRows()) {
        EXPECT_EQ(&row, CQZGOSOShellRowOf(row.kind));
        std::vector<std::string> names(row.names.begin(), row.names.end());
        for (char const* prefix : row.prefixes) {
            names.push_back(prefix);
            names.push_back(std::string(prefix) + "5.2");
        }
        for (std::string const& name : names) {
            SCOPED_TRACE(name);
            EXPECT_TRUE(seen.insert(name).second) << "two rows claim the name";
            EXPECT_EQ(row.kind, P::ShellKindOf(("/usr/bin/" + name).c_str()));
            EXPECT_EQ(row.kind, P::ShellKindOf(name.c_str()));
        }
        for (char const* name : row.trustedNames)
            EXPECT_EQ(row.kind, P::ShellKindOf(name)) << name;
    }
    EXPECT_EQ(nullptr, CQZGOSOShellRowOf(P::ShellKind::Unknown));
    for (char const* other : {"/usr/bin/python3", "/bin/fish", "/bin/shell", "/usr/bin/rbash"})
        EXPECT_EQ(P::ShellKind::Unknown, P::ShellKindOf(other)) << other;
}
