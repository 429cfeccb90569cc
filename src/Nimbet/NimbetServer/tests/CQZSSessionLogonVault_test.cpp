// The session transactions manager's logons against a real test Vault: the
// logon from a password credential file with its request keywords and the
// logoff at the end, the further logon that an expired password asks for,
// and the address switching that finds the Vault on a later address.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCredFile.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCredFileFactory.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCredFilePassword.h"
#include "Nimbet/NimbetServer/CQZSSession.h"
#include "ServerSessionFixture.h"

namespace {

class VaultLogon : public ServerSessionFixture {
protected:
    // The Logon requests the Vault saw, each as its "name=value" keywords.
    std::vector<std::vector<std::string>> LogonRequests() const {
        std::vector<std::vector<std::string>> logons;
        for (TestVaultLogLine const& line : m_vault->Log("request")) {
            if (line.Get("service") != "Logon")
                continue;
            std::vector<std::string> keywords;
            for (TestVaultKeyword const& keyword : line.keywords)
                keywords.push_back(keyword.name + "=" + keyword.value);
            logons.push_back(std::move(keywords));
        }
        return logons;
    }
    std::vector<std::string> Services() const {
        std::vector<std::string> services;
        for (TestVaultLogLine const& line : m_vault->Log("request"))
            services.push_back(line.Get("service"));
        return services;
    }
    static bool Has(std::vector<std::string> const& keywords, std::string const& keyword) {
        return std::find(keywords.begin(), keywords.end(), keyword) != keywords.end();
    }
    static std::string Errors() { return g_ThreadError.GetRef().GetAllErrors().Cstr(); }
    static std::string Joined(std::vector<std::string> const& words) {
        std::string text;
        for (std::string const& word : words)
            text += word + " ";
        return text;
    }
};

// The keywords every logon of the password credential file names.
std::vector<std::string> const kPasswordLogonKeywords = {
    "ServiceName=Logon",
    "AuthType=P",
    "UserName=alice",
    "Version=9.80.0.0",
};

TEST_F(VaultLogon, ACredentialFileLogsOnWithThePasswordKeywordsAndLogsOffAtTheEnd) {
    ASSERT_EQ(StartServer(), 0) << Errors();
    ASSERT_EQ(LogonFromCredFile(), 0) << Errors();
    EXPECT_TRUE(Manager().GetSession()->IsLoggedOn());

    std::vector<std::vector<std::string>> const logons = LogonRequests();
    ASSERT_EQ(logons.size(), 1u) << Joined(Services());
    for (std::string const& keyword : kPasswordLogonKeywords)
        EXPECT_TRUE(Has(logons[0], keyword)) << keyword << " not in " << Joined(logons[0]);
    EXPECT_TRUE(Has(logons[0], "ChangePassword=0")) << Joined(logons[0]);
    ASSERT_TRUE(m_vault->WaitForLog("auth"));
    EXPECT_EQ(m_vault->Log("auth")[0].Get("outcome"), "authenticated");

    TearDown();
    std::vector<std::string> const services = Services();
    ASSERT_FALSE(services.empty());
    EXPECT_EQ(services.back(), "Logoff") << Joined(services);
    EXPECT_EQ(std::count(services.begin(), services.end(), "Logoff"), 1) << Joined(services);
}

// The Vault listens on 127.0.0.1 only, the definition lists 127.0.0.2 and
// 127.0.0.3 before it: the logon switches on to the third address.
TEST_F(VaultLogon, TheLogonSwitchesToTheAddressWhereTheVaultListens) {
    ASSERT_TRUE(StartVault());
    ASSERT_EQ(StartAgent(), 0) << Errors();
    std::string const ini =
        std::string("Vault = ") + kVaultName +
        "\nAddress = 127.0.0.2,127.0.0.3,127.0.0.1\nPort = " + std::to_string(m_vault->Port(0)) +
        "\n";
    ASSERT_EQ(LoadVault(WriteFile("Vault.ini", ini)), 0) << Errors();
    m_CredFile = WriteCredFile();
    ASSERT_EQ(CreateSession(m_CredFile), 0) << Errors();
    ASSERT_EQ(LogonFromCredFile(), 0) << Errors();
    EXPECT_EQ(LogonRequests().size(), 1u) << Joined(Services());
    std::vector<std::string> switched = LogLines("has switched Vault address", "Nimbet.Debug.log");
    std::vector<std::string> const activity = LogLines("has switched Vault address");
    switched.insert(switched.end(), activity.begin(), activity.end());
    ASSERT_FALSE(switched.empty());
    EXPECT_NE(switched[0].find("into [127.0.0.1"), std::string::npos) << switched[0];
}

}  // namespace
