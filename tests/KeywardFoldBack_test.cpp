// The fold-back of local overrides with a real daemon and a real test Vault:
// a start that reaches the Vault stores the provider's own parameters file
// with the override in it and removes local_overrides.conf (a later start
// fetches the override back from the Vault); a start without the Vault, or
// whose store fails, keeps the file and folds the line into the local copy
// only; lines that cannot be folded stay in the file, alone.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "KeywardRoadFixture.h"
#include "SystemTestSupport.h"

namespace {

using keyward_road::Road;

constexpr char kProviderFile[] = "main_keyward.conf.Prov1";

class KeywardFoldBack : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(m_road.Prepare(&error)) << error;
    }
    std::string Overrides() const { return m_road.Conf() + "/local_overrides.conf"; }
    std::string LocalProvider() { return m_road.Folder().File("local") + "/" + kProviderFile; }
    void WriteOverrides(std::string const& text) {
        m_road.Folder().Write("conf/local_overrides.conf", text);
    }
    std::string Read(std::string const& path) { return SystemTempFolder::Read(path); }
    // The Vault took a store (only the provider's own file is ever stored).
    bool VaultStored() {
        for (TestVaultLogLine const& line : m_road.Vault().Log("answer"))
            if (line.Get("service") == "PutFile" && line.Get("rc") == "0")
                return true;
        return false;
    }
    void Start() {
        std::string error;
        ASSERT_TRUE(m_road.StartDaemon(&error)) << error;
    }

    SystemCryptoLibrary m_crypto;
    Road m_road{-1};
};

TEST_F(KeywardFoldBack, AStartThatReachedTheVaultMovesTheOverrideThere) {
    WriteOverrides("[TCP]\nTcpTimeout=45\n");
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_FALSE(std::filesystem::exists(Overrides()));
    EXPECT_TRUE(VaultStored());
    EXPECT_NE(Read(LocalProvider()).find("TcpTimeout=45"), std::string::npos);
    // The next start takes the override from the Vault's copy.
    m_road.Stop();
    std::filesystem::remove(LocalProvider());
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_NE(Read(LocalProvider()).find("TcpTimeout=45"), std::string::npos)
        << Read(LocalProvider());
}

TEST_F(KeywardFoldBack, WithoutTheVaultOrWhenTheStoreFailsTheOverrideStays) {
    // A first start leaves local copies to start from without the Vault.
    ASSERT_NO_FATAL_FAILURE(Start());
    m_road.Stop();
    struct Case {
        char const* what;
        bool paused;
        char const* logged;
    } const cases[] = {
        {"Vault paused", true, "060W"},
        {"store refused", false,
         "110E Failed to store file [main_keyward.conf.Prov1] in Safe [KeywardConf] and folder "
         "[Root] (Error: OWBTS017E"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        WriteOverrides("[TCP]\nTcpTimeout=45\n");
        if (c.paused) {
            ASSERT_TRUE(m_road.Vault().Pause());
        } else {
            ASSERT_EQ(m_road.Vault().Control("fault Kind=Rc Service=PutFile Text=OWBTS017E User "
                                             "Prov1 is not authorized to store files"),
                      "ok");
        }
        ASSERT_NO_FATAL_FAILURE(Start());
        EXPECT_EQ(Read(Overrides()), "[TCP]\nTcpTimeout=45\n");
        EXPECT_NE(Read(LocalProvider()).find("TcpTimeout=45"), std::string::npos);
        EXPECT_NE(m_road.Log("KWDTrace.log").find(c.logged), std::string::npos);
        EXPECT_FALSE(VaultStored());
        m_road.Stop();
        if (c.paused) {
            ASSERT_TRUE(m_road.Vault().Resume());
        }
    }
}

TEST_F(KeywardFoldBack, LinesThatCannotBeFoldedStayAlone) {
    WriteOverrides("[Cache]\nCacheRefreshInterval=10\n[TCP]\nTcpTimeout=45\nNoSuchParameter=1\n");
    ASSERT_NO_FATAL_FAILURE(Start());
    std::string const trace = m_road.Log("KWDTrace.log");
    std::string const console = m_road.Log("KWDConsole.log");
    // Both lines stand in the console, where keyward.conf(5) sends the
    // reader, and in the trace.
    for (std::string const* log : {&trace, &console})
        EXPECT_NE(log->find("115W Parameter change in the local overrides file is not supported. "
                            "Parameter: [CacheRefreshInterval]"),
                  std::string::npos)
            << *log;
    EXPECT_NE(console.find("119W Failed to update parameter [NoSuchParameter]"), std::string::npos)
        << console;
    EXPECT_TRUE(VaultStored());
    EXPECT_EQ(Read(Overrides()), "[Cache]\nCacheRefreshInterval=10\n[TCP]\nNoSuchParameter=1\n");
    std::string const provider = Read(LocalProvider());
    EXPECT_NE(provider.find("TcpTimeout=45"), std::string::npos);
    EXPECT_EQ(provider.find("CacheRefreshInterval"), std::string::npos);
}

}  // namespace
