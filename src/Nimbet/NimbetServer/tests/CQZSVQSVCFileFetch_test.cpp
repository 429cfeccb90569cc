// The fetches against a real test Vault: the password read's request as the
// daemon makes it and its content cut at the first NUL; a configuration file
// fetched into a local folder; the Vault-to-Vault entry registered under the
// calling instance only after success; the resume name after a failure. And
// the requests of both fetches, read from a collecting bundle.
#include "Nimbet/NimbetServer/CQZSVQSVCFileFetch.h"
#include "Nimbet/NimbetServer/CQZSVQSVCGetPasswordObject.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ChainedServiceRequest.h"
#include "Cryptolib/vqcrypto_hash.h"
#include "Cryptolib/vqcrypto_provider.h"
#include "MultiPlatClient/ReceiveFile.h"
#include "Nimbet/NimbetServer/CQZSFileEncryptionTable.h"
#include "ServerTestSupport.h"

namespace {

// A configuration file's fetch as the configuration manager fills it: the
// file in the Safe's root into `localFolder` as `localFile`, forced, not
// locked.
SQZGFileFetchParms ConfigurationFetch(char const* safe, char const* file,
                                      std::string const& localFolder, char const* localFile) {
    SQZGFileFetchParms parms;
    parms.SafeName = safe;
    parms.Folder = "Root";
    parms.FileName = file;
    parms.LocalFolder = localFolder.c_str();
    parms.LocalFile = localFile;
    parms.ForceFetch = 1;
    parms.LockOnFetch = false;
    return parms;
}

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
        return ConfigurationFetch("S1", "main_keyward.conf", m_Local, "main_keyward.conf");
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

// The "GetFile" requests of the two fetches, read from the session's
// collecting bundle (nothing is sent): the daemon's password read and the
// codes of its fetch and lock modes; a configuration file's fetch into a
// local folder, its modes and a resumed fetch's resume point. The session
// sends 5 records and takes 3 a chunk ("RecordsPerSend" 0x30005); the
// Safe key's digest is SHA-1 of the empty key mode, 40 zeros.
class FetchRequests : public ChainedServiceRequest {
protected:
    void SetUp() override {
        ChainedServiceRequest::SetUp();
        m_ctx.m_Block.lTransferCounts[0] = 5;
        m_ctx.m_Block.lTransferCounts[1] = 3;
        char folder[] = "/tmp/nimbetserver_fetchrequest_XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        m_Folder = folder;
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(m_Folder, ignored);
        ChainedServiceRequest::TearDown();
    }
    SQZGPairs PasswordRead(SQZGGetPasswordObjectParms const& parms,
                           BINVERSIONINFO const& vault = VERSION_9_80) {
        SQZGSafeDetails safe;
        safe.Options = 0x1000;  // the Safe's content scan: "CheckVirus" 2
        SQZGPasswordObject result;
        return Chained<CQZSVQSVCGetPasswordObject>(vault, parms, safe, &result.File, &result);
    }
    SQZGPairs FileFetch(SQZGFileFetchParms const& parms) {
        SQZGSafeDetails safe;
        SQZGFile file;
        SQZGFetchInfo info;
        return Chained<CQZSVQSVCFileFetch>(VERSION_9_80, parms, safe, &file, &info);
    }
    SQZGFileFetchParms ConfFetch() const {
        SQZGFileFetchParms parms =
            ConfigurationFetch("KeywardConfig", "main.conf", m_Folder, "main.conf.vault");
        parms.GetOffsetTable = true;
        return parms;
    }
    // The partial file of a broken fetch and its resume record: the records
    // received so far and the digest state (the rest of the record is not
    // read for the request).
    std::string PartialFile(std::uint64_t records) const {
        std::string const partial = m_Folder + "/partial";
        std::ofstream(partial, std::ios::binary) << "received";
        unsigned char image[RESUME_FILE_SIZE] = {};
        std::uint64_t const magic = RESUME_FILE_MAGIC;
        std::memcpy(image, &magic, sizeof magic);
        std::memcpy(image + 8, &records, sizeof records);
        vqcrypto_hash_handle* digest = nullptr;
        EXPECT_EQ(vqcrypto_hash_init(VQCRYPTO_HASH_SHA2_512, &digest), VQCRYPTO_OK);
        EXPECT_EQ(
            vqcrypto_hash_encode(digest, RESUME_DIGEST_SLOT, reinterpret_cast<char*>(image + 16)),
            VQCRYPTO_OK);
        vqcrypto_hash_shutdown(&digest);
        std::ofstream(partial + "md.tmp", std::ios::binary)
            .write(reinterpret_cast<char const*>(image), sizeof image);
        return partial;
    }

