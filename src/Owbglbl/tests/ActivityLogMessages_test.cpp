/*
 * Tests how a log code and its packed text, such as U=ann/S=Main, become a
 * ParsedActivityLogRecord, and what the message catalogue returns for a code. The parse tests
 * build an expected record on top of With, run the parser and compare through ExpectSame, with
 * kRelated as the source of the id fields. The catalogue tests pin the formats, kinds and id
 * counts that explain the parse results, and the conversion of message texts from Windows-1252 to
 * UTF-8.
 */
#include "Owbglbl/ActivityLogMessages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Five different values, so an id in a result shows which slot it was read from: 101 is index 0,
// 102 is index 1.
const std::int64_t kRelated[ACTIVITY_LOG_RELATED_ID_COUNT] = {101, 102, 103, 104, 105};
const std::string RS = "\x1E";

// What a parse is expected to give; fields not named keep their defaults.
struct ParseCase {
    const char* what;
    int code;
    std::string text;
    ParsedActivityLogRecord expected;
};

// Extra is left out, because it comes from the caller's argument and not from the text; the table
// test checks it separately.
void ExpectSame(const ParsedActivityLogRecord& got, const ParsedActivityLogRecord& want) {
    EXPECT_EQ(got.UserName, want.UserName);
    EXPECT_EQ(got.SafeName, want.SafeName);
    EXPECT_EQ(got.Info, want.Info);
    EXPECT_EQ(got.Notes, want.Notes);
    EXPECT_EQ(got.Target1, want.Target1);
    EXPECT_EQ(got.Target2, want.Target2);
    EXPECT_EQ(got.Rsc, want.Rsc);
    EXPECT_EQ(got.SafeId, want.SafeId);
    EXPECT_EQ(got.Target1Id, want.Target1Id);
    EXPECT_EQ(got.Target2Id, want.Target2Id);
    EXPECT_EQ(got.RuleId, want.RuleId);
    EXPECT_EQ(got.Target1Kind, want.Target1Kind);
    EXPECT_EQ(got.Target2Kind, want.Target2Kind);
    EXPECT_EQ(got.MessageText, want.MessageText);
}

// The base of an expected record: fields that a test does not set afterwards stay at their
// defaults and are compared as well.
ParsedActivityLogRecord With(const char* message) {
    ParsedActivityLogRecord f;
    f.MessageText = message;
    return f;
}

