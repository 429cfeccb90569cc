// The file store against the transport's own fetch on the other end of a
// socket pair (the fetch plays the Vault's receiving side: it acknowledges
// each window, checks the digest and the signature and echoes the
// challenge), a scripted receiver that echoes a wrong challenge, the
// remainder hand-back and the rebuild of a resume state.

#include "MultiPlatClient/SendFile.h"
#include "Cryptolib/ISymmetricSeal.h"
#include "Cryptolib/SymmetricSealFactory.h"
#include "Cryptolib/vqcrypto_hash.h"
#include "Cryptolib/vqcrypto_provider.h"
#include "Cryptolib/vqcrypto_sym.h"
#include "MultiPlatClient/CommFraming.h"
#include "MultiPlatClient/FileTransferCore.h"
#include "MultiPlatClient/ReceiveFile.h"
#include "MultiPlatClient/TransportHandlerData.h"
#include "Owbglbl/FileTransferRecords.h"
#include "Owbglbl/TaggedAlloc.h"
#include "Owbglbl/VQTransportRecords.h"
#include "TransportTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

namespace {

Bytes SessionMaterial() {
    Bytes key(80);
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<unsigned char>(0x11 + i);
    return key;
}

// The Vault's side of a store, played on the pair: the header; the records
// (an IV then 480-byte records, or 508-byte images below 1.60), each window
// acknowledged, below 1.60 once more at the end; the trailer, whose challenge
// it echoes. The header and the bytes of the records as they came.
struct ReceivedStore {
    FILE_HEADER header{};
    Bytes records;
};
ReceivedStore ReceiveStore(Comm_server_block& vault) {
    ReceivedStore got;
    CommCallContext call{&vault, 5, 0};
    BINVERSIONINFO const* version = &vault.SessionInfo.VaultVersion;
    long produced = 0;
    EXPECT_EQ(
        ReceiveTypedRecord(vault.iDataSocket, VQ_TYPE_FILE_HEADER, version, sizeof got.header,
                           vault.GetSeal(), 257, &got.header, vault.szErrorText, &produced, &call),
        0)
        << vault.szErrorText;
    bool const legacy = VQ_TransferIsLegacy(version);
    std::int64_t const records = (got.header.ContentLength + 479) / 480;
    Bytes const ack(VQ_TRANSFER_ACK_SIZE, VQ_TRANSFER_ACK_BYTE);
    if (records > 0 && !legacy)
        got.records = ReadExactly(vault.iDataSocket, 16);
    for (std::int64_t i = 1; i <= records; ++i) {
        Bytes const record = ReadExactly(vault.iDataSocket, legacy ? 508 : 480);
        got.records.insert(got.records.end(), record.begin(), record.end());
        if (i % FileTransferWindowSize(&vault) == 0)
            WriteAll(vault.iDataSocket, ack);
    }
    if (legacy)
        WriteAll(vault.iDataSocket, ack);
    FILE_TRAILER trailer{};
    EXPECT_EQ(
        ReceiveTypedRecord(vault.iDataSocket, VQ_TYPE_FILE_TRAILER, version, sizeof trailer,
                           vault.GetSeal(), 257, &trailer, vault.szErrorText, &produced, &call),
        0)
        << vault.szErrorText;
    long consumed = 0;
    SendTypedRecord(&vault.iDataSocket, 0, nullptr, 80, vault.GetSeal(), trailer.Challenge,
                    vault.szErrorText, &consumed, &call);
    return got;
}

// Two blocks joined by a socket pair: the store's (the client's seal) and the
// receiver's (the Vault's side of the same seal).
class StorePair : public ::testing::Test {
protected:
    void SetUp() override {
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        Bytes const material = SessionMaterial();
        for (Comm_server_block* block : {&m_store, &m_vault}) {
            ResetCommBlockTransport(block);
            BinVersionInfoSet(&block->SessionInfo.VaultVersion, 9, 80, 0, 0);
            block->iSymmetricAlgorithm = VQCRYPTO_SYM_AES_256;
            block->iHashAlgorithm = VQCRYPTO_HASH_SHA2_512;
            block->bOpen = 1;
            block->lRequestTimeout = 5000;
            std::memcpy(block->SessionKey, material.data(), 80);
        }
        SetRequestTimeout(5000);
        m_store.iDataSocket = pair[0];
        m_vault.iDataSocket = pair[1];
        VQCRYPTO_STATUS code = 0;
        m_store.SetSeal(CreateSymmetricSeal(2, VQCRYPTO_SYM_AES_256, 80, material.data(),
                                            GetTransportCryptoProvider(), 1, &code));
        m_vault.SetSeal(MakePeerSeal(2, VQCRYPTO_SYM_AES_256, material));
    }
    void TearDown() override {
        for (Comm_server_block* block : {&m_store, &m_vault})
            if (block->iDataSocket != 0)
                ::close(block->iDataSocket);
    }
    // Stores with `send` while the fetch receives into memory; the fetched
    // content, or "<fetch failed>".
    std::string RoundTrip(FileSendParms& send, long* storeResult, std::uint64_t fetchKeyMode) {
        char* content = nullptr;
        std::int64_t length = 0;
        long fetched = -1;
        {
            PeerThread vault([&] {
                SetRequestTimeout(5000);  // the waits are bounded per thread
                FileReceiveParms receive;
                receive.ullKeyMode = fetchKeyMode;
                std::memcpy(receive.SafeKey, send.SafeKey, sizeof receive.SafeKey);
                ReceiveToMemory(receive, &content, &length);
                fetched = ReceiveFileCommFunction(&m_vault, &receive);
            });
            *storeResult = SendFileCommFunction(&m_store, &send);
        }
        if (fetched != 0)
            return "<fetch failed: " + std::string(m_vault.szErrorText) + ">";
        std::string const text =
            content != nullptr ? std::string(content, static_cast<std::size_t>(length)) : "";
        TakeContent(content, length);
        return text;
    }
    // Stores with `send` while ReceiveStore plays the Vault; what it took.
    ReceivedStore StoreToScriptedVault(FileSendParms& send) {
        ReceivedStore got;
        long stored = -1;
        {
            PeerThread vault([&] {
                SetRequestTimeout(5000);
                got = ReceiveStore(m_vault);
            });
            stored = SendFileCommFunction(&m_store, &send);
        }
        EXPECT_EQ(stored, 0) << m_store.szErrorText;
        return got;
    }
    Comm_server_block m_store;
    Comm_server_block m_vault;
};

std::string Pattern(std::size_t length) {
    std::string text(length, '\0');
    for (std::size_t i = 0; i < length; ++i)
        text[i] = static_cast<char>('a' + i * 7 % 26);
    return text;
}

std::string EncodedRandomKey() {
    unsigned char bytes[32];
    for (unsigned char& b : bytes)
        b = static_cast<unsigned char>(std::rand());
    vqcrypto_sym_key* key = nullptr;
    EXPECT_EQ(vqcrypto_sym_create_key(VQCRYPTO_SYM_AES_256, sizeof bytes, bytes, &key), 0);
    char encoded[80] = {};
    EXPECT_EQ(vqcrypto_sym_encode(key, sizeof encoded, encoded), 0);
    vqcrypto_sym_destroy_key(&key);
    return std::string(encoded, sizeof encoded);
}

TEST_F(StorePair, MemoryContentOfEveryKeyModeComesBackIdentical) {
    std::string const safeKey = EncodedRandomKey();
    struct Case {
        std::uint64_t keyMode;
        std::size_t length;
    } const cases[] = {{1, 10}, {1, 0}, {4, 480}, {2, 7300}, {3, 961}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.keyMode);
        SCOPED_TRACE(c.length);
        SetUp();
        std::string const content = Pattern(c.length);
        FileSendParms send;
        send.iSourceKind = SEND_FROM_MEMORY;
        send.pData = content.data();
        send.lLength = static_cast<std::int64_t>(content.size());
        send.ullKeyMode = c.keyMode;
        std::memcpy(send.SafeKey, safeKey.data(), sizeof send.SafeKey);
        send.HeaderName.SetAscii("a.txt", -2);
        FILE_TRAILER trailer{};
        send.pTrailer = &trailer;
        long stored = -1;
        EXPECT_EQ(RoundTrip(send, &stored, c.keyMode), content);
        EXPECT_EQ(stored, 0) << m_store.szErrorText;
        if (send.pDigestState != nullptr)
            vqcrypto_hash_shutdown(&send.pDigestState);
        TearDown();
    }
}

