// The file store against a real test Vault: what the request carries for
// each Vault version, a password object padded to 500 bytes, a file stored
// and fetched back byte for byte, breaks that are retried from the last
// acknowledged window and breaks that are not, a resume from the record
// count the Vault reports, a changed echo and a scan that refuses.
#include "MultiPlatClient/CommConnections.h"
#include "MultiPlatClient/Comm_server_block.h"
#include "MultiPlatClient/ReceiveFile.h"
#include "MultiPlatClient/SendFile.h"
#include "MultiPlatClient/UITSLogon.h"
#include "MultiPlatClient/UITSServ.h"
#include "MultiPlatClient/VQSVCFileBlocks.h"
#include "MultiPlatClient/VQSVCFileFetch.h"
#include "MultiPlatClient/VQSVCFileSearch.h"
#include "MultiPlatClient/VQSVCFileStore.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Owbglbl/TaggedAlloc.h"
#include "TransportTestSupport.h"
#include "contentscan/ContentScan.h"
#include "testvault/TestVaultFixture.h"
#include "vqserv/VaultProtocol/QZVOutputFileRecords.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <openssl/crypto.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string Seed(std::string const& version) {
    return "[Vault]\nVersion = " + version + R"(
[User.alice]
Password = "Secret pass 1"
[Safe.S1]
Member.alice = list, retrieve, store
[Object.S1.1]
Name = o1
Content = old
[Object.S1.2]
Name = f0
Kind = file
Content = x
)";
}

// 40 whole records and a part: three windows of 15 at the default window.
std::string FileContent() {
    std::string content;
    for (int i = 0; i < 40 * 480 + 123; ++i)
        content.push_back(static_cast<char>((i * 31 + i / 480) % 251));
    return content;
}

class FileStoreRoad : public ::testing::Test {
protected:
    void Start(std::string const& version) {
        m_vault = std::make_unique<TestVault>(Seed(version));
        std::string error;
        ASSERT_TRUE(m_vault->Start(&error)) << error;
        PrepareBlock(&m_block, static_cast<unsigned short>(m_vault->Port()));
        ASSERT_EQ(PasswordLogon(&m_block, m_user, m_password, "alice", "Secret pass 1"), 0)
            << m_block.szErrorText;
        m_info.lSize = sizeof m_info;
        m_info.pCommBlock = &m_block;
        m_info.pClientAppInfo = GetNimbetClientAppInfo();
        std::ofstream(Local(), std::ios::binary) << FileContent();
    }
    void TearDown() override {
        if (m_block.bOpen)
            Xtcpcls(&m_block);
    }
    std::string Local() const { return m_vault->Folder() + "/local.bin"; }
    std::string m_separator310;

    // The details of an existing object (its files-list record), as a
    // caller has them from a list before it stores over the object.
    void Details(char const* name, char* buffer, std::int64_t size) {
        char* content = nullptr;
        std::int64_t length = 0;
        FileReceiveParms parms;
        ReceiveToMemory(parms, &content, &length);
        VqsvcFileFetchInfoNG fetch = FetchInput("S1", "Root", name, &parms, buffer, size);
        fetch.bNoFetch = 1;
        ASSERT_EQ(VQSVCFileFetch(&m_info, &fetch), 0) << m_block.szErrorText;
    }
    VqsvcFileStoreInfoNG StoreInput(char const* name, FileSendParms* parms) {
        VqsvcFileStoreInfoNG store{};
        store.lSize = sizeof store;
        store.pszSafeName = "S1";
        store.pszFolder = "Root";
        store.pszFileName = name;
        store.pszCreationDate = "0";
        store.pTransfer = parms;
        store.pDetails = m_details;
        store.lDetailsSize = sizeof m_details;
        store.bPrepare = 1;
        return store;
    }
    static void FromLocalFile(FileSendParms& parms, std::string const& path) {
        parms.iSourceKind = SEND_FROM_FILE;
        parms.SourcePath.SetUTF8(path.c_str(), -2);
        parms.HeaderName.SetAscii("local.bin", -2);
    }
    // Stores the local file as Root\<name> over the details of f0.
    int StoreLocal(char const* name, FileSendParms& parms) {
        Details("f0", m_details, sizeof m_details);
        FromLocalFile(parms, Local());
        VqsvcFileStoreInfoNG store = StoreInput(name, &parms);
        return VQSVCFileStore(&m_info, &store);
    }
    // The content of Root\<name> as a fetch brings it.
    std::string FetchBack(char const* name) { return FetchedBytes(&m_info, "S1", "Root", name); }
    // What the Vault reports of the broken store of Root\<name> (and the
    // whole file's size).
    FileStoreResumeInfo ResumeInfo(char const* name, std::int64_t* originalSize = nullptr) {
        FileStoreResumeInfo resume{};
        UITSOutput list;
        UITSOutputInit(&list);
        VqsvcGetTransferFileDetailsInfoNG ask{sizeof ask, &list, "S1", "Root", name};
        EXPECT_EQ(VQSVCGetTransferFileDetails(&m_info, &ask), 0) << m_block.szErrorText;
        if (list.pData != nullptr) {
            TransferFileDetailsOutputNG details;
            details.LoadHostForm(GetCommBlockVaultVersion(&m_block), list.pData,
                                 static_cast<std::uint64_t>(list.lLength));
            details.GetBytes("FileKey", resume.KeyMaterial, sizeof resume.KeyMaterial);
            details.GetBytes("szCategoryValue", resume.InitialVector, sizeof resume.InitialVector);
            resume.ullRecordsStored =
                static_cast<std::uint64_t>(details.GetNumber("nRecordsCount"));
            if (originalSize != nullptr)
                *originalSize = details.GetNumber("OriginalFileSize");
        }
        UITSOutputFree(&list);
        return resume;
    }
    std::vector<TestVaultLogLine> Stores() const { return m_vault->Log("store"); }
    std::vector<std::string> LastKeywordNames(char const* service) const {
        std::vector<std::string> names;
        for (TestVaultLogLine const& line : m_vault->Log("request")) {
            if (line.keywords.empty() || line.keywords[0].value != service)
                continue;
            names.clear();
            for (TestVaultKeyword const& k : line.keywords)
                names.push_back(k.name + "=" + k.value);
        }
        return names;
    }

