// The exception hierarchy: fixed texts, component prefixes, the three ways an
// elaborated exception sets its message, its log record, and the exception
// handler.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGComponentException.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGExceptionAssertion.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGExceptionHandler.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogMessageInfo.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGProductPrefix.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGenGplExceptionBase.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGenGplLogger.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// What reached the generic component logger's callback.
struct Record {
    // The strings are held by value, so a record stays readable after the callback has returned
    // and the logger's own object is gone.
    std::string text;
    // The category after translation through the logger's map: a report under LC_ERROR arrives as
    // 1 with the map set in SetUp.
    unsigned mask;
    std::string sourceClass;
    std::string sourceFile;
    int line;
};
// Global because the callback is a free function with no object to store into. SetUp empties it,
// so the counts in a test cover that test alone.
std::vector<Record> g_records;

void Capture(CQZGLogMessageInfo& record) {
    g_records.push_back({record.GetLogMessage(), record.GetRealLogCategoryMask(),
                         record.GetSourceClassName(), record.GetSourceFileName(),
                         record.GetSourceLine()});
}

class CQZGGenGplExceptionTest : public testing::Test {
protected:
    void SetUp() override {
        // The logger is a single shared object, so each test starts it with an empty record list
        // and a known map, and TearDown resets it for the tests that follow.
        g_records.clear();
        // A category missing from this map is dropped, so without this pair no exception would
        // leave a record.
        std::map<unsigned, unsigned> map{{CQZGenGplLogger::LC_ERROR, 1}};
        CQZGenGplLogger::Instance()->InitLogger(&Capture, map, "PROD", "COMP");
    }
    void TearDown() override { CQZGenGplLogger::Instance()->ResetLogger(); }

    // The values are distinct so that a swapped field shows: 11 is the second code and 77 the
    // line. The two closing false values switch off the product and component prefixes, which lets
    // tests compare the log text with the message directly.
    static CQZGenGplExceptionBase Make() {
        return CQZGenGplExceptionBase("CQZGTestException", "P8CQZGTest", 11, "tests/Source", 77,
                                      false, false);
    }
};

TEST(CQZGExceptionTest, FixedTextsByIndex) {
    struct Case {
        int index;
        char const* text;
    };
    // Indices 0 to 4 have texts of their own; 5 and whatever lies outside, negative values
    // included, share one text. The %s places come back unfilled, since the function only looks up
    // the text.
    Case const cases[] = {
        {0, "Failed to allocate memory"},
        {1, "Failed to open file %s"},
        {2, "Value %s is not valied for %s"},
        {3, "Object null reference"},
        {4, "Failed to perform customized function %s"},
        {5, "Unknown error occurred"},
        {6, "Unknown error occurred"},
        {7, "Unknown error occurred"},
        {-1, "Unknown error occurred"},
    };
    for (Case const& c : cases)
        EXPECT_STREQ(CQZGException::GetErrString(c.index), c.text) << c.index;
}

TEST(CQZGExceptionTest, RootStoresItsSevenValuesAndCopies) {
    CQZGException empty;
    EXPECT_EQ(empty.GetMessage(), "");
    EXPECT_EQ(empty.GetCode(), 0);
    // The order is exception name, class, message, code, second code, file, line. The numbers 3, 4
    // and 5 differ so that an exchange of neighbours would be noticed.
    CQZGException e("CommonUtilsNoMemoryoException", "P4Demo", "text", 3, 4, "file", 5);
    CQZGException copy(e);
    EXPECT_EQ(copy.GetExceptionName(), "CommonUtilsNoMemoryoException");
    EXPECT_EQ(copy.GetClassName(), "P4Demo");
    EXPECT_EQ(copy.GetMessage(), "text");
    EXPECT_EQ(copy.GetCode(), 3);
    EXPECT_EQ(copy.GetCodeEx(), 4);
    EXPECT_EQ(copy.GetFileName(), "file");
    EXPECT_EQ(copy.GetLine(), 5);
}

