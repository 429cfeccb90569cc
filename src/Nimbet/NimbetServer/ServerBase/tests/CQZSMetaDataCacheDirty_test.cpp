// The dirty tracker: which paths a mark counts and locks, who waits for
// whom, and the orders that must not deadlock (opposite two-path changes
// whose paths differ in case, a rename that only changes case, two marks in
// one folder while a folder change waits), on real threads.

#include "Nimbet/NimbetServer/ServerBase/CQZSMetaDataCacheDirty.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGExceptionAssertion.h"

namespace {

using namespace std::chrono_literals;

// A mark held by a thread of its own: the thread marks, holds until told,
// then clears (a mark is cleared by the thread that set it).
class Holder {
public:
    Holder(CQZSMetaDataCacheDirty& dirty, char const* first, char const* second = nullptr)
        : m_Marked(m_MarkedPromise.get_future()) {
        m_Done = std::async(std::launch::async, [this, &dirty, first, second] {
            if (second != nullptr)
                dirty.SetEntries(Stringic("S"), CQZGVaultFileName(first),
                                 CQZGVaultFileName(second));
            else
                dirty.SetEntry(Stringic("S"), CQZGVaultFileName(first));
            m_MarkedPromise.set_value();
            m_Release.get_future().wait();
            if (second != nullptr)
                dirty.UnmarkEntry(Stringic("S"), CQZGVaultFileName(first),
                                  CQZGVaultFileName(second));
            else
                dirty.UnmarkEntry(Stringic("S"), CQZGVaultFileName(first));
        });
    }
    ~Holder() {
        if (!m_Released)
            Release();
        Finish(m_Done, "a holder's clear");
    }
    // Whether the mark is held within a moment (false: it waits).
    bool Holds(std::chrono::milliseconds wait = std::chrono::milliseconds(150)) {
        return m_Marked.wait_for(wait) == std::future_status::ready;
    }
    void MustHold(char const* what) {
        if (!Holds(std::chrono::seconds(20)))
            Abort(what);
    }
    void Release() {
        m_Released = true;
        m_Release.set_value();
    }

    // A thread that never comes back would hang the whole run: report and
    // end the program instead.
    static void Finish(std::future<void>& done, char const* what) {
        if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
            Abort(what);
        done.get();
    }

private:
    [[noreturn]] static void Abort(char const* what) {
        ADD_FAILURE() << what << " did not finish: a deadlock";
        std::fflush(nullptr);
        std::_Exit(1);
    }

    std::promise<void> m_MarkedPromise;
    std::future<void> m_Marked;
    std::promise<void> m_Release;
    bool m_Released = false;
    std::future<void> m_Done;
};

class CQZSMetaDataCacheDirtyTest : public ::testing::Test {
protected:
    static CQZGVaultFileName P(char const* path) { return CQZGVaultFileName(path); }
    std::uint64_t Count(char const* path, char const* safe = "S") {
        return m_Dirty.GetRefCount(Stringic(safe), P(path));
    }

