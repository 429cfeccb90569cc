// Logon, service calls and logoff against the small Vault of MiniVault.h:
// the clear logon request byte for byte, the sealed session that follows,
// and the faults of the exchange.
#include "Cryptolib/ISymmetricSeal.h"
#include "MiniVault.h"
#include "MultiPlatClient/CommMessages.h"
#include "MultiPlatClient/SocketWait.h"
#include "MultiPlatClient/TransportHandlerData.h"
#include "MultiPlatClient/UICallbacks.h"
#include "MultiPlatClient/UITSLogon.h"
#include "MultiPlatClient/UITSServ.h"
#include "MultiPlatClient/VQSVCControl.h"
#include "MultiPlatClient/VQSVCSafes.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVServiceInParms.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVaultProtocolExceptions.h"
#include "Owbglbl/TaggedAlloc.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr char kUser[] = "op1";
constexpr char kPassword[] = "Secret-1";

class LogonTest : public ::testing::Test {
protected:
    void SetUp() override {
        PrepareBlock(&m_block, m_vault.Port());
        m_user.SetAscii(kUser, -2);
        m_password.SetAscii(kPassword, -2);
        m_info.pUserName = &m_user;
        m_info.lMethod = LOGON_METHOD_PASSWORD;
        m_info.Material.pUserName = &m_user;
        m_info.Material.pPassword = &m_password;
    }
    void TearDown() override {
        if (m_block.bOpen)
            Xtcpcls(&m_block);
        m_vault.CloseControl();
    }
    long Logon() {
        return UITSLogon(&m_block, "TestVault", nullptr, &m_info, nullptr, false, "CLI1");
    }
    long Call(char const* service, long serviceId) {
        return UITSServNameOnly(&m_block, nullptr, service, serviceId);
    }

    MiniVault m_vault;
    Comm_server_block m_block;
    CQZGI18NString m_user;
    CQZGI18NString m_password{1};
    LogonRequestInfo m_info;
};

TEST_F(LogonTest, ClearLogonRequestSealedSessionAndLogoff) {
    for (char cipherSuite : {char{2}, char{1}}) {
        SCOPED_TRACE(static_cast<int>(cipherSuite));
        if (cipherSuite == 1) {
            TearDown();
            SetUp();
        }
        MiniRequest logon, alive, logoff;
        PeerThread vault([&] {
            ASSERT_TRUE(m_vault.PlayLogon(kUser, kPassword, cipherSuite, &logon));
            std::int32_t word = 0;
            Bytes const w = ReadExactly(m_vault.Control(), 4);
            ASSERT_EQ(ToHex(w), "05000000");  // the session word: the user index
            alive = m_vault.ReadSealedRequest(m_vault.Control(), 5);
            ASSERT_TRUE(m_vault.SendAnswer(m_vault.Control(),
                                           MiniVault::EndBlock980(0, "", 0, 0, 12), kUser));
            ASSERT_EQ(ToHex(ReadExactly(m_vault.Control(), 4)), "05000000");
            logoff = m_vault.ReadSealedRequest(m_vault.Control(), 5);
            ASSERT_TRUE(m_vault.SendAnswer(m_vault.Control(),
                                           MiniVault::EndBlock980(0, "", 0, 0, 13), kUser));
            (void)word;
        });
        ASSERT_EQ(Logon(), 0) << m_block.szErrorText;
        EXPECT_EQ(m_block.lUserIndex, 5);
        EXPECT_STREQ(m_block.szSeparator, "\x1F");
        EXPECT_EQ(std::string(m_block.szTicket, 16), "TICKET0123456789");
        ASSERT_NE(m_block.GetSeal(), nullptr);
        EXPECT_EQ(m_block.GetSeal()->GetSealType(), cipherSuite == 2 ? 2 : 1);
        EXPECT_EQ(Call("IAmAliveServ", 215), 0) << m_block.szErrorText;
        EXPECT_EQ(UITSLogoff(&m_block, nullptr), 0) << m_block.szErrorText;
        vault.Join();

        // The clear logon request, written out from the 1.41 layouts: the
        // header (W = TotalLength - 75 - 42 for one block), then the block
        // head ending CE CE CE CE, the empty ticket and the text with 0xFD.
        std::string const text =
            "0=Logon\xFD"
            "115=9.80.0.0\xFD"
            "69=P\xFD"
            "116=0\xFD"
            "100=\xFD"
            "217=Y\xFD"
            "218=CLI1\xFD"
            "219=\xFD"
            "317=0\xFD"
            "357=0\xFD"
            "22=op1\xFD"
            "367=5\xFD";
        std::int64_t const n = static_cast<std::int64_t>(text.size());
        Bytes const header = Cat(
            {LE32(n + 149), FromHex("FFFFFFFF 3D010000"), Text(kUser, 93), FromHex("00000000")});
        Bytes const block =
            Cat({FromHex("FFFFFFFF 00000000 00000000 0000"), LE32(n + 17), FromHex("CECECECE"),
                 Bytes(16, 0), Bytes(text.begin(), text.end()), Bytes{0, 0}});
        EXPECT_EQ(ToHex(logon.headerBytes), ToHex(header));
        EXPECT_EQ(ToHex(logon.blockBytes), ToHex(block));

        // The sealed requests of the session, 5.00 header and 2.50 block.
        ASSERT_TRUE(alive.ok);
        std::string const aliveText = "0=IAmAliveServ\x1F";
        std::int64_t const m = static_cast<std::int64_t>(aliveText.size());
        EXPECT_EQ(alive.totalLengthWire, 184 + (m + 17 + 65) - 75 - 42);
        EXPECT_EQ(alive.operation, 317);
        EXPECT_EQ(alive.userName, kUser);
        EXPECT_EQ(alive.blockCount, 1);
        EXPECT_EQ(ToHex(alive.blockBytes),
                  ToHex(Cat({FromHex("05000000 00000000 00000000 0000"), LE32(m + 17), Bytes(14, 0),
                             FromHex("CECECECE"), Text("TICKET0123456789", 16),
                             Bytes(aliveText.begin(), aliveText.end()), Bytes{0, 0}})));
        EXPECT_EQ(logoff.text, "0=Logoff\x1F");
    }
}