TEST(ActivityLogParse, EntriesOfTheLayoutKinds) {
    ParseCase cases[] = {
        {"file entry with notes: CR LF becomes two spaces", 51,
         "U=ann/S=Main/F=a.txt/I=7/N=line1\r\nline2", With("Retrieve File")},
        {"0x1E separates for code 385; '/' is part of a value", 385, "U=bob" + RS + "Lo=Root/Sub",
         With("BLService Audit Record")},
        {"kind 22 splits at 0x1E", 22,
         "U=a" + RS + "S=b" + RS + "F=c/d" + RS + "Ed=e" + RS + "R=r1",
         With("HLK Verify Password")},
        {"kind 26: the rule number, Allow, the rest of the text as Rsc", 334,
         "U=u/S=s/F=f/Ur=v/Ru=-12x/Ef=1/Rsc=a/b", With("Add Privileged Command")},
        {"kind 21 skips the rule and reads Ef as Deny", 278, "U=u/S=s/F=f/Ur=v/Ru=5/Ef=0/Acf=9",
         With("Add Rule")},
        {"own layout of 63: one user id serves both targets", 63, "U=a/U=b/Ur=c",
         With("Rename User")},
        {"kind 11 without an own layout: ids by index", 265, "U=a/U=b/Ur=c",
         With("Add Group Member")},
        {"own layout without ids: no Safe id", 17, "U=a/S=Vault", With("Add Safe")},
        {"an empty value keeps the default; missing fields too", 6, "U=/S=Main",
         With("External Audit")},
        {"the field's own tag is not compared, only skipped by length", 3, "X=ann/more",
         With("Retrieve LDAP Configuration Data")},
        {"the rule number as a 32-bit number", 351, "U=u/S=s/F=f/Ur=v/Ru=4294967297",
         With("Update Privileged Command")},
    };
    // The expectations are filled in by row index, so a row inserted in the middle of the table
    // shifts the blocks after it. A new row is simplest to append, with its own block at the end.
    ParsedActivityLogRecord* e = &cases[0].expected;
    e->UserName = "ann", e->SafeName = "Main", e->Target1 = "a.txt", e->Target1Kind = 3;
    e->Info = "7", e->Notes = "line1  line2", e->SafeId = 101, e->Target1Id = 102;
    e = &cases[1].expected;
    e->UserName = "bob", e->Target1 = "Root/Sub", e->Target1Kind = 2, e->Target1Id = 101;
    e = &cases[2].expected;
    e->UserName = "a", e->SafeName = "b", e->SafeId = 101, e->Target1 = "c/d", e->Target1Kind = 3;
    e->Target1Id = 102, e->Target2 = "e", e->Target2Kind = 0, e->Notes = "r1";
    // Reading the number from "-12x" stops at the x and gives -12. Ef=1 becomes the note Allow,
    // and Rsc keeps its '/', although the fields before it end at one.
    e = &cases[3].expected;
    e->UserName = "u", e->SafeName = "s", e->SafeId = 101, e->Target1 = "f", e->Target1Kind = 3;
    e->Target1Id = 102, e->Target2 = "v", e->Target2Kind = 1, e->Target2Id = 103;
    e->RuleId = -12, e->Notes = "Allow", e->Rsc = "a/b";
    // RuleId is not set here: Ru=5 in the text must leave the default in place.
    e = &cases[4].expected;
    e->UserName = "u", e->SafeName = "s", e->SafeId = 101, e->Target1 = "f", e->Target1Kind = 3;
    e->Target1Id = 102, e->Target2 = "v", e->Target2Kind = 1, e->Target2Id = 103, e->Notes = "Deny";
    // Both targets take index 0 of the related ids. The next row has the same text under code 265
    // and takes index 0, then index 1.
    e = &cases[5].expected;
    e->UserName = "a", e->Target1 = "b", e->Target1Kind = 1, e->Target1Id = 101;
    e->Target2 = "c", e->Target2Kind = 1, e->Target2Id = 101;
    e = &cases[6].expected;
    e->UserName = "a", e->Target1 = "b", e->Target1Kind = 1, e->Target1Id = 101;
    e->Target2 = "c", e->Target2Kind = 1, e->Target2Id = 102;
    // SafeId stays at its default although S has a value, since the layout of code 17 lists no
    // ids.
    e = &cases[7].expected;
    e->UserName = "a", e->SafeName = "Vault";
    e = &cases[8].expected;
    e->SafeName = "Main", e->SafeId = 101;
    e = &cases[9].expected;
    e->UserName = "ann";
    // 4294967297 is 2^32 + 1, so keeping the low 32 bits leaves a RuleId of 1.
    e = &cases[10].expected;
    e->UserName = "u", e->SafeName = "s", e->SafeId = 101, e->Target1 = "f", e->Target1Kind = 3;
    e->Target1Id = 102, e->Target2 = "v", e->Target2Kind = 1, e->Target2Id = 103, e->RuleId = 1;

    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.what);
        ParsedActivityLogRecord got;
        // The leftover value shows that the parser replaces Extra even when it already holds
        // something.
        got.Extra = "stale";
        ASSERT_EQ(ParseActivityLogRecord(nullptr, c.code, c.text.c_str(), "extra", kRelated, &got),
                  0);
        ExpectSame(got, c.expected);
        EXPECT_EQ(got.Extra, "extra");
        // The second entry point must give the same record; a null extra text ends up as an empty
        // Extra.
        ParsedActivityLogRecord second;
        ASSERT_EQ(ParseLogRecordText(nullptr, c.code, c.text.c_str(), nullptr, kRelated, &second),
                  0);
        ExpectSame(second, c.expected);
        EXPECT_EQ(second.Extra, "");
    }
}

