// The password policy's check, rule by rule, and its copy and comparison.

#include <gtest/gtest.h>

#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessages.h"
#include "Nimbet/NimbetStructs/SQZGPasswordPolicy.h"
#include "Nimbet/NimbetStructs/tests/StructsTestFixture.h"

namespace {

class SQZGPasswordPolicyTest : public StructsFixture {
protected:
    // The check's result and the message it left (empty for none).
    std::pair<int, std::string> Check(SQZGPasswordPolicy const& policy, char const* password) {
        g_ThreadError.GetRef().ClearError();
        CQZGI18NDestructibleString candidate(I18N_ENCODING_UTF8, password);
        int const result = policy.CheckPassword(candidate);
        return {result, LastError().Cstr()};
    }
};

TEST_F(SQZGPasswordPolicyTest, RulesInOrder) {
    auto const policy = [](auto set) {
        SQZGPasswordPolicy p;
        set(p);
        return p;
    };
    struct {
        char const* what;
        SQZGPasswordPolicy policy;
        char const* password;
        char const* code;  // null: accepted
        std::string text;
    } const cases[] = {
        {"default accepts any", SQZGPasswordPolicy(), "x", nullptr, ""},
        {"too short", policy([](auto& p) { p.PasswordLength = 8; }), "abcdefg", "QZSVL021E",
         "QZSVL021E This password does not meet the policy requirements - incorrect length. "
         "Specify 8 characters"},
        {"long enough", policy([](auto& p) { p.PasswordLength = 8; }), "abcdefgh", nullptr, ""},
        {"upper", policy([](auto& p) { p.MinUpperCase = 2; }), "aBc", "QZSVL022E",
         "QZSVL022E This password does not meet the policy requirements - not enough upper case "
         "characters. Specify at least 2 upper case characters"},
        {"upper off", policy([](auto& p) { p.MinUpperCase = -1; }), "abc", nullptr, ""},
        {"lower", policy([](auto& p) { p.MinLowerCase = 1; }), "ABC1", "QZSVL023E",
         "QZSVL023E This password does not meet the policy requirements - not enough lower case "
         "characters. Specify at least 1 lower case characters"},
        {"digits in the effective length", policy([](auto& p) {
             p.EffectiveLength = 4;
             p.MinDigits = 1;
         }),
         "abcd1", "QZSVL024E",
         "QZSVL024E This password does not meet the policy requirements - not enough digits. "
         "Specify at least 1 digits."},
        {"special", policy([](auto& p) { p.MinSpecial = 2; }), "ab\\c!", nullptr, ""},
        {"special missing", policy([](auto& p) { p.MinSpecial = 2; }), "ab^c!", "QZSVL025E",
         "QZSVL025E This password does not meet the policy requirements - not enough special "
         "characters. Specify at least 2 special characters."},
        {"forbidden ignoring case", policy([](auto& p) { p.ForbiddenChars = "Q"; }), "abq",
         "QZSVL026E",
         "QZSVL026E This password does not meet the policy requirements - contains forbidden "
         "characters."},
        {"repeat across case", policy([](auto& p) { p.PolicyOptions = 4; }), "xAya", "QZSVL027E",
         "QZSVL027E This password does not meet the policy requirements - contains repeating "
         "characters."},
        {"no repeat", policy([](auto& p) { p.PolicyOptions = 4; }), "xAyb", nullptr, ""},
    };
    for (auto const& c : cases) {
        auto const [result, text] = Check(c.policy, c.password);
        if (c.code == nullptr) {
            EXPECT_EQ(result, 0) << c.what;
            EXPECT_EQ(text, "") << c.what;
        } else {
            EXPECT_EQ(result, CQZGMessages::GetCode(c.code)) << c.what;
            EXPECT_EQ(text, c.text) << c.what;
        }
    }
}

TEST_F(SQZGPasswordPolicyTest, EmptyPasswordFailsWithoutAMessage) {
    EXPECT_EQ(Check(SQZGPasswordPolicy(), ""), std::make_pair(-1, std::string()));
}

TEST_F(SQZGPasswordPolicyTest, PositionsMustDifferFromThePreviousPassword) {
    SQZGPasswordPolicy policy;
    policy.PolicyOptions = SQZGPasswordPolicy::kDifferAtEveryPosition;
    policy.PreviousPassword.SetUTF8("abcd", -2);
    EXPECT_EQ(Check(policy, "wxyz").first, 0);
    EXPECT_EQ(Check(policy, "wxYD").first, CQZGMessages::GetCode("QZSVL028E"));
    EXPECT_EQ(Check(policy, "wxyzD").first, 0) << "only the common length counts";
}

TEST_F(SQZGPasswordPolicyTest, CopiesAndComparisonsLeaveThePreviousPasswordOut) {
    SQZGPasswordPolicy a;
    a.PasswordLength = 12;
    a.ForbiddenChars = "xyz";
    a.PreviousPassword.SetUTF8("old secret", -2);
    SQZGPasswordPolicy const copy(a);
    EXPECT_TRUE(copy == a);
    EXPECT_TRUE(copy.PreviousPassword.IsEmpty());
    SQZGPasswordPolicy b = a;
    b.PreviousPassword.SetUTF8("another", -2);
    EXPECT_TRUE(a.Equals(&b));
    b.PolicyOptions = 2;
    EXPECT_FALSE(a.Equals(&b));
    a.Clear();
    EXPECT_TRUE(a == SQZGPasswordPolicy());
    EXPECT_TRUE(a.PreviousPassword.IsEmpty()) << "Clear wipes the secret";
    EXPECT_EQ(a.GetMaxCacheEntries(), 0u);
    MuscleString dump;
    EXPECT_EQ(a.ToUTOutput(dump, nullptr), -1);
}

}  // namespace