TEST_F(LogonTest, WrongServerProofFailsWithTheAuthenticationText) {
    PeerThread vault([&] {
        std::int32_t word = 0;
        int const control = m_vault.Accept(&word);
        m_vault.ReadLogonRequest(control);
        WriteAll(control, MiniVault::Header141(316, 60, MiniVault::kTicket, kUser));
        int const data = m_vault.Accept(&word);
        EXPECT_FALSE(m_vault.PlayLogonData(data, kUser, kPassword, 2, true));
        ::usleep(100000);
        ::close(data);
        ::close(control);
    });
    EXPECT_EQ(Logon(), -1);
    EXPECT_STREQ(m_block.szErrorText,
                 "OWBTS251E Vault authentication failed. Make sure the Vault's DN is entered "
                 "correctly.\n");
    EXPECT_EQ(m_block.GetSeal(), nullptr);
}

TEST_F(LogonTest, WrongPasswordIsTheVaultsAnswer) {
    m_password.SetAscii("not-the-password", -2);
    PeerThread vault([&] {
        std::int32_t word = 0;
        int const control = m_vault.Accept(&word);
        m_vault.ReadLogonRequest(control);
        WriteAll(control, MiniVault::Header141(316, 60, MiniVault::kTicket, kUser));
        int const data = m_vault.Accept(&word);
        EXPECT_FALSE(m_vault.PlayLogonData(data, kUser, kPassword, 2));
        ::close(data);
        // No session: the final answer comes in clear.
        m_vault.SendAnswer(control,
                           MiniVault::EndBlock980(
                               -33, "OWBTS004E Authentication failure for User op1.\n", 0, 0, 0),
                           kUser, 1, true);
        ::usleep(100000);
        ::close(control);
    });
    EXPECT_EQ(Logon(), -1);
    EXPECT_STREQ(m_block.szErrorText, "OWBTS004E Authentication failure for User op1.\n");
}

