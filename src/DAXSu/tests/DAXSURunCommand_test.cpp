/*
 * Checks which sockets CheckDescriptorSocket accepts for passing descriptors, and which stream
 * numbers PrepareDomainSocketData derives from a redirection mask. The first test needs root and
 * works on real entries in a temporary folder, reading each verdict as a text through Refusal,
 * where an empty text means accepted.
 */
#include "DAXSu/DAXSURunCommand.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "DAXSu/CDAXSUExceptions.h"
#include "DAXSu/DAXSUSession.h"

namespace {

// The socket's entry in the file system outlives close, so the path stays a socket though no
// process holds it open.
std::string Bind(std::string const& path) {
    int const fd = socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    close(fd);
    return path;
}

std::string Refusal(std::string const& folder, std::string const& name) {
    try {
        CheckDescriptorSocket(folder, name);
        return "";
    } catch (CDAXSUInternalException const& e) {
        return e.GetMessage();
    }
}

TEST(DAXSURunCommandTest, DescriptorsGoOnlyToASocketInATrustedFolder) {
    if (geteuid() != 0) {
        char const* ci = getenv("CI");
        // On CI a run without root fails instead of being skipped, so the test cannot drop out
        // unnoticed.
        ASSERT_FALSE(ci != nullptr && std::string(ci) == "true") << "CI runs as root";
        GTEST_SKIP() << "the trusted folder must be root's";
    }
    char pattern[] = "/tmp/daxsusock-XXXXXX";
    std::string const folder = mkdtemp(pattern);
    chmod(folder.c_str(), 0755);
    Bind(folder + "/good");
    Bind(folder + "/foreign");
    ASSERT_EQ(chown((folder + "/foreign").c_str(), 12345, 12345), 0);
    close(open((folder + "/file").c_str(), O_WRONLY | O_CREAT, 0600));
    // The link leads to the socket that passes, so its refusal shows that the entry itself is
    // judged, not its target.
    symlink((folder + "/good").c_str(), (folder + "/link").c_str());
    EXPECT_EQ(Refusal(folder, "good"), "");
    EXPECT_NE(Refusal(folder, "foreign").find("075E"), std::string::npos);
    EXPECT_NE(Refusal(folder, "foreign").find("owned by uid 12345"), std::string::npos);
    EXPECT_NE(Refusal(folder, "file").find("no socket of the provider"), std::string::npos);
    EXPECT_NE(Refusal(folder, "link").find("no socket of the provider"), std::string::npos);
    EXPECT_NE(Refusal(folder, "missing").find("075E"), std::string::npos);
    chmod(folder.c_str(), 0777);  // anyone could have put a socket there
    EXPECT_NE(Refusal(folder, "good").find("075E"), std::string::npos);
    std::system(("rm -rf " + folder).c_str());
}

TEST(DAXSURunCommandTest, RedirectedStreamsInInputOutputErrorOrder) {
    struct Case {
        // Bit n stands for descriptor n: mask 5 is 1 + 4 and gives {0, 2}.
        int mask;
        std::vector<int> fds;
    } const cases[] = {
        {0, {}}, {4, {2}}, {5, {0, 2}}, {7, {0, 1, 2}}, {3, {0, 1}},
    };
    for (Case const& c : cases) {
        // The stale 99 has to vanish in every case, also for mask 0, which leaves the vector empty
        // and returns false.
        std::vector<int> fds = {99};
        EXPECT_EQ(PrepareDomainSocketData(c.mask, fds), !c.fds.empty()) << c.mask;
        EXPECT_EQ(fds, c.fds) << c.mask;
    }
}

}  // namespace
