// The cached password: the password only as a seal, the password query
// (location keys with the Root default, categories), exact and
// regular-expression comparison with its limits, the identifier.

#include "Keyward/CKWDOMObjectPass.h"

#include <gtest/gtest.h>

#include "Keyward/tests/QueryAnswer.h"
#include "QZCache/CQZCache.h"

namespace {

CKWDOMObjectPass Password(char const* safe, char const* folder, char const* name,
                          QZOMStringMap properties = {}) {
    return CKWDOMObjectPass(safe, folder, name, destructablestring("S3cr3t"), 1300000000,
                            properties);
}

TEST(PasswordObject, KeepsOnlyTheSeal) {
    CKWDOMObjectPass pass = Password("Prod", "Root", "db1");
    EXPECT_EQ(pass.GetEncryptedPassword().find("S3cr3t"), std::string::npos);
    EXPECT_EQ(pass.GetEncryptedPassword().find_first_not_of("0123456789ABCDEF"), std::string::npos);
    destructablestring const clear = pass.GetPassword();
    EXPECT_STREQ(clear.Cstr(), "S3cr3t");
    std::unique_ptr<CQZOMObjectBase> copy(pass.Clone());
    auto& cloned = dynamic_cast<CKWDOMObjectPass&>(*copy);
    EXPECT_EQ(cloned.GetEncryptedPassword(), pass.GetEncryptedPassword());
    EXPECT_STREQ(cloned.GetPassword().Cstr(), "S3cr3t");
    EXPECT_EQ(pass.GetIdentifier(), "safe=Prod,folder=Root,name=db1");
}

TEST(PasswordQuery, Table) {
    CKWDOMObjectPass db1 = Password("Prod", "Root", "db1", {{"UserName", "Admin"}});
    CKWDOMObjectPass other = Password("Prod", "Sub", "db1");
    struct {
        CKWDOMObjectPass* object;
        char const* query;
        int expected;
    } const cases[] = {
        {&db1, "*", 1},
        {&db1, "Safe=prod;Object=DB1", 1},  // Folder defaults to Root
        {&other, "Safe=Prod;Object=db1", 0},
        {&other, "Safe=Prod;Folder=sub;Object=db1", 1},
        {&db1, "Object=db1", 1},  // no default without a Safe: any folder
        {&other, "Object=db1", 1},
        {&db1, "SAFE=Prod;object=db1", 1},
        {&db1, "safe=Prod;Object=db1;UserName=admin", 1},
        {&db1, "Safe=Prod;Object=db1;username=other", 0},
        {&other, "Safe=Prod;Folder=Sub;Object=db1;UserName=admin", 0},  // no such category
        {&db1, "Safe=Prod;Object=db", 0},                               // exact, not a part
        {&db1, "Safe=Prod;Object=db1;", -200},                          // the parser's refusal
        {&db1, "", -200},
    };
    for (auto const& c : cases)
        EXPECT_EQ(Answer(*c.object, c.query), c.expected) << c.query;
}

TEST(PasswordQuery, RegularExpressionTable) {
    CKWDOMObjectPass pass = Password("Prod", "Root", "DB-PROD-1", {{"Address", "10.0.0.1"}});
    struct {
        QZOMStringMap query;
        int expected;
    } const cases[] = {
        {{{"Object", "prod"}}, 1},
        {{{"Object", "^prod$"}}, 0},
        {{{"Object", "^db-prod-[0-9]$"}}, 1},
        {{{"Safe", "^Pr"}, {"Object", "1$"}}, 1},
        {{{"Address", "^10\\.0\\."}}, 1},
        // Every location key is compared: a bad pattern is reported even
        // after the Safe did not match.
        {{{"Safe", "nomatch"}, {"Object", "(unbalanced"}}, -1},
        {{{"Object", std::string(CKWDOMObjectPass::kMaxPatternLength + 1, 'a').c_str()}}, -1},
    };
    for (auto const& c : cases)
        EXPECT_EQ(
            AnswerOf([&] { return pass.Match(c.query, CKWDOMObjectPass::QUERY_FORMAT_REGEXP); }),
            c.expected)
            << c.query.begin()->second.Cstr();
    // Catastrophic backtracking stops at the match limit.
    CKWDOMObjectPass hostile = Password("Prod", "Root", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!");
    try {
        hostile.Match({{"Object", "^(a+)+$"}}, CKWDOMObjectPass::QUERY_FORMAT_REGEXP);
        ADD_FAILURE() << "the match limit was not hit";
    } catch (OMQueryNotValidException const& e) {
        EXPECT_NE(e.GetMessage().find("094E Failed to check string match [^(a+)+$ and "
                                      "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!][Format:2] "
                                      "(Diagnostic Info: 2)"),
                  std::string::npos)
            << e.GetMessage();
    }
    EXPECT_TRUE(CKWDOMObjectPass::StringMatch("DB", "db", 1));
    EXPECT_FALSE(CKWDOMObjectPass::StringMatch("d.", "db", 1));
}

TEST(PasswordCache, IdentifierMapAndUpdate) {
    CQZCache cache(nullptr);
    CKWDOMObjectPass first(&cache, "Prod", "Root", "db1", destructablestring("a"), 1, {});
    first.Update();
    CKWDOMObjectPass renewed(&cache, "PROD", "root", "DB1", destructablestring("b"), 2, {});
    renewed.Update();  // the same identifier without regard to case: replaced
    EXPECT_EQ(renewed.GetKey(), first.GetKey());
    CKWDOMObjectPass second(&cache, "Prod", "Root", "db2", destructablestring("c"), 1, {});
    second.Update();
    auto map = CKWDOMObjectPass::GetIdentifierMapFromCache(&cache, "Safe=Prod");
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map.begin()->first, "safe=prod,folder=root,name=db1");
    EXPECT_STREQ(map.begin()->second->GetPassword().Cstr(), "b");
    CQZOMObjectBase::DeleteObjects(map);
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(map.begin()->second, nullptr);
    EXPECT_EQ(CKWDOMObjectPass::GetFromCache(&cache, second.GetKey())->GetName(), "db2");
}

}  // namespace