// An automatic method takes the method the Vault names second in its
// capabilities: the password as it is, the text methods only under a
// pre-authenticated seal (they would send the password), and only from the
// Vault version that knows the method.
TEST_F(LogonTest, AutomaticMethodsTakeTheVaultsChoice) {
    struct Case {
        long method;
        char const* capabilities;
        BINVERSIONINFO version;
        char const* error;  // null: logged on
    } const cases[] = {
        {LOGON_METHOD_AUTO_A, "UP", VERSION_9_80, nullptr},
        {LOGON_METHOD_AUTO_B, "UP", VERSION_9_80, nullptr},
        {LOGON_METHOD_AUTO_A, "UL", VERSION_9_80,
         "OWBCM080E LDAP authentication is not allowed without establishing pre-authentication "
         "secured session"},
        {LOGON_METHOD_AUTO_B, "UR", VERSION_9_80,
         "OWBCM080E RADIUS authentication is not allowed without establishing "
         "pre-authentication secured session"},
        {LOGON_METHOD_AUTO_A, "UR", VERSION_9_80,
         "OWBTS236E User cannot logon using auto authentication method. Vault returned unknown "
         "authentication method (Additional Infromation :[R])\n"},
        {LOGON_METHOD_AUTO_A, "UP", VERSION_7_00,
         "OWBTS235E User cannot logon using auto authentication method. Vault 7.0 does not "
         "support this (Minimal needed Vault version is 7.10)\n"},
        {LOGON_METHOD_AUTO_B, "UP", VERSION_7_12,
         "OWBTS235E User cannot logon using auto authentication method. Vault 7.10 does not "
         "support this (Minimal needed Vault version is 7.20)\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::to_string(c.method) + " " + c.capabilities + " " +
                     std::to_string(c.version.parts[0]) + "." + std::to_string(c.version.parts[1]));
        TearDown();
        SetUp();
        m_info.lMethod = c.method;
        MiniRequest logon;
        PeerThread vault([&] {
            std::int32_t word = 0;
            int const control = m_vault.Accept(&word);
            logon = m_vault.ReadLogonRequest(control);
            WriteAll(control, MiniVault::Header141(316, 60, MiniVault::kTicket, kUser));
            int const data = m_vault.Accept(&word);
            bool const played =
                m_vault.PlayLogonData(data, kUser, kPassword, 2, false, c.capabilities, c.version);
            ::close(data);
            if (played)
                m_vault.SendAnswer(control, MiniVault::EndBlock980(0, "", 0, 0, 11), kUser);
            ::usleep(100000);
            ::close(control);
        });
        long const result = Logon();
        vault.Join();
        EXPECT_NE(logon.text.find(c.method == LOGON_METHOD_AUTO_A ? "\xFD"
                                                                    "69=A\xFD"
                                                                  : "\xFD"
                                                                    "69=B\xFD"),
                  std::string::npos);
        if (c.error == nullptr) {
            EXPECT_EQ(result, 0) << m_block.szErrorText;
        } else {
            EXPECT_EQ(result, -1);
            EXPECT_STREQ(m_block.szErrorText, c.error);
        }
    }
}

// Logged-on session helpers: the vault plays the logon first.
class SessionTest : public LogonTest {
protected:
    void LogonNow(std::function<void()> afterLogon) {
        m_peer = std::make_unique<PeerThread>([this, afterLogon] {
            ASSERT_TRUE(m_vault.PlayLogon(kUser, kPassword, 2));
            afterLogon();
        });
        ASSERT_EQ(Logon(), 0) << m_block.szErrorText;
    }
    void TearDown() override {
        m_peer.reset();
        LogonTest::TearDown();
    }
    MiniRequest NextRequest() {
        Bytes const word = ReadExactly(m_vault.Control(), 4);
        if (word.size() != 4)
            return {};
        return m_vault.ReadSealedRequest(m_vault.Control(), 5);
    }
    std::unique_ptr<PeerThread> m_peer;
};

TEST_F(SessionTest, SeparatorInsideAValueIsRefusedBeforeAnythingIsSent) {
    LogonNow([this] {
        // Nothing may arrive.
        pollfd item{m_vault.Control(), POLLIN, 0};
        EXPECT_EQ(::poll(&item, 1, 500), 0);
    });
    QZVServiceInParms request(m_block.szSeparator, GetCommBlockVaultVersion(&m_block));
    request.AddParm(0, "FindFilesServ");
    try {
        request.AddParm(1,
                        "Safe\x1F"
                        "2=Injected");
        ADD_FAILURE() << "the value was taken";
    } catch (QZVaultProtocolBaseException const& e) {
        EXPECT_EQ(e.GetMessage(), "OWBCM068S Illegal use of separator in transaction.\n");
    }
    // A text built by hand is caught by the separator count.
    std::string const text = std::string("0=FindFilesServ\x1F") +
                             "1=A\x1F"
                             "B\x1F";
    EXPECT_EQ(CheckSeparatorCount(text, &m_block, 2), -1);
    EXPECT_STREQ(m_block.szErrorText, "OWBCM068S Illegal use of separator in transaction.\n");
}

