#include "ServerTestSupport.h"

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "Cryptolib/vqcpdef.h"
#include "Cryptolib/vqcrypto_init.h"
#include "Cryptolib/vqcrypto_provider.h"
#include "Cryptolib/vqcrypto_rng.h"
#include "MultiPlatClient/CommConnections.h"
#include "MultiPlatClient/MultiPlatClientInit.h"
#include "MultiPlatClient/TransportHandlerData.h"
#include "MultiPlatClient/UICallbacks.h"
#include "MultiPlatClient/UITSLogon.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogger.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogsMgr.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessages.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/destructablestring.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVaultProtocol.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/VQSVCKeyWords.h"

namespace {

// The process start every test of the service objects runs under.
class ServerEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        SQZGI18NGlobal settings;
        settings.m_strCodepageName = "UTF-8";
        CQZGI18NString::Init(settings);
        QZVaultProtocol::Init(0);
        VQSVCKeyWordsInit();
        ASSERT_EQ(vqcrypto_init_ex(0), VQCRYPTO_OK);
        ASSERT_EQ(vqcpdef_register_all_algs(), VQCRYPTO_OK);
        ASSERT_EQ(vqcrypto_rng_init(VQCRYPTO_RNG_OPENSSL, &m_rng), VQCRYPTO_OK);
        SetTransportCryptoProvider(m_rng);
        char error[COMM_ERROR_TEXT_SIZE] = {};
        ASSERT_EQ(MultiPlatClientInit(error), 0) << error;
        // The server half runs every call with the thread's own table.
        UIEnablePerThreadCallbacks();
    }
    void TearDown() override {
        MultiPlatClientTerminate();
        SetTransportCryptoProvider(nullptr);
        vqcrypto_rng_shutdown(&m_rng);
    }

private:
    vqcrypto_rng_handle* m_rng = nullptr;
};

::testing::Environment* const g_Environment =
    ::testing::AddGlobalTestEnvironment(new ServerEnvironment);

// The manager's classification of message codes: communication errors,
// those of them that cost the Vault session, and the socket resets.
constexpr std::initializer_list<char const*> kCommCodes = {"OWBCM020S", "OWBTS134I", "OWBCM040S",
                                                           "OWBCM024S", "OWBCM062S", "OWBTS098I",
                                                           "OWBCM012S", "OWBCM022S", "OWBCM087E"};
constexpr std::initializer_list<char const*> kCommSessionCodes = {"OWBTS134I", "OWBCM040S",
                                                                  "OWBTS098I"};

bool IsOneOf(long code, std::initializer_list<char const*> codes) {
    for (char const* text : codes)
        if (code == CQZGMessages::GetCode(MuscleString(text)))
            return true;
    return false;
}

}  // namespace

TestCallContext::TestCallContext() = default;

TestCallContext::~TestCallContext() {
    if (m_Block.bOpen)
        Xtcpcls(&m_Block);
}

bool TestCallContext::IsMessageIgnored(char const* code) {
    return m_Ignored.count(std::string(code, strnlen(code, 9))) != 0;
}

QZSOutputCallback TestCallContext::TakeOutputCallback() {
    QZSOutputCallback const callback = m_pOutputCallback;
    m_pOutputCallback = nullptr;
    return callback;
}

long TestCallContext::AcquireSockets() {
    ++m_iAcquires;
    return 0;
}

void TestCallContext::ReleaseSockets(bool /*keepControl*/) {
    ++m_iReleases;
}

void TestCallContext::CloseSockets() {
    ++m_iCloses;
    CommCallContext context{&m_Block, 5, 0};
    ClientCloseSocket(COMM_SOCKET_CONTROL | COMM_SOCKET_DATA, &context, COMM_CLOSE_ALWAYS);
}

bool TestCallContext::SetVaultConnectionStatus(bool communicationError) {
    m_Statuses.push_back(communicationError);
    return m_bVaultDefined;
}

long TestCallContext::GetVaultDetails(SQZGVaultDetails& /*details*/) {
    return 0;
}

CQZSVQSVC* TestCallContext::GetBundleCall(std::size_t index) {
    return index < m_BundleCalls.size() ? m_BundleCalls[index] : nullptr;
}

void TestCallContext::GetRelogonPassword(destructablestring& state) {
    state.Clear();
}

long TestCallContext::CopyInParmsFromSession(bool& saveState) {
    saveState = m_bSaveState;
    return 0;
}

bool TestCallContext::IsCommError(long code) {
    return IsOneOf(code, kCommCodes);
}

bool TestCallContext::IsCommSessionError(long code) {
    return IsOneOf(code, kCommSessionCodes);
}

bool TestCallContext::IsSocketResetError(long code) {
    return IsOneOf(code, {"OWBCM027S"});
}

