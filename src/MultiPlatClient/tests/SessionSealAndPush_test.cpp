// The key exchange of a pre-authenticated session (the message, the seal both
// sides derive, the exchange's prefix) and answers the Vault pushes after a
// process-type request (on a scripted push).

#include "Cryptolib/ISymmetricSeal.h"
#include "Cryptolib/SymmetricSealFactory.h"
#include "Cryptolib/VQPKI/VQPKICert.h"
#include "Cryptolib/VQPKI/VQPKICodes.h"
#include "Cryptolib/VQPKI/VQPKIKey.h"
#include "Cryptolib/VQPKI/VQPKIRequest.h"
#include "Cryptolib/vqcrypto_hash.h"
#include "Cryptolib/vqcrypto_provider.h"
#include "MultiPlatClient/Bundles.h"
#include "MultiPlatClient/CommFraming.h"
#include "MultiPlatClient/TransportHandlerData.h"
#include "MultiPlatClient/UITSServ.h"
#include "MultiPlatClient/XtcpSreq.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVServiceInParms.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/VQSVCKeyWords.h"
#include "Owbglbl/TaggedAlloc.h"
#include "Owbglbl/VQTransportRecords.h"
#include "Owbglbl/VQTypeVer.h"
#include "TransportTestSupport.h"
#include "testvault/TestVaultFixture.h"
#include "vqserv/VaultProtocol/QZVOutputProcessRecords.h"
#include "vqserv/VaultProtocol/QZVOutputUserRecords.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// A 2048-bit key and its self-signed certificate, made once.
struct VaultIdentity {
    VQPKI_KEY* key = nullptr;
    X509* certificate = nullptr;
    VaultIdentity() {
        char message[256];
        EXPECT_EQ(VQPKI_PrvKeyGenerate(2048, &key, message, sizeof message), VQPKI_OK) << message;
        EXPECT_EQ(VQPKI_CertCreateSelfSigned(key, &certificate, message, sizeof message), VQPKI_OK)
            << message;
    }
    X509* Copy() const {
        X509* copy = nullptr;
        EXPECT_EQ(VQPKI_CertDuplicate(&copy, certificate), VQPKI_OK);
        return copy;
    }
};

VaultIdentity& Identity() {
    static VaultIdentity identity;
    return identity;
}

void PrepareSealedBlock(Comm_server_block* block, unsigned char cipherSuite) {
    ResetCommBlockTransport(block);
    block->iSymmetricAlgorithm = VQCRYPTO_SYM_AES_256;
    block->iHashAlgorithm = VQCRYPTO_HASH_SHA2_512;
    BinVersionInfoSet(&block->SessionInfo.VaultVersion, 9, 80, 0, 0);
    block->SessionInfo.EncInfo.CipherSuiteVersion = static_cast<char>(cipherSuite);
    block->bOpen = 1;
}

// What the Vault's side makes of the key exchange: the seal of the session.
std::unique_ptr<ISymmetricSeal> VaultSealFrom(unsigned char const* encrypted, int length,
                                              int sealType) {
    unsigned char random[512];
    int got = 0;
    EXPECT_GT(VQPKI_PrvKeyDecrypt(Identity().key, encrypted, length, random, sizeof random, &got),
              0);
    EXPECT_EQ(got, 86);
    unsigned char seed[80];
    std::memcpy(seed, VQ_KEY_EXCHANGE_SEED_LABEL, 16);
    std::memcpy(seed + 16, random, 64);
    unsigned char key[32];
    EXPECT_EQ(
        vqcrypto_hash_generate_mask(VQCRYPTO_HASH_SHA2_512, sizeof seed, seed, sizeof key, key), 0);
    VQCRYPTO_STATUS code = 0;
    ISymmetricSeal* seal = sealType == 1
                               ? CreateSymmetricSeal(1, VQCRYPTO_SYM_AES_256, sizeof key, key,
                                                     GetTransportCryptoProvider(), 2, &code)
                               : CreateSymmetricSeal(2, VQCRYPTO_SYM_AES_256, sizeof seed, seed,
                                                     GetTransportCryptoProvider(), 2, &code);
    EXPECT_NE(seal, nullptr) << code;
    return std::unique_ptr<ISymmetricSeal>(seal);
}

std::string SealWith(ISymmetricSeal* seal, std::string const& plain) {
    std::string sealed(seal->GetSealedSize(static_cast<std::uint32_t>(plain.size())), '\0');
    std::uint32_t length = 0;
    EXPECT_EQ(seal->Seal(static_cast<std::uint32_t>(plain.size()), plain.data(),
                         static_cast<std::uint32_t>(sealed.size()), &length, sealed.data()),
              0);
    sealed.resize(length);
    return sealed;
}

