/*
 * Runs command lines against a small two-command tool and compares the result code, the option
 * rows, the message text and the captured output. Tool owns the command and option tables, its
 * context points into them, and its Parse adds the program name and captures both output streams
 * around the call. What a parse finds is written back into the rows, so tests that need clean rows
 * build a new Tool. Prompts are fed by replacing standard input: inside the test process through
 * the fixture with Answer, or in a forked child when a faulty prompt might never end.
 */
#include "CLP/CLPEXParser.h"
#include "CLPBuildCommit.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The two handlers fill the command table; the tests compare the address of RemoveHandler and call
// neither of them.
int AddHandler(tagCLPEXPARMS*, std::uint32_t) {
    return 0;
}
// A successful parse of "remove" is expected to give 0 and not this 7, so a handler's result
// cannot pass for the result of the parse.
int RemoveHandler(tagCLPEXPARMS*, std::uint32_t) {
    return 7;
}

CLPEXCommandDesc Command(std::uint32_t index, const char* name, const char* description,
                         CLPEXCommandCallback callback) {
    // Zeroing the row first matters for the copies below: strncpy writes no terminator when it
    // fills its count, and the last byte left out by "size - 1" is then still 0.
    CLPEXCommandDesc c{};
    c.uiCommandIndex = index;
    std::strncpy(c.szName, name, sizeof c.szName - 1);
    std::strncpy(c.szDescription, description, sizeof c.szDescription - 1);
    c.pCallback = callback;
    return c;
}

// Leaving lo and hi at 0 sets no length limit: the password row is 0..0 and still accepts "s3".
// The name rows use 1..10, the range quoted in the length message.
CLPEXParameterDesc Option(std::uint32_t command, std::uint32_t id, const char* name,
                          std::uint32_t type, bool mandatory, const char* description, int lo = 0,
                          int hi = 0, const char* value = "") {
    CLPEXParameterDesc o{};
    o.uiCommandIndex = command;
    o.uiOptionId = id;
    o.uiMandatory = mandatory ? 1 : 0;
    o.uiValueType = type;
    std::strncpy(o.szName, name, sizeof o.szName - 1);
    std::strncpy(o.szDescription, description, sizeof o.szDescription - 1);
    // The default goes into the same field that the parser fills. That is why Value(2) reads "no"
    // when the force prompt gets an empty answer, and why iSeen is needed to tell a default from a
    // given value.
    std::strncpy(o.szValue, value, sizeof o.szValue - 1);
    o.iMinLength = lo;
    o.iMaxLength = hi;
    return o;
}

// A tool with two commands: "add" (a mandatory name of 1 to 10 characters, a
// hidden password, a yes/no switch) and "remove" (a mandatory name).
struct Tool {
    std::vector<CLPEXCommandDesc> commands = {
        Command(1, "add", "Adds an entry", AddHandler),
        Command(2, "remove", "Removes an entry", RemoveHandler),
    };
    // The tests address these rows by position: 0 to 2 are the options of "add", 3 is the name of
    // "remove". A new row belongs at the end, or the numbers passed to Value and Seen shift.
    std::vector<CLPEXParameterDesc> options = {
        Option(1, 10, "name", CLPEX_TYPE_TEXT, true, "Entry name", 1, 10),
        Option(1, 11, "password", CLPEX_TYPE_SECRET, false, "Entry password"),
        Option(1, 12, "force", CLPEX_TYPE_SWITCH, false, "Replace an entry", 0, 0, "no"),
        Option(2, 20, "name", CLPEX_TYPE_TEXT, true, "Name to remove", 1, 10),
    };
    // Holds plain pointers into the two vectors above. A copied Tool would still point at the
    // tables of its source, and growing a vector can move its rows, after which pParams and
    // nParams have to be set again.
    tagCLPEXPARMS ctx{};
    std::string out;
    std::string err;

    Tool() {
        std::strcpy(ctx.szProgramName, "tool");
        // The component code opens the tool's own messages, as in "TOLEX002E". Errors of the
        // command line syntax keep the fixed "CLP" prefix instead.
        std::strcpy(ctx.szComponentCode, "TOL");
        ctx.pParams = options.data();
        ctx.nParams = static_cast<int>(options.size());
        ctx.pCommands = commands.data();
        ctx.nCommands = static_cast<int>(commands.size());
    }

