// The local bridge session over a real server half in the process (no Vault
// is reached): the busy lock, the per-call options around a call, the
// list-result cache, the binding by token and the key check of an attach.
#include "Nimbet/NimbetBridges/NimbetBridgesLocal/CQZCBridgeLocalSession.h"
#include "Nimbet/NimbetServer/tests/ServerStartSettings.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "Nimbet/NimbetBridges/NimbetBridgesLocal/CQZCBridgeLocalFactory.h"
#include "Nimbet/NimbetBridges/NimbetBridgesLocal/CQZCBridgeLocalInfra.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGExceptionAssertion.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessages.h"
#include "Nimbet/NimbetServer/CQZSCachedVQSVC.h"
#include "Nimbet/NimbetServer/CQZSSession.h"
#include "Nimbet/NimbetServer/CQZSSessionInstance.h"
#include "Nimbet/NimbetServer/CQZSSessionMgr.h"
#include "Nimbet/NimbetServer/CQZSSessionTransactionsMgr.h"
#include "Nimbet/NimbetServer/CQZSVaultAgentMgr.h"

namespace {

// Gives each test its own server half in a fresh temporary folder, one server session for alice
// that is never logged on, and a bridge bound to that session's token. Since the session is not
// logged on, most calls here fail anyway, so the tests tell the reasons apart by error code and
// not by success.
class BridgeSession : public ::testing::Test {
protected:
    void SetUp() override {
        // This has to be a writable array, because mkdtemp replaces the X characters in place.
        char folder[] = "/tmp/qzcbridge_XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        m_Folder = folder;
        SQZGServerInfraGlobal const settings = ServerStartSettings(m_Folder);
        // Only the result 1 counts as started. GoogleTest calls TearDown even after a fatal
        // failure in SetUp, so m_bStarted is set after this check and keeps TermServer away from a
        // server half that did not come up.
        ASSERT_EQ(m_Infra.InitServer(settings, nullptr, nullptr), 1)
            << g_ThreadError.GetRef().GetLastErrorMessage().Cstr();
        m_bStarted = true;
        SQZGAddVaultParms add;
        add.VaultDetails.VaultName = "BridgeVault";
        add.VaultDetails.Port = 1;  // never reached
        add.VaultAddress = CQZGIP(Stringic("127.0.0.1"), false);
        SQZGSessionTransactionGenericResult ignored;
        ASSERT_GE(m_Infra.AddVault(add, ignored), 0) << ThreadErrorCode();

        CQZGI18NString user;
        user.SetAscii("alice", -2);
        CQZSSessionInstance* instance = nullptr;
        SQZGSessionFactoryResult result;
        // The session comes straight from the server's session manager, not through the bridge
        // factory, so the bridge's constructor is the only bridge code that has run when a test
        // begins.
        ASSERT_EQ(CQZSVaultAgentMgr::GetInstance()->GetSessionMgr()->CreateSession(
                      MuscleString(), user, Stringic("BridgeVault"), SQZGSessionCharacters(),
                      SQZGSessionInstanceCharacters(), instance, result, 0),
                  0)
            << ThreadErrorCode();
        m_Token = result.Token;
        m_pBridge = std::make_unique<CQZCBridgeLocalSession>(m_Token);
    }
    void TearDown() override {
        // The bridge is bound to an instance inside the server half, so it goes before TermServer.
        m_pBridge.reset();
        if (m_bStarted)
            m_Infra.TermServer();
        std::error_code ignored;
        std::filesystem::remove_all(m_Folder, ignored);
    }
    // A second manager over the bridge's instance: what the instance holds.
    std::unique_ptr<CQZSSessionTransactionsMgr> Probe() {
        // Lock and options belong to the instance and not to the manager, so a fresh manager made
        // from the same token sees and changes what the bridge sees.
        return std::make_unique<CQZSSessionTransactionsMgr>(
            static_cast<CQZGDestructableBuffer const&>(m_Token));
    }
    // Operations return the number of a message and the error stack gives its text code; this
    // turns the text into the number so that both can be checked against one code.
    static long Number(char const* code) { return CQZGMessages::GetCode(MuscleString(code)); }

