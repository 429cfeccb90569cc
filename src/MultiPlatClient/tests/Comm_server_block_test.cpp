#include "MultiPlatClient/Comm_server_block.h"

#include "Cryptolib/SymmetricSealFactory.h"
#include "Cryptolib/vqcrypto_provider.h"
#include "MultiPlatClient/CommConnections.h"
#include "TransportTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

TEST(CommServerBlock, NewAndResetBlocks) {
    Comm_server_block block;
    EXPECT_EQ(block.iControlSocket, 0);
    EXPECT_EQ(block.iDataSocket, 0);
    EXPECT_EQ(block.GetSeal(), nullptr);
    EXPECT_EQ(block.lUserIndex, 0);
    EXPECT_EQ(block.lMaxServiceDuration, -1);
    EXPECT_TRUE(block.UserName.IsEmpty());
    ResetCommBlockTransport(&block);
    EXPECT_EQ(block.lUserIndex, -1);
    EXPECT_EQ(block.lTransactionId, -1);
    EXPECT_EQ(block.lTransferCounts[0], 0x000F000F);
    EXPECT_EQ(block.Proxy.lSize, static_cast<std::int64_t>(sizeof(ProxySettings)));
}

TEST(CommServerBlock, NormalizeTransferCounts) {
    struct Case {
        std::int64_t first, chunk;
        std::int64_t wantFirst, wantChunk;
    } const cases[] = {
        {0x000F000F, 0, 15, 15},  // packed 15 per send, 15 per chunk
        {3000, 0, 15, 15},        // out of range, chunks follow the first count
        {0x00070032, 0, 50, 7},   // 50 per send, chunks of 7
        {20, 9, 20, 9},           // plain values stay
        {20, 2001, 20, 20},
    };
    for (Case const& c : cases) {
        Comm_server_block block;
        block.lTransferCounts[0] = c.first;
        for (int i = 1; i < 5; ++i)
            block.lTransferCounts[i] = c.chunk;
        block.NormalizeTransferCounts();
        EXPECT_EQ(block.lTransferCounts[0], c.wantFirst) << c.first;
        for (int i = 1; i < 5; ++i)
            EXPECT_EQ(block.lTransferCounts[i], c.wantChunk) << c.first;
    }
}

TEST(CommServerBlock, ExportLeavesSecretsOutAndImportSplitsTheTexts) {
    Comm_server_block source;
    std::strcpy(source.szServerAddress, "vault.example");
    std::memset(source.SessionKey, 0x5A, sizeof source.SessionKey);
    std::strcpy(source.szTicket, "TICKETTICKET1234");
    std::strcpy(source.szParmFilePassword, "pw123456");
    std::strcpy(source.Proxy.szPassword, "proxy-secret");
    source.lUserIndex = 7;
    source.VaultErrorMessage.SetAscii("last error", -2);
    source.UserName.SetAscii("operator", -2);
    int const size = source.GetExportSize();
    ASSERT_EQ(size, static_cast<int>(sizeof(CommBlockPlainFields) + 20));
    std::vector<char> image(static_cast<std::size_t>(size), '\x7F');
    EXPECT_EQ(source.Export(size - 1, image.data()), -1);
    EXPECT_EQ(image[0], '\x7F');
    ASSERT_EQ(source.Export(size, image.data()), 0);
    EXPECT_EQ(image.back(), '\0');
    auto const* plain = reinterpret_cast<CommBlockPlainFields const*>(image.data());
    for (unsigned char byte : plain->SessionKey)
        EXPECT_EQ(byte, 0);
    EXPECT_EQ(plain->szTicket[0], '\0');
    EXPECT_EQ(plain->szParmFilePassword[0], '\0');
    EXPECT_EQ(plain->Proxy.szPassword[0], '\0');

    Comm_server_block target;
    std::memset(target.SessionKey, 0x11, sizeof target.SessionKey);
    ASSERT_EQ(target.Import(image.data()), 0);
    EXPECT_STREQ(target.szServerAddress, "vault.example");
    EXPECT_EQ(target.lUserIndex, 7);
    EXPECT_EQ(target.SessionKey[0], 0x11);
    EXPECT_STREQ(target.VaultErrorMessage.GetAscii(), "last error");
    EXPECT_STREQ(target.UserName.GetAscii(), "operator");

    // A text without 0x1F is the error message alone.
    std::vector<char> noSplit(sizeof(CommBlockPlainFields) + 8, '\0');
    std::memcpy(noSplit.data(), image.data(), sizeof(CommBlockPlainFields));
    std::strcpy(noSplit.data() + sizeof(CommBlockPlainFields), "only");
    ASSERT_EQ(target.Import(noSplit.data()), 0);
    EXPECT_STREQ(target.VaultErrorMessage.GetAscii(), "only");
    EXPECT_TRUE(target.UserName.IsEmpty());
}

TEST(CommServerBlock, ChildKeepsTheSharedSealWhenTheParentGoes) {
    auto parent = std::make_unique<Comm_server_block>();
    parent->iSymmetricAlgorithm = VQCRYPTO_SYM_AES_256;
    BinVersionInfoSet(&parent->SessionInfo.VaultVersion, 9, 80, 0, 0);
    parent->SessionInfo.EncInfo.CipherSuiteVersion = 2;
    unsigned char key[80];
    for (int i = 0; i < 80; ++i)
        key[i] = static_cast<unsigned char>(i + 1);
    ASSERT_EQ(parent->InstallSealFromKey(sizeof key, key, GetTransportCryptoProvider()), 0);
    ASSERT_NE(parent->GetSeal(), nullptr);
    EXPECT_EQ(parent->GetSeal()->GetSealType(), 2);

    Comm_server_block child;
    ASSERT_EQ(child.CopyFrom(parent.get(), false), 0);
    EXPECT_EQ(child.GetSeal(), parent->GetSeal());
    ISymmetricSeal* shared = child.GetSeal();
    parent.reset();
    // The child's share keeps the seal alive and usable.
    std::vector<unsigned char> in(10, 0x33), out;
    EXPECT_EQ(shared->SealBuffer(in, out), 0u);

    Comm_server_block clone;
    ASSERT_EQ(clone.CopyFrom(&child, true), 0);
    EXPECT_NE(clone.GetSeal(), nullptr);
    EXPECT_NE(clone.GetSeal(), child.GetSeal());
}

TEST(CommServerBlock, ShortKeyInstallsNothingAndFeatureLevel) {
    Comm_server_block block;
    block.iSymmetricAlgorithm = VQCRYPTO_SYM_AES_256;
    unsigned char key[16] = {1};
    EXPECT_EQ(block.InstallSealFromKey(sizeof key, key, GetTransportCryptoProvider()), 0);
    EXPECT_EQ(block.GetSeal(), nullptr);
    BinVersionInfoSet(&block.SessionInfo.VaultVersion, 9, 60, 0, 0);
    EXPECT_EQ(GetVaultFeatureLevel(&block), 1);
    BinVersionInfoSet(&block.SessionInfo.VaultVersion, 9, 70, 0, 0);
    EXPECT_EQ(GetVaultFeatureLevel(&block), 3);
}

}  // namespace
