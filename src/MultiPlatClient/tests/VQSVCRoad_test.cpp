// The service calls of the password road against a real test Vault: the
// search, the Safe's details and opening, the fetch into memory and into a
// file (resumed, corrupted), the user calls and the password change, the
// frame's handovers and bundles, for a 9.80 and a 5.50 Vault.
#include "MultiPlatClient/Bundles.h"
#include "MultiPlatClient/Comm_server_block.h"
#include "MultiPlatClient/ReceiveFile.h"
#include "MultiPlatClient/UITSLogon.h"
#include "MultiPlatClient/UITSServ.h"
#include "MultiPlatClient/VQSVCFileFetch.h"
#include "MultiPlatClient/VQSVCFileSearch.h"
#include "MultiPlatClient/VQSVCSafes.h"
#include "MultiPlatClient/VQSVCUsers.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NDestructibleString.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "TransportTestSupport.h"
#include "testvault/TestVaultFixture.h"
#include "vqserv/VaultProtocol/QZVOutputFileRecords.h"
#include "vqserv/VaultProtocol/QZVOutputUserRecords.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// The value is HOST1 while the seed stores host1, so a search that still finds o1 shows that the
// ieq comparison ignores case.
constexpr char kFilter[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?> <FindFilesFilter> <CategoryExpr>"
    "<SimpleCategoryExpr CategoryName=\"Address\" Op=\"ieq\" Value=\"HOST1\"/></CategoryExpr>"
    "</FindFilesFilter> ";

// The tests address records by position, and the answers follow the order of this text: alice's
// groups come back as Ops, then Auditors, and o1 has two categories where o2 has one. Adding a
// user, object or category here shifts the expected type lists and indexes below. The content of
// main.conf is not part of the text; Start writes it as a file of its own.
std::string Seed(std::string const& version) {
    return "[Vault]\nVersion = " + version + R"(
[User.alice]
Password = "Secret pass 1"
Groups = Ops, Auditors
[User.bob]
Password = "Bob pass 1"
Metadata = "app=1"
[Safe.S1]
Member.alice = list, retrieve
Member.bob = list
[Object.S1.1]
Name = o1
Content = S3cr3t
Category.Address = host1
Category.UserName = root
[Object.S1.2]
Name = o2
Content = other
Category.Address = host2
DeniedApplications = alice
[Object.S1.3]
Folder = Root\Config
Name = main.conf
Kind = file
ContentFile = main.conf
)";
}

CQZGI18NString U(char const* text) {
    CQZGI18NString s;
    s.SetUTF8(text, -2);
    return s;
}

// Filled by memcpy from the raw entries of pIndex, so the two 32-bit fields must keep this order
// and size: 8 bytes an entry, without padding.
struct IndexEntry {
    std::int32_t type;
    std::int32_t offset;
};

// Returns a copy, which stays usable after the list is refilled. iRecordCount covers the records
// of every type, while lRecordCount counts the found items: one file with two categories gives
// three entries here and an lRecordCount of 1.
std::vector<IndexEntry> Index(UITSOutput const& list) {
    std::vector<IndexEntry> out(static_cast<std::size_t>(list.iRecordCount));
    // With no records there is nothing to copy, and pIndex is not touched.
    if (!out.empty())
        std::memcpy(out.data(), list.pIndex, out.size() * sizeof(IndexEntry));
    return out;
}

// Keeps the order of the records, so a test can check which record stands behind which and not
// only how many of a type came back.
std::vector<int> Types(UITSOutput const& list) {
    std::vector<int> types;
    for (IndexEntry const& e : Index(list))
        types.push_back(e.type);
    return types;
}

// A text field of record i of the list, read back from its host form.
template <class TRecord>
std::string TextOf(UITSOutput const& list, std::size_t i, char const* field,
                   BINVERSIONINFO const* version) {
    // i must be below the number of index entries; the lookups below rely on it.
    std::vector<IndexEntry> const index = Index(list);
    // An entry gives only where its record starts, so a record ends where the next one starts and
    // the last ends with the data. With offsets 0 and 120 and an lLength of 200, record 0 takes
    // 120 bytes and record 1 takes 80.
    std::int64_t const end =
        i + 1 < index.size() ? index[i + 1].offset : static_cast<std::int64_t>(list.lLength);
    TRecord record;
    // The host form depends on the Vault's version, so the version must be that of the session
    // that filled the list.
    record.LoadHostForm(version, list.pData + index[i].offset,
                        static_cast<std::uint64_t>(end - index[i].offset));
    return record.GetText(field);
}

