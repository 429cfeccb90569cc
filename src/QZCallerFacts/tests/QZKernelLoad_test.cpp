// The loading of the component's kernel objects: each step's failure
// destroys what was opened and tells its reason, libbpf's line naming the
// refused program among them; and libbpf's print function, which is the
// process's, is set once, not by each loader.

#include <bpf/libbpf.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdarg>
#include <string>

#include "QZCallerFacts/QZCallerWalks.h"
#include "QZCallerFacts/QZConnectHints.h"
#include "QZCallerFacts/QZExecRecords.h"
#include "QZCallerFacts/QZFilterChain.h"
#include "QZCallerFacts/QZKernelLoad.h"
#include "QZCallerFacts/tests/KernelWalksKit.h"

namespace {

// libbpf's print function now (set back as it was).
libbpf_print_fn_t PrintNow() {
    libbpf_print_fn_t const now = libbpf_set_print(nullptr);
    libbpf_set_print(now);
    return now;
}

// A line written through `print`, as libbpf writes its own.
void Say(libbpf_print_fn_t print, libbpf_print_level level, char const* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    if (print != nullptr)
        print(level, format, arguments);
    va_end(arguments);
}

// A skeleton whose steps fail as a case sets them; its load writes
// libbpf's lines of a refused program through the print function set.
struct FakeSkeleton {
    static int opens, readied, destroyed;
    static int openError, loadError, attachError;
    static FakeSkeleton* open() {
        ++opens;
        if (openError != 0) {
            errno = openError;
            return nullptr;
        }
        return new FakeSkeleton;
    }
    static int load(FakeSkeleton*) {
        if (loadError == 0)
            return 0;
        libbpf_print_fn_t const print = PrintNow();
        Say(print, LIBBPF_DEBUG, "libbpf: loading the object\n");
        Say(print, LIBBPF_WARN, "libbpf: prog '%s': BPF program load failed: %s\n", "walk",
            "Permission denied");
        Say(print, LIBBPF_WARN, "libbpf: prog '%s': failed to load: %d\n", "walk", -loadError);
        Say(print, LIBBPF_WARN, "libbpf: prog '%s': failed to load: %d\n", "other", -loadError);
        return -loadError;
    }
    static int attach(FakeSkeleton*) { return -attachError; }
    static void destroy(FakeSkeleton* object) {
        ++destroyed;
        delete object;
    }
};
int FakeSkeleton::opens, FakeSkeleton::readied, FakeSkeleton::destroyed;
int FakeSkeleton::openError, FakeSkeleton::loadError, FakeSkeleton::attachError;

TEST(QZKernelLoad, AStepThatFailsDestroysTheObjectAndTellsWhy) {
    struct Case {
        char const* what;
        int openError, loadError, attachError;
        bool attach;
        char const* why;  // empty: loaded
        int destroyed;
    } const cases[] = {
        {"loaded and attached", 0, 0, 0, true, "", 0},
        {"loaded, not attached where it is not asked", 0, 0, ENOENT, false, "", 0},
        {"not opened", EPERM, 0, 0, true,
         "the walk of tests cannot be opened (Operation not "
         "permitted)",
         0},
        {"refused by the kernel", 0, EACCES, 0, true,
         "the kernel refused the walk of tests (Permission denied; libbpf: prog 'walk': failed to "
         "load: -13)",
         1},
        {"not attached", 0, 0, ENOENT, true,
         "the walk of tests cannot be attached (No such file or directory)", 1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSkeleton::opens = FakeSkeleton::readied = FakeSkeleton::destroyed = 0;
        FakeSkeleton::openError = c.openError;
        FakeSkeleton::loadError = c.loadError;
        FakeSkeleton::attachError = c.attachError;
        std::string why;
        FakeSkeleton* const object = QZKernelLoad::Load<FakeSkeleton>(
            "walk of tests", c.attach, why, [](FakeSkeleton*) { ++FakeSkeleton::readied; });
        EXPECT_EQ(c.why, why);
        EXPECT_EQ(std::string(c.why).empty(), object != nullptr);
        EXPECT_EQ(c.destroyed, FakeSkeleton::destroyed);
        EXPECT_EQ(c.openError == 0 ? 1 : 0, FakeSkeleton::readied);
        if (object != nullptr)
            FakeSkeleton::destroy(object);
        // The refused line does not stay for the next load.
        EXPECT_EQ("", QZKernelLoad::TakeRefused());
    }
}

int Mine(libbpf_print_level, char const*, va_list) {
    return 0;
}

// Once a first object has loaded, a print function the process sets after
// it stays: the other loaders, at their first load, do not set libbpf's
// again. Run where the kernel loads the walks.
TEST(QZKernelLoad, LibbpfsPrintFunctionIsSetOnceForEveryLoader) {
    if (std::string const why = walkskit::WhyTheHostCannotLoad(walkskit::Walks::kDescriptors);
        !why.empty())
        GTEST_SKIP() << "machine fact: " << why;
    // The first load, by whichever loader comes first.
    ASSERT_EQ("", QZCallerWalks::Unavailable());
    libbpf_print_fn_t const before = libbpf_set_print(Mine);
    (void)QZFilterChain::Unavailable();
    (void)QZExecRecords::Start();
    (void)QZConnectHints::Start(1);
    EXPECT_EQ(&Mine, PrintNow());
    libbpf_set_print(before);
}

}  // namespace
