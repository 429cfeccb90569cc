// The locked handle table: handles from 1 that are never given twice, the
// handles it refuses, and records that outlive a close for the holder that
// is still using them.

#include "Nimbet/NimbetServer/ServerBase/CQZSSessionStructs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGExceptionAssertion.h"

namespace {

struct Record {
    explicit Record(std::string name, std::atomic<int>* alive = nullptr)
        : Name(std::move(name)), Alive(alive) {
        if (Alive != nullptr)
            ++*Alive;
    }
    ~Record() {
        if (Alive != nullptr)
            --*Alive;
    }
    std::string Name;
    std::atomic<int>* Alive;
};

class CQZSSessionStructsTest : public ::testing::Test {
protected:
    void SetUp() override { g_ThreadError.GetRef().ClearError(); }
    void TearDown() override { g_ThreadError.GetRef().ClearError(); }
    std::int64_t Add(char const* name) { return m_Table.AddEntry(std::make_unique<Record>(name)); }
    static std::string LastMessage() { return g_ThreadError.GetRef().GetLastErrorMessage().Cstr(); }

    CQZGCriticalSection m_Lock;
    CQZSSessionStructs<Record> m_Table{m_Lock};
};

TEST_F(CQZSSessionStructsTest, HandlesStartAtOneAndAreNeverGivenTwice) {
    EXPECT_EQ(Add("a"), 1);
    std::int64_t second = Add("b");
    EXPECT_EQ(second, 2);
    std::int64_t first = 1;
    m_Table.DeleteEntry(first);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(Add("c"), 3);
    EXPECT_EQ(m_Table.GetEntry(2)->Name, "b");
    EXPECT_EQ(m_Table.GetCount(), 2u);
}

TEST_F(CQZSSessionStructsTest, HandlesItDoesNotHoldAreRefused) {
    Add("a");
    std::int64_t closed = Add("b");
    m_Table.DeleteEntry(closed);
    for (std::int64_t handle : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{2}, std::int64_t{3},
                                std::int64_t{1} << 40}) {
        g_ThreadError.GetRef().ClearError();
        try {
            m_Table.GetEntry(handle);
            ADD_FAILURE() << "handle " << handle << " was answered";
        } catch (CQZGExceptionAssertion const& e) {
            EXPECT_EQ(e.GetCode(), g_ThreadError.GetRef().GetLastErrorCode());
        }
        EXPECT_STREQ(g_ThreadError.GetRef().GetLastErrorStrCode(), "QZSGN234E");
    }
    std::int64_t again = 2;
    EXPECT_THROW(m_Table.DeleteEntry(again), CQZGExceptionAssertion);
    EXPECT_EQ(LastMessage(), "QZSGN234E Invalid handle (2).");
    EXPECT_EQ(again, 2);
    EXPECT_EQ(m_Table.GetCount(), 1u);
}

TEST_F(CQZSSessionStructsTest, ARecordInUseOutlivesItsClose) {
    std::atomic<int> alive{0};
    std::int64_t handle = m_Table.AddEntry(std::make_unique<Record>("open file", &alive));
    std::shared_ptr<Record> inUse = m_Table.GetEntry(handle);
    // Another instance of the session closes the handle meanwhile.
    std::async(std::launch::async, [this, handle]() mutable { m_Table.DeleteEntry(handle); }).get();
    EXPECT_EQ(alive.load(), 1);
    EXPECT_EQ(inUse->Name, "open file");
    EXPECT_THROW(m_Table.GetEntry(1), CQZGExceptionAssertion);
    inUse.reset();
    EXPECT_EQ(alive.load(), 0);
}

TEST_F(CQZSSessionStructsTest, TheTableDeletesWhatIsStillOpenAtItsEnd) {
    std::atomic<int> alive{0};
    {
        CQZSSessionStructs<Record> table(m_Lock);
        table.AddEntry(std::make_unique<Record>("x", &alive));
        table.AddEntry(std::make_unique<Record>("y", &alive));
        EXPECT_EQ(alive.load(), 2);
    }
    EXPECT_EQ(alive.load(), 0);
}

TEST_F(CQZSSessionStructsTest, ThreadsAddAndCloseWithoutSharingAHandle) {
    std::vector<std::future<std::vector<std::int64_t>>> workers;
    for (int t = 0; t < 6; ++t)
        workers.push_back(std::async(std::launch::async, [this] {
            std::vector<std::int64_t> mine;
            for (int i = 0; i < 300; ++i) {
                std::int64_t handle = Add("f");
                mine.push_back(handle);
                EXPECT_EQ(m_Table.GetEntry(handle)->Name, "f");
                if (i % 2 == 0)
                    m_Table.DeleteEntry(handle);
            }
            return mine;
        }));
    std::set<std::int64_t> all;
    for (auto& w : workers)
        for (std::int64_t handle : w.get())
            EXPECT_TRUE(all.insert(handle).second) << "handle " << handle << " given twice";
    EXPECT_EQ(all.size(), 1800u);
    EXPECT_EQ(*all.begin(), 1);
    EXPECT_EQ(*all.rbegin(), 1800);
    EXPECT_EQ(m_Table.GetCount(), 900u);
}

}  // namespace
