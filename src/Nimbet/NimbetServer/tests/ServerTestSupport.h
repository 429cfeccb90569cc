#pragma once
// The service objects' test bench: the process start (Unicode layer in
// UTF-8, protocol role client, keywords, cryptography, per-thread callback
// tables), a test Vault with a logged-on connection block, and a session
// context (IQZSServiceCallContext) that plays the session transactions
// manager's part: it counts what the executor asks of it, classifies
// communication errors the way the transport reports them, and recovers
// with a step the test gives.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "MultiPlatClient/Bundles.h"
#include "MultiPlatClient/Comm_server_block.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Nimbet/NimbetServer/IQZSServiceCallContext.h"
#include "testvault/TestVaultFixture.h"

class CQZSVQSVC;

class TestCallContext : public IQZSServiceCallContext {
public:
    TestCallContext();
    ~TestCallContext() override;

    Comm_server_block* GetCommBlock() override { return &m_Block; }
    void const* GetInstanceIdentity() override { return this; }
    bool IsLogonCalled() override { return m_bLogonCalled; }
    void SyncWithSession() override {}
    std::uint32_t GetSessionInstanceOptions() override { return m_uOptions; }
    bool IsMessageIgnored(char const* code) override;
    ICallbacksHandler* GetCallbacksHandler() override { return m_pHandler; }
    QZSOutputCallback TakeOutputCallback() override;
    long AcquireSockets() override;
    void ReleaseSockets(bool keepControl) override;
    void CloseSockets() override;
    void TouchLastActivity() override { ++m_iTouches; }
    bool SetVaultConnectionStatus(bool communicationError) override;
    bool IsVaultDistributed() override { return m_bDistributed; }
    long GetVaultDetails(SQZGVaultDetails& details) override;
    void AddBundleCall(CQZSVQSVC* call) override { m_BundleCalls.push_back(call); }
    CQZSVQSVC* GetBundleCall(std::size_t index) override;
    Stringic const& GetLogUserName() override { return m_User; }
    Stringic const& GetLogVaultName() override { return m_Vault; }
    Stringic const& GetLogRequestId() override { return m_Instance; }
    std::int32_t GetSessionType() override { return 0; }
    void GetRelogonPassword(destructablestring& state) override;
    void UpdateSession() override { ++m_iSessionUpdates; }
    BUNDLEINFO* GetBundleInProgress() override { return m_pBundle; }
    void CountServiceObject(int delta) override { m_iLiveObjects += delta; }
    long CopyInParmsFromSession(bool& saveState) override;
    long SaveSessionState() override {
        ++m_iSaves;
        return 0;
    }
    long ConvertRoutingCommError(long result) override { return result; }
    bool IsCommError(long code) override;
    bool IsCommSessionError(long code) override;
    bool IsSocketResetError(long code) override;
    bool IsRecoverableError(long code) override;
    bool IsRecovering() override { return m_bRecovering; }
    void SetRecovering(bool recovering) override { m_bRecovering = recovering; }
    bool RecoverAfterTransFailure(char const* safeName, CQZSVQSVC* call,
                                  bool& loggedOnAgain) override;
    long UpdateMDCSafesList(SQZGSafesList const& safes) override;
    long UpdateMDCSafe(SQZGSafe const& safe) override;
    long UpdateMDCSafeDetails(SQZGSafeDetails const& details) override;
    long UpdateMDCAfterFileDelete(CQZSVQSVC const& call, SQZGFileDeleteParms const& parms) override;

    // The test's side.
    Comm_server_block m_Block;
    bool m_bLogonCalled = true;
    std::uint32_t m_uOptions = 0;
    std::set<std::string> m_Ignored;
    // Further codes the recovery takes (beside communication errors and
    // OWBTS093E).
    std::set<std::string> m_Recoverable;
    ICallbacksHandler* m_pHandler = nullptr;
    QZSOutputCallback m_pOutputCallback = nullptr;
    bool m_bDistributed = false;
    bool m_bVaultDefined = true;
    BUNDLEINFO* m_pBundle = nullptr;
    std::vector<CQZSVQSVC*> m_BundleCalls;
    Stringic m_User{"alice"};
    Stringic m_Vault{"TestVault"};
    Stringic m_Instance{"Instance1"};
    bool m_bRecovering = false;
    bool m_bSaveState = false;
    // Runs as the recovery; null: no recovery (no repeat).
    std::function<bool(CQZSVQSVC* call, bool& loggedOnAgain)> m_Recover;

    int m_iAcquires = 0;
    int m_iReleases = 0;
    int m_iCloses = 0;
    int m_iTouches = 0;
    int m_iSaves = 0;
    int m_iSessionUpdates = 0;
    int m_iLiveObjects = 0;
    int m_iRecoveries = 0;
    std::vector<bool> m_Statuses;  // each SetVaultConnectionStatus
    int m_iMdcUpdates = 0;
};

// A test Vault and a session logged on to it over TestCallContext's block.
class ServerVaultTest : public ::testing::Test {
protected:
    // Starts the Vault with `seed` and logs `user` on with `password`.
    void StartVault(std::string const& seed, char const* user = "alice",
                    char const* password = "Secret pass 1");
    void TearDown() override;
    long Logon(char const* user, char const* password);
    // The keywords of the n-th last logged request, as "Name=value".
    std::vector<std::string> Keywords(std::size_t fromEnd = 0) const;
    // The services of all logged requests, in order.
    std::vector<std::string> Services() const;
    std::string Fault(std::string const& keys) const { return m_vault->Control("fault " + keys); }

    std::unique_ptr<TestVault> m_vault;
    TestCallContext m_ctx;
    CQZGI18NString m_user;
    CQZGI18NString m_password{1};
};

class CQZGLogger;

// Every line the log manager writes while the capture lives (a log file in
// a private folder, all categories).
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(LogCapture const&) = delete;
    LogCapture& operator=(LogCapture const&) = delete;
    std::vector<std::string> Lines();
    // The lines that hold `text`.
    std::vector<std::string> Find(std::string const& text);

private:
    std::string m_folder;
    std::unique_ptr<CQZGLogger> m_log;
};

// A Unicode text from UTF-8.
CQZGI18NString U(char const* text);
// The newest entry of the thread's error stack: its code text, number and
// level.
std::string TopErrorCode();
std::string TopErrorLevel();
