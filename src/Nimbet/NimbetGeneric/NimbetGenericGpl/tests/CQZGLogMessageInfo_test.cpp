/*
 * Checks how a log record gets its text and what is read back from it. A text is set as it stands,
 * formatted from arguments or looked up in the message catalogue by its code, and the code and
 * type are then taken from the start of the text. The formatting ways cut long texts, while the
 * plain setters do not. Initialising a record again puts its source and prefix switches back to
 * their defaults.
 */
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogMessageInfo.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct CodeCase {
    char const* text;
    char const* code;
    // Follows the letter before the first blank once a code is found: 1 for I, 2 for W in either
    // case, 3 for E, and 0 for other letters or no code.
    int type;
};

// The code ends at the first blank, and the character two places before it must be a digit. In
// "X1Y long enough text" the blank is at offset 3 and the digit at offset 1, so X1Y counts; in
// "HELLO there, world" offset 3 holds an L, so there is no code.
TEST(CQZGLogMessageInfoCode, CodeAndTypeFromTheTextStart) {
    CodeCase const cases[] = {
        {"QZSLG004E Failed to open log file [x]. Code [2]", "QZSLG004E", 3},
        {"042E Failed to create log file (Error: x)", "042E", 3},
        {"078I DNS resolving for [a]: [b]", "078I", 1},
        {"QZSXX001W something happened", "QZSXX001W", 2},
        {"QZSXX001w lower-case warning", "QZSXX001w", 2},
        {"QZS8N019S severe is not told apart", "QZS8N019S", 0},
        {"ABCDEFGHIJK", "", 0},     // eleven letters, no blank
        {"A BCDEFGHIJKLM", "", 0},  // first blank is the second character
        {"QZSLG004E", "", 0},       // ten characters or fewer
        {"12 4567890", "", 0},
        {"", "", 0},
        {"HELLO there, world", "", 0},       // no digit two places before the blank
        {"X1Y long enough text", "X1Y", 0},  // letter right before the blank is not checked
    };
    for (CodeCase const& c : cases) {
        EXPECT_EQ(CQZGLogMessageInfo::GetLogMessageCode(c.text), c.code) << c.text;
        EXPECT_EQ(CQZGLogMessageInfo::GetLogMessageType(c.text), c.type) << c.text;
    }
}

TEST(CQZGLogMessageInfoText, DefaultsAfterConstruction) {
    CQZGLogMessageInfo record(nullptr, 0x8);
    EXPECT_EQ(record.GetRequestedLogCategoryMask(), 0x8u);
    // The requested mask is not copied to the real one, which stays 0 after construction.
    EXPECT_EQ(record.GetRealLogCategoryMask(), 0u);
    EXPECT_TRUE(record.GetUseProductPrefix());
    EXPECT_TRUE(record.GetUseComponentPrefix());
    EXPECT_EQ(record.GetSourceClassName(), "CQZGLogMessageInfo");
    EXPECT_EQ(record.GetLogMessage(), "");
    EXPECT_EQ(record.GetMessageNumber(), 0);
}

TEST(CQZGLogMessageInfoText, FormattedTextsAreCutAt4095) {
    std::string const big(5000, 'a');
    CQZGLogMessageInfo built(nullptr, 1, "%s", big.c_str());
    // 4095 characters and the terminating null make 4096 bytes.
    EXPECT_EQ(built.GetLogMessage().size(), 4095u);

    CQZGLogMessageInfo instant(nullptr, 1);
    instant.InstantMessagePrintf("%s", big.c_str());
    EXPECT_EQ(instant.GetLogMessage().size(), 4095u);

    CQZGLogMessageInfo plain(nullptr, 1);
    // No formatting takes place here, so the full length is kept.
    plain.SetStr(big.c_str());
    EXPECT_EQ(plain.GetLogMessage().size(), 5000u);
    plain.SetLogMessage(big + big);
    EXPECT_EQ(plain.GetLogMessage().size(), 10000u);
}