    std::unique_ptr<TestVault> m_vault;
    Comm_server_block m_block;
    CQZGI18NString m_user;
    CQZGI18NString m_password{1};
    VQSVCInfoSTC m_info{};
    char m_details[8192] = {};
};

TEST_F(FileStoreRoad, RequestAndAnswer) {
    ASSERT_NO_FATAL_FAILURE(Start("9.80.0.0"));
    FileSendParms parms;
    ASSERT_EQ(StoreLocal("copy", parms), 0) << m_block.szErrorText;
    EXPECT_EQ(LastKeywordNames("PutFile"), (std::vector<std::string>{"ServiceName=PutFile",
                                                                     "SafeName=S1",
                                                                     "FileName=Root\\copy",
                                                                     "CheckVirus=0",
                                                                     "ResumeType=N",
                                                                     "ObjectType=0",
                                                                     "CreationDate=0",
                                                                     "OldVersionOverride=N",
                                                                     "KeepLocked=N",
                                                                     "StoreCheckLock=N",
                                                                     "ResumeFromRecord=0",
                                                                     "RecordsPerSend=15",
                                                                     "CreateEmptyFile=N",
                                                                     "OpenFile=N",
                                                                     "CIFSFileAttributes=496",
                                                                     "SmbLock=N",
                                                                     "SmbLockOptions=0",
                                                                     "SmbLockBehalfOnGw=N",
                                                                     "DirectAccessStore=N",
                                                                     "IsSSHKey=N",
                                                                     "FileOptions=0",
                                                                     "FileStoreFileCategoryIds=",
                                                                     "FileStoreFileCategoryNames=",
                                                                     "FileStoreHash=0",
                                                                     "MasterAddress=",
                                                                     "MasterUserName=",
                                                                     "AccountCaseSensitive=N",
                                                                     "FingerprintToOverride=",
                                                                     "MasterUserFingerprint="}));
    // The answer is the stored object's record.
    FilesListOutputNG file;
    file.LoadHostForm(GetCommBlockVaultVersion(&m_block), m_details, sizeof m_details);
    EXPECT_EQ(file.GetText("FileName"), "copy");
    EXPECT_EQ(file.GetNumber("FileSize"), static_cast<std::int64_t>(FileContent().size()));
    ASSERT_EQ(Stores().size(), 1u);
    EXPECT_EQ(Stores()[0].Get("records"), "41");
}

