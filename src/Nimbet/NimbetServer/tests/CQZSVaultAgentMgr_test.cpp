// The agent manager's start and end, and the Vault definition file's checks.

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "MultiPlatClient/Comm_server_block.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Nimbet/NimbetServer/CQZSDNSUtils.h"
#include "Nimbet/NimbetServer/CQZSVault.h"
#include "Nimbet/NimbetServer/CQZSVaultAgentMgr.h"
#include "Nimbet/NimbetServer/CQZSVaultMgr.h"
#include "ServerSessionFixture.h"
#include "ServerStartSettings.h"
#include "ServerTestSupport.h"
#include "VQOSLib/xsyncunix.h"

namespace {

class AgentManager : public ServerSessionFixture {};

TEST_F(AgentManager, StartAndEndAreLoggedAndCounted) {
    ASSERT_EQ(CQZSVaultAgentMgr::Init(m_Settings, nullptr, nullptr), 1);
    EXPECT_EQ(CQZSVaultAgentMgr::Init(m_Settings, nullptr, nullptr), 2);
    EXPECT_TRUE(CQZSVaultAgentMgr::IsInitialized());
    EXPECT_EQ(CQZSVaultAgentMgr::GetInstance()->Term(), 2);
    EXPECT_TRUE(CQZSVaultAgentMgr::IsInitialized());
    EXPECT_EQ(CQZSVaultAgentMgr::GetInstance()->Term(), 0);
    EXPECT_FALSE(CQZSVaultAgentMgr::IsInitialized());
    EXPECT_EQ(LogLines("NIMBET Server has started.").size(), 1u);
    EXPECT_EQ(LogLines("Artificial Init, refcount is 2 inited 1").size(), 1u);
    EXPECT_EQ(LogLines("NIMBET Server terminated.").size(), 1u);
    // The OS objects' folder is private to this user.
    struct stat info {};
    std::string const objects = Folder() + "/nimbet-" + std::to_string(::geteuid());
    ASSERT_EQ(::stat(objects.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // A later start in the same process works.
    ASSERT_EQ(CQZSVaultAgentMgr::Init(m_Settings, nullptr, nullptr), 1);
    EXPECT_EQ(CQZSVaultAgentMgr::GetInstance()->Term(), 0);
    EXPECT_EQ(LogLines("NIMBET Server has started.").size(), 1u);
    EXPECT_EQ(LogLines("NIMBET Server terminated.").size(), 1u);
    // The first start's log went to the old-logs folder under the logs folder.
    std::size_t old = 0;
    for (auto const& entry : std::filesystem::directory_iterator(Folder() + "/old"))
        old += entry.path().filename().string().find("Activity") != std::string::npos ? 1 : 0;
    EXPECT_GE(old, 1u);
}

// The server half owns the OS layer's start and end: its last end ends the
// layer. OS objects made while it ran and used after its end (a seal's lock,
// an event) are refused, not a crash, and their release frees them; the next
// start serves objects again, and the old ones stay refused.
TEST_F(AgentManager, ObjectsThatOutliveItsEndAreRefused) {
    ASSERT_EQ(CQZSVaultAgentMgr::Init(m_Settings, nullptr, nullptr), 1);
    XCRITICAL_SECTION section;
    ASSERT_NE(XCreateCriticalSection(&section), nullptr);
    XEnterCriticalSection(&section);
    XLeaveCriticalSection(&section);
    XHANDLE event = XCreateEvent(nullptr, true, false, "server-half-event");
    ASSERT_NE(event, nullptr);
    ASSERT_EQ(CQZSVaultAgentMgr::GetInstance()->Term(), 0);

    XEnterCriticalSection(&section);
    XLeaveCriticalSection(&section);
    XDeleteCriticalSection(&section);
    EXPECT_FALSE(XSetEvent(event));
    EXPECT_EQ(XWaitForSingleObject(event, 0), XWAIT_FAILED);

    ASSERT_EQ(CQZSVaultAgentMgr::Init(m_Settings, nullptr, nullptr), 1);
    XHANDLE fresh = XCreateEvent(nullptr, true, false, "server-half-event");
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(XSetEvent(fresh));
    EXPECT_EQ(XWaitForSingleObject(fresh, 0), 0u);
    EXPECT_FALSE(XSetEvent(event));
    EXPECT_TRUE(XCloseObject(event));
    EXPECT_TRUE(XCloseObject(fresh));
    EXPECT_EQ(CQZSVaultAgentMgr::GetInstance()->Term(), 0);
}

TEST_F(AgentManager, FipsModeThatCannotBeHadFailsTheStartAndTheNextStartWorks) {
    m_Settings.bFIPSMode = true;
    long const failed = CQZSVaultAgentMgr::Init(m_Settings, nullptr, nullptr);
    EXPECT_LT(failed, 0);
    EXPECT_STREQ(g_ThreadError.GetRef().GetLastErrorStrCode(), "GXFMT011E");
    EXPECT_FALSE(CQZSVaultAgentMgr::IsInitialized());
    EXPECT_TRUE(LogLines("NIMBET Server has started.").empty());
    // Nothing of the failed start is left: the next start is a real one.
    m_Settings.bFIPSMode = false;
    ASSERT_EQ(StartAgent(), 0);
    EXPECT_EQ(LogLines("Initialized cryptographic library (0)").size(), 1u);
    EXPECT_EQ(EndAgent(), 0);
}

// The server half started, used and ended twice in one process: the second
// start logs on as the first did, and each end gives the transport back the
// random source the process had set up before (this test program's own).
TEST_F(AgentManager, ARestartInOneProcessLogsOnAgainAndKeepsTheHostsTransport) {
    vqcrypto_rng_handle* const host = GetTransportCryptoProvider();
    ASSERT_NE(host, nullptr);
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        ASSERT_EQ(StartServer(), 0) << g_ThreadError.GetRef().GetAllErrors().Cstr();
        EXPECT_NE(GetTransportCryptoProvider(), host);
        ASSERT_EQ(LogonFromCredFile(), 0) << g_ThreadError.GetRef().GetAllErrors().Cstr();
        TearDown();
        EXPECT_EQ(GetTransportCryptoProvider(), host);
    }
}

// A process that set up the transport and the cryptography library itself
// (this test program's environment does) logs on through them after the
// server half started and ended in it: the end leaves the library's
// algorithms and the transport's random source in place.
TEST_F(AgentManager, TemporaryFilesAreMadeOwnerOnlyInTheServersPrivateFolder) {
    char path[CQZSDNSUtils::kTempPathSize];
    // Without a server there is no folder to make them in.
    EXPECT_EQ(CQZSDNSUtils::CreateServerTempFile(path), -1);
    EXPECT_STREQ(path, "");
    CQZGI18NString name;
    EXPECT_EQ(CQZSDNSUtils::CreateServerTempFileName(name), 0);

    ASSERT_EQ(StartAgent(), 0);
    std::string const folder = CQZSVaultAgentMgr::GetInstance()->GetTempFolder().Cstr();
    ASSERT_EQ(CQZSDNSUtils::CreateServerTempFile(path), 0);
    ASSERT_EQ(CQZSDNSUtils::CreateServerTempFileName(name), 1);
    std::string const second = name.GetUTF8();
    for (std::string const& made : {std::string(path), second}) {
        SCOPED_TRACE(made);
        EXPECT_EQ(made.rfind(folder, 0), 0u);
        struct stat info {};
        ASSERT_EQ(::lstat(made.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        std::filesystem::remove(made);
    }
    EXPECT_NE(second, std::string(path));
}

class HostTransport : public ServerVaultTest {};

TEST_F(HostTransport, LogsOnAfterTheServerHalfEnded) {
    char folder[] = "/tmp/hosttransport_XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    SQZGServerInfraGlobal const settings = ServerStartSettings(folder);
    ASSERT_EQ(CQZSVaultAgentMgr::Init(settings, nullptr, nullptr), 1);
    EXPECT_EQ(CQZSVaultAgentMgr::GetInstance()->Term(), 0);
    std::filesystem::remove_all(folder);
    // The bench's own logon.
    StartVault("[Vault]\nVersion = 9.80.0.0\n[User.alice]\nPassword = \"Secret pass 1\"\n");
}

class VaultDefinition : public ServerSessionFixture {
protected:
    void SetUp() override { ASSERT_EQ(StartAgent(), 0); }
    CQZSVaultMgr& Vaults() { return *CQZSVaultAgentMgr::GetInstance()->GetVaultMgr(); }
};

struct IniCase {
    char const* name;
    char const* text;
    char const* code;    // the error's code; null: loaded
    char const* detail;  // a text of the error stack, or null
};

TEST_F(VaultDefinition, TableOfFiles) {
    std::string addresses = "Address = ";
    for (int i = 1; i <= 33; ++i)
        addresses += (i > 1 ? "," : "") + std::string("10.0.0.") + std::to_string(i);
    std::string const thirtyThree = "Vault = TestVault\n" + addresses + "\n";
    IniCase const cases[] = {
        {"no address", "Vault = TestVault\n", "QZSVM002E", "Mandatory parameter <Address>"},
        {"syntax error", "Vault = TestVault\nAddress = 127.0.0.1\n[Broken\n", "QZSVM004E",
         "QZSPR001E"},
        {"TrustSSC without pre-authentication",
         "Vault = TestVault\nAddress = 127.0.0.1\nTrustSSC = Yes\n", "QZSVM042E", nullptr},
        {"proxy behind a firewall",
         "Vault = TestVault\nAddress = 127.0.0.1\nProxyType = HTTP\nProxyAddress = "
         "10.1.1.1\nBehindFirewall = Yes\n",
         "QZSVM031E", nullptr},
        {"33 addresses", thirtyThree.c_str(), "QZSVM002E", "mustn't contain more than 32 values"},
        {"port absent", "Vault = TestVault\nAddress = 127.0.0.1\n", nullptr, nullptr},
    };
    for (IniCase const& c : cases) {
        SCOPED_TRACE(c.name);
        g_ThreadError.GetRef().ClearError();
        CQZSVault vault(Stringic("TestVault"),
                        CQZGUnixFSFileName(WriteFile("Vault.ini", c.text).c_str()));
        long const rc = vault.LoadConfFile(destructablestring());
        if (c.code == nullptr) {
            EXPECT_EQ(rc, 0) << g_ThreadError.GetRef().GetAllErrors().Cstr();
            EXPECT_EQ(vault.GetVaultDetails().Port, 1858u);
            continue;
        }
        EXPECT_LT(rc, 0);
        std::string const errors = g_ThreadError.GetRef().GetAllErrors().Cstr();
        EXPECT_NE(errors.find(c.code), std::string::npos) << errors;
        if (c.detail != nullptr) {
            EXPECT_NE(errors.find(c.detail), std::string::npos) << errors;
        }
    }
}

TEST_F(VaultDefinition, ProxyPasswordIsNeverQuotedAndLooseModesAreWarned) {
    std::string const path = WriteFile(
        "Vault.ini", "Vault = TestVault\nAddress = 127.0.0.1\nProxyPassword = \"my secret\"\n");
    ::chmod(path.c_str(), 0644);
    CQZSVault vault(Stringic("TestVault"), CQZGUnixFSFileName(path.c_str()));
    EXPECT_LT(vault.LoadConfFile(destructablestring()), 0);
    std::string const errors = g_ThreadError.GetRef().GetAllErrors().Cstr();
    EXPECT_EQ(errors.find("my secret"), std::string::npos) << errors;
    EXPECT_NE(errors.find("<ProxyPassword>"), std::string::npos) << errors;

    std::string const loose =
        WriteFile("Loose.ini",
                  "Vault = TestVault\nAddress = 127.0.0.1\nPreAuthSecuredSession = Yes\n"
                  "TrustSSC = Yes\n");
    ::chmod(loose.c_str(), 0644);
    CQZSVault second(Stringic("TestVault"), CQZGUnixFSFileName(loose.c_str()));
    EXPECT_EQ(second.LoadConfFile(destructablestring()), 0);
    EXPECT_EQ(LogLines("may be read by its group or by others", "Nimbet.Error.log").size(), 1u);
    EXPECT_EQ(LogLines("accepts a self-signed Vault certificate", "Nimbet.Error.log").size(), 1u);
}

TEST_F(VaultDefinition, ReloadAppliesTheEditedAddressList) {
    std::string const path =
        WriteFile("Vault.ini", "Vault = TestVault\nAddress = 10.0.0.1, 10.0.0.2\n");
    SQZGLoadVaultParms parms;
    parms.VaultName = "TestVault";
    parms.VaultConfFile = CQZGUnixFSFileName(path.c_str());
    SQZGSessionTransactionGenericResult none;
    ASSERT_EQ(Vaults().LoadVault(parms, none), 0);
    EXPECT_EQ(Vaults().GetVaultAddressesCount(Stringic("TestVault")), 2);
    WriteFile("Vault.ini", "Vault = TestVault\nAddress = 10.0.0.9\n");
    ASSERT_EQ(Vaults().ReloadVault(Stringic("TestVault")), 0);
    CQZGIP address;
    ASSERT_EQ(Vaults().GetVaultActiveAddressByName(Stringic("TestVault"), address), 0);
    EXPECT_EQ(std::string(address.GetValue().Cstr()), "10.0.0.9");
    EXPECT_EQ(Vaults().GetVaultAddressesCount(Stringic("TestVault")), 1);
}

TEST_F(VaultDefinition, AddVaultWithoutAddressLeavesNoVault) {
    SQZGAddVaultParms parms;
    parms.VaultDetails.VaultName = "Bare";
    SQZGSessionTransactionGenericResult none;
    EXPECT_LT(Vaults().AddVault(parms, none), 0);
    EXPECT_STREQ(g_ThreadError.GetRef().GetLastErrorStrCode(), "QZSVM033E");
    EXPECT_FALSE(Vaults().IsVaultExists(Stringic("Bare")));
    parms.VaultAddress = "127.0.0.1";
    EXPECT_EQ(Vaults().AddVault(parms, none), 0);
    EXPECT_TRUE(Vaults().IsVaultExists(Stringic("Bare")));
}

}  // namespace