// Gives 40 * 480 + 123 = 19,323 bytes of repeating alphabet. As 480 leaves 12 when divided by 26,
// stretches 480 bytes apart start at different letters, so a swapped or repeated stretch of that
// size shows in a comparison of the whole content.
std::string Content() {
    std::string content;
    for (int i = 0; i < 40 * 480 + 123; ++i)
        content.push_back(static_cast<char>('a' + i % 26));
    return content;
}

// Gives each test its own running Vault and a session logged on as alice. The tests pass m_list to
// one call after another, so it holds the latest answer, and they read the text of a failure from
// m_block.
class RoadServices : public ::testing::TestWithParam<char const*> {
protected:
    void SetUp() override { Start(GetParam()); }
    // `more` is seed text after the common one; `files` are written beside
    // the seed (name, content) before the Vault starts.
    void Start(std::string const& version, std::string const& more = "",
               std::vector<std::pair<std::string, std::string>> const& files = {}) {
        // The order matters: the TestVault object must exist before Folder() can be asked, the
        // files must be in place before the Vault starts, and the port is read after the start.
        m_vault = std::make_unique<TestVault>(Seed(version) + more);
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the Vault can read it.
        std::ofstream(m_vault->Folder() + "/main.conf", std::ios::binary) << Content();
        for (auto const& [name, content] : files)
            std::ofstream(m_vault->Folder() + "/" + name, std::ios::binary) << content;
        std::string error;
        // A failed assertion leaves only Start, but googletest sees the fatal failure after SetUp
        // and skips the test body.
        ASSERT_TRUE(m_vault->Start(&error)) << error;
        PrepareBlock(&m_block, static_cast<unsigned short>(m_vault->Port()));
        ASSERT_EQ(Logon("alice", "Secret pass 1"), 0) << m_block.szErrorText;
        m_info.lSize = sizeof m_info;
        // m_info points into the fixture, so a later logon on the same m_block needs no new
        // m_info.
        m_info.pCommBlock = &m_block;
        m_info.pClientAppInfo = GetNimbetClientAppInfo();
        UITSOutputInit(&m_list);
    }
    // Also runs when SetUp stopped at an assertion. m_list is then still zeroed from its
    // initializer, and bOpen tells whether there is a connection to close.
    void TearDown() override {
        UITSOutputFree(&m_list);
        if (m_block.bOpen)
            Xtcpcls(&m_block);
    }
    // Logs on over the already prepared block, so a test can call it again after a logoff, as the
    // password change test does with the new password.
    long Logon(char const* user, char const* password) {
        return PasswordLogon(&m_block, m_user, m_password, user, password);
    }
    BINVERSIONINFO const* Version() { return GetCommBlockVaultVersion(&m_block); }
    // The keywords of the last logged request, as "Name=value".
    std::vector<std::string> LastKeywords() const {
        std::vector<std::string> out;
        std::vector<TestVaultLogLine> const requests = m_vault->Log("request");
        // Without a logged request the result is empty, as back() on an empty vector is undefined.
        if (!requests.empty())
            for (TestVaultKeyword const& k : requests.back().keywords)
                out.push_back(k.name + "=" + k.value);
        return out;
    }
    // Taken before and after a call, the count shows whether the call reached the Vault.
    std::size_t Requests() const { return m_vault->Log("request").size(); }
    // The answer goes to m_list and replaces what was there. The criteria hold pointers to the
    // caller's strings, which must live until this returns.
    int Find(VqsvcFindFilesCriteria const& criteria) {
        VqsvcFileFindListInfoNG find{sizeof find, &criteria, &m_list};
        return VQSVCFileFindList(&m_info, &find);
    }
    // Only builds a path in the Vault's folder; it creates nothing.
    std::string Temp(char const* name) const { return m_vault->Folder() + "/" + name; }

