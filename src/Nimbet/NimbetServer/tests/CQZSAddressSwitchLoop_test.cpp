// The switch loop around a logon: addresses x what each address answers ->
// the addresses tried, the result and where the session is left.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Nimbet/NimbetServer/CQZSAddressSwitchLoop.h"

namespace {

// What an address does when a logon is tried there.
enum class Answer { Up, Down, WrongPassword };

// A Vault with a fixed address list (the connection manager's rules: the
// next address after the one in use, 1 when the switch is back at the
// address switching started from, -1 for fewer than two addresses) and a
// connection block that remembers the last attempt's error.
class ScriptedVault : public IQZSAddressSwitchSteps {
public:
    std::vector<std::string> addresses;
    std::vector<Answer> answers;
    bool switching = true;
    bool distributed = false;
    bool failback = false;
    bool staleConnectionError = false;  // left in the block by an earlier call
    // A distributed manager in a fail-back run answers 1 when its next
    // address is the one in use (-2: the fixed list's rule).
    long failbackStep = -2;

    std::vector<std::string> tried;
    std::size_t current = 0;
    bool lastFailedToConnect = false;
    int switchTimeouts = 0;
    int vaultTimeouts = 0;
    int returnsToStart = 0;
    int locks = 0;
    int unlocks = 0;
    std::string switchedFrom, switchedTo;
    bool failbackLine = false;
    bool lastAddressSet = false;

