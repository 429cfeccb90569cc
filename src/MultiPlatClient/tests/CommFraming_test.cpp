/*
 * Checks how bytes, typed records and sealed frames are sent and received over one end of a socket
 * pair, with the test acting as the Vault on the other end. The base fixture covers plain reads,
 * timeouts and closed peers; the derived one adds a client seal and a Vault seal made from the
 * same key material, so that a frame sealed by one is opened by the other. The last two tests send
 * a sealed block and take it apart with the openssl command line, which checks the wire layout
 * independently of the seal classes. They therefore need openssl on the path.
 */
#include "MultiPlatClient/CommFraming.h"

#include "Cryptolib/ISymmetricSeal.h"
#include "Cryptolib/SymmetricSealFactory.h"
#include "Cryptolib/vqcrypto_provider.h"
#include "MultiPlatClient/TransportHandlerData.h"
#include "TransportTestSupport.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace {

// A block whose control socket is one end of a socket pair; the test plays
// the Vault on the other end.
class FramingTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_peer = AttachSocketPair(&m_block, &m_block.iControlSocket);
        ASSERT_GE(m_peer, 0);
    }
    void TearDown() override {
        // A failed receive may already have closed this socket and set it to 0, and closing it
        // again could hit an unrelated descriptor.
        if (m_block.iControlSocket != 0)
            ::close(m_block.iControlSocket);
        ::close(m_peer);
        // The timeout belongs to the thread, not to the block, so it would carry over into the
        // next test.
        SetRequestTimeout(0);
    }
    // Takes the address of m_block before that member is constructed, which works as long as the
    // context just stores the pointer.
    CommCallContext m_context{&m_block, 5, 0};
    Comm_server_block m_block;
    int m_peer = -1;
};

TEST_F(FramingTest, NegativeLengthTakesOneReadOfWhatIsThere) {
    Bytes const waiting(300, 0x42);
    ASSERT_TRUE(WriteAll(m_peer, waiting));
    Bytes got(1000);
    long received = 0;
    // The 1000 is an upper bound here, so the 300 waiting bytes are a complete result and not a
    // short read.
    EXPECT_EQ(ReceiveData(m_block.iControlSocket, -1000, 257, got.data(), m_block.szErrorText,
                          &received, &m_context),
              0);
    EXPECT_EQ(received, 300);
    EXPECT_EQ(got[299], 0x42);
}

TEST_F(FramingTest, ShortFrameTimesOutWithTheBytesThatCame) {
    SetRequestTimeout(1000);
    Bytes const part(60, 0x17);
    ASSERT_TRUE(WriteAll(m_peer, part));
    Bytes got(100, 0);
    long received = 0;
    int const socket = m_block.iControlSocket;
    // A positive length must be met in full: 60 of 100 bytes arrive and the call waits until the
    // timeout. The partial bytes and their count are still delivered, but the connection is given
    // up, because the rest of the frame could arrive later and be taken for a new one.
    EXPECT_EQ(ReceiveData(socket, 100, 257, got.data(), m_block.szErrorText, &received, &m_context),
              501);
    EXPECT_EQ(received, 60);
    EXPECT_EQ(got[59], 0x17);
    EXPECT_STREQ(m_block.szErrorText, "OWBCM012S Timeout has expired.\n");
    EXPECT_EQ(m_block.iControlSocket, 0);
    EXPECT_EQ(GetLastCommError(), 501);
}

TEST_F(FramingTest, PeerCloseIsTheUnavailableText) {
    ::shutdown(m_peer, SHUT_WR);
    // Shutting down the peer's write side gives the reader an end of stream at once, while m_peer
    // stays valid for TearDown to close.
    Bytes got(10);
    long received = 0;
    EXPECT_EQ(ReceiveData(m_block.iControlSocket, 10, 257, got.data(), m_block.szErrorText,
                          &received, &m_context),
              513);
    EXPECT_EQ(std::string(m_block.szErrorText)
                  .rfind("OWBCM020S The server could not complete the operation", 0),
              0u);
    EXPECT_NE(std::string(m_block.szErrorText).find("(Diagnostic information: 520,513,0)"),
              std::string::npos);
}

