// Per-thread values: every holder has a key of its own, also two holders of
// one value type.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGTLSData.h"

namespace {

// Counts the live values, so that leaks and double deletes show.
struct CountedValue {
    static std::atomic<int> s_live;
    int number = 0;
    CountedValue() { ++s_live; }
    ~CountedValue() { --s_live; }
};
std::atomic<int> CountedValue::s_live{0};

// Two globals of one type, as the process-wide holders are made.
constinit CQZGTLSData<CountedValue> g_First;
constinit CQZGTLSData<CountedValue> g_Second;

}  // namespace

TEST(CQZGTLSDataTest, TwoGlobalHoldersOfOneTypeKeepTheirOwnValues) {
    g_First.GetRef().number = 1;
    g_Second.GetRef().number = 2;
    EXPECT_NE(g_First.GetValue(), g_Second.GetValue());
    EXPECT_EQ(g_First.GetRef().number, 1);
    EXPECT_EQ(g_Second.GetRef().number, 2);
    EXPECT_EQ(g_First.Clean(), g_First.GetValue());
}

TEST(CQZGTLSDataTest, DestroyingOneHolderLeavesTheOtherOfTheSameTypeWhole) {
    int const before = CountedValue::s_live;
    auto first = std::make_unique<CQZGTLSData<CountedValue>>();
    auto second = std::make_unique<CQZGTLSData<CountedValue>>();
    EXPECT_EQ(first->Clean(), nullptr);  // nothing made before the first use
    first->GetRef().number = 10;
    second->GetRef().number = 20;
    EXPECT_EQ(CountedValue::s_live, before + 2);

    // A thread's values of both holders are its own and go when it ends.
    std::thread worker([&] {
        EXPECT_EQ(first->Clean(), nullptr);
        first->GetRef().number = 11;
        second->GetRef().number = 21;
        EXPECT_EQ(first->GetRef().number, 11);
        EXPECT_EQ(second->GetRef().number, 21);
    });
    worker.join();
    EXPECT_EQ(CountedValue::s_live, before + 2);
    EXPECT_EQ(first->GetRef().number, 10);

    first.reset();  // deletes this thread's value of the first holder and its key
    EXPECT_EQ(CountedValue::s_live, before + 1);
    ASSERT_NE(second->Clean(), nullptr);
    EXPECT_EQ(second->GetRef().number, 20);
    std::thread later([&] { second->GetRef().number = 22; });
    later.join();
    EXPECT_EQ(CountedValue::s_live, before + 1);
    EXPECT_EQ(second->GetRef().number, 20);
    second.reset();
    EXPECT_EQ(CountedValue::s_live, before);
}