TEST_F(SessionTest, AnswerShorterThanItsHeaderIsRefused) {
    LogonNow([this] {
        NextRequest();
        // TotalLength 183 (W 108): below the header itself.
        std::vector<unsigned char> in;
        Bytes const header = MiniVault::Header500(108, 5, 304, kUser, 0, 0, 1);
        in.assign(header.begin(), header.end());
        std::vector<unsigned char> out;
        m_vault.SessionSeal()->SealBuffer(in, out);
        WriteAll(m_vault.Control(), out.data(), out.size());
    });
    EXPECT_EQ(Call("IAmAliveServ", 215), -1);
    EXPECT_STREQ(m_block.szErrorText,
                 "OWBCM023S Communication error (Diagnostic information: 523)\n");
}

TEST_F(SessionTest, EndlessStatusIsAbandonedAfterTheMaximumServiceDuration) {
    std::atomic<bool> stop{false};
    LogonNow([this, &stop] {
        NextRequest();
        while (!stop.load() && m_vault.SendStatus(m_vault.Control(), kUser, 77))
            ::usleep(200000);
    });
    m_block.lMaxServiceDuration = 1500;
    std::int64_t const started = MonotonicMs();
    EXPECT_EQ(Call("IAmAliveServ", 215), -1);
    stop = true;
    EXPECT_STREQ(m_block.szErrorText,
                 "OWBCM094E Abandon transaction. Reason: service max duration exceeded.\n");
    EXPECT_LT(MonotonicMs() - started, 20000);  // not endless; a margin a loaded machine keeps
    EXPECT_EQ(m_block.lTransactionId, 77);
}