    // Takes the arguments without the program name and returns the parser's result. The list is
    // passed by value, so the insertion below leaves the caller's case table unchanged. Each call
    // replaces out and err, while the rows and the context keep what earlier calls left there.
    int Parse(std::vector<const char*> args) {
        args.insert(args.begin(), "tool");
        // Unlike the argv of main, this array has no closing null pointer; the count passed along
        // is its only bound.
        std::vector<char*> argv;
        for (const char* a : args)
            argv.push_back(const_cast<char*>(a));
        // Both captures end before the function returns, so that failure reports of the checks
        // that follow reach the real output and a later capture can start.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int result = CLPEXParseCommandLine(static_cast<int>(argv.size()), argv.data(), &ctx);
        out = testing::internal::GetCapturedStdout();
        err = testing::internal::GetCapturedStderr();
        return result;
    }

    // The argument is a row position, not an option id: the name of "remove" has id 20 but is row
    // 3.
    std::string Value(int row) const { return options[static_cast<std::size_t>(row)].szValue; }
    int Seen(int row) const { return options[static_cast<std::size_t>(row)].iSeen; }
};

// Standard output expected with each command line error, and the opening of the full help. The
// word "tool" has to match szProgramName as the constructor sets it.
const char kUsage[] =
    "Usage: tool <command> [command parameters]\n"
    "       If no command parameter is specified, you will be prompted for input.\n";

TEST(CLPEXParserGood, CommandAndItsOptionsAnyCase) {
    Tool t;
    // "-force" is a switch and takes no value, so the "-password" after it is read as the next
    // option and "s3" as that option's value.
    EXPECT_EQ(t.Parse({"ADD", "-Name", "alpha", "-force", "-password", "s3"}), 0);
    EXPECT_EQ(t.ctx.uiSelectedCommand, 1u);
    EXPECT_EQ(t.Value(0), "alpha");
    EXPECT_EQ(t.Seen(0), 1);
    EXPECT_EQ(t.Value(1), "s3");
    EXPECT_EQ(t.Seen(1), 1);
    EXPECT_EQ(t.Seen(2), 1);
    // The other command's row of the same name is left alone.
    EXPECT_EQ(t.Value(3), "");
    EXPECT_EQ(t.Seen(3), 0);
    EXPECT_EQ(t.out, "");
    EXPECT_EQ(t.err, "");
    // Looked up by command index, not by table position: index 2 is the second row, and index 3
    // belongs to no command.
    EXPECT_EQ(CLPEXFindCommandCallback(&t.ctx, 2), &RemoveHandler);
    EXPECT_EQ(CLPEXFindCommandCallback(&t.ctx, 3), nullptr);
    // Returns the row position for an option id. Since 0 is a valid position, an unknown id has to
    // give -1.
    EXPECT_EQ(CLPEXFindParameterIndex(&t.ctx, 20), 3);
    EXPECT_EQ(CLPEXFindParameterIndex(&t.ctx, 99), -1);
}

// Both commands have an option called "name". The selected command decides which row is filled, so
// row 3 ends with "b" and row 0 stays empty.
TEST(CLPEXParserGood, ARepeatedOptionKeepsItsLastValue) {
    Tool t;
    EXPECT_EQ(t.Parse({"remove", "-name", "a", "-name", "b"}), 0);
    EXPECT_EQ(t.ctx.uiSelectedCommand, 2u);
    EXPECT_EQ(t.Value(3), "b");
    EXPECT_EQ(t.Value(0), "");
}

TEST(CLPEXParserMessages, ResultsAndTheirMessages) {
    // These errors are left in szMessage for the caller to print. "abcdefghijk" has 11 characters,
    // one more than the range 1..10 allows. An empty name counts as a missing value with result
    // 11, not as a length error.
    struct Case {
        std::vector<const char*> args;
        int result;
        const char* message;
    } const cases[] = {
        {{"copy"}, 2, "TOLEX002E Unknown command \"copy\" entered.\n"},
        {{"add", "-name", ""}, 11, "TOLEX001I Please specify a value for \"name\" parameter.\n"},
        {{"add", "-name", "abcdefghijk"},
         10,
         "TOLEX003I \"name\" parameter value length is not in range. Please enter a value in "
         "range (1..10).\n"},
        {{"add", "-force"}, 11, "TOLEX004I \"name\" parameter is missing.\n"},
    };
    // A new Tool for each case keeps values and messages of one parse out of the next.
    for (const Case& c : cases) {
        Tool t;
        EXPECT_EQ(t.Parse(c.args), c.result) << c.args[0];
        EXPECT_STREQ(t.ctx.szMessage, c.message);
        EXPECT_EQ(t.out, "") << "nothing is printed for result " << c.result;
        EXPECT_EQ(t.err, "");
    }
}