    // Declared first and so destroyed last: the Vault outlives the block and the list that the
    // session uses.
    std::unique_ptr<TestVault> m_vault;
    Comm_server_block m_block;
    CQZGI18NString m_user;
    CQZGI18NString m_password{1};
    VQSVCInfoSTC m_info{};
    UITSOutput m_list{};
};

TEST_P(RoadServices, SearchDetailsOpenAndFetchIntoMemory) {
    // An exact search with the category filter: one file and its categories.
    CQZGI18NString const safe = U("S1"), folder = U("Root"), name = U("o1"), filter = U(kFilter);
    VqsvcFindFilesCriteria criteria{};
    criteria.pSafeName = &safe;
    criteria.pFolder = &folder;
    criteria.pPattern = &name;
    criteria.sObjectType = -1;
    // These option bits go with the exact name, and 0x4 further down goes with the regular
    // expression; the pattern text alone does not say how it is to be read.
    criteria.iPatternLanguageOptions = 0x8 | 0x10;
    criteria.iFindOutputOptions = 1;
    criteria.pXmlFilter = &filter;
    ASSERT_EQ(Find(criteria), 0) << m_block.szErrorText;
    EXPECT_EQ(m_list.lRecordCount, 1);
    // 13 is the file's record and 41 one category of the file in front of it. o1 has Address and
    // UserName in the seed, hence two, in that order.
    EXPECT_EQ(Types(m_list), (std::vector<int>{13, 41, 41}));
    EXPECT_EQ(TextOf<FindFilesListOutputNG>(m_list, 0, "SafeName", Version()), "S1");
    EXPECT_EQ(TextOf<FindFilesListOutputNG>(m_list, 0, "FolderName", Version()), "Root");
    EXPECT_EQ(TextOf<FindFilesListOutputNG>(m_list, 0, "FileName", Version()), "o1");
    EXPECT_EQ(TextOf<FileCategoryOutputNG>(m_list, 1, "Name", Version()), "Address");
    EXPECT_EQ(TextOf<FileCategoryOutputNG>(m_list, 1, "Value", Version()), "host1");
    EXPECT_EQ(TextOf<FileCategoryOutputNG>(m_list, 2, "Value", Version()), "root");

    // A regex search: two files, their categories behind each.
    CQZGI18NString const pattern = U("o[12]");
    // The safe, folder, object type and output options stay as they were; only the pattern, its
    // options and the filter change.
    criteria.pPattern = &pattern;
    criteria.pXmlFilter = nullptr;
    criteria.iPatternLanguageOptions = 0x4;
    ASSERT_EQ(Find(criteria), 0) << m_block.szErrorText;
    EXPECT_EQ(m_list.lRecordCount, 2);
    // o2 has a single category, so its file record stands at index 3, behind the three records of
    // o1. It is listed although its DeniedApplications names alice.
    EXPECT_EQ(Types(m_list), (std::vector<int>{13, 41, 41, 13, 41}));
    EXPECT_EQ(TextOf<FindFilesListOutputNG>(m_list, 3, "FileName", Version()), "o2");

    VqsvcSafeDetailsInfoNG details{sizeof details, &m_list, "S1"};
    ASSERT_EQ(VQSVCSafeDetails(&m_info, &details), 0) << m_block.szErrorText;
    EXPECT_EQ(Types(m_list), (std::vector<int>{16}));
    VQSVCSafeOpenInfoNG open{};
    open.lSize = sizeof open;
    open.pOutput = &m_list;
    open.pszSafeName = "S1";
    open.lRequestId = -1;
    ASSERT_EQ(VQSVCSafeOpen(&m_info, &open), 0) << m_block.szErrorText;
    EXPECT_EQ(Types(m_list), (std::vector<int>{1}));

    char* content = nullptr;
    std::int64_t length = 0;
    FileReceiveParms parms;
    // Called before the fetch, it ties parms to content and length, which are filled during the
    // fetch; both variables must outlive it.
    ReceiveToMemory(parms, &content, &length);
    char buffer[8192];
    VqsvcFileFetchInfoNG fetch = FetchInput("S1", "Root", "o1", &parms, buffer, sizeof buffer);
    fetch.iObjectType = 1;
    ASSERT_EQ(VQSVCFileFetch(&m_info, &fetch), 0) << m_block.szErrorText;
    ASSERT_NE(content, nullptr);
    // The reported length is 500 although the text is six characters long, so it must not be taken
    // for the length of the secret.
    EXPECT_EQ(length, 500);
    EXPECT_EQ(TakeContent(content, length), "S3cr3t");
    FilesListOutputNG file;
    // The fetch leaves the file's details in buffer as one host-form record. Its exact length is
    // not at hand here, so the whole capacity is given as the limit.
    file.LoadHostForm(Version(), buffer, sizeof buffer);
    EXPECT_EQ(file.GetText("FileName"), "o1");
    EXPECT_EQ(file.GetNumber("ObjectType"), 1);

    std::vector<std::string> const keywords = LastKeywords();
    std::vector<std::string> const names = {
        "ServiceName=GetFile", "SafeName=S1",  "FileName=Root\\o1", "FileTable=",
        "ForceFetch=N",        "LocalFolder=", "LocalFile=o1",      "Size=0",
        "LockOnFetch=N",       "CheckVirus=0", "StagingArea=N"};
    // Guards the begin() + 11 below, which would run past the end of a shorter list. The 11 equals
    // the number of entries in names and must change with it; keywords after these are not
    // compared.
    ASSERT_GE(keywords.size(), names.size());
    EXPECT_EQ(std::vector<std::string>(keywords.begin(), keywords.begin() + 11), names);

    VqsvcSafeCloseInfoNG close{sizeof close, "S1"};
    EXPECT_EQ(VQSVCSafeClose(&m_info, &close), 0) << m_block.szErrorText;
    EXPECT_EQ(LastKeywords(), (std::vector<std::string>{"ServiceName=CloseSafe", "SafeName=S1"}));
}