TEST_F(StorePair, AFileOfSeveralWindowsWithItsResumeState) {
    std::string const content = Pattern(42 * 480 - 100);  // 2 windows of 15 and 12 records
    char path[] = "/tmp/storeXXXXXX";
    int const fd = ::mkstemp(path);
    ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    ::close(fd);
    std::FILE* file = std::fopen(path, "rb");
    // A resumed store from record 0 with a known key and IV, so that the
    // resume state can be rebuilt from the file afterwards.
    std::string const blob = EncodedRandomKey();
    unsigned char iv[16];
    for (unsigned char& b : iv)
        b = static_cast<unsigned char>(std::rand());
    FileSendParms send;
    send.iSourceKind = SEND_FROM_FILE;
    send.pFile = file;
    send.HeaderName.SetAscii("big.bin", -2);
    send.bResume = true;
    send.bKeepResumeState = true;
    std::memcpy(send.KeyBlob, blob.data(), 80);
    std::memcpy(send.ChainingValue, iv, 16);
    ASSERT_EQ(vqcrypto_hash_init(3, &send.pDigestState), 0);
    long stored = -1;
    EXPECT_EQ(RoundTrip(send, &stored, 1), content);
    EXPECT_EQ(stored, 0) << m_store.szErrorText;
    EXPECT_EQ(send.ullRecordsDone, 30u);  // the last acknowledged window
    std::fclose(file);

    FileSendParms rebuilt;
    char error[257] = {};
    ASSERT_EQ(RebuildStoreResumeState(path, 30, true, iv, &rebuilt, send.KeyBlob, 0, false,
                                      &VERSION_9_80, 3, VQCRYPTO_SYM_AES_256, error),
              0)
        << error;
    EXPECT_EQ(ToHex(rebuilt.ChainingValue, 16), ToHex(send.ChainingValue, 16));
    unsigned char a[64], b[64];
    unsigned al = 0, bl = 0;
    ASSERT_EQ(vqcrypto_hash_final(&send.pDigestState, sizeof a, &al, a), 0);
    ASSERT_EQ(vqcrypto_hash_final(&rebuilt.pDigestState, sizeof b, &bl, b), 0);
    EXPECT_EQ(ToHex(a, al), ToHex(b, bl));
    // A partial file shorter than the records claimed: refused.
    FileSendParms shorter;
    EXPECT_EQ(RebuildStoreResumeState(path, 60, true, iv, &shorter, send.KeyBlob, 0, false,
                                      &VERSION_9_80, 3, VQCRYPTO_SYM_AES_256, error),
              -1);
    EXPECT_STREQ(error, "OWBPE279E Resume failed - Invalid partial data.\n");
    ::unlink(path);
}