    CQZSMetaDataCacheDirty m_Dirty;
};

TEST_F(CQZSMetaDataCacheDirtyTest, AMarkCountsTheFoldersAboveAndThePath) {
    m_Dirty.SetEntry(Stringic("S"), P("Root\\A\\B"));
    EXPECT_EQ(Count("Root\\A"), 1u);
    EXPECT_EQ(Count("Root\\A\\B"), 1u);
    EXPECT_EQ(Count("Root"), 0u);
    // Paths and Safe names that differ in case share their entries.
    EXPECT_EQ(Count("ROOT\\a\\b", "s"), 1u);
    m_Dirty.UnmarkEntry(Stringic("s"), P("root\\a\\B"));
    EXPECT_EQ(Count("Root\\A"), 0u);
    EXPECT_EQ(Count("Root\\A\\B"), 0u);
    // The root folder alone marks nothing, and clearing it does nothing.
    m_Dirty.SetEntry(Stringic("S"), P("Root"));
    EXPECT_EQ(Count("Root"), 0u);
    m_Dirty.UnmarkEntry(Stringic("S"), P("Root"));
    m_Dirty.UnmarkEntry(Stringic("S"), P("Root\\never"));
}

TEST_F(CQZSMetaDataCacheDirtyTest, AnInvalidPathIsRefusedBeforeAnythingIsCounted) {
    EXPECT_THROW(m_Dirty.SetEntry(Stringic("S"), P("Root\\A\\\\B")), CQZGExceptionAssertion);
    EXPECT_THROW(m_Dirty.SetEntries(Stringic("S"), P("Root\\A\\x"), P("Other\\y")),
                 CQZGExceptionAssertion);
    EXPECT_EQ(Count("Root\\A"), 0u);
    EXPECT_EQ(Count("Root\\A\\x"), 0u);
}

TEST_F(CQZSMetaDataCacheDirtyTest, ObjectsOfOneFolderSideBySideOneObjectInTurn) {
    {
        Holder f1(m_Dirty, "Root\\A\\f1");
        f1.MustHold("the first mark");
        Holder f2(m_Dirty, "Root\\A\\f2");
        EXPECT_TRUE(f2.Holds(std::chrono::seconds(20)));  // beside it, at once
        Holder again(m_Dirty, "Root\\A\\f1");
        EXPECT_FALSE(again.Holds());
        EXPECT_EQ(Count("Root\\A\\f1"), 2u);  // counted while it waits
        f1.Release();
        again.MustHold("the second mark of one path");
        EXPECT_EQ(Count("Root\\A"), 2u);
    }
    EXPECT_EQ(Count("Root\\A\\f1"), 0u);
    EXPECT_EQ(Count("Root\\A"), 0u);
    {
        // A folder change waits for the changes inside it ...
        Holder inside(m_Dirty, "Root\\A\\B\\f");
        inside.MustHold("a mark inside");
        Holder folder(m_Dirty, "Root\\A");
        EXPECT_FALSE(folder.Holds());
        inside.Release();
        folder.MustHold("the folder mark");
        // ... and holds off new ones.
        Holder later(m_Dirty, "Root\\A\\g");
        EXPECT_FALSE(later.Holds());
        folder.Release();
        later.MustHold("a mark after the folder change");
    }
    EXPECT_EQ(Count("Root\\A"), 0u);
}

TEST_F(CQZSMetaDataCacheDirtyTest, ARenameThatOnlyChangesCaseIsOneMark) {
    {
        Holder rename(m_Dirty, "Root\\A\\report", "root\\a\\REPORT");
        rename.MustHold("a case-only rename");
        EXPECT_EQ(Count("Root\\A\\report"), 1u);
        EXPECT_EQ(Count("Root\\A"), 1u);
    }
    EXPECT_EQ(Count("Root\\A\\report"), 0u);
}

TEST_F(CQZSMetaDataCacheDirtyTest, TwoPathsOfOneFolderTakeTheFolderOnce) {
    {
        // The folder's shared lock is taken once: a second shared request
        // behind the waiting folder change would wait for ever.
        Holder two(m_Dirty, "Root\\A\\x", "Root\\A\\y");
        two.MustHold("a change of two files of one folder");
        EXPECT_EQ(Count("Root\\A"), 1u);
        EXPECT_EQ(Count("Root\\A\\x"), 1u);
        EXPECT_EQ(Count("Root\\A\\y"), 1u);
        Holder folder(m_Dirty, "Root\\A");
        EXPECT_FALSE(folder.Holds());
        two.Release();
        folder.MustHold("the folder mark after a two-path change");
    }
    {
        // A move of a folder into itself names a path that is also a folder
        // above the other: it is locked once, exclusively.
        Holder move(m_Dirty, "Root\\A", "Root\\A\\B");
        move.MustHold("a move into itself");
        EXPECT_EQ(Count("Root\\A"), 1u);
        Holder inside(m_Dirty, "Root\\A\\z");
        EXPECT_FALSE(inside.Holds());
        move.Release();
        inside.MustHold("a mark inside after the move");
    }
    EXPECT_EQ(Count("Root\\A"), 0u);
}

TEST_F(CQZSMetaDataCacheDirtyTest, OppositeChangesWhosePathsDifferInCaseDoNotDeadlock) {
    // A file move from Root\a to Root\B and a folder rename of Root\A to
    // Root\b, over and over on two threads: each change takes its locks in
    // the one order, whatever the case of its paths.
    std::atomic<bool> go{false};
    auto mover = std::async(std::launch::async, [&] {
        while (!go) {
        }
        for (int i = 0; i < 2000; ++i) {
            m_Dirty.SetEntries(Stringic("S"), P("Root\\a\\x"), P("Root\\B\\y"));
            m_Dirty.UnmarkEntry(Stringic("S"), P("Root\\a\\x"), P("Root\\B\\y"));
        }
    });
    auto renamer = std::async(std::launch::async, [&] {
        while (!go) {
        }
        for (int i = 0; i < 2000; ++i) {
            m_Dirty.SetEntries(Stringic("S"), P("Root\\A"), P("Root\\b"));
            m_Dirty.UnmarkEntry(Stringic("S"), P("Root\\A"), P("Root\\b"));
        }
    });
    go = true;
    Holder::Finish(mover, "the file moves");
    Holder::Finish(renamer, "the folder renames");
    EXPECT_EQ(Count("Root\\A"), 0u);
    EXPECT_EQ(Count("Root\\B"), 0u);
}

TEST_F(CQZSMetaDataCacheDirtyTest, AStreamOfChangesInsideDoesNotStarveAFolderChange) {
    // Three threads keep files of Root\A marked so that its shared lock is
    // never free; the folder change still gets its turn.
    std::atomic<bool> stop{false};
    std::vector<std::future<void>> writers;
    char const* const files[] = {"Root\\A\\f0", "Root\\A\\f1", "Root\\A\\f2"};
    for (char const* file : files)
        writers.push_back(std::async(std::launch::async, [this, &stop, file] {
            while (!stop) {
                m_Dirty.SetEntry(Stringic("S"), P(file));
                std::this_thread::sleep_for(2ms);
                m_Dirty.UnmarkEntry(Stringic("S"), P(file));
            }
        }));
    std::this_thread::sleep_for(20ms);
    {
        Holder folder(m_Dirty, "Root\\A");
        EXPECT_TRUE(folder.Holds(5s)) << "the folder change starved";
        stop = true;
    }
    for (std::future<void>& w : writers)
        Holder::Finish(w, "a file change");
}

}  // namespace
