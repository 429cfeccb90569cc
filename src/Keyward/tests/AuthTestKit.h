#pragma once
// Shared set-up of the authentication tests: the XML library running, the
// engine name, a settings source the test fills (trusted shells, wrapper
// hashes, hosts list) and the exception text a call raises.

#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <set>
#include <string>

#include "Keyward/KWDAuthSettings.h"
#include "QZCallerFacts/QZAuthLog.h"
#include "QZCallerFacts/QZProcessEvents.h"
#include "QZXML/CQZXMLLib.h"

namespace authkit {

class TestSettings : public IKWDAuthSettings {
public:
    std::set<std::string> GetTrustedCliShells() override { return shells; }
    bool IsTrustedCliWrappersEmpty() override { return wrappers.empty(); }
    bool IsTrustedCliWrapper(Stringic const& hash) override {
        for (std::string const& wrapper : wrappers)
            if (hash == Stringic(wrapper.c_str()))
                return true;
        return false;
    }
    std::list<Stringic> GetHostsList() override { return hosts; }

    std::set<std::string> shells;
    std::set<std::string> wrappers;
    std::list<Stringic> hosts;
};

class AuthTest : public ::testing::Test {
protected:
    void SetUp() override {
        QZAuthLog::SetEngineName("Keyward");
        KWDSetAuthSettings(&m_settings);
        // The daemon's record of process events, with the test process
        // entered as a program started now (it is older than the record),
        // so that the facts of the test's children's parents count. Without
        // the connector only the forks the test kit enters are known.
        std::string reason;
        if (!QZProcessEvents::Daemon().Start(reason))
            QZProcessEvents::Daemon().FollowForTest();
        QZProcessEvents::Daemon().Executed(::getpid());
    }
    void TearDown() override {
        QZProcessEvents::Daemon().Stop();
        KWDSetAuthSettings(nullptr);
    }

    CQZXMLLib m_xml{true};
    TestSettings m_settings;
};

// The message of the CQZGException that `call` raises; "accepted" when it
// raises nothing.
inline std::string Raised(std::function<void()> const& call) {
    try {
        call();
    } catch (CQZGException const& e) {
        return e.GetMessage();
    }
    return "accepted";
}

}  // namespace authkit
