// The file searches against a real test Vault: files with their categories
// appended after what the result held, the criteria as sent, the dispatch on
// record type, answers out of context as protocol errors, and per-item
// delivery staged per pass (a repeated pass adds nothing twice); and the
// requests the searches make, read from a collecting bundle.
#include "Nimbet/NimbetServer/CQZSVQSVCFindFiles.h"
#include "Nimbet/NimbetServer/CQZSVQSVCFindFilesEx.h"
#include "Nimbet/NimbetServer/CQZSVQSVCFindFilesStats.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "ChainedServiceRequest.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetServer/CQZSAnswerItems.h"
#include "Nimbet/NimbetServer/CQZSVQSVCIAmAlive.h"
#include "ServerTestSupport.h"

namespace {

constexpr char kSeed[] = R"([Vault]
Version = 9.80.0.0
[User.alice]
Password = "Secret pass 1"
[Safe.S1]
Member.alice = list, retrieve
[Object.S1.1]
Name = o1
Content = abc
Category.AppID = app1
Category.Env = prod
[Object.S1.2]
Name = o2
Content = def
Category.AppID = app2
)";

class Searches : public ServerVaultTest {
protected:
    void SetUp() override { StartVault(kSeed); }
    SQZGFindFilesParms InS1() const {
        SQZGFindFilesParms parms;
        parms.SafeName = "S1";
        parms.Folder = "Root";
        parms.ObjectType = -1;
        return parms;
    }
    // Runs the search as the manager does: Run, then the end-of-answer probe
    // with per-item delivery, ProcessOutput when the object declines.
    template <class TCall, class TResult>
    long Search(SQZGFindFilesParms const& parms, TResult& result) {
        TCall call(&m_ctx, parms, &result);
        long rc = call.Run();
        if (rc != 0)
            return rc;
        if ((m_ctx.m_uOptions & QZS_OPTION_ITEM_BY_ITEM) != 0 &&
            call.FinalizeOneItem(0, -1, nullptr, 0) != 1)
            return 0;
        return call.ProcessOutput();
    }
    static std::vector<std::string> Names(SQZGFilesListEX const& list) {
        std::vector<std::string> names;
        for (SQZGFileEX const* file : list.FileEXs) {
            std::string name = file->File.FileName.Cstr();
            for (SQZGFileCategory const* category : file->Categories.Categorys)
                name += std::string(" ") + category->GetNameI18N().GetUTF8() + "=" +
                        category->GetValueI18N().GetUTF8();
            names.push_back(name);
        }
        return names;
    }
};

TEST_F(Searches, FindFilesExGivesEachFileItsCategoriesAfterWhatTheListHeld) {
    SQZGFilesListEX list;
    auto earlier = std::make_unique<SQZGFileEX>();
    earlier->File.FileName = "earlier";
    list.FileEXs.Append(std::move(earlier));
    EXPECT_EQ(Search<CQZSVQSVCFindFilesEx>(InS1(), list), 0) << m_ctx.m_Block.szErrorText;
    EXPECT_EQ(Names(list),
              (std::vector<std::string>{"earlier", "o1 AppID=app1 Env=prod", "o2 AppID=app2"}));
    ASSERT_EQ(list.FileEXs.size(), 3u);
    EXPECT_STREQ(list.FileEXs[1]->File.SafeName.Cstr(), "S1");
    EXPECT_STREQ(list.FileEXs[1]->File.Path.Cstr(), "Root");
}

TEST_F(Searches, FindFilesReadsOnlyFileRecords) {
    SQZGFilesList list;
    EXPECT_EQ(Search<CQZSVQSVCFindFiles>(InS1(), list), 0) << m_ctx.m_Block.szErrorText;
    ASSERT_EQ(list.Files.size(), 2u);
    EXPECT_STREQ(list.Files[0]->FileName.Cstr(), "o1");
    EXPECT_TRUE(list.FileIdentifiers.empty());
}

