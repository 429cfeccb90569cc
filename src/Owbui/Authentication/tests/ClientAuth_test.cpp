#include "Owbui/Authentication/ClientAuth.h"

#include "Cryptolib/ISymmetricSeal.h"
#include "Cryptolib/SymmetricSealFactory.h"
#include "Cryptolib/vqcpdef.h"
#include "Cryptolib/vqcrypto_init.h"
#include "Cryptolib/vqcrypto_provider.h"
#include "Cryptolib/vqcrypto_rng.h"
#include "Cryptolib/vqcrypto_srp.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Owbglbl/VQTransportRecords.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

class AuthEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        SQZGI18NGlobal settings;
        settings.m_strCodepageName = "UTF-8";
        CQZGI18NString::Init(settings);
        ASSERT_EQ(vqcrypto_init_ex(0), VQCRYPTO_OK);
        ASSERT_EQ(vqcpdef_register_all_algs(), VQCRYPTO_OK);
    }
};
::testing::Environment* const g_Environment =
    ::testing::AddGlobalTestEnvironment(new AuthEnvironment);

// A channel without a socket: records sent are kept, records to receive are
// queued, in host form. A Vault's side is played by the test between calls.
class QueueChannel : public IAuthChannel {
public:
    QueueChannel() { vqcrypto_rng_init(VQCRYPTO_RNG_OPENSSL, &m_rng); }
    ~QueueChannel() override { vqcrypto_rng_shutdown(&m_rng); }
    long SendRecord(std::int64_t type, void const* host, long length,
                    ISymmetricSeal* seal) override {
        auto const* b = static_cast<unsigned char const*>(host);
        sent.push_back({type, Bytes(b, b + length), seal != nullptr});
        if (onSend)
            onSend(sent.back().bytes);
        return 0;
    }
    long ReceiveRecord(std::int64_t, void* host, long length, ISymmetricSeal*) override {
        return Pop(host, length);
    }
    long SendRaw(void const* data, long length) override {
        return SendRecord(0, data, length, nullptr);
    }
    long ReceiveRaw(void* data, long length) override { return Pop(data, length); }
    bool GetSettings(AuthSessionSettings* settings) const override {
        *settings = {VQCRYPTO_SYM_AES_256, VQCRYPTO_HASH_SHA1, 2};
        return true;
    }
    bool HasSessionMarker() const override { return false; }
    ISymmetricSeal* SessionSeal() const override { return sessionSeal; }
    vqcrypto_rng_handle* Random() const override { return m_rng; }

    struct Sent {
        std::int64_t type;
        Bytes bytes;
        bool sealed;
    };
    std::vector<Sent> sent;
    std::deque<Bytes> incoming;
    std::function<void(Bytes const&)> onSend;
    ISymmetricSeal* sessionSeal = nullptr;

private:
    long Pop(void* host, long length) {
        if (incoming.empty())
            return 513;  // the peer closed
        Bytes const next = incoming.front();
        incoming.pop_front();
        std::memcpy(host, next.data(),
                    std::min<std::size_t>(next.size(), static_cast<std::size_t>(length)));
        return 0;
    }
    vqcrypto_rng_handle* m_rng = nullptr;
};

