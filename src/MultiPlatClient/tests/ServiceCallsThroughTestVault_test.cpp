// Service calls with a data phase against a real test Vault: the key fetch
// (the key file's content into the caller's buffer, the request's keywords
// as the Vault logged them, a key longer than the buffer refused with the
// buffer wiped and the next call on the session working) and the ticket
// decryption (the tickets on the data connection, the answer's records).
#include "MultiPlatClient/ReceiveFile.h"
#include "MultiPlatClient/UITSLogon.h"
#include "MultiPlatClient/UITSServ.h"
#include "MultiPlatClient/VQSVCDirectory.h"
#include "MultiPlatClient/VQSVCFileBlocks.h"
#include "MultiPlatClient/VQSVCFrame.h"
#include "MultiPlatClient/VQSVCLocks.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Owbglbl/TaggedAlloc.h"
#include "TransportTestSupport.h"
#include "testvault/TestVaultFixture.h"

#include <gtest/gtest.h>
#include <openssl/crypto.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr char kSeed[] = R"(
[User.alice]
Password = "Secret pass 1"
[Safe.Keys]
Member.alice = list, retrieve, store
[Object.Keys.1]
Folder = Root
Name = app.key
Kind = file
Content = "0123456789abcdefKEY"
)";

// A file of 1,200 bytes: "0000 0001 0002 ..." in blocks of five.
std::string BigContent() {
    std::string text;
    for (int i = 0; text.size() < 1200; ++i) {
        char item[16];
        std::snprintf(item, sizeof item, "%04d ", i);
        text += item;
    }
    return text.substr(0, 1200);
}

std::string Seed() {
    return std::string(kSeed) +
           "[Object.Keys.2]\nFolder = Root\nName = big.bin\nKind = file\nContent = \"" +
           BigContent() + "\"\n";
}

// A session of alice on a test Vault of kSeed.
class LoggedOnClient : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(m_vault.Start(&error)) << error;
        PrepareBlock(&m_block, static_cast<unsigned short>(m_vault.Port()));
        std::strcpy(m_block.szServerAddress, "127.0.0.1");
        ASSERT_EQ(m_block.ResolveAddress(), 0);
        m_info.lSize = sizeof m_info;
        m_info.pCommBlock = &m_block;
        m_info.pClientAppInfo = GetNimbetClientAppInfo();
        ASSERT_EQ(PasswordLogon(&m_block, m_user, m_password, "alice", "Secret pass 1", 0, nullptr,
                                false),
                  0)
            << m_block.szErrorText;
    }
    void TearDown() override {
        if (m_block.bOpen)
            Xtcpcls(&m_block);
    }

    TestVault m_vault{Seed()};
    Comm_server_block m_block;
    VQSVCInfoSTC m_info{};
    CQZGI18NString m_user;
    CQZGI18NString m_password{1};
};

class KeyFetch : public LoggedOnClient {
protected:
    // Fetches Root\app.key into `buffer`; the call's result.
    int GetKey(unsigned char* buffer, std::int64_t capacity, std::int64_t* received,
               char const* name = "app.key") {
        std::snprintf(m_details, sizeof m_details, "%s", name);
        VqsvcGetKeyInfoNG get{};
        get.lSize = sizeof get;
        get.pszSafeName = "Keys";
        get.pszFolder = "Root";
        get.pszLocalFileName = name;
        get.ullKeyMode = 1;
        get.pKeyMaterial = m_material;
        get.lRequestId = -1;
        get.pKeyBuffer = buffer;
        get.lKeyCapacity = capacity;
        get.plReceivedLength = received;
        get.pDetails = m_details;
        get.lDetailsSize = sizeof m_details;
        return VQSVCGetKey(&m_info, &get);
    }

    char m_material[80] = {};
    char m_details[8192] = {};
};

TEST_F(KeyFetch, TheKeyFileArrivesInTheCallersBuffer) {
    unsigned char buffer[64];
    std::memset(buffer, 0xEE, sizeof buffer);
    std::int64_t received = -1;
    ASSERT_EQ(GetKey(buffer, sizeof buffer, &received), 0) << m_block.szErrorText;
    EXPECT_EQ(received, 19);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 19), "0123456789abcdefKEY");
    EXPECT_EQ(buffer[19], 0xEE) << "nothing written past the key";

    std::vector<TestVaultLogLine> const requests = m_vault.Log("request");
    ASSERT_FALSE(requests.empty());
    std::vector<std::string> pairs;
    for (TestVaultKeyword const& k : requests.back().keywords)
        pairs.push_back(k.name + "=" + k.value);
    std::vector<std::string> const expected = {"ServiceName=GetFile",
                                               "SafeName=Keys",
                                               "FileName=Root\\app.key",
                                               "FileTable=",
                                               "ForceFetch=N",
                                               "LocalFolder=",
                                               "LocalFile=app.key",
                                               "Size=0",
                                               "LockOnFetch=N",
                                               "CheckVirus=0",
                                               "StagingArea=Y",
                                               "SafeKeyHash=" + std::string(40, '0'),
                                               "ModifyObject=N",
                                               "ObjectType=1",
                                               "RequestID=",
                                               "GetFileNoFetch=N",
                                               "ResumeFromRecord=0"};
    ASSERT_GE(pairs.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(pairs.begin(), pairs.begin() + expected.size()), expected);
}