// Criteria: the search-in-all lists go with 0x1E for each ",", the caller's
// structure keeps its commas; the output options carry the categories bit
// for FindFilesEx only, and 0x40 wins over 0x2.
TEST_F(Searches, CriteriaAsTheyAreSent) {
    SQZGFindFilesParms parms = InS1();
    parms.SearchInAllValues = "a,b,c";
    parms.bOutputOption2 = true;
    parms.bOutputOption40 = true;
    parms.FileStateMask = 0;
    SQZGFilesListEX ex;
    CQZSVQSVCFindFilesEx withCategories(&m_ctx, parms, &ex);
    VqsvcFindFilesCriteria const& c = withCategories.GetCriteria();
    EXPECT_EQ(std::string(c.pSearchInAllValues->GetUTF8()),
              "a\x1E"
              "b\x1E"
              "c");
    EXPECT_STREQ(parms.SearchInAllValues.Cstr(), "a,b,c");
    EXPECT_EQ(c.iFindOutputOptions, 0x41);
    EXPECT_EQ(c.bDeleted + c.bRetrieved + c.bChanged + c.bNew + c.bLocked + c.bOther, 0);
    SQZGFilesList plain;
    CQZSVQSVCFindFiles without(&m_ctx, InS1(), &plain);
    EXPECT_EQ(without.GetCriteria().iFindOutputOptions, 0);
    EXPECT_EQ(without.GetCriteria().bRetrieved + without.GetCriteria().bOther, 2);
}

// An answer whose category comes before any file fails the call with a
// code; the session stays usable.
TEST_F(Searches, CategoryOutsideAFileFailsTheCall) {
    ASSERT_EQ(Fault("Kind=OutOfContext Service=FindFilesServ"), "ok");
    g_ThreadError.GetRef().ClearError();
    SQZGFilesListEX list;
    EXPECT_NE(Search<CQZSVQSVCFindFilesEx>(InS1(), list), 0);
    EXPECT_NE(TopErrorCode(), "");
    EXPECT_TRUE(list.FileEXs.empty());
    CQZSVQSVCIAmAlive alive(&m_ctx);
    EXPECT_EQ(alive.Run(), 0) << m_ctx.m_Block.szErrorText;
}

// A pass that failed on a malformed answer and is repeated after the
// recovery leaves nothing of its answer behind: the result holds the
// repeat's files once (and the first answer is released, as the sanitizer's
// leak check sees).
TEST_F(Searches, ARepeatedPassKeepsOnlyTheRepeatsAnswer) {
    ASSERT_EQ(Fault("Kind=CutRecords Service=FindFilesServ"), "ok");
    {
        SQZGFilesListEX probe;
        CQZSVQSVCFindFilesEx call(&m_ctx, InS1(), &probe);
        ASSERT_NE(call.Run(), 0);
    }
    m_ctx.m_Recoverable.insert(
        std::string(m_ctx.m_Block.szErrorText, strnlen(m_ctx.m_Block.szErrorText, 9)));
    m_ctx.m_Recover = [](CQZSVQSVC*, bool&) { return true; };
    ASSERT_EQ(Fault("Kind=CutRecords Service=FindFilesServ"), "ok");
    SQZGFilesListEX list;
    EXPECT_EQ(Search<CQZSVQSVCFindFilesEx>(InS1(), list), 0) << m_ctx.m_Block.szErrorText;
    EXPECT_EQ(m_ctx.m_iRecoveries, 1);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"o1 AppID=app1 Env=prod", "o2 AppID=app2"}));
}

// A file name that no Vault can have sent (a word and backslashes) is a
// protocol error of the call ("bad filename from vault"), with the files
// read before it kept.
TEST_F(Searches, AFileNameOfAWordAndBackslashesIsAProtocolError) {
    ASSERT_EQ(m_vault->Stop(), 0);
    m_vault->SetSeed(std::string(kSeed) + "[Object.S1.3]\nName = \"bad\\\\\"\nContent = x\n");
    std::string error;
    ASSERT_TRUE(m_vault->Start(&error)) << error;
    m_ctx.CloseSockets();
    m_ctx.m_Block.usServerPort = static_cast<std::uint16_t>(m_vault->Port());
    ASSERT_EQ(Logon("alice", "Secret pass 1"), 0) << m_ctx.m_Block.szErrorText;
    g_ThreadError.GetRef().ClearError();
    SQZGFilesList list;
    long const rc = Search<CQZSVQSVCFindFiles>(InS1(), list);
    EXPECT_NE(rc, 0);
    std::string const errors = g_ThreadError.GetRef().GetAllErrors().Cstr();
    EXPECT_NE(errors.find("bad filename from vault"), std::string::npos) << errors;
    EXPECT_EQ(list.Files.size(), 2u);
}