TEST(ClientAuth, KeyAgreementCutsTheCodePageNameTo28Characters) {
    std::string const fullName(40, 'n');
    std::string const cut = fullName.substr(0, 28);
    unsigned char salt[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    QueueChannel channel;
    // The Vault knows the user under the 28-character name.
    vqcrypto_srp_context* maker = nullptr;
    vqcrypto_srp_context* vault = nullptr;
    ASSERT_EQ(vqcrypto_srp_create(channel.Random(), VQCRYPTO_HASH_SHA1, &maker), 0u);
    ASSERT_EQ(vqcrypto_srp_create(channel.Random(), VQCRYPTO_HASH_SHA1, &vault), 0u);
    vqcrypto_srp_set_credentials(maker, 28, cut.data(), 2, "pw", 10, salt);
    Bytes verifier(256);
    vqcrypto_srp_get_verifier(maker, 256, verifier.data());
    vqcrypto_srp_destroy(&maker);
    vqcrypto_srp_set_verifier(vault, 256, verifier.data());
    Bytes challenge(266);
    vqcrypto_srp_server_make_public(vault, 256, challenge.data());
    std::memcpy(challenge.data() + 256, salt, 10);
    channel.incoming.push_back(challenge);
    channel.onSend = [&](Bytes const& response) {
        ASSERT_EQ(response.size(), 320u);
        ASSERT_EQ(vqcrypto_srp_server_take_public(vault, 256, response.data()), 0u);
        Bytes proof(64);
        unsigned length = 0;
        // The client's proof first: the server proof is made from it.
        ASSERT_EQ(vqcrypto_srp_get_proof(vault, 64, &length, proof.data()), 0u);
        ASSERT_EQ(std::memcmp(proof.data(), response.data() + 256, length), 0);
        ASSERT_EQ(vqcrypto_srp_get_server_proof(vault, 64, &length, proof.data()), 0u);
        proof.resize(length);
        channel.incoming.push_back(proof);
    };
    CQZGI18NString name;
    name.SetAscii(fullName.c_str(), -2);
    CQZGI18NString password(1);
    password.SetAscii("pw", -2);
    ClientAuthMaterial material;
    material.pUserName = &name;
    material.pPassword = &password;
    char error[AUTH_ERROR_TEXT_SIZE] = {};
    ISymmetricSeal* seal = nullptr;
    EXPECT_EQ(ClientAuthKeyAgreement(&channel, &material, sizeof error, error, &seal, &VERSION_9_80,
                                     false),
              AUTH_OK)
        << error;
    std::unique_ptr<ISymmetricSeal> owned(seal);
    EXPECT_NE(owned, nullptr);
    vqcrypto_srp_destroy(&vault);
}

TEST(ClientAuth, PasswordMethodsNeedASessionSeal) {
    QueueChannel channel;
    CQZGI18NString text(1);
    text.SetAscii("ldap-password", -2);
    ClientAuthMaterial material;
    material.pAuthenticationText = &text;
    material.pszRadiusPassword = "radius-password";
    char error[AUTH_ERROR_TEXT_SIZE] = {};
    ISymmetricSeal* seal = nullptr;
    EXPECT_EQ(ClientAuthText(&channel, &material, sizeof error, error, &seal, &VERSION_9_80),
              AUTH_METHOD_UNSUPPORTED);
    EXPECT_STREQ(error,
                 "OWBCM080E LDAP authentication is not allowed without establishing "
                 "pre-authentication secured session");
    EXPECT_EQ(ClientAuthRadius(&channel, &material, sizeof error, error, &seal, &VERSION_9_80),
              AUTH_METHOD_UNSUPPORTED);
    EXPECT_TRUE(channel.sent.empty());  // no password left
}

TEST(ClientAuth, RadiusChallengeWithoutAnAnswerEndsTheExchange) {
    QueueChannel channel;
    Bytes material(80, 0x21);
    VQCRYPTO_STATUS code = 0;
    std::unique_ptr<ISymmetricSeal> session(CreateSymmetricSeal(
        2, VQCRYPTO_SYM_AES_256, 80, material.data(), channel.Random(), 1, &code));
    channel.sessionSeal = session.get();
    RADIUS_CHALLENGE challenge{};
    std::strcpy(challenge.Message, "Enter the code");
    Bytes raw(reinterpret_cast<unsigned char*>(&challenge),
              reinterpret_cast<unsigned char*>(&challenge) + sizeof challenge);
    channel.incoming.push_back(raw);
    ClientAuthMaterial input;
    input.pszRadiusPassword = "radius-password";
    char error[AUTH_ERROR_TEXT_SIZE] = {};
    ISymmetricSeal* seal = nullptr;
    EXPECT_EQ(ClientAuthRadius(&channel, &input, sizeof error, error, &seal, &VERSION_9_80), -107);
    EXPECT_STREQ(error,
                 "OWBTS542E RADIUS Challenge/Response authentication is not supported by this "
                 "product. (RADIUS server message: Enter the code)\n");
    ASSERT_EQ(channel.sent.size(), 1u);
    EXPECT_TRUE(channel.sent[0].sealed);
}

TEST(ClientAuth, ResultTexts) {
    struct Case {
        int result;
        int code;
        char const* text;
    } const cases[] = {
        {1, 0, "before"},
        {-73, 4, "OWBTS107E Authentication failure for User op1.\n"},
        {-69, 4,
         "OWBTS251E Vault authentication failed. Make sure the Vault's DN is entered correctly.\n"},
        {-44, 4, "OWBCM075E Vault certificate name verification failed. (Code: -44)"},
        {-40, 4, "OWBCM086E PKI authentication failed. Reason: before.\n"},
        {-2, 4, "OWBTS009E Unsuccessful logon for User op1, Key file error (Code: -2).\n"},
        {-80, 4, "before"},
    };
    for (Case const& c : cases) {
        char text[AUTH_ERROR_TEXT_SIZE] = "before";
        EXPECT_EQ(ClientAuthResultText(c.result, "op1", text), c.code) << c.result;
        EXPECT_STREQ(text, c.text) << c.result;
    }
}

}  // namespace