TEST(CQZGExceptionTest, ComponentMessageCarriesTheRequestedPrefixes) {
    // The prefix is static and therefore shared by the whole process, so it is saved here and put
    // back at the end; otherwise later messages would carry KWD.
    std::string saved = CQZGProductPrefix::GetProductPrefix();
    CQZGProductPrefix::SetProductPrefix("KWD");
    struct Case {
        bool product;
        bool component;
        char const* message;
    };
    Case const cases[] = {
        {true, true, "KWDCQZGx"},
        {true, false, "KWDx"},
        {false, true, "CQZGx"},
        {false, false, "x"},
    };
    for (Case const& c : cases) {
        // The product prefix comes before the component prefix, as in KWD + CQZG + x. The
        // component prefix stays available from its getter even when it is left out of the
        // message.
        CQZGComponentException e("N", "C", "x", 1, 2, "f", 3, "CQZG", c.product, c.component);
        EXPECT_EQ(e.GetMessage(), c.message);
        EXPECT_EQ(e.GetComponentPrefix(), "CQZG");
    }
    CQZGProductPrefix::SetProductPrefix(saved);
}

TEST_F(CQZGGenGplExceptionTest, CatalogueMessageSetsTextNumberCodeAndLogsOnce) {
    CQZGenGplExceptionBase e = Make();
    EXPECT_EQ(e.GetMessageCode(), "");
    // Until a message is set the code is 0 and the message code is empty. Only the second code is
    // already in place, having come through the constructor.
    EXPECT_EQ(e.GetCode(), 0);
    EXPECT_EQ(e.GetCodeEx(), 11);
    EXPECT_EQ(e.NimbetMessagePrintf("QZSCU050E", "reset by peer", 104), 0);
    EXPECT_EQ(e.GetMessage(), "QZSCU050E Failed to send data (Reason=[reset by peer], Rc=[104]).");
    EXPECT_EQ(e.GetCode(), -2074050);
    EXPECT_EQ(e.GetMessageCode(), "QZSCU050E");
    EXPECT_EQ(e.GetComponentPrefix(), "CQZG");

    ASSERT_EQ(g_records.size(), 1u);
    EXPECT_EQ(g_records[0].text, e.GetMessage());  // both prefixes switched off
    EXPECT_EQ(g_records[0].mask, 1u);
    // The source in a record is the place that writes the log, not the class, file and line given
    // to the exception, which were P8CQZGTest, tests/Source and 77. The name has the Itanium ABI
    // form for a pointer to a class: P, the name's length 22, then the name.
    EXPECT_EQ(g_records[0].sourceClass, "P22CQZGenGplExceptionBase");
    EXPECT_EQ(g_records[0].sourceFile,
              "../../../Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGComponentException");
    EXPECT_EQ(g_records[0].line, 146);
}

TEST_F(CQZGGenGplExceptionTest, CodeWithoutEntryGivesMinusOneAndTheMissText) {
    CQZGenGplExceptionBase e = Make();
    // The prefix is known but the number has no entry, so the message reports the miss and is
    // logged like any other.
    e.NimbetMessagePrintf("QZSCU066E", 1);
    EXPECT_EQ(e.GetCode(), -1);
    EXPECT_EQ(e.GetMessage(), "Code message [QZSCU066E] does not exist.");
    EXPECT_EQ(g_records.size(), 1u);
}

TEST_F(CQZGGenGplExceptionTest, UnregisteredPrefixThrowsTheAssertionAndLogsNothing) {
    CQZGenGplExceptionBase e = Make();
    // The text is taken as a code, and its beginning is no registered prefix. The assertion leaves
    // the call before a record is written, so free text has to go through SetErrorStr or
    // OldSchoolMessagePrintf.
    EXPECT_THROW(e.NimbetMessagePrintf("Free text that is no code"), CQZGExceptionAssertion);
    EXPECT_THAT(g_records, IsEmpty());
}