// The related ids are optional: names still come from the text, and the ids fall back to -1.
TEST(ActivityLogParse, WithoutRelatedIdsEveryIdStaysUnknown) {
    ParsedActivityLogRecord got;
    ASSERT_EQ(
        ParseActivityLogRecord(nullptr, 51, "U=ann/S=Main/F=a.txt/I=7", nullptr, nullptr, &got), 0);
    EXPECT_EQ(got.SafeName, "Main");
    EXPECT_EQ(got.SafeId, -1);
    EXPECT_EQ(got.Target1Id, -1);
}

TEST(ActivityLogParse, CodesWithoutALayoutAndMissingArguments) {
    // 4000 and -1 lie outside the table, the others inside it but without a layout. Code 53 even
    // has a text, Get Notes, yet without a layout the message reads Unknown Message.
    for (int code : {4000, -1, 53, 275, 299, 1023}) {
        SCOPED_TRACE(code);
        ParsedActivityLogRecord got;
        // The record is rewritten in spite of the -1 result, so the stale name has to be gone
        // afterwards.
        got.UserName = "stale";
        EXPECT_EQ(ParseActivityLogRecord(nullptr, code, "U=ann", nullptr, kRelated, &got), -1);
        ExpectSame(got, With("Unknown Message"));
    }
    // A null text differs from an unknown code: the record is not touched at all, so the name
    // survives and MessageText does not become Unknown Message.
    ParsedActivityLogRecord untouched;
    untouched.UserName = "kept";
    EXPECT_EQ(ParseActivityLogRecord(nullptr, 51, nullptr, nullptr, kRelated, &untouched), -1);
    EXPECT_EQ(untouched.UserName, "kept");
    EXPECT_EQ(untouched.MessageText, "");
    EXPECT_EQ(ParseActivityLogRecord(nullptr, 51, "U=ann", nullptr, kRelated, nullptr), -1);
}

TEST(ActivityLogParse, LongValuesAreCutToTheirLimits) {
    // The user name is limited to 512 bytes. The Safe name's limit of 1036 falls between the two
    // bytes of the character; cutting there would leave broken UTF-8, so 1035 bytes remain.
    const std::string user(600, 'u');
    // A two-byte character straddling the limit is dropped whole.
    const std::string safe = std::string(1035, 's') + "\xC3\xA9" + "tail";
    const std::string text = "U=" + user + "/S=" + safe;
    ParsedActivityLogRecord got;
    ASSERT_EQ(ParseActivityLogRecord(nullptr, 6, text.c_str(), nullptr, nullptr, &got), 0);
    EXPECT_EQ(got.UserName, std::string(512, 'u'));
    EXPECT_EQ(got.SafeName, std::string(1035, 's'));

    // Only the first 15996 characters of the text are parsed.
    const std::string notes = "U=a/S=b/I=1/N=" + std::string(20000, 'n');
    ASSERT_EQ(ParseActivityLogRecord(nullptr, 108, notes.c_str(), nullptr, nullptr, &got), 0);
    // The 14 characters before the note count towards the limit, which leaves 15982 of the 20000.
    EXPECT_EQ(got.Notes.size(), 15996u - std::strlen("U=a/S=b/I=1/N="));
}

