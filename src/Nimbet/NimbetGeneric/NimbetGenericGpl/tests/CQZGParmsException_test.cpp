#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsException.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <typeinfo>

namespace {

struct TextCase {
    int code;
    char const* text;
};

// Entries written out by hand from the table of the parameter layer.
TextCase const kTexts[] = {
    {0, "Attribute has no default"},
    {3, "Parms file [%s] open failed"},
    {8, "Parms file [%s] line [%d]: Unexpected quotes before parameter specifed"},
    {20, "Parms file [%s] line [%d]: Missing value after separation character."},
    {26,
     "Parms file [%s] line [%d]: Parameter <%s> %s value mustn't contain more than %d "
     "characters"},
    {37, "Parms file [%s] line [%d]: Section with name [%s] already exists"},
    {42, "CQZGTimeStamp string pattern error"},
    {46, "Buffer is empty. Can't reference void*"},
    {50, "Failed to open log file [%s]. Code [%d]"},
    {52, "Failed updating parameter [%s] in file [%s], section does not exist"},
    {53, "Unknown error occurred"},
    {54, "Parms file [%s] line [%d]: Parameter <%s> %s value must be positive or negative number"},
    {55,
     "Parms file [%s] line [%d]: The file begins with a UTF-8 byte order mark (EF BB BF), which a "
     "parameters file must not have"},
    // Outside the table: the unknown-error text.
    {-1, "Unknown error occurred"},
    {56, "Unknown error occurred"},
    {1000, "Unknown error occurred"},
};

TEST(CQZGParmsExceptionTable, HoldsTheFixedTexts) {
    for (TextCase const& c : kTexts)
        EXPECT_STREQ(CQZGParmsException::GetErrString(c.code), c.text) << "code " << c.code;
    for (int code = 0; code < CQZGParmsException::kTextCount; ++code)
        ASSERT_NE(CQZGParmsException::m_pszErrStrings[code], nullptr) << code;
}

TEST(CQZGParmsExceptionTable, FormatsSixtyFourBitLimitsWhole) {
    std::string const text = CQZGParmsException::FormatText(
        32, {"/etc/a.conf", "7", "Port", "1st", std::to_string(std::numeric_limits<int64_t>::min()),
             "9223372036854775807"});
    EXPECT_EQ(text,
              "Parms file [/etc/a.conf] line [7]: Parameter <Port> 1st value must be in range "
              "(-9223372036854775808 - 9223372036854775807)");
    // A missing value prints as nothing, never as memory read at random.
    EXPECT_EQ(CQZGParmsException::FormatText(3, {}), "Parms file [] open failed");
    // A value that holds a conversion is copied, not interpreted.
    EXPECT_EQ(CQZGParmsException::FormatText(3, {"%s%d%n"}), "Parms file [%s%d%n] open failed");
}

TEST(CQZGParmsExceptionTable, RaiseCarriesTheSevenFields) {
    try {
        CQZGParmsException::RaiseWithText(typeid(int*).name(), "some/File", 12, 37, 40, 5,
                                          {"f.ini", "0", "Main"});
        FAIL() << "no exception";
    } catch (CQZGParmsException const& e) {
        EXPECT_EQ(e.GetExceptionName(), "CQZGParmsException");
        EXPECT_EQ(e.GetClassName(), typeid(int*).name());
        EXPECT_EQ(e.GetMessage(),
                  "Parms file [f.ini] line [0]: Section with name [Main] already exists");
        EXPECT_EQ(e.GetCode(), 40);
        EXPECT_EQ(e.GetCodeEx(), 5);
        EXPECT_EQ(e.GetFileName(), "some/File");
        EXPECT_EQ(e.GetLine(), 12);
    }
}

TEST(CQZGParmsExceptionTable, MessageIsBoundedAt2046Characters) {
    std::string const longName(5000, 'n');
    EXPECT_EQ(CQZGParmsException::FormatText(3, {longName}).size(), 2046u);
}

TEST(CQZGParmOrdinalTest, OnlyOneTwoThreeTakeTheirOwnSuffix) {
    struct {
        unsigned long n;
        char const* text;
    } const cases[] = {{1, "1st"},   {2, "2nd"},   {3, "3rd"},   {4, "4th"},
                       {11, "11th"}, {21, "21th"}, {22, "22th"}, {0, "0th"}};
    for (auto const& c : cases)
        EXPECT_EQ(CQZGParmOrdinal(c.n), c.text);
}

}  // namespace
