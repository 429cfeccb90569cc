// The session key and token generators.

#include "Nimbet/NimbetGenericPrivate/CQZGCryptoKeyGen.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGBuffer.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/destructablestring.h"
#include "Nimbet/NimbetGenericPrivate/CQZGTokenGen.h"
#include "Nimbet/NimbetGenericPrivate/tests/CredFileTestKit.h"

namespace {

using KeyGen = CredFileFixture;

TEST_F(KeyGen, GeneratesEncodesAndRestoresTheKey) {
    CQZGCryptoKeyGen key;
    CQZGDestructableBuffer const plain("0123456789abcdef0123456789abcdef", 32);
    CQZGBuffer encrypted;
    // No key yet: the communication block cannot be encrypted.
    EXPECT_LT(key.Encrypt(plain, encrypted), 0);
    EXPECT_EQ(LastCode(), "QZSGE003E");
    EXPECT_EQ(encrypted.Size(), 0u);

    ASSERT_EQ(key.Generate(), 0);
    EXPECT_EQ(key.GetSize(), 40u);  // algorithm, 32 key bytes, 4 zero bytes
    EXPECT_EQ(std::memcmp(static_cast<char*>(key), "\0\0\0\2", 4), 0);
    ASSERT_EQ(key.Encrypt(plain, encrypted), 0);
    EXPECT_EQ(encrypted.Size(), 32u);

    destructablestring hex;
    ASSERT_EQ(key.HexSerialize(hex, false), 0);
    CQZGCryptoKeyGen restored;
    ASSERT_EQ(restored.HexDeserialize(hex, 0), 0);
    // The key now lives only in the handle.
    EXPECT_TRUE(restored.IsAllZero());
    CQZGDestructableBuffer decrypted;
    ASSERT_EQ(restored.Decrypt(encrypted, decrypted), 0);
    EXPECT_EQ(std::memcmp(static_cast<char*>(decrypted), static_cast<char*>(plain), 32), 0);
    destructablestring again;
    ASSERT_EQ(restored.HexSerialize(again, false), 0);
    EXPECT_STREQ(again.Cstr(), hex.Cstr());

    destructablestring bad("not hex");
    EXPECT_EQ(restored.HexDeserialize(bad, 0), -1);
}

TEST_F(KeyGen, KeyFromTextIsRepeatable) {
    CQZGCryptoKeyGen first, second;
    ASSERT_EQ(first.Generate(MuscleString("shared text")), 0);
    ASSERT_EQ(second.Generate(MuscleString("shared text")), 0);
    EXPECT_TRUE(static_cast<CQZGDestructableBuffer&>(first) ==
                static_cast<CQZGDestructableBuffer&>(second));
    // The encoded form restores the same key.
    CQZGCryptoKeyGen copy(static_cast<CQZGDestructableBuffer&>(first));
    EXPECT_TRUE(copy.HasKey());

    // The key is the text's: another text (one letter apart) gives another
    // key, and what one text's key sealed the other's does not open.
    CQZGCryptoKeyGen other;
    ASSERT_EQ(other.Generate(MuscleString("shared texT")), 0);
    EXPECT_FALSE(static_cast<CQZGDestructableBuffer&>(first) ==
                 static_cast<CQZGDestructableBuffer&>(other));
    CQZGDestructableBuffer const plain("sealed under the shared text....", 32);
    CQZGBuffer encrypted;
    ASSERT_EQ(first.Encrypt(plain, encrypted), 0);
    CQZGDestructableBuffer opened;
    ASSERT_EQ(second.Decrypt(encrypted, opened), 0);
    EXPECT_TRUE(opened == plain);
    CQZGDestructableBuffer wrong;
    EXPECT_TRUE(other.Decrypt(encrypted, wrong) != 0 || !(wrong == plain));
}

TEST_F(KeyGen, TokensAreDrawn) {
    CQZGTokenGen token;
    EXPECT_EQ(token.GetValue(), 0u);
    ASSERT_EQ(token.Generate(), 0);
    CQZGTokenGen other;
    ASSERT_EQ(other.Generate(), 0);
    EXPECT_NE(token.GetValue(), other.GetValue());
}

}  // namespace
