// The file searches against a real test Vault: files with their categories
// appended after what the result held, the criteria as sent, the dispatch on
// record type, answers out of context as protocol errors, and per-item
// delivery staged per pass (a repeated pass adds nothing twice).
#include "Nimbet/NimbetServer/CQZSVQSVCFindFiles.h"
#include "Nimbet/NimbetServer/CQZSVQSVCFindFilesEx.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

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

}  // namespace