// A Vault below 1.60 takes the records as 508-byte images and keeps no
// transfer details: the request has no resume or window keywords, and the
// file comes back byte for byte. (The test Vault plays no logon below 2.50:
// the session is made at 3.10, then both ends speak 1.50.)
TEST_F(FileStoreRoad, AVaultBelow160TakesImagesWithoutResumeKeywords) {
    ASSERT_NO_FATAL_FAILURE(Start("3.10.0.0"));
    m_separator310 = m_block.szSeparator;
    ASSERT_EQ(m_vault->Control("version Version=1.50.0.0"), "ok");
    BinVersionInfoSet(&m_block.SessionInfo.VaultVersion, 1, 50, 0, 0);
    // What a logon below 2.00 sets: the separator and the algorithms 3 and 1.
    std::strcpy(m_block.szSeparator, "\xFD");
    m_block.iSymmetricAlgorithm = 3;
    m_block.iHashAlgorithm = 1;
    FileSendParms parms;
    parms.bKeepResumeState = true;
    ASSERT_EQ(StoreLocal("old", parms), 0) << m_block.szErrorText;
    std::vector<std::string> const names = LastKeywordNames("PutFile");
    for (char const* absent : {"ResumeType", "ResumeFromRecord", "RecordsPerSend"})
        EXPECT_EQ(std::find_if(names.begin(), names.end(),
                               [&](std::string const& pair) {
                                   return pair.rfind(std::string(absent) + "=", 0) == 0;
                               }),
                  names.end())
            << absent;
    ASSERT_EQ(Stores().size(), 1u);
    EXPECT_EQ(Stores()[0].Get("records"), "41");
    EXPECT_EQ(Stores()[0].Get("complete"), "true");
    // What the images carried, fetched back at the session's own version.
    ASSERT_EQ(m_vault->Control("version Version=3.10.0.0"), "ok");
    BinVersionInfoSet(&m_block.SessionInfo.VaultVersion, 3, 10, 0, 0);
    std::strcpy(m_block.szSeparator, m_separator310.c_str());
    m_block.iSymmetricAlgorithm = 2;
    EXPECT_TRUE(FetchBack("old") == FileContent()) << "the fetched content differs";
}

TEST_F(FileStoreRoad, ShortPasswordObjectTravelsAsFiveHundredBytes) {
    ASSERT_NO_FATAL_FAILURE(Start("9.80.0.0"));
    Details("o1", m_details, sizeof m_details);
    struct Case {
        std::string content;
        std::string fetched;
    } const cases[] = {
        {"S3cr3t-pw!", std::string("S3cr3t-pw!") + std::string(490, '\0')},
        {std::string(500, 'p'), std::string(500, 'p')},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.content.size());
        FileSendParms parms;
        parms.iSourceKind = SEND_FROM_MEMORY;
        parms.pData = c.content.data();
        parms.lLength = static_cast<std::int64_t>(c.content.size());
        parms.HeaderName.SetAscii("o1", -2);
        VqsvcFileStoreInfoNG store = StoreInput("o1", &parms);
        ASSERT_EQ(VQSVCFileStore(&m_info, &store), 0) << m_block.szErrorText;
        EXPECT_EQ(parms.pData, c.content.data());
        EXPECT_EQ(parms.lLength, static_cast<std::int64_t>(c.content.size()));
        EXPECT_EQ(LastKeywordNames("PutFile")[5], "ObjectType=1");
        EXPECT_EQ(FetchBack("o1"), c.fetched);
    }
}

// At each profile: the digest (SHA-1 below 9.70), the record layouts and
// the request's Unicode forms of the version.
TEST_F(FileStoreRoad, FileComesBackByteForByte) {
    for (char const* version : {"9.80.0.0", "5.50.0.0", "4.00.0.0", "3.10.0.0"}) {
        SCOPED_TRACE(version);
        ASSERT_NO_FATAL_FAILURE(Start(version));
        FileSendParms parms;
        ASSERT_EQ(StoreLocal("copy", parms), 0) << m_block.szErrorText;
        EXPECT_EQ(FetchBack("copy"), FileContent());
        EXPECT_EQ(parms.pDigestState, nullptr);
        // An empty file is stored without a data phase.
        FileSendParms empty;
        empty.iSourceKind = SEND_EMPTY;
        VqsvcFileStoreInfoNG store = StoreInput("nothing", &empty);
        ASSERT_EQ(VQSVCFileStore(&m_info, &store), 0) << m_block.szErrorText;
        EXPECT_EQ(FetchBack("nothing"), "");
        EXPECT_EQ(Stores().size(), 1u);
        Xtcpcls(&m_block);
        m_vault.reset();
    }
}

