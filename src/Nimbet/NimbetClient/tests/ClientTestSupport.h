#pragma once
// The client layer's test bench: a real `testvault` seeded with the provider
// users Prov1 and Prov2, the application user App1 and the Safe S1 (Prov1 may
// also store into it; one password object, o1, holding "S3cr3t";
// notifications stamped from 42 on), credential files written by the
// credential-file classes, and the in-process server half started through
// the client infrastructure with the Vault "KeywardVault" loaded from its
// definition file (Vault.ini). A log capture sees every line of the process
// while the test runs.
//
// The bench skips a test while the server half's start, its session factory
// or its logon still answer "QZSGN999E" (not written yet), which it tries
// with a session of the user Probe; any other failure fails the test.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Nimbet/NimbetClient/CQZCInfra.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogger.h"
#include "testvault/TestVaultFixture.h"

class CQZCSession;

// Every line the log manager writes while it lives (all categories).
class ClientLogCapture {
public:
    ClientLogCapture();
    ~ClientLogCapture();
    ClientLogCapture(ClientLogCapture const&) = delete;
    ClientLogCapture& operator=(ClientLogCapture const&) = delete;
    // The lines that hold `text` (closes the log: call once, at the end).
    std::vector<std::string> Find(std::string const& text);

private:
    std::string m_Folder;
    std::unique_ptr<CQZGLogger> m_pLog;
};

class ClientRoad : public ::testing::Test {
protected:
    static constexpr char kVault[] = "KeywardVault";
    // Session options of the daemon's sessions and its instance options.
    static constexpr std::uint64_t kSessionOptions = 0xA228;
    static constexpr std::uint64_t kInstanceOptions = 0x7D;

    void SetUp() override;
    void TearDown() override;
    // Sections a test adds to the bench's seed (scripted answers).
    virtual std::string SeedExtra() const { return std::string(); }
    // A test's own Vault: lines of the seed's [Vault] section, files beside
    // the seed (name, content) and lines of the Vault definition (Vault.ini).
    struct OwnVault {
        std::string vaultLines;
        std::vector<std::pair<std::string, std::string>> files;
        std::string definitionLines;
    };
    virtual OwnVault OwnVaultSetUp() { return OwnVault(); }

    // A password credential file of `user` in the bench's folder; its path.
    std::string CredFile(std::string const& name, std::string const& user,
                         std::string const& password);
    std::string Folder() const { return m_Folder; }
    // The newest code on the calling thread's error stack.
    static std::string TopCode();
    // The code of the Vault's newest refusal on the thread's error stack.
    static std::string VaultCode();
    // A logged request's keywords as "name=value" texts, in the order sent.
    static std::vector<std::string> Keywords(TestVaultLogLine const& line);
    // `expected` appears in `sent` in this order (other pairs may lie between).
    static ::testing::AssertionResult InOrder(std::vector<std::string> const& sent,
                                              std::vector<std::string> const& expected);
    // A session of Prov1's credential file (or of `credFile`) with the
    // daemon's session and instance options (not logged on); fails the test
    // when it cannot.
    void CreateProviderSession(CQZCSession*& session, std::string const& credFile = std::string());
    // `size` bytes that do not compress, the same for the same seed.
    static std::string NoiseBytes(std::uint32_t seed, std::size_t size);
    // Logs `session` on from its credential file (the daemon's way: the
    // connection dropped after the logon, no password change), as
    // `clientId` when given; fails the test when it cannot.
    static void LogOnFromFile(CQZCSession* session, char const* clientId = nullptr);

    CQZCInfra m_Infra;
    std::unique_ptr<TestVault> m_pVault;
    std::unique_ptr<ClientLogCapture> m_pLog;
    std::string m_Prov1;  // Prov1's credential file
    bool m_bStarted = false;

private:
    std::string m_Folder;
};

// A bench with one session of Prov1's credential file, ended after the
// test (not logged on; LogOnFromFile does it).
class ClientSessionRoad : public ClientRoad {
protected:
    void SetUp() override {
        ClientRoad::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        CreateProviderSession(m_pSession);
    }
    void TearDown() override;

    CQZCSession* m_pSession = nullptr;
};

// The bench with Prov1's session logged on (m_pSession, ended at the end).
class ProviderRoad : public ClientSessionRoad {
protected:
    void SetUp() override;
    // The test Vault's logged requests of `service`, in order.
    std::vector<TestVaultLogLine> Requests(std::string const& service) const;
};