// Per-item delivery: the records of a real answer handed to the object one
// by one, pass by pass (as the executor does with the instance's option
// 0x80). A failed pass leaves nothing; the successful one adds its records
// once; a plain search takes only the file records of the same answer.
TEST_F(Searches, PerItemDeliveryIsStagedPerPass) {
    SQZGFilesListEX answered;
    CQZSVQSVCFindFilesEx source(&m_ctx, InS1(), &answered);
    ASSERT_EQ(source.Run(), 0) << m_ctx.m_Block.szErrorText;
    QZSAnswerItems const items(source.GetOutputCollector());
    ASSERT_EQ(items.Count(), 5u);  // 13, 41, 41, 13, 41
    auto feed = [&](CQZSVQSVC& target, std::vector<std::size_t> const& order) {
        for (std::size_t i : order) {
            QZSAnswerItem const item = items.At(i);
            EXPECT_EQ(target.FinalizeOneItem(0, item.type, item.begin, item.end - item.begin), 0);
        }
    };
    std::vector<std::size_t> const inOrder = {0, 1, 2, 3, 4};

    SQZGFilesListEX list;
    CQZSVQSVCFindFilesEx target(&m_ctx, InS1(), &list);
    EXPECT_EQ(target.FinalizeOneItem(0, -1, nullptr, 0), 0);
    target.BeginPass();
    feed(target, inOrder);
    EXPECT_EQ(target.EndPass(false), 0);
    EXPECT_TRUE(list.FileEXs.empty());
    target.BeginPass();
    feed(target, inOrder);
    EXPECT_EQ(target.EndPass(true), 0);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"o1 AppID=app1 Env=prod", "o2 AppID=app2"}));

    SQZGFilesList files;
    CQZSVQSVCFindFiles plain(&m_ctx, InS1(), &files);
    plain.BeginPass();
    feed(plain, inOrder);
    EXPECT_EQ(plain.EndPass(true), 0);
    ASSERT_EQ(files.Files.size(), 2u);
    EXPECT_STREQ(files.Files[1]->FileName.Cstr(), "o2");
}

// A category that arrives before any file of the pass fails the pass with a
// protocol error; the pass's records are dropped.
TEST_F(Searches, PerItemCategoryBeforeAFileFailsThePass) {
    SQZGFilesListEX answered;
    CQZSVQSVCFindFilesEx source(&m_ctx, InS1(), &answered);
    ASSERT_EQ(source.Run(), 0) << m_ctx.m_Block.szErrorText;
    QZSAnswerItems const items(source.GetOutputCollector());
    ASSERT_EQ(items.Count(), 5u);
    g_ThreadError.GetRef().ClearError();
    SQZGFilesListEX list;
    CQZSVQSVCFindFilesEx target(&m_ctx, InS1(), &list);
    target.BeginPass();
    for (std::size_t i : {1u, 0u, 2u}) {
        QZSAnswerItem const item = items.At(i);
        target.FinalizeOneItem(0, item.type, item.begin, item.end - item.begin);
    }
    long const failure = target.EndPass(true);
    EXPECT_NE(failure, 0);
    EXPECT_EQ(TopErrorLevel(), "QZVO");
    EXPECT_TRUE(list.FileEXs.empty());
}

// The requests of the three searches, read from the session's collecting
// bundle: every keyword in order for a default search, the search's values
// into their keywords per search kind, the dates towards Vaults before 4.50,
// and values that would add a keyword refused before anything is chained.
class SearchRequests : public ChainedServiceRequest {
protected:
    enum class Kind { Files, FilesEx, Stats };
    SQZGPairs Sent(SQZGFindFilesParms const& parms, Kind kind,
                   BINVERSIONINFO const& vault = VERSION_9_80) {
        return Search(parms, kind, vault).pairs;
    }
    ChainedRun Search(SQZGFindFilesParms const& parms, Kind kind,
                      BINVERSIONINFO const& vault = VERSION_9_80) {
        ChainedRun done{};
        if (kind == Kind::Files) {
            SQZGFilesList result;
            done = Run<CQZSVQSVCFindFiles>(vault, parms, &result);
        } else if (kind == Kind::FilesEx) {
            SQZGFilesListEX result;
            done = Run<CQZSVQSVCFindFilesEx>(vault, parms, &result);
        } else {
            SQZGFindFilesStatsList result;
            done = Run<CQZSVQSVCFindFilesStats>(vault, parms, &result);
        }
        return done;
    }
};

