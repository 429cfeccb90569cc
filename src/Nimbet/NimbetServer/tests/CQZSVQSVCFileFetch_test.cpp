// The fetches against a real test Vault: the password read's request as the
// daemon makes it and its content cut at the first NUL; a configuration file
// fetched into a local folder; the Vault-to-Vault entry registered under the
// calling instance only after success; the resume name after a failure.
#include "Nimbet/NimbetServer/CQZSVQSVCFileFetch.h"
#include "Nimbet/NimbetServer/CQZSVQSVCGetPasswordObject.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Nimbet/NimbetServer/CQZSFileEncryptionTable.h"
#include "ServerTestSupport.h"

namespace {

class Fetches : public ServerVaultTest {
protected:
    void SetUp() override {
        char folder[] = "/tmp/nimbetserver_fetch_XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        m_Folder = folder;
        std::ofstream(m_Folder + "/password.bin", std::ios::binary) << std::string("abc\0xyz", 7);
        std::ofstream(m_Folder + "/conf.src", std::ios::binary) << "[Main]\nKey = value\n";
        StartVault(
            "[Vault]\nVersion = 9.80.0.0\n"
            "[User.alice]\nPassword = \"Secret pass 1\"\n"
            "[Safe.S1]\nMember.alice = list, retrieve\n"
            "[Object.S1.1]\nName = o1\nContentFile = " +
            m_Folder +
            "/password.bin\n"
            "[Object.S1.2]\nName = main_keyward.conf\nKind = file\nContentFile = " +
            m_Folder + "/conf.src\n");
        m_Local = m_Folder + "/local";
        std::filesystem::create_directory(m_Local);
    }
    void TearDown() override {
        ServerVaultTest::TearDown();
        std::error_code ignored;
        std::filesystem::remove_all(m_Folder, ignored);
    }
    std::string Keyword(std::string const& name) const {
        for (std::string const& k : Keywords())
            if (k.rfind(name + "=", 0) == 0)
                return k.substr(name.size() + 1);
        return "<absent>";
    }
    SQZGFileFetchParms ConfFetch() const {
        SQZGFileFetchParms parms;
        parms.SafeName = "S1";
        parms.Folder = "Root";
        parms.FileName = "main_keyward.conf";
        parms.LocalFolder = m_Local.c_str();
        parms.LocalFile = "main_keyward.conf";
        parms.ForceFetch = 1;
        parms.LockOnFetch = false;
        return parms;
    }
    long Fetch(SQZGFileFetchParms const& parms, SQZGFile& file, SQZGFetchInfo& info) {
        SQZGSafeDetails safe;
        CQZSVQSVCFileFetch call(&m_ctx, parms, safe, &file, &info);
        long const rc = call.Run();
        long const read = call.ProcessOutput();
        return rc != 0 ? rc : read;
    }