std::string UnsealWith(ISymmetricSeal* seal, std::string const& sealed, std::size_t plainSize) {
    std::string plain(plainSize, '\0');
    std::uint32_t length = 0;
    EXPECT_EQ(seal->Unseal(static_cast<std::uint32_t>(sealed.size()), sealed.data(),
                           static_cast<std::uint32_t>(plain.size()), &length, plain.data()),
              0);
    plain.resize(length);
    return plain;
}

TEST(SessionSeal, KeyExchangeMessageAndTheSealBothSidesDerive) {
    for (int sealType : {2, 1}) {
        SCOPED_TRACE(sealType);
        Comm_server_block block;
        PrepareSealedBlock(&block, static_cast<unsigned char>(sealType));
        CommCallContext context{&block, 5, 0};
        long length = 0;
        char* message = nullptr;
        ASSERT_EQ(PrepareSessionSeal(Identity().Copy(), &VERSION_9_80, &context, &length, &message),
                  0)
            << block.szErrorText;
        ASSERT_EQ(length, 4 + 20 + 256);  // a 2048-bit key: 256 encrypted bytes
        Bytes const head(message, message + 24);
        // LONGBE -2, then KEY_EXCHANGE_INFO: INT 1, the client's version, 8 zeros.
        EXPECT_EQ(ToHex(head).substr(0, 16), "feffffff00000001");
        EXPECT_EQ(ToHex(head).substr(32), "0000000000000000");
        ASSERT_NE(block.GetSeal(), nullptr);
        EXPECT_EQ(block.GetSeal()->GetSealType(), sealType);
        std::unique_ptr<ISymmetricSeal> vault =
            VaultSealFrom(reinterpret_cast<unsigned char*>(message) + 24, 256, sealType);
        EXPECT_EQ(UnsealWith(vault.get(), SealWith(block.GetSeal(), "request"), 7), "request");
        TaggedFree(reinterpret_cast<void**>(&message));
    }
}

TEST(SessionSeal, MissingArgumentsAndAnUnknownAlgorithmFail) {
    Comm_server_block block;
    PrepareSealedBlock(&block, 2);
    CommCallContext context{&block, 5, 0};
    long length = 0;
    char* message = nullptr;
    EXPECT_EQ(PrepareSessionSeal(nullptr, &VERSION_9_80, &context, &length, &message), -1);
    EXPECT_STREQ(block.szErrorText, "OWBCM083E Internal error, code=2\n");
    EXPECT_EQ(block.GetSeal(), nullptr);
    block.iSymmetricAlgorithm = 999;  // no key size
    EXPECT_EQ(PrepareSessionSeal(Identity().Copy(), &VERSION_9_80, &context, &length, &message),
              -1);
    EXPECT_NE(std::string(block.szErrorText).find(", 170)"), std::string::npos)
        << block.szErrorText;
    EXPECT_EQ(message, nullptr);
}