TEST_F(StorePair, CarriedOverBytesHandBackThePartialRecord) {
    std::string const content = Pattern(1000);
    FileSendParms send;
    send.iSourceKind = SEND_CARRIED_THEN_FILE;
    send.pData = content.data();
    send.lLength = 1000;
    char* remainder = nullptr;
    std::int64_t remainderLength = 0;
    send.ppRemainder = &remainder;
    send.plRemainderLength = &remainderLength;
    send.HeaderName.SetAscii("part", -2);
    long stored = -1;
    EXPECT_EQ(RoundTrip(send, &stored, 1), content.substr(0, 960));
    EXPECT_EQ(stored, 0) << m_store.szErrorText;
    ASSERT_EQ(remainderLength, 40);
    EXPECT_EQ(std::string(remainder, 40), content.substr(960));
    TaggedFree(reinterpret_cast<void**>(&remainder));
}

// A file of `content` in /tmp, removed when it goes.
struct TempFile {
    char path[32] = "/tmp/storeXXXXXX";
    explicit TempFile(std::string const& content) {
        int const fd = ::mkstemp(path);
        EXPECT_EQ(::write(fd, content.data(), content.size()),
                  static_cast<ssize_t>(content.size()));
        ::close(fd);
    }
    ~TempFile() { ::unlink(path); }
};