TEST_P(RoadServices, UsersTheirSafesAndAPasswordChange) {
    CQZGI18NString const alice = U("alice"), everyone = U("*");
    VqsvcUserDetailsInfoNG details{sizeof details, &alice, &m_list};
    ASSERT_EQ(VQSVCUserDetails(&m_info, &details), 0) << m_block.szErrorText;
    EXPECT_EQ(Types(m_list), (std::vector<int>{17, 4, 4}));
    // Index 0 is the user and indexes 1 and 2 are the groups in seed order, so Auditors is the
    // last.
    EXPECT_EQ(TextOf<UserGroupOutputNG>(m_list, 2, "GroupName", Version()), "Auditors");

    VqsvcFindUserInfoNG find{};
    find.lSize = sizeof find;
    find.pEntriesPattern = &everyone;
    find.pOutput = &m_list;
    ASSERT_EQ(VQSVCFindUser(&m_info, &find), 0) << m_block.szErrorText;
    EXPECT_EQ(m_list.lRecordCount, 2);
    EXPECT_EQ(Types(m_list), (std::vector<int>{71, 71}));
    // Users come in seed order, alice at 0 and bob at 1, and bob is the one with metadata.
    EXPECT_EQ(TextOf<FindUserOutputNG>(m_list, 1, "i18nApplicationMetadata", Version()), "app=1");

    VqsvcUserSafesListInfoNG safes{};
    safes.lSize = sizeof safes;
    safes.pUserName = &alice;
    safes.pOutput = &m_list;
    ASSERT_EQ(VQSVCUserSafesList(&m_info, &safes), 0) << m_block.szErrorText;
    EXPECT_EQ(m_list.lRecordCount, 1);
    // One Safe record, then a 69 and a 70 for each of the three seeded objects: 1 + 3 * 2 = 7
    // records, while lRecordCount counts the one Safe.
    EXPECT_EQ(Types(m_list), (std::vector<int>{7, 69, 70, 69, 70, 69, 70}));
    ASSERT_EQ(m_vault->Control("fault Kind=OutOfContext Service=UserSafesListServ"), "ok");
    // The client checks the nesting of the records itself: a file item that does not stand inside
    // a Safe's item fails the call instead of being added to the list.
    EXPECT_EQ(VQSVCUserSafesList(&m_info, &safes), -1);
    EXPECT_STREQ(m_block.szErrorText,
                 "VQSVCUserSafesList output error: item [FileMinDetails] out of [SafeMinDetails] "
                 "context.");

    CQZGI18NDestructibleString current(I18N_ENCODING_UTF8, "Secret pass 1");
    CQZGI18NDestructibleString next(I18N_ENCODING_UTF8, "Secret pass 2");
    VqsvcUserSetPassInfoNG change{};
    change.lSize = sizeof change;
    change.pPassword = &current;
    change.pNewPassword = &next;
    change.pUserName = &alice;
    ASSERT_EQ(VQSVCUserSetPass(&m_info, &change), 0) << m_block.szErrorText;
    // By id and name: 365 and 366 each name two keywords of the table; the
    // Vault logs them as the token and the answers that SetPass means, masked.
    std::vector<std::string> ids;
    // Read before the logoff and the new logon, so that back() is still the SetPass request.
    std::vector<TestVaultLogLine> const requests = m_vault->Log("request");
    for (TestVaultKeyword const& k : requests.back().keywords)
        ids.push_back(std::to_string(k.id) + " " + k.name + "=" + k.value);
    EXPECT_EQ(ids, (std::vector<std::string>{"0 ServiceName=SetPass", "65 Password=*",
                                             "103 NewPassword=*", "69 AuthType=0", "317 Options=0",
                                             "365 SelfResetToken=*", "22 UserName=alice",
                                             "366 SecurityQuestionsAnswers=*"}));
    EXPECT_EQ(UITSLogoff(&m_block, nullptr), 0) << m_block.szErrorText;
    // Only a logon with the new password shows that the Vault took the change; the return value of
    // the call alone would not.
    EXPECT_EQ(Logon("alice", "Secret pass 2"), 0) << m_block.szErrorText;
}