    std::string m_Folder;
};

SQZGPairs const kPasswordRead = {
    {"ServiceName", "GetFile"},
    {"SafeName", "Linux"},
    {"FileName", "Root\\Unix\\root"},
    {"FileTable", ""},
    {"ForceFetch", "E"},
    {"LocalFolder", ""},
    {"LocalFile", "root"},
    {"Size", "0"},
    {"LockOnFetch", "E"},
    {"CheckVirus", "2"},
    {"StagingArea", "Y"},
    {"SafeKeyHash", std::string(40, '0')},
    {"ModifyObject", "N"},
    {"ObjectType", "1"},
    {"RequestID", ""},
    {"GetFileNoFetch", "N"},
    {"ResumeFromRecord", "0"},
    {"RecordsPerSend", "196613"},
    {"GetOffstTable", "N"},
    {"ConfirmationHandling", "4"},
    {"OperationReason", "Nightly job"},
    {"ApplicationRequestNoteXml", ""},
    {"RequestAccessType", "0"},
    {"RequestPeriodFrom", "0"},
    {"RequestPeriodTo", "0"},
    {"IsSSHKey", "N"},
    {"GetOptions", "0"},
};

TEST_F(FetchRequests, PasswordReadAndTheCodesOfItsModes) {
    // As the daemon's Vault access and cache refresh fill it.
    SQZGGetPasswordObjectParms parms;
    parms.SafeName = "Linux";
    parms.Folder = "Root\\Unix";
    parms.FileName = "root";
    parms.OperationReason.SetUTF8("Nightly job", -2);
    parms.PasswordRetrievalMode = true;
    parms.LockOnFetch = 4;
    parms.ConfirmationHandling = 4;
    EXPECT_EQ(parms.CheckValid(), 0);
    EXPECT_EQ(PasswordRead(parms), kPasswordRead);
    EXPECT_EQ(SQZGPairValue(PasswordRead(parms, VERSION_1_50), "StagingArea"), "N")
        << "a Vault before 1.60 has no staging area for the session";

    struct {
        char const* what;
        bool retrievalMode;
        std::uint8_t forceFetch;
        std::int32_t lockOnFetch;
        std::int64_t requestId;
        char const* forceText;
        char const* lockText;
        char const* requestText;
    } const codes[] = {
        {"retrieval mode overrides the codes", true, 1, 0, -1, "E", "E", ""},
        {"defaults", false, 0, 0, -1, "N", "N", ""},
        {"force 1, lock 1", false, 1, 1, 0, "Y", "Y", "0"},
        {"force 2, lock 2", false, 2, 2, 7, "E", "D", "7"},
        {"force 3, lock -1", false, 3, -1, 8, "N", "D", "8"},
        {"lock 4", false, 0, 4, -1, "N", "E", ""},
    };
    for (auto const& c : codes) {
        SQZGGetPasswordObjectParms object = parms;
        object.PasswordRetrievalMode = c.retrievalMode;
        object.ForceFetch = c.forceFetch;
        object.LockOnFetch = c.lockOnFetch;
        object.RequestID = c.requestId;
        SQZGPairs const sent = PasswordRead(object);
        EXPECT_EQ(SQZGPairValue(sent, "ForceFetch"), c.forceText) << c.what;
        EXPECT_EQ(SQZGPairValue(sent, "LockOnFetch"), c.lockText) << c.what;
        EXPECT_EQ(SQZGPairValue(sent, "RequestID"), c.requestText) << c.what;
    }
}

TEST_F(FetchRequests, FileFetchIntoALocalFolderAndItsModes) {
    SQZGFileFetchParms const parms = ConfFetch();
    EXPECT_EQ(parms.CheckValid(), 0);
    SQZGPairs expected = kPasswordRead;
    SQZGPairs const file = {{"SafeName", "KeywardConfig"},
                            {"FileName", "Root\\main.conf"},
                            {"ForceFetch", "Y"},
                            {"LocalFolder", m_Folder},
                            {"LocalFile", "main.conf.vault"},
                            {"LockOnFetch", "N"},
                            {"CheckVirus", "0"},
                            {"ObjectType", "0"},
                            {"GetOffstTable", "Y"},
                            {"ConfirmationHandling", "0"},
                            {"OperationReason", ""}};
    for (auto& pair : expected) {
        std::string const value = SQZGPairValue(file, pair.first);
        pair.second = value != "<absent>" ? value : pair.second;
    }
    EXPECT_EQ(FileFetch(parms), expected);

    struct {
        char const* what;
        void (*fill)(SQZGFileFetchParms&);
        SQZGPairs changed;
    } const modes[] = {
        {"an exclusive fetch for request 0",
         [](SQZGFileFetchParms& p) {
             p.bExclusiveFetch = true;
             p.RequestID = 0;
         },
         {{"ForceFetch", "E"}, {"LockOnFetch", "E"}, {"RequestID", "0"}}},
        {"force 2", [](SQZGFileFetchParms& p) { p.ForceFetch = 2; }, {{"ForceFetch", "E"}}},
        {"force 3", [](SQZGFileFetchParms& p) { p.ForceFetch = 3; }, {{"ForceFetch", "N"}}},
        {"lock on fetch",
         [](SQZGFileFetchParms& p) { p.LockOnFetch = true; },
         {{"LockOnFetch", "Y"}}},
    };
    for (auto const& m : modes) {
        SQZGFileFetchParms changed = parms;
        m.fill(changed);
        SQZGPairs const sent = FileFetch(changed);
        for (auto const& pair : m.changed) {
            EXPECT_EQ(SQZGPairValue(sent, pair.first), pair.second) << m.what << ": " << pair.first;
        }
    }
}

// A fetch resumed from the partial file of a broken one asks for the records
// after those the partial file holds.
TEST_F(FetchRequests, AResumedFetchAsksForTheRecordsAfterThoseItHolds) {
    SQZGFileFetchParms resumed = ConfFetch();
    resumed.ResumeParms.bResume = true;
    resumed.ResumeParms.ResumeFileName = PartialFile(42).c_str();
    EXPECT_EQ(SQZGPairValue(FileFetch(resumed), "ResumeFromRecord"), "42");
}

}  // namespace
