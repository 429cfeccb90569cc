// Passwords made by policy and the random byte password.

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/destructablestring.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NDestructibleString.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCredFile.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCryptoSvcs.h"
#include "Nimbet/NimbetGenericPrivate/tests/CredFileTestKit.h"
#include "Nimbet/NimbetStructs/SQZGPasswordPolicy.h"

namespace {

using Passwords = CredFileFixture;

SQZGPasswordPolicy Policy(int64_t length, int64_t upper, int64_t lower, int64_t digits,
                          int64_t special, int64_t effective, uint64_t flags = 0) {
    SQZGPasswordPolicy policy;
    policy.PasswordLength = length;
    policy.MinUpperCase = upper;
    policy.MinLowerCase = lower;
    policy.MinDigits = digits;
    policy.MinSpecial = special;
    policy.EffectiveLength = effective;
    policy.PolicyOptions = flags;
    return policy;
}

TEST_F(Passwords, PolicyRefusalsGiveTheirMessages) {
    struct Case {
        SQZGPasswordPolicy policy;
        char const* code;
        char const* diagnostics;
    } const cases[] = {
        {Policy(0, 0, 0, 0, 0, 0), "QZSGP001E", "between 1 and 170"},
        {Policy(171, 0, 0, 0, 0, 0), "QZSGP001E", "between 1 and 170"},
        {Policy(-5, 0, 0, 0, 0, 0), "QZSGP001E", "between 1 and 170"},
        {Policy(10, 3, 3, 3, 0, 8), "QZSGP007E", "(Diagnostic information: 8, 9)"},
        {Policy(10, 0, 0, 0, 0, 11), "QZSGP008E", "(Diagnostic information: 11, 10)"},
        {Policy(10, 0, 0, 9, 0, 10), "QZSGP009E", "(Diagnostic information: 10, 10, 0)"},
        // Letters count once for both cases: 64 distinct characters at most.
        {Policy(65, 0, 0, 0, 0, 65, 4), "QZSGP007E", "(Diagnostic information: 65, 0)"},
    };
    for (Case const& c : cases) {
        destructablestring out("unchanged");
        EXPECT_LT(CQZGCryptoSvcs::GetInstance()->GeneratePassword(c.policy, out), 0);
        EXPECT_EQ(LastCode(), c.code);
        EXPECT_NE(LastError().find(c.diagnostics), std::string::npos) << LastError();
        EXPECT_STREQ(out.Cstr(), "unchanged");
    }
}

TEST_F(Passwords, BuiltInPolicyOfTheCredentialFiles) {
    std::string const special = "/*!$%()=?{[]}\\+#-.,<'_:;>~|@";
    for (int round = 0; round < 50; ++round) {
        CQZGI18NDestructibleString password;
        ASSERT_EQ(CQZGCredFile::GenerateRandomPassword(password), 0);
        std::string const text = password.GetAscii();
        ASSERT_EQ(text.size(), 39u);
        EXPECT_FALSE(std::isdigit(static_cast<unsigned char>(text.front())));
        EXPECT_FALSE(std::isdigit(static_cast<unsigned char>(text.back())));
        std::set<std::string> pairs;
        for (size_t i = 0; i < text.size(); ++i) {
            char const c = text[i];
            EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) ||
                        special.find(c) != std::string::npos)
                << c;
            if (i > 0) {
                EXPECT_NE(c, text[i - 1]);
                EXPECT_TRUE(pairs.insert(text.substr(i - 1, 2)).second) << text;
            }
        }
    }
    // A digit minimum of -1 leaves digits out.
    destructablestring out;
    ASSERT_EQ(CQZGCryptoSvcs::GetInstance()->GeneratePassword(Policy(40, 0, 0, -1, 0, 40), out), 0);
    for (unsigned i = 0; i < out.Length(); ++i)
        EXPECT_FALSE(std::isdigit(static_cast<unsigned char>(out[i])));
}

TEST_F(Passwords, RandomBytePasswordAvoidsTheSeparators) {
    char small[39] = {'x'};
    EXPECT_EQ(CQZGCryptoSvcs::GetInstance()->GenerateRandomBytePassword(small, sizeof small), 3);
    EXPECT_EQ(small[0], 'x');
    for (int round = 0; round < 300; ++round) {
        char out[40];
        ASSERT_EQ(CQZGCryptoSvcs::GetInstance()->GenerateRandomBytePassword(out, sizeof out), 0);
        EXPECT_EQ(out[39], '\0');
        for (int i = 0; i < 39; ++i) {
            unsigned char const b = static_cast<unsigned char>(out[i]);
            EXPECT_TRUE(b != 0x00 && b != 0x1F && b != 0xFD) << int(b);
        }
    }
}

}  // namespace