    bool IsSwitchEnabled() override { return switching; }
    long GetVaultFirstAddress(CQZGIP& start) override {
        if (addresses.size() < 2)
            return -1;
        start = addresses[current].c_str();
        m_Start = current;
        return 0;
    }
    bool LockWhenDistributed() override {
        locks += distributed ? 1 : 0;
        return distributed;
    }
    void UnlockDistributed() override { ++unlocks; }
    void InitConnectionMgr() override {}
    bool IsConnectionFailure() override { return lastFailedToConnect || staleConnectionError; }
    bool IsThreadConnectError() override { return false; }
    bool IsFailbackRun() override { return failback; }
    void UseSwitchAddressTimeout() override { ++switchTimeouts; }
    void UseVaultTimeout() override { ++vaultTimeouts; }
    long SwitchToNextVaultAddress(CQZGIP& next) override {
        if (addresses.size() < 2)
            return -1;
        current = (current + 1) % addresses.size();
        next = addresses[current].c_str();
        if (failbackStep != -2)
            return failbackStep;
        return current == m_Start ? 1 : 0;
    }
    long Logon() override {
        staleConnectionError = false;
        tried.push_back(addresses[current]);
        Answer const answer = answers[current];
        lastFailedToConnect = answer == Answer::Down;
        return answer == Answer::Up ? 0 : -1;
    }
    void SetVaultLastAddress() override { lastAddressSet = true; }
    void ReturnToStartVaultAddress() override {
        ++returnsToStart;
        current = m_Start;
    }
    void ReportSwitched(CQZGIP const& from, CQZGIP const& to) override {
        switchedFrom = from.GetValue().Cstr();
        switchedTo = to.GetValue().Cstr();
    }
    void LogFailbackAtLastAddress() override { failbackLine = true; }

private:
    std::size_t m_Start = 0;
};

using A = Answer;
std::vector<std::string> const kThree = {"127.0.0.2", "127.0.0.3", "127.0.0.1"};

TEST(AddressSwitchLoop, AddressesAndAnswersGiveTheAddressesTried) {
    struct Row {
        char const* name;
        std::vector<std::string> addresses;
        std::vector<Answer> answers;
        bool switching;
        bool stale;
        std::vector<std::string> tried;
        long result;
        std::string endsAt;
        std::string switchedFrom, switchedTo;  // empty: no switch reported
        int returnsToStart;
    } const rows[] = {
        {"one address, down",
         {"127.0.0.1"},
         {A::Down},
         true,
         false,
         {"127.0.0.1"},
         -1,
         "127.0.0.1",
         "",
         "",
         0},
        {"one address, up",
         {"127.0.0.1"},
         {A::Up},
         true,
         false,
         {"127.0.0.1"},
         0,
         "127.0.0.1",
         "",
         "",
         0},
        {"first address up",
         kThree,
         {A::Up, A::Up, A::Up},
         true,
         false,
         {"127.0.0.2"},
         0,
         "127.0.0.2",
         "",
         "",
         0},
        {"switching off",
         kThree,
         {A::Down, A::Down, A::Up},
         false,
         false,
         {"127.0.0.2"},
         -1,
         "127.0.0.2",
         "",
         "",
         0},
        {"two down, the third up",
         kThree,
         {A::Down, A::Down, A::Up},
         true,
         false,
         {"127.0.0.2", "127.0.0.3", "127.0.0.1"},
         0,
         "127.0.0.1",
         "127.0.0.2",
         "127.0.0.1",
         0},
        {"all down: the start address first and last",
         kThree,
         {A::Down, A::Down, A::Down},
         true,
         false,
         {"127.0.0.2", "127.0.0.3", "127.0.0.1", "127.0.0.2"},
         -1,
         "127.0.0.2",
         "",
         "",
         1},
        {"wrong password on the second: no further switch",
         kThree,
         {A::Down, A::WrongPassword, A::Up},
         true,
         false,
         {"127.0.0.2", "127.0.0.3"},
         -1,
         "127.0.0.3",
         "",
         "",
         0},
        {"an earlier call's connection error switches first",
         kThree,
         {A::Up, A::Up, A::Up},
         true,
         true,
         {"127.0.0.3"},
         0,
         "127.0.0.3",
         "127.0.0.2",
         "127.0.0.3",
         0},
    };
    for (Row const& row : rows) {
        ScriptedVault vault;
        vault.addresses = row.addresses;
        vault.answers = row.answers;
        vault.switching = row.switching;
        vault.staleConnectionError = row.stale;
        EXPECT_EQ(CQZSAddressSwitchLoop::Run(vault), row.result) << row.name;
        EXPECT_EQ(vault.tried, row.tried) << row.name;
        EXPECT_EQ(vault.addresses[vault.current], row.endsAt) << row.name;
        EXPECT_EQ(vault.switchedFrom, row.switchedFrom) << row.name;
        EXPECT_EQ(vault.switchedTo, row.switchedTo) << row.name;
        EXPECT_EQ(vault.returnsToStart, row.returnsToStart) << row.name;
        EXPECT_EQ(vault.lastAddressSet, row.result == 0) << row.name;
        // A switched call shortens the connect time-out once and gets the
        // normal one back unless it went back to the start address.
        bool const switched = vault.tried.size() > 1 || row.stale;
        EXPECT_EQ(vault.switchTimeouts, switched ? 1 : 0) << row.name;
        EXPECT_EQ(vault.vaultTimeouts, switched && row.returnsToStart == 0 ? 1 : 0) << row.name;
    }
}

TEST(AddressSwitchLoop, DistributedLockHeldAroundTheLoopAndFailbackAtLastAddress) {
    ScriptedVault vault;
    vault.addresses = kThree;
    vault.answers = {A::Down, A::Down, A::Up};
    vault.distributed = true;
    EXPECT_EQ(CQZSAddressSwitchLoop::Run(vault), 0);
    EXPECT_EQ(vault.locks, 1);
    EXPECT_EQ(vault.unlocks, 1);

    // A fail-back run whose manager brings it back to the last active
    // address logs on nowhere.
    ScriptedVault back;
    back.addresses = {"127.0.0.1", "127.0.0.2"};
    back.answers = {A::Up, A::Up};
    back.failback = true;
    back.failbackStep = 1;
    back.distributed = true;
    EXPECT_EQ(CQZSAddressSwitchLoop::Run(back), -1);
    EXPECT_TRUE(back.failbackLine);
    EXPECT_TRUE(back.tried.empty());
    EXPECT_EQ(back.unlocks, 1);
}

}  // namespace
