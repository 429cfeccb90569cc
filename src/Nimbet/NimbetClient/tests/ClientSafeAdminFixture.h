#pragma once
// The fixture of the Safe administration tests: a provider session through
// the client layer, the local bridge and the server half against a real
// test Vault, logged on; the requests the Vault logged, by keyword id, and
// small builders of the inputs.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ClientTestSupport.h"
#include "Nimbet/NimbetClient/CQZCSessionFactory.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"

using Pairs = std::vector<std::string>;

class ClientSafeAdmin : public ClientRoad {
protected:
    void SetUp() override {
        ClientRoad::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        LogOnProviderSession(m_pSession);
    }
    void TearDown() override {
        if (m_pSession != nullptr)
            EndSession(m_pSession, true);
        ClientRoad::TearDown();
    }
    std::vector<TestVaultLogLine> Requests() { return m_pVault->Log("request"); }

    // One operation of a table: its call, the service and the keywords (in
    // this order) of the request it sends, and a check of what came back.
    struct RequestCase {
        char const* what;
        std::function<long()> call;
        char const* service;
        Pairs keywords;
        std::function<void()> check;
    };
    void ExpectRequest(RequestCase const& c) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.call(), 0) << Why();
        std::vector<TestVaultLogLine> const requests = Requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.back().Get("service"), c.service);
        EXPECT_TRUE(InOrder(Keywords(requests.back()), c.keywords));
        c.check();
    }
    // One refused call of a table and the Vault's code that refused it.
    struct RefusalCase {
        char const* what;
        std::function<long()> call;
        char const* code;
    };
    void ExpectRefusal(RefusalCase const& c) {
        SCOPED_TRACE(c.what);
        EXPECT_LT(c.call(), 0);
        EXPECT_EQ(VaultCode(), c.code);
    }
    // The code of the Vault's newest refusal on the thread's error stack.
    // The newest code and the Vault's text, for a failure's message.
    static std::string Why() {
        return TopCode() + " " + g_ThreadError.GetRef().GetErrorMessageFromLevel("OWB").Cstr();
    }
    static std::string VaultCode() {
        char const* code = g_ThreadError.GetRef().GetErrorStrCodeFromLevel("OWB");
        return code != nullptr ? code : "";
    }
    // The request's pairs by keyword id, in the order they were sent.
    static Pairs Keywords(TestVaultLogLine const& line) {
        Pairs pairs;
        for (TestVaultKeyword const& keyword : line.keywords)
            pairs.push_back(std::to_string(keyword.id) + "=" + keyword.value);
        return pairs;
    }
    // `expected` appears in `sent` in this order (other pairs may lie between).
    static ::testing::AssertionResult InOrder(Pairs const& sent, Pairs const& expected) {
        std::size_t at = 0;
        for (std::string const& pair : expected) {
            while (at < sent.size() && sent[at] != pair)
                ++at;
            if (at == sent.size()) {
                std::string all;
                for (std::string const& s : sent)
                    all += s + " ";
                return ::testing::AssertionFailure()
                       << pair << " missing or out of order in " << all;
            }
            ++at;
        }
        return ::testing::AssertionSuccess();
    }

    static SQZGSafeAddUpdateParms NewSafe(char const* name) {
        SQZGSafeAddUpdateParms parms;
        parms.SafeName = name;
        parms.bAddSafe = true;
        parms.SafeDetails.Options = 0x10012;
        parms.SafeDetails.WSSecurityLevel = 0;
        return parms;
    }
    static SQZGSafeOwnerAddUpdParms Owner(char const* safe, char const* user, bool add) {
        SQZGSafeOwnerAddUpdParms parms;
        parms.SafeName = safe;
        parms.UserName = user;
        parms.nAuthsMask = 0x1B;
        parms.bAdd = add;
        return parms;
    }
    static SQZGLocationAddUpdateParms Location(char const* path) {
        SQZGLocationAddUpdateParms parms;
        parms.Department = path;
        parms.nMaxQuota = -1;
        return parms;
    }
    static SQZGSafeFileCategoryAddParms Category(char const* safe, char const* name) {
        SQZGSafeFileCategoryAddParms parms;
        parms.SafeName = safe;
        parms.FileCategoryName = name;
        parms.iFileCategoryType = 3;
        parms.FileCategoryValidValues = "a,b";
        parms.FileCategoryDefaultValue = "a";
        return parms;
    }

    long AddSafe(SQZGSafeAddUpdateParms parms) {
        SQZGSessionTransactionGenericResult result;
        return static_cast<long>(m_pSession->SafeAddUpdate(parms, result));
    }
    long AddOwner(SQZGSafeOwnerAddUpdParms parms, SQZGSafeOwner& owner) {
        return static_cast<long>(m_pSession->SafeOwnerAddUpdate(parms, owner));
    }
    long AddLocation(SQZGLocationAddUpdateParms parms, SQZGLocationsList& list) {
        return static_cast<long>(m_pSession->LocationAdd(parms, list));
    }
    long AddCategory(SQZGSafeFileCategoryAddParms parms, SQZGSafeFileCategory& category) {
        return static_cast<long>(m_pSession->SafeFileCategoryAdd(parms, category));
    }

    CQZCSession* m_pSession = nullptr;
};
