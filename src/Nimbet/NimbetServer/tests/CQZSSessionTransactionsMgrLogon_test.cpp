// The logon entry points of the session transactions manager on a session
// and instance of their own, up to the point where the Vault would be asked:
// which session may log on how, the credential-file test, the file's lock,
// and what the controls leave in the instance.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGFileLock.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessages.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NDestructibleString.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCredFileFactory.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCredFilePassword.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCryptoSvcs.h"
#include "Nimbet/NimbetServer/CQZSSession.h"
#include "Nimbet/NimbetServer/CQZSSessionInstance.h"
#include "Nimbet/NimbetServer/CQZSSessionTransactionsMgr.h"

namespace {

long Code(char const* text) {
    return CQZGMessages::GetCode(MuscleString(text));
}

std::string TopMessage() {
    return g_ThreadError.GetRef().GetLastErrorMessage().Cstr();
}

std::string ReadAll(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class ManagerLogon : public ::testing::Test {
protected:
    void SetUp() override {
        CQZGCryptoSvcs::SetFIPSMode(false);
        ASSERT_NE(CQZGCryptoSvcs::GetInstance(), nullptr);
        char folder[] = "/tmp/mgr_logon_test_XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        m_folder = folder;
        g_ThreadError.GetRef().ClearError();
    }
    void TearDown() override {
        m_manager.reset();
        m_instance.reset();
        m_session.reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
        g_ThreadError.GetRef().ClearError();
    }
    std::string MakeFile(char const* password) {
        std::string const path = m_folder + "/prov.cred";
        CQZGCredFileFactory factory;
        CQZGCredFile* raw = nullptr;
        unsigned const kind = 0;  // a password file
        EXPECT_EQ(factory.CredFileFromFactory(CQZGUnixFSFileName(path.c_str()), kind, 2, raw), 0);
        std::unique_ptr<CQZGCredFile> file(raw);
        auto& pw = dynamic_cast<CQZGCredFilePassword&>(*file);
        pw.SetUserName(CQZGI18NString(I18N_ENCODING_UTF8, "prov"));
        EXPECT_EQ(pw.SetPassword(CQZGI18NDestructibleString(I18N_ENCODING_UTF8, password)), 0);
        EXPECT_EQ(file->Serialize(), 0);
        return path;
    }
    // A session (with or without a credential file), one instance and a
    // manager over it. The Vault is not defined: nothing here reaches it.
    void MakeSession(std::string const& credFile) {
        SQZGSessionCharacters characters;
        characters.SessionOptions = 0xA228;
        m_session = std::make_unique<CQZSSession>(
            MuscleString("TestVault"), MuscleString(credFile.c_str()),
            CQZGI18NString(I18N_ENCODING_UTF8, "prov"), CQZGI18NString(), characters, 0);
        SQZGSessionInstanceCharacters instanceCharacters;
        instanceCharacters.SessionInstanceOptions = 0x7D;
        m_instance = std::make_unique<CQZSSessionInstance>(m_session.get(), instanceCharacters);
        m_manager = std::make_unique<CQZSSessionTransactionsMgr>(m_instance.get());
        g_ThreadError.GetRef().ClearError();
    }

    std::string m_folder;
    std::unique_ptr<CQZSSession> m_session;
    std::unique_ptr<CQZSSessionInstance> m_instance;
    std::unique_ptr<CQZSSessionTransactionsMgr> m_manager;
};

TEST_F(ManagerLogon, EachEntryPointRefusesTheOtherKindOfSession) {
    MakeSession(MakeFile("Secret pass 1"));
    SQZGLogonParms parms;
    SQZGLogonInfo info;
    EXPECT_EQ(m_manager->Logon(parms, info), Code("QZSGN008E"));
    EXPECT_FALSE(m_instance->IsLogonCalled());

    MakeSession("");
    SQZGLogonFromCredFileParms fromFile;
    EXPECT_EQ(m_manager->LogonFromCredFile(fromFile, info), Code("QZSGN007E"));
    SQZGChangeToRandomPasswordFromFileParms change;
    SQZGSessionTransactionGenericResult generic;
    EXPECT_EQ(m_manager->ChangeToRandomPasswordFromFile(change, generic), Code("QZSTM051E"));
    EXPECT_EQ(m_manager->GetCredFileVerificationsFlag(), Code("QZSTM029E"));
    SQZGLogoffParms logoff;
    EXPECT_EQ(m_manager->Logoff(logoff, generic), Code("QZSTM006E"));
}

TEST_F(ManagerLogon, CredentialFileTestReadsThePasswordAndLogsNothingOn) {
    std::string const path = MakeFile("Secret pass 1");
    std::string const before = ReadAll(path);
    MakeSession(path);
    SQZGLogonFromCredFileParms parms;
    parms.bCredFileTest = true;
    parms.ClientID = Stringic("Keywd");
    SQZGLogonInfo info;
    EXPECT_EQ(m_manager->LogonFromCredFile(parms, info), 0) << TopMessage();
    EXPECT_TRUE(info.bCredFileTest);
    EXPECT_FALSE(m_instance->IsLogonCalled());
    EXPECT_EQ(ReadAll(path), before);
    EXPECT_EQ(m_manager->GetCredFileVerificationsFlag(), 0);
    // The lock is free again.
    CQZGFileLock after{MuscleString(path.c_str())};
    EXPECT_EQ(after.Lock(), 0);
}

TEST_F(ManagerLogon, ALockedFileIsWaitedForBoundedlyAndLeftAlone) {
    std::string const path = MakeFile("Secret pass 1");
    std::string const before = ReadAll(path);
    MakeSession(path);
    CQZGFileLock holder{MuscleString(path.c_str())};
    ASSERT_EQ(holder.Lock(), 0);
    SQZGLogonFromCredFileParms parms;
    SQZGLogonInfo info;
    EXPECT_EQ(m_manager->LogonFromCredFile(parms, info), Code("QZSTM058E"));
    EXPECT_EQ(ReadAll(path), before);
}

TEST_F(ManagerLogon, ControlsApplyToTheNextCallOnly) {
    MakeSession("");
    m_manager->AddIgnoredMessage("OWBTS972E");
    m_manager->DisableMDCOnce();
    m_manager->DisableMDCFilesOnce();
    EXPECT_TRUE(m_instance->IsMessageIgnored("OWBTS972E"));
    EXPECT_TRUE(m_instance->IsMDCDisabledOnce());
    EXPECT_TRUE(m_instance->IsMDCFilesDisabledOnce());
    m_manager->ResetInstanceOptions();
    EXPECT_FALSE(m_instance->IsMessageIgnored("OWBTS972E"));
    EXPECT_FALSE(m_instance->IsMDCDisabledOnce());
    EXPECT_FALSE(m_instance->IsMDCFilesDisabledOnce());

    SQZGSessionTransactionGenericParms parms;
    SQZGVaultIdResult id;
    EXPECT_EQ(m_manager->GetVaultId(parms, id), Code("QZSTM006E"));
    // Sockets: a release without a hold, twice the same answer.
    EXPECT_EQ(m_manager->ReleaseSessionSockets(), 1);
    EXPECT_EQ(m_manager->ReleaseSessionSockets(), 1);
}

}  // namespace