// Breaks of the transfer after 20 records (one window of 15 acknowledged):
// texts a resume may mend are retried from record 15, the others end the
// store.
TEST_F(FileStoreRoad, BrokenTransferRetriedOnlyForResumableTexts) {
    struct Case {
        char const* text;
        bool retried;
    } const cases[] = {
        {"OWBPE267E Store file failed: the data connection broke.", true},
        {"OWBCM012S Communication error.", true},
        {"OWBCM042S Store file failed.", false},
        {"OWBPE278E Store file failed, code = 1", false},
    };
    ASSERT_NO_FATAL_FAILURE(Start("9.80.0.0"));
    std::string const content = FileContent();
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(m_vault->Control(std::string("fault Kind=ResetAfterRecords Service=PutFile "
                                               "Value=20 Text=") +
                                   c.text),
                  "ok");
        std::size_t const before = Stores().size();
        FileSendParms parms;
        parms.bKeepResumeState = true;
        int const result = StoreLocal("broken", parms);
        std::vector<TestVaultLogLine> const stores = Stores();
        if (c.retried) {
            ASSERT_EQ(result, 0) << m_block.szErrorText;
            ASSERT_EQ(stores.size(), before + 2);
            EXPECT_EQ(stores[before].Get("complete"), "false");
            EXPECT_EQ(stores[before + 1].Get("from"), "15");
            EXPECT_EQ(stores[before + 1].Get("complete"), "true");
            EXPECT_EQ(FetchBack("broken"), content);
        } else {
            EXPECT_EQ(result, -1);
            EXPECT_EQ(std::string(m_block.szErrorText).rfind(c.text, 0), 0u) << m_block.szErrorText;
            EXPECT_EQ(stores.size(), before + 1);
        }
        EXPECT_FALSE(parms.bResume);
        EXPECT_EQ(parms.pDigestState, nullptr);
    }
}

TEST_F(FileStoreRoad, ResumedFromTheRecordCountTheVaultReports) {
    ASSERT_NO_FATAL_FAILURE(Start("9.80.0.0"));
    ASSERT_EQ(m_vault->Control("fault Kind=ResetAfterRecords Service=PutFile Value=35 "
                               "Text=OWBCM042S Store file failed."),
              "ok");
    FileSendParms first;
    first.bKeepResumeState = true;
    ASSERT_EQ(StoreLocal("later", first), -1);

    std::int64_t originalSize = 0;
    FileStoreResumeInfo const resume = ResumeInfo("later", &originalSize);
    EXPECT_EQ(resume.ullRecordsStored, 30u);
    EXPECT_EQ(originalSize, static_cast<std::int64_t>(FileContent().size()));

    // A new store of the same file, resumed: the key and the chain of the
    // Vault's records are rebuilt from the local file.
    FileSendParms again;
    again.bKeepResumeState = true;
    again.bResume = true;
    Details("f0", m_details, sizeof m_details);
    FromLocalFile(again, Local());
    VqsvcFileStoreInfoNG store = StoreInput("later", &again);
    store.pResumeInfo = &resume;
    ASSERT_EQ(VQSVCFileStore(&m_info, &store), 0) << m_block.szErrorText;
    std::vector<std::string> const keywords = LastKeywordNames("PutFile");
    EXPECT_EQ(keywords[4], "ResumeType=Y");
    EXPECT_EQ(keywords[10], "ResumeFromRecord=30");
    ASSERT_EQ(Stores().size(), 2u);
    EXPECT_EQ(Stores()[1].Get("from"), "30");
    EXPECT_EQ(FetchBack("later"), FileContent());

    // Without the resume information a resume cannot be made.
    FileSendParms missing;
    missing.bKeepResumeState = true;
    missing.bResume = true;
    FromLocalFile(missing, Local());
    VqsvcFileStoreInfoNG blind = StoreInput("later", &missing);
    EXPECT_EQ(VQSVCFileStore(&m_info, &blind), -1);
    EXPECT_STREQ(m_block.szErrorText,
                 "Cannot resume the file store.\nTry to store the file again and choose not to "
                 "resume it.");
}

TEST_F(FileStoreRoad, RefusedBeforeOrAfterTheTransfer) {
    ASSERT_NO_FATAL_FAILURE(Start("9.80.0.0"));
    // The Vault echoes another challenge.
    ASSERT_EQ(m_vault->Control("fault Kind=WrongEcho Service=PutFile"), "ok");
    FileSendParms parms;
    EXPECT_EQ(StoreLocal("echo", parms), -1);
    EXPECT_STREQ(m_block.szErrorText, "Send File has failed, wrong file signature was received");
    ASSERT_EQ(PasswordLogon(&m_block, m_user, m_password, "alice", "Secret pass 1"), 0)
        << m_block.szErrorText;
    EXPECT_EQ(FetchBack("echo").rfind("<fetch failed: OWBTS053E", 0), 0u);

    // Scan type 1 is refused by the scanner before any request.
    FileSendParms scanned;
    Details("f0", m_details, sizeof m_details);
    std::size_t const requests = m_vault->Log("request").size();
    FromLocalFile(scanned, Local());
    VqsvcFileStoreInfoNG store = StoreInput("scanned", &scanned);
    store.iScanType = 1;
    EXPECT_EQ(VQSVCFileStore(&m_info, &store), -1);
    char expected[257] = {};
    FormatScanError(SCAN_KIND_NOT_SUPPORTED, 1, 1, -1, -1, expected, sizeof expected, "scanned");
    EXPECT_STREQ(m_block.szErrorText, expected);
    EXPECT_EQ(m_vault->Log("request").size(), requests);

    // A local file that cannot be opened.
    FileSendParms missing;
    FromLocalFile(missing, m_vault->Folder() + "/no/such/file");
    VqsvcFileStoreInfoNG none = StoreInput("none", &missing);
    EXPECT_EQ(VQSVCFileStore(&m_info, &none), 2);
    EXPECT_EQ(std::string(m_block.szErrorText), "Morvane cannot open file " + m_vault->Folder() +
                                                    "/no/such/file to write to the Workspace");
}

