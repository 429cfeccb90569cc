// The crypto services' start, FIPS switch, conversions and encryption forms.

#include "Nimbet/NimbetGenericPrivate/CQZGCryptoSvcs.h"

#include <gtest/gtest.h>

#include <string>

#include "Cryptolib/vqcrypto_constkey.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGBuffer.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGDestructableBuffer.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGExceptionAssertion.h"
#include "Nimbet/NimbetGenericPrivate/tests/CredFileTestKit.h"
#include "Nimbet/NimbetStructs/SQZG_ag_Crypto.h"

namespace {

using CryptoSvcs = CredFileFixture;

std::string Text(CQZGDestructableBuffer const& buffer) {
    return buffer.GetSize() > 0 ? std::string(static_cast<char*>(buffer)) : std::string();
}

SQZGKeyMaterialElement Element(char const* text) {
    SQZGKeyMaterialElement element{};
    std::snprintf(element.text, sizeof element.text, "%s", text);
    return element;
}

TEST_F(CryptoSvcs, StartsOutsideFipsAndRefusesToSwitchItOnWithoutAModule) {
    EXPECT_FALSE(CQZGCryptoSvcs::IsFIPSMode());
    // Debian ships no FIPS provider: the switch fails, the mode stays off.
    try {
        CQZGCryptoSvcs::SetFIPSMode(true);
        FAIL() << "FIPS mode switched on";
    } catch (CQZGExceptionAssertion const& e) {
        EXPECT_EQ(std::string(e.GetReason().Cstr())
                      .rfind("SetFIPSMode failed (Parameter: 1), "
                             "Reason: ",
                             0),
                  0u)
            << e.GetReason().Cstr();
    }
    EXPECT_FALSE(CQZGCryptoSvcs::IsFIPSMode());
    // A start that asks for FIPS mode fails and leaves no instance.
    CQZGCryptoSvcs::ReleaseInstance();
    CQZGCryptoSvcs::SetFIPSMode(true);
    try {
        CQZGCryptoSvcs::GetInstance();
        FAIL() << "started in FIPS mode";
    } catch (CQZGExceptionAssertion const& e) {
        EXPECT_EQ(std::string(e.GetReason().Cstr()).rfind("vqcrypto_init failed. Reason: ", 0), 0u);
    }
    CQZGCryptoSvcs::SetFIPSMode(false);
    EXPECT_NE(CQZGCryptoSvcs::GetInstance(), nullptr);
    EXPECT_EQ(CQZGCryptoSvcs::GetInstance()->GetSymKeySize(2), 32);
    EXPECT_NE(CQZGCryptoSvcs::GetRandGen(), nullptr);
}

TEST_F(CryptoSvcs, HexEncodeAndDecodeCheckSizesAndDigits) {
    CQZGCryptoSvcs* services = CQZGCryptoSvcs::GetInstance();
    char out[8] = {'x', 'x'};
    unsigned size = sizeof out;
    EXPECT_EQ(services->HexEncode("", 0, out, size), 0);
    EXPECT_EQ(size, 1u);
    EXPECT_EQ(out[0], '\0');
    unsigned char const bytes[] = {0x00, 0xAB, 0x7F};
    size = 6;  // one short of 2 x 3 + 1
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(services->HexEncode(bytes, 3, out, size), -1);
    EXPECT_EQ(size, 7u);
    EXPECT_EQ(out[0], 'x');
    EXPECT_TRUE(HasError("QZSGE011E"));
    size = 7;
    EXPECT_EQ(services->HexEncode(bytes, 3, out, size), 0);
    EXPECT_STREQ(out, "00AB7F");

    unsigned char decoded[4] = {};
    size = sizeof decoded;
    // An odd last digit is ignored.
    EXPECT_EQ(services->HexDecode("00ab7F1", 8, decoded, size), 0);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(decoded[1], 0xAB);
    size = sizeof decoded;
    EXPECT_EQ(services->HexDecode("0G", 3, decoded, size), -1);
    EXPECT_EQ(LastCode(), "QZSGE012E");
    size = 1;
    EXPECT_EQ(services->HexDecode("0011", 5, decoded, size), -1);
    EXPECT_EQ(size, 2u);
}

TEST_F(CryptoSvcs, KeyMaterialCountZeroIsTheConstantKey) {
    CQZGCryptoSvcs* services = CQZGCryptoSvcs::GetInstance();
    SQZGKeyMaterialElement const element = Element("ABCDEF0123");
    CQZGDestructableBuffer underConstant, underElement, plain;
    ASSERT_EQ(services->EncryptWithKeyMaterial("secret", 6, 2, nullptr, 0, underConstant), 0);
    ASSERT_EQ(services->EncryptBuffer("secret", 6, &element, 1, underElement), 0);
    // Independently: the library's constant key, and the element's text as key material.
    EXPECT_EQ(credkit::Open(Text(underConstant), {}), "secret");
    EXPECT_EQ(credkit::Open(Text(underElement), {"ABCDEF0123"}), "secret");
    EXPECT_EQ(
        services->DecryptWithKeyMaterial(Text(underConstant).c_str(), Text(underConstant).size(), 2,
                                         nullptr, 0, plain, true),
        0);
    EXPECT_EQ(Text(plain), "secret");
    EXPECT_LT(services->DecryptBuffer(Text(underConstant).c_str(), Text(underConstant).size(),
                                      &element, 1, plain, true),
              0);
    EXPECT_TRUE(HasError("QZSGE007E"));
    // A text sealed by hand under the element opens.
    std::string const sealed = credkit::Seal("hand made", {"ABCDEF0123"});
    EXPECT_EQ(services->DecryptBuffer(sealed.c_str(), sealed.size(), &element, 1, plain, true), 0);
    EXPECT_EQ(Text(plain), "hand made");
}

TEST_F(CryptoSvcs, LegacyConstantKeyTextsNeedTheLegacyDecryption) {
    CQZGCryptoSvcs* services = CQZGCryptoSvcs::GetInstance();
    std::string const legacy = credkit::Seal("old secret", {}, 3);
    CQZGDestructableBuffer plain;
    EXPECT_NE(services->ConstDecryptBuffer(legacy.c_str(), legacy.size(), plain), 0);
    ASSERT_EQ(services->ConstDecryptLegacy(legacy.c_str(), legacy.size(), plain), 0);
    EXPECT_EQ(Text(plain), "old secret");
    CQZGDestructableBuffer sealed;
    ASSERT_EQ(services->ConstEncryptBuffer("now", 3, sealed), 0);
    EXPECT_EQ(credkit::Open(Text(sealed), {}), "now");
}

TEST_F(CryptoSvcs, StructureFormsRoundTrip) {
    CQZGCryptoSvcs* services = CQZGCryptoSvcs::GetInstance();
    SQZGConstKeyEncryptExParms encrypt;
    encrypt.Data.Load("payload", 7);
    encrypt.KeyMaterial.KeyMaterialText = "material";
    encrypt.KeyMaterialCount = 1;
    SQZGConstKeyEncryptExResult encrypted;
    ASSERT_EQ(services->ConstKeyEncryptEx(encrypt, encrypted), 0);
    EXPECT_EQ(credkit::Open(encrypted.EncryptedData.Cstr(), {"material"}), "payload");
    SQZGConstKeyDecryptExParms decrypt;
    decrypt.EncryptedData = encrypted.EncryptedData;
    decrypt.KeyMaterial.KeyMaterialText = "material";
    decrypt.KeyMaterialCount = 1;
    SQZGConstKeyDecryptExResult decrypted;
    ASSERT_EQ(services->ConstKeyDecryptEx(decrypt, decrypted), 0);
    EXPECT_EQ(
        std::string(static_cast<char*>(decrypted.DecryptedData), decrypted.DecryptedData.GetSize()),
        "payload");

    SQZGBase64EncodeParms toBase64;
    toBase64.Data.Load("\x01\x02\x03\xFF", 4);
    SQZGBase64EncodeResult base64;
    ASSERT_EQ(services->Base64Encode(toBase64, base64), 0);
    EXPECT_STREQ(base64.Base64EncodedData.Cstr(), "AQID/w==");
    SQZGBase64DecodeParms fromBase64;
    fromBase64.Base64EncodedData = "AQID/w==";
    SQZGBase64DecodeResult bytes;
    ASSERT_EQ(services->Base64Decode(fromBase64, bytes), 0);
    // Each "=" stands for a zero byte.
    ASSERT_EQ(bytes.DecodedBuffer.GetSize(), 6u);
    EXPECT_EQ(std::memcmp(static_cast<char*>(bytes.DecodedBuffer), "\x01\x02\x03\xFF\0\0", 6), 0);
}

TEST_F(CryptoSvcs, CbcUnderACallerKeyChecksTheKeyAndTheHex) {
    CQZGCryptoSvcs* services = CQZGCryptoSvcs::GetInstance();
    CQZGBuffer key;
    key.Set("0123456789abcdef0123456789abcdef", 32);
    CQZGBuffer data;
    data.Set("twenty bytes of data", 20);
    MuscleString hex;
    ASSERT_EQ(services->EncryptBySymmetricKeyToHex(data, key, 2, hex), 0);
    // The chaining value and two blocks, as upper-case hex.
    EXPECT_EQ(hex.Length(), 2u * 48);
    EXPECT_TRUE(hex.IsContainOnly(MuscleString("0123456789ABCDEF")));
    CQZGBuffer back;
    ASSERT_EQ(services->DecryptBySymmetricKeyFromHex(hex, key, 2, back), 0);
    EXPECT_EQ(std::string(back.Data(), back.Size()), "twenty bytes of data");
    MuscleString broken(hex);
    broken[3] = 'x';
    EXPECT_EQ(services->DecryptBySymmetricKeyFromHex(broken, key, 2, back), -1);
    // A key shorter than the algorithm's is refused, never read past.
    CQZGBuffer shortKey;
    shortKey.Set("short", 5);
    EXPECT_EQ(services->EncryptBySymmetricKeyToHex(data, shortKey, 2, hex), -1);
    SQZGCBCEncryptBySymmetricKeyParms parms;
    parms.Data.Load("x", 1);
    parms.Key.Load("0123456789abcdef", 16);
    parms.AlgorithmID = 1;
    SQZGCBCEncryptBySymmetricKeyResult result;
    ASSERT_EQ(services->CBCEncryptBySymmetricKey(parms, result), 0);
    EXPECT_EQ(result.EncryptedData.Size(), 32u);
}

TEST_F(CryptoSvcs, OperatingSystemProtectionAlwaysFailsHere) {
    CQZGCryptoSvcs* services = CQZGCryptoSvcs::GetInstance();
    CQZGDestructableBuffer data("abc", 3), entropy("e", 1), out;
    try {
        services->ProtectBuffer(data, entropy, out, true);
        FAIL();
    } catch (CQZGExceptionAssertion const& e) {
        EXPECT_EQ(std::string(e.GetReason().Cstr()).rfind("ProtectBuffer failed (Code: ", 0), 0u);
    }
    EXPECT_THROW(services->UnprotectBuffer(data, entropy, out, false), CQZGExceptionAssertion);
}

TEST_F(CryptoSvcs, InitialSessionKeyNeedsAKeyFileAndATicketThatLinuxLacks) {
    CQZGCryptoSvcs* services = CQZGCryptoSvcs::GetInstance();
    CQZGDestructableBuffer sessionKey;
    CQZGBuffer ticket;
    EXPECT_LT(services->GenerateInitialSessionKey(Path("missing.key").c_str(), "", 1000, sessionKey,
                                                  ticket),
              0);
    EXPECT_EQ(LastCode(), "QZSGS032E");
    EXPECT_NE(LastError().find("Code: 1020"), std::string::npos) << LastError();
}

}  // namespace
