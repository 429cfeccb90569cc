// A password travels through the layers as the daemon carries one: read into
// a destructablestring, held as a Unicode destructible string, sealed under a
// session key and under the built-in key, unsealed again, then wiped. Every
// log of every layer goes to one log file in a private folder while this
// happens, failures included (a changed seal, a password with a byte that is
// not UTF-8); no file there may hold the password, its hex form or a piece
// of it, and the error stack may not either.

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <openssl/crypto.h>

#include "Cryptolib/vqcrypto_constkey.h"
#include "Cryptolib/vqcrypto_init.h"
#include "Cryptolib/vqcrypto_status.h"
#include "Cryptolib/vqcrypto_symseal.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogger.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogsMgr.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGenGplLogger.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/destructablestring.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NDestructibleString.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NStringException.h"
#include "QZXML/CQZXMLDomDocument.h"
#include "QZXML/CQZXMLException.h"
#include "QZXML/CQZXMLLib.h"
#include "SystemTestSupport.h"

namespace {

// 88 bytes of UTF-8 (longer than a string's inline buffer, so it lives on
// the heap) with two-byte and three-byte characters: "Pässwörd-€-...".
char const kPassword[] =
    "P\xC3\xA4sswo\xCC\x88rd-\xE2\x82\xAC-correct-horse-battery-staple-"
    "0123456789-abcdefghijklmnopqrstuvwxyz-\xE6\x9D\xB1";
// A session key as the daemon would hold it (AES-256).
unsigned char const kSessionKey[32] = {
    0x60, 0x3d, 0xeb, 0x10, 0x15, 0xca, 0x71, 0xbe, 0x2b, 0x73, 0xae, 0xf0, 0x85, 0x7d, 0x77, 0x81,
    0x1f, 0x35, 0x2c, 0x07, 0x3b, 0x61, 0x08, 0xd7, 0x2d, 0x98, 0x10, 0xa3, 0x09, 0x14, 0xdf, 0xf4};

std::string Hex(std::string const& bytes) {
    static char const digits[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

bool Contains(std::string const& haystack, std::string const& needle) {
    return haystack.find(needle) != std::string::npos;
}

// Every piece of the password that must never be found in a log: the whole
// text, its hex form (either case), and each 12-byte window of it.
std::vector<std::string> Fragments() {
    std::string const password = kPassword;
    std::vector<std::string> pieces{password, Hex(password)};
    std::string lower = Hex(password);
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    pieces.push_back(lower);
    for (size_t at = 0; at + 12 <= password.size(); at += 6)
        pieces.push_back(password.substr(at, 12));
    return pieces;
}

int CryptoLogToManager(char const* text) {
    return CQZGLogsMgr::GetInstance()->Write(~0ul, MuscleString(text));
}

class SystemSecretTravelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { SystemStartUnicodeLayer(); }
    void SetUp() override {
        SQZGLogRetentionParms retention;
        retention.m_bChangeLogsInInit = false;
        m_log = std::make_unique<CQZGLogger>(
            retention, nullptr, CQZGUnixFSFileName(m_folder.Path().c_str()),
            CQZGUnixFSFileName("trace.log"), CQZGUnixFSFileName("./old"),
            CQZGLogger::COL_DATE_US | CQZGLogger::COL_PID_TID | CQZGLogger::COL_CLASS |
                CQZGLogger::COL_LOCATION,
            MuscleString(), 0);
        CQZGLogsMgr* logs = CQZGLogsMgr::GetInstance();
        ASSERT_EQ(0, logs->RegisterLog(m_log.get(), ~0ul, eNimbetLogDaemon));
        logs->SetLogCategory(1);
        // Every category of the generic layer's component logger (thread
        // pool, Unicode strings, OS objects) into the file as well.
        std::map<unsigned int, unsigned int> all;
        for (unsigned bit = 1; bit <= CQZGenGplLogger::LC_OSO_TRACE; bit <<= 1)
            all[bit] = 0x2;
        CQZGenGplLogger::Instance()->InitLogger(&CQZGLogsMgr::NimbetDefaultLogWrite, all, "Nimb",
                                                "GenGpl");
        vqcrypto_set_log_func(&CryptoLogToManager, 0);
        g_ThreadError.GetRef().ClearError();
    }
    void TearDown() override {
        vqcrypto_set_log_func(nullptr, 0);
        CQZGenGplLogger::Instance()->ResetLogger();
        CQZGLogsMgr* logs = CQZGLogsMgr::GetInstance();
        logs->UnRegisterLog(m_log.get());
        logs->SetLogCategory(0);
        m_log->CloseLog();
        g_ThreadError.GetRef().ClearError();
    }
    // Closes the log so that everything written is in the file.
    std::string LogText() {
        m_log->CloseLog();
        return SystemTempFolder::Read(m_folder.File("trace.log"));
    }

    SystemTempFolder m_folder;
    SystemCryptoLibrary m_crypto;
    CQZXMLLib m_xml{true};
    std::unique_ptr<CQZGLogger> m_log;
};

TEST_F(SystemSecretTravelTest, PasswordIsSealedUnsealedWipedAndNeverLogged) {
    std::string const password = kPassword;
    CQZGLogsMgr* logs = CQZGLogsMgr::GetInstance();
    logs->Write(0x2, "password handling starts");

    // Read into a destructablestring; the heap block it leaves is zero.
    destructablestring read(kPassword);
    ASSERT_EQ(password.size(), read.Length());
    char const* readBlock = read.Cstr();

    // Held as Unicode text, with the bytes as read kept beside it.
    CQZGI18NDestructibleString secret(I18N_ENCODING_UTF8, read.Cstr());
    secret.SetNarrowCopy(read.Cstr());
    read.Clear();
    EXPECT_EQ(0u, read.Length());
    EXPECT_EQ(std::string(password.size(), '\0'), std::string(readBlock, password.size()));
    EXPECT_EQ(password, secret.GetUTF8());
    ASSERT_NE(nullptr, secret.GetNarrowCopy());
    EXPECT_EQ(password, secret.GetNarrowCopy());
    EXPECT_TRUE(secret.GetText().IsDestructibleString());
    // "Pa\u0308sswo\u0308rd-\u20ac-": 12 code points (one combining mark), then
    // 67 ASCII ones and one ideograph.
    EXPECT_EQ(12 + 67 + 1, secret.GetCodePointCount());

    // Sealed under the session key; the sealed bytes do not show it.
    vqcrypto_symseal_handle* seal = nullptr;
    ASSERT_EQ(VQCRYPTO_OK, vqcrypto_symseal_create_handle_from_key_material(
                               2, sizeof kSessionKey, kSessionKey, 1, 1, 0, &seal));
    std::vector<unsigned char> sealed(password.size() + 128);
    unsigned sealedLen = 0;
    ASSERT_EQ(VQCRYPTO_OK, vqcrypto_symseal_message(
                               seal, static_cast<unsigned>(password.size()), secret.GetUTF8(),
                               static_cast<unsigned>(sealed.size()), &sealedLen, sealed.data()));
    sealed.resize(sealedLen);
    std::string const sealedText(sealed.begin(), sealed.end());
    EXPECT_FALSE(Contains(sealedText, password.substr(0, 12)));

    // Unsealed into a destructible string again.
    std::vector<char> plain(sealed.size(), 'x');
    unsigned plainLen = 0;
    ASSERT_EQ(VQCRYPTO_OK, vqcrypto_symunseal_message(seal, sealedLen, sealed.data(),
                                                      static_cast<unsigned>(plain.size()),
                                                      &plainLen, plain.data()));
    // The UTF-8 setters read up to the NUL whatever length they are given.
    ASSERT_LT(plainLen, plain.size());
    plain[plainLen] = '\0';
    CQZGI18NDestructibleString back;
    back.SetUTF8(plain.data(), static_cast<int>(plainLen));
    OPENSSL_cleanse(plain.data(), plain.size());
    EXPECT_TRUE(back == secret);

    // A changed seal is refused and the output is left as it was.
    std::vector<unsigned char> changed = sealed;
    changed[sealedLen / 2] ^= 0x01;
    std::fill(plain.begin(), plain.end(), 'x');
    EXPECT_EQ(
        VQCRYPTO_ERR_DIGEST_MISMATCH,
        vqcrypto_symunseal_message(seal, sealedLen, changed.data(),
                                   static_cast<unsigned>(plain.size()), &plainLen, plain.data()));
    EXPECT_EQ(std::string(plain.size(), 'x'), std::string(plain.begin(), plain.end()));
    g_ThreadError.GetRef().SetError("QZSCU050E", "the sealed password did not verify",
                                    static_cast<int>(VQCRYPTO_ERR_DIGEST_MISMATCH));
    vqcrypto_symseal_destroy_handle(&seal);
    EXPECT_EQ(nullptr, seal);

    // The same under the built-in key, as the stored form; the hex text is
    // of the seal, not of the password.
    char hex[512];
    unsigned hexLen = 0;
    ASSERT_EQ(0, ConstEncrypt(back.GetUTF8(), static_cast<int>(std::strlen(back.GetUTF8())),
                              sizeof hex, 2, hex, &hexLen));
    EXPECT_FALSE(Contains(hex, Hex(password).substr(0, 24)));
    char again[512];
    unsigned againLen = 0;
    ASSERT_EQ(0, ConstDecrypt(hex, hexLen, sizeof again, 2, again, &againLen));
    EXPECT_EQ(password, std::string(again, againLen));
    OPENSSL_cleanse(again, sizeof again);
    hex[hexLen / 2] = hex[hexLen / 2] == '0' ? '1' : '0';
    EXPECT_EQ(static_cast<int>(VQCRYPTO_ERR_DIGEST_MISMATCH),
              ConstDecrypt(hex, hexLen, sizeof again, 2, again, &againLen));
    OPENSSL_cleanse(hex, sizeof hex);

    // A typed password with a byte that is not UTF-8: refused by the Unicode
    // layer and by the XML layer, and neither failure repeats the text.
    std::string const broken = password + "\xFF";
    CQZGI18NDestructibleString strict;
    try {
        strict.SetUTF8(OneTimeInputExternalBuffer, broken.c_str(), static_cast<int>(broken.size()),
                       true);
        ADD_FAILURE() << "a text that is not UTF-8 was taken";
    } catch (CQZGI18NBaseException const& e) {
        for (std::string const& piece : Fragments())
            EXPECT_FALSE(Contains(e.GetMessage(), piece));
    }
    EXPECT_TRUE(strict.IsEmpty());
    CQZXMLDomDocument document = CQZXMLDomDocument::Create("Request");
    try {
        document.CreateTextElementI18N(broken, true);
        ADD_FAILURE() << "a text that is not UTF-8 went into the document";
    } catch (CQZXMLException const& e) {
        for (std::string const& piece : Fragments())
            EXPECT_FALSE(Contains(e.GetMessage(), piece));
    }
    document.Release();

    // Wiped: nothing of the text and no narrow copy is left.
    secret.Wipe();
    back.Wipe();
    EXPECT_TRUE(secret.IsEmpty());
    EXPECT_EQ(nullptr, secret.GetNarrowCopy());
    EXPECT_TRUE(back.IsEmpty());

    logs->Write(0x2, "password handling ends");
    std::string const log = LogText();
    // The log is not empty: the markers, the error reported above and the
    // Unicode layer's own record of its refusal are there.
    EXPECT_TRUE(Contains(log, "password handling starts"));
    EXPECT_TRUE(Contains(log, "the sealed password did not verify"));
    EXPECT_TRUE(Contains(log, "password handling ends"));
    EXPECT_TRUE(Contains(log, "QZS8N202E")) << log;
    for (auto const& [path, content] : m_folder.AllFiles())
        for (std::string const& piece : Fragments())
            EXPECT_FALSE(Contains(content, piece)) << path << " holds \"" << piece << "\"";
    CQZGError const& errors = g_ThreadError.GetRef();
    for (unsigned i = 0; i < errors.GetErrorsStackSize(); ++i)
        for (std::string const& piece : Fragments())
            EXPECT_FALSE(Contains(errors.GetErrorMessage(static_cast<int>(i)).Cstr(), piece));
}

}  // namespace