// A compressed store: the prepared (compressed) file and its offset table
// go after a store that succeeded, stay after a break that keeps them for a
// resume ("OWBPE278E ... code = 1"), and a resume from the Vault's record
// count rebuilds its state over them; the fetch brings the content back
// uncompressed.
TEST_F(FileStoreRoad, CompressedStoreAndItsPreparedFiles) {
    ASSERT_NO_FATAL_FAILURE(Start("9.80.0.0"));
    std::string const work = m_vault->Folder() + "/work";
    ASSERT_EQ(::mkdir(work.c_str(), 0700), 0);
    SetTransferTempFolder(work.c_str());
    // Content that does not compress: more than two windows of records.
    std::string content(40000, '\0');
    std::uint32_t state = 12345;
    for (char& c : content) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    std::string const path = m_vault->Folder() + "/random.bin";
    std::ofstream(path, std::ios::binary) << content;
    auto files = [&] {
        std::size_t count = 0;
        for (auto const& entry : std::filesystem::directory_iterator(work)) {
            (void)entry;
            ++count;
        }
        return count;
    };
    auto store = [&](char const* name, FileSendParms& parms, FileStoreResumeInfo const* resume) {
        Details("f0", m_details, sizeof m_details);
        FromLocalFile(parms, path);
        parms.ucFlags = SEND_FLAG_COMPRESSED;
        VqsvcFileStoreInfoNG input = StoreInput(name, &parms);
        input.pResumeInfo = resume;
        return VQSVCFileStore(&m_info, &input);
    };
    auto fetched = [&](char const* name) {
        FileReceiveParms parms;
        std::string const target = m_vault->Folder() + "/" + name + ".out";
        parms.TargetPath.SetUTF8(target.c_str(), -2);
        char buffer[8192];
        VqsvcFileFetchInfoNG fetch = FetchInput("S1", "Root", name, &parms, buffer, sizeof buffer);
        fetch.bSkipScan = 1;
        if (VQSVCFileFetch(&m_info, &fetch) != 0)
            return std::string("<fetch failed: ") + m_block.szErrorText + ">";
        std::ifstream in(target, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    };

    FileSendParms whole;
    ASSERT_EQ(store("packed", whole, nullptr), 0) << m_block.szErrorText;
    EXPECT_GT(std::atoi(Stores().back().Get("offsetTable").c_str()), 0);
    EXPECT_EQ(fetched("packed"), content);
    EXPECT_EQ(files(), 0u);

    ASSERT_EQ(m_vault->Control("fault Kind=ResetAfterRecords Service=PutFile Value=20 "
                               "Text=OWBPE278E Store file failed, code = 1"),
              "ok");
    FileSendParms broken;
    broken.bKeepResumeState = true;
    EXPECT_EQ(store("later", broken, nullptr), -1);
    EXPECT_EQ(files(), 2u);  // the prepared file and its offset table

    FileStoreResumeInfo const resume = ResumeInfo("later");
    EXPECT_EQ(resume.ullRecordsStored, 15u);
    broken.bResume = true;
    ASSERT_EQ(store("later", broken, &resume), 0) << m_block.szErrorText;
    EXPECT_EQ(Stores().back().Get("from"), "15");
    EXPECT_EQ(fetched("later"), content);
    EXPECT_EQ(files(), 0u);
    SetTransferTempFolder(nullptr);
}

// A client whose data connection cannot be made gives the request up and
// leaves: the Vault stops waiting for the data connection at once, so the
// session's next request is served and not held behind it.
TEST_F(FileStoreRoad, AnAbandonedDataConnectionDoesNotHoldTheSession) {
    ASSERT_NO_FATAL_FAILURE(Start("9.80.0.0"));
    CommCallContext context{&m_block, 5, 0};
    ClientCloseSocket(COMM_SOCKET_DATA, &context, COMM_CLOSE_ALWAYS);
    std::uint16_t const vaultPort = m_block.RemoteAddress.sin_port;
    m_block.RemoteAddress.sin_port = htons(static_cast<std::uint16_t>(TestVaultFreePort()));
    EXPECT_EQ(FetchBack("o1").rfind("<fetch failed: ", 0), 0u);
    ASSERT_TRUE(m_vault->WaitForLog("broken", 5000));
    EXPECT_EQ(m_vault->Log("broken")[0].Get("reason").rfind("the client left before its data", 0),
              0u)
        << m_vault->Log("broken")[0].text;
    m_block.RemoteAddress.sin_port = vaultPort;
    EXPECT_EQ(FetchBack("o1").substr(0, 4), std::string("old\0", 4));
}

// Block-level writing of an object of the test Vault: the seek fetches the
// record that holds the offset, the writes go on from it on the data
// connection (the bytes short of a record kept for the next write), and the
// close makes the written bytes the object, which a fetch brings back.
class BlockWriteRoad : public FileStoreRoad {
protected:
    struct Writing {
        OpenFileRecord open{};
        BlockWriteContext write{};
        BlockReceiveParms transfer;
        CQZGI18NString copy;
        char details[8192] = {};
    };
    int Open(char const* name, Writing& w) {
        std::snprintf(w.details, sizeof w.details, "%s", name);
        VqsvcFileOpenInfoNG open{};
        open.lSize = sizeof open;
        open.pszSafeName = "S1";
        open.pszFolder = "Root";
        open.pDetails = w.details;
        open.lDetailsSize = sizeof w.details;
        open.pOpenFile = &w.open;
        w.open.bSkipScan = 1;
        open.bSkipScan = 1;
        w.write.pUncompressedCopy = &w.copy;
        return VQSVCFileOpen(&m_info, &open);
    }
    int Seek(char const* name, std::int64_t offset, Writing& w, int memoryTarget = 1) {
        std::snprintf(w.details, sizeof w.details, "%s", name);
        VqsvcFileSeekWriteInfoNG seek{sizeof seek,  "S1",        "Root",    memoryTarget,
                                      offset,       &w.transfer, w.details, sizeof w.details,
                                      w.open.Token, &w.write};
        return VQSVCFileSeekWrite(&m_info, &seek);
    }
    int Write(char const* name, std::string const& data, bool last, Writing& w,
              bool compress = false) {
        FileWriteSource source{VQSVC_WRITE_FROM_MEMORY, static_cast<std::int64_t>(data.size()),
                               nullptr, reinterpret_cast<unsigned char const*>(data.data())};
        return Write(name, source, last, w, compress);
    }
    // A write of the bytes of the file at `path`.
    int WriteFile(char const* name, std::string const& path, bool last, Writing& w) {
        CQZGI18NString file;
        file.SetUTF8(path.c_str(), -2);
        FileWriteSource source{VQSVC_WRITE_FROM_FILE,
                               static_cast<std::int64_t>(std::filesystem::file_size(path)), &file,
                               nullptr};
        return Write(name, source, last, w, false);
    }
    int Write(char const* name, FileWriteSource& source, bool last, Writing& w, bool compress) {
        VqsvcFileWriteInfoNG write{};
        write.lSize = sizeof write;
        write.pszSafeName = "S1";
        write.pszFolder = "Root";
        write.pszFileName = name;
        write.pSource = &source;
        write.bCompress = compress ? 1 : 0;
        write.bLastWrite = last ? 1 : 0;
        write.pOpenFile = &w.open;
        write.pWrite = &w.write;
        return VQSVCFileWrite(&m_info, &write);
    }
    int Close(char const* name, Writing& w) {
        VqsvcFileCloseInfoNG close{sizeof close, "S1",    "Root", name, 0, w.open.Token,
                                   &w.write,     nullptr, 0,      0,    0};
        return VQSVCFileClose(&m_info, &close);
    }
    std::string Pattern(std::size_t size, char first) {
        std::string data(size, first);
        for (std::size_t i = 0; i < size; ++i)
            data[i] = static_cast<char>(first + static_cast<char>(i % 26));
        return data;
    }
};

TEST_F(BlockWriteRoad, WritesGoOnFromTheSeekAndTheCloseKeepsThem) {
    ASSERT_NO_FATAL_FAILURE(Start("9.80.0.0"));
    FileSendParms stored;
    ASSERT_EQ(StoreLocal("w1", stored), 0) << m_block.szErrorText;
    std::string const old = FileContent();

    Writing w;
    ASSERT_EQ(Open("w1", w), 0) << m_block.szErrorText;
    // 1,000 lies 40 bytes into record 2: those 40 bytes are pending.
    ASSERT_EQ(Seek("w1", 1000, w), 0) << m_block.szErrorText;
    EXPECT_EQ(w.write.lWritePosition, 960);
    EXPECT_EQ(w.write.lCurrentRecord, 2);
    ASSERT_EQ(w.write.lPendingLength, 40);
    EXPECT_EQ(std::string(reinterpret_cast<char const*>(w.write.Pending), 40), old.substr(960, 40));
    // 40 + 1,000 bytes: two records go, 80 bytes stay pending.
    std::string const data = Pattern(1000, 'a');
    ASSERT_EQ(Write("w1", data, false, w), 0) << m_block.szErrorText;
    EXPECT_EQ(w.write.lPendingLength, 80);
    EXPECT_EQ(w.write.lWritePosition, 1920);
    EXPECT_EQ(w.write.lCurrentRecord, 4);
    // The last write sends the pending bytes and its own.
    ASSERT_EQ(Write("w1", "tail", true, w), 0) << m_block.szErrorText;
    EXPECT_EQ(w.write.lPendingLength, 0);
    EXPECT_EQ(w.write.lWritePosition, 2004);
    ASSERT_EQ(Close("w1", w), 0) << m_block.szErrorText;

    std::vector<TestVaultLogLine> const writes = m_vault->Log("write");
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].Get("from"), "2");
    EXPECT_EQ(writes[0].Get("length"), "960");
    EXPECT_EQ(writes[1].Get("from"), "4");
    EXPECT_EQ(writes[1].Get("length"), "84");
    std::vector<TestVaultLogLine> const closes = m_vault->Log("close");
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].Get("size"), "2004");
    EXPECT_EQ(closes[0].Get("options"), "0");
    EXPECT_EQ(FetchBack("w1"), old.substr(0, 1000) + data + "tail");

    // A seek to the end appends, and the close says so (option bit 8).
    Writing end;
    ASSERT_EQ(Open("w1", end), 0) << m_block.szErrorText;
    ASSERT_EQ(Seek("w1", -1, end), 0) << m_block.szErrorText;
    ASSERT_EQ(Write("w1", "xyz", true, end), 0) << m_block.szErrorText;
    ASSERT_EQ(Close("w1", end), 0) << m_block.szErrorText;
    EXPECT_EQ(m_vault->Log("close").back().Get("options"), "8");
    EXPECT_EQ(FetchBack("w1"), old.substr(0, 1000) + data + "tail" + "xyz");
}

