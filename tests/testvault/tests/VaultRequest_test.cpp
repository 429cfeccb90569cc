/*
 * Checks how a request's parameter text is split into keywords, and how those keywords are written
 * for the log with secret values masked. Split turns the outcome of SplitParameterText into one
 * string, either the keywords in order or the reason for refusal, so that a table row can state it
 * whole. The masking tests also take the parsed keywords from it and pass them to KeywordsJson. No
 * Vault is started.
 */
#include "testvault/VaultRequest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Values appear here unmasked, since masking happens only in KeywordsJson. On a refusal *out is
// left as it was, so callers check its size before they index it.
std::string Split(std::string const& text, std::string const& separator,
                  std::vector<testvault::RequestKeyword>* out = nullptr) {
    std::vector<testvault::RequestKeyword> keywords;
    std::string why;
    if (!testvault::SplitParameterText(text, separator, nullptr, keywords, why))
        return "refused: " + why;
    std::string shown;
    for (testvault::RequestKeyword const& k : keywords)
        shown += std::to_string(k.id) + "(" + k.name + ")=" + k.value + ";";
    if (out != nullptr)
        *out = keywords;
    return shown;
}

// The separator count: every pair ends in the session's separator and starts
// with "<id>="; a value holding the separator makes a pair without one.
TEST(VaultRequestText, PairsAndSeparatorCount) {
    // The literals are broken after each separator because a hex escape takes in every hex digit
    // that follows: "\x1F22" would be read as one escape. In the third row the value "a\x1Fb"
    // leaves "b" as pair 3, which has no "<id>=". The last row shows that only the first "="
    // divides a pair, so "0=a=b" has the value "a=b", and that an id without a name and an empty
    // value are accepted.
    struct Case {
        std::string text;
        std::string separator;
        std::string result;
    } const cases[] = {
        {"0=Logon\xFD"
         "22=alice\xFD",
         "\xFD", "0(ServiceName)=Logon;22(UserName)=alice;"},
        {"0=IAmAliveServ\x1F", "\x1F", "0(ServiceName)=IAmAliveServ;"},
        {"0=X\x1F"
         "22=a\x1F"
         "b\x1F",
         "\x1F", "refused: separator count does not match the pairs (pair 3)"},
        {"0=X\xFD", "\x1F", "refused: parameter text does not end with its separator"},
        {"0=X\x1F"
         "22=a",
         "\x1F", "refused: parameter text does not end with its separator"},
        {"0=X\x1F"
         "=a\x1F",
         "\x1F", "refused: separator count does not match the pairs (pair 2)"},
        {"0=X\x1F"
         "1234=a\x1F",
         "\x1F", "refused: separator count does not match the pairs (pair 2)"},
        {"", "\x1F", "refused: parameter text does not end with its separator"},
        {"0=a=b\x1F"
         "998=\x1F",
         "\x1F", "0(ServiceName)=a=b;998()=;"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(Split(c.text, c.separator), c.result) << c.text;
}

TEST(VaultRequestText, SecretKeywordsAreMaskedInTheLog) {
    // The quote in a"b would need escaping in JSON, but the mask replaces the whole value: three
    // characters and one character both become a single "*".
    std::vector<testvault::RequestKeyword> keywords;
    Split(
        "0=SetPass\x1F"
        "65=a\"b\x1F"
        "103=c\x1F"
        "22=u\x1F",
        "\x1F", &keywords);
    ASSERT_EQ(keywords.size(), 4u);
    EXPECT_EQ(testvault::KeywordsJson(keywords),
              "[{\"id\":0,\"name\":\"ServiceName\",\"value\":\"SetPass\"},"
              "{\"id\":65,\"name\":\"Password\",\"value\":\"*\"},"
              "{\"id\":103,\"name\":\"NewPassword\",\"value\":\"*\"},"
              "{\"id\":22,\"name\":\"UserName\",\"value\":\"u\"}]");
}

// The ids 365 and 366 each carry two keywords: a request is logged under the
// names its service means, and both ids stay masked under either name.
TEST(VaultRequestText, SharedIdsTakeTheNamesOfTheirService) {
    struct Case {
        char const* service;
        char const* shown;
    } const cases[] = {
        {"SetPass", "365(SelfResetToken)=tok;366(SecurityQuestionsAnswers)=ans;"},
        {"RenameSafe", "365(NewGroupName)=tok;366(NewSafeName)=ans;"},
    };
    for (Case const& c : cases) {
        std::vector<testvault::RequestKeyword> keywords;
        // Both rows send the same ids and values, so only the service in the first pair can
        // account for the different names.
        std::string const shown = Split(std::string("0=") + c.service +
                                            "\x1F"
                                            "365=tok\x1F"
                                            "366=ans\x1F",
                                        "\x1F", &keywords);
        EXPECT_EQ(shown, std::string("0(ServiceName)=") + c.service + ";" + c.shown);
        ASSERT_EQ(keywords.size(), 3u);
        EXPECT_TRUE(keywords[1].secret && keywords[2].secret) << c.service;
        // The expected name comes from the split keyword, so the log must show the name chosen for
        // the service while the value stays hidden.
        EXPECT_EQ(testvault::KeywordsJson({keywords[1]}),
                  "[{\"id\":365,\"name\":\"" + keywords[1].name + "\",\"value\":\"*\"}]");
    }
}

}  // namespace
