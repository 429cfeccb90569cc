// qorlincmd run as a user runs it: the help and every parse error with its
// exact text and exit status, the client core's refusals, and requests
// against the fake daemon with the output line each answer gives.

#include <fcntl.h>
#include <locale.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KeywardProtocol/CKWDPasswordRequest.h"
#include "Qorlin/QorlinCommon/tests/FakeProvider.h"
#include "Qorlin/QorlinCommon/tests/QorlinTestSupport.h"

extern char** environ;

namespace {

using Outcome = QorlinOutcome;

// Runs qorlincmd with `args`, its standard output and error in files.
Outcome Qorlincmd(std::vector<std::string> const& args) {
    // Adds nothing to the environment; the locale test calls QorlinRunProgram itself to pass its
    // own variables.
    return QorlinRunProgram(QORLINCMD_PATH, "qorlincmd", args);
}

// The arguments as a trace line: "[GetPassword][-p]".
std::string Shown(std::vector<std::string> const& args) {
    // The brackets make an empty argument visible: "-d" followed by "" shows as "[-d][]".
    std::string shown;
    for (std::string const& arg : args)
        shown += "[" + arg + "]";
    return shown;
}

// Spelled out instead of built from the program's constants, so that a changed constant fails the
// tests. Both the help and the "not enough arguments" error contain it.
std::string const kUsage =
    "qorlincmd <command> [-p <parameter-name>=<parameter-value> -p ...] [-o "
    "<output-field,output-field...>] [-d <output-fields-delimiter>] [-?]";

// The help, line by line as the program's users read it.
std::string const kHelp =
    kUsage +
    "\n"
    "\n"
    "command\tSpecifies the command to be executed. Available commands are: \n"
    "\tGetPassword - Get a password from the Keyward. \n"
    "-p\tSets a command parameter. Each command has its own parameters \n"
    "\t(see list of parameters by command below). \n"
    "-o\tDefines desirable output fields. Each command has its own output fields \n"
    "\t(see list of output fields by command below). \n"
    "-d\tDefines delimiter for separating the output fields. \n"
    "\tBy default a comma will be used. \n"
    "-?\tDisplays this help message.\n"
    "\n"
    "GetPassword command parameters: \n"
    "AppDescs.CredfilePath\tDefines path of the credential file that identifies \n"
    "\t\t\tthe application that is trying to get the password. \n"
    "AppDescs.AppID\t\tDefines the name of the application user that identifies \n"
    "\t\t\tthe application that is trying to get the password. \n"
    "RequiredProps\t\tDefines list of password properties to be \n"
    "\t\t\tretrieved along with the password. \n"
    "\t\t\tList format is 'RequiredProps=<property,property,...>' \n"
    "\t\t\tor 'RequiredProps=*' to get all password properties. \n"
    "\t\t\tBy default, all properties are retrieved.\n"
    "Query\t\t\tDescribes the filter criteria for the password retrieval. \n"
    "\t\t\tQuery format is 'Query=\"Safe=<val>;Folder=<val>;Object=<val>\"'. \n"
    "\t\t\tFolder criteria is optional (default Folder value is 'Root').\n"
    "\t\t\tAnother query format uses account properties - Address, Database and \n"
    "\t\t\tUser Name 'Query=\"Address=<val>;UserName=<val>\"' or \n"
    "\t\t\t'Query=\"Database=<val>;UserName=<val>\"'.\n"
    "QueryFormat\t\tDefines the query format - exact value or regular expression.\n"
    "\t\t\tValid values are 'regexp' or 'exact'. Default value is 'exact'. \n"
    "FailRequestOnPasswordChange\tDetermines whether or not a password request \n"
    "\t\t\twill fail during a HLK password change.\n"
    "Reason\t\t\tDescribes the reason for the password retrieval. \n"
    "ConnectionParms.Port\tDefines the port on which communication with the provider \n"
    "\t\t\twill be established. By default port number will be 18923 \n"
    "\t\t\t(same as the default of the provider). \n"
    "ConnectionParms.Timeout\tDefines the maximum time for the command to be executed. \n"
    "\t\t\tDefault timeout is 30 seconds. \n"
    "\n"
    "GetPassword command output fields: \n"
    "Password\t\tPassword content. \n"
    "PassProps.<property>\tPassword property content. If <property> does not \n"
    "\t\t\texist for this password, the value <na> will be \n"
    "\t\t\treceived as a value. If the value of <property> is empty, \n"
    "\t\t\t<null> will be received as a value.\n"
    "\n"
    "Usage examples: \n"
    "\n"
    "qorlincmd GetPassword -p AppDescs.CredFilePath=/usr/local/user.cred -p "
    "Query=\"Safe=MySafe;Folder=MyFolder;Object=MyObject\" -p FailRequestOnPasswordChange=false "
    "-o Password \n"
    "\n"
    "qorlincmd GetPassword -p AppDescs.AppID=App_Calc -p "
    "Query=\"Safe=MySafe;Folder=MyFolder;Object=MyObject\" -p RequiredProps=Address,UserName -o "
    "Password,PassProps.Address,PassProps.UserName\n";

// Needs no daemon. The second list shows that "-?" in first place wins over whatever follows, even
// "-x" and a "-p" without a value, which are errors elsewhere. After a command, "-?" is itself an
// invalid parameter, as the next test expects.
TEST(QorlincmdTest, TheHelpIsPrintedAndNothingElseHappens) {
    for (auto const& args : {std::vector<std::string>{"-?"},
                             std::vector<std::string>{"-?", "GetPassword", "-x", "-p"}}) {
        Outcome const run = Qorlincmd(args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, kHelp);
        EXPECT_EQ(run.err, "");
    }
}

// Runs without a daemon, since each of these command lines is refused before a connection is made.
// The QRLCL rows come from parsing, the later ones from the client core. A command line with no
// "-p" at all counts as too short even if "-o" has its value, and "-O" without a value is reported
// as "[-o]".
TEST(QorlincmdTest, EachCommandLineErrorHasItsMessageAndExit255) {
    // Rows worth knowing before the parser is changed: "Query=" has a name and no value (003),
    // while "=x" has no name and is reported like a missing assignment (004). The list check
    // refuses a comma at the start, at the end or doubled, and it applies to "Reason" and "-o" as
    // well as to "RequiredProps".
    struct Case {
        std::vector<std::string> args;
        // The complete text with its final newline, compared for equality.
        std::string err;
    } const cases[] = {
        {{}, "QRLCL001E Failed to parse command (not enough arguments)\nUsage:" + kUsage + "\n"},
        {{"GetPassword"},
         "QRLCL001E Failed to parse command (not enough arguments)\nUsage:" + kUsage + "\n"},
        {{"GetPassword", "-o", "Password"},
         "QRLCL001E Failed to parse command (not enough arguments)\nUsage:" + kUsage + "\n"},
        {{"GetPassword", "-p"},
         "QRLCL002E The parameter [-p] is specified with no appropriate value\n"},
        {{"GetPassword", "-p", "a=b", "-O"},
         "QRLCL002E The parameter [-o] is specified with no appropriate value\n"},
        {{"GetPassword", "-p", "a=b", "-d"},
         "QRLCL002E The parameter [-d] is specified with no appropriate value\n"},
        {{"GetPassword", "-p", "Query="},
         "QRLCL003E The request attribute [Query] has no suitable value\n"},
        {{"GetPassword", "-p", "Query"},
         "QRLCL004E The value [Query] is invalid (assignment operator is missing)\n"},
        {{"GetPassword", "-p", "=x"},
         "QRLCL004E The value [=x] is invalid (assignment operator is missing)\n"},
        {{"GetPassword", "-x"}, "QRLCL005E The parameter [-x] is invalid\n"},
        {{"GetPassword", "-p", "a=b", "-?"}, "QRLCL005E The parameter [-?] is invalid\n"},
        {{"GetPassword", "p", "a=b"}, "QRLCL005E The parameter [p] is invalid\n"},
        {{"GetPassword", "-p", "RequiredProps=,Address"},
         "QRLCL006E The value [,Address] is invalid (not a valid list format)\n"},
        {{"GetPassword", "-p", "RequiredProps=Address,"},
         "QRLCL006E The value [Address,] is invalid (not a valid list format)\n"},
        {{"GetPassword", "-p", "Reason=a,,b"},
         "QRLCL006E The value [a,,b] is invalid (not a valid list format)\n"},
        {{"GetPassword", "-p", "a=b", "-o", "Password,"},
         "QRLCL006E The value [Password,] is invalid (not a valid list format)\n"},
        // Refusals of the client core, before any connection.
        {{"Foo", "-p", "AppDescs.AppID=App1"}, "QRLTC013E Request type [Foo] is invalid\n"},
        {{"Maintenance", "-p", "AppDescs.AppID=App1"},
         "QRLTC505E Request type [Maintenance] is unauthorized from the current context\n"},
        {{"GetPassword", "-p", "ConnectionParms.Port=abc"},
         "QRLTC017E The value [abc] is invalid for the attribute [ConnectionParms.Port]\n"},
        {{"GetPassword", "-p", "ConnectionParms.Port=70000"},
         "QRLTC019E The value [70000] is invalid for the attribute [ConnectionParms.Port]. Values "
         "range is (1-65535)\n"},
        {{"GetPassword", "-p", "NoSuchName=1"},
         "QRLPR008E Attribute name [NoSuchName] does not exist\n"},
    };
    // Each row is a process of its own, so no row depends on the one before.
    for (Case const& c : cases) {
        SCOPED_TRACE(Shown(c.args));
        Outcome const run = Qorlincmd(c.args);
        // QorlinCmdMain returns -1, which the parent process sees as 255.
        EXPECT_EQ(run.status, 255);
        // A script that captures standard output must not take an error text for a password.
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
    }
}

// qorlincmd against the fake: the port and App1 first, then `args`.
Outcome Against(FakeProvider const& fake, std::vector<std::string> args) {
    // The command has to be the first argument, so these go in front and the case's own options
    // follow. The list is taken by value, which leaves the caller's table unchanged.
    args.insert(args.begin(),
                {"GetPassword", "-p", "ConnectionParms.Port=" + std::to_string(fake.Port()), "-p",
                 "AppDescs.AppID=App1"});
    return Qorlincmd(args);
}

// Follows one request through both ends: the line the user gets, then what the daemon received.
TEST(QorlincmdTest, APasswordAndAPropertyOnOneLine) {
    FakeProvider fake({FakeAnswer::Password("S3cr3t", {{"UserName", "alice"}})});
    // A "-p" after "-o" is deliberate: options may be mixed in order. The query has equals signs
    // of its own, and the parameter is cut at the first one, giving the name "Query" and the value
    // "Safe=S1;Folder=Root;Object=o1".
    Outcome const run =
        Qorlincmd({"GetPassword", "-p", "AppDescs.AppID=App1", "-p",
                   "Query=Safe=S1;Folder=Root;Object=o1", "-o", "Password,PassProps.UserName", "-p",
                   "ConnectionParms.Port=" + std::to_string(fake.Port())});
    // Checked first, so that a failed run shows its message before the other mismatches.
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "S3cr3t,alice\n");
    EXPECT_EQ(run.status, 0);
    std::vector<FakeExchange> const seen = fake.Exchanges();
    // An assertion rather than an expectation, because the lines below read seen[0].
    ASSERT_EQ(seen.size(), 1u);
    // The cast succeeds only if the command GetPassword arrived as a password request. The pointer
    // belongs to `seen`, which must outlive it.
    auto const* request = dynamic_cast<CKWDPasswordRequest const*>(seen[0].request.get());
    ASSERT_NE(request, nullptr);
    EXPECT_STREQ(request->GetPasswordQuery().Cstr(), "Safe=S1;Folder=Root;Object=o1");
    // The value of AppDescs.AppID arrives as the first application authentication value.
    EXPECT_STREQ(request->GetApplicationAuthValue().front().Cstr(), "App1");
    EXPECT_EQ(request->GetSDKType(), CKWDRequestBase::SDK_TYPE_OTHER);
    // qorlincmd held the lock file while the daemon held its request.
    EXPECT_EQ(seen[0].lockWriter, static_cast<long>(run.pid));
    // Mode 0600: the owner alone may read and write the lock file.
    EXPECT_EQ(seen[0].lockMode, 0600u);
}

