// What the guard's filter leaves to the ioctl requests under bits 1 and 8:
// each exception of its rules reaches the file system as it would
// unguarded, in both word sizes (the 32-bit probe under the 32-bit guard),
// by the C library, with the request's high word set and by int 0x80: the
// gets (_IOR) of the file systems' own types by their kind, whatever their
// number; each query that carries its question in (_IOWR); and every
// request of any other type, a setter among them. The probe runs as a
// user other than root on a file of that user's.

#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <linux/fsmap.h>
#include <linux/fsverity.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "I386Tree.h"
#include "cmdprovider/CmdProviderKit.h"

namespace {

std::string const kLibrary = GATEWELL_LIBRARY;
std::string const kProbe = GATEWELL_PROBE;
std::string const kLibrary32 = std::string(KEYWARD_I386_DIR) + "/lib/libgatewell.so";
std::string const kProbe32 = std::string(KEYWARD_I386_DIR) + "/bin/gatewell_probe";
constexpr uid_t kOtherUid = 12345;
constexpr int kWaitSeconds = 90;

// An exception of the rules: its name and its request's number.
struct Row {
    char const* name;
    uint32_t request;
};

Row const kRows[] = {
    // The gets of the file systems' own types pass by their kind, numbers
    // no file system has yet among them.
    {"_IOR('f', 240, int)", _IOR('f', 240, int)},
    {"_IOR('v', 240, int)", _IOR('v', 240, int)},
    {"_IOR('X', 240, int)", _IOR('X', 240, int)},
    // The queries, which carry their question in.
    {"FS_IOC_GET_ENCRYPTION_KEY_STATUS", FS_IOC_GET_ENCRYPTION_KEY_STATUS},
    {"FS_IOC_MEASURE_VERITY", FS_IOC_MEASURE_VERITY},
    {"FS_IOC_READ_VERITY_METADATA", FS_IOC_READ_VERITY_METADATA},
    {"FS_IOC_GETFSMAP", FS_IOC_GETFSMAP},
    {"XFS_IOC_GETBMAP", _IOWR('X', 38, uint64_t[4])},
    {"XFS_IOC_GETBMAPA", _IOWR('X', 44, uint64_t[4])},
    {"XFS_IOC_GETBMAPX", _IOWR('X', 56, uint64_t[6])},
    // Any other type, its setters too: the descriptor's own blocking mode,
    // and a setter of a type no file system uses.
    {"FIONBIO", FIONBIO},
    {"_IOW('e', 1, int)", _IOW('e', 1, int)},
};

struct Probed {
    int status = -1;
    std::string out;
};

class GatewellIoctl : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_scratch.Path().empty());
        for (char const* folder : {"w", "w/no"}) {
            ASSERT_EQ(::mkdir(File(folder).c_str(), 0755), 0);
            ASSERT_EQ(::chown(File(folder).c_str(), kOtherUid, kOtherUid), 0);
        }
        std::ofstream(File("w/no/f")) << "keep";
        ASSERT_EQ(::chown(File("w/no/f").c_str(), kOtherUid, kOtherUid), 0);
    }
    std::string File(std::string const& name) const { return m_scratch.Path() + "/" + name; }

    // The probe's requests `way` of every row on the kept file.
    std::vector<std::string> Ops(std::string const& way) const {
        std::vector<std::string> ops;
        for (Row const& row : kRows) {
            char number[16];
            std::snprintf(number, sizeof number, "%08x", row.request);
            ops.insert(ops.end(), {"request", way, number, File("w/no/f"), "--"});
        }
        ops.pop_back();
        return ops;
    }
    // The environments: nothing laid (preload type 0), then bit 1, then
    // bit 8 with its lists.
    std::vector<std::vector<std::string>> Envs(std::string const& library) const {
        std::vector<std::vector<std::string>> envs;
        for (std::string const type : {"0", "1", "8"})
            envs.push_back({"PATH=/usr/bin:/bin", "LD_PRELOAD=" + library,
                            "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0",
                            "PRELOAD_TYPE=" + type, "PRELOAD_ALLOW_WRITEABLE_PATH=" + File("w/*"),
                            "PRELOAD_DENY_WRITEABLE_PATH=" + File("w/no/*")});
        return envs;
    }
    // `probe` with `ops` as the other user, its output.
    Probed Probe(std::string const& probe, std::vector<std::string> ops,
                 std::vector<std::string> const& env) const {
        ops.insert(ops.begin(), probe);
        std::vector<char*> args, envp;
        for (std::string const& a : ops)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (std::string const& e : env)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        Probed run;
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            return run;
        pid_t const child = ::fork();
        if (child == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            int const null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDERR_FILENO);
            if (::setpgid(0, 0) != 0 || ::setgroups(0, nullptr) != 0 ||
                ::setresgid(kOtherUid, kOtherUid, kOtherUid) != 0 ||
                ::setresuid(kOtherUid, kOtherUid, kOtherUid) != 0)
                ::_exit(126);
            ::execve(args[0], args.data(), envp.data());
            ::_exit(127);
        }
        ::close(out[1]);
        auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(kWaitSeconds);
        char buffer[4096];
        for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
            run.out.append(buffer, static_cast<size_t>(n));
        ::close(out[0]);
        while (::waitpid(child, &run.status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end) {
                ::kill(-child, SIGKILL);
                ::waitpid(child, &run.status, 0);
                ADD_FAILURE() << "the probe did not end";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return run;
    }
    // Each row's answer under bits 1 and 8 is the one unguarded, and that
    // one no refusal of the filter's (EPERM), for the requests `way` of
    // `probe` under `library`.
    void ExpectPassed(std::string const& probe, std::string const& library,
                      std::string const& way) const {
        std::vector<std::vector<std::string>> const envs = Envs(library);
        Probed const unguarded = Probe(probe, Ops(way), envs[0]);
        std::vector<std::string> real;
        std::istringstream lines(unguarded.out);
        for (std::string line; std::getline(lines, line);)
            real.push_back(line);
        ASSERT_EQ(real.size(), std::size(kRows)) << probe << " " << way << ": " << unguarded.out;
        for (size_t i = 0; i < real.size(); ++i)
            EXPECT_EQ(std::string::npos, real[i].find(" -1 1"))
                << kRows[i].name << " is refused unguarded: its row shows nothing";
        for (size_t e = 1; e < envs.size(); ++e) {
            Probed const guarded = Probe(probe, Ops(way), envs[e]);
            std::vector<std::string> got;
            std::istringstream in(guarded.out);
            for (std::string line; std::getline(in, line);)
                got.push_back(line);
            ASSERT_EQ(got.size(), real.size()) << probe << " " << way << " " << envs[e][3];
            for (size_t i = 0; i < real.size(); ++i)
                EXPECT_EQ(got[i], real[i])
                    << kRows[i].name << ", " << probe << " " << way << " " << envs[e][3];
        }
        std::ifstream kept(File("w/no/f"));
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep");
    }

    cmdprovider_kit::Folder m_scratch{"gatewell-ioctl", "/tmp"};
};

TEST_F(GatewellIoctl, EachExceptionOfTheIoctlRulesReachesTheFileSystem) {
    for (char const* way : {"plain", "high", "i386"}) {
        SCOPED_TRACE(way);
        ExpectPassed(kProbe, kLibrary, way);
    }
    KEYWARD_REQUIRE_I386_TREE(std::filesystem::exists(kProbe32) &&
                              std::filesystem::exists(kLibrary32));
    SCOPED_TRACE("32-bit");
    ExpectPassed(kProbe32, kLibrary32, "plain");
}

}  // namespace
