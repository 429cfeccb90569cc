// wardkeep run as an administrator runs it: the help and every parse error
// with its exact text and exit status, the operation type each command
// sends, and what each answer of a (fake) daemon prints.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KeywardProtocol/CKWDMaintenanceRequest.h"
#include "Qorlin/QorlinCommon/tests/FakeProvider.h"
#include "Qorlin/QorlinCommon/tests/QorlinTestSupport.h"

namespace {

// Runs the built program as a process of its own, so the tests see the status a shell would: a -1
// from KWMMain arrives as 255.
QorlinOutcome Wardkeep(std::vector<std::string> const& args) {
    return QorlinRunProgram(WARDKEEP_PATH, "wardkeep", args);
}

// The brackets keep an empty argument visible in a failure trace: "ShowParms", "-port" and "" give
// "[ShowParms][-port][]".
std::string Shown(std::vector<std::string> const& args) {
    std::string shown;
    for (std::string const& arg : args)
        shown += "[" + arg + "]";
    return shown;
}

// Spelled out here and not taken from kwm::UsageLine, so a change to the program's text fails
// these tests.
std::string const kUsage = "wardkeep <command> [command parameters] [-port <port>] [-?]";
// Opens each error that reaches KWMMain's handler; the KWM010E that RunStatus prints itself does
// not carry it.
std::string const kDetails = "An error occurred while trying to complete the operation. Details: ";

// Compares the whole text, tabs and trailing blanks included, so any edit to HelpText or UsageLine
// must be made here as well.
TEST(WardkeepTest, HelpPrintsTheUsageAndTheCommands) {
    QorlinOutcome const run = Wardkeep({"-?"});
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out,
              kUsage +
                  "\n\ncommand\tSpecifies the command to be executed. Available commands are: \n"
                  "\tRefreshParms\t- Force the Keyward to refresh\n"
                  "\t\t\t  its parameters values from the parameters files\n"
                  "\tRefreshOfflineCache\t- Force the Keyward to refresh\n"
                  "\t\t\t  its offline cache and record any pending operation in the vault\n"
                  "\tShowParms\t- Flush the current Keyward \n"
                  "\t\t\t  parameters values \n"
                  "\tRefreshCache\t- Force the Keyward \n"
                  "\t\t\t  to refresh its caches \n"
                  "\t\t\t  Command Parameters: \n"
                  "\t\t\t  - ZEL - Refresh the ZEL cache \n"
                  "\t\t\t  - RUX - Refresh the RUX cache \n"
                  "\t\t\t  * Running the command with no parameters will \n"
                  "\t\t\t    refresh all available caches \n"
                  "Status\t\t- Show the Keyward's health: its cache, \n"
                  "\t\t\t  the Vault, the last refresh and its requests \n"
                  "port\tKeyward connection port \n"
                  "-?\tDisplays this help message\n");
}

// Each line is refused while it is parsed, before a request exists, so no daemon is needed.
// "ShowParms ZEL" fails because a cache name is taken only after RefreshCache, "-port 1" because
// the first word must be a command, and the line ending in "x" because its five words make argc 6.
TEST(WardkeepTest, CommandLinesItRefuses) {
    struct Case {
        std::vector<std::string> args;
        // What follows kDetails, without the line break that the check adds.
        std::string details;
    } const cases[] = {
        {{}, "KWM001E Failed to parse command\nUsage: " + kUsage},
        {{"ShowParms", "ZEL"}, "KWM001E Failed to parse command\nUsage: " + kUsage},
        {{"RefreshCache", "ZEL", "port", "1"}, "KWM001E Failed to parse command\nUsage: " + kUsage},
        {{"foo"}, "KWM005E The command [foo] is invalid"},
        {{"-port", "1"}, "KWM005E The command [-port] is invalid"},
        {{"RefreshCache", "ZEL", "-port", "1", "x"},
         "KWM006E Failed to parse command (too many arguments)"},
        {{"ShowParms", "-port"}, "KWM007E Port value is missing"},
        {{"ShowParms", "-port", "abc"}, "KWM008E The value [abc] is invalid for parameter [port]"},
        {{"ShowParms", "-port", ""}, "KWM008E The value [] is invalid for parameter [port]"},
        {{"ShowParms", "-port", "-5"}, "KWM008E The value [-5] is invalid for parameter [port]"},
        {{"ShowParms", "-port", "0"},
         "KWM009E The value [0] is invalid for the parameter [port]. Values range is (1-65535)"},
        {{"ShowParms", "-port", "65536"},
         "KWM009E The value [65536] is invalid for the parameter [port]. Values range is "
         "(1-65535)"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(Shown(c.args));
        QorlinOutcome const run = Wardkeep(c.args);
        EXPECT_EQ(run.status, 255);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, kDetails + c.details + "\n");
    }
}