// An empty pattern goes as it is: nothing after the separator ("*" stands
// only for a pattern that is absent).
SQZGPairs const kDefaultSearch = {
    {"ServiceName", "FindFilesServ"},
    {"SafeName", "*"},
    {"FileName", "Root\\"},
    {"Recursive", "Y"},
    {"Deleted", "Y"},
    {"Retrieved", "Y"},
    {"Changed", "Y"},
    {"New", "Y"},
    {"Locked", "Y"},
    {"Other", "Y"},
    {"Size", "0"},
    {"SizeType", "N"},
    {"LimitType", "A"},
    {"FromLimit", "0"},
    {"ToLimit", "0"},
    {"LimitAction", "N"},
    {"ObjectType", "1"},
    {"FindOnlyInOpenSafes", "N"},
    {"OrBetweenFindCategories", "N"},
    {"FindCategoriesIds", ""},
    {"FindCategoriesValues", ""},
    {"FindOutputOptions", "1"},
    {"SearchInAllAction", "1"},
    {"SearchInAllValues", ""},
    {"SearchInAllCategoyList", ""},
    {"CategoyNamesToSum", ""},
    {"FindDeletedObjectsOption", "0"},
    {"FindTopVersion", "N"},
    {"FileOptionToFilter", "0"},
    {"FileOptionValue", "0"},
    {"FileOptionCondition", "0"},
    {"PatternLangOptions", "0"},
    {"XMLFilter", ""},
    {"SafeOptions", "0"},
    {"MaxFilesNumber", "0"},
    {"ObjectVersionId", "0"},
    {"ServiceBehaviourOptions", "0"},
    {"MaxFilesBeforeIdentifier", "0"},
    {"FilesIdentifier", ""},
    {"XMLSortRequest", ""},
    {"FilterByAuditPattern", ""},
    {"LockedByUser", ""},
    {"FolderIdentifier", ""},
};

TEST_F(SearchRequests, DefaultSearchSendsEveryKeywordInOrder) {
    SQZGFindFilesParms const parms;
    EXPECT_EQ(Sent(parms, Kind::FilesEx), kDefaultSearch);

    ChainedRun const plain = Search(parms, Kind::Files);
    EXPECT_NE(plain.text.find("\x1F"
                              "325=0\x1F"
                              "326=0\x1F"
                              "330=0\x1F"
                              "339=0\x1F"),
              std::string::npos)
        << "the search's own SafeOptions and ServiceBehaviourOptions ids";
}

