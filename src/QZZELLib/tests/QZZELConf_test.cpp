// The ZEL parameters distributed with the engine parameters from one
// parameter file: trusted shells (configured or built in), trusted wrapper
// hashes up to HASH200, the password-change blocking and its interval.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGException.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGRWHold.h"
#include "QZProviderEngine/QZEngineConfSupplier.h"
#include "QZProviderEngine/QZEngineConfigurationManager.h"
#include "QZProviderEngine/tests/ConfTestKit.h"
#include "QZZELLib/QZZELConfLoader.h"
#include "QZZELLib/QZZELConfSupplier.h"

namespace {

using conftest::MainFile;

class ZELParameters : public conftest::DaemonFixture {
protected:
    void SetUp() override {
        DaemonFixture::SetUp();
        manager.AddLoader(new QZZELConfLoader());
        manager.ResetDescriptors();
        manager.Initialize(nullptr, "KeywardConf", "Root", "main_keyward.conf", folder.c_str(),
                           folder.c_str(), folder.c_str(), "Prov1");
    }
    // Loads and distributes a main file as the start-up does.
    void Distribute(std::string const& text) {
        Write(Path("main_keyward.conf"), text);
        manager.LoadParameters(true);
        ASSERT_TRUE(manager.DistributeParameters(true));
    }
    bool ShellTrusted(char const* path) {
        CQZGRWHold hold(supplier->GetTrustedShellsLock(), CQZGRWHold::kRead);
        return supplier->GetTrustedShells().count(Stringic(path)) != 0;
    }

