// The password key agreement on a logon's data connection, against the
// independent vector of data/key_agreement_vector.py: the 266-byte challenge
// and the 320-byte response on the wire, the proof placement, and the key
// material of the authentication seal by seal type.
#include "Cryptolib/ISymmetricSeal.h"
#include "Cryptolib/vqcrypto_internal.h"
#include "Cryptolib/vqcrypto_provider.h"
#include "MultiPlatClient/CommAuthChannel.h"
#include "MultiPlatClient/TransportHandlerData.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Owbui/Authentication/ClientAuth.h"
#include "TransportTestSupport.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <memory>

namespace {

constexpr char kVector[] = "key_agreement_vector.txt";

Bytes Vector(char const* name) {
    return VectorValue(kVector, name);
}

// A generator that hands out the vector's secret exponent.
struct ScriptedRandom {
    std::deque<Bytes> queue;
    vqcrypto_rng_prov prov{};
    vqcrypto_rng_handle handle{&prov};
    ScriptedRandom() {
        prov.head.alg_id = VQCRYPTO_RNG_OPENSSL;
        prov.user_data = this;
        prov.get_bytes = [](void* user, unsigned length, void* out) -> int {
            auto* self = static_cast<ScriptedRandom*>(user);
            if (self->queue.empty() || self->queue.front().size() != length)
                return -1;
            std::memcpy(out, self->queue.front().data(), length);
            self->queue.pop_front();
            return 0;
        };
    }
};

class KeyAgreementTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_peer = AttachSocketPair(&m_block, &m_block.iDataSocket);
        ASSERT_GE(m_peer, 0);
        m_block.iSymmetricAlgorithm = VQCRYPTO_SYM_AES_256;
        m_block.iHashAlgorithm = VQCRYPTO_HASH_SHA1;
        BinVersionInfoSet(&m_block.SessionInfo.VaultVersion, 9, 80, 0, 0);
        m_user.SetAscii("Operator.One", -2);
        m_password.SetAscii("S3cr3t-Pass", -2);
        m_material.pUserName = &m_user;
        m_material.pPassword = &m_password;
        m_saved = GetTransportCryptoProvider();
        m_random.queue = {Vector("a_random")};
        SetTransportCryptoProvider(&m_random.handle);
    }
    void TearDown() override {
        SetTransportCryptoProvider(m_saved);
        if (m_block.iDataSocket != 0)
            ::close(m_block.iDataSocket);
        ::close(m_peer);
    }
    int Run(ISymmetricSeal** seal) {
        CommCallContext context{&m_block, 5, 0};
        CommAuthChannel channel(&m_block, &m_block.iDataSocket, &context);
        return ClientAuthKeyAgreement(&channel, &m_material, 257, m_block.szErrorText, seal,
                                      &m_block.SessionInfo.VaultVersion, true);
    }

    Comm_server_block m_block;
    int m_peer = -1;
    CQZGI18NString m_user;
    CQZGI18NString m_password{1};
    ClientAuthMaterial m_material;
    ScriptedRandom m_random;
    vqcrypto_rng_handle* m_saved = nullptr;
};

TEST_F(KeyAgreementTest, WireRecordsAndAuthenticationSealOfBothSealTypes) {
    for (int sealType : {1, 2}) {
        SCOPED_TRACE(sealType);
        if (sealType == 2)
            TearDown(), SetUp();
        m_block.SessionInfo.EncInfo.CipherSuiteVersion = static_cast<char>(sealType);
        Bytes response;
        PeerThread peer([&] {
            WriteAll(m_peer, Vector("challenge"));
            response = ReadExactly(m_peer, 320);
            WriteAll(m_peer, Vector("server_proof"));
        });
        ISymmetricSeal* raw = nullptr;
        ASSERT_EQ(Run(&raw), AUTH_OK) << m_block.szErrorText;
        peer.Join();
        std::unique_ptr<ISymmetricSeal> seal(raw);
        // A right-aligned (its stored form is 255 bytes), M1 at the start of
        // its 64-byte field.
        EXPECT_EQ(ToHex(response), ToHex(Vector("response")));
        ASSERT_NE(seal, nullptr);
        EXPECT_EQ(seal->GetSealType(), sealType);
        // The Vault's seal from the vector's key material opens to ours.
        SetTransportCryptoProvider(m_saved);
        std::unique_ptr<ISymmetricSeal> vault(MakePeerSeal(
            sealType, VQCRYPTO_SYM_AES_256, Vector(sealType == 1 ? "key_seal1" : "key_seal2")));
        std::vector<unsigned char> plain(147, 0x3C), sealed, opened;
        ASSERT_EQ(vault->SealBuffer(plain, sealed), 0u);
        ASSERT_EQ(seal->UnsealBuffer(sealed, opened), 0u);
        EXPECT_EQ(opened, plain);
    }
}

TEST_F(KeyAgreementTest, WrongOrMissingServerProof) {
    PeerThread wrong([&] {
        WriteAll(m_peer, Vector("challenge"));
        ReadExactly(m_peer, 320);
        Bytes proof = Vector("server_proof");
        proof[19] ^= 0x01;
        WriteAll(m_peer, proof);
    });
    ISymmetricSeal* seal = nullptr;
    EXPECT_EQ(Run(&seal), AUTH_SERVER_PROOF_WRONG);
    EXPECT_EQ(seal, nullptr);
    wrong.Join();
    ClientAuthResultText(AUTH_SERVER_PROOF_WRONG, "Operator.One", m_block.szErrorText);
    EXPECT_STREQ(m_block.szErrorText,
                 "OWBTS251E Vault authentication failed. Make sure the Vault's DN is entered "
                 "correctly.\n");

    // A Vault that refuses the client's proof closes the data connection.
    TearDown();
    SetUp();
    PeerThread refusing([&] {
        WriteAll(m_peer, Vector("challenge"));
        ReadExactly(m_peer, 320);
        ::shutdown(m_peer, SHUT_RDWR);
    });
    EXPECT_EQ(Run(&seal), AUTH_SERVER_PROOF_MISSING);
    EXPECT_EQ(seal, nullptr);
}

}  // namespace
