// The decoding of a block read inside the answer, against blocks encrypted
// here chunk by chunk as the stored form is laid out (480-byte chunks, each
// behind its own IV unless the options say the chain runs on, the digest
// over what travelled): the content into memory or a temporary file less
// the first chunk's offset, a digest that differs, sizes that lie.
#include "MultiPlatClient/VQSVCFileBlocks.h"

#include "Cryptolib/vqcrypto_hash.h"
#include "Cryptolib/vqcrypto_sym.h"
#include "MultiPlatClient/Comm_server_block.h"
#include "MultiPlatClient/ReceiveFile.h"
#include "Owbglbl/FileTransferRecords.h"
#include "Owbglbl/TaggedAlloc.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// The same number goes to the key creation and into the client block, so encryption here and
// decoding there use one cipher. The key made with it is 32 bytes long.
constexpr int kAes256 = 2;

// Fixture that plays both ends. SetUp makes a key and puts its encoded form and a starting IV into
// m_record, Encrypt builds the wire bytes and completes the record, and the tests hand both to the
// decoder, often after altering the record.
class DirectBlock : public ::testing::Test {
protected:
    void SetUp() override {
        m_block.iSymmetricAlgorithm = kAes256;
        m_block.iHashAlgorithm = 1;
        // The version must be set before Encrypt runs, because the transfer digest's algorithm is
        // picked from it there.
        BinVersionInfoSet(&m_block.SessionInfo.VaultVersion, 9, 80, 0, 0);
        unsigned char raw[32];
        // Gives 1, 4, 7 and so on up to 94, so no two key bytes are equal.
        for (unsigned i = 0; i < sizeof raw; ++i)
            raw[i] = static_cast<unsigned char>(3 * i + 1);
        ASSERT_EQ(vqcrypto_sym_create_key(kAes256, sizeof raw, raw, &m_key), 0);
        char encoded[80] = {};
        // The record carries the key as encoded text. The buffer starts zeroed and is copied
        // whole, so whatever follows the text in FileKey is zero.
        ASSERT_EQ(vqcrypto_sym_encode(m_key, sizeof encoded, encoded), 0);
        std::memcpy(m_record.FileKey, encoded, sizeof encoded);
        // A0 to AF. When the chain runs on, this is the one IV of the whole content; with vectors
        // each chunk replaces it before use.
        for (unsigned i = 0; i < 16; ++i)
            m_record.IV[i] = static_cast<unsigned char>(0xA0 + i);
    }
    void TearDown() override { vqcrypto_sym_destroy_key(&m_key); }