TEST_F(SessionTest, ResetAfterARequestMarksTheSessionLoggedOff) {
    LogonNow([this] {
        NextRequest();
        linger hard{1, 0};
        ::setsockopt(m_vault.Control(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        m_vault.CloseControl();
    });
    EXPECT_EQ(Call("IAmAliveServ", 215), -1);
    EXPECT_EQ(m_block.bLoggedOff, 1u);
    std::string const loggedOff =
        "OWBCM040S User was automatically logged off from Vault 127.0.0.1 (Diagnostic "
        "information: 540).\n\nLogoff from the Vault and logon again.\n";
    EXPECT_EQ(m_block.szErrorText, loggedOff);
    // Any further service but logon and logoff fails at once.
    m_block.szErrorText[0] = '\0';
    EXPECT_EQ(Call("IAmAliveServ", 215), -1);
    EXPECT_EQ(m_block.szErrorText, loggedOff);
}

TEST_F(SessionTest, LockedUserIsUnlockedAndTheRequestSentAgain) {
    MiniRequest unlock, again;
    LogonNow([&] {
        NextRequest();
        m_vault.SendAnswer(
            m_vault.Control(),
            MiniVault::EndBlock980(-1, "OWBTS093E User op1 is suspended.\n", 0, 0, 0), kUser);
        unlock = NextRequest();
        WriteAll(m_vault.Control(), [&] {
            std::vector<unsigned char> in, out;
            Bytes const h = MiniVault::Header500(109, 60, 316, kUser, MiniVault::kTicket, 0, 0);
            in.assign(h.begin(), h.end());
            m_vault.SessionSeal()->SealBuffer(in, out);
            return Bytes(out.begin(), out.end());
        }());
        std::int32_t word = 0;
        int const data = m_vault.Accept(&word);
        EXPECT_EQ(word, static_cast<std::int32_t>(0x80000005u));
        EXPECT_TRUE(m_vault.PlayUnlockData(data, kUser, kPassword));
        ::close(data);
        m_vault.SendAnswer(m_vault.Control(), MiniVault::EndBlock980(0, "", 0, 0, 14), kUser);
        again = NextRequest();
        m_vault.SendAnswer(m_vault.Control(), MiniVault::EndBlock980(0, "", 0, 0, 15), kUser);
    });
    g_TestUnlockInfo = &m_info;
    UIGetCallbacks()->pfnUnlockUser = &TestUnlockSlot;
    long const result = Call("IAmAliveServ", 215);
    UIGetCallbacks()->pfnUnlockUser = &NullUIUnlockUser;
    EXPECT_EQ(result, 0) << m_block.szErrorText;
    m_peer.reset();
    EXPECT_EQ(unlock.text,
              "0=UnlockServ\x1F"
              "102=op1\x1F");
    EXPECT_EQ(again.text, "0=IAmAliveServ\x1F");
    EXPECT_EQ(m_block.SessionKey[0], 0x90);
}

TEST_F(SessionTest, LockedUserWithoutUnlockKeepsTheVaultsText) {
    LogonNow([this] {
        NextRequest();
        m_vault.SendAnswer(
            m_vault.Control(),
            MiniVault::EndBlock980(-1, "OWBTS093E User op1 is suspended.\n", 0, 0, 0), kUser);
    });
    EXPECT_EQ(Call("IAmAliveServ", 215), -1);
    EXPECT_STREQ(m_block.szErrorText, "OWBTS093E User op1 is suspended.\n");
}

// Empty answers of service calls: the owners list hands over an empty list
// (the caller's old results do not stay), a call that needs an answer
// fails without a text of its own, and the batch mode sets the session's
// counters flag only after the Vault took it.
TEST_F(SessionTest, EmptyAnswersOfServiceCalls) {
    std::vector<std::string> texts;
    LogonNow([&] {
        for (int i = 0; i < 3; ++i) {
            texts.push_back(NextRequest().text);
            m_vault.SendAnswer(m_vault.Control(), MiniVault::EndBlock980(0, "", 0, 0, 20 + i),
                               kUser);
        }
        texts.push_back(NextRequest().text);
        m_vault.SendAnswer(m_vault.Control(),
                           MiniVault::EndBlock980(-1, "OWBTS099E No batch mode.\n", 0, 0, 23),
                           kUser);
    });
    VQSVCInfoSTC info{};
    info.lSize = sizeof info;
    info.pCommBlock = &m_block;
    UITSOutput list;
    UITSOutputInit(&list);
    list.pBuffer = static_cast<char*>(TaggedAlloc(64));
    list.pData = list.pBuffer;
    list.lLength = 64;
    list.lRecordCount = 3;
    CQZGI18NString safe, user;
    safe.SetAscii("S1", -2);
    user.SetAscii("*", -2);
    VqsvcSafeOwnersInfoNG owners{sizeof owners, &list, &safe, &user, 1};
    EXPECT_EQ(VQSVCSafeOwners(&info, &owners), 0) << m_block.szErrorText;
    EXPECT_EQ(list.pBuffer, nullptr);
    EXPECT_EQ(list.lRecordCount, 0);

    VqsvcSafeDetailsInfoNG details{sizeof details, &list, "S1"};
    m_block.szErrorText[0] = '\0';
    EXPECT_EQ(VQSVCSafeDetails(&info, &details), -1);
    EXPECT_STREQ(m_block.szErrorText, "");

    m_block.uiOptionFlags |= COMM_OPTION_SETMODE;
    VqsvcSetModeInfoNG batch{sizeof batch, 1};
    EXPECT_EQ(VQSVCSetMode(&info, &batch), 0) << m_block.szErrorText;
    EXPECT_EQ(m_block.uiOptionFlags & COMM_OPTION_SETMODE, 0u);
    batch.bBatchMode = 0;
    EXPECT_EQ(VQSVCSetMode(&info, &batch), -1);
    EXPECT_EQ(m_block.uiOptionFlags & COMM_OPTION_SETMODE, 0u);
    m_peer.reset();
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0],
              "0=OwnersList\x1F"
              "122=S1\x1F"
              "121=*\x1F"
              "186=Y\x1F");
    EXPECT_EQ(texts[1],
              "0=SafeDetails\x1F"
              "1=S1\x1F");
    EXPECT_EQ(texts[2],
              "0=SetMode\x1F"
              "179=Y\x1F");
    EXPECT_EQ(texts[3],
              "0=SetMode\x1F"
              "179=N\x1F");
}

TEST_F(LogonTest, ServicesBeforeLogonAndPasswordlessMethodsAreRefused) {
    EXPECT_EQ(Call("IAmAliveServ", 215), -1);
    EXPECT_STREQ(m_block.szErrorText,
                 "OWBCM062S Communication error (Diagnostic information: 562)\n");
    for (long method : {LOGON_METHOD_TEXT, LOGON_METHOD_RADIUS}) {
        m_info.lMethod = method;
        EXPECT_EQ(Logon(), -1);
        EXPECT_EQ(std::string(m_block.szErrorText).rfind("OWBCM080E ", 0), 0u)
            << m_block.szErrorText;
    }
    // Nothing reached the Vault.
    EXPECT_EQ(m_vault.Accept(nullptr, 1), -1);
}

}  // namespace