TEST(CLPEXParserMessages, CommandLineErrorsArePrintedWithTheUsage) {
    // The last case differs from a plain "copy", which gives result 2 and prints nothing. With an
    // unknown option behind it the result is 1 and the text is printed, yet it still names the
    // command and not the option. The first case has no arguments at all, so the loop must not use
    // args[0] as a label.
    struct Case {
        std::vector<const char*> args;
        const char* printed;
    } const cases[] = {
        {{}, "CLP008S: Mandatory parameter \"tool command\" is missing.\n"},
        {{"add", "-bogus"}, "CLP001S: The option -bogus is unknown\n"},
        {{"add", "-name", "a", "surplus"}, "CLP010S: Parameter \"surplus\" is redundant\n"},
        {{"copy", "-bogus"}, "TOLEX002E Unknown command \"copy\" entered.\n"},
    };
    for (const Case& c : cases) {
        Tool t;
        EXPECT_EQ(t.Parse(c.args), 1);
        EXPECT_EQ(t.err, c.printed);
        EXPECT_EQ(t.out, kUsage);
    }
}

// The value is replaced by "****", and the parameter is named by its description, not by its
// option name. Standard error is compared whole; standard output only has to be free of the
// secret.
TEST(CLPEXParserMessages, ATooLongSecretIsNeverShown) {
    Tool t;
    const std::string secret(600, 'q');
    EXPECT_EQ(t.Parse({"add", "-name", "a", "-password", secret.c_str()}), 1);
    EXPECT_EQ(t.err, "CLP004S: Value \"****\" for parameter \"Entry password\" is too long\n");
    EXPECT_EQ(t.out.find("qqq"), std::string::npos);
}

// "-?" stands where the value of "-name" is expected and still asks for help. The usage comes
// first, then the commands, then the options of each command with '*' before the mandatory ones.
TEST(CLPEXParserUsage, QuestionMarkShowsUsageAndHelp) {
    Tool t;
    EXPECT_EQ(t.Parse({"add", "-name", "-?"}), 1);
    EXPECT_EQ(t.out, std::string(kUsage) +
                         "tool commands:\n"
                         "add             - Adds an entry\n"
                         "remove          - Removes an entry\n"
                         "\nOption preceded with '*' is mandatory\n"
                         "\"add\" command options:\n"
                         "* -name            - Entry name\n"
                         "  -password        - Entry password\n"
                         "  -force           - Replace an entry\n"
                         "\"remove\" command options:\n"
                         "* -name            - Name to remove\n");
}

// The printers receive nothing but the context, so their counts have to live outside the test
// body.
int g_usageCalls = 0;
int g_helpCalls = 0;
void Usage(tagCLPEXPARMS*) {
    ++g_usageCalls;
}
void Help(tagCLPEXPARMS*) {
    ++g_helpCalls;
}

// "-?" calls both printers, while the unknown option calls the usage printer alone, hence 2 and 1.
// The test registers through the CLPExSet spelling and clears through CLPEXSet, so both have to
// reach the same setting.
TEST(CLPEXParserUsage, RegisteredPrintersReplaceTheOwnTexts) {
    CLPExSetUsageCallback(Usage);
    CLPExSetHelpCallback(Help);
    Tool t;
    EXPECT_EQ(t.Parse({"-?"}), 1);
    EXPECT_EQ(t.Parse({"add", "-bogus"}), 1);
    // Registration takes no context and so outlives this Tool. Without the reset, later tests
    // would get these counters instead of the printed texts.
    CLPEXSetUsageCallback(nullptr);
    CLPEXSetHelpCallback(nullptr);
    EXPECT_EQ(g_usageCalls, 2);
    EXPECT_EQ(g_helpCalls, 1);
    EXPECT_EQ(t.out, "");
}