    // The stored form of `plain`: per 480-byte chunk (the last zero-filled)
    // its IV when `vectors`, then the CBC cipher text; the record's total
    // counts the plain bytes and the IVs of the chunks before the last (the
    // decoding advances by a chunk and its vector), its digest what
    // travelled.
    Bytes Encrypt(Bytes const& plain, bool vectors) {
        vqcrypto_sym_handle* h = nullptr;
        EXPECT_EQ(vqcrypto_sym_create_cbc_enc_handle(m_key, 0, m_record.IV, &h), 0);
        Bytes out;
        std::int64_t total = 0;
        // 1000 bytes give chunks at 0, 480 and 960 with n of 480, 480 and 40. Empty input would
        // give no chunk at all.
        for (std::size_t at = 0; at < plain.size(); at += 480) {
            unsigned char chunk[480] = {};
            std::size_t const n = std::min<std::size_t>(480, plain.size() - at);
            std::memcpy(chunk, plain.data() + at, n);
            unsigned char iv[16];
            // Chunk 0 gets 00 to 0F, chunk 1 gets 10 to 1F. The values differ for the first 16
            // chunks and then wrap, so a decoder that reuses one chunk's IV for the next fails the
            // comparison.
            for (unsigned i = 0; i < 16; ++i)
                iv[i] = static_cast<unsigned char>(at / 480 * 16 + i);
            if (vectors)
                out.insert(out.end(), iv, iv + 16);
            // Setting the IV again breaks the chain, so each chunk can be decoded without the one
            // before it.
            if (vectors) {
                EXPECT_EQ(vqcrypto_sym_set_IV(h, 16, iv), 0);
            }
            // The first output of a CBC handle carries its IV in front.
            unsigned char encrypted[480 + 32];
            unsigned produced = 0;
            EXPECT_EQ(vqcrypto_sym_enc(h, 0, 480, chunk, sizeof encrypted, &produced, encrypted),
                      0);
            EXPECT_TRUE(produced == 480 || produced == 496) << produced;
            // Drops the library's own IV prefix: 496 produced means an offset of 16, 480 means
            // none. Keeping it would shift the layout, since the IV that belongs on the wire has
            // already been written above.
            unsigned char const* cipher = encrypted + (produced - 480);
            out.insert(out.end(), cipher, cipher + 480);
            // The transfer size advances by a chunk and its vector; the last
            // chunk is what is left of it.
            total += static_cast<std::int64_t>(n) +
                     (vectors && n == 480 && at + n < plain.size() ? 16 : 0);
        }
        vqcrypto_sym_destroy_handle(&h);
        // 1000 plain bytes give 496 + 496 + 40 = 1032 with vectors and 1000 without. The zero fill
        // of the last chunk is never counted, which is how the decoder can tell content from
        // filling.
        m_record.TotalTransferSize = total;
        // This assigns the options outright, so a test that wants a further bit must set it after
        // calling Encrypt.
        m_record.Options = vectors ? 0 : 4;
        vqcrypto_hash_handle* digest = nullptr;
        EXPECT_EQ(vqcrypto_hash_init(VQ_TransferDigestAlgorithm(&m_block.SessionInfo.VaultVersion),
                                     &digest),
                  0);
        // The digest covers the IVs and the encrypted zero fill as well, not just the bytes that
        // TotalTransferSize counts.
        vqcrypto_hash_update(digest, static_cast<unsigned>(out.size()), out.data());
        EXPECT_EQ(vqcrypto_hash_final(&digest, sizeof m_record.FileHash, &m_record.FileHashLength,
                                      m_record.FileHash),
                  0);
        return out;
    }
    // The pattern repeats every 256 bytes, which does not divide 480, so chunks start differently
    // (3, then 35) and a swapped or repeated chunk shows.
    static Bytes Plain(std::size_t n) {
        Bytes b(n);
        for (std::size_t i = 0; i < n; ++i)
            b[i] = static_cast<unsigned char>(i * 7 + 3);
        return b;
    }
    // A file that cannot be opened reads as empty, so the caller's comparison fails instead of the
    // helper.
    static Bytes FileBytes(std::string const& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    Comm_server_block m_block;
    vqcrypto_sym_key* m_key = nullptr;
    // Encrypt rewrites the total, the options and the digest; the other fields keep what a test
    // last stored in them.
    DirectReadBlock m_record;
};

TEST_F(DirectBlock, ChunksWithTheirOwnVectorsOrOneChainIntoMemory) {
    for (bool const vectors : {true, false}) {
        SCOPED_TRACE(vectors);
        Bytes const plain = Plain(1000);  // 480, 480 and 40
        Bytes const wire = Encrypt(plain, vectors);
        // Three whole chunks travel although the last holds only 40 plain bytes: 1488 bytes with
        // vectors, 1440 without.
        ASSERT_EQ(wire.size(), vectors ? 3u * 496 : 3u * 480);
        BlockReceiveParms transfer;
        // Without this the content would go to a temporary file, as the next test relies on.
        transfer.iTargetKind = RECEIVE_TO_MEMORY;
        char* content = nullptr;
        std::int64_t length = 0;
        transfer.ppContent = &content;
        transfer.plContentLength = &length;
        m_record.InitialDataOffset = 4096;
        ASSERT_EQ(DecodeDirectReadBlock(&m_block, m_record, &transfer, wire.data(),
                                        static_cast<std::int64_t>(wire.size())),
                  0)
            << m_block.szErrorText;
        ASSERT_NE(content, nullptr);
        // The length must be 1000 exactly, so the 440 filling bytes of the last chunk have to be
        // cut off.
        EXPECT_EQ(Bytes(content, content + length), plain);
        EXPECT_EQ(transfer.lOptions, vectors ? 0 : 4);
        // The header start is read as five 64-bit numbers: the transfer total comes first and the
        // initial data offset fourth.
        std::int64_t five[5];
        std::memcpy(five, transfer.BlockHeaderStart, sizeof five);
        EXPECT_EQ(five[0], m_record.TotalTransferSize);
        EXPECT_EQ(five[3], 4096);
        // The decoder allocated the content and the caller frees it, once per pass.
        TaggedFree(reinterpret_cast<void**>(&content));
    }
}

TEST_F(DirectBlock, AFileTargetSkipsTheFirstChunksOffset) {
    Bytes const plain = Plain(700);
    Bytes const wire = Encrypt(plain, true);
    m_record.CompBlockOffset = 7;
    // The bit only marks the result. The file below still holds the bytes as decrypted, with
    // nothing decompressed.
    m_record.Options |= 1;  // compressed: marked for the caller's decompression
    BlockReceiveParms transfer;
    ASSERT_EQ(DecodeDirectReadBlock(&m_block, m_record, &transfer, wire.data(),
                                    static_cast<std::int64_t>(wire.size())),
              0)
        << m_block.szErrorText;
    EXPECT_TRUE(transfer.bCompressed);
    std::string const path = transfer.TempFileName.GetUTF8();
    EXPECT_EQ(FileBytes(path), Bytes(plain.begin() + 7, plain.end()));
    ::unlink(path.c_str());
}

TEST_F(DirectBlock, ADifferentDigestOrLyingSizesLeaveNothing) {
    Bytes const plain = Plain(600);
    Bytes const wire = Encrypt(plain, true);
    // Each case starts again from this copy, so one case's damage does not carry into the next.
    DirectReadBlock const good = m_record;
    struct Case {
        char const* what;
        void (*change)(DirectReadBlock&);
        std::int64_t cut;  // bytes kept of the wire
        char const* text;
    };
    // 600 plain bytes make a wire of 992 and a total of 616. Cutting to 600 leaves the second
    // chunk incomplete, 616 + 480 = 1096 exceeds the wire, and 481 is one past a chunk's length.
    Case const cases[] = {
        {"digest", [](DirectReadBlock& r) { r.FileHash[0] ^= 1; }, 0,
         "Receive file failed - File was corrupted during transmission "},
        {"bytes cut", [](DirectReadBlock&) {}, 600, "does not match"},
        {"total beyond the bytes", [](DirectReadBlock& r) { r.TotalTransferSize += 480; }, 0,
         "does not match"},
        {"negative total", [](DirectReadBlock& r) { r.TotalTransferSize = -1; }, 0,
         "does not match"},
        {"offset past a chunk", [](DirectReadBlock& r) { r.CompBlockOffset = 481; }, 0,
         "does not match"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        m_record = good;
        c.change(m_record);
        BlockReceiveParms transfer;
        std::int64_t const length = c.cut != 0 ? c.cut : static_cast<std::int64_t>(wire.size());
        EXPECT_EQ(DecodeDirectReadBlock(&m_block, m_record, &transfer, wire.data(), length), -1);
        EXPECT_NE(std::strstr(m_block.szErrorText, c.text), nullptr) << m_block.szErrorText;
        // A refusal may come before a temporary file has been named, so its removal is checked
        // only when there is a name.
        if (!transfer.TempFileName.IsEmpty()) {
            EXPECT_NE(::access(transfer.TempFileName.GetUTF8(), F_OK), 0) << "removed";
        }
    }
}

TEST_F(DirectBlock, DirectOnlyWhereTheModeTheVaultAndTheSizeAllowIt) {
    struct Case {
        int major, minor;
        std::int64_t mode, size;
        bool direct;
    };
    // The size limit is inclusive and holds in mode 2. Mode 1 reads directly at twice the limit
    // and on a 1.60 Vault, where mode 2 is refused even for 100 bytes.
    Case const cases[] = {
        {9, 80, 2, VQSVC_DIRECT_READ_MAX, true},
        {9, 80, 2, VQSVC_DIRECT_READ_MAX + 1, false},
        {2, 0, 5, 100, true},
        {1, 60, 2, 100, false},
        {1, 60, 1, VQSVC_DIRECT_READ_MAX * 2, true},
        {9, 80, 0, 100, false},
    };
    for (Case const& c : cases) {
        BinVersionInfoSet(&m_block.SessionInfo.VaultVersion, c.major, c.minor, 0, 0);
        EXPECT_EQ(VQSVCIsDirectRead(&m_block, c.mode, c.size), c.direct)
            << c.major << "." << c.minor << " mode " << c.mode << " size " << c.size;
    }
}

}  // namespace
