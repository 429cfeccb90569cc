/*
 * Checks the library's hash, mask and HMAC calls against known answers and against each other. A
 * digest is reached by several paths, in one call, through init, update and final, through a kept
 * handle, through a state turned into text and decoded again, or from a file, and the paths must
 * agree. Digest is the one-call reference where no published answer is listed. The fixtures build
 * on VqcryptoLibraryTest, and the last one installs a switch that reports FIPS mode as on, then
 * runs the same vectors again. Calls that finish a message take the handle's address and leave it
 * null on success, so refusals are tested first, on a handle that must stay usable.
 */
#include "Cryptolib/vqcrypto_hash.h"
#include "Cryptolib/vqcpdef.h"
#include "Cryptolib/vqcrypto_fips_switch.h"
#include "Cryptolib/vqcrypto_hmac.h"
#include "Cryptolib/vqcrypto_registry.h"
#include "VqcryptoTestLibrary.h"

#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// 56 bytes: with the 0x80 padding byte and the 8-byte length that makes 65, one more than a
// 64-byte block holds, so SHA-1 and SHA-256 must run a second block for the padding.
const std::string kTwoBlocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";

// One known answer. The digest is lower-case hex, because it is compared as text with what
// VqcryptoToHex returns.
struct HashVector {
    // The library's hash number: 1 is SHA-1, 2 is MD5, 3 is SHA-512 and 4 is SHA-256. HMAC calls
    // number their algorithms separately.
    int alg;
    std::string message;
    std::string digest;
};

