// The manager's LDAP settings and object-rule operations against a real
// test Vault that answers from scripted records: the requests they send,
// how the nested answers become structures, and the record out of its
// context that ends a walk with what came before it kept.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "ServerSessionFixture.h"

namespace {

using Pairs = std::vector<std::string>;

class ScriptedAgainstVault : public ServerSessionFixture {
protected:
    static constexpr char kSeed[] = R"([Vault]
Version = 9.80.0.0
[User.alice]
Password = "Secret pass 1"
[Safe.S1]
Member.alice = list, retrieve
[Answer.GetLDAPConfigurationDataServ.1]
Record.1 = 64
Record.2 = 66
Record.3 = 65
Record.4 = 65
Record.5 = 66
Record.6 = 65
[Answer.GetLDAPConfigurationDataServ.2]
Record.1 = 64
Record.2 = 65
[Answer.OlacObjectRuleAddServ.1]
Record.1 = 75
Record.2 = 68
Record.2.i64RuleId = 7
[Answer.OlacObjectRuleDeleteServ.1]
Rc = 0
[Answer.OlacGetObjectRulesServ.1]
Record.1 = 68
Record.2 = 75
Record.3 = 75
Record.4 = 77
Record.5 = 68
Record.6 = 76
[Answer.OlacGetObjectRulesServ.2]
Record.1 = 75
)";

    void SetUp() override { ASSERT_EQ(StartServer(kSeed), 0) << Errors(); }
    static std::string Errors() { return g_ThreadError.GetRef().GetAllErrors().Cstr(); }
    TestVaultLogLine LastRequest() const { return m_vault->Log("request").back(); }
    static Pairs Keywords(TestVaultLogLine const& line) {
        Pairs pairs;
        for (TestVaultKeyword const& keyword : line.keywords)
            pairs.push_back(std::to_string(keyword.id) + "=" + keyword.value);
        return pairs;
    }
    static std::string Value(Pairs const& pairs, int id) {
        std::string const prefix = std::to_string(id) + "=";
        for (std::string const& pair : pairs)
            if (pair.rfind(prefix, 0) == 0)
                return pair.substr(prefix.size());
        return "<absent>";
    }
};

TEST_F(ScriptedAgainstVault, LDAPSettingsNestHostsUnderTheirDirectory) {
    ASSERT_EQ(LogonFromCredFile(), 0) << Errors();
    SQZGGetLDAPConfiguraitonDataParms parms;
    parms.iDirectoryUsageFilter = -2;
    SQZGGetLDAPConfiguraitonData data;
    ASSERT_EQ(Manager().GetLDAPConfigurationData(parms, data), 0) << Errors();
    EXPECT_EQ(Value(Keywords(LastRequest()), 274), "-2");
    ASSERT_EQ(data.Profiles.size(), 1u);
    ASSERT_EQ(data.Directorys.size(), 2u);
    EXPECT_EQ(data.Directorys[0]->Hosts.size(), 2u);
    EXPECT_EQ(data.Directorys[1]->Hosts.size(), 1u);

    // A host before any directory: the profile read before it stays.
    SQZGGetLDAPConfiguraitonData broken;
    EXPECT_NE(Manager().GetLDAPConfigurationData(parms, broken), 0);
    EXPECT_NE(Errors().find("[LDAPHost] out of [LDAPDirectory] context"), std::string::npos)
        << Errors();
    EXPECT_EQ(broken.Profiles.size(), 1u);
    EXPECT_EQ(broken.Directorys.size(), 0u);
}

TEST_F(ScriptedAgainstVault, ObjectRulesSendTheirOptionsAsOneSumAndNestTheirBags) {
    ASSERT_EQ(LogonFromCredFile(), 0) << Errors();
    SQZGOlacObjectRuleAddParms add;
    add.UserName = "bob";
    add.SafeName = "S1";
    add.FileName = "Root\\p1";
    add.Effect = 65535;
    add.bRuleOption1 = true;
    add.bRuleOption8 = true;
    SQZGOlacObjectRuleDetails rule;
    ASSERT_EQ(Manager().OlacObjectRuleAdd(add, rule), 0) << Errors();
    Pairs const added = Keywords(LastRequest());
    EXPECT_EQ(Value(added, 299), "9");
    EXPECT_EQ(Value(added, 1), "S1");
    // The bag before the rule's record joins the rule all the same.
    EXPECT_EQ(rule.i64RuleId, 7);
    EXPECT_EQ(rule.ResourceLists.size(), 1u);

    SQZGOlacObjectRuleParms del;
    del.SafeName = "S1";
    del.FileName = "Root\\p1";
    del.i64RuleId = 7;
    del.bRuleOption4 = true;
    del.bRuleOption2 = true;
    SQZGSessionTransactionGenericResult none;
    ASSERT_EQ(Manager().OlacObjectRuleDelete(del, none), 0) << Errors();
    EXPECT_EQ(Value(Keywords(LastRequest()), 299), "6");

    SQZGOlacGetObjectRulesParms list;
    list.SafeName = "S1";
    list.FileName = "Root\\p1";
    SQZGOlacObjectRulesList rules;
    ASSERT_EQ(Manager().OlacGetObjectRules(list, rules), 0) << Errors();
    ASSERT_EQ(rules.OlacObjectRules.size(), 2u);
    EXPECT_EQ(rules.OlacObjectRules[0]->ResourceLists.size(), 2u);
    EXPECT_EQ(rules.OlacObjectRules[0]->ObligationsLists.size(), 1u);
    EXPECT_EQ(rules.OlacObjectRules[1]->EnvironmentLists.size(), 1u);

    // A bag before any rule is out of its context; the list is unchanged.
    EXPECT_NE(Manager().OlacGetObjectRules(list, rules), 0);
    EXPECT_NE(Errors().find("[OlacObjectRuleResourceBag] out of [OlacObjectRuleDetails]"),
              std::string::npos)
        << Errors();
    EXPECT_EQ(rules.OlacObjectRules.size(), 2u);
}

}  // namespace
