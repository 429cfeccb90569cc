/*
 * Checks the option parser that writes values straight into a program's variables, from whole
 * command lines down to its single helpers. Row describes one parameter and Table joins ten of
 * them with the variables they fill, so a test parses a line and then looks at those variables.
 * Refused lines are listed as data for one parameterised test, which expects result 2 and the
 * exact message. The later tests call the assignment, message, number and lookup functions
 * directly, for cases that a whole line reaches less easily.
 */
#include "CLP/CLParser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {
// The row borrows dest and does not own it, so the variable has to outlive the row. Text and
// secret rows pass the size of their buffer; number and switch rows pass 0, since the kind already
// says what is stored.
CLPParameterDesc Row(const char* name, int kind, void* dest, std::uint64_t size,
                     const char* display, int flags = 0, const char* lo = "", const char* hi = "",
                     std::vector<const char*> aliases = {}) {
    // Zeroing gives each copied text its terminator and leaves the unused alias places empty,
    // which is what ends the alias list.
    CLPParameterDesc r{};
    std::strncpy(r.szName, name, sizeof r.szName - 1);
    r.iKind = kind;
    r.pBuff = dest;
    r.ulBuffSize = size;
    std::strncpy(r.szDisplayName, display, sizeof r.szDisplayName - 1);
    std::strncpy(r.szMin, lo, sizeof r.szMin - 1);
    std::strncpy(r.szMax, hi, sizeof r.szMax - 1);
    r.iFlags = flags;
    // The loop goes by the caller's list alone, so a row must not be given more aliases than
    // szAliases has places.
    for (std::size_t i = 0; i < aliases.size(); ++i)
        std::strncpy(r.szAliases[i], aliases[i], sizeof r.szAliases[i] - 1);
    return r;
}

// A table like the ones the programs use: a mandatory text with an alias,
// numbers of each kind, a secret, a switch, an option whose value may be left
// out and one positional parameter.
struct Table {
    // The size counts the terminator: 15 characters fit. "0123456789abcdef" has 16 and is refused
    // as too long.
    char mode[16] = "";
    std::uint16_t port = 0;
    std::int64_t count = 0;
    double ratio = 0;
    char password[8] = "";
    std::int32_t verbose = 0;
    char opt[16] = "";
    char file[32] = "";
    std::int64_t level = 0;
    char weird[8] = "";
    // The rows point at the fields above. A copied Table would still write into the fields of its
    // source, so each test builds its own and does not pass it around.
    std::vector<CLPParameterDesc> rows;

    Table() {
        // Tests rely on the order, as rows[6] is "opt". The two faulty rows at the end cause an
        // error when their option is given; lines that do not use them parse with result 0 from
        // the same table.
        rows = {
            Row("mode", CLP_KIND_TEXT, mode, sizeof mode, "Mode", CLP_FLAG_MANDATORY, "", "",
                {"m", "md"}),
            Row("port", CLP_KIND_USHORT, &port, 0, "Port"),
            Row("count", CLP_KIND_INT64, &count, 0, "Count", CLP_FLAG_CHECK_RANGE, "1", "10"),
            Row("ratio", CLP_KIND_DOUBLE, &ratio, 0, "Ratio"),
            Row("password", CLP_KIND_SECRET, password, sizeof password, "Password"),
            Row("verbose", CLP_KIND_SWITCH, &verbose, 0, "Verbose", 0, "", "", {"v"}),
            Row("opt", CLP_KIND_TEXT, opt, sizeof opt, "Optional", CLP_FLAG_VALUE_OPTIONAL),
            Row("", CLP_KIND_TEXT, file, sizeof file, "File"),
            // Rows a program could get wrong: unreadable bounds, an unknown kind.
            Row("level", CLP_KIND_INT64, &level, 0, "Level", CLP_FLAG_CHECK_RANGE, "x", "9"),
            Row("weird", 9, weird, sizeof weird, "Weird"),
        };
    }

