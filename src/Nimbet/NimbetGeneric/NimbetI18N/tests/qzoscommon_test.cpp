// The name and path validators (narrow and Unicode): each table row gives a
// value and the client message code it must report ("" for valid).

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/qzoscommon.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/qzoscommonI18N.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/tests/CQZGI18NStringTestFixture.h"

namespace {

// The code reported by a validator call ("" when it returned 0).
template <class TCall>
std::string CodeOf(TCall call) {
    // Cleared first, so that the code read afterwards comes from this call and not from an earlier
    // failure.
    g_ThreadError.GetRef().ClearError();
    std::int64_t const result = call();
    if (result == 0) {
        return "";
    }
    // A failure must be negative, not merely non-zero. EXPECT is used because ASSERT cannot stand
    // in a function that returns a value.
    EXPECT_LT(result, 0);
    return g_ThreadError.GetRef().GetLastErrorStrCode();
}

// The newest message's text without its leading message code.
std::string LastMessage() {
    // Cuts at the first space, so "QZSVL002E Invalid characters" becomes "Invalid characters"; a
    // message without a space is returned whole.
    std::string const message = g_ThreadError.GetRef().GetLastErrorMessage().Cstr();
    size_t const space = message.find(' ');
    return space == std::string::npos ? message : message.substr(space + 1);
}

// `count` is the number of units, not bytes: a two-byte letter repeated 128 times gives 256 bytes.
std::string Repeat(char const* unit, int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += unit;
    return text;
}

}  // namespace

class qzoscommonValidatorTest : public CQZGI18NStringTestBase {};

TEST_F(qzoscommonValidatorTest, FolderPaths) {
    // The narrow and the Unicode validator must report the same code for each row. A path that
    // does not begin with Root, or that ends in a backslash or a full stop, gives QZSVL004E, while
    // a forbidden character has its own code. An empty path is an error just when it is mandatory.
    struct {
        std::string path;
        bool mandatory;
        char const* code;
    } const rows[] = {
        {"Root\\Sub", true, ""},
        {"Root\\Sub\\", true, "QZSVL004E"},
        {"Root\\Sub.", true, "QZSVL004E"},
        {"Sub\\Folder", true, "QZSVL004E"},
        {"Root\\a*b", true, "QZSVL002E"},
        {"Root\\\\", true, "QZSVL004E"},
        {"\\", true, "QZSVL004E"},
        {"", false, ""},
        {"", true, "QZSVL001E"},
        {"Root\\" + std::string(166, 'a'), true, "QZSVL003E"},  // 171 bytes
        {"Root\\" + std::string(165, 'a'), true, ""},           // 170 bytes
    };
    for (auto const& row : rows) {
        EXPECT_EQ(CodeOf([&] {
                      return ValidateFolderName(CQZGVaultFileName(row.path.c_str()), row.mandatory);
                  }),
                  row.code)
            << row.path;
        EXPECT_EQ(
            CodeOf([&] { return ValidateLocationNameI18N(U8(row.path.c_str()), row.mandatory); }),
            row.code)
            << row.path;
    }
    // The returned code is ignored here: the call is made for the message it leaves behind, which
    // LastMessage then reads.
    CodeOf([] { return ValidateFolderName(CQZGVaultFileName("Root\\a*b"), true); });
    EXPECT_EQ(LastMessage(), "Invalid characters in Folder Name. [*] is not allowed.");
    // This text breaks two rules, being 171 bytes long and not starting with Root. The length
    // message is expected, so the length has to be reported ahead of the shape.
    CodeOf(
        [] { return ValidateFolderName(CQZGVaultFileName(std::string(171, 'a').c_str()), true); });
    EXPECT_EQ(LastMessage(), "Object Full Name is limited to 170 characters.");
}