bool TestCallContext::IsRecoverableError(long code) {
    for (std::string const& text : m_Recoverable)
        if (code == CQZGMessages::GetCode(MuscleString(text.c_str())))
            return true;
    return IsCommError(code) || IsOneOf(code, {"OWBTS093E"});
}

bool TestCallContext::RecoverAfterTransFailure(char const* /*safeName*/, CQZSVQSVC* call,
                                               bool& loggedOnAgain) {
    ++m_iRecoveries;
    return m_Recover ? m_Recover(call, loggedOnAgain) : false;
}

long TestCallContext::UpdateMDCSafesList(SQZGSafesList const& /*safes*/) {
    ++m_iMdcUpdates;
    return 0;
}

long TestCallContext::UpdateMDCSafe(SQZGSafe const& /*safe*/) {
    ++m_iMdcUpdates;
    return 0;
}

long TestCallContext::UpdateMDCSafeDetails(SQZGSafeDetails const& /*details*/) {
    ++m_iMdcUpdates;
    return 0;
}

long TestCallContext::UpdateMDCAfterFileDelete(CQZSVQSVC const& /*call*/,
                                               SQZGFileDeleteParms const& /*parms*/) {
    ++m_iMdcUpdates;
    return 0;
}

void ServerVaultTest::StartVault(std::string const& seed, char const* user, char const* password) {
    m_vault = std::make_unique<TestVault>(seed);
    std::string error;
    ASSERT_TRUE(m_vault->Start(&error)) << error;
    Comm_server_block& block = m_ctx.m_Block;
    ResetCommBlockTransport(&block);
    std::strcpy(block.szServerAddress, "127.0.0.1");
    block.usServerPort = static_cast<std::uint16_t>(m_vault->Port());
    block.lRequestTimeout = 5000;
    block.iSocketKeepPeriod = 60;
    SetRequestTimeout(5000);
    ASSERT_EQ(block.ResolveAddress(), 0);
    ASSERT_EQ(Logon(user, password), 0) << block.szErrorText;
    g_ThreadError.GetRef().ClearError();
}

long ServerVaultTest::Logon(char const* user, char const* password) {
    m_user.SetAscii(user, -2);
    m_password.SetAscii(password, -2);
    LogonRequestInfo info;
    info.pUserName = &m_user;
    info.Material.pUserName = &m_user;
    info.Material.pPassword = &m_password;
    return UITSLogon(&m_ctx.m_Block, "TestVault", nullptr, &info, nullptr, false, "CLI");
}

void ServerVaultTest::TearDown() {
    if (m_vault != nullptr) {
        EXPECT_EQ(m_vault->Stop(), 0) << "the test Vault did not end cleanly";
    }
}

std::vector<std::string> ServerVaultTest::Keywords(std::size_t fromEnd) const {
    std::vector<std::string> out;
    std::vector<TestVaultLogLine> const requests = m_vault->Log("request");
    if (requests.size() > fromEnd)
        for (TestVaultKeyword const& k : requests[requests.size() - 1 - fromEnd].keywords)
            out.push_back(k.name + "=" + k.value);
    return out;
}

std::vector<std::string> ServerVaultTest::Services() const {
    std::vector<std::string> services;
    for (TestVaultLogLine const& line : m_vault->Log("request"))
        services.push_back(line.keywords.empty() ? "" : line.keywords[0].value);
    return services;
}

CQZGI18NString U(char const* text) {
    CQZGI18NString s;
    s.SetUTF8(text, -2);
    return s;
}

std::string TopErrorCode() {
    return g_ThreadError.GetRef().GetLastErrorStrCode();
}

std::string TopErrorLevel() {
    return g_ThreadError.GetRef().GetErrorLevel(0);
}

LogCapture::LogCapture() {
    char folder[] = "/tmp/nimbetserver_log_XXXXXX";
    if (::mkdtemp(folder) != nullptr)
        m_folder = folder;
    SQZGLogRetentionParms retention;
    retention.m_bChangeLogsInInit = false;
    m_log = std::make_unique<CQZGLogger>(
        retention, nullptr, CQZGUnixFSFileName(m_folder.c_str()), CQZGUnixFSFileName("server.log"),
        CQZGUnixFSFileName((m_folder + "/old").c_str()), 0, MuscleString(), 0);
    CQZGLogsMgr::GetInstance()->RegisterLog(m_log.get(), ~0ul, eNimbetLogServer1);
}

LogCapture::~LogCapture() {
    CQZGLogsMgr::GetInstance()->UnRegisterLog(m_log.get());
    m_log.reset();
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

std::vector<std::string> LogCapture::Lines() {
    m_log->CloseLog();
    std::vector<std::string> lines;
    std::ifstream in(m_folder + "/server.log");
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> LogCapture::Find(std::string const& text) {
    std::vector<std::string> found;
    for (std::string const& line : Lines())
        if (line.find(text) != std::string::npos)
            found.push_back(line);
    return found;
}
