// The store of a local file into a Safe through a client session, the local
// bridge and the server half against a real test Vault: the file comes back
// byte for byte, its kind decides the compression, the resume mode what the
// first request says, and a broken transfer resumes only onto its own
// content.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ClientTestSupport.h"
#include "Nimbet/NimbetClient/CQZCSessionFactory.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"

namespace {

// The data connection breaks after 400 records and the store fails (not as
// a break the executor repeats); the Vault keeps the 300 it acknowledged
// (the session's window).
constexpr char kBreak[] =
    "fault Kind=ResetAfterRecords Service=PutFile Value=400 Text=OWBPE269E Store interrupted";
// Content of more than two windows.
constexpr std::size_t kLarge = 400000;
constexpr std::int64_t kUntouched = 77;

class ClientFileStore : public ClientRoad {
protected:
    std::string ExtraSeed() const override {
        return "[Safe.Files]\nOptions = 4\nMember.Prov1 = list, retrieve, store\n"
               "Member.Prov2 = list, retrieve, store\n";
    }
    void SetUp() override {
        ClientRoad::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        CreateProviderSession(m_pSession);
        if (HasFatalFailure())
            return;
        SQZGLogonFromCredFileParms logon;
        logon.bDisconnect = true;
        logon.bChangePassword = false;
        SQZGLogonInfo info;
        ASSERT_EQ(m_pSession->LogonFromCredFile(logon, info), 0) << TopCode();
    }
    void TearDown() override {
        if (m_pSession != nullptr)
            EndSession(m_pSession, true);
        ClientRoad::TearDown();
    }