TEST_F(qzoscommonValidatorTest, ObjectNames) {
    // The limit of 170 covers folder, name and one character between them: 100 + 70 + 1 is 171 and
    // refused, 100 + 69 + 1 is 170 and accepted. With an empty folder nothing is added, so a name
    // of 170 passes. A slash and a backslash are both refused, but with different codes.
    struct {
        std::string name;
        std::string folder;
        char const* code;
    } const rows[] = {
        {std::string(100, 'n'), std::string(70, 'f'), "QZSVL007E"},
        {std::string(100, 'n'), std::string(69, 'f'), ""},
        {std::string(170, 'n'), "", ""},
        {".", "", "QZSVL008E"},
        {"..", "", "QZSVL008E"},
        {"a/b", "", "QZSVL006E"},
        {"a\\b", "", "QZSVL008E"},
        {" lead", "", "QZSVL008E"},
        {"trail.", "", "QZSVL008E"},
        {"", "", "QZSVL005E"},
        {"file.txt", "Root", ""},
    };
    for (auto const& row : rows) {
        EXPECT_EQ(CodeOf([&] {
                      return ValidateObjectName(CQZGVaultFileName(row.name.c_str()),
                                                CQZGVaultFileName(row.folder.c_str()), true);
                  }),
                  row.code)
            << row.name << " in " << row.folder;
        EXPECT_EQ(CodeOf([&] {
                      return ValidateObjectNameI18N(U8(row.name.c_str()), U8(row.folder.c_str()),
                                                    true);
                  }),
                  row.code)
            << row.name << " in " << row.folder;
    }
    // With the last argument false an empty name is accepted, where the table's mandatory case
    // gives QZSVL005E.
    EXPECT_EQ(CodeOf([] {
                  return ValidateObjectName(CQZGVaultFileName(""), CQZGVaultFileName(""), false);
              }),
              "");
}

TEST_F(qzoscommonValidatorTest, UserNamesPlainStrictAndFull) {
    // One column for each variant of the rule. A slash passes the plain and full checks but not
    // the strict ones; a star passes the strict check with wildcards and no other. Blank ends, a
    // closing full stop, the 128 limit and the empty name are treated alike in the four columns.
    struct {
        std::string name;
        char const* plain;
        char const* strict;      // without wildcards
        char const* strictWild;  // with wildcards
        char const* full;
    } const rows[] = {
        {"alice", "", "", "", ""},
        {"dom/alice", "", "QZSVL010E", "QZSVL010E", ""},
        {"dom:alice", "QZSVL010E", "QZSVL010E", "QZSVL010E", "QZSVL010E"},
        {"a*", "QZSVL010E", "QZSVL010E", "", "QZSVL010E"},
        {" alice", "QZSVL012E", "QZSVL012E", "QZSVL012E", "QZSVL012E"},
        {"alice.", "QZSVL012E", "QZSVL012E", "QZSVL012E", "QZSVL012E"},
        {std::string(128, 'u'), "", "", "", ""},
        {std::string(129, 'u'), "QZSVL011E", "QZSVL011E", "QZSVL011E", "QZSVL011E"},
        {"", "QZSVL009E", "QZSVL009E", "QZSVL009E", "QZSVL009E"},
    };
    for (auto const& row : rows) {
        CQZGI18NString const name = U8(row.name.c_str());
        MuscleString const narrow(row.name.c_str());
        EXPECT_EQ(CodeOf([&] { return ValidateUserName(narrow, true); }), row.plain) << row.name;
        EXPECT_EQ(CodeOf([&] { return ValidateUserNameI18N(name, true); }), row.plain) << row.name;
        // The strict check runs on the Unicode validator without wildcards and on the narrow one
        // with them. These two columns therefore do not compare the text types with each other, as
        // the plain and full columns do.
        EXPECT_EQ(CodeOf([&] { return ValidateUserNameStrictI18N(name, true, false); }), row.strict)
            << row.name;
        EXPECT_EQ(CodeOf([&] { return ValidateUserNameStrict(narrow, true, true); }),
                  row.strictWild)
            << row.name;
        EXPECT_EQ(CodeOf([&] { return ValidateUserNameFullI18N(name, true); }), row.full)
            << row.name;
        EXPECT_EQ(CodeOf([&] { return ValidateUserNameFull(narrow, true); }), row.full) << row.name;
    }
    // 128 Hebrew letters: 256 bytes but 128 characters.
    std::string const hebrew = Repeat("\xD7\x90", 128);
    // Counting bytes would make this 256 and give QZSVL011E, so the valid result shows that the
    // Unicode validator counts characters.
    EXPECT_EQ(CodeOf([&] { return ValidateUserNameI18N(U8(hebrew.c_str()), true); }), "");
    EXPECT_EQ(CodeOf([] { return ValidateUserNameI18N(CQZGI18NString(0), false); }), "");
}

