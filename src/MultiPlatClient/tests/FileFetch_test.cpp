// The file fetch on a data connection, against a sender written from the
// wire layouts: the content is encrypted and digested here with OpenSSL
// directly (AES-256-CBC, SHA-512 over the 508-byte record images).
#include "Cryptolib/ISymmetricSeal.h"
#include "Cryptolib/SymmetricSealFactory.h"
#include "Cryptolib/vqcrypto_hash.h"
#include "Cryptolib/vqcrypto_provider.h"
#include "MiniVault.h"
#include "MultiPlatClient/ReceiveFile.h"
#include "MultiPlatClient/TransportHandlerData.h"
#include "Owbglbl/TaggedAlloc.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>

namespace {

constexpr std::size_t kRecord = 480;
constexpr int kWindow = 3;

Bytes BE64(std::int64_t value) {
    Bytes out(8);
    for (int i = 0; i < 8; ++i)
        out[static_cast<std::size_t>(i)] = static_cast<unsigned char>(value >> (56 - 8 * i));
    return out;
}

// The sender's side of one file: content, key, IV, cipher records, digest.
struct StoredFile {
    Bytes content;
    Bytes key = Bytes(32);
    Bytes iv = Bytes(16);
    Bytes cipher;  // whole 480-byte records
    Bytes digest;  // SHA-512 over the record images

    explicit StoredFile(std::size_t length) {
        content.resize(length);
        for (std::size_t i = 0; i < length; ++i)
            content[i] = static_cast<unsigned char>(i * 7 + 3);
        RAND_bytes(key.data(), 32);
        RAND_bytes(iv.data(), 16);
        std::size_t const records = (length + kRecord - 1) / kRecord;
        Bytes plain(records * kRecord, 0);
        std::memcpy(plain.data(), content.data(), length);
        cipher.resize(plain.size());
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        int out = 0;
        EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key.data(), iv.data());
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        EVP_EncryptUpdate(ctx, cipher.data(), &out, plain.data(), static_cast<int>(plain.size()));
        EVP_CIPHER_CTX_free(ctx);
        digest = DigestFrom(0, records, nullptr);
    }
    std::size_t Records() const { return cipher.size() / kRecord; }
    // The image of record i: the cipher block before it (the IV first), the
    // record, zeros to 508.
    Bytes Image(std::size_t i) const {
        Bytes image(508, 0);
        unsigned char const* chain = i == 0 ? iv.data() : cipher.data() + i * kRecord - 16;
        std::memcpy(image.data(), chain, 16);
        std::memcpy(image.data() + 16, cipher.data() + i * kRecord, kRecord);
        return image;
    }
    Bytes DigestFrom(std::size_t from, std::size_t to, EVP_MD_CTX* start) const {
        EVP_MD_CTX* md = start != nullptr ? start : EVP_MD_CTX_new();
        if (start == nullptr)
            EVP_DigestInit_ex(md, EVP_sha512(), nullptr);
        for (std::size_t i = from; i < to; ++i) {
            Bytes const image = Image(i);
            EVP_DigestUpdate(md, image.data(), image.size());
        }
        Bytes out(64);
        unsigned length = 0;
        EVP_DigestFinal_ex(md, out.data(), &length);
        EVP_MD_CTX_free(md);
        return out;
    }
    // The header's network form, 2.50 layout (437 bytes).
    Bytes Header(std::int64_t flags) const {
        Bytes blob = Cat({BE32(VQCRYPTO_SYM_AES_256), key});
        blob.resize(80, 0);
        return Cat({BE64(static_cast<std::int64_t>(content.size())), blob, Bytes(64, 0),
                    BE64(static_cast<std::int64_t>(content.size())), BE32(flags), BE32(0),
                    Text("pw.txt", 261), BE32(VQCRYPTO_SYM_AES_256), BE32(3)});
    }
    // The trailer, 212 bytes.
    Bytes Trailer(Bytes const& challenge, bool spoil) const {
        Bytes d = digest;
        if (spoil)
            d[0] ^= 1;
        return Cat({d, Bytes(64, 0), challenge, BE32(0)});
    }
};

class FetchTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_peer = AttachSocketPair(&m_block, &m_block.iDataSocket);
        ASSERT_GE(m_peer, 0);
        BinVersionInfoSet(&m_block.SessionInfo.VaultVersion, 9, 80, 0, 0);
        m_block.SessionInfo.EncInfo.CipherSuiteVersion = 2;
        m_block.iSymmetricAlgorithm = VQCRYPTO_SYM_AES_256;
        m_block.lTransferCounts[0] = kWindow;
        for (int i = 1; i < 5; ++i)
            m_block.lTransferCounts[i] = 2;
        Bytes key(80);
        for (int i = 0; i < 80; ++i)
            key[static_cast<std::size_t>(i)] = static_cast<unsigned char>(i + 9);
        ASSERT_EQ(m_block.InstallSealFromKey(80, key.data(), GetTransportCryptoProvider()), 0);
        m_vault.reset(MakePeerSeal(2, VQCRYPTO_SYM_AES_256, key));
    }
    void TearDown() override {
        if (m_block.iDataSocket != 0)
            ::close(m_block.iDataSocket);
        if (m_peer >= 0)
            ::close(m_peer);
    }
    void Sealed(Bytes const& plain) {
        std::vector<unsigned char> in(plain.begin(), plain.end()), out;
        ASSERT_EQ(m_vault->SealBuffer(in, out), 0u);
        WriteAll(m_peer, out.data(), out.size());
    }
    Bytes Unsealed(std::size_t plainLength) {
        Bytes const wire =
            ReadExactly(m_peer, m_vault->GetSealedSize(static_cast<std::uint32_t>(plainLength)));
        std::vector<unsigned char> in(wire.begin(), wire.end()), out;
        EXPECT_EQ(m_vault->UnsealBuffer(in, out), 0u);
        return Bytes(out.begin(), out.end());
    }
    // Sends records [from, to) after `chain` as the IV, reading an ack after
    // each window counted from `from`; stops early after `dropAfter` records.
    void SendRecords(StoredFile const& file, std::size_t from, std::size_t to, Bytes const& chain,
                     std::size_t dropAfter = 0) {
        WriteAll(m_peer, chain);
        for (std::size_t i = from; i < to; ++i) {
            WriteAll(m_peer, file.cipher.data() + i * kRecord, kRecord);
            std::size_t const sent = i - from + 1;
            if (sent % kWindow == 0) {
                EXPECT_EQ(ToHex(ReadExactly(m_peer, 20)),
                          "abababababababababababababababababababab");
            }
            if (dropAfter != 0 && sent == dropAfter) {
                ::shutdown(m_peer, SHUT_RDWR);
                return;
            }
        }
    }
    void SendTrailer(StoredFile const& file, bool spoil = false) {
        Bytes challenge(80);
        RAND_bytes(challenge.data(), 80);
        Sealed(file.Trailer(challenge, spoil));
        if (!spoil) {
            EXPECT_EQ(Unsealed(80), challenge);
        }
    }

    Comm_server_block m_block;
    int m_peer = -1;
    std::unique_ptr<ISymmetricSeal> m_vault;
};

TEST_F(FetchTest, IntoMemory) {
    StoredFile const file(2500);
    PeerThread peer([&] {
        Sealed(file.Header(0x4));
        SendRecords(file, 0, file.Records(), file.iv);
        SendTrailer(file);
    });
    FileReceiveParms parms;
    parms.iTargetKind = RECEIVE_TO_MEMORY;
    char* content = nullptr;
    std::int64_t length = 0;
    parms.ppContent = &content;
    parms.plContentLength = &length;
    ASSERT_EQ(ReceiveFileCommFunction(&m_block, &parms), 0) << m_block.szErrorText;
    peer.Join();
    ASSERT_EQ(length, 2500);
    EXPECT_EQ(Bytes(content, content + length), file.content);
    EXPECT_EQ(parms.ullHeaderFlags, 0x4u);
    void* raw = content;
    TaggedFree(&raw);
}