TEST_F(SearchRequests, SearchValuesToKeywords) {
    std::string const xml =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?> <FindFilesFilter> <x/> </FindFilesFilter> ";
    struct SCase {
        char const* what;
        void (*fill)(SQZGFindFilesParms&);
        Kind kind;
        SQZGPairs changed;  // the pairs that differ from the default search
    };
    SCase const cases[] = {
        {"object type -1 is every type",
         [](SQZGFindFilesParms& p) { p.ObjectType = -1; },
         Kind::FilesEx,
         {{"ObjectType", "65535"}}},
        {"object type 1 is its bit",
         [](SQZGFindFilesParms& p) { p.ObjectType = 1; },
         Kind::FilesEx,
         {{"ObjectType", "2"}}},
        {"a regular-expression object name takes 0x1E between folder and pattern",
         [](SQZGFindFilesParms& p) {
             p.Folder = "Root\\A";
             p.FilePatternI18N.SetUTF8("x.*", -2);
             p.PatternLangOptions = SQZGFindFilesParms::kObjectRegex;
         },
         Kind::FilesEx,
         {{"FileName", "Root\\A\x1Ex.*"}, {"PatternLangOptions", "4"}}},
        {"a literal pattern takes the backslash",
         [](SQZGFindFilesParms& p) {
             p.FolderI18N.SetUTF8("Root\\A", -2);
             p.FilePattern = "x.*";
         },
         Kind::FilesEx,
         {{"FileName", "Root\\A\\x.*"}}},
        {"an empty folder is the root",
         [](SQZGFindFilesParms& p) {
             p.Folder = "";
             p.FilePattern = "o1";
         },
         Kind::FilesEx,
         {{"FileName", "Root\\o1"}}},
        {"commas of the search-in-all lists become 0x1E",
         [](SQZGFindFilesParms& p) {
             p.SearchInAllValues = "a,b";
             p.SearchInAllCategoryListI18N.SetUTF8("c,d,e", -2);
         },
         Kind::FilesEx,
         {{"SearchInAllValues",
           "a\x1E"
           "b"},
          {"SearchInAllCategoyList",
           "c\x1E"
           "d\x1E"
           "e"}}},
        {"limit action 12 has no text, a count limit no upper bound",
         [](SQZGFindFilesParms& p) {
             p.LimitType = 2;
             p.FromLimit = 30;
             p.LimitAction = 12;
         },
         Kind::FilesEx,
         {{"LimitType", "M"}, {"FromLimit", "30"}, {"ToLimit", ""}, {"LimitAction", ""}}},
        {"limit type 5 and action 11",
         [](SQZGFindFilesParms& p) {
             p.LimitType = 5;
             p.LimitAction = 11;
         },
         Kind::FilesEx,
         {{"LimitType", "D"}, {"ToLimit", ""}, {"LimitAction", "CF"}}},
        {"a named Safe searches closed Safes too",
         [](SQZGFindFilesParms& p) {
             p.SafeName = "Linux";
             p.FindOnlyInOpenSafes = true;
         },
         Kind::FilesEx,
         {{"SafeName", "Linux"}}},
        {"every Safe, only the open ones",
         [](SQZGFindFilesParms& p) { p.FindOnlyInOpenSafes = true; },
         Kind::FilesEx,
         {{"FindOnlyInOpenSafes", "Y"}}},
        {"states, sizes and output bits",
         [](SQZGFindFilesParms& p) {
             p.FileStateMask = SQZGFindFilesParms::kDeleted | SQZGFindFilesParms::kOther;
             p.SizeType = 7;
             p.Size = 40;
             p.FindOutputOptions = 0x1FF;
             p.bOutputOption2 = true;
             p.bNoSearchInAllAction = true;
         },
         Kind::Files,
         {{"Deleted", "Y"},
          {"Retrieved", "N"},
          {"Changed", "N"},
          {"New", "N"},
          {"Locked", "N"},
          {"Size", "40"},
          {"SizeType", "M"},
          {"FindOutputOptions", "386"},
          {"SearchInAllAction", "0"}}},
        {"option 0x40 wins over 0x2",
         [](SQZGFindFilesParms& p) {
             p.bOutputOption2 = true;
             p.bOutputOption40 = true;
             p.SizeType = 1;
         },
         Kind::Files,
         {{"SizeType", "L"}, {"FindOutputOptions", "64"}}},
        {"statistics send the names to sum",
         [](SQZGFindFilesParms& p) { p.CategoryNamesToSum = "Address,Port"; },
         Kind::Stats,
         {{"FindOutputOptions", "56"},
          {"CategoyNamesToSum",
           "Address\x1E"
           "Port"}}},
        {"the names to sum go with statistics only",
         [](SQZGFindFilesParms& p) { p.CategoryNamesToSum = "Address"; },
         Kind::FilesEx,
         {}},
    };
    for (SCase const& c : cases) {
        SQZGFindFilesParms parms;
        c.fill(parms);
        SQZGPairs expected = kDefaultSearch;
        for (auto& pair : expected) {
            std::string const changed = SQZGPairValue(c.changed, pair.first);
            if (changed != "<absent>") {
                pair.second = changed;
            } else if (pair.first == "FindOutputOptions" && c.kind != Kind::FilesEx) {
                pair.second = "0";  // the categories output is the Ex search's
            }
        }
        EXPECT_EQ(Sent(parms, c.kind), expected) << c.what;
    }

    // The daemon's password search.
    SQZGFindFilesParms daemon;
    daemon.SafeNameI18N.SetUTF8("Linux", -2);
    daemon.FolderI18N.SetUTF8("Root\\Unix", -2);
    daemon.FilePatternI18N.SetUTF8("root", -2);
    daemon.ObjectType = 1;
    daemon.Recursive = false;
    daemon.FindTopVersion = true;
    daemon.FindDeletedObjectsOption = 2;
    daemon.MaxFilesNumber = 1000;
    daemon.PatternLangOptions = 8 | SQZGFindFilesParms::kExactName;
    daemon.SafeOptions = 0x1000000;
    daemon.ServiceBehaviourOptions = 1;
    daemon.XMLFilterI18N.SetUTF8(xml.c_str(), -2);
    SQZGPairs const sent = Sent(daemon, Kind::FilesEx);
    SQZGPairs const expected = {
        {"SafeName", "Linux"},
        {"FileName", "Root\\Unix\\root"},
        {"Recursive", "N"},
        {"ObjectType", "2"},
        {"FindDeletedObjectsOption", "2"},
        {"FindTopVersion", "Y"},
        {"PatternLangOptions", "24"},
        {"XMLFilter", xml},
        {"SafeOptions", "16777216"},
        {"MaxFilesNumber", "1000"},
        {"ServiceBehaviourOptions", "1"},
    };
    for (auto const& pair : expected) {
        EXPECT_EQ(SQZGPairValue(sent, pair.first), pair.second) << pair.first;
    }
    EXPECT_EQ(sent.size(), kDefaultSearch.size());
}