TEST(SessionSeal, ThePreAuthenticatedLogonRequestStartsWithTheKeyExchange) {
    LoopbackListener vault;
    Comm_server_block block;
    PrepareBlock(&block, vault.Port());
    block.iSymmetricAlgorithm = VQCRYPTO_SYM_AES_256;
    block.iHashAlgorithm = VQCRYPTO_HASH_SHA2_512;
    BinVersionInfoSet(&block.SessionInfo.VaultVersion, 9, 80, 0, 0);
    block.SessionInfo.EncInfo.CipherSuiteVersion = 2;
    std::string header;
    PeerThread peer([&] {
        int const fd = vault.Accept();
        Bytes const prefix = ReadExactly(fd, 4 + 20 + 256);
        ASSERT_EQ(prefix.size(), 280u);
        std::unique_ptr<ISymmetricSeal> seal = VaultSealFrom(prefix.data() + 24, 256, 2);
        EXPECT_EQ(ToHex(ReadExactly(fd, 4)), "ffffffff");  // the session word, in clear
        VQ_TYPEVER const* descriptor = nullptr;
        ASSERT_EQ(VQ_GetTypeVerDescriptor(VQ_TYPE_PROCESS_HEADER, &VERSION_9_80, &descriptor),
                  VQ_OK);
        std::size_t wire = 0, host = 0;
        ASSERT_EQ(VQ_TypeVerNtohSize(descriptor, nullptr, sizeof(PROCESS_HEADER), &wire, &host,
                                     VQ_NO_LIMIT),
                  VQ_OK);
        Bytes const sealed = ReadExactly(fd, seal->GetSealedSize(static_cast<std::uint32_t>(wire)));
        header = UnsealWith(seal.get(), std::string(sealed.begin(), sealed.end()), wire);
        ::close(fd);
    });
    BUNDLEINFO* bundle = NewBundleInfo(&block, BUNDLE_KIND_PRIVATE);
    ASSERT_NE(bundle, nullptr);
    struct BundleRelease {
        BUNDLEINFO*& bundle;
        ~BundleRelease() {
            if (bundle != nullptr) {
                bundle->FreeVector(true);
                DeleteBundleInfo(&bundle);
            }
        }
    } const release{bundle};
    std::string const text = "0=Logon\xFD";
    ASSERT_EQ(BundledTransactionsChain(bundle, nullptr, 1, 0, nullptr, nullptr, text.c_str(),
                                       nullptr, nullptr, nullptr),
              0);
    ASSERT_EQ(bundle->BuildBundleVector(), 0);
    long operation = 403;
    char userName[129] = "alice";
    EXPECT_NE(XtcpSreqNG(bundle, &operation, userName, &block, Identity().Copy(), nullptr, nullptr),
              0);
    peer.Join();
    ASSERT_FALSE(header.empty());
    // The header's Operation 317 (LONGBE after TotalLength and SessionWord).
    EXPECT_EQ(ToHex(reinterpret_cast<unsigned char const*>(header.data()) + 8, 4), "3d010000");
    Xtcpcls(&block);
}

// The network bytes of a pushed 304 answer with one end block (Rc, error
// text) and its records.
std::string PushedAnswer(std::int64_t rc, char const* error, std::string const& records,
                         int recordCount) {
    Db_process_end_block_NG end;
    end.SetNumber("Request_id", 0);
    end.SetNumber("ClientIndex", 0);
    end.SetNumber("Rc", rc);
    end.SetText("Error_msg", error);
    end.SetText("Msg", "");
    end.SetNumber("Output_records_count", recordCount);
    end.SetNumber("Output_size", static_cast<std::int64_t>(records.size()));
    end.SetNumber("Raw_output_size", 0);
    end.SetNumber("New_information", 0);
    end.SetNumber("uiTransactionId", 0);
    std::uint64_t const own = end.Serialize(&VERSION_9_80, nullptr, false);
    end.SetNumber("Length", static_cast<std::int64_t>(own + records.size()));
    std::string body(own, '\0');
    end.Serialize(&VERSION_9_80, body.data(), false);
    body += records;
    PROCESS_HEADER header{};
    header.Operation = VQ_OPERATION_ANSWER;
    header.BlockCount = 1;
    header.TotalLength = 184 + static_cast<std::int64_t>(body.size());
    std::strcpy(header.UserName, "alice");
    VQ_TYPEVER const* descriptor = nullptr;
    EXPECT_EQ(VQ_GetTypeVerDescriptor(VQ_TYPE_PROCESS_HEADER, &VERSION_9_80, &descriptor), VQ_OK);
    std::size_t consumed = 0, wire = 0;
    EXPECT_EQ(VQ_TypeVerHtonSize(descriptor, &header, 0, &consumed, &wire, VQ_NO_LIMIT), VQ_OK);
    std::string bytes(wire, '\0');
    std::size_t produced = 0;
    EXPECT_EQ(VQ_TypeVerHton(descriptor, &header, 0, bytes.data(), &consumed, &produced), VQ_OK);
    return bytes + body;
}

