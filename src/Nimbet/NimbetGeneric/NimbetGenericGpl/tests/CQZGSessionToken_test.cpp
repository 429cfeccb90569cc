#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGSessionToken.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessages.h"

namespace {

long Number(char const* code) {
    return CQZGMessages::GetCode(MuscleString(code));
}

CQZGDestructableBuffer Bytes(char const* bytes, unsigned long n) {
    return CQZGDestructableBuffer(bytes, n);
}

TEST(CQZGSessionTokenTest, TextFormRoundTrips) {
    CQZGDestructableBuffer const key = Bytes("\xA1\x1B\x2C\xD3", 4);
    CQZGSessionToken session(Bytes("\x01\x02\x03\x04\x05\x06\x07\xFE", 8), &key);
    destructablestring text("left over");
    ASSERT_EQ(session.Serialize(text), 0);
    EXPECT_STREQ(text.Cstr(), "01020304050607FEXA11B2CD3");

    CQZGSessionToken attached;
    ASSERT_EQ(attached.Deserialize(text), 0);
    EXPECT_TRUE(attached == session);
    CQZGDestructableBuffer out;
    ASSERT_EQ(attached.GetKey(out), 0);
    EXPECT_TRUE(out == key);

    CQZGSessionToken lower;
    ASSERT_EQ(lower.Deserialize(destructablestring("01020304050607feXa11b2cd3")), 0);
    EXPECT_TRUE(lower == session);

    CQZGSessionToken fromTexts(destructablestring("01020304050607FE"),
                               destructablestring("A11B2CD3"));
    EXPECT_TRUE(fromTexts == session);
}

TEST(CQZGSessionTokenTest, DeserializeAcceptsOnlyTheExactForm) {
    char const* const refused[] = {
        "X12345678",                // X first
        "0102030405060708",         // no X
        "ABCDX1234",                // a 2-byte token
        "010203040506070809X1234",  // a 9-byte token
        "0102030405060708X",        // no key
        "0102030405060708X123",     // odd number of key digits
        "01020304050607G8X1234",    // not hex in the token
        "0102030405060708X12 4",    // not hex in the key
        "0102030405060708X12X4",    // a second X
    };
    CQZGDestructableBuffer const key = Bytes("\x55\x66", 2);
    CQZGSessionToken session(Bytes("\x11\x12\x13\x14\x15\x16\x17\x18", 8), &key);
    CQZGSessionToken const before(session);
    for (char const* text : refused) {
        SCOPED_TRACE(text);
        g_ThreadError.GetRef().ClearError();
        EXPECT_EQ(session.Deserialize(destructablestring(text)), -1);
        EXPECT_EQ(g_ThreadError.GetRef().GetLastErrorCode(), Number("QZSGG006E"));
        EXPECT_TRUE(session == before);
    }
    CQZGSessionToken fresh;
    EXPECT_EQ(fresh.Deserialize(destructablestring("ABCDX1234")), -1);
    ASSERT_NE(fresh.GetToken(), nullptr);  // made, 8 zero bytes
    EXPECT_EQ(fresh.GetToken()->GetSize(), 8u);
    EXPECT_EQ(fresh.GetToken()->GetValue(), 0u);
}

TEST(CQZGSessionTokenTest, EqualityKeysAndTokens) {
    CQZGSessionToken a, b;
    EXPECT_TRUE(a == b);  // no tokens, equal default keys
    a.SetToken(Bytes("\x01\x00\x00\x00\x00\x00\x00\x00", 8));
    EXPECT_FALSE(a == b);
    b.SetToken(Bytes("\x01\x00\x00\x00\x00\x00\x00\x00", 8));
    EXPECT_TRUE(a == b);
    CQZGSessionToken copy(a);
    EXPECT_TRUE(copy == a);
    b = b;
    EXPECT_TRUE(b == a);

    CQZGDestructableBuffer out = Bytes("keep", 4);
    a.SetKey(nullptr);
    EXPECT_EQ(a.GetKey(out), -1);
    EXPECT_TRUE(out == Bytes("keep", 4));
    EXPECT_FALSE(a == b);
    destructablestring text;
    EXPECT_EQ(a.Serialize(text), Number("QZSGG005E"));
    CQZGSessionToken noToken;
    EXPECT_EQ(noToken.Serialize(text), Number("QZSGG005E"));
    ASSERT_EQ(b.GetKey(out), 0);
    EXPECT_EQ(out.GetSize(), 40u);
    EXPECT_TRUE(out.IsAllZero());
}

TEST(CQZGSessionTokenTest, TokenValueNeverReadsPastItsBytes) {
    char const bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    CQZGToken token(bytes);
    uint64_t expected = 0;
    std::memcpy(&expected, bytes, 8);
    EXPECT_EQ(token.GetValue(), expected);
    token = Bytes("\x09\x0A", 2);
    uint16_t two = 0;
    std::memcpy(&two, "\x09\x0A", 2);
    EXPECT_EQ(token.GetValue(), two);
    EXPECT_EQ(CQZGToken().GetValue(), 0u);
}

}  // namespace