    QZEngineConfigurationManager manager;
    QZZELConfSupplier* supplier = QZZELConfSupplier::GetInstance();
};

TEST_F(ZELParameters, ConfiguredShellsReplaceTheBuiltInOnes) {
    Distribute(MainFile());
    EXPECT_EQ(supplier->GetTrustedShells().size(), 10u);
    EXPECT_TRUE(ShellTrusted("/BIN/BASH"));
    EXPECT_TRUE(ShellTrusted("/usr/bin/sh"));
    Distribute(MainFile("TrustedCLIShells=/bin/zsh, \"/opt/my shell\"\n"));
    EXPECT_EQ(supplier->GetTrustedShells().size(), 2u);
    EXPECT_TRUE(ShellTrusted("/bin/zsh"));
    EXPECT_TRUE(ShellTrusted("/opt/my shell"));
    EXPECT_FALSE(ShellTrusted("/bin/bash"));
}

TEST_F(ZELParameters, WrapperHashesRunFromHash1ToHash200) {
    Distribute(MainFile());
    EXPECT_TRUE(supplier->IsTrustedWrapperListEmpty());
    EXPECT_FALSE(supplier->IsTrustedWrapper("abc"));
    daemon.Clear();
    Distribute(MainFile() + "[TrustedCLIWrappers]\nHASH1=abc\nHASH7=ABC\nHASH200=def\n");
    EXPECT_EQ(daemon.Count("296I Adding abc to the TrustedCliWrappers list"), 1);
    EXPECT_EQ(daemon.Count("296I Adding ABC to the TrustedCliWrappers list"), 1);
    EXPECT_EQ(daemon.Count("315W"), 0);
    EXPECT_TRUE(supplier->IsTrustedWrapper("Abc"));
    EXPECT_TRUE(supplier->IsTrustedWrapper("def"));
    EXPECT_FALSE(supplier->IsTrustedWrapperListEmpty());
    daemon.Clear();
    Distribute(MainFile() + "[TrustedCLIWrappers]\nHASH201=xyz\n");
    EXPECT_EQ(daemon.Count("315W Parameters file contains at least one unknown parameter."), 1);
    EXPECT_FALSE(supplier->IsTrustedWrapper("xyz"));
    EXPECT_FALSE(supplier->IsTrustedWrapper("abc"));  // rebuilt from empty
}

TEST_F(ZELParameters, BlockingFallsBackToItsDefaultWhenTheFileDropsIt) {
    Distribute(MainFile("BlockRequestOnPasswordChange=Yes\nPasswordChangeCheckInterval=250\n"));
    EXPECT_TRUE(supplier->GetBlockRequestOnPasswordChange());
    EXPECT_EQ(supplier->GetPasswordChangeCheckInterval(), 250);
    Distribute(MainFile());
    EXPECT_FALSE(supplier->GetBlockRequestOnPasswordChange());
    EXPECT_EQ(supplier->GetPasswordChangeCheckInterval(), 1500);
    Write(Path("main_keyward.conf"), MainFile("PasswordChangeCheckInterval=0\n"));
    EXPECT_THROW(manager.LoadParameters(true), CQZGException);
}

// Of the ZEL parameters only the trusted relays are listed and refused as
// local overrides.
TEST_F(ZELParameters, OnlyTheTrustedRelaysArePrintedOrRefused) {
    Distribute(MainFile());
    QZZELConfLoader loader;
    StringList lines;
    loader.PrintParameters(lines);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_STREQ(lines[0].Cstr(), "[TrustedRelays]");
    lines.clear();
    EXPECT_FALSE(loader.IsLocalOverrideRejected("Main", "TrustedCLIShells"));
    EXPECT_FALSE(loader.IsLocalOverrideRejected("TrustedCLIWrappers", "HASH1"));
    EXPECT_TRUE(loader.IsLocalOverrideRejected("TrustedRelays", "RELAY1"));
    daemon.zelMode = true;
    supplier->PrintParameters(lines);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_STREQ(lines[0].Cstr(), "ZEL Parameters: ");
}

// A request asking during a reload waits for the whole new set.
TEST_F(ZELParameters, WrapperChecksDuringReloadsSeeAWholeSet) {
    std::string const text = MainFile() + "[TrustedCLIWrappers]\nHASH3=abc\nHASH9=def\n";
    Distribute(text);
    std::atomic<bool> stop{false};
    std::atomic<int> missed{0};
    std::thread reader([&]() {
        while (!stop) {
            if (!supplier->IsTrustedWrapper("abc") || !supplier->IsTrustedWrapper("def"))
                ++missed;
            CQZGRWHold hold(supplier->GetTrustedShellsLock(), CQZGRWHold::kRead);
            if (supplier->GetTrustedShells().size() != 10u)
                ++missed;
        }
    });
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(manager.DistributeParameters(false));
    stop = true;
    reader.join();
    EXPECT_EQ(missed, 0);
}

// The trusted relays: each entry names a relaying application and the
// remote applications it may relay for, compared without regard to case;
// an entry that is not names only is left out whole, never widened; the
// listing shows the entries kept.
TEST_F(ZELParameters, TrustedRelaysAreExactPairsFromRelay1ToRelay100) {
    daemon.Clear();
    Distribute(MainFile() +
               "[TrustedRelays]\nRELAY1=Proxy1:RemoteA, RemoteB\nRELAY2=Web1:*\n"
               "RELAY3=NoColon\nRELAY4=:RemoteC\nRELAY100=web1:RemoteD\n");
    struct Case {
        char const* relay;
        char const* remote;
        bool trusted;
    } const cases[] = {
        {"Proxy1", "RemoteA", true},  {"PROXY1", "remoteb", true}, {"Proxy1", "RemoteD", false},
        {"RemoteA", "Proxy1", false}, {"Web1", "RemoteD", true},   {"Web1", "*", false},
        {"Web1", "RemoteA", false},   {"", "RemoteC", false},      {"NoColon", "", false},
    };
    for (Case const& c : cases)
        EXPECT_EQ(c.trusted, supplier->IsTrustedRelay(c.relay, c.remote))
            << c.relay << " -> " << c.remote;
    for (char const* key : {"RELAY2", "RELAY3", "RELAY4"})
        EXPECT_EQ(daemon.Count(std::string("332W Parameter [") + key + "]"), 1) << key;
    StringList lines;
    supplier->PrintTrustedRelays(lines);
    std::vector<std::string> texts;
    for (Stringic const& line : lines)
        texts.emplace_back(line.Cstr());
    EXPECT_THAT(texts, testing::ElementsAre("[TrustedRelays]", "RELAY1=Proxy1:RemoteA,RemoteB",
                                            "RELAY100=web1:RemoteD"));
    // Rebuilt from empty at every distribution.
    Distribute(MainFile());
    EXPECT_FALSE(supplier->IsTrustedRelay("Proxy1", "RemoteA"));
}

// Who may relay is the Vault's configuration: a relay in the local
// overrides file is refused with 115W and grants nothing.
TEST_F(ZELParameters, ALocalOverrideCannotGrantARelay) {
    QZEngineConfSupplier::GetInstance()->SetLocalOverridesFileName(
        MuscleString(QZEngineConfSupplier::DEFAULT_LOCAL_OVERRIDES_FILE_NAME));
    Write(Path(QZEngineConfSupplier::DEFAULT_LOCAL_OVERRIDES_FILE_NAME),
          "[TrustedRelays]\nRELAY1=Proxy1:RemoteA\n");
    daemon.Clear();
    Distribute(MainFile());
    EXPECT_GE(daemon.Count("115W Parameter change in the local overrides file is not supported. "
                           "Parameter: [RELAY1]"),
              1);
    EXPECT_FALSE(supplier->IsTrustedRelay("Proxy1", "RemoteA"));
}

}  // namespace
