// The message registry: the code-to-number rule, ranges, look-ups, the miss
// text and its failures.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "LoadMessage.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGExceptionAssertion.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessages.h"

namespace {

long Code(char const* code) {
    return CQZGMessages::GetCode(MuscleString(code));
}

TEST(CQZGMessagesGetCodeTest, NumbersFollowTheRangeAreaDigitsAndTypeLetter) {
    struct Case {
        char const* code;
        long number;
    };
    Case const cases[] = {
        {"QZSCU050E", -2074050},
        {"QZSVM005W", 2579005},
        {"QZSVM005E", -2579005},
        {"QZS8N001E", -1770001},
        {"GXFMT001E", -6343001},
        {"QZSRS0091I", 2477009},
        {"QZSTM000S", -2525000},
        {"OWBCM068S", -1066068},
        {"QZSPA922E", -2405922},
        {"QZS8N010I", 1770010},
        {"QZS8N207E", -1770207},
        {"QZSAA000W", 2000000},
        {"QZSZZ999I", 2700999},
        {"HWNAA001U", -3000001},
        {"WEJAB002W", 4001002},
        // Offset exactly 1,000,000 passes ('g' = 103, '\'' = 39).
        {"QZSg'001E", -3000001},
        // Area bytes are read as signed 8-bit numbers.
        {"QZS\xC3\xA9"
         "001E",
         1553999},
        // Digits: leading blanks accepted, reading stops at the first other
        // character, no digits give 0.
        {"QZSCU 5xE", -2074005},
        {"QZSCUabcW", 2074000},
        // Any other type letter gives -1.
        {"QZSCU050X", -1},
        {"QZSCU050e", -1},
    };
    for (Case const& c : cases)
        EXPECT_EQ(Code(c.code), c.number) << c.code;
}

TEST(CQZGMessagesGetCodeTest, BrokenCodesRaiseTheAssertionWithTheirReason) {
    struct Case {
        char const* code;
        char const* reason;
    };
    Case const cases[] = {
        {"ABQDE001E", "undefined message prefix for: ABQDE001E"},
        {"qzsCU050E", "undefined message prefix for: qzsCU050E"},  // case-sensitive
        {"QZ", "undefined message prefix for: QZ"},
        {"", "undefined message prefix for: "},
        {"QZSgz001E", "Message characters QZSgz001E are problematic."},  // 1,083,000
        {"QZSC", "Message characters QZSC are problematic."},            // no area to read
    };
    for (Case const& c : cases) {
        try {
            Code(c.code);
            ADD_FAILURE() << "no assertion for " << c.code;
        } catch (CQZGExceptionAssertion const& e) {
            EXPECT_STREQ(e.GetReason().Cstr(), c.reason);
            EXPECT_EQ(e.GetCode(), -1);
            EXPECT_EQ(e.GetCodeEx(), -1);
            EXPECT_STREQ(e.GetClassName().Cstr(), "CQZGMessages");
        }
    }
}

TEST(CQZGMessagesGetCodeTest, UndefinedPrefixReasonIsCutTo127Characters) {
    std::string code = "ABQ" + std::string(200, 'x');
    try {
        Code(code.c_str());
        FAIL();
    } catch (CQZGExceptionAssertion const& e) {
        std::string reason = e.GetReason().Cstr();
        EXPECT_EQ(reason.size(), 127u);
        EXPECT_EQ(reason.rfind("undefined message prefix for: ABQxxx", 0), 0u);
    }
}

TEST(CQZGMessagesRangeTest, RegisteringRangesAcceptsRepeatsAndRefusesClashes) {
    EXPECT_EQ(CQZGMessages::RegisterNewErrorCodesRange("ABC", 5000000), 0);
    EXPECT_EQ(CQZGMessages::RegisterNewErrorCodesRange("ABC", 5000000), 0);
    struct Case {
        char const* prefix;
        unsigned long first;
    };
    Case const refused[] = {
        {"ABD", 5000000}, {"ABC", 7000000}, {"QZS", 8000000}, {"ABCD", 9000000},
        {"XYZ", 0},       {"XYZ", 2500000}, {"XYZ", 1000000},
    };
    for (Case const& c : refused)
        EXPECT_EQ(CQZGMessages::RegisterNewErrorCodesRange(c.prefix, c.first), -1)
            << c.prefix << " " << c.first;

    // The new range numbers its codes; they have no entry.
    EXPECT_EQ(Code("ABCAA007E"), -5000007);
    EXPECT_STREQ(CQZGMessages::GetMessageRangeEntry("ABCAA007E").prefix, "ABC");
    EXPECT_EQ(CQZGMessages::GetMessageRangeEntry("ABCAA007E").last, 5999999u);
    char* text = nullptr;
    char const* product = "x";
    EXPECT_EQ(CQZGMessages::GetInstance()->GetQZError(MuscleString("ABCAA007E"), text, product),
              -1);
    EXPECT_EQ(product, nullptr);
}

TEST(CQZGMessagesRangeTest, InitialRangesInTheirOrder) {
    struct Case {
        char const* prefix;
        unsigned first;
    };
    Case const cases[] = {
        {"OWB", 1000000}, {"QZS", 2000000}, {"HWN", 3000000}, {"WEJ", 4000000}, {"GXF", 6000000}};
    for (Case const& c : cases) {
        std::string code = std::string(c.prefix) + "AA001E";
        auto const& range = CQZGMessages::GetMessageRangeEntry(code.c_str());
        EXPECT_EQ(range.first, c.first);
        EXPECT_EQ(range.last, c.first + 999999);
    }
    EXPECT_EQ(CQZGMessages::s_InitialNIMBETMessageRangesArray[5].first, 0u);
}

TEST(CQZGMessagesLookupTest, MissesAnswerWithTheMissTextAndMinusOne) {
    CQZGMessages* registry = CQZGMessages::GetInstance();
    EXPECT_STREQ(registry->GetQZMessage(MuscleString("OWBCM068S")).Cstr(),
                 "Code message [OWBCM068S] does not exist.");
    char* text = nullptr;
    char const* product = "x";
    EXPECT_EQ(registry->GetQZError(MuscleString("QZSCU050X"), text, product), -1);
    EXPECT_STREQ(text, "Code message [QZSCU050X] does not exist.");
    EXPECT_EQ(product, nullptr);
    EXPECT_EQ(LoadMessage(4096, "QZSCU066E"), "Code message [QZSCU066E] does not exist.");
}

TEST(CQZGMessagesLookupTest, MissTextIsNeverUsedAsAFormat) {
    // A caller's code that holds conversions must come back as it stands.
    EXPECT_EQ(LoadMessage(4096, "QZSCU%s%nE", 42), "Code message [QZSCU%s%nE] does not exist.");
    EXPECT_EQ(LoadMessage(12, "QZSCU%d%dE", 1, 2), "Code messa");  // at most size - 2 characters
}

TEST(CQZGMessagesLookupTest, MissTextBelongsToTheCallingThread) {
    CQZGMessages* registry = CQZGMessages::GetInstance();
    MuscleString const& mine = registry->GetQZMessage(MuscleString("QZSCU066E"));
    std::string other;
    std::thread([&] { other = registry->GetQZMessage(MuscleString("QZSCU067E")).Cstr(); }).join();
    EXPECT_EQ(other, "Code message [QZSCU067E] does not exist.");
    EXPECT_STREQ(mine.Cstr(), "Code message [QZSCU066E] does not exist.");
}

TEST(CQZGMessagesLookupTest, LoadErrorMessageFormatsOrCopiesWithinTheBuffer) {
    EXPECT_EQ(LoadMessage(4096, "QZSCU050E", "peer closed", 32),
              "QZSCU050E Failed to send data (Reason=[peer closed], Rc=[32]).");
    // A 10-byte buffer: formatting keeps 8 characters, copying 9.
    EXPECT_EQ(LoadMessage(10, "QZSCU051E"), "QZSCU051");
    char buffer[10];
    EXPECT_EQ(CQZGMessages::GetInstance()->LoadErrorMessage(buffer, sizeof buffer, "QZSCU051E"),
              -2074051);
    EXPECT_STREQ(buffer, "QZSCU051E");
    EXPECT_EQ(LoadMessage(1, "QZSCU051E"), "");
}

TEST(CQZGMessagesInsertTest, SecondInsertOfANumberRaisesDuplicate) {
    CQZGMessages* registry = CQZGMessages::GetInstance();
    struct Case {
        char const* code;
        char const* reason;
    };
    // "QZSCU 50E" reads its digits as 50: the number of QZSCU050E.
    Case const cases[] = {
        {"QZSCU050E", "Duplicates Codes: QZSCU050E - QZSCU050E"},
        {"QZSCU 50E", "Duplicates Codes: QZSCU 50E - QZSCU050E"},
    };
    for (Case const& c : cases) {
        try {
            registry->Insert(MuscleString(c.code), MuscleString("my own text"), "Nimb");
            ADD_FAILURE() << c.code;
        } catch (CQZGExceptionAssertion const& e) {
            EXPECT_STREQ(e.GetReason().Cstr(), c.reason);
            EXPECT_EQ(e.GetCode(), -1);
        }
    }
    // The entry is unchanged.
    EXPECT_STREQ(registry->GetQZMessage(MuscleString("QZSCU050E")).Cstr(),
                 "QZSCU050E Failed to send data (Reason=[%s], Rc=[%d]).");
}

TEST(CQZGMessagesInsertTest, ReinsertingAnEntryAsHandedOutChangesNothing) {
    CQZGMessages* registry = CQZGMessages::GetInstance();
    char* text = nullptr;
    char const* product = nullptr;
    registry->GetQZError(MuscleString("QZSCU054E"), text, product);
    EXPECT_EQ(registry->Insert(MuscleString("QZSCU054E"), MuscleString(text), product), 0);
    EXPECT_STREQ(registry->GetQZMessage(MuscleString("QZSCU054E")).Cstr(),
                 "QZSCU054E Timeout has expired.");
}

TEST(CQZGMessagesInsertTest, NewCodesAreStoredBehindTheirCode) {
    CQZGMessages* registry = CQZGMessages::GetInstance();
    EXPECT_EQ(registry->Insert(MuscleString("HWNAB123W"), MuscleString("Value %d"), "Testing"), 0);
    char* text = nullptr;
    char const* product = nullptr;
    EXPECT_EQ(registry->GetQZError(MuscleString("HWNAB123W"), text, product), 3001123);
    EXPECT_STREQ(text, "HWNAB123W Value %d");
    EXPECT_STREQ(product, "Test");
}

TEST(CQZGMessagesInstanceTest, FirstUseFromManyThreadsCreatesOneRegistry) {
    std::vector<CQZGMessages*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = CQZGMessages::GetInstance(); });
    for (auto& t : threads)
        t.join();
    for (CQZGMessages* registry : seen)
        EXPECT_EQ(registry, seen[0]);
    EXPECT_STREQ(seen[0]->GetQZMessage(MuscleString("GXFMT133E")).Cstr(),
                 "GXFMT133E Input parameter [%s] value [%lld] is out of boundaries.");
}

}  // namespace