// The roads of a store by its source, its key and the Vault's version, as the
// Vault takes them: the header's lengths and flags, and the bytes that
// carried the records (a whole IV and records, or images).
TEST_F(StorePair, EverySourceKeyAndVersionAsTheVaultTakesIt) {
    std::string const content = Pattern(1000);  // three records, the last one padded
    TempFile const file(content);
    std::string const blob = EncodedRandomKey();
    unsigned char iv[16];
    for (unsigned char& b : iv)
        b = static_cast<unsigned char>(std::rand());
    std::string const fill = Pattern(440);
    std::string const longer = Pattern(8000);
    struct Case {
        char const* road;
        std::function<void(FileSendParms&, std::FILE*)> prepare;
        int vaultMinor;  // the Vault's version: 9.<minor> from 9.xx, else 1.50
        std::int64_t contentLength;
        std::int64_t flags;
        std::size_t recordBytes;
    } const cases[] = {
        {"nothing to send", [](FileSendParms& p, std::FILE*) { p.iSourceKind = SEND_EMPTY; }, 80, 0,
         0x2 | 0x4 | 0x8, 0},
        {"a file by its path",
         [&](FileSendParms& p, std::FILE*) {
             p.iSourceKind = SEND_FROM_PATH;
             p.SourcePath.SetAscii(file.path, -2);
         },
         80, 1000, 0x2 | 0x4 | 0x8, 16 + 3 * 480},
        {"for direct access",
         [&](FileSendParms& p, std::FILE*) {
             p.iSourceKind = SEND_FROM_MEMORY;
             p.pData = content.data();
             p.lLength = 1000;
             p.bDirectAccessStore = true;
         },
         80, 1000, 0x40, 16 + 3 * 480},
        {"resumed from its start without a digest state",
         [&](FileSendParms& p, std::FILE*) {
             p.iSourceKind = SEND_FROM_MEMORY;
             p.pData = content.data();
             p.lLength = 1000;
             p.bResume = true;
             std::memcpy(p.KeyBlob, blob.data(), 80);
             std::memcpy(p.ChainingValue, iv, 16);
         },
         80, 1000, 0x2 | 0x4 | 0x8, 16 + 3 * 480},
        {"encrypted already, with its fill",
         [&](FileSendParms& p, std::FILE* f) {
             p.iSourceKind = SEND_FROM_FILE;
             p.pFile = f;
             p.bPreEncrypted = true;
             std::memcpy(p.PreEncryptionKey, iv, 16);
             std::memcpy(p.PreEncryptionKey + 16, blob.data(), 80);
             p.pData = fill.data();
             p.lLength = static_cast<std::int64_t>(fill.size());
         },
         80, 1000, 0x2 | 0x4 | 0x8, 16 + 3 * 480},
        {"to a Vault below 1.60, a window of 15 and two",
         [&](FileSendParms& p, std::FILE*) {
             p.iSourceKind = SEND_FROM_MEMORY;
             p.pData = longer.data();
             p.lLength = 8000;
         },
         50, 8000, 0x2 | 0x4, 17 * 508},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.road);
        TearDown();
        SetUp();
        for (Comm_server_block* block : {&m_store, &m_vault})
            if (c.vaultMinor == 50)
                BinVersionInfoSet(&block->SessionInfo.VaultVersion, 1, 50, 0, 0);
        std::FILE* source = std::fopen(file.path, "rb");
        ASSERT_NE(source, nullptr);
        FileSendParms send;
        send.HeaderName.SetAscii("a.bin", -2);
        c.prepare(send, source);
        ReceivedStore const got = StoreToScriptedVault(send);
        EXPECT_EQ(got.header.ContentLength, c.contentLength);
        EXPECT_EQ(got.header.Flags, c.flags);
        EXPECT_STREQ(got.header.FileName, "a.bin");
        EXPECT_EQ(got.records.size(), c.recordBytes);
        if (send.bPreEncrypted) {
            // The records go as they are, the last one filled from the fill bytes.
            EXPECT_EQ(std::string(got.records.begin() + 16, got.records.end()),
                      content + fill.substr(0, 440));
            EXPECT_EQ(ToHex(got.records.data(), 16), ToHex(iv, 16));
        }
        std::fclose(source);
        if (send.pDigestState != nullptr)
            vqcrypto_hash_shutdown(&send.pDigestState);
    }
}

// A data connection that asks for no delay has it while the records go, and
// gives it back after them.
TEST_F(StorePair, NoDelayOnTheDataConnectionWhileTheRecordsGo) {
    TearDown();
    LoopbackListener listener;
    int const client = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(listener.Port());
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    m_store.iDataSocket = client;
    m_vault.iDataSocket = listener.Accept();
    ASSERT_GE(m_vault.iDataSocket, 0);
    m_store.bDataNoDelay = 1;
    std::string const content = Pattern(1000);
    FileSendParms send;
    send.iSourceKind = SEND_FROM_MEMORY;
    send.pData = content.data();
    send.lLength = 1000;
    send.HeaderName.SetAscii("a.bin", -2);
    EXPECT_EQ(StoreToScriptedVault(send).records.size(), 16u + 3 * 480);
    int noDelay = -1;
    socklen_t length = sizeof noDelay;
    ASSERT_EQ(::getsockopt(client, IPPROTO_TCP, TCP_NODELAY, &noDelay, &length), 0);
    EXPECT_EQ(noDelay, 0);
}