// "--help" first prints what "-?" prints, "--version" the version line under
// the program's name; anything else is left to the parse.
TEST(CLPEXParserUsage, HelpAndVersionAreAnsweredBeforeTheParse) {
    Tool t;
    // The expected help is taken from a real "-?" parse, so the comparison follows the help text
    // when it changes. An ASSERT is used because the cases below are built from this output.
    ASSERT_EQ(t.Parse({"-?"}), 1);
    // --help prints what "-?" prints, and names the manual page.
    std::string const asked =
        t.out + "\nEvery option, file, exit status and message: the manual page tool(1).\n";
    struct Case {
        std::vector<const char*> args;
        bool answered;
        std::string out;
    } const cases[] = {
        {{"--help"}, true, asked},
        {{"--help", "add"}, true, asked},
        {{"--version"}, true, "tool version 9.80.0.94 (commit " CLP_BUILD_COMMIT ")\n"},
        {{"add", "--help"}, false, ""},
        {{"add"}, false, ""},
    };
    for (const Case& c : cases) {
        std::vector<char*> argv{const_cast<char*>("tool")};
        for (const char* a : c.args)
            argv.push_back(const_cast<char*>(a));
        testing::internal::CaptureStdout();
        const int status = CLPEXAnswerStandardOption(static_cast<int>(argv.size()), argv.data(),
                                                     &t.ctx, "tool(1)", 7);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out) << c.args[0];
        EXPECT_EQ(status, c.answered ? 0 : CLP_NOT_ANSWERED) << c.args[0];
    }
}

TEST(CLPEXParserUsage, MissingTablesAreRefused) {
    EXPECT_EQ(CLPEXParseCommandLine(0, nullptr, nullptr), -1);
    Tool t;
    // Only the pointer is cleared; nCommands still says 2. The parser has to test the pointer
    // itself before walking the table.
    t.ctx.pCommands = nullptr;
    EXPECT_EQ(t.Parse({"add"}), -1);
    EXPECT_EQ(CLPEXFindCommandCallback(nullptr, 1), nullptr);
    EXPECT_EQ(CLPEXFindParameterIndex(nullptr, 10), -1);
}

// Standard input replaced by a pipe holding the answers for one parse.
class CLPEXParserPrompt : public ::testing::Test {
protected:
    // Call it at most once in a test, since a second call would overwrite the saved descriptor.
    // The answers are written before anything reads them, so they have to fit into the pipe's
    // buffer or the write would block.
    void Answer(const std::string& answers) {
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        ASSERT_EQ(write(ends[1], answers.data(), answers.size()),
                  static_cast<ssize_t>(answers.size()));
        // With the writing end closed, a read past the last answer reports the end of input
        // instead of waiting for ever.
        close(ends[1]);
        m_savedStdin = dup(STDIN_FILENO);
        ASSERT_GE(m_savedStdin, 0);
        ASSERT_EQ(dup2(ends[0], STDIN_FILENO), STDIN_FILENO);
        close(ends[0]);
    }
    // Runs after a failed ASSERT too, so the next test gets the real standard input back. The
    // value -1 means it was never replaced.
    void TearDown() override {
        if (m_savedStdin >= 0) {
            dup2(m_savedStdin, STDIN_FILENO);
            close(m_savedStdin);
        }
    }
    int m_savedStdin = -1;
};