TEST(CQZGLogMessageInfoText, OutsideTextIsNeverAFormat) {
    // A peer-chosen name full of conversions stays as it is.
    char const* const outside = "user %s%n%x%p";
    CQZGLogMessageInfo record(nullptr, 1);
    record.SetStr(outside);
    EXPECT_EQ(record.GetLogMessage(), outside);
    // The outside text goes in as an argument of %s, so its own conversions are not interpreted;
    // as a format, its %n would write through an argument that was not passed.
    record.InstantMessagePrintf("name [%s]", outside);
    EXPECT_EQ(record.GetLogMessage(), "name [user %s%n%x%p]");
}

// The numbers are parameter positions: the format is the third and its arguments start at the
// fourth, which lets the compiler check the calls.
void Reinit(CQZGLogMessageInfo& record, unsigned mask, char const* format, ...)
    __attribute__((format(printf, 3, 4)));
void Reinit(CQZGLogMessageInfo& record, unsigned mask, char const* format, ...) {
    va_list args;
    va_start(args, format);
    record.CQZGLogMessageInfoInit(nullptr, mask, format, args);
    va_end(args);
}

CQZGLogMessageInfo FromList(unsigned mask, char const* format, ...)
    __attribute__((format(printf, 2, 3)));
CQZGLogMessageInfo FromList(unsigned mask, char const* format, ...) {
    va_list args;
    va_start(args, format);
    // This constructor takes the mask first and a va_list last, whereas the one with the mask in
    // second place takes the arguments directly.
    CQZGLogMessageInfo record(mask, nullptr, format, args);
    va_end(args);
    return record;
}

TEST(CQZGLogMessageInfoText, InitResetsSourceAndSwitches) {
    CQZGLogMessageInfo record(nullptr, 1, "first %d", 1);
    EXPECT_EQ(record.GetLogMessage(), "first 1");
    record.SetSourceInfo("P5Klass", "some/file", 77);
    // Both switches default to true, so they are turned off here to make the reset visible.
    record.SetUseProductPrefix(false);
    record.SetUseComponentPrefix(false);
    Reinit(record, 4, "second %s", "x");
    EXPECT_EQ(record.GetLogMessage(), "second x");
    EXPECT_EQ(record.GetRequestedLogCategoryMask(), 4u);
    EXPECT_EQ(record.GetSourceClassName(), "CQZGLogMessageInfo");
    EXPECT_TRUE(record.GetUseProductPrefix());
    EXPECT_TRUE(record.GetUseComponentPrefix());

    CQZGLogMessageInfo listed = FromList(2, "n=%d", 5);
    EXPECT_EQ(listed.GetLogMessage(), "n=5");
    EXPECT_EQ(listed.GetRequestedLogCategoryMask(), 2u);
}

TEST(CQZGLogMessageInfoText, MessagePrintfUsesTheCatalogue) {
    CQZGLogMessageInfo record(nullptr, 1);
    int const number = record.MessagePrintf("QZSLG004E", "/var/log/x.log", 13);
    EXPECT_LT(number, 0);
    EXPECT_EQ(record.GetMessageNumber(), number);
    EXPECT_EQ(record.GetLogMessage(),
              "QZSLG004E Failed to open log file [/var/log/x.log]. Code [13]");
    EXPECT_EQ(record.GetMessageCode(), "QZSLG004E");
    EXPECT_EQ(record.GetMessageType(), 3);

    std::string const big(5000, 'b');
    record.MessagePrintf("QZSLG004E", big.c_str(), 1);
    // The limit covers the whole text with its code, and it is one character lower than for the
    // other formatted texts.
    EXPECT_EQ(record.GetLogMessage().size(), 4094u);

    // A code the catalogue lacks gives -1, and the record's text then names that code instead of
    // staying as it was.
    EXPECT_EQ(record.MessagePrintf("QZSLG999E"), -1);
    EXPECT_EQ(record.GetLogMessage(), "Code message [QZSLG999E] does not exist.");

    record.SetStr("plain");
    // Plain text has no catalogue entry, so the number left by the last MessagePrintf must be
    // reset.
    EXPECT_EQ(record.GetMessageNumber(), 0);
}

}  // namespace