TEST(QorlincmdTest, EachAnswerGivesItsOutputLine) {
    // One answer covers the three states of a property: UserName and B have text, A exists but is
    // empty and gives "<null>", and Address is absent and gives "<na>".
    FakeAnswer const password =
        FakeAnswer::Password("S3cr3t", {{"UserName", "alice"}, {"A", ""}, {"B", "x"}});
    // The password rows also fix the option rules. A later "-o" or "-d" replaces the earlier one,
    // and "-D" counts as "-d", so "PassProps.B" is dropped and "Password" alone is printed. Field
    // names match in any case, a delimiter may have several characters, and an empty one is
    // accepted: "S3cr3t" and "alice" become "S3cr3talice".
    struct Case {
        FakeAnswer answer;
        // Appended to the arguments that Against() supplies.
        std::vector<std::string> args;
        // In the last row the first and third fields have no values and the second is "true"; two
        // delimiters around it give ",true,".
        std::string out;
    } const cases[] = {
        {password, {}, "\n"},
        {password, {"-o", "Password,PassProps.Address"}, "S3cr3t,<na>\n"},
        {password, {"-o", "PassProps.A,PassProps.B", "-d", "|"}, "<null>|x\n"},
        {password, {"-o", "Password,PassProps.UserName", "-d", ""}, "S3cr3talice\n"},
        {password, {"-o", "PassProps.B", "-o", "Password", "-d", "::", "-D", " "}, "S3cr3t\n"},
        {password, {"-O", "passprops.username,PASSWORD", "-d", " : "}, "alice : S3cr3t\n"},
        // Several values joined with ";", an empty one as <null>.
        {FakeAnswer::Maintenance({"a", "", "b"}), {"-o", "ParmetersDescription"}, "a;<null>;b\n"},
        // A field without text keeps its place: the delimiter is always written.
        {FakeAnswer::Maintenance({}),
         {"-o", "ParmetersDescription,EndedSuccessfully,ParmetersDescription"},
         ",true,\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(Shown(c.args));
        // A new fake for each row, because the answer is fixed when it is made. It need not suit
        // the request: the Maintenance answers here reply to GetPassword.
        FakeProvider fake({c.answer});
        Outcome const run = Against(fake, c.args);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.status, 0);
    }
}