// Writes from files: the bytes pending from the seek go first, and what
// does not fill a record comes back pending for the next write.
TEST_F(BlockWriteRoad, WritesFromAFileCarryThePendingBytes) {
    ASSERT_NO_FATAL_FAILURE(Start("9.80.0.0"));
    FileSendParms stored;
    ASSERT_EQ(StoreLocal("w2", stored), 0) << m_block.szErrorText;
    std::string const old = FileContent();
    std::string const data = Pattern(1000, 'a');
    std::string const first = m_vault->Folder() + "/first.bin";
    std::string const last = m_vault->Folder() + "/last.bin";
    std::ofstream(first, std::ios::binary) << data;
    std::ofstream(last, std::ios::binary) << "tail";
    Writing w;
    ASSERT_EQ(Open("w2", w), 0) << m_block.szErrorText;
    ASSERT_EQ(Seek("w2", 1000, w), 0) << m_block.szErrorText;
    ASSERT_EQ(w.write.lPendingLength, 40);
    ASSERT_EQ(WriteFile("w2", first, false, w), 0) << m_block.szErrorText;
    EXPECT_EQ(w.write.lPendingLength, 80);
    EXPECT_EQ(std::string(reinterpret_cast<char const*>(w.write.Pending), 80), data.substr(920));
    EXPECT_EQ(w.write.lWritePosition, 1920);
    EXPECT_EQ(w.write.lCurrentRecord, 4);
    ASSERT_EQ(WriteFile("w2", last, true, w), 0) << m_block.szErrorText;
    EXPECT_EQ(w.write.lPendingLength, 0);
    EXPECT_EQ(w.write.lWritePosition, 2004);
    ASSERT_EQ(Close("w2", w), 0) << m_block.szErrorText;
    EXPECT_EQ(FetchBack("w2"), old.substr(0, 1000) + data + "tail");
    // A file that cannot be read is refused before anything is sent.
    Writing missing;
    ASSERT_EQ(Open("w2", missing), 0) << m_block.szErrorText;
    ASSERT_EQ(Seek("w2", 0, missing), 0) << m_block.szErrorText;
    CQZGI18NString nowhere;
    nowhere.SetUTF8((m_vault->Folder() + "/none.bin").c_str(), -2);
    FileWriteSource source{VQSVC_WRITE_FROM_FILE, 10, &nowhere, nullptr};
    std::size_t const writes = m_vault->Log("write").size();
    EXPECT_NE(Write("w2", source, true, missing, false), 0);
    EXPECT_EQ(m_vault->Log("write").size(), writes);
    ASSERT_EQ(Close("w2", missing), 0) << m_block.szErrorText;
}