TEST_F(qzoscommonValidatorTest, SafeNames) {
    // A full stop is a forbidden character anywhere in a safe name, and a star is one unless
    // wildcards are allowed. A blank at either end has a code of its own. 28 characters pass and
    // 29 do not.
    struct {
        std::string name;
        bool wildcards;
        char const* code;
    } const rows[] = {
        {"Finance", false, ""},
        {"Fin.ance", false, "QZSVL014E"},
        {"Fin*", false, "QZSVL014E"},
        {"Fin*", true, ""},
        {std::string(28, 's'), false, ""},
        {std::string(29, 's'), false, "QZSVL015E"},
        {" Safe", false, "QZSVL016E"},
        {"Safe ", false, "QZSVL016E"},
        {"", false, "QZSVL013E"},
    };
    for (auto const& row : rows) {
        EXPECT_EQ(CodeOf([&] {
                      return ValidateSafeName(MuscleString(row.name.c_str()), true, row.wildcards);
                  }),
                  row.code)
            << row.name;
        EXPECT_EQ(
            CodeOf([&] { return ValidateSafeNameI18N(U8(row.name.c_str()), true, row.wildcards); }),
            row.code)
            << row.name;
    }
    // 28 letters in 56 bytes: the limit of the Unicode validator is in characters here too.
    std::string const hebrew = Repeat("\xD7\x90", 28);
    EXPECT_EQ(CodeOf([&] { return ValidateSafeNameI18N(U8(hebrew.c_str()), true, false); }), "");
    CodeOf(
        [] { return ValidateSafeName(MuscleString(std::string(29, 's').c_str()), true, false); });
    EXPECT_EQ(LastMessage(), "Safe Name must be shorter than 28 characters.");
}

TEST_F(qzoscommonValidatorTest, PasswordsAndFields) {
    // The same 40 characters are refused or accepted depending on the last argument alone, so the
    // length limit applies only when that argument is true. The middle argument decides whether an
    // empty password is an error.
    CQZGI18NDestructibleString const forty(I18N_ENCODING_UTF8, std::string(40, 'p').c_str());
    EXPECT_EQ(CodeOf([&] { return ValidatePasswordI18N(forty, true, true); }), "QZSVL018E");
    EXPECT_EQ(CodeOf([&] { return ValidatePasswordI18N(forty, true, false); }), "");
    CQZGI18NDestructibleString const empty;
    EXPECT_EQ(CodeOf([&] { return ValidatePasswordI18N(empty, true, true); }), "QZSVL017E");
    EXPECT_EQ(CodeOf([&] { return ValidatePasswordI18N(empty, false, true); }), "");
    EXPECT_EQ(CodeOf([] { return ValidatePassword(MuscleString("short"), true, true); }), "");

    std::string const search501(501, 'v');
    EXPECT_EQ(CodeOf([&] { return ValidateFieldValueI18N(U8(search501.c_str()), true); }),
              "QZSVL020E");
    EXPECT_EQ(LastMessage(), "\"Search in all\" values must be shorter than 500 characters.");
    EXPECT_EQ(CodeOf([] { return ValidateFieldValueI18N(CQZGI18NString(0), true); }), "QZSVL019E");
    EXPECT_EQ(LastMessage(), "Missing \"Search in all\" values.");
    EXPECT_EQ(CodeOf([] { return ValidateFieldValueNarrow(MuscleString("x"), true); }), "");
    // 3700 characters are refused and 3699 accepted, which fixes the limit from both sides. The
    // refusal is tested on the narrow validator and the accepted length on the Unicode one.
    std::string const reason3700(3700, 'r');
    EXPECT_EQ(CodeOf([&] { return ValidateFieldValue(MuscleString(reason3700.c_str()), true); }),
              "QZSVL020E");
    EXPECT_EQ(LastMessage(), "Request Reason must be shorter than 3699 characters.");
    std::string const reason3699(3699, 'r');
    EXPECT_EQ(CodeOf([&] { return ValidateFieldValueI18NEx(U8(reason3699.c_str()), true); }), "");
    EXPECT_EQ(CodeOf([] { return ValidateFieldValue(MuscleString(""), false); }), "");
    // These return 1 for the patterns given, so they are called directly: CodeOf takes a non-zero
    // result for a failure and expects it to be negative.
    EXPECT_EQ(ValidatePattern(MuscleString("*.*")), 1);
    EXPECT_EQ(ValidatePatternI18N(U8("*")), 1);
}

TEST_F(qzoscommonValidatorTest, RepeatedFailureLeavesOneEntry) {
    // Cleared once by hand and the validator called directly, because CodeOf would clear between
    // the two calls and hide a second entry.
    g_ThreadError.GetRef().ClearError();
    ValidateSafeName(MuscleString(""), true, false);
    ValidateSafeName(MuscleString(""), true, false);
    EXPECT_STREQ(g_ThreadError.GetRef().GetLastErrorStrCode(), "QZSVL013E");
    // Index 1 would hold the second failure; 0 means that the repeated error was not added again.
    EXPECT_EQ(g_ThreadError.GetRef().GetErrorCode(1), 0);
}