TEST(QorlincmdTest, ParametersReachTheRequestAsGiven) {
    // This one answer serves all six runs of the test, four from the table and two from the loop
    // at the end.
    FakeProvider fake({FakeAnswer::Password("S3cr3t")});
    struct Case {
        std::vector<std::string> args;
        // The properties expected in the request, in order. "*" travels as an ordinary item and is
        // not expanded by the client.
        std::vector<std::string> required;
        // Empty where no query was given. The last row has a second equals sign inside the object
        // name, "a=b", which must survive.
        std::string query;
    } const cases[] = {
        {{"-p", "RequiredProps=Address,UserName"}, {"Address", "UserName"}, ""},
        {{"-p", "RequiredProps=*"}, {"*"}, ""},
        // One parameter per name in any case: the last value wins.
        {{"-p", "query=Safe=A;Object=o", "-p", "Query=Safe=B;Object=o"}, {}, "Safe=B;Object=o"},
        {{"-p", "Query=Safe=S1;Folder=Root;Object=a=b"}, {}, "Safe=S1;Folder=Root;Object=a=b"},
    };
    // The fake keeps its exchanges from run to run, so the expected size grows by one each time.
    std::size_t exchanges = 0;
    for (Case const& c : cases) {
        Outcome const run = Against(fake, c.args);
        EXPECT_EQ(run.status, 0) << run.err;
        std::vector<FakeExchange> const seen = fake.Exchanges();
        // Shows that this run sent exactly one request, which makes seen.back() the one to look
        // at.
        ASSERT_EQ(seen.size(), ++exchanges);
        auto const* request = dynamic_cast<CKWDPasswordRequest const*>(seen.back().request.get());
        ASSERT_NE(request, nullptr);
        // Copied into std::string so that the two lists can be compared directly.
        std::vector<std::string> required;
        for (Stringic const& item : request->GetListRequiredPasswordProperties())
            required.emplace_back(item.Cstr());
        EXPECT_EQ(required, c.required);
        EXPECT_EQ(std::string(request->GetPasswordQuery().Cstr()), c.query);
    }
    // The command in any case, or the request type itself.
    for (char const* command : {"getpassword", "Password"}) {
        // Against() cannot be used here, as it puts "GetPassword" in front itself.
        Outcome const run =
            Qorlincmd({command, "-p", "AppDescs.AppID=App1", "-p",
                       "ConnectionParms.Port=" + std::to_string(fake.Port()), "-o", "Password"});
        EXPECT_EQ(run.out, "S3cr3t\n") << command;
    }
}