TEST_F(KeyFetch, AKeyLongerThanTheBufferFailsAndTheBufferIsWiped) {
    unsigned char small[8];
    std::memset(small, 0xEE, sizeof small);
    std::int64_t received = -1;
    EXPECT_EQ(GetKey(small, sizeof small, &received), -1);
    EXPECT_STREQ(m_block.szErrorText,
                 "The key (19 bytes) does not fit the caller's buffer of 8 bytes.");
    EXPECT_EQ(received, 19) << "the holder still learns the length";
    for (unsigned char b : small)
        ASSERT_EQ(b, 0);
    // The session goes on.
    unsigned char buffer[32] = {};
    ASSERT_EQ(GetKey(buffer, sizeof buffer, &received), 0) << m_block.szErrorText;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 19), "0123456789abcdefKEY");
}

// A generated key is stored as a file of its length, fetched back by the key
// fetch; a second generation of the same name stores another key.
TEST_F(KeyFetch, AGeneratedKeyIsStoredAndFetchedBack) {
    std::vector<std::string> keys;
    for (int round = 0; round < 2; ++round) {
        char details[8192] = "gen.key";
        VqsvcKeyGenerateInfoNG generate{sizeof generate, "Keys", "Root",  "gen.key",     1,
                                        m_material,      32,     details, sizeof details};
        ASSERT_EQ(VQSVCKeyGenerate(&m_info, &generate), 0) << m_block.szErrorText;
        unsigned char buffer[64] = {};
        std::int64_t received = -1;
        ASSERT_EQ(GetKey(buffer, sizeof buffer, &received, "gen.key"), 0) << m_block.szErrorText;
        ASSERT_EQ(received, 32);
        keys.emplace_back(reinterpret_cast<char*>(buffer), 32);
        EXPECT_NE(keys.back(), std::string(32, '\0'));
    }
    EXPECT_NE(keys[0], keys[1]);
    std::vector<TestVaultLogLine> const stores = m_vault.Log("request");
    int puts = 0;
    for (TestVaultLogLine const& line : stores)
        puts += line.Get("service") == "PutFile" ? 1 : 0;
    EXPECT_EQ(puts, 2);
    // A length beyond the limit is refused before anything is sent.
    VqsvcKeyGenerateInfoNG tooLong{
        sizeof tooLong,           "Keys",  "Root", "gen.key", 1, m_material,
        VQSVC_KEY_MAX_LENGTH + 1, nullptr, 0};
    EXPECT_EQ(VQSVCKeyGenerate(&m_info, &tooLong), -1);
    EXPECT_EQ(m_vault.Log("request").size(), stores.size());
}