TEST_F(FramingTest, RawTypedSendIsTheBytesThemselves) {
    Bytes const data(20, 0xA5);
    long consumed = 0;
    ASSERT_EQ(SendTypedRecord(&m_block.iControlSocket, 0, nullptr, 20, nullptr, data.data(),
                              m_block.szErrorText, &consumed, &m_context),
              0);
    // The payload starts with the first byte on the wire, so no length or header goes in front of
    // it.
    EXPECT_EQ(ReadExactly(m_peer, 20), data);
}

TEST_F(FramingTest, UnknownRecordTypeKeepsTheSocket) {
    Bytes got(64);
    long produced = 0;
    BINVERSIONINFO version;
    BinVersionInfoSet(&version, 9, 80, 0, 0);
    // No layout of type 74 is installed in this test program.
    EXPECT_EQ(ReceiveTypedRecord(m_block.iControlSocket, 74, &version, 0, nullptr, 257, got.data(),
                                 m_block.szErrorText, &produced, &m_context),
              -1);
    EXPECT_STREQ(m_block.szErrorText,
                 "OWBCM035E Communication error.\n(Diagnostic information: 535,-1)\n");
    // Unlike the timeout, this failure leaves the connection open, and the peer has sent nothing
    // that could be lost.
    EXPECT_NE(m_block.iControlSocket, 0);
}

class SealedFramingTest : public FramingTest {
protected:
    void SetUp() override {
        FramingTest::SetUp();
        m_material.resize(80);
        for (int i = 0; i < 80; ++i)
            m_material[i] = static_cast<unsigned char>(0xC0 + i);
        VQCRYPTO_STATUS code = 0;
        m_clientSeal.reset(CreateSymmetricSeal(2, VQCRYPTO_SYM_AES_256, 80, m_material.data(),
                                               GetTransportCryptoProvider(), 1, &code));
        m_vaultSeal.reset(MakePeerSeal(2, VQCRYPTO_SYM_AES_256, m_material));
        ASSERT_NE(m_clientSeal, nullptr);
    }
    // Uses the Vault's seal, because the two directions have different MAC keys and a frame sealed
    // by the client's own seal would not stand for a reply.
    Bytes SealAtVault(Bytes const& plain) {
        std::vector<unsigned char> in(plain.begin(), plain.end()), out;
        EXPECT_EQ(m_vaultSeal->SealBuffer(in, out), 0u);
        return Bytes(out.begin(), out.end());
    }
    Bytes m_material;
    std::unique_ptr<ISymmetricSeal> m_clientSeal;
    std::unique_ptr<ISymmetricSeal> m_vaultSeal;
};

