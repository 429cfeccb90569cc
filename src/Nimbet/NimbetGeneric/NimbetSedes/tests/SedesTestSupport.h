#pragma once
// Test support for the Vault protocol layer: captures what the protocol logger
// writes, starts the Unicode layer with ISO-8859-1 as the operative code page
// (so that code-page and UTF-8 forms differ for non-ASCII text whatever the
// machine's locale), and runs the protocol layer in the client role.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

struct SedesLoggedRecord {
    unsigned requestedMask;
    std::string text;
    std::string sourceClass;
};

class SedesTestLog {
public:
    // Routes every category of the protocol logger into Records().
    static void Start();
    static std::vector<SedesLoggedRecord>& Records();
};

class SedesFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

// What `action` throws as TException: its message text (empty and a test
// failure when it throws nothing or something else).
template <class TException>
std::string ThrownText(std::function<void()> const& action) {
    try {
        action();
    } catch (TException const& e) {
        return e.GetMessage();
    } catch (...) {
        ADD_FAILURE() << "another exception";
        return std::string();
    }
    ADD_FAILURE() << "nothing thrown";
    return std::string();
}