TEST_P(RoadServices, EmptyAnswersAndBundles) {
    // An empty answer replaces the caller's old one.
    CQZGI18NString const safe = U("S1"), name = U("o1");
    VqsvcFindFilesCriteria criteria{};
    criteria.pSafeName = &safe;
    criteria.pPattern = &name;
    criteria.sObjectType = -1;
    ASSERT_EQ(Find(criteria), 0) << m_block.szErrorText;
    EXPECT_EQ(m_list.lRecordCount, 1);
    ASSERT_EQ(m_vault->Control("fault Kind=Matches Service=FindFilesServ Value=0"), "ok");
    // The same criteria found o1 a moment ago. No match is a success with return value 0, and the
    // old record must be gone, so a caller has to look at the count.
    ASSERT_EQ(Find(criteria), 0) << m_block.szErrorText;
    EXPECT_EQ(m_list.lRecordCount, 0);
    EXPECT_EQ(m_list.pData, nullptr);

    // A call into a collecting bundle is chained and answered at its
    // execution; a value with the separator never leaves.
    BUNDLEINFO* bundle = NewBundleInfo(&m_block, BUNDLE_KIND_COPY_INPUT);
    // A copy, so that only this call goes into the bundle and m_info still makes direct calls
    // afterwards.
    VQSVCInfoSTC info = m_info;
    info.pBundle = bundle;
    VqsvcSafeDetailsInfoNG details{sizeof details, &m_list, "S1"};
    info.pCallRecord = &details;
    std::size_t const before = Requests();
    // Chaining also returns -1, so the return value does not tell a queued call from a failed one;
    // the text with 061W does.
    EXPECT_EQ(VQSVCSafeDetails(&info, &details), -1);
    EXPECT_STREQ(m_block.szErrorText, "OWBCM061W Bundled transaction chained.\n");
    EXPECT_EQ(m_list.pData, nullptr);
    EXPECT_EQ(Requests(), before);
    // The answer reaches m_list through the pointer in details, so the list must still exist at
    // this point.
    EXPECT_EQ(BundledTransactionsExecute(bundle, nullptr), 0) << m_block.szErrorText;
    EXPECT_EQ(Types(m_list), (std::vector<int>{16}));
    DeleteBundleInfo(&bundle);

    // The literal is split because a hex escape takes every hex digit that follows: unsplit, the 0
    // would join \x1F. Keyword 0 is ServiceName, so past the separator the text would read as a
    // second service name.
    VqsvcSafeDetailsInfoNG injected{sizeof injected, &m_list,
                                    "S1\x1F"
                                    "0=CloseSafe"};
    EXPECT_EQ(VQSVCSafeDetails(&m_info, &injected), -1);
    EXPECT_STREQ(m_block.szErrorText, "OWBCM068S Illegal use of separator in transaction.\n");
    // The one added request is the bundle's execution; the refused call sent nothing.
    EXPECT_EQ(Requests(), before + 1);
}