// A script's parameters are in the encoding of its locale (LC_ALL,
// LC_CTYPE, LANG): one that is not UTF-8 is converted from it, so that a
// script on a Latin-1 host keeps working; a value that is not valid in it,
// or that the protocol cannot carry, is refused naming the parameter and
// nothing is sent; nothing is ever sent changed.
TEST(QorlincmdTest, ParametersAreReadInTheScriptsLocaleAndNeverSentChanged) {
    // Only asks whether the locale is installed: newlocale() gives NULL if it is not, and it does
    // not change the locale of the test process.
    locale_t const latin1 = ::newlocale(LC_ALL_MASK, "en_US", nullptr);
    // Without the locale the Latin-1 rows could not be converted, so the test is skipped instead
    // of failing.
    if (latin1 == nullptr)
        GTEST_SKIP() << "machine fact: no en_US (ISO-8859-1) locale";
    ::freelocale(latin1);
    FakeProvider fake({FakeAnswer::Password("S3cr3t")});
    // Stops after "caf", so that a row can add the last letter as bytes: E9 is é in Latin-1, while
    // UTF-8 writes it as C3 A9.
    std::string const object = "Query=Safe=S1;Folder=Root;Object=caf";
    // Under LC_ALL=C the bytes C3 A9 pass unchanged, so the C locale is read as UTF-8, and a lone
    // E9 is refused. F5 never occurs in UTF-8, and C0 AF is an overlong form. EF BF BE is
    // well-formed but encodes the noncharacter U+FFFE, and is refused as well. The literal with F5
    // is split because the hex escape would otherwise take in the "b".
    struct Case {
        // Entries of the form NAME=value for the program's environment. In the last row LC_ALL and
        // LC_CTYPE are empty, which counts as not set, so LANG decides.
        std::vector<std::string> env;
        std::vector<std::string> args;
        std::string reason;  // what the daemon received, or
        std::string query;
        // Empty means that the request must be accepted; otherwise `reason` and `query` are not
        // looked at.
        std::string refused;  // the parameter named on standard error
    } const cases[] = {
        {{"LC_ALL=C"}, {"-p", "Reason=caf\xC3\xA9"}, "caf\xC3\xA9", "", ""},
        {{"LC_ALL=C"}, {"-p", "Reason=caf\xE9"}, "", "", "Reason"},
        {{"LC_ALL=C"},
         {"-p",
          "Reason=a\xF5"
          "b"},
         "",
         "",
         "Reason"},
        {{"LC_ALL=C"}, {"-p", "Reason=x\xC0\xAFy"}, "", "", "Reason"},
        {{"LC_ALL=en_US.UTF-8"}, {"-p", "Reason=x\xEF\xBF\xBEy"}, "", "", "Reason"},
        {{"LC_ALL=en_US.UTF-8"}, {"-p", object + "\xE9"}, "", "", "Query"},
        {{"LC_ALL=en_US"}, {"-p", "Reason=caf\xE9"}, "caf\xC3\xA9", "", ""},
        {{"LC_ALL=", "LC_CTYPE=", "LANG=en_US"},
         {"-p", object + "\xE9", "-p", "Reason=r"},
         "r",
         "Safe=S1;Folder=Root;Object=caf\xC3\xA9",
         ""},
    };
    // Counts accepted requests only; a refused row leaves it as it is.
    std::size_t exchanges = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(Shown(c.env) + Shown(c.args));
        std::vector<std::string> args = c.args;
        args.insert(args.begin(),
                    {"GetPassword", "-p", "ConnectionParms.Port=" + std::to_string(fake.Port()),
                     "-p", "AppDescs.AppID=App1", "-o", "Password"});
        // Called directly, not through Against(), because the row's environment has to be passed.
        Outcome const run = QorlinRunProgram(QORLINCMD_PATH, "qorlincmd", args, c.env);
        if (!c.refused.empty()) {
            EXPECT_EQ(run.status, 255);
            EXPECT_EQ(run.out, "");
            // rfind with position 0 tests for a prefix: the code, the parameter's name and the
            // fixed wording must match, while the cause after the colon is left open.
            EXPECT_EQ(run.err.rfind("QRLTC026E The value of the attribute [" + c.refused +
                                        "] cannot be sent to the provider: ",
                                    0),
                      0u)
                << run.err;
            // The number of exchanges has not moved, so the value was refused before anything
            // reached the daemon.
            EXPECT_EQ(fake.Exchanges().size(), exchanges) << "a request was sent";
            continue;
        }
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "S3cr3t\n");
        std::vector<FakeExchange> const seen = fake.Exchanges();
        ASSERT_EQ(seen.size(), ++exchanges);
        auto const* request = dynamic_cast<CKWDPasswordRequest const*>(seen.back().request.get());
        ASSERT_NE(request, nullptr);
        // Compared as UTF-8 bytes: E9 typed under en_US has to arrive as C3 A9.
        EXPECT_EQ(std::string(request->GetRequestReason().Cstr()), c.reason);
        EXPECT_EQ(std::string(request->GetPasswordQuery().Cstr()), c.query);
    }
}