// A sealed frame of unknown length that arrives in two pieces is read until
// it is whole instead of being taken for a damaged frame.
TEST_F(SealedFramingTest, SplitFrameOfUnknownLengthIsReadFully) {
    Bytes plain(300);
    for (std::size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<unsigned char>(i * 3);
    Bytes const sealed = SealAtVault(plain);
    // The sender needs its own thread, since the receive below blocks between the two pieces. By
    // the layout given in the first openssl test, the frame has 16 + 320 + 64 = 400 bytes, so the
    // first 100 end inside the ciphertext.
    PeerThread peer([&] {
        WriteAll(m_peer, sealed.data(), 100);
        ::usleep(100000);
        WriteAll(m_peer, sealed.data() + 100, sealed.size() - 100);
    });
    Bytes got(1000);
    long received = 0;
    ASSERT_EQ(UnsealReceivedBuffer(m_block.iControlSocket, -1000, m_clientSeal.get(), 257,
                                   got.data(), m_block.szErrorText, &received, &m_context),
              0)
        << m_block.szErrorText;
    // The buffer is larger than the text, so it is cut to the received length before the
    // comparison.
    got.resize(static_cast<std::size_t>(received));
    EXPECT_EQ(got, plain);
}

TEST_F(SealedFramingTest, PlainLengthMustBeTheExpectedOne) {
    ASSERT_TRUE(WriteAll(m_peer, SealAtVault(Bytes(99, 1))));
    Bytes got(100);
    long received = 0;
    // The frame length cannot reveal the missing byte: with the 16 bytes in front, 99 and 100
    // plain bytes make 115 and 116, and both are padded to 128. The mismatch shows only after
    // unsealing.
    EXPECT_EQ(UnsealReceivedBuffer(m_block.iControlSocket, 100, m_clientSeal.get(), 257, got.data(),
                                   m_block.szErrorText, &received, &m_context),
              -1);
    EXPECT_STREQ(m_block.szErrorText,
                 "OWBCM011S Communication error.\n(Diagnostic information: 511,-1)\n");
}

TEST_F(SealedFramingTest, DamagedFrameFailsTheUnseal) {
    Bytes sealed = SealAtVault(Bytes(40, 7));
    // Byte 20 lies behind the 16 byte IV, in the ciphertext, which the MAC covers.
    sealed[20] ^= 1;
    ASSERT_TRUE(WriteAll(m_peer, sealed));
    Bytes got(40);
    long received = 0;
    EXPECT_EQ(UnsealReceivedBuffer(m_block.iControlSocket, 40, m_clientSeal.get(), 257, got.data(),
                                   m_block.szErrorText, &received, &m_context),
              -1);
    EXPECT_STREQ(m_block.szErrorText,
                 "OWBCM027S Communication error.\n(Diagnostic information: 527, 1002, 4)\n");
}

// ---- one sealed block per seal type, opened with the openssl command line ----

std::string Shell(std::string const& command) {
    // Collects the output by count and not as a C string, because digests and decrypted data may
    // contain NUL bytes. If the command cannot be started, the result is empty and the caller's
    // comparison fails.
    std::string out;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

// Owns a temporary directory for the files handed to openssl and removes it with its contents when
// the test ends, also after a failed assertion.
class OpensslCheck {
public:
    OpensslCheck() {
        char dir[] = "/tmp/sealcheckXXXXXX";
        m_dir = ::mkdtemp(dir);
    }
    ~OpensslCheck() { Shell("rm -rf '" + m_dir + "'"); }
    std::string Write(std::string const& name, Bytes const& bytes) {
        std::string const path = m_dir + "/" + name;
        // The stream is a temporary that is closed at the end of this statement, so the file is
        // complete before a command reads it.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<char const*>(bytes.data()), static_cast<long>(bytes.size()));
        return path;
    }
    Bytes Binary(std::string const& command) {
        std::string const out = Shell(command);
        return Bytes(out.begin(), out.end());
    }

private:
    std::string m_dir;
};

// There is no bounds check: from + count must not exceed the size, which is why the callers assert
// the sizes first.
Bytes Slice(Bytes const& b, std::size_t from, std::size_t count) {
    return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + count));
}