    std::string m_Folder;
    std::string m_Local;
};

TEST_F(Fetches, PasswordReadSendsTheDaemonsRequestAndCutsAtTheFirstNul) {
    SQZGGetPasswordObjectParms parms;
    parms.SafeName = "S1";
    parms.Folder = "Root";
    parms.FileName = "o1";
    parms.PasswordRetrievalMode = true;
    parms.LockOnFetch = 4;
    parms.ConfirmationHandling = 4;
    SQZGSafeDetails safe;
    SQZGPasswordObject result;
    CQZSVQSVCGetPasswordObject call(&m_ctx, parms, safe, &result.File, &result);
    ASSERT_EQ(call.Run(), 0) << m_ctx.m_Block.szErrorText;
    EXPECT_EQ(call.ProcessOutput(), 0);
    EXPECT_EQ(Keyword("ServiceName"), "GetFile");
    EXPECT_EQ(Keyword("SafeName"), "S1");
    EXPECT_EQ(Keyword("FileName"), "Root\\o1");
    EXPECT_EQ(Keyword("ForceFetch"), "E");
    EXPECT_EQ(Keyword("LockOnFetch"), "E");
    EXPECT_EQ(Keyword("ObjectType"), "1");
    EXPECT_EQ(Keyword("ConfirmationHandling"), "4");
    EXPECT_EQ(Keyword("GetFileNoFetch"), "N");
    EXPECT_EQ(Keyword("ModifyObject"), "N");
    EXPECT_EQ(Keyword("RequestID"), "");
    EXPECT_STREQ(result.Password.Cstr(), "abc");
    EXPECT_EQ(result.Password.Length(), 3u);
    EXPECT_STREQ(result.File.FileName.Cstr(), "o1");
    EXPECT_STREQ(result.File.SafeName.Cstr(), "S1");
}

TEST_F(Fetches, AFailedPasswordReadSetsNoPassword) {
    SQZGGetPasswordObjectParms parms;
    parms.SafeName = "S1";
    parms.Folder = "Root";
    parms.FileName = "missing";
    SQZGSafeDetails safe;
    SQZGPasswordObject result;
    result.Password = "old";
    CQZSVQSVCGetPasswordObject call(&m_ctx, parms, safe, &result.File, &result);
    EXPECT_LT(call.Run(), 0);
    EXPECT_EQ(call.ProcessOutput(), 0);
    EXPECT_STREQ(result.Password.Cstr(), "old");
}

TEST_F(Fetches, ConfigurationFileArrivesInTheLocalFolder) {
    SQZGFile file;
    SQZGFetchInfo info;
    ASSERT_EQ(Fetch(ConfFetch(), file, info), 0) << m_ctx.m_Block.szErrorText;
    EXPECT_EQ(Keyword("ForceFetch"), "Y");
    EXPECT_EQ(Keyword("LockOnFetch"), "N");
    EXPECT_EQ(Keyword("ObjectType"), "0");
    std::ifstream in(m_Local + "/main_keyward.conf", std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_EQ(content.str(), "[Main]\nKey = value\n");
    EXPECT_STREQ(file.FileName.Cstr(), "main_keyward.conf");
    EXPECT_EQ(info.V2VHandle, 0);
    EXPECT_EQ(info.TempFullFileNameForResume.Length(), 0u);
}

TEST_F(Fetches, ExclusiveFetchSendsEForBothModes) {
    SQZGFileFetchParms parms = ConfFetch();
    parms.bExclusiveFetch = true;
    SQZGFile file;
    SQZGFetchInfo info;
    ASSERT_EQ(Fetch(parms, file, info), 0) << m_ctx.m_Block.szErrorText;
    EXPECT_EQ(Keyword("ForceFetch"), "E");
    EXPECT_EQ(Keyword("LockOnFetch"), "E");
}

// A Vault-to-Vault retrieval is registered only after success, under the
// instance that made it: another instance cannot take it by its key.
TEST_F(Fetches, VaultToVaultEntryBelongsToItsInstance) {
    CQZSFileEncryptionTable& table = CQZSVQSVC::GetFilesEncryptionInfo();
    std::size_t const before = table.Size();
    SQZGFileFetchParms parms = ConfFetch();
    parms.bWithEncryptionInfo = true;
    parms.FileName = "missing";
    SQZGFile file;
    SQZGFetchInfo info;
    EXPECT_LT(Fetch(parms, file, info), 0);
    EXPECT_EQ(info.V2VHandle, 0);
    EXPECT_EQ(table.Size(), before);

    parms.FileName = "main_keyward.conf";
    ASSERT_EQ(Fetch(parms, file, info), 0) << m_ctx.m_Block.szErrorText;
    ASSERT_NE(info.V2VHandle, 0);
    EXPECT_EQ(table.Size(), before + 1);
    int const other = 0;
    EXPECT_EQ(table.TakeEntry(&other, info.V2VHandle), nullptr);
    std::unique_ptr<CQZSFileEncryptionInfo> entry =
        table.TakeEntry(m_ctx.GetInstanceIdentity(), info.V2VHandle);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->LocalName.Cstr(), (m_Local + "/main_keyward.conf").c_str());
    EXPECT_EQ(table.Size(), before);
}

// With resume asked, a failed retrieval leaves the partial file's name for a
// later resume; without it the fetch information stays as it was.
TEST_F(Fetches, FailedRetrievalLeavesTheResumeNameOnlyWhenAsked) {
    for (bool resume : {false, true}) {
        SQZGFileFetchParms parms = ConfFetch();
        parms.FileName = "missing";
        parms.ResumeParms.bResume = resume;
        SQZGFile file;
        SQZGFetchInfo info;
        EXPECT_LT(Fetch(parms, file, info), 0);
        std::string const name = info.TempFullFileNameForResume.Cstr();
        if (resume) {
            EXPECT_FALSE(name.empty());
            EXPECT_TRUE(std::filesystem::exists(name)) << name;
            std::filesystem::remove(name);
        } else {
            EXPECT_TRUE(name.empty()) << name;
        }
    }
}

}  // namespace