TEST_F(SearchRequests, DatesGoInLocalTimeToVaultsBefore450) {
    char const* const saved = std::getenv("TZ");
    std::string const savedZone = saved != nullptr ? saved : "";
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    SQZGFindFilesParms parms;
    parms.LimitType = 1;
    parms.FromDate = 1625097600;  // 2021-07-01 00:00 UTC, summer time: +2 h
    parms.ToDate = 1609459200;    // 2021-01-01 00:00 UTC, standard time: +1 h
    struct {
        BINVERSIONINFO const* vault;
        char const* from;
        char const* to;
    } const cases[] = {
        {&VERSION_4_10, "1625104800", "1609462800"},
        {&VERSION_4_50, "1625097600", "1609459200"},
        {&VERSION_9_80, "1625097600", "1609459200"},
    };
    for (auto const& c : cases) {
        SQZGPairs const sent = Sent(parms, Kind::FilesEx, *c.vault);
        EXPECT_EQ(SQZGPairValue(sent, "LimitType"), "B");
        EXPECT_EQ(SQZGPairValue(sent, "FromLimit"), c.from);
        EXPECT_EQ(SQZGPairValue(sent, "ToLimit"), c.to);
    }
    if (saved != nullptr) {
        setenv("TZ", savedZone.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

// A value that holds the session's separator would add a keyword of its
// own: the call is refused and nothing is chained.
TEST_F(SearchRequests, QueryValuesCannotAddKeywords) {
    struct {
        char const* what;
        void (*fill)(SQZGFindFilesParms&);
    } const cases[] = {
        {"Safe name",
         [](SQZGFindFilesParms& p) {
             p.SafeNameI18N.SetUTF8(
                 "Linux\x1F"
                 "2=5",
                 -2);
         }},
        {"folder", [](SQZGFindFilesParms& p) { p.Folder = "Root\x1F"; }},
        {"pattern",
         [](SQZGFindFilesParms& p) {
             p.FilePatternI18N.SetUTF8(
                 "a\x1F"
                 "b",
                 -2);
         }},
        {"XML filter",
         [](SQZGFindFilesParms& p) {
             p.XMLFilter =
                 "<x/>\x1F"
                 "2=1";
         }},
    };
    for (auto const& c : cases) {
        SQZGFindFilesParms parms;
        c.fill(parms);
        ChainedRun const done = Search(parms, Kind::FilesEx);
        EXPECT_NE(done.result, 0) << c.what;
        EXPECT_TRUE(done.pairs.empty()) << c.what;
        g_ThreadError.GetRef().ClearError();
    }
}

}  // namespace
