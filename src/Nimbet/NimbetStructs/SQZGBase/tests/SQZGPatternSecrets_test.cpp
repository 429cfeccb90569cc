// The pattern's tokens (constant-time equality, a token released by Clear, a
// session token's token and key) and an embedded structure read from its
// container's record.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVOutputTableRecord.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVaultProtocol.h"
#include "Nimbet/NimbetStructs/SQZGBase/SQZGStructPattern.h"

namespace {

// A record that carries an embedded block's text among its own fields: a
// number, the block's text (Unicode from 7.00, narrow from 4.60), four bytes
// from 3.10 and a number from 9.80.
constexpr char kOuterRecordName[] = "TestOuterOutput";
constexpr QZVOutputFieldRow kOuterRows[] = {
    QZVField<QZVOutputFieldBaseType<std::int32_t, &VERSION_3_10, false>>("Id"),
    QZVField<QZVOutputFieldI18NString<6, &VERSION_7_00>>("Inner"),
    QZVFormOf<QZVOutputFieldCharArrayReferenceToI18NString<6, &VERSION_4_60>>("Inner_4_60",
                                                                              "Inner"),
    QZVField<QZVOutputFieldBaseTypeArray<unsigned char, 4, &VERSION_3_10>>("Print"),
    QZVField<QZVOutputFieldBaseType<std::int32_t, &VERSION_9_80, false>>("Late"),
};
constexpr std::span<QZVOutputFieldRow const> kOuterParts[] = {kOuterRows};
QZVOutputRecordTable const kOuterTable{kOuterParts};
using TestOuterOutputNG = QZVOutputTableRecord<92, kOuterRecordName, kOuterTable>;

struct SQZGTestInner : SQZGStruct<SQZGTestInner, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGTestInner)
    SQZG_I18N_EXPOSED(UserPersonalDetails)
    static constexpr char kDumpName[] = "TestInner";
    static constexpr auto Fields() {
        return std::make_tuple(SQZG_PAIR_ROW(SQZGTestInner, Inner, "I18NString"));
    }
    static constexpr auto Reads() {
        return std::make_tuple(SQZG_READ_PAIR(SQZGTestInner, Inner, "Inner", 6));
    }
    SQZG_PAIR(Stringic, Inner)
};

struct SQZGTestOuter : SQZGStruct<SQZGTestOuter, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGTestOuter)
    SQZG_I18N_EXPOSED(UserDetails)
    static constexpr char kDumpName[] = "TestOuter";
    using OutputRecord = TestOuterOutputNG;
    static constexpr auto Fields() {
        using S = SQZGTestOuter;
        return std::make_tuple(
            SQZGField("Id", &S::Id, "int"), SQZGField("Block", &S::Block, ""),
            SQZGField("Print", &S::Print, "DestructableBuffer"), SQZGField("Late", &S::Late, "int"),
            SQZGField("Token", &S::Token, "Token"), SQZGField("Session", &S::Session, "Token"));
    }
    static constexpr auto Reads() {
        using S = SQZGTestOuter;
        return std::make_tuple(SQZGRead("Id", &S::Id), SQZGReadNested(&S::Block),
                               SQZGReadBytes("Print", &S::Print, 4), SQZGRead("Late", &S::Late));
    }
    std::int32_t Id = 0;
    SQZGTestInner Block;
    CQZGDestructableBuffer Print;
    std::int32_t Late = 0;
    CQZGToken Token;
    CQZGSessionToken Session;
};

class SQZGPatternSecrets : public ::testing::Test {
protected:
    void SetUp() override {
        SQZGI18NGlobal settings;
        settings.m_strCodepageName = "UTF-8";
        CQZGI18NString::s_I18NGlobal = settings;
        CQZGI18NString::Init(settings);
        QZVaultProtocol::Init(0);
        g_ThreadError.GetRef().ClearError();
    }
    void TearDown() override {
        SQZGSetAllI18NExposed(true);
        if (CQZGI18NString::s_bInitialized) {
            CQZGI18NString::Term();
        }
        CQZGI18NString::s_I18NGlobal = SQZGI18NGlobal();
    }
    static std::string Host32(std::int32_t value) {
        return std::string(reinterpret_cast<char*>(&value), 4);
    }
};

