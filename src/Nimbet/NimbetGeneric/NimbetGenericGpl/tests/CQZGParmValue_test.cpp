#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmValue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmAttrs.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmVals.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsException.h"
#include "ParmsTestFolder.h"

namespace {

constexpr int kNoError = kParmsNoError;

std::vector<std::string> Texts(CQZGParmValue const& value) {
    std::vector<std::string> out;
    for (Stringic const& t : value.GetTexts())
        out.emplace_back(t.Cstr());
    return out;
}

class CQZGParmValueTest : public ::testing::Test {
protected:
    std::unique_ptr<CQZGParmsStreamFile> m_lenient = ParmsTestFolder::Stream("/none/lenient.ini");
    std::unique_ptr<CQZGParmsStreamFile> m_strict =
        ParmsTestFolder::Stream("/none/strict.ini", true);
};

struct ParseCase {
    char const* text;
    char const* separators;
    std::vector<std::string> texts;  // expected when no error
    int code;                        // expected error, or kNoError
    bool lastQuoted;
};

ParseCase const kParseCases[] = {
    {"a,b", ",;", {"a", "b"}, kNoError, false},
    {"a;b", ",;", {"a", "b"}, kNoError, false},
    {"\"x, y\";z", ",;", {"x, y", "z"}, kNoError, false},
    {"a,\"b\"", ",;", {"a", "b"}, kNoError, true},
    {"\"a=b#c\"", ",;", {"a=b#c"}, kNoError, true},
    {"a b,c", ",;", {"a"}, kNoError, false},  // a blank ends the parse
    {"\"x y\" trailing", ",;", {"x y"}, kNoError, true},
    {"\"open,b", ",;", {}, kNoError, false},  // an open quote drops its item
    {"a,,b", ",;", {}, 20, false},
    {"", ",;", {}, 20, false},
    {"   ", ",;", {}, 20, false},
    {",a", ",;", {}, 20, false},
    {"a,", ",;", {}, 20, false},
    {"\"a\"b", ",;", {}, 21, false},
    {"\"a\"\"b\"", ",;", {}, 21, false},
    {"a\"b", ",;", {}, 22, false},
    {"\"\"", ",;", {}, 38, false},
    {"a b  c", ",; ", {"a", "b", "c"}, kNoError, false},
    {"a , b ;c", ",; ", {"a", "b", "c"}, kNoError, false},
    {" a ", ",; ", {"a"}, kNoError, false},
    {"\"x y\" z", ",; ", {"x y", "z"}, kNoError, false},
    {"a ,, b", ",; ", {}, 20, false},
    {"a, b", "", {"a, b"}, kNoError, false},  // no separators: one text as it stands
};

TEST_F(CQZGParmValueTest, ParseSplitsRightHandSides) {
    for (ParseCase const& c : kParseCases) {
        CQZGParmStringValue value(m_lenient.get(), Stringic("P"), nullptr);
        int const code =
            ParmsErrorCode([&] { value.Parse(MuscleString(c.text), MuscleString(c.separators)); });
        EXPECT_EQ(code, c.code) << "[" << c.text << "] with [" << c.separators << "]";
        if (c.code == kNoError) {
            EXPECT_EQ(Texts(value), c.texts) << c.text;
            EXPECT_EQ(value.IsLastQuoted(), c.lastQuoted) << c.text;
            EXPECT_TRUE(value.IsParsed());
        }
    }
}

TEST_F(CQZGParmValueTest, ParseErrorNamesFileAndLineAndKeepsEarlierTexts) {
    CQZGParmStringValue value(m_lenient.get(), Stringic("P"), nullptr);
    value.SetLineInfo(MuscleString("P=a,b,,c"), 7);
    try {
        value.Parse(MuscleString("a,b,,c"), MuscleString(",;"));
        FAIL() << "no exception";
    } catch (CQZGParmsException const& e) {
        EXPECT_EQ(e.GetCode(), 20);
        EXPECT_EQ(
            e.GetMessage(),
            "Parms file [/none/lenient.ini] line [7]: Missing value after separation character.");
        EXPECT_EQ(e.GetClassName(), typeid(CQZGParmValue*).name());
    }
    EXPECT_EQ(Texts(value), (std::vector<std::string>{"a", "b"}));
}

struct CheckCase {
    char const* text;
    int code;        // kNoError when accepted
    int64_t number;  // the conversion when accepted
};

TEST_F(CQZGParmValueTest, NumericTextsAreCheckedAndConvertedToSixtyFourBits) {
    CQZGParmNumericAttr port(Stringic("Port"), false, 1, 65535, false);
    CheckCase const plain[] = {
        {"1858", kNoError, 1858},
        {"65535", kNoError, 65535},
        {"65536", 32, 0},
        {"0", 32, 0},
        {"4294967297", 32, 0},  // would be 1 after a 32-bit wrap
        {"99999999999999999999", 32, 0},
        {"-1", 32, 0},  // a number, below the range: the text gives the range
        {"-", 31, 0},
        {"-1a", 31, 0},
        {"12a", 31, 0},
        {"", 31, 0},
    };
    for (CheckCase const& c : plain) {
        CQZGParmNumericValue value(m_lenient.get(), Stringic("Port"), &port);
        value.AddStringValue(MuscleString(c.text));
        EXPECT_EQ(ParmsErrorCode([&] { value.Validate(); }), c.code) << c.text;
        int64_t out = 77;
        EXPECT_EQ(value.GetNumericValue(out), c.code == kNoError ? 0 : -4) << c.text;
        EXPECT_EQ(out, c.code == kNoError ? c.number : 77) << c.text;
    }

    CQZGParmNumericAttr offset(Stringic("Offset"), false, -10, 10, true);
    CheckCase const signed_[] = {
        {"-1", kNoError, -1}, {"-0", kNoError, 0}, {"10", kNoError, 10}, {"-11", 32, 0},
        {"-", 54, 0},         {"x", 54, 0},        {"", 54, 0},
    };
    for (CheckCase const& c : signed_) {
        CQZGParmNumericValue value(m_lenient.get(), Stringic("Offset"), &offset);
        value.AddStringValue(MuscleString(c.text));
        EXPECT_EQ(ParmsErrorCode([&] { value.Validate(); }), c.code) << c.text;
        int64_t out = 77;
        value.GetNumericValue(out);
        EXPECT_EQ(out, c.code == kNoError ? c.number : 77) << c.text;
    }

    CQZGParmNumericAttr big(Stringic("Big"), false, 0, std::numeric_limits<int64_t>::max(), false);
    CQZGParmNumericValue value(m_lenient.get(), Stringic("Big"), &big);
    value.AddStringValue(MuscleString("9007199254740993"));
    value.Validate();
    int64_t out = 0;
    EXPECT_EQ(value.GetNumericValue(out), 0);
    EXPECT_EQ(out, INT64_C(9007199254740993));
}

TEST_F(CQZGParmValueTest, RangeMessageNamesBothLimitsAndTheOrdinal) {
    CQZGParmNumericAttr port(Stringic("Port"), false, 1, 65535, false);
    port.SetMaxValues(3);
    CQZGParmNumericValue value(m_lenient.get(), Stringic("Port"), &port);
    value.SetLineInfo(MuscleString("Port=1,70000"), 4);
    value.Parse(MuscleString("1,70000"), MuscleString(",;"));
    try {
        value.Validate();
        FAIL() << "no exception";
    } catch (CQZGParmsException const& e) {
        EXPECT_EQ(e.GetCode(), 32);
        EXPECT_EQ(e.GetMessage(),
                  "Parms file [/none/lenient.ini] line [4]: Parameter <Port> 2nd "
                  "value must be in range (1 - 65535)");
        EXPECT_EQ(e.GetClassName(), typeid(CQZGParmNumericValue*).name());
        EXPECT_EQ(e.GetFileName(), "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmVals");
    }
    EXPECT_FALSE(value.IsValidated());
}

TEST_F(CQZGParmValueTest, StringChoiceYesNoAndAddressChecks) {
    CQZGParmStringAttr name(Stringic("Name"), false);
    name.SetMaxLength(5);
    name.SetInvalidChars(MuscleString("$%"));
    CQZGParmStringAttr free(Stringic("Free"), false);
    free.SetAllowSpaces();
    CQZGParmChoiceAttr proxy(Stringic("Proxy"), false, Stringic("HTTP,SOCKS"));
    CQZGParmYesNoAttr debug(Stringic("Debug"), false);
    CQZGParmIPAttr dotted(Stringic("Address"), false, false);
    CQZGParmIPAttr hosts(Stringic("Address"), false, true);

    std::string const longText(3000, 'x');
    struct Case {
        CQZGParmAttribute const* attr;
        char const* text;
        int code;
    } const cases[] = {
        {&name, "abcde", kNoError},
        {&name, "abcdef", 26},
        {&name, "a$", 27},
        {&name, "a b", 28},
        {&name, "a,b", 29},
        {&free, longText.c_str(), kNoError},  // no length limit
        {&free, "a b", kNoError},
        {&free, "a,b", 29},
        {&proxy, "socks", kNoError},
        {&proxy, "ftp", 33},
        {&debug, "yes", kNoError},
        {&debug, "NO", kNoError},
        {&debug, "maybe", 33},
        {&dotted, "10.0.0.1", kNoError},
        {&dotted, "300.1.1.1", 30},
        {&dotted, "db-host", 30},
        {&hosts, "db-host", kNoError},
    };
    for (Case const& c : cases) {
        std::unique_ptr<CQZGParmValue> value;
        switch (c.attr->GetType()) {
            case CQZGParmAttribute::kString:
                value = std::make_unique<CQZGParmStringValue>(m_lenient.get(), c.attr->GetName(),
                                                              c.attr);
                break;
            case CQZGParmAttribute::kChoice:
                value = std::make_unique<CQZGParmChoiceValue>(m_lenient.get(), c.attr->GetName(),
                                                              c.attr);
                break;
            case CQZGParmAttribute::kYesNo:
                value = std::make_unique<CQZGParmYesNoValue>(m_lenient.get(), c.attr->GetName(),
                                                             c.attr);
                break;
            default:
                value =
                    std::make_unique<CQZGParmIPValue>(m_lenient.get(), c.attr->GetName(), c.attr);
                break;
        }
        value->AddStringValue(MuscleString(c.text));
        EXPECT_EQ(ParmsErrorCode([&] { value->Validate(); }), c.code) << c.text;
        EXPECT_EQ(value->IsValidated(), c.code == kNoError) << c.text;
    }

    CQZGParmYesNoValue flag(m_lenient.get(), Stringic("Debug"), &debug);
    flag.Parse(MuscleString("yes"), MuscleString(",;"));
    flag.Validate();
    bool on = false;
    EXPECT_EQ(flag.GetYesNoValue(on), 0);
    EXPECT_TRUE(on);

    CQZGParmYesNoValue wrong(m_lenient.get(), Stringic("Debug"), &debug);
    wrong.AddStringValue(MuscleString("maybe"));
    try {
        wrong.Validate();
        FAIL();
    } catch (CQZGParmsException const& e) {
        EXPECT_NE(e.GetMessage().find("1st value must be one of the following: Yes,No"),
                  std::string::npos)
            << e.GetMessage();
    }
}

TEST_F(CQZGParmValueTest, CountOfTextsAndUndeclaredParameters) {
    CQZGParmIPAttr two(Stringic("Hosts"), false, false);
    two.SetMaxValues(2);
    CQZGParmIPValue three(m_lenient.get(), Stringic("Hosts"), &two);
    three.Parse(MuscleString("1.1.1.1,2.2.2.2,3.3.3.3"), MuscleString(",;"));
    try {
        three.Validate();
        FAIL();
    } catch (CQZGParmsException const& e) {
        EXPECT_EQ(e.GetCode(), 25);
        EXPECT_NE(e.GetMessage().find("Parameter <Hosts> mustn't contain more than 2 values"),
                  std::string::npos);
    }
    CQZGParmStringAttr one(Stringic("Name"), false);
    CQZGParmStringValue pair(m_lenient.get(), Stringic("Name"), &one);
    pair.Parse(MuscleString("a,b"), MuscleString(",;"));
    EXPECT_EQ(ParmsErrorCode([&] { pair.Validate(); }), 24);

    CQZGParmStringValue unknownStrict(m_strict.get(), Stringic("Old"), nullptr);
    unknownStrict.AddStringValue(MuscleString("x"));
    EXPECT_EQ(ParmsErrorCode([&] { unknownStrict.Validate(); }), 23);

    g_ThreadError.GetRef().ClearError();
    CQZGParmStringValue unknownLenient(m_lenient.get(), Stringic("Old"), nullptr);
    unknownLenient.AddStringValue(MuscleString("x"));
    EXPECT_EQ(ParmsErrorCode([&] { unknownLenient.Validate(); }), kNoError);
    EXPECT_TRUE(unknownLenient.IsValidated());
    EXPECT_STREQ(g_ThreadError.GetRef().GetLastErrorStrCode(), "QZSPR002W");

    g_ThreadError.GetRef().ClearError();
    CQZGParmStringValue comment(m_strict.get(), Stringic(""), nullptr);
    comment.SetRawLine(true);
    EXPECT_EQ(ParmsErrorCode([&] { comment.Validate(); }), kNoError);
    EXPECT_EQ(g_ThreadError.GetRef().GetErrorsStackSize(), 0u);
}

TEST_F(CQZGParmValueTest, GettersAnswerMinusFourAndMinusSixteen) {
    CQZGParmNumericAttr port(Stringic("Port"), false, 1, 65535, 1858, false);
    CQZGParmNumericValue value(m_lenient.get(), Stringic("Port"), &port);
    value.Parse(MuscleString("10"), MuscleString(",;"));
    MuscleString text("untouched");
    int64_t number = 77;
    EXPECT_EQ(value.GetStringValue(text), -4);  // parsed, not validated
    EXPECT_EQ(std::string(text.Cstr()), "untouched");
    EXPECT_EQ(value.GetNumericValue(number), -4);

    value.Validate();
    EXPECT_EQ(value.GetStringValue(0, text), -16);
    EXPECT_EQ(std::string(text.Cstr()), "");
    EXPECT_EQ(value.GetNumericValue(2, number), -16);
    EXPECT_EQ(number, 77);
    EXPECT_EQ(value.GetNumericValue(number), 0);
    EXPECT_EQ(number, 10);

    // A replaced text answers at once; a bad index changes nothing.
    EXPECT_EQ(value.SetStringValue(1, MuscleString("443")), 0);
    EXPECT_EQ(value.GetNumericValue(number), 0);
    EXPECT_EQ(number, 443);
    EXPECT_EQ(value.SetStringValue(2, MuscleString("1")), -1);
    EXPECT_EQ(value.SetStringValue(0, MuscleString("1")), -1);

    // The default answers without being parsed.
    value.SetDefault();
    EXPECT_FALSE(value.IsParsed());
    EXPECT_TRUE(value.HoldsDefault());
    EXPECT_EQ(value.GetNumericValue(number), 0);
    EXPECT_EQ(number, 1858);
    EXPECT_EQ(value.GetStringValue(text), 0);
    EXPECT_EQ(std::string(text.Cstr()), "1858");

    value.Clear();
    EXPECT_EQ(value.GetValuesCount(), 0u);
    EXPECT_EQ(value.GetNumericValue(number), -4);
}

}  // namespace
