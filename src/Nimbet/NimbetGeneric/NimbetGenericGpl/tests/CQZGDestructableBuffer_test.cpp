/*
 * Checks a buffer meant for secret bytes: blocks are zeroed before they are given up, and bytes
 * that fall out of use in a kept block are zeroed too. WatchedBuffer overrides the discard hook to
 * see each block at that moment, while other tests keep a raw pointer to the block and look past
 * the current size. Such a pointer is good only while the block is kept, so the tests compare
 * addresses first. The rest covers resizing, hex text in both directions, access to an empty
 * buffer and the key class built on it, whose default size is 40 bytes.
 */
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGDestructableBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGCryptoKey.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGExceptionAssertion.h"

namespace {

// Works on a raw pointer, so it can also check bytes of the block beyond GetSize().
bool AllZero(char const* p, unsigned long n) {
    return std::all_of(p, p + n, [](char c) { return c == 0; });
}

// A buffer without a block converts to a null pointer, which is shown as an empty string.
std::string Bytes(CQZGDestructableBuffer const& b) {
    char const* p = b;
    return p == nullptr ? std::string() : std::string(p, b.GetSize());
}

// Records each block the buffer gives up, as it is just before its release.
class WatchedBuffer : public CQZGDestructableBuffer {
public:
    using CQZGDestructableBuffer::CQZGDestructableBuffer;
    // The capacity is that of the whole block, which can be larger than the size in use.
    struct Released {
        unsigned long capacity;
        bool allZero;
    };
    std::vector<Released> released;

protected:
    void DiscardBlock(char* block, unsigned long capacity) override {
        // The base version must run first, as the zeroing is its work. The block can still be read
        // afterwards, which relies on the base version not freeing it.
        CQZGDestructableBuffer::DiscardBlock(block, capacity);
        released.push_back({capacity, AllZero(block, capacity)});
    }
};

TEST(CQZGDestructableBufferWipe, EveryReleasedBlockIsZero) {
    std::string secret(32, 'S');
    WatchedBuffer b(secret.data(), 32);  // loaded by the base constructor: nothing released yet
    b.Load(std::string(48, 'T').data(), 48);  // larger load replaces the block
    ASSERT_EQ(b.released.size(), 1u);
    EXPECT_EQ(b.released[0].capacity, 32u);
    EXPECT_TRUE(b.released[0].allZero);
    b.ReallocSize(64, false);  // growth replaces it again, keeping the bytes
    ASSERT_EQ(b.released.size(), 2u);
    EXPECT_EQ(b.released[1].capacity, 48u);
    EXPECT_TRUE(b.released[1].allZero);
    EXPECT_EQ(Bytes(b).substr(0, 48), std::string(48, 'T'));
    // With true a smaller size also gets a new block; with false the block of 64 would stay and
    // nothing would be released.
    b.ReallocSize(16, true);  // shrinking replaces it
    ASSERT_EQ(b.released.size(), 3u);
    EXPECT_EQ(b.released[2].capacity, 64u);
    EXPECT_TRUE(b.released[2].allZero);
    EXPECT_TRUE(b.HexDeserialize(destructablestring("A1B2C3D4E5F60718293A4B5C6D7E8F90A1B2"), 0) ==
                0);
    ASSERT_EQ(b.released.size(), 4u);  // 18 bytes do not fit the 16-byte block
    EXPECT_TRUE(b.released[3].allZero);
    // Cleared by hand, because a block given up in the base destructor would no longer reach the
    // override: the derived part is already destroyed by then.
    b.Clear();
    ASSERT_EQ(b.released.size(), 5u);
    // The hex text had 36 digits, so the block made for it holds exactly 18 bytes.
    EXPECT_EQ(b.released[4].capacity, 18u);
    EXPECT_TRUE(b.released[4].allZero);
    EXPECT_EQ(b.GetSize(), 0u);
    EXPECT_EQ(static_cast<char*>(b), nullptr);
}

TEST(CQZGDestructableBufferLoad, SmallerLoadKeepsBlockAndZeroesTail) {
    std::string b32(32, 'k');
    CQZGDestructableBuffer b(b32.data(), 32);
    char* block = b;
    b.Load("0123456789abcdef", 16);
    char* after = b;
    EXPECT_EQ(after, block);
    EXPECT_EQ(b.GetSize(), 16u);
    EXPECT_EQ(Bytes(b), "0123456789abcdef");
    // The block still holds 32 bytes, of which 16 are now out of use; the old "k" bytes there must
    // be gone.
    EXPECT_TRUE(AllZero(block + 16, 16));
    // The source sits at offset 4, in the part that is zeroed afterwards, so it must be copied to
    // the front before the tail is cleared.
    b.Load(block + 4, 4);  // from its own block
    EXPECT_EQ(Bytes(b), "4567");
    EXPECT_TRUE(AllZero(block + 4, 28));
}

TEST(CQZGDestructableBufferLoad, ConstructorsCopiesAndCompare) {
    CQZGDestructableBuffer zeros(5);
    EXPECT_EQ(zeros.GetSize(), 5u);
    EXPECT_TRUE(zeros.IsAllZero());
    CQZGDestructableBuffer none(0);
    EXPECT_EQ(static_cast<char*>(none), nullptr);
    CQZGDestructableBuffer a("abc", 3);
    CQZGDestructableBuffer copy(a);
    EXPECT_NE(static_cast<char*>(copy), static_cast<char*>(a));
    EXPECT_TRUE(copy == a);
    // Clearing the original must not touch the copy, which has its own block.
    a.Clear();
    EXPECT_EQ(Bytes(copy), "abc");
    EXPECT_FALSE(copy == a);
    a = copy;
    EXPECT_TRUE(a == copy);
    // Self-assignment must not wipe the block before its bytes are taken.
    a = a;
    EXPECT_EQ(Bytes(a), "abc");
    EXPECT_FALSE(a.IsAllZero());
    // Reset zeroes the bytes but keeps the size, whereas Clear leaves size 0 and no block.
    a.Reset();
    EXPECT_EQ(a.GetSize(), 3u);
    EXPECT_TRUE(a.IsAllZero());
    // A buffer without bytes counts as all zero.
    EXPECT_TRUE(CQZGDestructableBuffer().IsAllZero());
}

TEST(CQZGDestructableBufferResize, ReallocSizeRules) {
    CQZGCryptoKey key;
    char* block = key;
    // The 40 bytes fit the block the key starts with, so the pointer taken above stays good.
    key.Load(std::string(40, 'x').data(), 40);
    // With false the block is kept: the size drops to 8 and the other 32 bytes are zeroed.
    key.ReallocSize(8, false);
    EXPECT_EQ(static_cast<char*>(key), block);
    EXPECT_EQ(key.GetSize(), 8u);
    EXPECT_EQ(Bytes(key), "xxxxxxxx");
    EXPECT_TRUE(AllZero(block + 8, 32));
    key.ReallocSize(40, false);  // same capacity: the regained bytes are zero
    EXPECT_EQ(key.GetSize(), 40u);
    EXPECT_EQ(Bytes(key), "xxxxxxxx" + std::string(32, '\0'));

    CQZGDestructableBuffer grow("abc", 3);
    grow.ReallocSize(10, false);
    EXPECT_EQ(Bytes(grow), std::string("abc") + std::string(7, '\0'));
    grow.ReallocSize(2, true);
    EXPECT_EQ(Bytes(grow), "ab");
    // Size 0 gives up the block altogether, so the pointer becomes null.
    grow.ReallocSize(0, true);
    EXPECT_EQ(static_cast<char*>(grow), nullptr);
    EXPECT_EQ(grow.GetSize(), 0u);
    grow.ReallocSize(4, false);  // no block: a zero block
    EXPECT_EQ(Bytes(grow), std::string(4, '\0'));
}

TEST(CQZGDestructableBufferHex, SerializeUpperCaseAndAppend) {
    unsigned char const raw[] = {0x00, 0xAB, 0x7F};
    CQZGDestructableBuffer b(reinterpret_cast<char const*>(raw), 3);
    // Old text in the target shows that false replaces it, while true adds to what is there.
    destructablestring out("old");
    EXPECT_EQ(b.HexSerialize(out, false), 0);
    EXPECT_STREQ(out.Cstr(), "00AB7F");
    EXPECT_EQ(b.HexSerialize(out, true), 0);
    EXPECT_STREQ(out.Cstr(), "00AB7F00AB7F");
    CQZGDestructableBuffer empty;
    // An empty buffer without the append switch still empties the target instead of leaving the
    // earlier digits.
    EXPECT_EQ(empty.HexSerialize(out, false), 0);
    EXPECT_STREQ(out.Cstr(), "");
    std::vector<char> big(100, static_cast<char>(0xFE));  // the text leaves the inline buffer
    CQZGDestructableBuffer large(big.data(), 100);
    EXPECT_EQ(large.HexSerialize(out, false), 0);
    std::string expected;
    for (int i = 0; i < 100; ++i)
        expected += "FE";
    EXPECT_EQ(std::string(out.Cstr()), expected);
}

TEST(CQZGDestructableBufferHex, DeserializeEitherCaseWithOffset) {
    CQZGCryptoKey key;
    EXPECT_EQ(key.HexDeserialize(destructablestring("00ab7F"), 0), 0);
    EXPECT_EQ(key.GetSize(), 3u);
    EXPECT_EQ(Bytes(key), std::string("\x00\xAB\x7F", 3));
    // The offset counts characters, not bytes. The two skipped ones are not checked, so "zz" does
    // no harm.
    EXPECT_EQ(key.HexDeserialize(destructablestring("zz0aFf"), 2), 0);
    EXPECT_EQ(Bytes(key), std::string("\x0A\xFF", 2));
    // An offset equal to the text's length leaves nothing to read; that succeeds with size 0. Only
    // a larger offset is refused, as in the next test.
    EXPECT_EQ(key.HexDeserialize(destructablestring("0aFf"), 4), 0);
    EXPECT_EQ(key.GetSize(), 0u);
    // A buffer without a block takes its size from the text.
    CQZGDestructableBuffer empty;
    EXPECT_EQ(empty.HexDeserialize(destructablestring("0102"), 0), 0);
    EXPECT_EQ(Bytes(empty), std::string("\x01\x02", 2));
}

TEST(CQZGDestructableBufferHex, DeserializeRefusesWhatIsNotHexPairs) {
    // "0A1" fails for its odd length. The others are even, so the characters themselves must be
    // checked: a sign, a blank or a 0x prefix, which a strtol-style parser can accept, is not a
    // hex digit here.
    char const* const refused[] = {"0A1", "0G", "  ", "0x12", "-1", "1 2 "};
    for (char const* text : refused) {
        // A new key for each text, so the size of 40 and the zero bytes below show that a refused
        // text changed nothing.
        CQZGCryptoKey key;
        EXPECT_EQ(key.HexDeserialize(destructablestring(text), 0), -1) << text;
        EXPECT_EQ(key.GetSize(), 40u) << text;  // unchanged
        EXPECT_TRUE(key.IsAllZero()) << text;
    }
    CQZGDestructableBuffer b("ab", 2);
    EXPECT_EQ(b.HexDeserialize(destructablestring("00"), 3), -1);  // offset beyond the text
    EXPECT_EQ(Bytes(b), "ab");
}

TEST(CQZGDestructableBufferAccess, EmptyBufferIndexingIsInternalError) {
    CQZGDestructableBuffer empty;
    // Converting an empty buffer to a pointer is allowed and gives null, whereas indexing it
    // throws.
    EXPECT_EQ(static_cast<char*>(empty), nullptr);
    EXPECT_EQ(static_cast<unsigned char*>(empty), nullptr);
    try {
        (void)empty[0];
        FAIL() << "no exception";
    } catch (CQZGExceptionAssertion const& e) {
        EXPECT_STREQ(e.GetReason().Cstr(), "Destructable Buffer is 0 size.");
        EXPECT_STREQ(e.GetClassName().Cstr(), "P22CQZGDestructableBuffer");
    }
    // The long index picks the other overload, which must make the same check.
    EXPECT_THROW((void)empty[1L], CQZGExceptionAssertion);
    CQZGDestructableBuffer b("xyz", 3);
    // Indexing returns a pointer to the byte, not the byte, hence the dereference.
    EXPECT_EQ(*b[2], 'z');
    EXPECT_EQ(*b[1L], 'y');
    EXPECT_THROW(b.Load(nullptr, 2), CQZGExceptionAssertion);
}

TEST(CQZGCryptoKeyValue, SizesAndCopies) {
    CQZGCryptoKey key;
    EXPECT_EQ(key.GetSize(), 40u);
    EXPECT_TRUE(key.IsAllZero());
    EXPECT_EQ(CQZGCryptoKey(16).GetSize(), 16u);
    std::string bytes;
    for (int i = 0; i < 48; ++i)
        bytes += static_cast<char>('A' + i % 26);
    // This constructor is given no length and takes 40 bytes, so the source must hold at least
    // that many. Here it has 48, and the last 8 are ignored.
    CQZGCryptoKey fromBytes(bytes.data());
    EXPECT_EQ(Bytes(fromBytes), bytes.substr(0, 40));
    CQZGDestructableBuffer plain("abc", 3);
    // Built from a buffer, the key takes that buffer's size, so a key is not always 40 bytes long;
    // here it has 3.
    CQZGCryptoKey fromBuffer(plain);
    EXPECT_EQ(Bytes(fromBuffer), "abc");
    CQZGCryptoKey other;
    other = fromBuffer;
    EXPECT_TRUE(other == fromBuffer);
    CQZGCryptoKey copy(other);
    EXPECT_TRUE(copy == other);
}

}  // namespace
