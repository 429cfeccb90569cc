/*
 * Pins the result codes of the name and number checks from VaultNameValidity.h, where 0 accepts
 * and the other values tell kinds of refusal apart. A row made by CASE holds a function, its name,
 * a text and the expected code. INSTANTIATE_TEST_SUITE_P turns each row into a test of its own,
 * and the one TEST_P body calls the function through the row's pointer. Checks that take a number,
 * several arguments or a null pointer do not fit a row and are called directly in the plain tests
 * after the table.
 */
#include "Owbglbl/VaultNameValidity.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {
// The text is owned, so a row can be built from a temporary such as std::string(171, 'f') and
// outlive it.
struct NameCase {
    int (*check)(const char*);
    const char* function;
    std::string text;
    int expect;
};

// Test names stay short and printable: long texts by their length, control
// characters as hex.
void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.function << '(';
    // Different rows can print alike: UserWithSpaceAt(28) and UserWithSpaceAt(27) both give
    // "IsValidUserName(40 chars)". The index in the test name, here 10 and 11, tells them apart,
    // and it shifts when a row is put in before them.
    if (c.text.size() > 30) {
        *os << c.text.size() << " chars";
    } else {
        // Read as unsigned, since with a signed char a byte from 0x80 up would be negative, count
        // as below 0x20 and print as a long hex number. std::dec then restores the caller's stream
        // for later numbers.
        for (unsigned char ch : c.text) {
            if (ch < 0x20)
                *os << "\\x" << std::hex << int(ch) << std::dec;
            else
                *os << ch;
        }
    }
    *os << ')';
}

// The function is named once and serves as both pointer and printed name, so the two cannot drift
// apart. Commas in the text argument need round brackets around them, as in std::string(129, 'u').
#define CASE(fn, text, expect) \
    NameCase {                 \
        fn, #fn, text, expect  \
    }

const std::string k28(28, 'n');

std::string UserWithSpaceAt(std::size_t position)  // 1-based
{
    // Long enough to have characters after position 28, so the space is an inner one and not the
    // last. Position must be 1 to 40, as 0 would index before the string.
    std::string s(40, 'u');
    s[position - 1] = ' ';
    return s;
}

class VaultNameValidityTable : public ::testing::TestWithParam<NameCase> {};

TEST_P(VaultNameValidityTable, Code) {
    const NameCase& c = GetParam();
    EXPECT_EQ(c.expect, c.check(c.text.c_str()));
}

// Limits are tested in pairs where both sides matter: 28 and 29 characters for object names, 128
// and 129 for user names, 170 and 171 for file names, 260 and 261 for backup file names. The same
// fault can have a different code in each function: a final dot gives 9 for an object name but 1
// for a file name, and a leading space gives 8 for a file name but 0 for its rename variant. Do
// not copy an expected code from one group to another.
INSTANTIATE_TEST_SUITE_P(
    Names, VaultNameValidityTable,
    ::testing::Values(
        CASE(IsValidObjectName, k28, 0), CASE(IsValidObjectName, k28 + "n", 4),
        CASE(IsValidObjectName, "", 1), CASE(IsValidObjectName, "report.", 9),
        CASE(IsValidObjectName, " report", 1), CASE(IsValidObjectName, "report ", 1),
        CASE(IsValidObjectName, "a/b", 2), CASE(IsValidObjectName, "a\x1F", 2),
        CASE(IsValidObjectName, "a|b", 2), CASE(IsValidObjectName, "a.b", 0),

        CASE(IsValidUserName, UserWithSpaceAt(28), 1),
        CASE(IsValidUserName, UserWithSpaceAt(27), 0), CASE(IsValidUserName, "a/b", 2),
        CASE(IsValidUserName, std::string(129, 'u'), 4),
        CASE(IsValidUserName, std::string(128, 'u'), 0), CASE(IsValidUserName, "user.", 9),
        CASE(IsValidUserName, std::string(27, 'u') + " ", 1),  // 28 long: the last-space rule

        CASE(IsValidGroupName, "a/b", 0), CASE(IsValidGroupName, "a\\b", 2),
        CASE(IsValidGroupName, "grp.", 9), CASE(IsValidGroupName, " grp", 1),

        CASE(IsValidSafeName, "a.b", 2), CASE(IsValidSafeName, "a\x07", 2),
        CASE(IsValidSafeName, "safe ", 8), CASE(IsValidSafeName, " safe", 8),
        CASE(IsValidSafeName, "My Safe", 0), CASE(IsValidSafeName, k28 + "s", 4),
        CASE(IsValidSafeName, "", 1),

        CASE(IsValidFileName, " a.txt", 8), CASE(IsValidFileName, "a.txt.", 1),
        CASE(IsValidFileName, "..", 1), CASE(IsValidFileName, ".", 1),
        CASE(IsValidFileName, "a.txt ", 1), CASE(IsValidFileName, "a:b", 2),
        CASE(IsValidFileName, std::string(170, 'f'), 0),
        CASE(IsValidFileName, std::string(171, 'f'), 4),
        CASE(IsValidFileNameForRename, " a.txt", 0), CASE(IsValidFileNameForRename, "a.txt.", 1),
        CASE(IsValidFileNameForRename, "..", 1),
        CASE(IsValidBackupFileName, std::string(260, 'b'), 0),
        CASE(IsValidBackupFileName, std::string(261, 'b'), 4),
        CASE(IsValidNewFileName, ".hidden", 1), CASE(IsValidNewFileName, " a", 8),
        CASE(IsValidNewFileName, "a.txt", 0),

        CASE(IsValidBackupPoolName, "pool one", 8), CASE(IsValidBackupPoolName, "pool.", 1),
        CASE(IsValidBackupPoolName, "..", 1), CASE(IsValidBackupPoolName, "pool", 0),

        CASE(IsValidFolderName, "Root\\Sub\\", 0), CASE(IsValidFolderName, "Root\\Sub", 1),
        CASE(IsValidFolderName, "Root\\\\", 1), CASE(IsValidFolderName, "\\", 1),
        CASE(IsValidFolderName, "Root\\Sub.\\", 1), CASE(IsValidFolderName, "Root\\Sub \\", 1),
        CASE(IsValidFolderName, "Root\\S*b\\", 2), CASE(IsValidFolderName, ".Root\\", 1),
        CASE(IsValidFolderName, " Root\\", 1), CASE(IsValidFolderName, "", 1),
        CASE(IsValidFolderName, std::string(171, 'r'), 4),
        CASE(IsValidFolderNameWithoutTrailingBackslash, "Root\\Sub", 0),
        CASE(IsValidFolderNameWithoutTrailingBackslash, "Root\\Sub.", 0),
        CASE(IsValidFolderNameWithoutTrailingBackslash, "Root\\S.b", 1),
        CASE(IsValidFolderNameWithoutTrailingBackslash, "Root\\\\", 1),

        CASE(IsValidFullFileName, "Root\\Sub\\a.txt", 0), CASE(IsValidFullFileName, "a.txt", 1),
        CASE(IsValidFullFileName, "Root\\Sub\\", 1),
        CASE(IsValidFullFileName, "Root\\Sub\\ a.txt", 8),
        CASE(IsValidFullFileName, "Root.\\a.txt", 1), CASE(IsValidFullFileName, "Ro/ot\\a.txt", 2),
        CASE(IsValidFullFileNameForRename, "Root\\Sub\\ a.txt", 0),
        CASE(IsValidFullFileName, std::string(171, 'p'), 4),

        CASE(IsValidLocationName, "\\", 0), CASE(IsValidLocationName, "\\Loc\\Sub", 0),
        CASE(IsValidLocationName, "\\Loc\\", 1), CASE(IsValidLocationName, "Loc", 1),
        CASE(IsValidLocationName, "\\\\Loc", 1), CASE(IsValidLocationName, "\\Loc ", 1),
        CASE(IsValidLocationName, "\\" + std::string(127, 'l'), 4),

        CASE(IsValidSSHPublicKey, "ssh-rsa AAAA", 0), CASE(IsValidSSHPublicKey, "", 1),
        CASE(IsValidSSHPublicKey, "ssh-rsa\nAAAA", 2),
        CASE(IsValidSSHPublicKey, std::string(8193, 'k'), 4),

        CASE(IsValidSSHPublicKeyFingerprint, "", 4),
        CASE(IsValidSSHPublicKeyFingerprint, "0123456789abcdefABCDEF0123456789", 0),
        CASE(IsValidSSHPublicKeyFingerprint, std::string(32, 'z'), 8),
        CASE(IsValidSSHPublicKeyFingerprint, std::string(31, 'a') + ":", 2),
        CASE(IsValidSSHPublicKeyFingerprint, std::string(33, 'a'), 4)));