TEST_F(CLPEXParserPrompt, AsksForEveryOptionUntilTheAnswersAreAcceptable) {
    // name: empty (mandatory), too long, then bob; password: hidden; force:
    // neither yes nor no, then YES.
    Answer("\nabcdefghijklmnop\nbob\ns3cret\nmaybe\nYES\n");
    Tool t;
    EXPECT_EQ(t.Parse({"add"}), 0);
    EXPECT_EQ(t.Value(0), "bob");
    EXPECT_EQ(t.Seen(0), 1);
    EXPECT_EQ(t.Value(1), "s3cret");
    EXPECT_EQ(t.Seen(1), 1);
    EXPECT_EQ(t.Value(2), "YES");
    EXPECT_EQ(t.Seen(2), 1);
    // After each refusal the same prompt is printed again. The hidden prompt is followed by a line
    // feed in the output; the other prompts are not, as the line feeds of the answers belong to
    // the input.
    EXPECT_EQ(t.out,
              "Entry name [mandatory] ==> "
              "TOLEX005I \"name\" parameter is mandatory. Please enter a value.\n"
              "Entry name [mandatory] ==> "
              "TOLEX003I \"name\" parameter value length is not in range. Please enter a value "
              "in range (1..10).\n"
              "Entry name [mandatory] ==> "
              "Entry password ==> \n"
              "Replace an entry (yes/no) [no] ==> "
              "TOLEX007I Please specify \"Yes\" or \"No\".\n"
              "Replace an entry (yes/no) [no] ==> ");
    EXPECT_EQ(t.out.find("s3cret"), std::string::npos);
}

// The command stands first. Options before it are out of place: reported
// with the usage, never taken for the command's own options and never a
// reason to ask (standard input here has no answers to give).
TEST_F(CLPEXParserPrompt, OptionsBeforeTheCommandAreReportedWithTheUsage) {
    // One empty input serves all the cases, as nothing may read from it. A parse that did prompt
    // would meet the end of input, which gives 11 and not the expected 1.
    Answer("");
    const struct {
        std::vector<const char*> args;
        const char* printed;
    } cases[] = {
        {{"-name", "x", "add"}, "CLP010S: Parameter \"x\" is redundant\n"},
        {{"-name", "x", "remove", "-name", "a"}, "CLP010S: Parameter \"x\" is redundant\n"},
        {{"-force", "add", "-name", "a"}, "CLP010S: Parameter \"add\" is redundant\n"},
        // "force" is a switch of "add" but takes a value in "remove": the
        // second "-force" would take the command word as its value.
        {{"-force", "-force", "remove", "-name", "a"},
         "CLP010S: Parameter \"remove\" is redundant\n"},
    };
    for (const auto& c : cases) {
        Tool t;
        t.options.push_back(Option(2, 21, "force", CLPEX_TYPE_TEXT, false, "Reason"));
        // push_back may have moved the rows, so the pointer is taken again and the count raised
        // from 4 to 5.
        t.ctx.pParams = t.options.data();
        t.ctx.nParams = static_cast<int>(t.options.size());
        EXPECT_EQ(t.Parse(c.args), 1) << c.printed;
        EXPECT_EQ(t.err, c.printed);
        EXPECT_EQ(t.out, kUsage);
        // Rows 0 and 3 are the two "name" options. A sum of 0 shows that the misplaced value was
        // credited to neither command.
        EXPECT_EQ(t.Seen(0) + t.Seen(3), 0) << c.printed;
    }
}

TEST_F(CLPEXParserPrompt, EmptyAnswersKeepTheDefaults) {
    Answer("carol\n\n\n");
    Tool t;
    EXPECT_EQ(t.Parse({"add"}), 0);
    EXPECT_EQ(t.Value(0), "carol");
    EXPECT_EQ(t.Seen(1), 0);  // no answer: not given
    EXPECT_EQ(t.Value(2), "no");
    EXPECT_EQ(t.Seen(2), 0);  // the default "no" is not a given switch
}

// One parse of "tool add" in a child whose standard input holds `input` and
// then ends (or is /dev/null). The child reports its result as exit status
// and sends back its message text and what it printed. A child that would
// prompt for ever is stopped: printing more than 64 KB or running longer than
// 20 seconds kills it.
struct ChildParse {
    bool ended = false;  // exited by itself
    int result = -1;
    std::string message;
    std::string out;
};

