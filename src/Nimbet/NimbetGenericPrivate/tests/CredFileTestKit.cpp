#include "Nimbet/NimbetGenericPrivate/tests/CredFileTestKit.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Cryptolib/vqcpdef.h"
#include "Cryptolib/vqcrypto_constkey.h"
#include "Cryptolib/vqcrypto_init.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCryptoSvcs.h"

void CredFileKit::StartKit() {
    SQZGI18NGlobal settings;
    settings.m_strCodepageName = "ISO-8859-1";
    CQZGI18NString::s_I18NGlobal = settings;
    CQZGI18NString::Init(settings);
    CQZGCryptoSvcs::SetFIPSMode(false);
    ASSERT_NE(CQZGCryptoSvcs::GetInstance(), nullptr);
    char folder[] = "/tmp/credfile_test_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    m_folder = folder;
    g_ThreadError.GetRef().ClearError();
}

void CredFileKit::StopKit() {
    CQZGCryptoSvcs::ReleaseInstance();
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
    if (CQZGI18NString::s_bInitialized)
        CQZGI18NString::Term();
    CQZGI18NString::s_I18NGlobal = SQZGI18NGlobal();
    g_ThreadError.GetRef().ClearError();
}

void TokenFileFixture::SetUp() {
    Pkcs11TokenFixture::SetUp();
    // The crypto services start the library themselves.
    vqcrypto_shutdown();
    vqcpdef_shutdown_openssl();
    StartKit();
}

void TokenFileFixture::TearDown() {
    StopKit();
    vqcpdef_init_openssl();  // the reference the base fixture drops
    Pkcs11TokenFixture::TearDown();
}

std::string CredFileKit::Write(std::string const& name, std::string const& text) const {
    std::ofstream(Path(name), std::ios::binary) << text;
    return Path(name);
}

std::string CredFileKit::Read(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> CredFileKit::Lines(std::string const& path) {
    std::vector<std::string> lines;
    std::istringstream in(Read(path));
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::string CredFileKit::ValueOf(std::string const& path, std::string const& key) {
    for (std::string const& line : Lines(path))
        if (line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    return "";
}

std::vector<std::string> CredFileKit::ErrorCodes() {
    CQZGError const& errors = g_ThreadError.GetRef();
    std::vector<std::string> codes;
    for (unsigned i = 0; i < errors.GetErrorsStackSize(); ++i)
        codes.emplace_back(errors.GetErrorStrCode(static_cast<int>(i)));
    return codes;
}

bool CredFileKit::HasError(std::string const& code) {
    std::vector<std::string> const codes = ErrorCodes();
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

std::string CredFileKit::LastError() {
    return g_ThreadError.GetRef().GetLastErrorMessage().Cstr();
}

std::string CredFileKit::LastCode() {
    return g_ThreadError.GetRef().GetLastErrorStrCode();
}

namespace credkit {

std::string ApplicationId(std::string const& name) {
    std::string lowered = name;
    for (char& c : lowered)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_Digest(lowered.data(), lowered.size(), digest, &length, EVP_sha1(), nullptr);
    unsigned char text[64] = {};
    int const written = EVP_EncodeBlock(text, digest, static_cast<int>(length));
    return std::string(reinterpret_cast<char*>(text), static_cast<size_t>(written));
}

namespace {

std::vector<std::array<char, VQCRYPTO_KEY_TEXT_SLOT>> Slots(std::vector<std::string> const& texts) {
    std::vector<std::array<char, VQCRYPTO_KEY_TEXT_SLOT>> slots(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        slots[i].fill('\0');
        std::memcpy(slots[i].data(), texts[i].data(), texts[i].size());
    }
    return slots;
}

}  // namespace

std::string Seal(std::string const& plain, std::vector<std::string> const& texts, int algorithm) {
    auto const slots = Slots(texts);
    std::string out(3 * plain.size() + 200, '\0');
    unsigned written = 0;
    char message[257] = {};
    int const rc = ConstEncryptEx(
        plain.data(), static_cast<int>(plain.size()), static_cast<unsigned>(out.size()), algorithm,
        reinterpret_cast<char const(*)[VQCRYPTO_KEY_TEXT_SLOT]>(slots.data()),
        static_cast<int>(slots.size()), out.data(), &written, sizeof message, message);
    EXPECT_EQ(rc, 0) << message;
    return out.substr(0, written > 0 ? written - 1 : 0);
}

std::string Open(std::string const& hex, std::vector<std::string> const& texts, int algorithm) {
    auto const slots = Slots(texts);
    std::string out(hex.size() + 1, '\0');
    unsigned written = 0;
    char message[257] = {};
    int const rc = ConstDecryptEx(
        hex.c_str(), static_cast<unsigned>(hex.size()), static_cast<unsigned>(out.size()),
        algorithm, reinterpret_cast<char const(*)[VQCRYPTO_KEY_TEXT_SLOT]>(slots.data()),
        static_cast<int>(slots.size()), out.data(), &written, sizeof message, message);
    if (rc != 0)
        return "<failed>";
    return out.substr(0, written);
}

}  // namespace credkit