INSTANTIATE_TEST_SUITE_P(Profiles, RoadServices, ::testing::Values("9.80.0.0", "5.50.0.0"));

// A user whose application metadata exceeds one record (4,000 bytes): from
// 7.16 on, the 71 carries its first piece and one 91 for every piece follows
// it (the first again), so that a reader that joins two or more 91s gets the
// whole text; a 9.80 Vault cuts only between characters (a two-byte
// character lies across the first 4,000 bytes). A user whose metadata fits
// one record has no 91. A 5.50 Vault has no 91 and keeps to what its 71's
// narrow form holds.
class LargeUserMetadata : public RoadServices {
protected:
    void SetUp() override {
        // MetadataFile must name the file given in the list, which Start writes into the Vault's
        // folder before the Vault reads the seed.
        Start(GetParam(), "[User.carol]\nPassword = c\nMetadataFile = carol.meta\n",
              {{"carol.meta", Metadata()}});
    }
    // 3,999 + 2 + 5,000 = 9,001 bytes. Letters before the two-byte character and digits after it
    // show which part a piece comes from.
    static std::string Metadata() {
        std::string text;
        for (int i = 0; i < 3999; ++i)
            text.push_back(static_cast<char>('a' + i % 26));
        text += "\xC3\xA9";  // bytes 3999 and 4000
        for (int i = 0; i < 5000; ++i)
            text.push_back(static_cast<char>('0' + i % 10));
        return text;
    }
    int FindUser(char const* pattern) {
        CQZGI18NString const entries = U(pattern);
        VqsvcFindUserInfoNG find{};
        find.lSize = sizeof find;
        find.pEntriesPattern = &entries;
        find.pOutput = &m_list;
        // Drops the previous answer first, so what a test reads afterwards can only come from this
        // call.
        UITSOutputFree(&m_list);
        UITSOutputInit(&m_list);
        return VQSVCFindUser(&m_info, &find);
    }
};

TEST_P(LargeUserMetadata, ComesBackWholeThroughFindUser) {
    ASSERT_EQ(FindUser("carol"), 0) << m_block.szErrorText;
    EXPECT_EQ(m_list.lRecordCount, 1);
    std::string const metadata = Metadata();
    std::string const inThe71 =
        TextOf<FindUserOutputNG>(m_list, 0, "i18nApplicationMetadata", Version());
    // This branch is the 5.50 run: one record with the text up to the two-byte character, and no
    // further pieces to look for.
    if (BinVersionIsLess(Version(), &VERSION_7_16) != 0) {
        EXPECT_EQ(Types(m_list), (std::vector<int>{71}));
        EXPECT_EQ(inThe71, metadata.substr(0, 3999));
        return;
    }
    // 3,999 bytes, then 4,000 from the two-byte character on, then the
    // last 1,002: in the 71 the first, in the 91s all three.
    ASSERT_EQ(Types(m_list), (std::vector<int>{71, 91, 91, 91}));
    std::vector<std::string> pieces;
    // Starts at 1 because index 0 is the 71, whose text the first 91 repeats. Joining the 71 as
    // well would double the first 3,999 bytes.
    for (std::size_t i = 1; i <= 3; ++i)
        pieces.push_back(
            TextOf<FindUserExtendMetaDataNG>(m_list, i, "i18nApplicationMetadata", Version()));
    EXPECT_EQ(inThe71, metadata.substr(0, 3999));
    EXPECT_EQ(pieces[0], inThe71);
    EXPECT_EQ(pieces[1].size(), 4000u);
    EXPECT_EQ(pieces[1].substr(0, 2), "\xC3\xA9");
    EXPECT_EQ(pieces[0] + pieces[1] + pieces[2], metadata);

    // Metadata of one record: the 71 alone.
    ASSERT_EQ(FindUser("bob"), 0) << m_block.szErrorText;
    EXPECT_EQ(Types(m_list), (std::vector<int>{71}));
    EXPECT_EQ(TextOf<FindUserOutputNG>(m_list, 0, "i18nApplicationMetadata", Version()), "app=1");
}

