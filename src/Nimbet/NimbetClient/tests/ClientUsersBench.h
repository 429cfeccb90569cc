#pragma once
// The bench of the user-administration tests: a provider session logged on
// against the client bench's test Vault, the Vault's request log as
// keyword pairs, and small builders of the operations' inputs.

#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "ClientTestSupport.h"
#include "Nimbet/NimbetClient/CQZCSessionFactory.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"

class ClientUsers : public ClientRoad {
public:
    using Pairs = std::vector<std::string>;
    // One operation of a table: how to run it (its answer checked inside),
    // the service it must reach and the keywords it must send, in order.
    struct Row {
        char const* operation;
        std::function<std::int64_t(CQZCSession&)> run;
        char const* service;
        Pairs keywords;
    };

protected:
    void SetUp() override {
        ClientRoad::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        CreateProviderSession(m_pSession);
        if (HasFatalFailure())
            return;
        ASSERT_EQ(Logon(m_pSession), 0) << TopCode();
    }
    void TearDown() override {
        if (m_pSession != nullptr)
            EndSession(m_pSession, true);
        ClientRoad::TearDown();
    }
    static long Logon(CQZCSession* session) {
        SQZGLogonFromCredFileParms logon;
        logon.bDisconnect = true;
        logon.bChangePassword = false;
        SQZGLogonInfo info;
        return static_cast<long>(session->LogonFromCredFile(logon, info));
    }
    std::vector<TestVaultLogLine> Requests() { return m_pVault->Log("request"); }
    static Pairs Keywords(TestVaultLogLine const& line) {
        Pairs pairs;
        for (TestVaultKeyword const& keyword : line.keywords)
            pairs.push_back(keyword.name + "=" + keyword.value);
        return pairs;
    }
    // True when `expected` stands in `sent` in this order (other keywords
    // may come between).
    static bool InOrder(Pairs const& sent, Pairs const& expected) {
        std::size_t at = 0;
        for (std::string const& pair : sent)
            if (at < expected.size() && pair == expected[at])
                ++at;
        return at == expected.size();
    }
    static std::string Joined(Pairs const& pairs) {
        std::string text;
        for (std::string const& pair : pairs)
            text += pair + " | ";
        return text;
    }
    static SQZGUserAddUpdParms NewUser(char const* name, char const* password) {
        SQZGUserAddUpdParms parms;
        parms.UserDetails.UserName = name;
        parms.UserDetails.UserPersonalDetails.FirstName = "Carol";
        parms.UserDetails.UserPersonalDetails.Email1 = "carol@example.test";
        parms.Password = password;
        parms.Department = "\\Ops";
        return parms;
    }
    static SQZGGroupAddUpdateParms NewGroup(char const* name) {
        SQZGGroupAddUpdateParms parms;
        parms.GroupName = name;
        parms.Description = "Readers of the log";
        parms.GroupOptions = 2;
        return parms;
    }
    static SQZGGroupAddMemberParms Member(char const* group, char const* user) {
        SQZGGroupAddMemberParms parms;
        parms.GroupName = group;
        parms.UserName = user;
        return parms;
    }
    // The Vault's code among the errors of the call (the manager's own code
    // stands above it).
    static std::string VaultCode() {
        CQZGError const& errors = g_ThreadError.GetRef();
        for (unsigned i = 0; i < errors.GetErrorsStackSize(); ++i) {
            char const* code = errors.GetErrorStrCode(static_cast<int>(i));
            if (code != nullptr && std::string(code).rfind("OWBTS", 0) == 0)
                return code;
        }
        return TopCode();
    }
    static std::vector<std::string> GroupsOf(SQZGUserDetailsEX const& details) {
        std::vector<std::string> groups;
        for (SQZGUserGroup const* group : details.UserGroupLists)
            groups.emplace_back(group->GroupName.Cstr());
        return groups;
    }

    // Runs each row in turn: it succeeds, sends one request to its service,
    // and that request holds the row's keywords in order.
    void RunRows(std::span<Row const> rows) {
        for (Row const& row : rows) {
            std::size_t const before = Requests().size();
            EXPECT_EQ(row.run(*m_pSession), 0) << row.operation << ": " << TopCode();
            std::vector<TestVaultLogLine> const requests = Requests();
            ASSERT_EQ(requests.size(), before + 1) << row.operation;
            EXPECT_EQ(requests.back().Get("service"), row.service) << row.operation;
            Pairs const sent = Keywords(requests.back());
            EXPECT_TRUE(InOrder(sent, row.keywords)) << row.operation << " sent " << Joined(sent);
        }
    }

    CQZCSession* m_pSession = nullptr;
};
