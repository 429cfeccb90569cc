// What the daemon serves while the Vault changes an object faster than its
// records can tell: a Vault whose records carry no version number changes
// o1 again and again, its user name first and then its password ("user<k>"
// with "Ver<k>-pw"), dating each change with its current second, or giving
// every change one date. It only ever holds (user<k>, Ver<k>-pw) or
// (user<k>, Ver<k-1>-pw); every answer the daemon gives, read by the
// request itself or kept by the refresh, must be one of those pairs.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <ostream>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "KeywardRoadFixture.h"

namespace {

using namespace keyward_road;

// What the readers saw.
struct Answers {
    int served = 0;                  // pairs served
    std::vector<std::string> torn;   // pairs the Vault never held
    std::set<int> versions;          // the user versions served
    int refused = 0;                 // requests refused with 055E
    std::vector<std::string> other;  // any other answer
};

// Changes o1 as above until `stop`, with pauses of up to 60 ms between the
// versions, and of 400 ms after every fifth, so that reads also meet a
// quiet object.
void Writer(TestVault& vault, std::atomic<bool> const& stop, std::atomic<int>& failures) {
    std::mt19937 random(20270101);
    std::uniform_int_distribution<int> pause(0, 60);
    for (int k = 1; !stop; ++k) {
        std::string const n = std::to_string(k);
        if (vault.Control("category Safe=S1 Name=o1 Category=UserName Text=user" + n) != "ok" ||
            vault.Control("content Safe=S1 Name=o1 Text=Ver" + n + "-pw") != "ok")
            ++failures;
        std::this_thread::sleep_for(std::chrono::milliseconds(k % 5 == 0 ? 400 : pause(random)));
    }
}

void Judge(std::string const& out, Answers& answers) {
    static std::regex const pair("Ver([0-9]+)-pw,user([0-9]+)");
    std::smatch match;
    if (std::regex_match(out, match, pair)) {
        int const password = std::stoi(match[1]);
        int const user = std::stoi(match[2]);
        ++answers.served;
        answers.versions.insert(user);
        if (password != user && password != user - 1)
            answers.torn.push_back(out);
    } else if (out.find("055E") != std::string::npos) {
        ++answers.refused;
    } else {
        answers.other.push_back(out);
    }
}

struct Case {
    char const* dates;  // the test Vault's ChangeDates
    bool refresh;       // served from the cache the refresh keeps, else read by each request
};

void PrintTo(Case const& c, std::ostream* out) {
    *out << c.dates << (c.refresh ? ", through the refresh" : ", by requests");
}

// Each case its own test, so that CTest runs them side by side.
class KeywardVersionPairs : public ::testing::TestWithParam<Case> {};

TEST_P(KeywardVersionPairs, NoUserNameIsServedWithAPasswordOfAnotherVersion) {
    Case const& c = GetParam();
    RoadExtras extras;
    extras.vaultKeys = std::string("ChangeDates = ") + c.dates + "\n";
    if (c.refresh)
        extras.cacheRefreshInterval = "1";
    Road road(c.refresh ? -1 : 0, "", extras);
    std::string error;
    ASSERT_TRUE(road.Prepare(&error)) << error;
    ASSERT_EQ("ok", road.Vault().Control("category Safe=S1 Name=o1 Category=UserName "
                                         "Text=user0"));
    ASSERT_EQ("ok", road.Vault().Control("content Safe=S1 Name=o1 Text=Ver0-pw"));
    ASSERT_TRUE(road.StartDaemon(&error)) << error;
    ASSERT_EQ("Ver0-pw,user0", road.Command().out);

    std::atomic<bool> stop{false};
    std::atomic<int> writeFailures{0};
    std::thread writer(Writer, std::ref(road.Vault()), std::cref(stop), std::ref(writeFailures));
    Answers answers;
    std::mutex guard;
    std::vector<std::thread> readers;
    auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int r = 0; r < 4; ++r)
        readers.emplace_back([&] {
            while (std::chrono::steady_clock::now() < end) {
                std::string const out = road.Command().out;
                std::lock_guard<std::mutex> lock(guard);
                Judge(out, answers);
            }
        });
    for (std::thread& reader : readers)
        reader.join();
    stop = true;
    writer.join();

    std::string const key = std::string(c.dates) + (c.refresh ? "_refresh" : "_requests");
    ::testing::Test::RecordProperty(key + "_served", answers.served);
    ::testing::Test::RecordProperty(key + "_torn", static_cast<int>(answers.torn.size()));
    ::testing::Test::RecordProperty(key + "_refused", answers.refused);
    EXPECT_EQ(0, writeFailures.load());
    EXPECT_TRUE(answers.torn.empty())
        << answers.torn.size() << " of " << answers.served
        << " answers paired two versions, the first: " << answers.torn.front();
    EXPECT_TRUE(answers.other.empty()) << answers.other.front();
    // The readers met the object's versions as it changed, not one copy.
    EXPECT_GE(answers.versions.size(), 3u) << answers.served << " served";
    EXPECT_EQ(0, road.Stop()) << road.Output();
}

INSTANTIATE_TEST_SUITE_P(, KeywardVersionPairs,
                         ::testing::Values(Case{"Second", false}, Case{"Same", false},
                                           Case{"Second", true}, Case{"Same", true}),
                         [](::testing::TestParamInfo<Case> const& info) {
                             return std::string(info.param.dates) +
                                    (info.param.refresh ? "ThroughTheRefresh" : "ByRequests");
                         });

}  // namespace