INSTANTIATE_TEST_SUITE_P(Profiles, LargeUserMetadata, ::testing::Values("9.80.0.0", "5.50.0.0"));

// The fetch into a local file.
class FileFetchToDisk : public RoadServices {
protected:
    // These tests are TEST_F and have no parameter, so the inherited SetUp, which calls
    // GetParam(), must not run.
    void SetUp() override { Start("9.80.0.0"); }
    // The details go into a local buffer and are dropped; tests look at the file and the error
    // text. parms is taken by reference, so a test can change it and fetch again.
    int Fetch(FileReceiveParms& parms) {
        char buffer[8192];
        VqsvcFileFetchInfoNG fetch =
            FetchInput("S1", "Root\\Config", "main.conf", &parms, buffer, sizeof buffer);
        return VQSVCFileFetch(&m_info, &fetch);
    }
    // A file that cannot be opened reads as an empty string, which differs from Content(), so the
    // comparisons also catch a missing file.
    static std::string Read(std::string const& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }
    static bool Exists(std::string const& path) {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0;
    }
};

TEST_F(FileFetchToDisk, ResumedAfterADroppedWindowAndPutInPlace) {
    ASSERT_EQ(m_vault->Control("fault Kind=ResetAfterRecords Service=GetFile Value=20"), "ok");
    FileReceiveParms parms;
    parms.TargetPath.SetUTF8(Temp("main.out").c_str(), -2);
    parms.Name.SetUTF8(Temp("main.part").c_str(), -2);
    parms.bKeepResumeState = true;
    // A single call covers the break and the resumption; the caller does not have to ask for the
    // resume.
    ASSERT_EQ(Fetch(parms), 0) << m_block.szErrorText;
    // The whole content is compared because the second transfer starts at 15 although the first
    // broke after 20 records: what is sent twice must stand in the file once.
    EXPECT_EQ(Read(Temp("main.out")), Content());
    EXPECT_FALSE(Exists(Temp("main.part")));
    EXPECT_FALSE(Exists(Temp("main.partmd.tmp")));
    std::vector<TestVaultLogLine> const transfers = m_vault->Log("transfer");
    ASSERT_EQ(transfers.size(), 2u);
    EXPECT_EQ(transfers[0].Get("complete"), "false");
    EXPECT_EQ(transfers[1].Get("from"), "15");
    EXPECT_EQ(transfers[1].Get("complete"), "true");
}

TEST_F(FileFetchToDisk, TemporaryFileThatIsTheTargetStays) {
    FileReceiveParms parms;
    parms.TargetPath.SetUTF8(Temp("same.conf").c_str(), -2);
    // The same file under another spelling, so comparing the two path strings would take them for
    // different files. The fetched file must survive the clean-up of the temporary one.
    parms.Name.SetUTF8((m_vault->Folder() + "/./same.conf").c_str(), -2);
    parms.bKeepResumeState = true;
    ASSERT_EQ(Fetch(parms), 0) << m_block.szErrorText;
    EXPECT_EQ(Read(Temp("same.conf")), Content());
    EXPECT_FALSE(Exists(Temp("same.confmd.tmp")));
}

