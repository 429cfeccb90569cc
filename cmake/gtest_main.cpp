// The main of every GoogleTest program of the build.
//
// CTest counts a skipped test as no failure, and GoogleTest skips whatever
// calls GTEST_SKIP: a test that skips because its set-up failed would hide
// the fault it should show. So under CI=true a skip fails the test, unless
// its reason names a machine fact that CI lacks by design, written as
//
//     GTEST_SKIP() << "machine fact: <what this machine lacks>";
//
// The failure is added while the test is still the current one (listeners
// hear of a test's end in reverse order, so before the result printer), and
// the test then ends as failed, not skipped.
//
// Each program leads a process group of its own, so that the processes its
// tests start are in it: tests stop processes (SIGSTOP) for a while, and a
// group that holds stopped processes is sent SIGHUP and SIGCONT by the
// kernel when it is left orphaned, or may be signalled whole by another
// program of the test run that shares it (CTest starts its tests in its
// own group). A process so killed under a test is replaced or missed where
// the test waits for the stopped one.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr char kMachineFact[] = "machine fact: ";

bool UnderCi() {
    char const* ci = std::getenv("CI");
    return ci != nullptr && *ci != '\0' && std::strcmp(ci, "false") != 0 &&
           std::strcmp(ci, "0") != 0;
}

class SkipUnderCi : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(::testing::TestInfo const&) override { m_reason.clear(); }
    void OnTestPartResult(::testing::TestPartResult const& result) override {
        if (result.skipped() && m_reason.empty())
            m_reason = result.message() != nullptr && *result.message() != '\0'
                           ? result.message()
                           : "(no reason given)";
    }
    void OnTestEnd(::testing::TestInfo const& test) override {
        if (test.result() == nullptr || !test.result()->Skipped() ||
            m_reason.rfind(kMachineFact, 0) == 0)
            return;
        ADD_FAILURE() << "skipped under CI=true, which fails: " << m_reason
                      << "\n(a test that cannot run fails; only a machine fact that CI lacks by "
                         "design may skip, as GTEST_SKIP() << \""
                      << kMachineFact << "...\")";
    }

private:
    std::string m_reason;
};

}  // namespace

int main(int argc, char** argv) {
    // (A session's leader leads its group already, and cannot move.)
    ::setpgid(0, 0);
    ::testing::InitGoogleTest(&argc, argv);
    if (UnderCi())
        ::testing::UnitTest::GetInstance()->listeners().Append(new SkipUnderCi);  // owned there
    return RUN_ALL_TESTS();
}