TEST(VaultNameValidityNumbers, CategoryAndRuleValues) {
    for (int t : {1, 2, 3, 4})
        EXPECT_EQ(0, IsValidFileCategoryType(t));
    for (int t : {0, 5, -1})
        EXPECT_EQ(8, IsValidFileCategoryType(t));
    EXPECT_EQ(0, IsValidRuleEffect(2));
    EXPECT_EQ(32, IsValidRuleEffect(3));
    // -1 arrives as 4294967295, so it is refused as a value that is too large.
    EXPECT_EQ(32, IsValidRuleEffect(static_cast<unsigned>(-1)));
    EXPECT_EQ(32, IsValidRuleOptions(16));
    // 17 is 16 + 1: the value 16 is refused alone, as above, but accepted together with 1.
    EXPECT_EQ(0, IsValidRuleOptions(17));
    EXPECT_EQ(0, IsValidRuleOptions(0));
    EXPECT_EQ(0, IsValidRuleExternalObjectId(5));
    EXPECT_EQ(32, IsValidRuleExternalObjectId(4));
    EXPECT_EQ(0, IsValidRuleExternalObjectData("anything"));
    EXPECT_EQ(0, IsValidRuleXML("<x/>"));
    // The limit is inclusive: three characters pass at 3, a fourth gives the length code 4.
    EXPECT_EQ(0, IsValidFileNameWithLen("abc", 3));
    EXPECT_EQ(4, IsValidFileNameWithLen("abcd", 3));
    EXPECT_EQ(1, IsValidLocationName(nullptr));
    EXPECT_EQ(1, IsValidObjectName(nullptr));
}

TEST(VaultNameValidityFiles, RenameDecisions) {
    EXPECT_EQ(0, IsFileNameDirectAccessAllowed("any.dat"));
    EXPECT_EQ(1, IsRenameAllowed("Safe", "Root", "a.txt", "b.txt"));
    // The order of arguments counts: the old name ends in .new, the new one in .dat. In
    // "a.new.new" the first .new ends at character 5 of 9, so it is not the end of the name and
    // the answer is 0.
    EXPECT_EQ(1, IsSpecialVSSRename("file.new", "file.dat"));
    EXPECT_EQ(0, IsSpecialVSSRename("a.new.new", "file.dat")) << "the first .new must be the end";
    EXPECT_EQ(0, IsSpecialVSSRename("file.new", "a.dat.dat"));
    EXPECT_EQ(0, IsSpecialVSSRename("file.old", "file.dat"));
    EXPECT_EQ(0, IsSpecialVSSRename("file.new", "file.txt"));
}
}  // namespace