// The rows vary the case of the words, so they also show that "refreshcache zel" and "SHOWPARMS"
// are understood. The type is read from the request the fake daemon received, not from anything
// the program prints.
TEST(WardkeepTest, EachCommandSendsItsOperationType) {
    struct Case {
        std::vector<std::string> args;
        int type;
    } const cases[] = {
        {{"RefreshParms"}, 0}, {{"refreshcache", "zel"}, 1},
        {{"SHOWPARMS"}, 2},    {{"RefreshCache", "RUX"}, 3},
        {{"RefreshCache"}, 4}, {{"RefreshOfflineCache"}, 5},
        {{"status"}, 6},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(Shown(c.args));
        // A new daemon for each row, with one successful answer that has no lines, so the
        // exchanges read below belong to this run alone.
        FakeProvider fake({FakeAnswer::Maintenance({})});
        std::vector<std::string> args = c.args;
        // The port goes last, after any cache name, as the parser expects; without it the program
        // would turn to its default port, 18923.
        args.insert(args.end(), {"-port", std::to_string(fake.Port())});
        QorlinOutcome const run = Wardkeep(args);
        EXPECT_EQ(run.err, "");
        // The status prints its lines alone: none came.
        EXPECT_EQ(run.out, c.type == 6 ? "" : "Operation ended successfully\n");
        EXPECT_EQ(run.status, 0);
        std::vector<FakeExchange> const seen = fake.Exchanges();
        // ASSERT and not EXPECT: seen[0] is read next and must exist. The same holds for the null
        // check after the cast, which fails if the request was of another type.
        ASSERT_EQ(seen.size(), 1u);
        auto const* request = dynamic_cast<CKWDMaintenanceRequest const*>(seen[0].request.get());
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(static_cast<int>(request->GetOperationType()), c.type);
        // The client core's caller lock: the daemon can tell who asks.
        EXPECT_EQ(seen[0].lockWriter, static_cast<long>(run.pid));
    }
}

// Each answer's output and exit status; the status prints its lines as
// they came, and its exit status sums them up for a script.
TEST(WardkeepTest, EachAnswerGivesItsOutputAndStatus) {
    // The fake sends this text with code 331, and the program must show it unchanged after
    // kDetails, for Status as for ShowParms.
    std::string const denied =
        "KWDAP331E Maintenance requests are accepted only from root or group []";
    std::string const warnings =
        "Operation ended with warnings. Additional information can be found in the providers "
        "trace files\n";
    struct Case {
        char const* command;
        FakeAnswer answer;
        std::string out;
        std::string err;
        // The same unsuccessful answer gives 1 for ShowParms but 255 for Status, where 1 is kept
        // for a Vault that is away.
        int status;
    } const cases[] = {
        {"ShowParms", FakeAnswer::Maintenance({"[Main]", "MaxConcurrentRequests=40", " ", "[TCP]"}),
         "Operation ended successfully\n[Main]\nMaxConcurrentRequests=40\n \n[TCP]\n", "", 0},
        {"ShowParms", FakeAnswer::Maintenance({}, false), warnings, "", 1},
        {"ShowParms", FakeAnswer::Error(331, denied), "", kDetails + denied + "\n", 255},
        {"Status", FakeAnswer::Maintenance({"passwords cached: 3", "Vault: reachable"}),
         "passwords cached: 3\nVault: reachable\n", "", 0},
        {"Status",
         FakeAnswer::Maintenance(
             {"passwords cached: 3", "Vault: unreachable since 2027-01-02T12:00:00Z (OWBCM012S)"}),
         "passwords cached: 3\nVault: unreachable since 2027-01-02T12:00:00Z (OWBCM012S)\n", "", 1},
        // Only the Vault's own line says so.
        {"Status",
         FakeAnswer::Maintenance(
             {"last refresh: 2027-01-02T12:00:00Z failed (Vault: unreachable)"}),
         "last refresh: 2027-01-02T12:00:00Z failed (Vault: unreachable)\n", "", 0},
        // A daemon that does not know the status: no answer of health.
        {"Status", FakeAnswer::Maintenance({}, false), warnings, "", 255},
        {"Status", FakeAnswer::Error(331, denied), "", kDetails + denied + "\n", 255},
    };
    for (Case const& c : cases) {
        // Several rows share a command, so the expected output is added to tell them apart in a
        // failure.
        SCOPED_TRACE(std::string(c.command) + ": " + c.out + c.err);
        FakeProvider fake({c.answer});
        QorlinOutcome const run = Wardkeep({c.command, "-port", std::to_string(fake.Port())});
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.status, c.status);
    }
}

TEST(WardkeepTest, NoDaemonOnThePortIsAnError) {
    // Nothing listens at the port, nor can while the test runs (a client
    // waits for a daemon that may listen again).
    ClosedPort const closed;
    // The port belongs to `closed`, which must live until the run is over.
    int const port = closed.Port();
    QorlinOutcome const run = Wardkeep({"ShowParms", "-port", std::to_string(port)});
    // ShowParms gets the general error; Status would end with 2 and KWM010E in the same situation.
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.out, "");
    // Only the start is compared, up to the message number; the rest of the text is left open and
    // printed on failure.
    EXPECT_EQ(run.err.rfind(kDetails + "QRLTC006E", 0), 0u) << run.err;
}

}  // namespace