    // Each call starts with a zeroed context but the same rows and fields, so values from an
    // earlier call stay. The message is copied out because the context ends with the function.
    int Parse(std::vector<const char*> args, std::string* message) {
        args.insert(args.begin(), "prog");
        CLPParserContext ctx{};
        // The count includes the program name inserted above, so an empty list still gives 1.
        ctx.argc = static_cast<std::int32_t>(args.size());
        ctx.argv = args.data();
        ctx.nParams = static_cast<std::int32_t>(rows.size());
        ctx.pParams = rows.data();
        const int r = CLParseCommandLine(&ctx);
        *message = ctx.szMessage;
        return r;
    }
};

struct BadLine {
    std::vector<const char*> args;
    std::string message;
};

// GoogleTest finds this function through the namespace of BadLine and uses it to show a case. A
// failing line then appears as its arguments.
void PrintTo(const BadLine& b, std::ostream* os) {
    for (const char* a : b.args)
        *os << a << ' ';
}

class CLParserBadLines : public ::testing::TestWithParam<BadLine> {};

// The result is 2 for every kind of mistake, so the message is what tells the cases apart.
TEST_P(CLParserBadLines, ResultTwoWithItsMessage) {
    Table t;
    std::string message;
    EXPECT_EQ(2, t.Parse(GetParam().args, &message));
    EXPECT_EQ(GetParam().message, message);
}

// A missing value has two codes: CLP002S when another option follows, CLP003S when the line ends.
// The number cases sit next to a limit: 65536 is one above the largest 16-bit value, 11 and 0 lie
// just outside 1..10. The 20-digit number does not fit into 64 bits, yet is reported as out of
// range and not as non-numeric. A refused secret appears as "****".
INSTANTIATE_TEST_SUITE_P(
    Table, CLParserBadLines,
    ::testing::Values(
        BadLine{{"-mode", "x", "-colour", "red"}, "CLP001S: The option -colour is unknown"},
        BadLine{{"-mode", "-port", "1"},
                "CLP002S: Expecting a value for parameter \"Mode\" (-mode)"},
        BadLine{{"-port", "1", "-mode"},
                "CLP003S: Expecting a value for parameter \"Mode\" (-mode)"},
        BadLine{{"-mode", "0123456789abcdef"},
                "CLP004S: Value \"0123456789abcdef\" for parameter \"Mode\" is too long"},
        BadLine{{"-mode", "a", "-password", "longer-than-8"},
                "CLP004S: Value \"****\" for parameter \"Password\" is too long"},
        // A value that starts with "-" is read as the next option.
        BadLine{{"-mode", "a", "-ratio", "-2.5"},
                "CLP002S: Expecting a value for parameter \"Ratio\" (-ratio)"},
        BadLine{{"-mode", "a", "-port", "12a"},
                "CLP005S: Value \"12a\" for parameter \"Port\" is not numeric"},
        BadLine{{"-mode", "a", "-count", "1.5"},
                "CLP005S: Value \"1.5\" for parameter \"Count\" is not numeric"},
        BadLine{{"-mode", "a", "-ratio", "1.2.3"},
                "CLP005S: Value \"1.2.3\" for parameter \"Ratio\" is not numeric"},
        BadLine{{"-mode", "a", "-port", ""},
                "CLP005S: Value \"\" for parameter \"Port\" is not numeric"},
        BadLine{{"-mode", "a", "-port", "65536"},
                "CLP006S: Value \"65536\" for parameter \"Port\" should be between 1 and 65535"},
        BadLine{{"-mode", "a", "-count", "11"},
                "CLP006S: Value \"11\" for parameter \"Count\" should be between 1 and 10"},
        BadLine{{"-mode", "a", "-count", "0"},
                "CLP006S: Value \"0\" for parameter \"Count\" should be between 1 and 10"},
        BadLine{{"-mode", "a", "-count", "99999999999999999999"},
                "CLP006S: Value \"99999999999999999999\" for parameter \"Count\" should be between "
                "1 and 10"},
        BadLine{{"-port", "5"}, "CLP009S: Mandatory parameter \"Mode\" (-mode) is missing"},
        BadLine{{}, "CLP009S: Mandatory parameter \"Mode\" (-mode) is missing"},
        BadLine{{"-mode", "a", "-level", "5"},
                "CLP007S: Internal Error. Min value \"x\" or Max value \"9\" for parameter "
                "\"Level\" are invalid"},
        BadLine{{"-mode", "a", "one", "two"}, "CLP010S: Parameter \"two\" is redundant"},
        BadLine{{"-mode", "a", "-weird", "w"},
                "CLP011S: Internal Error while parsing parameter \"w\""}));

