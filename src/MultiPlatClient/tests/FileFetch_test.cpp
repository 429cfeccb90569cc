// The file fetch on a data connection, against a sender written from the
// wire layouts: the content is encrypted and digested here with OpenSSL
// directly (AES-256-CBC, SHA-512 over the 508-byte record images).
#include "Cryptolib/ISymmetricSeal.h"
#include "Cryptolib/SymmetricSealFactory.h"
#include "Cryptolib/vqcrypto_hash.h"
#include "Cryptolib/vqcrypto_provider.h"
#include "Cryptolib/vqcrypto_sym.h"
#include "MiniVault.h"
#include "MultiPlatClient/CommConnections.h"
#include "MultiPlatClient/CommFraming.h"
#include "MultiPlatClient/ReceiveFile.h"
#include "MultiPlatClient/TransportHandlerData.h"
#include "Owbglbl/TaggedAlloc.h"
#include "Owbglbl/VQTransportRecords.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <sys/ioctl.h>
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
    // The trailer, 212 bytes: `entries` offset table entries follow it.
    Bytes Trailer(Bytes const& challenge, bool spoil, std::int64_t entries = 0) const {
        Bytes d = digest;
        if (spoil)
            d[0] ^= 1;
        return Cat({d, Bytes(64, 0), challenge, BE32(entries)});
    }
};

// A logged-on 9.80 session of windows of kWindow records under the session
// key `key`; the Vault's seal of that key (null when the block's seal could
// not be made).
ISymmetricSeal* PrepareFetchSession(Comm_server_block* block, Bytes const& key) {
    BinVersionInfoSet(&block->SessionInfo.VaultVersion, 9, 80, 0, 0);
    block->SessionInfo.EncInfo.CipherSuiteVersion = 2;
    block->iSymmetricAlgorithm = VQCRYPTO_SYM_AES_256;
    block->lTransferCounts[0] = kWindow;
    for (int i = 1; i < 5; ++i)
        block->lTransferCounts[i] = 2;
    if (block->InstallSealFromKey(80, key.data(), GetTransportCryptoProvider()) != 0)
        return nullptr;
    return MakePeerSeal(2, VQCRYPTO_SYM_AES_256, key);
}

class FetchTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_peer = AttachSocketPair(&m_block, &m_block.iDataSocket);
        ASSERT_GE(m_peer, 0);
        Bytes key(80);
        for (int i = 0; i < 80; ++i)
            key[static_cast<std::size_t>(i)] = static_cast<unsigned char>(i + 9);
        m_vault.reset(PrepareFetchSession(&m_block, key));
        ASSERT_NE(m_vault, nullptr);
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
    void SendTrailer(StoredFile const& file, bool spoil = false, std::int64_t entries = 0) {
        Bytes challenge(80);
        RAND_bytes(challenge.data(), 80);
        Sealed(file.Trailer(challenge, spoil, entries));
        if (!spoil) {
            EXPECT_EQ(Unsealed(80), challenge);
        }
    }
    // A record in the layout of `version`, sealed, through the framing.
    void SendRecordAs(std::int64_t type, BINVERSIONINFO const* version, void const* host,
                      long hostLength) {
        Comm_server_block peer;
        ResetCommBlockTransport(&peer);
        CommCallContext call{&peer, 5, 0};
        long consumed = 0;
        int fd = m_peer;
        EXPECT_EQ(SendTypedRecord(&fd, type, version, hostLength, m_vault.get(), host,
                                  peer.szErrorText, &consumed, &call),
                  0)
            << peer.szErrorText;
    }
    void ReadAck() {
        EXPECT_EQ(ToHex(ReadExactly(m_peer, 20)), "abababababababababababababababababababab");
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

// A fetch kept encrypted into the caller's file: the cipher bytes of the
// content go to the file, those of its last record beyond the content come
// back, and the IV and the key blob with them.
TEST_F(FetchTest, KeptEncryptedIntoAFileWithTheFillOfItsLastRecord) {
    StoredFile const file(1000);
    PeerThread peer([&] {
        Sealed(file.Header(0x4));
        SendRecords(file, 0, file.Records(), file.iv);
        SendTrailer(file);
    });
    std::FILE* target = std::tmpfile();
    ASSERT_NE(target, nullptr);
    FileReceiveParms parms;
    parms.pFile = target;
    parms.bKeepEncrypted = true;
    char* fill = nullptr;
    std::int64_t fillLength = 0;
    parms.ppContent = &fill;
    parms.plContentLength = &fillLength;
    ASSERT_EQ(ReceiveFileCommFunction(&m_block, &parms), 0) << m_block.szErrorText;
    peer.Join();
    std::rewind(target);
    Bytes written(2000);
    written.resize(std::fread(written.data(), 1, written.size(), target));
    std::fclose(target);
    EXPECT_EQ(ToHex(written), ToHex(Bytes(file.cipher.begin(), file.cipher.begin() + 1000)));
    ASSERT_EQ(fillLength, 440);
    EXPECT_EQ(ToHex(Bytes(fill, fill + 440)),
              ToHex(Bytes(file.cipher.begin() + 1000, file.cipher.end())));
    EXPECT_EQ(ToHex(parms.EncryptionKey, 16), ToHex(file.iv));
    void* raw = fill;
    TaggedFree(&raw);
}

// The offset table after the trailer: one chunk, acknowledged, written
// beside the target as its entry count and the pairs.
TEST_F(FetchTest, AnOffsetTableFollowsTheTrailer) {
    StoredFile const file(1000);
    char dir[] = "/tmp/fetchXXXXXX";
    std::string const path = std::string(::mkdtemp(dir)) + "/target.bin";
    std::int64_t const chunk[] = {0, 0, 480, 480, 960, -1, -1};
    PeerThread peer([&] {
        Sealed(file.Header(0x4 | 0x20));
        SendRecords(file, 0, file.Records(), file.iv);
        SendTrailer(file, false, 3);
        SendRecordAs(VQ_TYPE_OFFSET_TABLE_CHUNK, &VERSION_9_80, chunk, 3);
        ReadAck();
    });
    std::FILE* target = std::fopen(path.c_str(), "wb");
    ASSERT_NE(target, nullptr);
    FileReceiveParms parms;
    parms.pFile = target;
    parms.Name.SetUTF8(path.c_str(), -2);
    parms.HeaderName = parms.Name;
    ASSERT_EQ(ReceiveFileCommFunction(&m_block, &parms), 0) << m_block.szErrorText;
    peer.Join();
    std::fclose(target);
    EXPECT_EQ(std::string(parms.OffsetTableName.GetUTF8()), path + ".ot");
    std::ifstream in(path + ".ot", std::ios::binary);
    Bytes const table((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Two pairs kept (the one of -1 is padding), counted in front.
    std::int64_t const expected[] = {2, 0, 480, 480, 960};
    EXPECT_EQ(ToHex(table),
              ToHex(reinterpret_cast<unsigned char const*>(expected), sizeof expected));
    ::unlink((path + ".ot").c_str());
    ::unlink(path.c_str());
    ::rmdir(dir);
}

// Below 1.60 the records come as 508-byte images, each with the block before
// it in front, in windows of 15 whatever the session's counts, and the end
// of the content is acknowledged too. The header of that layout carries no
// algorithms: the content is 3DES (16-byte key) and its digest SHA-1, here
// over the plaintext (key mode 4, the session key's first bytes).
TEST_F(FetchTest, BelowOneSixtyTheRecordsComeAsImages) {
    BinVersionInfoSet(&m_block.SessionInfo.VaultVersion, 1, 50, 0, 0);
    Bytes content(8000);  // 17 records: a window of 15, then 2
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<unsigned char>(i * 7 + 3);
    Bytes plain(17 * kRecord, 0);
    std::memcpy(plain.data(), content.data(), content.size());
    unsigned keySize = 0;
    ASSERT_EQ(vqcrypto_sym_get_key_size_in_bytes(VQCRYPTO_SYM_3DES_VQ16, &keySize), 0u);
    vqcrypto_sym_key* key = nullptr;
    ASSERT_EQ(vqcrypto_sym_create_key(VQCRYPTO_SYM_3DES_VQ16, keySize, m_block.SessionKey, &key),
              0u);
    unsigned char iv[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    vqcrypto_sym_handle* cipher = nullptr;
    ASSERT_EQ(vqcrypto_sym_create_cbc_enc_handle(key, 0, iv, &cipher), 0u);
    std::vector<Bytes> images;
    Bytes chain(iv, iv + 8);
    for (std::size_t i = 0; i < 17; ++i) {
        unsigned char out[kRecord + 32];
        unsigned produced = 0;
        ASSERT_EQ(vqcrypto_sym_enc(cipher, 0, kRecord, plain.data() + i * kRecord, sizeof out,
                                   &produced, out),
                  0u);
        Bytes image(508, 0);
        std::memcpy(image.data(), chain.data(), 8);
        std::memcpy(image.data() + 8, out + (produced - kRecord), kRecord);
        chain.assign(image.begin() + 8 + kRecord - 8, image.begin() + 8 + kRecord);
        images.push_back(image);
    }
    vqcrypto_sym_destroy_handle(&cipher);
    vqcrypto_sym_destroy_key(&key);
    unsigned char digest[20];
    SHA1(plain.data(), plain.size(), digest);
    PeerThread peer([&] {
        FILE_HEADER header{};
        header.ContentLength = 8000;
        header.PlainLength = 8000;
        std::strcpy(header.FileName, "old.bin");
        SendRecordAs(VQ_TYPE_FILE_HEADER, &m_block.SessionInfo.VaultVersion, &header,
                     sizeof header);
        for (std::size_t i = 0; i < images.size(); ++i) {
            WriteAll(m_peer, images[i]);
            if (i + 1 == 15)
                ReadAck();
        }
        ReadAck();
        FILE_TRAILER trailer{};
        std::memcpy(trailer.Digest, digest, sizeof digest);
        Bytes challenge(80);
        RAND_bytes(challenge.data(), 80);
        std::memcpy(trailer.Challenge, challenge.data(), 80);
        SendRecordAs(VQ_TYPE_FILE_TRAILER, &m_block.SessionInfo.VaultVersion, &trailer,
                     sizeof trailer);
        EXPECT_EQ(Unsealed(80), challenge);
    });
    FileReceiveParms parms;
    parms.ullKeyMode = 4;
    char* received = nullptr;
    std::int64_t length = 0;
    ReceiveToMemory(parms, &received, &length);
    ASSERT_EQ(ReceiveFileCommFunction(&m_block, &parms), 0) << m_block.szErrorText;
    peer.Join();
    ASSERT_EQ(length, 8000);
    EXPECT_EQ(Bytes(received, received + length), content);
    TakeContent(received, length);
}

// A block read: after a header of its own, the records of the block (an IV
// and records, or images that count whole against the block's length), the
// first record's skipped bytes left out, into memory.
TEST_F(FetchTest, ABlockReadDeliversItsBlockLessTheSkippedStart) {
    struct Case {
        char const* layout;
        std::int64_t flags;
    } const cases[] = {{"an IV and records", 0x4}, {"record images", 0}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.layout);
        TearDown();
        SetUp();
        StoredFile const file(2500);
        bool const images = c.flags == 0;
        PeerThread peer([&] {
            BLOCK_HEADER header{};
            header.BlockLength = images ? static_cast<std::int64_t>(file.Records() * 508) : 2500;
            header.Skip = 100;
            header.Flags = c.flags;
            Bytes const blob = Cat({BE32(VQCRYPTO_SYM_AES_256), file.key});
            std::memcpy(header.KeyBlob, blob.data(), blob.size());
            SendRecordAs(VQ_TYPE_BLOCK_HEADER, &VERSION_9_80, &header, sizeof header);
            if (images) {
                for (std::size_t i = 0; i < file.Records(); ++i) {
                    WriteAll(m_peer, file.Image(i));
                    if ((i + 1) % kWindow == 0)
                        ReadAck();
                }
            } else {
                SendRecords(file, 0, file.Records(), file.iv);
            }
            SendTrailer(file);
        });
        BlockReceiveParms parms;
        parms.iTargetKind = RECEIVE_TO_MEMORY;
        char* content = nullptr;
        std::int64_t length = 0;
        parms.ppContent = &content;
        parms.plContentLength = &length;
        ASSERT_EQ(ReceiveBlockCommFunction(&m_block, &parms), 0) << m_block.szErrorText;
        peer.Join();
        Bytes const block(content, content + length);
        TaggedFree(reinterpret_cast<void**>(&content));
        if (images) {
            Bytes plain(file.Records() * kRecord, 0);
            std::memcpy(plain.data(), file.content.data(), file.content.size());
            EXPECT_EQ(ToHex(block), ToHex(Bytes(plain.begin() + 100, plain.end())));
        } else {
            EXPECT_EQ(ToHex(block), ToHex(Bytes(file.content.begin() + 100, file.content.end())));
        }
    }
}

// The Vault's side of a fetch behind an HTTP front end on a loopback
// listener: every reply goes out behind "HTTP/1.x 200 OK"; the client's
// sends come as POST bodies, each on a connection of its own on an HTTP/1.0
// session (the replies then go out on the newest one).
class WrappedFetchPeer {
public:
    explicit WrappedFetchPeer(bool http10) : m_http10(http10) {}
    unsigned short Port() const { return m_listener.Port(); }
    void Accept() { m_fd = m_listener.Accept(); }
    ~WrappedFetchPeer() { Close(); }
    void Close() {
        for (int fd : m_closed)
            ::close(fd);
        m_closed.clear();
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    void Reply(Bytes const& body) {
        std::string const header = std::string(m_http10 ? "HTTP/1.0" : "HTTP/1.1") +
                                   " 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                                   "\r\n\r\n";
        WriteAll(m_fd, header.data(), header.size());
        WriteAll(m_fd, body);
    }
    // The next POST: its envelope with the request counter left out, and
    // its body.
    Bytes Request(std::string* envelope = nullptr) {
        if (m_http10) {
            m_closed.push_back(m_fd);
            m_fd = m_listener.Accept();
        }
        std::string text;
        char c = 0;
        while (text.size() < 4096 && ::read(m_fd, &c, 1) == 1) {
            text += c;
            if (text.size() >= 4 && text.compare(text.size() - 4, 4, "\r\n\r\n") == 0)
                break;
        }
        std::size_t const counter = text.find("XXX");
        if (counter != std::string::npos)
            text.erase(counter + 3, text.find(' ', counter) - counter - 3);
        std::size_t const at = text.find("Content-Length: ");
        std::size_t const length =
            at == std::string::npos ? 0 : std::strtoul(text.c_str() + at + 16, nullptr, 10);
        if (envelope != nullptr)
            *envelope = text;
        return ReadExactly(m_fd, length);
    }

private:
    bool m_http10;
    LoopbackListener m_listener;
    int m_fd = -1;
    std::vector<int> m_closed;
};

TEST(WrappedFetch, AsksForTheContentAndReadsTheClosingTag) {
    std::string const accept =
        "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/pdf, */*\r\n"
        "Accept-Language: he\r\n"
        "User-Agent: Mozilla/4.0 (compatible; MSIE 5.5; Windows NT 4.0)\r\n"
        "Content-Length: 4\r\n"
        "Host: 127.0.0.1\r\n";
    struct Case {
        bool http10;
        std::string recvEnvelope;
    } const cases[] = {
        {false, "POST /default.asp HTTP/1.1\r\n" + accept + "Connection: Keep-Alive\r\n\r\n"},
        {true, "POST /proxy.html?ui=D-1XXX HTTP/1.0\r\n" + accept + "\r\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.http10 ? "HTTP/1.0" : "HTTP/1.1");
        WrappedFetchPeer vault(c.http10);
        Comm_server_block block;
        PrepareBlock(&block, vault.Port());
        block.uiSessionType = COMM_SESSION_HTTP;
        block.bHttp10 = c.http10 ? 1 : 0;
        block.lTransactionId = -1;
        std::unique_ptr<ISymmetricSeal> seal(PrepareFetchSession(&block, Bytes(80, 0x5A)));
        ASSERT_NE(seal, nullptr);
        CommCallContext context{&block, 5, 0};
        ASSERT_EQ(ClientConnect(COMM_SOCKET_DATA, &context), 0) << block.szErrorText;
        vault.Accept();

        // Six records: two windows of three.
        StoredFile const file(2500);
        auto sealed = [&](Bytes const& plain) {
            std::vector<unsigned char> in(plain.begin(), plain.end()), out;
            EXPECT_EQ(seal->SealBuffer(in, out), 0u);
            return Bytes(out.begin(), out.end());
        };
        std::string recvEnvelope;
        PeerThread peer([&] {
            vault.Reply(sealed(file.Header(0x4)));
            EXPECT_EQ(vault.Request(&recvEnvelope), Bytes({'r', 'e', 'c', 'v'}));
            for (std::size_t window = 0; window < 2; ++window) {
                Bytes records = window == 0 ? file.iv : Bytes();
                records.insert(records.end(), file.cipher.begin() + window * 3 * kRecord,
                               file.cipher.begin() + (window + 1) * 3 * kRecord);
                vault.Reply(records);
                EXPECT_EQ(ToHex(vault.Request()), "abababababababababababababababababababab");
            }
            Bytes challenge(80);
            RAND_bytes(challenge.data(), 80);
            vault.Reply(sealed(file.Trailer(challenge, false)));
            Bytes const echo = vault.Request();
            std::vector<unsigned char> in(echo.begin(), echo.end()), out;
            EXPECT_EQ(seal->UnsealBuffer(in, out), 0u);
            EXPECT_EQ(Bytes(out.begin(), out.end()), challenge);
            vault.Reply(Bytes({'t', 'a', 'g', 0}));  // the closing tag
        });
        FileReceiveParms parms;
        char* content = nullptr;
        std::int64_t length = 0;
        ReceiveToMemory(parms, &content, &length);
        EXPECT_EQ(ReceiveFileCommFunction(&block, &parms), 0) << block.szErrorText;
        peer.Join();
        EXPECT_EQ(recvEnvelope, c.recvEnvelope);
        EXPECT_EQ(Bytes(content, content + length), file.content);
        TakeContent(content, length);
        // Nothing of the closing tag's reply is left for the next read.
        int pending = -1;
        EXPECT_EQ(block.iDataSocket != 0 ? ::ioctl(block.iDataSocket, FIONREAD, &pending) : -1, 0);
        EXPECT_EQ(pending, 0);
        Xtcpcls(&block);
    }
}

TEST(FetchResume, DigestStateFitsItsSlot) {
    for (int alg : {VQCRYPTO_HASH_SHA1, VQCRYPTO_HASH_SHA2_512}) {
        unsigned size = 0;
        ASSERT_EQ(vqcrypto_hash_get_encoded_buffer_size_by_id(alg, &size), 0u);
        EXPECT_LE(size, RESUME_DIGEST_SLOT) << alg;
    }
}

}  // namespace