TEST(ActivityLogCatalogue, LookupsByCode) {
    // The flag is the result of GetActivityLogMsgId, which is 0 or 1 in these rows and not a code.
    struct Case {
        int code;
        const char* format;
        int kind;
        std::uint64_t category;
        int flag;
    };
    // Codes without a layout, in range or not, give an empty format and zeros. Rows 121 and 123
    // are the ones for which the kind 7 and kind 8 checks must return 1.
    const Case cases[] = {
        {0, "U=%s/Ur=%s", 1, 1, 1},
        {6, "U=%s/S=%s", 2, 0, 1},
        {17, "U=%s/S=%s", 2, 1, 1},  // own layout, no ids
        {51, "U=%s/S=%s/F=%s/I=%ld/N=%s", 15, 8, 0},
        {79, "U=%s/L=%s/Lo=%s", 20, 1, 0},
        {121, "U=%s/S=%s/F=%s", 7, 0, 0},
        {123, "U=%s/S=%s/F=%s", 8, 0, 0},
        {255, "U=%s/Ur=%s", 1, 1, 1},
        {309, "U=%s/T=%s", 5, 5, 1},
        {334, "U=%s/S=%s/F=%s/Ur=%s/Ru=%ld/Ef=%d/Rsc=%s", 26, 0, 0},
        {385, "U=%s/Lo=%s", 9, 2, 0},
        {452, "U=%s/Tr=%s/R=%s", 24, 3, 1},
        {53, "", 0, 0, 0},
        {299, "", 0, 0, 0},
        {2000, "", 0, 0, 0},
        {-5, "", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_STREQ(GetLogMsgFormat(c.code), c.format);
        EXPECT_EQ(GetActivityLogMsgKind(c.code), c.kind);
        EXPECT_EQ(GetActivityLogMsgCategory(c.code), c.category);
        EXPECT_EQ(GetActivityLogMsgId(c.code), c.flag);
        EXPECT_EQ(IsActivityLogMsgKind7(c.code), c.kind == 7 ? 1 : 0);
        EXPECT_EQ(IsActivityLogMsgKind8(c.code), c.kind == 8 ? 1 : 0);
    }
    // Codes out of range, negative ones included, are mapped to 299, which has neither layout nor
    // text; 1023 is the last code kept as it is.
    EXPECT_EQ(CapLogMsgCode(1024), 299);
    EXPECT_EQ(CapLogMsgCode(-1), 299);
    EXPECT_EQ(CapLogMsgCode(1023), 1023);
    // Codes 17 and 6 share format and kind but not the id count, so the kind alone does not tell
    // whether a parsed record gets a Safe id.
    EXPECT_EQ(GetActivityLogMsgLayout(17).idCount, 0);
    EXPECT_EQ(GetActivityLogMsgLayout(6).idCount, 1);
    EXPECT_EQ(GetActivityLogMsgLayout(79).ids[0].argPosition, 2);
}

TEST(ActivityLogCatalogue, TextsAreWindows1252AndTheParsedTextIsUtf8) {
    EXPECT_STREQ(LogMessages[396].data(),
                 "Process has started with user\x92s default rights enforced");
    EXPECT_STREQ(LogMessages[299].data(), "");
    EXPECT_STREQ(LogMessages[225].data(), "");  // a descriptor without a text
    EXPECT_STREQ(LogMessages[53].data(), "Get Notes");
    // The totals cover the whole table, so adding or removing a message or a layout means changing
    // them here. They need not be equal: code 53 has a text without a layout, code 225 a layout
    // without a text.
    int texts = 0, layouts = 0;
    for (int code = 0; code < ACTIVITY_LOG_MSG_COUNT; ++code) {
        texts += LogMessages[code][0] != '\0';
        layouts += GetActivityLogMsgKind(code) != 0;
    }
    EXPECT_EQ(texts, 438);
    EXPECT_EQ(layouts, 441);

    ParsedActivityLogRecord got;
    ASSERT_EQ(ParseActivityLogRecord(nullptr, 396, "U=a", nullptr, nullptr, &got), 0);
    // The single byte 0x92 becomes E2 80 99, the UTF-8 form of U+2019, so a parsed text can be
    // longer than its table entry.
    EXPECT_EQ(got.MessageText,
              "Process has started with user\xE2\x80\x99s default rights enforced");
    // A layout without a text still parses with result 0 and gives an empty message, not Unknown
    // Message.
    ASSERT_EQ(ParseActivityLogRecord(nullptr, 225, "U=a/S=b/F=c", nullptr, nullptr, &got), 0);
    EXPECT_EQ(got.MessageText, "");
}

}  // namespace