Bytes Concat(Bytes a, Bytes const& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes SendOneSealedBlock(FramingTest* test, int* socket, int peer, int sealType,
                         Bytes const& material, Bytes const& plain, CommCallContext* context,
                         char* errorText) {
    VQCRYPTO_STATUS code = 0;
    // A new seal is made for the one block, so the block carries the starting values of sequence
    // and predecessor.
    std::unique_ptr<ISymmetricSeal> seal(CreateSymmetricSeal(
        sealType, VQCRYPTO_SYM_AES_256, static_cast<std::uint32_t>(material.size()),
        material.data(), GetTransportCryptoProvider(), 1, &code));
    (void)test;
    long sent = 0;
    EXPECT_EQ(SendSealedBuffer(socket, static_cast<long>(plain.size()), seal.get(), plain.data(),
                               errorText, &sent, context),
              0);
    // The sent count covers the whole frame, IV and MAC included, so it tells how much to read at
    // the peer.
    return ReadExactly(peer, static_cast<std::size_t>(sent));
}

TEST_F(FramingTest, EncryptThenMacBlockOpensWithOpenssl) {
    Bytes material(80);
    for (int i = 0; i < 80; ++i)
        material[i] = static_cast<unsigned char>(i * 5 + 1);
    Bytes const plain = {'s', 'e', 'a', 'l', 'e', 'd', ' ', 'r', 'e', 'q', 'u', 'e', 's', 't'};
    Bytes const sealed = SendOneSealedBlock(this, &m_block.iControlSocket, m_peer, 2, material,
                                            plain, &m_context, m_block.szErrorText);
    // IV 16 | CBC(seq 8 | prev 8 | 14 plain | 2 pad) 32 | HMAC-SHA512 64
    ASSERT_EQ(sealed.size(), 16u + 32u + 64u);
    OpensslCheck check;
    // D = SHA-512(material | counter) for counters 0, 1, 2: cipher key,
    // then the MAC keys (the client sends with the second).
    Bytes derived;
    for (unsigned char counter = 0; counter < 3; ++counter) {
        // The counter is appended as four bytes with the highest first. Three digests of 64 bytes
        // give the 192 bytes of key data.
        std::string const file =
            check.Write("m" + std::to_string(counter), Concat(material, {0, 0, 0, counter}));
        derived = Concat(derived, check.Binary("openssl dgst -sha512 -binary '" + file + "'"));
    }
    ASSERT_EQ(derived.size(), 192u);
    std::string const cipher = check.Write("ct", Slice(sealed, 16, 32));
    // The first 32 derived bytes are the cipher key. openssl strips the 2 pad bytes, which leaves
    // 8 + 8 + 14 = 30.
    Bytes const opened =
        check.Binary("openssl enc -d -aes-256-cbc -K " + ToHex(Slice(derived, 0, 32)) + " -iv " +
                     ToHex(Slice(sealed, 0, 16)) + " -in '" + cipher + "'");
    // The first block of a seal has sequence 0, and its predecessor field is filled with ones.
    EXPECT_EQ(ToHex(opened),
              "0000000000000000"
              "ffffffffffffffff" +
                  ToHex(plain));
    std::string const macked = check.Write("ivct", Slice(sealed, 0, 48));
    // The second MAC key starts at 32 + 64 = 96. The MAC is taken over the 48 bytes of IV and
    // ciphertext, not over the plain text.
    Bytes const mac = check.Binary("openssl dgst -sha512 -mac HMAC -macopt hexkey:" +
                                   ToHex(Slice(derived, 96, 64)) + " -binary '" + macked + "'");
    EXPECT_EQ(ToHex(mac), ToHex(Slice(sealed, 48, 64)));
}

TEST_F(FramingTest, HashAndEncryptBlockOpensWithOpenssl) {
    Bytes material(32);
    for (int i = 0; i < 32; ++i)
        material[i] = static_cast<unsigned char>(0x90 + i);
    Bytes const plain = {'h', 'a', 's', 'h', '-', 'a', 'n', 'd', '-', 'e', 'n', 'c'};
    Bytes const sealed = SendOneSealedBlock(this, &m_block.iControlSocket, m_peer, 1, material,
                                            plain, &m_context, m_block.szErrorText);
    // IV 16 | CBC(12 plain | SHA1 20 | a whole pad block) 48
    ASSERT_EQ(sealed.size(), 64u);
    OpensslCheck check;
    std::string const cipher = check.Write("ct", Slice(sealed, 16, 48));
    // This seal type uses the 32 bytes of material directly as the cipher key, without deriving
    // anything.
    Bytes const opened =
        check.Binary("openssl enc -d -aes-256-cbc -K " + ToHex(material) + " -iv " +
                     ToHex(Slice(sealed, 0, 16)) + " -in '" + cipher + "'");
    // 12 plain bytes and 20 of SHA-1 fill exactly two cipher blocks, so the padding was a whole
    // third block, which openssl has removed.
    ASSERT_EQ(opened.size(), 32u);
    EXPECT_EQ(Slice(opened, 0, 12), plain);
    std::string const message = check.Write("msg", plain);
    // The digest covers the plain text alone and is encrypted together with it.
    EXPECT_EQ(ToHex(Slice(opened, 12, 20)),
              ToHex(check.Binary("openssl dgst -sha1 -binary '" + message + "'")));
}

}  // namespace
