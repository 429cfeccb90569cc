// The structure pattern over every class of the crypto and credential-file
// structures (copy, assignment, equality, Clear, holder ownership), the rules
// that differ per field type, and the diagnostic dump against texts written
// out by hand.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <type_traits>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGExceptionAssertion.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVServiceInParms.h"
#include "Nimbet/NimbetStructs/SQZGPasswordPolicy.h"
#include "Nimbet/NimbetStructs/SQZG_ag_CredFiles.h"
#include "Nimbet/NimbetStructs/SQZG_ag_Crypto.h"
#include "Nimbet/NimbetStructs/tests/StructsTestFixture.h"

namespace {

// Gives every field of a structure a value other than its constructor value,
// through the class's own descriptor table.
template <class M>
void Change(M& value) {
    if constexpr (std::is_base_of_v<SQZGBase, M>) {
        std::apply([&](auto const&... field) { (Change(value.*field.member), ...); }, M::Fields());
    } else if constexpr (std::is_same_v<M, bool>) {
        value = !value;
    } else if constexpr (std::is_arithmetic_v<M>) {
        value = static_cast<M>(value + 7);
    } else if constexpr (std::is_same_v<M, CQZGI18NString> ||
                         std::is_same_v<M, CQZGI18NDestructibleString>) {
        value.SetUTF8("changed \xC3\xA9", -2);
    } else if constexpr (std::is_same_v<M, CQZGBuffer>) {
        value.Set("\x01\x02", 2);
    } else if constexpr (std::is_same_v<M, CQZGDestructableBuffer>) {
        value.Load("\x01\x02", 2);
    } else {
        value = "changed";
    }
}

template <class T>
class SQZGStructContract : public StructsFixture {};

using AllStructures = ::testing::Types<
    SQZGLpKeyMaterial, SQZGConstKeyEncryptExParms, SQZGConstKeyDecryptExParms,
    SQZGBase64EncodeParms, SQZGBase64DecodeParms, SQZGCBCEncryptBySymmetricKeyParms,
    SQZGCBCDecryptBySymmetricKeyParms, SQZGVerifySignedFileParms, SQZGFileSignatureVerificationData,
    SQZGConstKeyEncryptExResult, SQZGConstKeyDecryptExResult, SQZGCBCEncryptBySymmetricKeyResult,
    SQZGCBCDecryptBySymmetricKeyResult, SQZGBase64EncodeResult, SQZGBase64DecodeResult,
    SQZGGenericResult, SQZGMintcardVerifiesParms, SQZGMintcardPasswordParms, SQZGMintcardTokenParms,
    SQZGMintcardPKIParms, SQZGMintcardProxyParms, SQZGMintcardParms, SQZGGetCertificateInfoParms,
    SQZGGetCredFileInfoParms, SQZGTestCredFileParms, SQZGCertificateInfo,
    SQZGCredFileInfoPasswordResult, SQZGCredFileInfoVerifiersResult, SQZGCredFileInfo,
    SQZGCredFileData, SQZGPasswordPolicy>;
TYPED_TEST_SUITE(SQZGStructContract, AllStructures);

TYPED_TEST(SQZGStructContract, CopiesAreEqualAndClearRestoresTheDefaults) {
    TypeParam const defaults;
    TypeParam changed;
    EXPECT_TRUE(changed == defaults);
    Change(changed);
    EXPECT_FALSE(changed == defaults);
    EXPECT_FALSE(defaults.Equals(&changed));

    TypeParam const copy(changed);
    EXPECT_TRUE(copy == changed);
    TypeParam assigned;
    assigned = changed;
    EXPECT_TRUE(assigned.Equals(&changed));
    assigned = *&assigned;
    EXPECT_TRUE(assigned == changed);

    changed.Clear();
    EXPECT_TRUE(changed == defaults);
    if constexpr (!std::is_same_v<TypeParam, SQZGGenericResult>) {
        SQZGGenericResult const other;
        EXPECT_FALSE(defaults.Equals(&other)) << "a structure of another class";
    }
}

TYPED_TEST(SQZGStructContract, EachFieldTakesPartInEquality) {
    // Change one field at a time, through the descriptor table.
    std::apply(
        [&](auto const&... field) {
            (
                [&] {
                    if ((field.flags & kSQZGNotCopied) != 0) {
                        return;
                    }
                    TypeParam one;
                    Change(one.*field.member);
                    EXPECT_FALSE(one == TypeParam()) << field.name;
                }(),
                ...);
        },
        TypeParam::Fields());
}

TYPED_TEST(SQZGStructContract, OnlyAnInputMadeByItsDefaultConstructorOwnsAHolder) {
    TypeParam const made;
    TypeParam const copy(made);
    constexpr bool input = std::is_base_of_v<SQZGStruct<TypeParam, SQZGInputKind>, TypeParam>;
    if constexpr (input) {
        ASSERT_NE(made.GetServiceInParms(), nullptr);
        EXPECT_EQ(made.GetServiceInParms()->GetPairsCount(), 0);
        EXPECT_EQ(made.GetMaxCacheEntries(), 1u);
        EXPECT_EQ(made.CheckValid(), 0);
        MuscleString dump;
        EXPECT_EQ(made.ToUTOutput(dump, nullptr), -1);
    } else {
        EXPECT_EQ(made.GetMaxCacheEntries(), 0u);
    }
    try {
        copy.GetServiceInParms();
        ADD_FAILURE() << "a copy owns no holder";
    } catch (CQZGExceptionAssertion const& e) {
        EXPECT_STREQ(e.GetReason().Cstr(), "m_pServiceInParms");
    }
    EXPECT_EQ(made.GetSplitIntegralValue(), -1);
    EXPECT_EQ(made.GetSplitIntegralSize(), 0);
    EXPECT_EQ(made.GetSplitProperty(), nullptr);
    EXPECT_FALSE(made.m_bCacheAnswer);
    EXPECT_FALSE(made.m_bUseCachedAnswer);
}

class SQZGStructs : public StructsFixture {
protected:
    static char const* CredFileTypeName(unsigned const& value) {
        static char const* const names[] = {
            "Password", "EnhancedPasswordMachine", "EnhancedPasswordUser", "PKI", "Token", "Proxy"};
        return value < 6 ? names[value] : nullptr;
    }
    static char const* ExternalAuthName(unsigned const& value) {
        static char const* const names[] = {"None", "Radius", "LDAP"};
        return value < 3 ? names[value] : nullptr;
    }
    void SetUp() override {
        StructsFixture::SetUp();
        SQZGRegisterEnumNames("CredFileTypes", CredFileTypeName);
        SQZGRegisterEnumNames("ExternalAuthenticationTypes", ExternalAuthName);
    }
    static std::string Dump(SQZGBase const& structure) {
        MuscleString text;
        std::uint64_t length = 0;
        EXPECT_EQ(structure.ToUTOutput(text, &length), 0);
        EXPECT_EQ(length, text.Length());
        return text.Cstr();
    }
};

std::string const kLine = "\t<!--" + std::string(92, '=') + "-->\n";

TEST_F(SQZGStructs, CaseRulesPerFieldType) {
    SQZGMintcardParms a;
    a.ProxyParms.ProxyAuthDomain = "Domain";
    a.PasswordParms.Username.SetUTF8("Admin", -2);
    a.VerifiesParms.ClientApp = "App";
    a.TokenParms.Pin = "Pin1";
    a.PasswordParms.Password.SetUTF8("Secret", -2);
    SQZGMintcardParms b(a);
    b.ProxyParms.ProxyAuthDomain = "DOMAIN";
    b.PasswordParms.Username.SetUTF8("ADMIN", -2);
    EXPECT_TRUE(a == b) << "case-insensitive names";
    struct {
        char const* what;
        void (*change)(SQZGMintcardParms&);
    } const unequal[] = {
        {"ClientApp case", [](SQZGMintcardParms& m) { m.VerifiesParms.ClientApp = "APP"; }},
        {"Pin case", [](SQZGMintcardParms& m) { m.TokenParms.Pin = "PIN1"; }},
        {"Password case",
         [](SQZGMintcardParms& m) { m.PasswordParms.Password.SetUTF8("SECRET", -2); }},
        {"bReturnCredFileData", [](SQZGMintcardParms& m) { m.bReturnCredFileData = true; }},
        {"CredFileVersion", [](SQZGMintcardParms& m) { m.CredFileVersion = 1; }},
    };
    for (auto const& c : unequal) {
        SQZGMintcardParms changed(a);
        c.change(changed);
        EXPECT_FALSE(a == changed) << c.what;
    }
    SQZGVerifySignedFileParms one;
    one.FirstFileName = "/tmp/A";
    SQZGVerifySignedFileParms two(one);
    two.FirstFileName = "/tmp/a";
    EXPECT_FALSE(one == two) << "file names compare exactly";
    SQZGConstKeyEncryptExParms keyA;
    SQZGConstKeyEncryptExParms keyB;
    keyB.KeyMaterial.Number = 1;
    EXPECT_FALSE(keyA == keyB);
}

TEST_F(SQZGStructs, DefaultsThatAreNotZero) {
    SQZGMintcardParms parms;
    EXPECT_EQ(parms.CredFileType, 0u);
    EXPECT_EQ(parms.CredFileVersion, 2);
    parms.CredFileVersion = 1;
    parms.CredFileType = 9;
    EXPECT_EQ(parms.CheckValid(), 0) << "the creation service refuses the kind";
    parms.Clear();
    EXPECT_EQ(parms.CredFileVersion, 2);
}

TEST_F(SQZGStructs, EmbeddedInputsOwnTheirHoldersInCopiesToo) {
    SQZGConstKeyEncryptExParms original;
    original.KeyMaterial.KeyMaterialText = std::string(3000, 'k').c_str();
    SQZGConstKeyEncryptExParms const copy(original);
    EXPECT_NE(copy.KeyMaterial.GetServiceInParms(), nullptr);
    EXPECT_EQ(copy.KeyMaterial.KeyMaterialText.Length(), 3000u);
    SQZGTestCredFileParms test;
    test.VerifiesParms.AlternateClientApp = "Second";
    SQZGTestCredFileParms const testCopy(test);
    EXPECT_STREQ(testCopy.VerifiesParms.AlternateClientApp.Cstr(), "Second");
}

TEST_F(SQZGStructs, ClearWipesSecretFieldsInPlace) {
    SQZGMintcardTokenParms token;
    token.Pin = "123456";
    token.Password = "TokenPassword";
    char const* pin = token.Pin.Cstr();
    token.Clear();
    EXPECT_EQ(token.Pin.Length(), 0u);
    EXPECT_EQ(token.Password.Length(), 0u);
    EXPECT_EQ(std::memcmp(pin, "\0\0\0\0\0\0", 6), 0) << "the inline storage is zeroed";
    SQZGMintcardTokenParms shorter;
    shorter.Pin = "ab";
    token.Pin = "123456";
    token = shorter;
    EXPECT_STREQ(token.Pin.Cstr(), "ab");
    EXPECT_EQ(std::memcmp(token.Pin.Cstr() + 2, "\0\0\0\0", 4), 0) << "no tail of the old PIN";
    SQZGBase64EncodeParms encode;
    encode.Data.Load("abc", 3);
    encode.Clear();
    EXPECT_EQ(encode.Data.GetSize(), 0u);
}

TEST_F(SQZGStructs, DumpOfResultsWithMaskedValues) {
    std::string const open = kLine + "\t<Output Name=\"";
    std::string const close = "\t\t</Fields>\n\t</Output>\n" + kLine;
    SQZGFileSignatureVerificationData signature;
    signature.SignerName = "A & B <x>";
    signature.SignatureTime = -1;
    SQZGBase64EncodeResult encoded;
    encoded.Base64EncodedData = "c2VjcmV0";
    SQZGConstKeyDecryptExResult decrypted;
    decrypted.DecryptedData.Load("secret", 6);
    SQZGCredFileData data;
    data.CredFile = "Username=admin\r\nPassword=ABCDEF\r\n";
    SQZGGenericResult generic;
    struct {
        SQZGBase const* structure;
        std::string text;
    } const cases[] = {
        {&signature,
         open +
             "FileSignatureVerificationData\">\n\t\t<Fields>\n"
             "\t\t\t<Field Name=\"SignerName\" Type=\"String\">A &amp; B &lt;x&gt;</Field>\n"
             "\t\t\t<Field Name=\"SignatureTime\" Type=\"int64\">-1</Field>\n" +
             close},
        {&encoded, open +
                       "Base64EncodeResult\">\n\t\t<Fields>\n"
                       "\t\t\t<Field Name=\"Base64EncodedData\" "
                       "Type=\"DestructableString\">...</Field>\n" +
                       close},
        {&decrypted, open +
                         "ConstKeyDecryptExResult\">\n\t\t<Fields>\n"
                         "\t\t\t<Field Name=\"DecryptedData\" Type=\"Buffer\">...</Field>\n" +
                         close},
        {&data, open +
                    "CredFileData\">\n\t\t<Fields>\n"
                    "\t\t\t<Field Name=\"CredFile\" Type=\"String\">...</Field>\n" +
                    close},
        {&generic, open +
                       "GenericResult\">\n\t\t<Fields>\n"
                       "\t\t\t<Field Name=\"dummy\" Type=\"int\">0</Field>\n" +
                       close},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(Dump(*c.structure), c.text);
    }
}

TEST_F(SQZGStructs, DumpOfCredFileInfoNestsItsParts) {
    SQZGCredFileInfo info;
    info.CredFileName = "/etc/keyward/app.cred";
    info.CredFileVersion = 2;
    info.CredFileType = 4;
    info.PasswordResult.Username.SetUTF8("Jos\xC3\xA9", -2);
    info.PasswordResult.bDisableSyncPasswordToDR = true;
    info.PasswordResult.ExternalAuth = 2;
    info.VerifiersResult.VerifiersFlags = 40;
    std::string const expected =
        kLine +
        "\t<Output Name=\"CredFileInfo\">\n"
        "\t\t<Fields>\n"
        "\t\t\t<Field Name=\"CredFileName\" Type=\"FSFileName\">/etc/keyward/app.cred</Field>\n"
        "\t\t\t<Field Name=\"CredFileVersion\" Type=\"int\">2</Field>\n"
        "\t\t\t<Field Name=\"CredFileType\" Type=\"CredFileTypes\">Token</Field>\n"
        "\t\t\t<Item Name=\"CredFileInfoPasswordResult\">\n"
        "\t\t\t\t<Fields>\n"
        "\t\t\t\t\t<Field Name=\"Username\" Type=\"UserNameI18N\">Jos\xC3\xA9</Field>\n"
        "\t\t\t\t\t<Field Name=\"bDisableSyncPasswordToDR\" Type=\"bool\">1</Field>\n"
        "\t\t\t\t\t<Field Name=\"ExternalAuth\" Type=\"ExternalAuthenticationTypes\">LDAP</Field>\n"
        "\t\t\t\t</Fields>\n"
        "\t\t\t</Item>\n"
        "\t\t\t<Item Name=\"CredFileInfoVerifiersResult\">\n"
        "\t\t\t\t<Fields>\n"
        "\t\t\t\t\t<Field Name=\"VerifiersFlags\" Type=\"long\">40</Field>\n"
        "\t\t\t\t</Fields>\n"
        "\t\t\t</Item>\n"
        "\t\t</Fields>\n"
        "\t</Output>\n" +
        kLine;
    EXPECT_EQ(Dump(info), expected);

    // The character form gives the same text, appended and cut to the capacity.
    char buffer[4096] = "prefix:";
    std::uint64_t length = 0;
    EXPECT_EQ(info.ToUTOutput(buffer, sizeof buffer, &length, 0, 0, true, false), 0);
    EXPECT_EQ(std::string(buffer), "prefix:" + expected);
    EXPECT_EQ(length, 7 + expected.size());
    char small[40] = "";
    info.ToUTOutput(small, sizeof small, &length, 0, 0, true, false);
    EXPECT_EQ(std::string(small), expected.substr(0, 39));
    EXPECT_EQ(length, 39u);
}

TEST_F(SQZGStructs, EnumerationValuesOutsideTheTableDumpEmpty) {
    SQZGCredFileInfo info;
    info.CredFileType = 7;
    info.PasswordResult.ExternalAuth = 5;
    std::string const text = Dump(info);
    EXPECT_NE(text.find("<Field Name=\"CredFileType\" Type=\"CredFileTypes\"></Field>"),
              std::string::npos);
    EXPECT_NE(text.find("Type=\"ExternalAuthenticationTypes\"></Field>"), std::string::npos);
    info.Clear();
    EXPECT_EQ(info.CredFileVersion, 0);
    EXPECT_TRUE(info.PasswordResult.Username.IsEmpty());
    EXPECT_EQ(info.VerifiersResult.VerifiersFlags, 0);
}

TEST_F(SQZGStructs, CredFileInfoComparesUserIgnoringCaseAndPathExactly) {
    SQZGCredFileInfo a;
    a.CredFileName = "/etc/A.cred";
    a.PasswordResult.Username.SetUTF8("admin", -2);
    SQZGCredFileInfo b(a);
    b.PasswordResult.Username.SetUTF8("ADMIN", -2);
    EXPECT_TRUE(a == b);
    b.CredFileName = "/etc/a.cred";
    EXPECT_FALSE(a == b);
}

}  // namespace