// The Vault breaks the transfer after its trailer and never reads the echo
// the client sealed: the fetch fails with the Vault's text and the session
// goes on, as the echo went under the data connection's own clone of the
// session seal and the control chain is as the Vault last saw it.
TEST_F(FileFetchToDisk, AnUnreadEchoLeavesTheSessionWorking) {
    ASSERT_EQ(m_vault->Control("fault Kind=ResetBeforeEcho Service=GetFile"), "ok");
    // main.conf straight into Temp("echo.out"), the target its own temporary file.
    auto fetch = [&] {
        // Fresh parameters for each attempt, so the second fetch takes nothing over from the
        // failed one.
        FileReceiveParms parms;
        parms.TargetPath.SetUTF8(Temp("echo.out").c_str(), -2);
        parms.Name = parms.TargetPath;
        return Fetch(parms);
    };
    EXPECT_EQ(fetch(), -1);
    EXPECT_STREQ(m_block.szErrorText,
                 "OWBPE266E Retrieve file failed: the data connection was reset.\n");
    // A plain request on the control connection: it would not be answered if the failed fetch had
    // moved the client's seal chain away from the Vault's.
    EXPECT_EQ(UITSServNameOnly(&m_block, nullptr, "IAmAliveServ", 999), 0) << m_block.szErrorText;
    EXPECT_TRUE(m_vault->Log("refused").empty());
    // No new fault is set, so the first one was used up by the failed fetch.
    ASSERT_EQ(fetch(), 0) << m_block.szErrorText;
    EXPECT_EQ(Read(Temp("echo.out")), Content());
}

TEST_F(FileFetchToDisk, CorruptedTransferRemovesTheTarget) {
    ASSERT_EQ(m_vault->Control("fault Kind=DigestMismatch Service=GetFile"), "ok");
    FileReceiveParms parms;
    parms.TargetPath.SetUTF8(Temp("bad.out").c_str(), -2);
    // With the target as its own temporary file, the corrupted bytes were written under the final
    // name, so a failure has to remove that file.
    parms.Name = parms.TargetPath;
    EXPECT_EQ(Fetch(parms), -1);
    EXPECT_STREQ(m_block.szErrorText,
                 "Receive file failed - File was corrupted during transmission ");
    EXPECT_FALSE(Exists(Temp("bad.out")));

    // Details that do not fit the caller's buffer: refused, nothing copied
    // and nothing kept in memory.
    char* content = nullptr;
    std::int64_t length = 0;
    FileReceiveParms memory;
    ReceiveToMemory(memory, &content, &length);
    char small[24];
    VqsvcFileFetchInfoNG fetch =
        FetchInput("S1", "Root\\Config", "main.conf", &memory, small, sizeof small);
    EXPECT_EQ(VQSVCFileFetch(&m_info, &fetch), -1);
    // rfind with position 0 tests for a prefix, as the sizes that follow in the text are not fixed
    // here.
    EXPECT_EQ(std::string(m_block.szErrorText).rfind("The answer of GetFile (", 0), 0u)
        << m_block.szErrorText;
    // The buffer held the file's name when the fetch was called, and the refusal leaves it as it
    // was.
    EXPECT_STREQ(small, "main.conf");
    EXPECT_EQ(content, nullptr);
    EXPECT_EQ(length, 0);

    // A target that cannot be opened.
    parms.TargetPath.SetUTF8(Temp("no/such/folder/x").c_str(), -2);
    EXPECT_EQ(Fetch(parms), 2);
    EXPECT_EQ(
        std::string(m_block.szErrorText),
        "Morvane cannot open file " + Temp("no/such/folder/x") + " to write to the Workspace");

    // A resume without its resume record.
    parms.bKeepResumeState = true;
    parms.bResume = true;
    parms.Name.SetUTF8(Temp("missing.part").c_str(), -2);
    // TargetPath is still the one that cannot be opened, yet the result is 3 and not 2: the
    // missing resume record is reported first.
    EXPECT_EQ(Fetch(parms), 3);
    EXPECT_STREQ(m_block.szErrorText,
                 "Cannot resume the file retrieval.\nTry to retrieve the file again.");
}

}  // namespace