TEST(CLParserGood, ValuesReachTheirDestinations) {
    Table t;
    std::string message;
    // "-MODE" and "-V" show that names and aliases ignore case. "-V" is a switch, so "input.txt"
    // after it is not its value but the positional parameter. "-opt" stands last, where an option
    // that needs a value would fail with CLP003S.
    ASSERT_EQ(0, t.Parse({"-MODE", "service", "-port", "65535", "-count", "10", "-ratio", "2.5",
                          "-password", "s3cret", "-V", "input.txt", "-opt"},
                         &message))
        << message;
    EXPECT_STREQ("service", t.mode);
    EXPECT_EQ(65535, t.port);
    EXPECT_EQ(10, t.count);
    EXPECT_DOUBLE_EQ(2.5, t.ratio);
    EXPECT_STREQ("s3cret", t.password);
    EXPECT_EQ(1, t.verbose);
    EXPECT_STREQ("input.txt", t.file);
    // The buffer is empty whether "-opt" was given or not; iFound is what tells the two apart.
    EXPECT_EQ(1, t.rows[6].iFound) << "an option whose value may be left out is found without one";
    EXPECT_STREQ("", t.opt);
    EXPECT_EQ("", message);
}

TEST(CLParserGood, AliasesSecondValueAndOptionalValue) {
    Table t;
    std::string message;
    // "-Md" and "-m" are both aliases of "mode", so "first" is stored and then overwritten by
    // "second".
    ASSERT_EQ(0, t.Parse({"-Md", "first", "-m", "second", "-opt", "given"}, &message)) << message;
    EXPECT_STREQ("second", t.mode) << "an option given twice keeps the second value";
    EXPECT_STREQ("given", t.opt);
    // The optional value followed by another option is no error.
    Table u;
    // "-mode" is read as the next option and not as the value of "-opt", so the mandatory mode
    // still gets its "x".
    ASSERT_EQ(0, u.Parse({"-opt", "-mode", "x"}, &message)) << message;
}

TEST(CLParserUsage, QuestionMarkAnywhereWins) {
    Table t;
    std::string message;
    // The line also holds an unknown option and a "-mode" without a value. Either would give 2, so
    // a result of 1 shows that the request for help takes precedence over errors that stand before
    // it.
    EXPECT_EQ(1, t.Parse({"-unknown", "-mode", "-?"}, &message));
    EXPECT_EQ(1, t.Parse({"-?"}, &message));
}

TEST(CLParserUsage, AcknowledgementsOnFirstArgument) {
    // Both leading characters work and case is ignored. The unknown option behind the request is
    // not reported, as the result is 1 and not 2.
    for (const char* first : {"/acks", "-ACKS", "-aCkS"}) {
        Table t;
        std::string message;
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(1, t.Parse({first, "-unknown"}, &message)) << first;
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ("CLP012S: Showing acknowledgement", message);
        EXPECT_NE(std::string::npos, out.find("Apache License, Version 2.0"));
        EXPECT_EQ('\n', out.back());
    }
    Table t;
    std::string message;
    EXPECT_EQ(2, t.Parse({"-mode", "x", "-acks"}, &message))
        << "only the first argument asks for them";
}