class PushedAnswers : public ::testing::Test {
protected:
    void SetUp() override {
        ResetCommBlockTransport(&m_block);
        BinVersionInfoSet(&m_block.SessionInfo.VaultVersion, 9, 80, 0, 0);
        m_block.bOpen = 1;
        m_block.lRequestTimeout = 5000;
        SetRequestTimeout(5000);
        m_block.iOutputSocket = m_listener.Release();
    }
    void TearDown() override {
        if (m_block.bOpen)
            Xtcpcls(&m_block);
    }
    // The Vault connects to the output socket and pushes `bytes`.
    void Push(std::string const& bytes) {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        ::getsockname(m_block.iOutputSocket, reinterpret_cast<sockaddr*>(&address), &length);
        m_vault = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_EQ(::connect(m_vault, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_TRUE(WriteAll(m_vault, bytes.data(), bytes.size()));
    }
    struct Listener {
        int fd = -1;
        Listener() {
            fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
            ::listen(fd, 1);
        }
        int Release() {
            int const out = fd;
            fd = -1;
            return out;
        }
    } m_listener;
    Comm_server_block m_block;
    int m_vault = -1;
};

TEST_F(PushedAnswers, RecordsOfAPushReachTheCollector) {
    // One record of type 29 (a number): its type number, then LONG 77.
    Push(PushedAnswer(0, "", std::string("\x00\x00\x00\x1d\x00\x00\x00\x4d", 8), 1));
    UITSOutput output;
    ASSERT_EQ(UITSReceivePushedAnswer(&m_block, nullptr, &output, 1), 0) << m_block.szErrorText;
    ASSERT_NE(output.pBuffer, nullptr);
    EXPECT_EQ(output.lRecordCount, 1);
    EXPECT_GT(output.lLength, 8);
    EXPECT_EQ(m_block.iOutputSocket, 0);  // one answer per listening socket
    UITSOutputFree(&output);
    ::close(m_vault);
}

TEST_F(PushedAnswers, AFailedEndBlockGivesTheVaultsText) {
    Push(PushedAnswer(5, "ITATS001E No new information", "", 0));
    UITSOutput output;
    EXPECT_EQ(UITSReceivePushedAnswer(&m_block, nullptr, &output, 1), -1);
    EXPECT_STREQ(m_block.szErrorText, "ITATS001E No new information");
    EXPECT_EQ(output.pBuffer, nullptr);
    ::close(m_vault);
}

TEST_F(PushedAnswers, AHeaderAnnouncingMoreTrailerThanArrivedIsRefused) {
    std::string bytes = PushedAnswer(0, "", "", 0);
    // TrailerLength (LONGBE at offset 4 + 4 + 4 + 129 + 4) claims 500 bytes.
    std::size_t const trailerAt = 4 + 4 + 4 + 129 + 4;
    bytes[trailerAt] = static_cast<char>(0xF4);
    bytes[trailerAt + 1] = 0x01;
    Push(bytes);
    UITSOutput output;
    EXPECT_EQ(UITSReceivePushedAnswer(&m_block, nullptr, &output, 1), -1);
    EXPECT_EQ(std::string(m_block.szErrorText).rfind("OWBCM035E", 0), 0u) << m_block.szErrorText;
    ::close(m_vault);
}

// A process-type request leaves the output socket listening on the control
// connection's local address and port; the pushed answer arrives there.
TEST(ProcessTypeRequest, OpensTheOutputSocketForThePush) {
    // Seal type 1: the push is sealed by a second seal of the Vault's side,
    // which type 2's order check would refuse.
    TestVault vault(
        "[Vault]\nVersion = 9.80.0.0\nSealKind = 1\n[User.alice]\nPassword = \"Secret pass 1\"\n");
    std::string error;
    ASSERT_TRUE(vault.Start(&error)) << error;
    Comm_server_block block;
    PrepareBlock(&block, static_cast<unsigned short>(vault.Port()));
    CQZGI18NString user, password{1};
    ASSERT_EQ(PasswordLogon(&block, user, password, "alice", "Secret pass 1"), 0)
        << block.szErrorText;
    VQSVCInfoSTC info{};
    info.lSize = sizeof info;
    info.pCommBlock = &block;
    std::string request = "0=IAmAliveServ";
    request += block.szSeparator;
    UITSOutput output;
    UITSOutputInit(&output);
    ASSERT_EQ(UITSServ(&info, nullptr, request, 1, &output, nullptr, nullptr, 0, 215, nullptr), 0)
        << block.szErrorText;
    UITSOutputFree(&output);
    ASSERT_NE(block.iOutputSocket, 0);
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(block.iOutputSocket, reinterpret_cast<sockaddr*>(&address), &length),
              0);
    EXPECT_EQ(ntohs(address.sin_port), block.usLocalPort);
    // A second process-type request while one waits for its answer: 524.
    UITSOutputInit(&output);
    EXPECT_EQ(UITSServ(&info, nullptr, request, 1, &output, nullptr, nullptr, 0, 215, nullptr), -1);
    EXPECT_STREQ(block.szErrorText,
                 "OWBCM025S Communication error (Diagnostic information: 525)\n");
    UITSOutputFree(&output);

    int const pusher = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(pusher, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    std::string const plain =
        PushedAnswer(0, "", std::string("\x00\x00\x00\x1d\x00\x00\x00\x4d", 8), 1);
    // The session has a seal: the push travels sealed.
    unsigned char material[80];
    ASSERT_EQ(GetSessionKeyMaterial(&block, sizeof material, material), 0);
    std::unique_ptr<ISymmetricSeal> vaultSeal(
        MakePeerSeal(block.GetSeal()->GetSealType(), block.iSymmetricAlgorithm,
                     Bytes(material, material + sizeof material)));
    std::string const sealed = SealWith(vaultSeal.get(), plain);
    ASSERT_TRUE(WriteAll(pusher, sealed.data(), sealed.size()));
    UITSOutputInit(&output);
    EXPECT_EQ(UITSReceivePushedAnswer(&block, nullptr, &output, 1), 0) << block.szErrorText;
    EXPECT_EQ(output.lRecordCount, 1);
    UITSOutputFree(&output);
    ::close(pusher);
    Xtcpcls(&block);
}

// The test Vault pushes its scripted answers after process-type requests:
// the records reach the collector in their host form, a failed push gives
// the Vault's text, and the session goes on after each (seal type 2: the push
// follows the chain of the connection's answer).
TEST(ProcessTypeRequest, TheVaultsPushReachesTheCollector) {
    TestVault vault(
        "[Vault]\nVersion = 9.80.0.0\n[User.alice]\nPassword = \"Secret pass 1\"\n"
        "[Push.IAmAliveServ.1]\nRecord.1 = 3\nRecord.1.UserName = ann\n"
        "[Push.IAmAliveServ.2]\nRc = 5\nText = \"ITATS001E No new information\"\n");
    std::string error;
    ASSERT_TRUE(vault.Start(&error)) << error;
    Comm_server_block block;
    PrepareBlock(&block, static_cast<unsigned short>(vault.Port()));
    CQZGI18NString user, password{1};
    ASSERT_EQ(PasswordLogon(&block, user, password, "alice", "Secret pass 1"), 0)
        << block.szErrorText;
    ASSERT_EQ(block.GetSeal()->GetSealType(), 2);
    VQSVCInfoSTC info{};
    info.lSize = sizeof info;
    info.pCommBlock = &block;
    std::string request = "0=IAmAliveServ";
    request += block.szSeparator;
    struct Case {
        int result;
        std::string answer;  // the pushed record's user name, or the error text
    } const cases[] = {{0, "ann"}, {-1, "ITATS001E No new information"}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.answer);
        UITSOutput output;
        UITSOutputInit(&output);
        ASSERT_EQ(UITSServ(&info, nullptr, request, 1, &output, nullptr, nullptr, 0, 215, nullptr),
                  0)
            << block.szErrorText;
        UITSOutputFree(&output);
        ASSERT_EQ(UITSReceivePushedAnswer(&block, nullptr, &output, 1), c.result)
            << block.szErrorText;
        if (c.result == 0) {
            ASSERT_EQ(output.lRecordCount, 1);
            std::int32_t entry[2];
            std::memcpy(entry, output.pData, sizeof entry);
            EXPECT_EQ(entry[0], 3);
            UsersListOutputNG record;
            record.LoadHostForm(GetCommBlockVaultVersion(&block), output.pData + 8 + entry[1],
                                static_cast<std::uint64_t>(output.lLength - 8 - entry[1]));
            EXPECT_EQ(record.GetText("UserName"), c.answer);
        } else {
            EXPECT_EQ(block.szErrorText, c.answer);
        }
        UITSOutputFree(&output);
        EXPECT_EQ(UITSServNameOnly(&block, nullptr, "IAmAliveServ", 999), 0) << block.szErrorText;
    }
    std::vector<TestVaultLogLine> const pushes = vault.Log("push");
    ASSERT_EQ(pushes.size(), 2u);
    for (TestVaultLogLine const& push : pushes)
        EXPECT_EQ(push.Get("sent"), "true") << push.text;
    Xtcpcls(&block);
}

TEST(PushedAnswersWithoutSocket, ClosedBlockOrNoOutputSocket) {
    Comm_server_block block;
    ResetCommBlockTransport(&block);
    char* answer = nullptr;
    long length = 0;
    EXPECT_EQ(ReceivePushedAnswer(&answer, &length, nullptr, &block, 0), 523);
    block.bOpen = 1;
    EXPECT_EQ(ReceivePushedAnswer(&answer, &length, nullptr, &block, 0), 525);
    EXPECT_STREQ(block.szErrorText,
                 "OWBCM026S Communication error (Diagnostic information: 526)\n");
}

}  // namespace