TEST_F(CQZGGenGplExceptionTest, OldSchoolFormatTakesItsLeadingCode) {
    CQZGenGplExceptionBase e = Make();
    // The whole format is given here instead of a code. Its first nine characters become the
    // message code, while the numeric code is -1.
    e.OldSchoolMessagePrintf("QZSXX001E value %d", 7);
    EXPECT_EQ(e.GetMessageCode(), "QZSXX001E");
    EXPECT_EQ(e.GetCode(), -1);
    EXPECT_EQ(e.GetMessage(), "QZSXX001E value 7");
    ASSERT_EQ(g_records.size(), 1u);
    EXPECT_EQ(g_records[0].text, "QZSXX001E value 7");
}

TEST_F(CQZGGenGplExceptionTest, ReadyTextIsKeptAsItStands) {
    CQZGenGplExceptionBase e = Make();
    // Fewer than nine characters, so the entire text serves as the message code.
    e.SetErrorStr("short");
    EXPECT_EQ(e.GetMessageCode(), "short");
    EXPECT_EQ(e.GetMessage(), "short");
    EXPECT_EQ(e.GetCode(), -1);

    CQZGenGplExceptionBase outside = Make();
    outside.SetErrorStr("042E peer sent %s%n%x");
    // The cut is made by length alone: nine characters of "042E peer sent" give "042E peer", blank
    // included.
    EXPECT_EQ(outside.GetMessageCode(), "042E peer");
    EXPECT_EQ(outside.GetMessage(), "042E peer sent %s%n%x");
    ASSERT_EQ(g_records.size(), 2u);
    EXPECT_EQ(g_records[1].text, "042E peer sent %s%n%x");
}

TEST_F(CQZGGenGplExceptionTest, OutsideTextGoesInAsAValue) {
    CQZGenGplExceptionBase e = Make();
    e.NimbetMessagePrintf("QZSCU040E", "/tmp/%s%n", 2);
    EXPECT_EQ(e.GetMessage(), "QZSCU040E Failed to open file [/tmp/%s%n]. Error code: [2].");
    CQZGenGplExceptionBase old = Make();
    // Only the first argument is a format. The %d%n inside the value is copied as it stands and is
    // not expanded again.
    old.OldSchoolMessagePrintf("001E Failed for %s", "%d%n");
    EXPECT_EQ(old.GetMessage(), "001E Failed for %d%n");
}

TEST_F(CQZGGenGplExceptionTest, MessagesAreCutToTheBuffer) {
    std::string value(5000, 'v');
    CQZGenGplExceptionBase e = Make();
    e.NimbetMessagePrintf("QZSGS025E", value.c_str());
    // The limit of 4094 applies to both ways of formatting and is higher than the 1022 characters
    // of the error stack's messages.
    EXPECT_EQ(e.GetMessage().size(), 4094u);
    CQZGenGplExceptionBase old = Make();
    old.OldSchoolMessagePrintf("%s", value.c_str());
    EXPECT_EQ(old.GetMessage().size(), 4094u);
}

TEST_F(CQZGGenGplExceptionTest, ThrownCopyKeepsEveryField) {
    try {
        CQZGenGplExceptionBase e = Make();
        e.NimbetMessagePrintf("QZSCU054E");
        // Throws a copy of the named object after its message has been set and logged, so the
        // fields must survive that copy.
        throw e;
    } catch (CQZGException const& caught) {
        // The handler catches the root type by reference. The cast succeeds only if the thrown
        // object is still the derived one, which catching by value would have cut down to its root
        // part.
        auto const* generic = dynamic_cast<CQZGenGplExceptionBase const*>(&caught);
        ASSERT_NE(generic, nullptr);
        EXPECT_EQ(generic->GetMessageCode(), "QZSCU054E");
        EXPECT_EQ(caught.GetMessage(), "QZSCU054E Timeout has expired.");
        EXPECT_EQ(caught.GetCode(), -2074054);
        EXPECT_EQ(caught.GetCodeEx(), 11);
        EXPECT_EQ(caught.GetExceptionName(), "CQZGTestException");
        EXPECT_EQ(caught.GetClassName(), "P8CQZGTest");
        EXPECT_EQ(caught.GetFileName(), "tests/Source");
        EXPECT_EQ(caught.GetLine(), 77);
    }
    EXPECT_EQ(g_records.size(), 1u);  // rethrowing and copying write nothing
}