TEST(CLParserAssign, NumbersOfSixteenBits) {
    std::uint16_t v = 7;
    char msg[CLP_MESSAGE_SIZE];
    // The row is handed to assignParameterValue directly, so neither the lookup nor the mandatory
    // check plays a part.
    CLPParameterDesc row = Row("n", CLP_KIND_USHORT, &v, 0, "Number");
    EXPECT_EQ(CLP_OUT_OF_RANGE, assignParameterValue("-5", msg, sizeof msg, row));
    EXPECT_STREQ("CLP006S: Value \"-5\" for parameter \"Number\" should be between 1 and 65535",
                 msg);
    EXPECT_EQ(7, v) << "a refused value is not stored";
    // Without CLP_FLAG_CHECK_RANGE a 0 is accepted and stored, which replaces the 7 that the
    // refused "-5" had left untouched.
    EXPECT_EQ(CLP_OK, assignParameterValue("0", msg, sizeof msg, row));
    EXPECT_EQ(0, v);

    // Bounds compare unsigned and are shown as the row gives them.
    CLPParameterDesc ranged =
        Row("n", CLP_KIND_USHORT, &v, 0, "Number", CLP_FLAG_CHECK_RANGE, "100", "65535");
    // 40000 lies above 32767, so a signed 16-bit comparison would see a negative number and refuse
    // it as less than 100.
    EXPECT_EQ(CLP_OK, assignParameterValue("40000", msg, sizeof msg, ranged));
    EXPECT_EQ(40000, v);
    // One below the lower bound. The message quotes 100 and 65535 from the row, not the limits of
    // the type.
    EXPECT_EQ(CLP_OUT_OF_RANGE, assignParameterValue("99", msg, sizeof msg, ranged));
    EXPECT_STREQ("CLP006S: Value \"99\" for parameter \"Number\" should be between 100 and 65535",
                 msg);
}

TEST(CLParserAssign, UnreadableBoundsAndSecretValues) {
    std::int64_t v = 0;
    char msg[CLP_MESSAGE_SIZE];
    // The value "5" is a good number and "9" a good upper bound; the unreadable "low" alone makes
    // the row unusable. The code is CLP_BAD_BOUNDS, so a mistake in the table is not reported as a
    // mistake of the user.
    CLPParameterDesc row =
        Row("n", CLP_KIND_INT64, &v, 0, "Number", CLP_FLAG_CHECK_RANGE, "low", "9");
    EXPECT_EQ(CLP_BAD_BOUNDS, assignParameterValue("5", msg, sizeof msg, row));
    EXPECT_STREQ(
        "CLP007S: Internal Error. Min value \"low\" or Max value \"9\" for parameter \"Number\" "
        "are invalid",
        msg);

    // Four bytes hold three characters and the terminator: "123" just fits, "12345" does not, and
    // the message about it must not repeat the digits.
    char secret[4];
    CLPParameterDesc s = Row("p", CLP_KIND_SECRET, secret, sizeof secret, "Pin");
    EXPECT_EQ(CLP_VALUE_TOO_LONG, assignParameterValue("12345", msg, sizeof msg, s));
    EXPECT_EQ(std::string::npos, std::string(msg).find("12345"));
    EXPECT_EQ(CLP_OK, assignParameterValue("123", msg, sizeof msg, s));
    EXPECT_STREQ("123", secret);
}

// A row without a destination is a mistake of the program, not of the user, so it ends the process
// instead of returning a code. The size of 4 is valid, which leaves the null pointer as the cause.
// EXPECT_DEATH runs the call in a child process and looks for the expression in its error output.
TEST(CLParserAssignDeathTest, RowWithoutDestinationStops) {
    char msg[CLP_MESSAGE_SIZE];
    CLPParameterDesc row = Row("n", CLP_KIND_TEXT, nullptr, 4, "N");
    EXPECT_DEATH(assignParameterValue("x", msg, sizeof msg, row), "inParameterDesc.pBuff");
}