TEST_F(SQZGPatternSecrets, TokensCompareByTheirBytesAndClearReleasesThem) {
    SQZGTestOuter a;
    SQZGTestOuter b;
    EXPECT_EQ(a.Token.GetSize(), 8u) << "eight zero bytes";
    EXPECT_TRUE(a == b);
    b.Token = CQZGToken("\x01\x02\x03\x04\x05\x06\x07\x08");
    EXPECT_FALSE(a == b);
    a.Token = b.Token;
    EXPECT_TRUE(a == b);
    CQZGDestructableBuffer longer("\x01\x02\x03\x04\x05\x06\x07\x08\x09", 9);
    a.Token = longer;
    EXPECT_FALSE(a == b) << "another length";

    b.Clear();
    EXPECT_EQ(b.Token.GetSize(), 0u) << "released";
    SQZGTestOuter const fresh;
    EXPECT_FALSE(b == fresh) << "a released token differs from eight zero bytes";

    SQZGTestOuter c;
    SQZGTestOuter d;
    c.Session.SetToken(CQZGToken("abcdefgh"));
    EXPECT_FALSE(c == d) << "a token against none";
    d.Session.SetToken(CQZGToken("abcdefgh"));
    EXPECT_TRUE(c == d);
    d.Session.SetKey(nullptr);
    EXPECT_FALSE(c == d) << "a key against none";
    SQZGTestOuter const copy(c);
    EXPECT_TRUE(copy == c);
    ASSERT_NE(copy.Session.GetToken(), nullptr);
    EXPECT_NE(copy.Session.GetToken(), c.Session.GetToken()) << "a copy owns its token";
    c.Clear();
    EXPECT_EQ(c.Session.GetToken(), nullptr) << "Clear gives the default: no token";

    MuscleString dump;
    std::uint64_t length = 0;
    copy.ToUTOutput(dump, &length, 0, 0, false, false);
    EXPECT_NE(std::string(dump.Cstr()).find("<Field Name=\"Session\" Type=\"Token\">...</Field>"),
              std::string::npos);
    EXPECT_EQ(std::string(dump.Cstr()).find("abcdefgh"), std::string::npos);
}

TEST_F(SQZGPatternSecrets, EmbeddedStructureAndBytesFromTheContainersRecord) {
    SQZGI18NExposedFlag(ESQZGI18NClass::UserPersonalDetails).store(false);
    SQZGI18NExposedFlag(ESQZGI18NClass::UserDetails).store(true);
    struct {
        char const* what;
        BINVERSIONINFO const* peer;
        std::string host;
        char const* inner;
        std::int32_t late;
    } const cases[] = {
        {"9.80", &VERSION_9_80,
         Host32(7) + std::string("\0", 1) + std::string("\xDE\xAD\xBE\xEF", 4) + Host32(-5), "",
         -5},
        {"5.50: the narrow form, cut on the embedded structure's switch", &VERSION_5_50,
         Host32(7) + std::string("blocks\0", 7) + std::string("\xDE\xAD\xBE\xEF", 4), "blocks", 0},
    };
    for (auto const& c : cases) {
        std::string const bytes = c.host + "next";
        SQZGTestOuter outer;
        outer.Block.Inner = "old";
        char const* cursor = bytes.data();
        EXPECT_EQ(outer.ReadFromOutputRecord(c.peer, cursor, bytes.data() + bytes.size()), 0);
        EXPECT_EQ(cursor - bytes.data(), static_cast<long>(c.host.size())) << c.what;
        EXPECT_EQ(outer.Id, 7) << c.what;
        EXPECT_STREQ(outer.Block.Inner.Cstr(), c.inner) << c.what;
        EXPECT_TRUE(outer.Block.InnerI18N.IsEmpty()) << c.what;
        ASSERT_EQ(outer.Print.GetSize(), 4u) << c.what;
        EXPECT_EQ(std::memcmp(static_cast<char const*>(outer.Print), "\xDE\xAD\xBE\xEF", 4), 0);
        EXPECT_EQ(outer.Late, c.late) << c.what;
    }

    // 3.00: nothing travels; the buffer is emptied, not left as it was.
    SQZGTestOuter outer;
    outer.Print.Load("\x01\x02", 2);
    BINVERSIONINFO const old{3, 0, 0, 0};
    char const* cursor = "";
    outer.ReadFromOutputRecord(&old, cursor, cursor);
    EXPECT_EQ(outer.Print.GetSize(), 0u);
}

}  // namespace