    CQZCBridgeLocalInfra m_Infra;
    bool m_bStarted = false;
    std::string m_Folder;
    CQZGToken m_Token;
    std::unique_ptr<CQZCBridgeLocalSession> m_pBridge;
};

TEST_F(BridgeSession, ABusyInstanceRefusesAtOnceAndKeepsTheHoldersOptions) {
    auto holder = Probe();
    ASSERT_EQ(holder->TryLockInstance(), 0);
    holder->AddIgnoredMessage("OWBTS053E");
    // Cleared so that entries 0 and 1 read below can only come from the refused call.
    g_ThreadError.GetRef().ClearError();
    SQZGSessionTransactionGenericParms none;
    SQZGSessionTransactionGenericResult done;
    // An arbitrary mark: if the refused call wrote to the result, the 7 would be lost.
    done.dummy = 7;
    EXPECT_EQ(m_pBridge->IAmAlive(none, done), Number("QZSSE001E"));
    EXPECT_EQ(ThreadErrorCode(0), "QZSSE001E");
    EXPECT_EQ(ThreadErrorCode(1), "QZSSI001E");
    EXPECT_EQ(done.dummy, 7) << "the result is left as it was";
    EXPECT_TRUE(holder->IsMessageIgnored("OWBTS053E")) << "the running call's options stay";
    holder->UnlockInstance();

    g_ThreadError.GetRef().ClearError();
    // The session is still not logged on, so success cannot be expected; what matters is that the
    // busy code is gone once the lock is released.
    EXPECT_NE(m_pBridge->IAmAlive(none, done), Number("QZSSE001E"));
    EXPECT_NE(ThreadErrorCode(0), "QZSSE001E");
}

TEST_F(BridgeSession, PerCallOptionsHoldForTheNextCallOnly) {
    m_pBridge->AddIgnoredMessage("OWBTS053E");
    m_pBridge->DisableMDCOnce();
    // The probe is made after the options are set and kept over the call, so both readings concern
    // the same instance.
    auto probe = Probe();
    ASSERT_TRUE(probe->IsMessageIgnored("OWBTS053E"));
    ASSERT_TRUE(probe->GetSessionInstance()->IsMDCDisabledOnce());
    SQZGSessionTransactionGenericParms none;
    SQZGSessionTransactionGenericResult done;
    m_pBridge->IAmAlive(none, done);  // fails (not logged on); the options go all the same
    EXPECT_FALSE(probe->IsMessageIgnored("OWBTS053E"));
    EXPECT_FALSE(probe->GetSessionInstance()->IsMDCDisabledOnce());
}

TEST_F(BridgeSession, AListFromTheCacheIsAnsweredWithoutTheManagerAndClearsTheOptions) {
    // What an earlier successful UserDetails with m_bCacheAnswer kept.
    SQZGUserParms asked;
    asked.UserName = "App1";
    SQZGUserDetailsEX kept;
    kept.UserDetails.UserName = "App1";
    // The temporary manager is gone at the end of this statement; the pointer stays usable because
    // the session itself lives on in the server half.
    CQZSSession* session = Probe()->GetSession();
    ASSERT_NE(session, nullptr);
    // The entry is planted by hand because no Vault can supply a real answer. It is filed under
    // the service name and the input, and a later call has to match both.
    session->GetCachedResults().AddCachedResult(
        std::make_unique<CQZSCachedVQSVC>("UserDetails", std::make_unique<SQZGUserParms>(asked),
                                          std::make_unique<SQZGUserDetailsEX>(kept)),
        "UserDetails", session->GetCharacteristics().VQSVCCacheTime, asked);

    m_pBridge->AddIgnoredMessage("OWBTS053E");
    SQZGUserParms parms;
    parms.UserName = "App1";
    // The stored input did not set this flag, yet the lookup is expected to hit: the flag asks for
    // the cache and does not take part in the match.
    parms.m_bUseCachedAnswer = true;
    SQZGUserDetailsEX details;
    // A result of 0 proves the hit, since the manager would answer a session that is not logged on
    // with a negative number, as the misses below show.
    EXPECT_EQ(m_pBridge->UserDetails(parms, details), 0);
    EXPECT_EQ(details, kept);
    EXPECT_FALSE(Probe()->IsMessageIgnored("OWBTS053E")) << "cleared after a cache hit too";

    struct Case {
        char const* name;
        std::function<std::int64_t()> call;
    } const misses[] = {
        {"the input does not ask for the cache",
         [&] {
             SQZGUserParms plain;
             plain.UserName = "App1";
             SQZGUserDetailsEX out;
             return m_pBridge->UserDetails(plain, out);
         }},
        {"another service's key",
         [&] {
             SQZGFindUserParms find;
             find.m_bUseCachedAnswer = true;
             SQZGFindUsersList out;
             return m_pBridge->FindUser(find, out);
         }},
    };
    // The planted entry serves neither case: the first has the right user but no flag, the second
    // has the flag but another service name.
    for (Case const& c : misses)
        EXPECT_LT(c.call(), 0) << c.name << ": the manager answers (not logged on)";
}

TEST_F(BridgeSession, AfterGetSessionTokenTheBridgeIsOnTheNamedInstanceWithNoLockLeft) {
    SQZGSessionParms parms;
    SQZGSessionFactoryResult result;
    ASSERT_GE(m_pBridge->GetSessionToken(parms, result), 0) << ThreadErrorCode();
    // The lock the call took was released through the manager that took it
    // (the former one, deleted only after that).
    CQZSSessionTransactionsMgr named(static_cast<CQZGDestructableBuffer const&>(result.Token));
    // Taking the lock checks two things: that GetSessionToken left none behind, and, while it
    // stays held, that the bridge's next call meets this very instance.
    ASSERT_EQ(named.TryLockInstance(), 0) << "no lock is left held";
    SQZGSessionTransactionGenericParms none;
    SQZGSessionTransactionGenericResult done;
    EXPECT_EQ(m_pBridge->IAmAlive(none, done), Number("QZSSE001E"))
        << "the bridge is bound to the instance the token names";
    named.UnlockInstance();
    EXPECT_NE(m_pBridge->IAmAlive(none, done), Number("QZSSE001E"));
}

TEST_F(BridgeSession, ATokenThatNamesNoInstanceIsAnInternalError) {
    char const bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    CQZGToken unknown(bytes);
    // The constructor has to throw here, so a bridge object without an instance never comes to
    // exist.
    EXPECT_THROW(CQZCBridgeLocalSession{static_cast<CQZGDestructableBuffer const&>(unknown)},
                 CQZGExceptionAssertion);
}

TEST_F(BridgeSession, AnAttachWithAKeyTheSessionCannotHaveIsRefusedAsAnUnknownToken) {
    CQZGCryptoKey key;
    *key[0] = 0x5A;  // this session seals nothing, so it has no key
    // The token part is the real one; only the added key makes the pair wrong, so the refusal
    // below must come from the key check.
    CQZGSessionToken forged(m_Token, &key);
    SQZGExistingSession parms;
    parms.SessionToken = forged;
    SQZGSessionFactoryResult result;
    g_ThreadError.GetRef().ClearError();
    EXPECT_EQ(CQZCBridgeLocalFactory::AttachExistingSession(parms, result), Number("QZSSM005E"));
    EXPECT_EQ(ThreadErrorCode(0), "QZSSM005E");

    // The same token without a key passes the check. How the attach ends after that is left open;
    // only the unknown-token code must not appear.
    parms.SessionToken = CQZGSessionToken(m_Token);  // no key: reaches the factory
    g_ThreadError.GetRef().ClearError();
    CQZCBridgeLocalFactory::AttachExistingSession(parms, result);
    EXPECT_NE(ThreadErrorCode(0), "QZSSM005E");
}

}  // namespace