TEST(CLParserMessages, TextsOfEveryCode) {
    // The same code gives two texts: a row with an empty name is positional and gets CLP008S, a
    // named row gets CLP009S with "(-out)" added.
    CLPParameterDesc positional = Row("", CLP_KIND_TEXT, nullptr, 0, "File");
    CLPParameterDesc named = Row("out", CLP_KIND_TEXT, nullptr, 0, "Output");
    char msg[CLP_MESSAGE_SIZE];
    CLPFormatMessage(CLP_MANDATORY_MISSING, nullptr, &positional, nullptr, nullptr, msg,
                     sizeof msg);
    EXPECT_STREQ("CLP008S: Mandatory parameter \"File\" is missing", msg);
    CLPFormatMessage(CLP_MANDATORY_MISSING, nullptr, &named, nullptr, nullptr, msg, sizeof msg);
    EXPECT_STREQ("CLP009S: Mandatory parameter \"Output\" (-out) is missing", msg);
    // Codes without a text of their own fall back to the internal error, which quotes the value
    // and ignores the row.
    for (int code : {0, 1, 12, -3}) {
        CLPFormatMessage(code, "v", &named, nullptr, nullptr, msg, sizeof msg);
        EXPECT_STREQ("CLP011S: Internal Error while parsing parameter \"v\"", msg) << code;
    }
    // This text uses neither value nor row, so the row may be null here.
    CLPFormatMessage(CLP_ACKNOWLEDGEMENTS, "v", nullptr, nullptr, nullptr, msg, sizeof msg);
    EXPECT_STREQ("CLP012S: Showing acknowledgement", msg);

    // A value of any length is cut at 998 characters; format characters in
    // it stay text.
    const std::string huge(5000, '%');
    CLPFormatMessage(CLP_UNKNOWN_OPTION, huge.c_str(), nullptr, nullptr, nullptr, msg, sizeof msg);
    // 998 is the length of the whole message, its opening words included. The next check compares
    // 24 characters: 20 of fixed text and 4 percent signs, which shows that the signs were neither
    // interpreted nor doubled.
    EXPECT_EQ(998u, std::strlen(msg));
    EXPECT_EQ(0, std::strncmp(msg, "CLP001S: The option %%%%", 24));
}

// The positional row of Table is optional, so this test builds its own row and context. An argc of
// 1 means the program name alone, which leaves the mandatory file without a value.
TEST(CLParserMessages, PositionalMandatoryMissing) {
    char file[8];
    std::vector<CLPParameterDesc> rows = {
        Row("", CLP_KIND_TEXT, file, sizeof file, "File", CLP_FLAG_MANDATORY)};
    const char* argv[] = {"prog"};
    CLPParserContext ctx{};
    ctx.argc = 1;
    ctx.argv = argv;
    ctx.nParams = 1;
    ctx.pParams = rows.data();
    EXPECT_EQ(2, CLParseCommandLine(&ctx));
    EXPECT_STREQ("CLP008S: Mandatory parameter \"File\" is missing", ctx.szMessage);
}

TEST(CLParserHelpers, NumericTextsAndAliases) {
    // An integer may have a minus sign but no plus sign, blank or exponent. A decimal may also
    // have one point, even without a digit before it, as in ".5". A lone "-" and an empty text are
    // numbers in neither sense.
    struct {
        const char* text;
        bool integer, decimal;
    } cases[] = {{"12", true, true},      {"-12", true, true},  {"1.5", false, true},
                 {"1.2.3", false, false}, {"", false, false},   {"-", false, false},
                 {"+1", false, false},    {" 1", false, false}, {".5", false, true},
                 {"1e5", false, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.integer, CLPIsNumeric(c.text, false)) << c.text;
        EXPECT_EQ(c.decimal, CLPIsNumeric(c.text, true)) << c.text;
    }
    // The empty second alias ends the list, so "later" is stored in the row but cannot be reached.
    CLPParameterDesc row =
        Row("mode", CLP_KIND_TEXT, nullptr, 0, "Mode", 0, "", "", {"M", "", "later"});
    EXPECT_TRUE(CLPMatchAlias(&row, "m"));
    EXPECT_FALSE(CLPMatchAlias(&row, "later")) << "the list ends at the first empty alias";
    int index = -1;
    // Taking the "-" away leaves an empty name. It must not match the empty alias in this row, nor
    // the empty name that marks a positional row.
    EXPECT_EQ(CLP_UNKNOWN_OPTION, CLPFindParameter(1, &row, "-", &index))
        << "no empty option name matches";
    EXPECT_EQ(CLP_OK, CLPFindParameter(1, &row, "-MoDe", &index));
    EXPECT_EQ(0, index);
}
}  // namespace
