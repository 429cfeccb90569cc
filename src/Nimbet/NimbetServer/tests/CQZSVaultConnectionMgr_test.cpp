// The fixed address list of a Vault: a logon cycle starts at the address in
// use and comes back to it, a failed cycle returns there, the single address
// of a one-address Vault is replaced and no other, and the indexes stay
// inside the list.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessages.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/destructablestring.h"
#include "Nimbet/NimbetServer/CQZSVault.h"
#include "Nimbet/NimbetServer/ICQZSVaultConnectionMgr.h"

namespace {

class FixedAddressList : public ::testing::Test {
protected:
    void SetUp() override {
        char folder[] = "/tmp/keyward-connmgr-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        m_Folder = folder;
    }
    void TearDown() override {
        m_pVault.reset();
        std::remove((m_Folder + "/Vault.ini").c_str());
        ::rmdir(m_Folder.c_str());
    }
    // A Vault of the listed addresses: its fixed-list manager.
    CQZSVaultConnectionMgr* Load(std::string const& addresses) {
        std::string const path = m_Folder + "/Vault.ini";
        std::ofstream(path) << "Vault = Fixed\nAddress = " << addresses << "\n";
        ::chmod(path.c_str(), 0600);
        m_pVault = std::make_unique<CQZSVault>(Stringic("Fixed"), CQZGUnixFSFileName(path.c_str()));
        g_ThreadError.GetRef().ClearError();
        EXPECT_EQ(m_pVault->LoadConfFile(destructablestring()), 0)
            << g_ThreadError.GetRef().GetAllErrors().Cstr();
        return dynamic_cast<CQZSVaultConnectionMgr*>(m_pVault->GetConnectionMgr());
    }
    static std::string Text(CQZGIP const& address) { return address.GetValue().Cstr(); }
    static long Code(char const* code) { return CQZGMessages::GetCode(MuscleString(code)); }

    std::string m_Folder;
    std::unique_ptr<CQZSVault> m_pVault;
};

TEST_F(FixedAddressList, ACycleStartsAtTheAddressInUseAndComesBackToIt) {
    CQZSVaultConnectionMgr* manager = Load("10.0.0.1,10.0.0.2,10.0.0.3");
    ASSERT_NE(manager, nullptr);
    CQZGIP address;
    // A first cycle moves the Vault to the second address.
    ASSERT_EQ(manager->GetFirstAddress(address), 0);
    EXPECT_EQ(Text(address), "10.0.0.1");
    EXPECT_EQ(manager->SwitchAddress(address, 0), 0);
    EXPECT_EQ(Text(address), "10.0.0.2");

    // The next cycle starts there: it comes back to the second address, not
    // to the first of the list.
    ASSERT_EQ(manager->GetFirstAddress(address), 0);
    EXPECT_EQ(Text(address), "10.0.0.2");
    EXPECT_EQ(manager->SwitchAddress(address, 0), 0);
    EXPECT_EQ(Text(address), "10.0.0.3");
    EXPECT_EQ(manager->SwitchAddress(address, 0), 0);
    EXPECT_EQ(Text(address), "10.0.0.1");
    EXPECT_EQ(manager->SwitchAddress(address, 0), 1);
    EXPECT_EQ(Text(address), "10.0.0.2");

    // A failed cycle returns to where it began.
    EXPECT_EQ(manager->SwitchAddress(address, 0), 0);
    ASSERT_EQ(manager->GetCycleStartAddress(address), 0);
    EXPECT_EQ(Text(address), "10.0.0.2");
    ASSERT_EQ(manager->GetCurrentAddress(address), 0);
    EXPECT_EQ(Text(address), "10.0.0.2");

    // An index past the list is taken modulo its length.
    manager->SetCurrentIndex(7);
    ASSERT_EQ(manager->GetCurrentAddress(address), 0);
    EXPECT_EQ(Text(address), "10.0.0.2");
    EXPECT_EQ(manager->ReplaceSingleAddress(CQZGIP(Stringic("10.9.9.9"), true)), Code("QZSVM040E"));
}

TEST_F(FixedAddressList, OneAddressIsReplacedAndNeverSwitched) {
    CQZSVaultConnectionMgr* manager = Load("10.0.0.1");
    ASSERT_NE(manager, nullptr);
    CQZGIP address;
    EXPECT_EQ(manager->GetFirstAddress(address), -1);
    EXPECT_EQ(manager->SwitchAddress(address, 0), -1);
    EXPECT_EQ(manager->GetCycleStartAddress(address), -1);
    ASSERT_EQ(manager->ReplaceSingleAddress(CQZGIP(Stringic("10.9.9.9"), true)), 0);
    ASSERT_EQ(manager->GetCurrentAddress(address), 0);
    EXPECT_EQ(Text(address), "10.9.9.9");
}

}  // namespace
