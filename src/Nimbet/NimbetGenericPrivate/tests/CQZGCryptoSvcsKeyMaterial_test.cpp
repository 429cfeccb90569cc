// The verification attributes that enter a credential file's key material:
// which values, in which order, normalised how. The expected texts follow
// the format's rules, with the application identifier computed here.

#include <gtest/gtest.h>
#include <openssl/crypto.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCryptoSvcs.h"
#include "Nimbet/NimbetGenericPrivate/tests/CredFileTestKit.h"
#include "VQOSLib/xenvunix.h"
#include "VQOSLib/xhostunix.h"

namespace {

using KeyMaterial = CredFileFixture;

struct Values {
    char const* app = nullptr;
    char const* path = nullptr;
    char const* ip = nullptr;
    char const* host = nullptr;
    char const* user = nullptr;
    char const* info = nullptr;
};

// The element texts, or the result when it fails.
std::vector<std::string> Elements(long flag, Values const& v, long* result = nullptr) {
    SQZGKeyMaterialElement* elements = nullptr;
    int count = 0;
    long const rc = CQZGCryptoSvcs::GetInstance()->GenerateKeyMaterialFromAttributes(
        flag, v.app, v.path, v.ip, v.host, v.user, v.info, elements, count);
    if (result != nullptr)
        *result = rc;
    std::vector<std::string> texts;
    for (int i = 0; i < count && elements != nullptr; ++i)
        texts.emplace_back(elements[i].text);
    CQZGCryptoSvcs::ReleaseKeyMaterial(elements, count);
    return texts;
}

std::string Local(bool (*read)(char*, size_t)) {
    char text[2049] = {};
    EXPECT_TRUE(read(text, sizeof text));
    return text;
}

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

TEST_F(KeyMaterial, ElementsFollowTheFormatOrderAndNormalisation) {
    Values given;
    given.app = "MyApp";
    given.path = "/opt/App Dir/Run";
    given.ip = "10.1.2.3";
    given.host = "HostA";
    given.user = "DOMAIN\\Alice";
    given.info = "00112233445566778899AABBCCDDEEFF00112233";
    std::string const id = credkit::ApplicationId("myapp");
    struct Case {
        long flag;
        std::vector<std::string> expected;
    } const cases[] = {
        {0, {}},
        {1, {id}},
        {16, {given.info}},
        // Bit 32 (host) comes before bit 8 (user); both lower-cased.
        {8 | 32, {"hosta", "domain\\alice"}},
        {63, {id, "/opt/App Dir/Run", "10.1.2.3", "hosta", "domain\\alice", given.info}},
    };
    for (Case const& c : cases)
        EXPECT_EQ(Elements(c.flag, given), c.expected) << "flag " << c.flag;
    // The identifier does not depend on the case of the name.
    Values upper = given;
    upper.app = "MYAPP";
    EXPECT_EQ(Elements(1, upper), std::vector<std::string>{id});
}

TEST_F(KeyMaterial, EmptyOptionalValuesTakeThisMachinesValues) {
    Values none;
    none.info = "AA";
    char exe[2049] = {};
    ASSERT_TRUE(XGetCurrentExecutablePath(exe, sizeof exe));
    char user[261] = {};
    ASSERT_TRUE(XGetCurrentUserName(nullptr, user, sizeof user));
    std::vector<std::string> const expected{exe, Lower(Local(XGetHostname)), Lower(user), "AA"};
    none.host = "";  // empty counts as not given
    EXPECT_EQ(Elements(2 | 8 | 16 | 32, none), expected);
}

TEST_F(KeyMaterial, RequiredValuesFailWithTheirReasons) {
    long rc = 0;
    EXPECT_TRUE(Elements(16, Values(), &rc).empty());
    EXPECT_EQ(rc, -1);
    std::vector<std::string> const codes = ErrorCodes();
    ASSERT_EQ(codes.size(), 2u);
    EXPECT_EQ(codes[0], "QZSGE013E");
    EXPECT_NE(LastError().find("Failed getting materials for key generation"), std::string::npos);
    EXPECT_NE(std::string(g_ThreadError.GetRef().GetErrorMessage(1).Cstr())
                  .find("Cannot find additional info to generate material from"),
              std::string::npos);
    g_ThreadError.GetRef().ClearError();
    EXPECT_TRUE(Elements(1, Values(), &rc).empty());
    EXPECT_NE(std::string(g_ThreadError.GetRef().GetErrorMessage(1).Cstr())
                  .find("Cannot find client application name"),
              std::string::npos);
    // A value that does not fit an element is refused, not cut.
    std::string const huge(2048, 'x');
    Values tooLong;
    tooLong.info = huge.c_str();
    EXPECT_TRUE(Elements(16, tooLong, &rc).empty());
    EXPECT_EQ(rc, -1);
    tooLong.info = huge.c_str() + 1;  // 2,047 bytes fit
    EXPECT_EQ(Elements(16, tooLong, &rc).size(), 1u);
}

TEST_F(KeyMaterial, DerivedMaterialIsThirtyTwoBytes) {
    SQZGKeyMaterialElement element{};
    std::snprintf(element.text, sizeof element.text, "%s", "text");
    unsigned length = 0;
    void* material = nullptr;
    ASSERT_EQ(CQZGCryptoSvcs::GetInstance()->DeriveKeyMaterial(&element, 1, length, material), 0);
    EXPECT_EQ(length, 32u);
    OPENSSL_clear_free(material, length);
}

}  // namespace