// A compressed object: the seek keeps the uncompressed bytes in front of the
// offset, the write compresses them again with its data, and the object
// then holds the old head and the new bytes; no temporary file stays.
TEST_F(BlockWriteRoad, ACompressedObjectIsWrittenThroughItsUncompressedCopy) {
    ASSERT_NO_FATAL_FAILURE(Start("9.80.0.0"));
    std::string const work = m_vault->Folder() + "/work";
    ASSERT_EQ(::mkdir(work.c_str(), 0700), 0);
    SetTransferTempFolder(work.c_str());
    Details("f0", m_details, sizeof m_details);
    FileSendParms stored;
    FromLocalFile(stored, Local());
    stored.ucFlags = SEND_FLAG_COMPRESSED;
    VqsvcFileStoreInfoNG store = StoreInput("packed", &stored);
    ASSERT_EQ(VQSVCFileStore(&m_info, &store), 0) << m_block.szErrorText;
    std::string const old = FileContent();

    Writing w;
    ASSERT_EQ(Open("packed", w), 0) << m_block.szErrorText;
    w.transfer.bCompressed = true;  // as the block reads of the object found it
    ASSERT_EQ(Seek("packed", 5000, w, 0), 0) << m_block.szErrorText;
    EXPECT_EQ(w.write.lWritePosition, 5000);
    EXPECT_EQ(w.write.lOptions & 4, 4);
    ASSERT_FALSE(w.copy.IsEmpty());
    std::string const data = Pattern(3000, 'A');
    ASSERT_EQ(Write("packed", data, true, w, true), 0) << m_block.szErrorText;
    EXPECT_TRUE(w.copy.IsEmpty()) << "the copy goes after the first write";
    EXPECT_EQ(w.write.lWritePosition, 8000);
    ASSERT_EQ(Close("packed", w), 0) << m_block.szErrorText;
    EXPECT_GT(std::atoi(m_vault->Log("write").back().Get("offsetTable").c_str()), 0);
    EXPECT_TRUE(std::filesystem::is_empty(work));
    // Fetched into a file, the object comes back uncompressed.
    FileReceiveParms parms;
    std::string const target = m_vault->Folder() + "/packed.out";
    parms.TargetPath.SetUTF8(target.c_str(), -2);
    char buffer[8192];
    VqsvcFileFetchInfoNG fetch = FetchInput("S1", "Root", "packed", &parms, buffer, sizeof buffer);
    fetch.bSkipScan = 1;
    ASSERT_EQ(VQSVCFileFetch(&m_info, &fetch), 0) << m_block.szErrorText;
    std::ifstream in(target, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_TRUE(bytes.str() == old.substr(0, 5000) + data) << bytes.str().size() << " bytes";

    // A write the Vault may take up again (OWBPE278E, code 1) keeps its
    // compressed form and offset table; any other failure removes them (the
    // uncompressed copy stays until a write succeeds or the file is closed).
    struct Broken {
        char const* text;
        std::size_t files;
    };
    for (Broken const b : {Broken{"OWBPE278E Write file block failed, code = 1", 3},
                           Broken{"OWBPE267E Write file block failed", 1}}) {
        SCOPED_TRACE(b.text);
        std::string const folder = work + "/" + std::to_string(b.files);
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        SetTransferTempFolder(folder.c_str());
        Writing again;
        ASSERT_EQ(Open("packed", again), 0) << m_block.szErrorText;
        again.transfer.bCompressed = true;
        ASSERT_EQ(Seek("packed", 100, again, 0), 0) << m_block.szErrorText;
        ASSERT_EQ(m_vault->Control(std::string("fault Kind=ResetAfterRecords "
                                               "Service=WriteFileBlockServ Value=1 Text=") +
                                   b.text),
                  "ok");
        EXPECT_EQ(Write("packed", data, true, again, true), -1);
        EXPECT_NE(std::string(m_block.szErrorText).find(b.text), std::string::npos)
            << m_block.szErrorText;
        std::size_t count = 0;
        for (auto const& entry : std::filesystem::directory_iterator(folder)) {
            (void)entry;
            ++count;
        }
        EXPECT_EQ(count, b.files);
        ASSERT_EQ(Close("packed", again), 0) << m_block.szErrorText;
    }
    SetTransferTempFolder(work.c_str());

    // A seek that cannot keep the copy is refused before anything is sent.
    Writing noHolder;
    ASSERT_EQ(Open("packed", noHolder), 0) << m_block.szErrorText;
    noHolder.write.pUncompressedCopy = nullptr;
    noHolder.transfer.bCompressed = true;
    std::size_t const seeks = m_vault->Log("seek").size();
    EXPECT_EQ(Seek("packed", 10, noHolder, 0), -1);
    EXPECT_EQ(m_vault->Log("seek").size(), seeks);
    SetTransferTempFolder(nullptr);
}

}  // namespace