// Two tickets, one the Vault decrypts (two fields asked, one key) and one
// it cannot: per ticket its status, then its fields and keys.
TEST_F(LoggedOnClient, TicketsTravelOnTheDataConnection) {
    VqsvcDecryptTicketsRequest request;
    request.tickets.resize(2);
    request.tickets[0].cipherId = 5;
    request.tickets[0].cipher = "AB";
    request.tickets[0].cipherSuite = 1;
    request.tickets[0].keys.push_back({2, 3, "c1", "d1", "d2"});
    request.tickets[1].cipherId = 6;
    request.tickets[1].cipher = "BADX";
    request.tickets[1].cipherSuite = 1;
    std::int32_t const fields[2] = {3, 7};
    request.requestedFields = {&fields[0], &fields[1]};
    UITSOutput output;
    UITSOutputInit(&output);
    VqsvcDecryptTicketsInfoNG decrypt{sizeof decrypt, &output, &VQSVCSendDecryptTickets, &request};
    ASSERT_EQ(VQSVCDecryptTickets(&m_info, &decrypt), 0) << m_block.szErrorText;

    std::vector<std::int32_t> types;
    for (std::int64_t i = 0; i < output.lRecordCount; ++i) {
        std::int32_t type = 0;  // (type, offset) pairs, not aligned
        std::memcpy(&type, output.pIndex + 8 * i, sizeof type);
        types.push_back(type);
    }
    EXPECT_EQ(types, (std::vector<std::int32_t>{102, 103, 103, 101, 102}));
    std::string const data(output.pData, static_cast<std::size_t>(output.lLength));
    EXPECT_NE(data.find(std::string("AB#3\0", 5)), std::string::npos);
    EXPECT_NE(data.find(std::string("AB#7\0", 5)), std::string::npos);
    EXPECT_EQ(data.find("BADX#"), std::string::npos);
    UITSOutputFree(&output);

    std::vector<TestVaultLogLine> const logged = m_vault.Log("tickets");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].Get("count"), "2");
    EXPECT_EQ(logged[0].Get("cipherIds"), "5,6");
    EXPECT_EQ(logged[0].Get("fields"), "2");
    EXPECT_EQ(logged[0].text.find("AB"), std::string::npos) << "no cipher text in the log";

    // The session goes on.
    unsigned char buffer[32] = {};
    std::int64_t received = 0;
    char material[80] = {};
    static char details[8192] = "app.key";  // the answer is the file's record
    VqsvcGetKeyInfoNG get{sizeof get, "Keys",  "Root",
                          "app.key",  1,       material,
                          -1,         buffer,  sizeof buffer,
                          &received,  details, sizeof details,
                          0,          nullptr, 0,
                          0,          0};
    EXPECT_EQ(VQSVCGetKey(&m_info, &get), 0) << m_block.szErrorText;
}

// A block of a 1,200-byte file read inside the answer, into memory: three
// chunks, each behind its own IV, decoded and checked against the digest;
// then the close, after which the token is no longer open.
TEST_F(LoggedOnClient, BlocksOfAnOpenFileReadDirectly) {
    static char details[8192];
    std::snprintf(details, sizeof details, "%s", "big.bin");
    OpenFileRecord open{};
    VqsvcFileOpenInfoNG openInput{};
    openInput.lSize = sizeof openInput;
    openInput.pszSafeName = "Keys";
    openInput.pszFolder = "Root";
    openInput.pDetails = details;
    openInput.lDetailsSize = sizeof details;
    openInput.pOpenFile = &open;
    ASSERT_EQ(VQSVCFileOpen(&m_info, &openInput), 0) << m_block.szErrorText;
    EXPECT_NE(std::string(reinterpret_cast<char*>(open.Token) + 8), "") << "a token came";

    std::string const content = BigContent();
    struct Case {
        std::int64_t offset, size;
    };
    for (Case const c : {Case{0, 1200}, Case{5, 10}, Case{1190, 500}}) {
        SCOPED_TRACE(c.offset);
        std::snprintf(details, sizeof details, "%s", "big.bin");
        BlockReceiveParms transfer;
        transfer.iTargetKind = RECEIVE_TO_MEMORY;
        char* data = nullptr;
        std::int64_t length = 0;
        transfer.ppContent = &data;
        transfer.plContentLength = &length;
        VqsvcFileBlockReadInfoNG read{};
        read.lSize = sizeof read;
        read.pszSafeName = "Keys";
        read.pszFolder = "Root";
        read.pszFileName = "big.bin";
        read.bMemoryTarget = 1;
        read.lDirectReadMode = 1;
        read.lBlockOffset = c.offset;
        read.lBlockSize = c.size;
        read.pTransfer = &transfer;
        read.pDetails = details;
        read.lDetailsSize = sizeof details;
        read.pOpenFile = &open;
        read.ullFileSizeChangesCounter = 99;
        ASSERT_EQ(VQSVCFileBlockRead(&m_info, &read), 0) << m_block.szErrorText;
        ASSERT_NE(data, nullptr);
        std::string const block(data, static_cast<std::size_t>(length));
        EXPECT_EQ(block, content.substr(static_cast<std::size_t>(c.offset),
                                        static_cast<std::size_t>(c.size)));
        EXPECT_EQ(read.ullFileSizeChangesCounter, 0u) << "from the answer's 53";
        OPENSSL_cleanse(data, static_cast<std::size_t>(length));
        TaggedFree(reinterpret_cast<void**>(&data));
    }

    VqsvcFileCloseInfoNG close{sizeof close, "Keys",  "Root", "big.bin", 0, open.Token,
                               nullptr,      nullptr, 0,      0,         0};
    ASSERT_EQ(VQSVCFileClose(&m_info, &close), 0) << m_block.szErrorText;
    std::vector<TestVaultLogLine> const closed = m_vault.Log("close");
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].Get("size"), "0");
    EXPECT_EQ(VQSVCFileClose(&m_info, &close), -1);
    EXPECT_STREQ(m_block.szErrorText, "OWBTS079E The file is not open.\n");
}

}  // namespace