TEST_F(FetchTest, ResumedAfterADroppedWindowIntoALongerOldFile) {
    StoredFile const file(2500);
    char dir[] = "/tmp/fetchXXXXXX";
    std::string const path = std::string(::mkdtemp(dir)) + "/target.bin";
    std::ofstream(path, std::ios::binary) << std::string(4000, 'Z');  // a longer partial file
    FileReceiveParms parms;
    parms.Name.SetUTF8(path.c_str(), -2);
    parms.HeaderName = parms.Name;
    parms.bKeepResumeState = true;
    PeerThread first([&] {
        Sealed(file.Header(0x4));
        SendRecords(file, 0, file.Records(), file.iv, 4);  // drops in the second window
    });
    EXPECT_NE(ReceiveFileCommFunction(&m_block, &parms), 0);
    first.Join();

    // The resume file: magic, records done, the encoded digest state, the
    // last cipher block and the IV, in 768 bytes.
    std::ifstream in(path + "md.tmp", std::ios::binary);
    Bytes const resume((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(resume.size(), 768u);
    EXPECT_EQ(ToHex(Bytes(resume.begin(), resume.begin() + 16)),
              "288b0000000000000300000000000000");
    EXPECT_EQ(
        ToHex(Bytes(resume.begin() + 736, resume.begin() + 752)),
        ToHex(Bytes(file.cipher.begin() + 3 * kRecord - 16, file.cipher.begin() + 3 * kRecord)));
    EXPECT_EQ(ToHex(Bytes(resume.begin() + 752, resume.end())), ToHex(file.iv));
    vqcrypto_hash_handle* state = nullptr;
    ASSERT_EQ(vqcrypto_hash_decode(720, resume.data() + 16, &state), 0u);
    for (std::size_t i = 3; i < file.Records(); ++i) {
        Bytes const image = file.Image(i);
        vqcrypto_hash_update(state, 508, image.data());
    }
    Bytes digest(64);
    unsigned length = 0;
    ASSERT_EQ(vqcrypto_hash_final(&state, 64, &length, digest.data()), 0u);
    EXPECT_EQ(digest, file.digest);

    // The second attempt continues from the resume file.
    TearDown();
    SetUp();
    ASSERT_EQ(LoadFetchResumeState(parms.Name, &parms), 0);
    EXPECT_EQ(parms.ullRecordsDone, 3u);
    parms.bResume = true;
    PeerThread second([&] {
        Sealed(file.Header(0x4));
        Bytes const chain(file.cipher.begin() + 3 * kRecord - 16,
                          file.cipher.begin() + 3 * kRecord);
        SendRecords(file, 3, file.Records(), chain);
        SendTrailer(file);
    });
    ASSERT_EQ(ReceiveFileCommFunction(&m_block, &parms), 0) << m_block.szErrorText;
    second.Join();
    std::ifstream result(path, std::ios::binary);
    Bytes const written((std::istreambuf_iterator<char>(result)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, file.content);  // cut to the content: no stale bytes
    RemoveTransferTempFiles(parms.Name);
    struct stat info {};
    EXPECT_NE(::stat(path.c_str(), &info), 0);
    EXPECT_NE(::stat((path + "md.tmp").c_str(), &info), 0);
    ::rmdir(dir);
}

TEST_F(FetchTest, CorruptedDigestRemovesTheFileItCreated) {
    StoredFile const file(1000);
    PeerThread peer([&] {
        Sealed(file.Header(0x4 | 0x1));
        SendRecords(file, 0, file.Records(), file.iv);
        SendTrailer(file, true);
    });
    FileReceiveParms parms;  // a compressed file lands in a new temporary file
    EXPECT_EQ(ReceiveFileCommFunction(&m_block, &parms), -1);
    peer.Join();
    EXPECT_STREQ(m_block.szErrorText,
                 "Receive file failed - File was corrupted during transmission ");
    ASSERT_FALSE(parms.Name.IsEmpty());
    struct stat info {};
    EXPECT_NE(::stat(parms.Name.GetUTF8(), &info), 0);
}

TEST(FetchResume, DigestStateFitsItsSlot) {
    for (int alg : {VQCRYPTO_HASH_SHA1, VQCRYPTO_HASH_SHA2_512}) {
        unsigned size = 0;
        ASSERT_EQ(vqcrypto_hash_get_encoded_buffer_size_by_id(alg, &size), 0u);
        EXPECT_LE(size, RESUME_DIGEST_SLOT) << alg;
    }
}

}  // namespace