// FIPS 180-2 appendices and RFC 1321.
const HashVector kHashVectors[] = {
    {1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {1, kTwoBlocks, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {4, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {4, kTwoBlocks, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {3, "abc",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3fee"
     "bbd454d4423643ce80e2a9ac94fa54ca49f"},
    {2, "", "d41d8cd98f00b204e9800998ecf8427e"},
    {2, "abc", "900150983cd24fb0d6963f7d28e17f72"},
};

std::string Digest(int alg, const std::string& message) {
    // 64 bytes hold the longest digest used here, SHA-512's; len tells how many of them count.
    unsigned char out[64];
    unsigned len = 0;
    // EXPECT rather than ASSERT, since ASSERT returns without a value and so cannot be used in a
    // function that returns a string.
    EXPECT_EQ(vqcrypto_hash_message(alg, static_cast<unsigned>(message.size()), message.data(),
                                    sizeof(out), &len, out),
              VQCRYPTO_OK);
    return VqcryptoToHex(out, len);
}

class VqcryptoHashTest : public VqcryptoLibraryTest {};

TEST_F(VqcryptoHashTest, KnownAnswersOfEveryHash) {
    for (const HashVector& v : kHashVectors) {
        EXPECT_EQ(Digest(v.alg, v.message), v.digest)
            << "alg " << v.alg << " message " << v.message;
    }
}

TEST_F(VqcryptoHashTest, FinalNeedsRoomForTheWholeDigestAndKeepsTheHandle) {
    unsigned char out[20];
    unsigned len = 0;
    // The limit is the size passed, not the array's: 19 is one byte short of SHA-1's 20, and a
    // digest is refused rather than cut.
    EXPECT_EQ(vqcrypto_hash_message(1, 3, "abc", 19, &len, out), VQCRYPTO_ERR_BUFFER_TOO_SMALL);
    vqcrypto_hash_handle* h = nullptr;
    ASSERT_EQ(vqcrypto_hash_init(1, &h), VQCRYPTO_OK);
    ASSERT_EQ(vqcrypto_hash_update(h, 3, "abc"), VQCRYPTO_OK);
    // The refusal must come before the state is finished. If padding had already been added, the
    // second call with 20 bytes would no longer give the digest of "abc".
    EXPECT_EQ(vqcrypto_hash_final(&h, 19, &len, out), VQCRYPTO_ERR_BUFFER_TOO_SMALL);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(vqcrypto_hash_final(&h, 20, &len, out), VQCRYPTO_OK);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(VqcryptoToHex(out, len), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // The successful final left h null, so it can be reused here without losing a live handle.
    EXPECT_EQ(vqcrypto_hash_init(9, &h), VQCRYPTO_ERR_UNKNOWN_ALG);
}

// Encodes the state after `split` bytes, decodes it into a new handle and
// finishes the rest there.
std::string ResumedDigest(int alg, const std::string& message, size_t split) {
    vqcrypto_hash_handle* h = nullptr;
    EXPECT_EQ(vqcrypto_hash_init(alg, &h), VQCRYPTO_OK);
    EXPECT_EQ(vqcrypto_hash_update(h, static_cast<unsigned>(split), message.data()), VQCRYPTO_OK);
    // The size depends on the algorithm: 196 bytes for SHA-1, 228 for SHA-256 and 436 for SHA-512.
    unsigned size = 0;
    EXPECT_EQ(vqcrypto_hash_get_encoded_buffer_size_by_handle(h, &size), VQCRYPTO_OK);
    std::vector<char> encoded(size);
    EXPECT_EQ(vqcrypto_hash_encode(h, size, encoded.data()), VQCRYPTO_OK);
    // The first handle goes before the text is decoded, so the resumed one has nothing but the
    // text to continue from.
    vqcrypto_hash_shutdown(&h);
    // The first four bytes are the algorithm number in binary and are skipped. The rest holds one
    // letter per four bits, 'A' for 0 up to 'P' for 15.
    for (size_t i = 4; i < encoded.size(); ++i) {
        EXPECT_TRUE(encoded[i] >= 'A' && encoded[i] <= 'P') << i;
    }
    vqcrypto_hash_handle* resumed = nullptr;
    EXPECT_EQ(vqcrypto_hash_decode(size, encoded.data(), &resumed), VQCRYPTO_OK);
    // EXPECT does not stop the function, so a failed decode is caught here before the null handle
    // is used. The empty string then fails the caller's comparison as well.
    if (resumed == nullptr) {
        return {};
    }
    // When the split is the whole message this adds zero bytes, which must leave the state as it
    // was.
    EXPECT_EQ(vqcrypto_hash_update(resumed, static_cast<unsigned>(message.size() - split),
                                   message.data() + split),
              VQCRYPTO_OK);
    unsigned char out[64];
    unsigned len = 0;
    EXPECT_EQ(vqcrypto_hash_final(&resumed, sizeof(out), &len, out), VQCRYPTO_OK);
    return VqcryptoToHex(out, len);
}

// A kept handle gives every message the digest a handle of its own gives,
// whether its provider starts the state again in place (the SHA contexts)
// or the library makes a new one (MD5's context); after each digest its
// state is a fresh one's, nothing of the message left in it.
TEST_F(VqcryptoHashTest, AHandleKeptFromMessageToMessageDigestsEachAsAFreshOne) {
    // All four algorithms run, so both ways of starting again are covered: SHA in place, MD5
    // through a new context.
    for (int alg : {1, 2, 3, 4}) {
        vqcrypto_hash_handle* kept = nullptr;
        ASSERT_EQ(vqcrypto_hash_init(alg, &kept), VQCRYPTO_OK);
        // The second round matters most for SHA-512, which has one vector: only then does its
        // handle digest a message after an earlier one.
        for (int round = 0; round < 2; ++round) {
            for (const HashVector& v : kHashVectors) {
                if (v.alg != alg) {
                    continue;
                }
                ASSERT_EQ(vqcrypto_hash_update(kept, static_cast<unsigned>(v.message.size()),
                                               v.message.data()),
                          VQCRYPTO_OK);
                unsigned char out[64];
                unsigned len = 0;
                // 19 bytes are enough for MD5's 16 but too few for 20, 32 or 64. MD5 therefore
                // finishes and restarts here, while the SHA handles must refuse and keep the
                // message for the next call.
                EXPECT_EQ(vqcrypto_hash_final_restart(kept, 19, &len, out),
                          alg == 2 ? VQCRYPTO_OK : VQCRYPTO_ERR_BUFFER_TOO_SMALL);
                // MD5 is left out because its handle has already restarted; a second call would
                // overwrite out with the digest of an empty message.
                if (alg != 2) {
                    ASSERT_EQ(vqcrypto_hash_final_restart(kept, sizeof(out), &len, out),
                              VQCRYPTO_OK);
                }
                EXPECT_EQ(VqcryptoToHex(out, len), v.digest) << alg << " " << v.message;
                // The state comparison needs an encoded state, which MD5 does not offer.
                if (alg != 2) {
                    vqcrypto_hash_handle* fresh = nullptr;
                    ASSERT_EQ(vqcrypto_hash_init(alg, &fresh), VQCRYPTO_OK);
                    // Both buffers are zeroed and larger than the longest text, 436 bytes, so they
                    // can be compared whole: the unused ends are equal.
                    char keptText[512] = {};
                    char freshText[512] = {};
                    ASSERT_EQ(vqcrypto_hash_encode(kept, sizeof(keptText), keptText), VQCRYPTO_OK);
                    ASSERT_EQ(vqcrypto_hash_encode(fresh, sizeof(freshText), freshText),
                              VQCRYPTO_OK);
                    EXPECT_EQ(std::string(keptText, sizeof(keptText)),
                              std::string(freshText, sizeof(freshText)))
                        << alg;
                    vqcrypto_hash_shutdown(&fresh);
                }
            }
        }
        vqcrypto_hash_shutdown(&kept);
    }
}

TEST_F(VqcryptoHashTest, StateEncodedAtAnySplitResumesToTheSameDigest) {
    const std::string longer = kTwoBlocks + kTwoBlocks + kTwoBlocks;  // 168 bytes
    for (const HashVector& v : kHashVectors) {
        if (v.alg == 2) {
            continue;  // MD5 keeps no resumable state
        }
        // Nothing before the split, one byte before it, and nothing after it. For "abc" the splits
        // are 0, 1 and 3.
        for (size_t split : {size_t{0}, size_t{1}, v.message.size()}) {
            // A split beyond the message would make size minus split wrap round to a huge unsigned
            // count.
            if (split <= v.message.size()) {
                EXPECT_EQ(ResumedDigest(v.alg, v.message, split), v.digest)
                    << v.alg << " at " << split;
            }
        }
    }
    for (int alg : {1, 3, 4}) {
        // No published answer is listed for this message, so the one-call digest is the reference.
        const std::string whole = Digest(alg, longer);
        // The splits lie around the places where buffering changes: 64 and 128 are the block
        // sizes, and from 56 and 112 pending bytes on the length no longer fits in the same block.
        // A split at 64 leaves no pending bytes for SHA-1 but half a block for SHA-512; 167 leaves
        // one byte to add.
        for (size_t split : {3u, 55u, 56u, 63u, 64u, 65u, 111u, 112u, 127u, 128u, 129u, 167u}) {
            EXPECT_EQ(ResumedDigest(alg, longer, split), whole) << alg << " at " << split;
        }
    }
}

TEST_F(VqcryptoHashTest, FreshSha1StateTextStartsWithTheFirstChainingValue) {
    vqcrypto_hash_handle* h = nullptr;
    ASSERT_EQ(vqcrypto_hash_init(1, &h), VQCRYPTO_OK);
    // 196 is 4 bytes of algorithm number plus 192 letters: 40 for five chaining values, 16 for the
    // bit count, 128 for the 64-byte block and 8 for the pending-byte count.
    char encoded[196];
    ASSERT_EQ(vqcrypto_hash_encode(h, sizeof(encoded), encoded), VQCRYPTO_OK);
    vqcrypto_hash_shutdown(&h);
    // Algorithm 1 big-endian, then h0 = 0x67452301 as letters 'A' + nibble.
    EXPECT_EQ(std::string(encoded, 4), std::string("\0\0\0\1", 4));
    // The highest four bits come first: 6, 7, 4, 5, 2, 3, 0, 1 become G, H, E, F, C, D, A, B.
    EXPECT_EQ(std::string(encoded + 4, 8), "GHEFCDAB");
    // The bit count halves (Nl, Nh) after the five chaining values are zero.
    EXPECT_EQ(std::string(encoded + 4 + 40, 16), "AAAAAAAAAAAAAAAA");
}

// The fields after the chaining values, written out by hand: the bit count,
// the pending bytes (each 4- or 8-byte group in reverse, as a little-endian
// word written most significant byte first) and the pending-byte count.
TEST_F(VqcryptoHashTest, StateTextLayoutFollowsTheContextFields) {
    const auto encodeAfter = [](int alg, const std::string& data, unsigned size) {
        vqcrypto_hash_handle* h = nullptr;
        EXPECT_EQ(vqcrypto_hash_init(alg, &h), VQCRYPTO_OK);
        EXPECT_EQ(vqcrypto_hash_update(h, static_cast<unsigned>(data.size()), data.data()),
                  VQCRYPTO_OK);
        // '?' lies outside A to P, so a place the encoder failed to write would show up in the
        // comparisons.
        std::string text(size, '?');
        EXPECT_EQ(vqcrypto_hash_encode(h, size, text.data()), VQCRYPTO_OK);
        vqcrypto_hash_shutdown(&h);
        return text;
    };
    // SHA1 after "ab": Nl = 16 bits, Nh = 0, data[0] = 61 62 00 00, num = 2.
    const std::string sha1 = encodeAfter(1, "ab", 196);
    // Offset 44 is 4 for the algorithm number plus 40 for the chaining values. 16 bits is
    // 0x00000010, so the B stands second from the end of the low half, which comes first.
    EXPECT_EQ(sha1.substr(44, 16), "AAAAAABAAAAAAAAA");
    // Read as a little-endian word, 61 62 00 00 is 0x00006261: four zeros, then 62 as GC and 61 as
    // GB.
    EXPECT_EQ(sha1.substr(60, 8), "AAAAGCGB");
    // The other 15 words of the block, 8 letters each, must be zero and not leftover memory.
    EXPECT_EQ(sha1.substr(68, 120), std::string(120, 'A'));
    EXPECT_EQ(sha1.substr(188, 8), "AAAAAAAC");
    // SHA2-512 after "abc": 64-bit bit counts, data[0] = 61 62 63 00 ..., then
    // num = 3 and the digest length 64.
    const std::string sha512 = encodeAfter(3, "abc", 436);
    EXPECT_EQ(sha512.substr(4 + 128, 32), "AAAAAAAAAAAAAABIAAAAAAAAAAAAAAAA");
    EXPECT_EQ(sha512.substr(4 + 160, 16), "AAAAAAAAAAGDGCGB");
    // 416 is 128 letters of chaining values, 32 of bit count and 256 of the 128-byte block. The
    // digest length 64 is 0x40, hence E and A.
    EXPECT_EQ(sha512.substr(4 + 416, 16), "AAAAAAADAAAAAAEA");
    // SHA2-256 ends with num and the digest length 32; letters A to P only.
    const std::string sha256 = encodeAfter(4, "a", 228);
    // 208 is 64 letters of chaining values, 16 of bit count and 128 of block. Then come one
    // pending byte as B and the digest length 32, 0x20, as C and A.
    EXPECT_EQ(sha256.substr(4 + 208, 16), "AAAAAAABAAAAAACA");
    EXPECT_EQ(sha256.substr(4).find_first_not_of("ABCDEFGHIJKLMNOP"), std::string::npos);
}

TEST_F(VqcryptoHashTest, DecodeChecksLengthsAlgorithmAndStateSoundness) {
    vqcrypto_hash_handle* h = nullptr;
    ASSERT_EQ(vqcrypto_hash_init(1, &h), VQCRYPTO_OK);
    std::vector<char> encoded(196);
    ASSERT_EQ(vqcrypto_hash_encode(h, 196, encoded.data()), VQCRYPTO_OK);
    vqcrypto_hash_shutdown(&h);
    vqcrypto_hash_handle* out = nullptr;
    // The unchanged text must decode first, so that each refusal below can be put down to the one
    // thing altered.
    EXPECT_EQ(vqcrypto_hash_decode(196, encoded.data(), &out), VQCRYPTO_OK);
    vqcrypto_hash_shutdown(&out);
    EXPECT_EQ(vqcrypto_hash_decode(195, encoded.data(), &out), VQCRYPTO_ERR_ENCODED_HASH_SHORT);
    // Three bytes do not even hold the four-byte algorithm number, so the length has to be checked
    // before that number is read.
    EXPECT_EQ(vqcrypto_hash_decode(3, encoded.data(), &out), VQCRYPTO_ERR_ENCODED_HASH_SHORT);
    std::vector<char> unknown = encoded;
    // The number is big-endian, so its last byte alone turns algorithm 1 into 9.
    unknown[3] = 9;
    EXPECT_EQ(vqcrypto_hash_decode(196, unknown.data(), &out), VQCRYPTO_ERR_UNKNOWN_ALG);
    // A pending-byte count of 0xFF (the last field) would let the next
    // update write past the block: refused.
    std::vector<char> hostile = encoded;
    // Each 'P' stands for 15, so the pair makes the lowest byte of the count 255, against a block
    // of 64.
    hostile[194] = 'P';
    hostile[195] = 'P';
    EXPECT_NE(vqcrypto_hash_decode(196, hostile.data(), &out), VQCRYPTO_OK);
    EXPECT_EQ(out, nullptr);
}

TEST_F(VqcryptoHashTest, OlderStateFormIsSha1Only) {
    vqcrypto_hash_handle* md5 = nullptr;
    ASSERT_EQ(vqcrypto_hash_init(2, &md5), VQCRYPTO_OK);
    char buffer[192];
    // 192 bytes are enough for this form, as the SHA-1 case below shows, so MD5 is refused for its
    // algorithm and not for lack of room.
    EXPECT_EQ(vqcrypto_hash_v2_compatible_encode(md5, sizeof(buffer), buffer),
              VQCRYPTO_ERR_INVALID_ARGUMENT);
    EXPECT_NE(vqcrypto_hash_encode(md5, 188, buffer), VQCRYPTO_OK);  // MD5 cannot encode its state
    unsigned size = 0;
    // The size query answers for MD5 although encoding is refused, so a size does not show that a
    // state can be encoded.
    EXPECT_EQ(vqcrypto_hash_get_encoded_buffer_size_by_id(2, &size), VQCRYPTO_OK);
    EXPECT_EQ(size, 188u);
    vqcrypto_hash_shutdown(&md5);

    vqcrypto_hash_handle* h = nullptr;
    ASSERT_EQ(vqcrypto_hash_init(1, &h), VQCRYPTO_OK);
    ASSERT_EQ(vqcrypto_hash_update(h, 2, "ab"), VQCRYPTO_OK);
    // A refused encode must leave the state alone: the next call encodes the same handle.
    EXPECT_EQ(vqcrypto_hash_v2_compatible_encode(h, 191, buffer), VQCRYPTO_ERR_BUFFER_TOO_SMALL);
    ASSERT_EQ(vqcrypto_hash_v2_compatible_encode(h, sizeof(buffer), buffer), VQCRYPTO_OK);
    vqcrypto_hash_shutdown(&h);
    EXPECT_EQ(vqcrypto_hash_v2_compatible_decode(191, buffer, &h), VQCRYPTO_ERR_ENCODED_HASH_SHORT);
    // The decoded handle holds "ab"; adding "c" must give the well-known digest of "abc".
    ASSERT_EQ(vqcrypto_hash_v2_compatible_decode(sizeof(buffer), buffer, &h), VQCRYPTO_OK);
    ASSERT_EQ(vqcrypto_hash_update(h, 1, "c"), VQCRYPTO_OK);
    unsigned char digest[20];
    unsigned len = 0;
    ASSERT_EQ(vqcrypto_hash_final(&h, sizeof(digest), &len, digest), VQCRYPTO_OK);
    EXPECT_EQ(VqcryptoToHex(digest, len), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST_F(VqcryptoHashTest, MaskIsMgf1OverTheHash) {
    const std::string seed = "seed!";
    unsigned char mask[64];
    // 32 bytes need two SHA-1 blocks of 20: the whole first one and 12 bytes, or 24 hex digits, of
    // the second.
    ASSERT_EQ(vqcrypto_hash_generate_mask(1, 5, seed.data(), 32, mask), VQCRYPTO_OK);
    // Each block is the hash of the seed followed by a four-byte big-endian counter from 0. The
    // length 4 is given because a plain C string would end at the first zero byte.
    const std::string first = Digest(1, seed + std::string("\0\0\0\0", 4));
    const std::string second = Digest(1, seed + std::string("\0\0\0\1", 4));
    const std::string third = Digest(1, seed + std::string("\0\0\0\2", 4));
    EXPECT_EQ(VqcryptoToHex(mask, 32), first + second.substr(0, 24));
    // Within one block, one block exactly, whole blocks and a byte beyond.
    const std::string blocks = first + second + third;
    // 20, 40 and 60 end exactly on a block, where one block too many or too few would show; 21 and
    // 41 take a single byte of the next.
    for (unsigned length : {1u, 19u, 20u, 21u, 40u, 41u, 60u}) {
        ASSERT_EQ(vqcrypto_hash_generate_mask(1, 5, seed.data(), length, mask), VQCRYPTO_OK);
        EXPECT_EQ(VqcryptoToHex(mask, length), blocks.substr(0, 2 * length)) << length;
    }
    EXPECT_EQ(vqcrypto_hash_generate_mask(1, 0, seed.data(), sizeof(mask), mask),
              VQCRYPTO_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(vqcrypto_hash_generate_mask(7, 5, seed.data(), sizeof(mask), mask),
              VQCRYPTO_ERR_UNKNOWN_ALG);
    // The mask buffer has only 64 bytes, so this length must be refused before anything is
    // written. Rounding it up to whole blocks in 32 bits would wrap: adding 19 gives 3.
    EXPECT_EQ(vqcrypto_hash_generate_mask(1, 5, seed.data(), 0xFFFFFFF0u, mask),
              VQCRYPTO_ERR_RANGE);
}

// Gives each test a temporary file of known content, with the same bytes kept in memory as the
// reference.
class VqcryptoHashFileTest : public VqcryptoLibraryTest {
protected:
    void SetUp() override {
        VqcryptoLibraryTest::SetUp();
        // A writable array, not a pointer to a literal, since mkstemp replaces the X letters in
        // place; the path is therefore copied only after the call.
        char pattern[] = "/tmp/vqcrypto_hashfile_XXXXXX";
        const int fd = mkstemp(pattern);
        ASSERT_GE(fd, 0);
        path_ = pattern;
        // 2,100 bytes: more than two read pieces.
        std::string content;
        for (int i = 0; i < 2100; ++i) {
            content.push_back(static_cast<char>('a' + i % 26));
        }
        content_ = content;
        ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
        // Closed before the test begins, because the library opens the file itself by its path.
        close(fd);
    }
    void TearDown() override {
        // TearDown also runs when SetUp stopped early; path_ is then empty and unlink just fails.
        unlink(path_.c_str());
        VqcryptoLibraryTest::TearDown();
    }
    std::string path_;
    std::string content_;
};

TEST_F(VqcryptoHashFileTest, HashesAFileAlsoAfterRegistrationIsClosed) {
    // Registration is closed before the first file hash, which must still find its algorithm.
    ASSERT_EQ(vqcrypto_enable_dynamic_alg_registration(0), VQCRYPTO_OK);
    unsigned char digest[32];
    unsigned len = 0;
    ASSERT_EQ(vqcrypto_hash_file(4, path_.c_str(), sizeof(digest), &len, digest), VQCRYPTO_OK);
    EXPECT_EQ(VqcryptoToHex(digest, len), Digest(4, content_));
    // A file that cannot be opened and a null path give different errors, so a caller can tell a
    // missing file from a wrong call.
    EXPECT_EQ(vqcrypto_hash_file(4, "/nonexistent/vqcrypto/file", sizeof(digest), &len, digest),
              VQCRYPTO_ERR_FILE_OPEN);
    EXPECT_EQ(vqcrypto_hash_file(4, nullptr, sizeof(digest), &len, digest),
              VQCRYPTO_ERR_INVALID_ARGUMENT);
}

// All three fields are hex text, since keys and messages may hold bytes that cannot be printed.
struct HmacVector {
    std::string key;
    std::string data;
    std::string mac;
};

std::string Hex(const std::string& text) {
    return VqcryptoToHex(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}
// The count is in bytes, not digits: "aa" 131 times is a key of 131 bytes, three more than the
// block.
std::string Repeated(const char* hexByte, int count) {
    std::string hex;
    for (int i = 0; i < count; ++i) {
        hex += hexByte;
    }
    return hex;
}

// RFC 4231 test cases 1, 2, 3, 6 and 7, HMAC-SHA-512 (6 and 7: a key longer
// than the 128-byte block, hashed first); then an empty key and message, and
// a key of exactly one block (not hashed), both from an independent HMAC.
const HmacVector kHmacVectors[] = {
    {"0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "4869205468657265",
     "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cdedaa833b7d6b8a702038b274eaea3f"
     "4e4be9d914eeb61f1702e696c203a126854"},
    {"4a656665", "7768617420646f2079612077616e7420666f72206e6f7468696e673f",
     "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e"
     "6fdcaeab1a34d4a6b4b636e070a38bce737"},
    {Repeated("aa", 20), Repeated("dd", 50),
     "fa73b0089d56a284efb0f0756c890be9b1b5dbdd8ee81a3655f83e33b2279d39bf3e848279a722c806b485a47e6"
     "7c807b946a337bee8942674278859e13292fb"},
    {Repeated("aa", 131), Hex("Test Using Larger Than Block-Size Key - Hash Key First"),
     "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f3526b56d037e05f2598bd0fd2215d6"
     "a1e5295e64f73f63f0aec8b915a985d786598"},
    {Repeated("aa", 131),
     Hex("This is a test using a larger than block-size key and a larger than block-size data. The "
         "key needs to be hashed before being used by the HMAC algorithm."),
     "e37b6a775dc87dbaa4dfa9f96e5e3ffddebd71f8867289865df5a32d20cdc944b6022cac3c4982b10d5eeb55c3e"
     "4de15134676fb6de0446065c97440fa8c6a58"},
    {"", "",
     "b936cee86c9f87aa5d3c6f2e84cb5a4239a5fe50480a6ec66b70ab5b1f4ac6730c6c515421b327ec1d69402e53d"
     "fb49ad7381eb067b338fd7b0cb22247225d47"},
    {Repeated("aa", 128), Repeated("78", 200),
     "6124daa5eb039772dfec1261a662662302dc685af1fd63aa1abd5d72faf93e09593fdc53c37d5b5703b465dbfed"
     "f3393c6cdad790a02f1328c498be2c6ee14eb"},
};

// Every vector one-shot, in two pieces and through a duplicate taken after
// the first piece.
void ExpectHmacVectors() {
    for (const HmacVector& v : kHmacVectors) {
        // Several tests share this function and loop; the expected MAC in the trace tells which
        // vector failed.
        SCOPED_TRACE(v.mac);
        const auto key = VqcryptoFromHex(v.key);
        const auto data = VqcryptoFromHex(v.data);
        unsigned char mac[64];
        unsigned len = 0;
        // Algorithm 1 means HMAC-SHA-512 here, while 1 is SHA-1 in the hash calls. This call takes
        // no buffer size, so mac must have room for all 64 bytes.
        ASSERT_EQ(vqcrypto_hmac_message(1, key.data(), static_cast<unsigned>(key.size()),
                                        data.data(), static_cast<unsigned>(data.size()), mac, &len),
                  VQCRYPTO_OK);
        EXPECT_EQ(VqcryptoToHex(mac, len), v.mac);

        // Three bytes, or fewer if the message is shorter; for the empty message it is 0, and the
        // subtraction below cannot wrap.
        const unsigned first = std::min<unsigned>(3, static_cast<unsigned>(data.size()));
        vqcrypto_hmac_handle* h = nullptr;
        ASSERT_EQ(vqcrypto_hmac_init(1, &h, key.data(), static_cast<unsigned>(key.size())),
                  VQCRYPTO_OK);
        ASSERT_EQ(vqcrypto_hmac_update(h, first, data.data()), VQCRYPTO_OK);
        vqcrypto_hmac_handle* copy = nullptr;
        ASSERT_EQ(vqcrypto_hmac_duplicate(h, &copy), VQCRYPTO_OK);
        // The original is finished before the copy gets its remaining data, so state shared
        // between the two would spoil the second MAC.
        for (vqcrypto_hmac_handle** handle : {&h, &copy}) {
            ASSERT_EQ(vqcrypto_hmac_update(*handle, static_cast<unsigned>(data.size() - first),
                                           data.data() + first),
                      VQCRYPTO_OK);
            // 63 is one byte short of the MAC. As with the hashes, the refusal must keep the
            // handle and its state for the call that follows.
            EXPECT_EQ(vqcrypto_hmac_final(handle, 63, &len, mac), VQCRYPTO_ERR_BUFFER_TOO_SMALL);
            ASSERT_EQ(vqcrypto_hmac_final(handle, 64, &len, mac), VQCRYPTO_OK);
            EXPECT_EQ(*handle, nullptr);
            EXPECT_EQ(VqcryptoToHex(mac, len), v.mac);
        }
    }
}

class VqcryptoHmacTest : public VqcryptoLibraryTest {};

TEST_F(VqcryptoHmacTest, KnownAnswersOneShotAndIncremental) {
    ExpectHmacVectors();
}

TEST_F(VqcryptoHmacTest, DuplicateCarriesTheStateAndIsUsable) {
    const HmacVector& v = kHmacVectors[1];
    const auto key = VqcryptoFromHex(v.key);
    const auto data = VqcryptoFromHex(v.data);
    vqcrypto_hmac_handle* h = nullptr;
    ASSERT_EQ(vqcrypto_hmac_init(1, &h, key.data(), static_cast<unsigned>(key.size())),
              VQCRYPTO_OK);
    ASSERT_EQ(vqcrypto_hmac_update(h, 10, data.data()), VQCRYPTO_OK);
    vqcrypto_hmac_handle* copy = nullptr;
    ASSERT_EQ(vqcrypto_hmac_duplicate(h, &copy), VQCRYPTO_OK);
    // The source is destroyed while the copy is half way through the message, so the copy must own
    // its state, key included.
    vqcrypto_hmac_destroy(&h);
    EXPECT_EQ(h, nullptr);
    ASSERT_EQ(vqcrypto_hmac_update(copy, static_cast<unsigned>(data.size() - 10), data.data() + 10),
              VQCRYPTO_OK);
    unsigned char mac[64];
    unsigned len = 0;
    ASSERT_EQ(vqcrypto_hmac_final(&copy, sizeof(mac), &len, mac), VQCRYPTO_OK);
    EXPECT_EQ(VqcryptoToHex(mac, len), v.mac);
    // 2 is a valid number for the hash calls (MD5) but not for HMAC.
    EXPECT_EQ(vqcrypto_hmac_init(2, &h, key.data(), 4), VQCRYPTO_ERR_UNKNOWN_ALG);
}

}  // namespace

namespace {

// Reports FIPS mode as on without touching OpenSSL, to drive the providers'
// FIPS path: the hash then runs on provider contexts and its state stays inside.
class PretendFipsSwitch final : public VQCryptoFipsSwitch {
public:
    bool IsOn() override { return true; }
    // Claims success and changes nothing, so the process's real OpenSSL mode stays as it was.
    bool SwitchOn(std::string&) override { return true; }
    bool SwitchOff(std::string&) override { return true; }
};

class VqcryptoHashFipsTest : public VqcryptoLibraryTest {
protected:
    void TearDown() override {
        // The library was given the address of a member of this fixture, so the pointer is
        // replaced before that object is destroyed.
        vqcrypto_set_fips_switch(nullptr);
        VqcryptoLibraryTest::TearDown();
    }
    PretendFipsSwitch pretend_;
};

TEST_F(VqcryptoHashFipsTest, InFipsModeDigestsStayRightAndStatesCannotLeave) {
    // Installed before the first digest, so that the handles below are made while the mode reads
    // as on.
    vqcrypto_set_fips_switch(&pretend_);
    for (const HashVector& v : kHashVectors) {
        EXPECT_EQ(Digest(v.alg, v.message), v.digest) << v.alg;
    }
    // The MAC then runs on the provider's EVP_MAC, not on the plain contexts.
    ExpectHmacVectors();
    vqcrypto_hash_handle* h = nullptr;
    ASSERT_EQ(vqcrypto_hash_init(1, &h), VQCRYPTO_OK);
    ASSERT_EQ(vqcrypto_hash_update(h, 2, "ab"), VQCRYPTO_OK);
    char encoded[196];
    // 196 bytes are enough for a SHA-1 state outside this mode, so the refusal comes from the mode
    // and not from the buffer.
    EXPECT_NE(vqcrypto_hash_encode(h, sizeof(encoded), encoded), VQCRYPTO_OK);
    vqcrypto_hash_handle* copy = nullptr;
    // Duplicating still works, as the state stays within the library. The original is then
    // released, and the copy alone must finish "ab" plus "c".
    ASSERT_EQ(vqcrypto_hash_duplicate(h, &copy), VQCRYPTO_OK);
    vqcrypto_hash_shutdown(&h);
    ASSERT_EQ(vqcrypto_hash_update(copy, 1, "c"), VQCRYPTO_OK);
    unsigned char digest[20];
    unsigned len = 0;
    ASSERT_EQ(vqcrypto_hash_final(&copy, sizeof(digest), &len, digest), VQCRYPTO_OK);
    EXPECT_EQ(VqcryptoToHex(digest, len), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

}  // namespace