TEST(QorlincmdTest, TheDaemonsErrorAndAMissingDaemonGoToStandardError) {
    {
        // The daemon's code 87 does not become the exit status, which is 255 as for other
        // failures; its text is printed with nothing added but the newline.
        FakeProvider fake({FakeAnswer::Error(87, "KWDAP087E Application authentication failure")});
        Outcome const run = Against(fake, {"-o", "Password"});
        EXPECT_EQ(run.status, 255);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "KWDAP087E Application authentication failure\n");
    }
    // Nothing listens at the port, nor can while the test runs (a client
    // waits for a daemon that may listen again).
    ClosedPort const closed;
    // The number is needed twice: as the parameter and inside the expected message.
    int const port = closed.Port();
    Outcome const run = Qorlincmd({"GetPassword", "-p", "AppDescs.AppID=App1", "-p",
                                   "ConnectionParms.Port=" + std::to_string(port)});
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.out, "");
    // Rc 111 is ECONNREFUSED on Linux, and the words after it are the system's text for that
    // error, so this expectation is tied to the platform.
    EXPECT_EQ(run.err,
              "QRLTC006E Failed to connect to provider (Reason=[failed to connect to socket, "
              "provider address 127.0.0.1 port " +
                  std::to_string(port) + "], Rc=[111] (Connection refused))\n");
}

}  // namespace