// A null input means /dev/null, an empty string a pipe that ends at once. The parent reads the
// report to its end, then collects the exit status. If the pipe, the fork or the wait fails, the
// default ChildParse with ended false is returned.
ChildParse ParseInChild(const char* input) {
    int report[2];
    ChildParse child;
    if (pipe(report) != 0)
        return child;
    const pid_t pid = fork();
    if (pid == 0) {
        int in = -1;
        if (input == nullptr) {
            in = open("/dev/null", O_RDONLY);
        } else {
            int ends[2];
            if (pipe(ends) == 0) {
                (void)!write(ends[1], input, std::strlen(input));
                close(ends[1]);
                in = ends[0];
            }
        }
        // Status 100 marks a failed setup and differs from the 0 and 11 that the tests expect.
        // _exit leaves without running the exit handlers and flushing the stream buffers inherited
        // from the test process.
        if (in < 0 || dup2(in, STDIN_FILENO) != STDIN_FILENO)
            _exit(100);
        const rlimit printed{64 << 10, 64 << 10};
        // The limit covers regular files, where the captured output goes, and not the report pipe.
        // It has to be in place before Parse starts the capture.
        setrlimit(RLIMIT_FSIZE, &printed);
        alarm(20);
        Tool t;
        const int result = t.Parse({"add"});
        // The zero byte separates the two texts. It cannot occur inside the message, which is read
        // as a C string.
        const std::string text = std::string(t.ctx.szMessage) + '\0' + t.out;
        (void)!write(report[1], text.data(), text.size());
        _exit(result);
    }
    // The parent's copy of the writing end has to go, otherwise the loop below would never see the
    // end of the report.
    close(report[1]);
    std::string text;
    char chunk[4096];
    // Reading comes before waiting: a child whose report is larger than the pipe's buffer could
    // not finish while the parent sat in waitpid.
    for (ssize_t n; (n = read(report[0], chunk, sizeof chunk)) > 0;)
        text.append(chunk, static_cast<std::size_t>(n));
    close(report[0]);
    int status = 0;
    // A failed fork is noticed here. The loop above has ended by then, because no writing end was
    // left open.
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return child;
    child.ended = WIFEXITED(status);
    // A signal is stored as a negative number, so it cannot be mistaken for an exit status, which
    // is 0 to 255.
    child.result = child.ended ? WEXITSTATUS(status) : -WTERMSIG(status);
    // A child that was killed before its report sends no zero byte; message then takes whatever
    // arrived and out stays empty.
    const std::size_t split = text.find('\0');
    child.message = text.substr(0, split);
    child.out = split == std::string::npos ? "" : text.substr(split + 1);
    return child;
}

// At the end of standard input there is no answer to wait for: the prompt
// ends with result 11 and a message naming the option it was asking for,
// instead of taking the end as an empty line and asking again for ever.
TEST(CLPEXParserEndOfInput, EndsThePromptWithAnError) {
    // The end of input is an error for optional options too. "carol" followed by the end fails at
    // the password, although an empty line there would simply have left it out.
    const struct {
        const char* what;
        const char* input;  // null: /dev/null
        const char* option;
        const char* out;
    } cases[] = {
        {"/dev/null", nullptr, "name", "Entry name [mandatory] ==> "},
        {"an empty pipe", "", "name", "Entry name [mandatory] ==> "},
        {"an empty answer for a mandatory option, then the end", "\n", "name",
         "Entry name [mandatory] ==> "
         "TOLEX005I \"name\" parameter is mandatory. Please enter a value.\n"
         "Entry name [mandatory] ==> "},
        {"the end at the hidden text", "carol\n", "password",
         "Entry name [mandatory] ==> Entry password ==> \n"},
        {"the end after a refused yes/no answer", "carol\n\nmaybe\n", "force",
         "Entry name [mandatory] ==> Entry password ==> \n"
         "Replace an entry (yes/no) [no] ==> "
         "TOLEX007I Please specify \"Yes\" or \"No\".\n"
         "Replace an entry (yes/no) [no] ==> "},
    };
    for (const auto& c : cases) {
        const ChildParse child = ParseInChild(c.input);
        ASSERT_TRUE(child.ended) << c.what << ": the parse did not end (signal " << -child.result
                                 << ")";
        EXPECT_EQ(child.result, 11) << c.what;
        EXPECT_EQ(child.message, std::string("TOLEX006E Input ended before a value for \"") +
                                     c.option + "\" parameter was entered.\n")
            << c.what;
        EXPECT_EQ(child.out, c.out) << c.what;
    }
    // A last answer without its line feed is still an answer.
    const ChildParse child = ParseInChild("carol\ns3cret\nyes");
    ASSERT_TRUE(child.ended);
    EXPECT_EQ(child.result, 0);
    EXPECT_EQ(child.message, "");
}

}  // namespace