    // Content that does not compress.
    static std::string Content(std::uint32_t seed, std::size_t size = 40000) {
        std::string content(size, '\0');
        for (char& c : content) {
            seed = seed * 1103515245u + 12345u;
            c = static_cast<char>(seed >> 24);
        }
        return content;
    }
    std::string Local(std::string const& name, std::string const& content) {
        std::string const path = Folder() + "/" + name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    std::int64_t Store(char const* safe, std::string const& name, std::string const& local,
                       std::int32_t resumeMode) {
        SQZGFileStoreParms parms;
        parms.SafeName = safe;
        parms.Folder = "Root";
        parms.FileName = name.c_str();
        parms.LocalFile = local.c_str();
        parms.ResumeParms.ResumeMode = resumeMode;
        m_Result = SQZGFileHandleResult();
        m_Result.FileHandle = kUntouched;
        return m_pSession->FileStore(parms, m_Result);
    }
    std::string FetchBack(std::string const& name) {
        SQZGFileFetchParms parms;
        parms.SafeName = "Files";
        parms.Folder = "Root";
        parms.FileName = name.c_str();
        parms.LocalFolder = Folder().c_str();
        parms.LocalFile = (name + ".back").c_str();
        parms.ForceFetch = 1;
        SQZGFileFetchResult fetched;
        if (m_pSession->FileFetch(parms, fetched) != 0)
            return "<fetch failed: " + TopCode() + ">";
        std::ifstream in(Folder() + "/" + name + ".back", std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    // The "store" events of the Vault for a file of the Safe.
    std::vector<TestVaultLogLine> Stores(std::string const& name) {
        std::vector<TestVaultLogLine> found;
        for (TestVaultLogLine const& line : m_pVault->Log("store"))
            if (line.Get("file") == "Files\\Root\\" + name)
                found.push_back(line);
        return found;
    }
    std::string Keyword(std::string const& service, std::string const& keyword) {
        std::string value = "<not sent>";
        for (TestVaultLogLine const& line : m_pVault->Log("request"))
            if (line.Get("service") == service)
                for (TestVaultKeyword const& sent : line.keywords)
                    if (sent.name == keyword)
                        value = sent.value;
        return value;
    }

    // The Vault's answers of a service that succeeded.
    std::size_t Answered(std::string const& service) {
        std::size_t count = 0;
        for (TestVaultLogLine const& line : m_pVault->Log("answer"))
            count += line.Get("service") == service && line.Get("rc") == "0" ? 1 : 0;
        return count;
    }

    CQZCSession* m_pSession = nullptr;
    SQZGFileHandleResult m_Result;
};

TEST_F(ClientFileStore, AStoredFileComesBackByteForByte) {
    struct Case {
        char const* name;
        std::int32_t resumeMode;
        char const* resumeType;  // of the request
        bool compressed;         // an offset table travelled
    } const cases[] = {
        {"plain.bin", 0, "N", true},
        // A kind that is compressed already goes as it is, whatever the
        // Safe's option; an asked resume is sent empty.
        {"a.ZIP", 1, "", false},
        // A resume allowed but not asked for says "N" first.
        {"allowed.txt", 2, "N", true},
    };
    std::uint32_t seed = 1;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string const content = Content(seed++);
        ASSERT_EQ(Store("Files", c.name, Local(c.name, content), c.resumeMode), 0) << TopCode();
        EXPECT_EQ(m_Result.FileHandle, 0);
        EXPECT_STREQ(m_Result.File.FileName.Cstr(), c.name);
        EXPECT_EQ(Keyword("PutFile", "ResumeType"), c.resumeType);
        std::vector<TestVaultLogLine> const stores = Stores(c.name);
        ASSERT_EQ(stores.size(), 1u);
        EXPECT_EQ(stores[0].Get("offsetTable") != "0", c.compressed) << stores[0].text;
        EXPECT_EQ(FetchBack(c.name), content);
    }
}

// A store breaks and the Vault keeps what it acknowledged; the next store
// of the file asks, is told so (OWBPE278E, code = 1), and resumes from there
// only with the same content, never with another content of the same size
// and name.
TEST_F(ClientFileStore, ABrokenStoreResumesOnlyWithItsOwnContent) {
    struct Case {
        char const* name;
        bool sameContent;
        char const* lastFrom;
    } const cases[] = {{"same.bin", true, "300"}, {"other.bin", false, "0"}};
    std::size_t asked = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string const first = Content(11, kLarge);
        std::string const second = c.sameContent ? first : Content(12, kLarge);
        ASSERT_EQ(m_pVault->Control(kBreak), "ok");
        EXPECT_LT(Store("Files", c.name, Local(c.name, first), 0), 0);
        EXPECT_EQ(m_Result.FileHandle, kUntouched);
        ASSERT_EQ(Store("Files", c.name, Local(c.name, second), 1), 0) << TopCode();
        EXPECT_EQ(m_Result.FileHandle, 0);
        EXPECT_EQ(Answered("GetTransferFileDetailsServ"), ++asked);
        std::vector<TestVaultLogLine> const stores = Stores(c.name);
        ASSERT_EQ(stores.size(), 2u);
        EXPECT_EQ(stores[0].Get("complete"), "false");
        EXPECT_EQ(stores[1].Get("from"), c.lastFrom) << stores[1].text;
        EXPECT_EQ(FetchBack(c.name), second);
    }
}

// A broken transfer that another user's session made is never resumed: this
// session cannot know its content.
TEST_F(ClientFileStore, ATransferThisSessionDidNotMakeIsNotResumed) {
    std::string const content = Content(5, kLarge);
    std::string const local = Local("shared.bin", content);
    SQZGCreateSessionFromFileParms parms;
    parms.VaultName = kVault;
    std::string const prov2 = CredFile("prov2.cred", "Prov2", "Prov2Secret");
    parms.CredFileName = prov2.c_str();
    parms.bUseSessionCharacters = true;
    parms.SessionCharacters.SessionOptions = kSessionOptions;
    parms.SessionInstanceCharacters.SessionInstanceOptions = kInstanceOptions;
    CQZCSession* other = nullptr;
    ASSERT_EQ(CreateSessionFromFile(parms, other), 0) << TopCode();
    SQZGLogonFromCredFileParms logon;
    logon.bDisconnect = true;
    logon.bChangePassword = false;
    SQZGLogonInfo info;
    ASSERT_EQ(other->LogonFromCredFile(logon, info), 0) << TopCode();
    ASSERT_EQ(m_pVault->Control(kBreak), "ok");
    std::swap(other, m_pSession);
    EXPECT_LT(Store("Files", "shared.bin", local, 0), 0);
    std::swap(other, m_pSession);
    EndSession(other, true);

    ASSERT_EQ(Store("Files", "shared.bin", local, 1), 0) << TopCode();
    EXPECT_EQ(Answered("GetTransferFileDetailsServ"), 1u);
    std::vector<TestVaultLogLine> const stores = Stores("shared.bin");
    ASSERT_EQ(stores.size(), 2u);
    EXPECT_EQ(stores[1].Get("from"), "0");
    EXPECT_EQ(FetchBack("shared.bin"), content);
}

TEST_F(ClientFileStore, ARefusedStoreChangesNothingAndTheNextOneWorks) {
    std::string const content = Content(3, 1000);
    std::string const local = Local("small.bin", content);
    EXPECT_LT(Store("S1", "small.bin", local, 0), 0);  // no store right
    EXPECT_NE(std::string(g_ThreadError.GetRef().GetAllErrors().Cstr()).find("OWBTS017E"),
              std::string::npos)
        << g_ThreadError.GetRef().GetAllErrors().Cstr();
    EXPECT_EQ(m_Result.FileHandle, kUntouched);
    EXPECT_LT(Store("Files", "small.bin", Folder() + "/missing.bin", 0), 0);
    EXPECT_EQ(m_Result.FileHandle, kUntouched);
    EXPECT_TRUE(Stores("small.bin").empty());
    ASSERT_EQ(Store("Files", "small.bin", local, 0), 0) << TopCode();
    EXPECT_EQ(FetchBack("small.bin"), content);
}

}  // namespace