TEST_F(CQZGGenGplExceptionTest, UnmappedCategoryIsDropped) {
    std::map<unsigned, unsigned> map{{CQZGenGplLogger::LC_TRACE, 8}};
    // Replaces the map from SetUp, so LC_ERROR has no translation any more and the exception's
    // record never reaches the callback.
    CQZGenGplLogger::Instance()->SetActiveLogCategoriesMap(map);
    CQZGenGplExceptionBase e = Make();
    e.NimbetMessagePrintf("QZSCU054E");
    EXPECT_THAT(g_records, IsEmpty());
}

// Each level adds a frame, so a depth of 100 puts 101 frames of this function on the stack, well
// over the 64 that a trace returns.
int Recurse(int depth, std::vector<MuscleString>& frames) {
    if (depth == 0)
        return CQZGExceptionHandler::GetInstance()->GetStackTrace(frames);
    int result = Recurse(depth - 1, frames);
    frames.reserve(frames.size());  // keeps the recursion from becoming a loop
    return result;
}

TEST(CQZGExceptionHandlerTest, CreatedOnceAndSwitchesTheFlag) {
    // Holds only while nothing in the process has created the handler, so this test has to run
    // before the stack trace test, which creates it too.
    EXPECT_EQ(CQZGExceptionHandler::GetInstance(), nullptr);
    EXPECT_EQ(CQZGExceptionHandler::CreateInstance(), 0);
    CQZGExceptionHandler* handler = CQZGExceptionHandler::GetInstance();
    ASSERT_NE(handler, nullptr);
    // A second call also reports success but keeps the existing object, so pointers obtained
    // earlier remain valid.
    EXPECT_EQ(CQZGExceptionHandler::CreateInstance(), 0);
    EXPECT_EQ(CQZGExceptionHandler::GetInstance(), handler);
    // The flag has the opposite sense to the method names: disabling sets it to true, and enabling
    // sets it back to false.
    EXPECT_FALSE(handler->m_bLetSystemHandle);
    EXPECT_EQ(handler->DisableHandling(), 0);
    EXPECT_TRUE(handler->m_bLetSystemHandle);
    EXPECT_EQ(handler->EnableHandling(), 0);
    EXPECT_FALSE(handler->m_bLetSystemHandle);
}

TEST(CQZGExceptionHandlerTest, StackTraceAppendsAtMost64Frames) {
    CQZGExceptionHandler::CreateInstance();
    // Starts with one element to show that the trace is appended: 1 kept plus 64 frames gives 65,
    // and the limit counts the new frames only.
    std::vector<MuscleString> frames{MuscleString("kept")};
    EXPECT_EQ(Recurse(100, frames), 0);
    EXPECT_EQ(frames.size(), 65u);
    EXPECT_STREQ(frames[0].Cstr(), "kept");
    std::vector<MuscleString> shallow;
    // The overload with an extra leading argument accepts null there. The depth at this point
    // depends on the test runner, so only the bounds are checked.
    EXPECT_EQ(CQZGExceptionHandler::GetInstance()->GetStackTrace(nullptr, shallow), 0);
    EXPECT_GT(shallow.size(), 0u);
    EXPECT_LE(shallow.size(), 64u);
}

}  // namespace