TEST_F(StorePair, AWrongEchoFailsTheStore) {
    std::string const content = Pattern(10);
    FileSendParms send;
    send.iSourceKind = SEND_FROM_MEMORY;
    send.pData = content.data();
    send.lLength = 10;
    send.HeaderName.SetAscii("a.txt", -2);
    long stored = -1;
    {
        PeerThread vault([&] {
            SetRequestTimeout(5000);
            CommCallContext call{&m_vault, 5, 0};
            FILE_HEADER header{};
            long produced = 0;
            ASSERT_EQ(ReceiveTypedRecord(m_vault.iDataSocket, VQ_TYPE_FILE_HEADER, &VERSION_9_80,
                                         sizeof header, m_vault.GetSeal(), 257, &header,
                                         m_vault.szErrorText, &produced, &call),
                      0);
            EXPECT_EQ(header.ContentLength, 10);
            EXPECT_EQ(header.Flags, 0x2 | 0x4 | 0x8);
            EXPECT_STREQ(header.FileName, "a.txt");
            ReadExactly(m_vault.iDataSocket, 16 + 480);  // the IV and the one record
            FILE_TRAILER trailer{};
            ASSERT_EQ(ReceiveTypedRecord(m_vault.iDataSocket, VQ_TYPE_FILE_TRAILER, &VERSION_9_80,
                                         sizeof trailer, m_vault.GetSeal(), 257, &trailer,
                                         m_vault.szErrorText, &produced, &call),
                      0);
            trailer.Challenge[0] ^= 1;
            long consumed = 0;
            SendTypedRecord(&m_vault.iDataSocket, 0, nullptr, 80, m_vault.GetSeal(),
                            trailer.Challenge, m_vault.szErrorText, &consumed, &call);
        });
        stored = SendFileCommFunction(&m_store, &send);
    }
    EXPECT_EQ(stored, -1);
    EXPECT_STREQ(m_store.szErrorText, "Send File has failed, wrong file signature was received");
}

// Between windows a transfer reads the status headers waiting on the control
// connection. The Vault may send its final answer the moment the data phase
// ends: a header that is no status header is kept for the exchange, not
// dropped (the exchange would read the answer's body as its header).
TEST_F(StorePair, StatusPollingKeepsTheFinalHeaderForTheExchange) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    m_store.iControlSocket = pair[0];
    m_vault.iControlSocket = pair[1];
    CommCallContext vaultCall{&m_vault, 5, 0};
    for (std::int64_t operation : {VQ_OPERATION_STATUS, VQ_OPERATION_ANSWER}) {
        PROCESS_HEADER header{};
        header.Operation = operation;
        header.SessionWord = 77;
        header.TransferWord = 5;
        header.BlockCount = 1;
        header.TotalLength = 184;
        long consumed = 0;
        ASSERT_EQ(SendTypedRecord(&m_vault.iControlSocket, VQ_TYPE_PROCESS_HEADER,
                                  &m_vault.SessionInfo.VaultVersion, 0, m_vault.GetSeal(), &header,
                                  m_vault.szErrorText, &consumed, &vaultCall),
                  0)
            << m_vault.szErrorText;
    }
    FileTransferCore core;
    core.block = &m_store;
    core.call = CommCallContext{&m_store, 5, 0};
    FileTransferPollStatus(core);
    EXPECT_EQ(m_store.lTransactionId, 77);  // the status header went to the transfer
    ASSERT_EQ(m_store.bPendingHeader, 1);
    EXPECT_EQ(m_store.PendingHeader.Operation, VQ_OPERATION_ANSWER);
    // Nothing more is read while the final header waits for the exchange.
    m_store.PendingHeader.SessionWord = 0;
    FileTransferPollStatus(core);
    EXPECT_EQ(m_store.PendingHeader.SessionWord, 0);
    ::close(pair[0]);
    ::close(pair[1]);
    m_store.iControlSocket = m_vault.iControlSocket = 0;
}

}  // namespace
