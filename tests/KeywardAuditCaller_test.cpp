// Who asked, as the audit records of a real daemon over the test Vault say
// it: root's client-library program and a second OS user's script, both
// served for App1, and that user's other script, refused, each leave the
// caller the daemon established (the kernel's uid of the connection and its
// user name, the calling process, its program and the script its shell
// runs), never what the client sent; the system-log copy of the refusal
// says the same, and a path with control characters is shown with "?".
// A caller's own texts (here a Reason of 4,100 bytes laid out as records at
// the daemon's line length) neither cut those facts away nor start a record
// of their own in any log. One user's stream of answered requests with long
// texts keeps a line for each answer up to its uid's figure, its texts within
// that uid's bound; one user's loops of answered requests write at most that
// uid's share of the audit (one line each up to the figure, then one summary
// a minute, written when the minute ends with no request after it) and leave
// another user's lines of the same time whole.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "AttackFixture.h"

namespace {

using namespace keyward_attack;
using namespace keyward_road;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;

// Asks for App1's password and prints the shell's pid, never the password.
constexpr char kScript[] =
    "#!/bin/bash\n"
    "echo \"pid $$\"\n"
    "pw=$(\"$Q\" GetPassword -p AppDescs.AppID=App1 -p \"Query=Safe=S1;Folder=Root;Object=o1\" "
    "-p ConnectionParms.Port=$PORT -o Password 2>&1) && echo served || echo \"refused: $pw\"\n";

// As kScript, with the Reason in $R.
constexpr char kReasonScript[] =
    "#!/bin/bash\n"
    "echo \"pid $$\"\n"
    "pw=$(\"$Q\" GetPassword -p AppDescs.AppID=App1 -p \"Query=Safe=S1;Folder=Root;Object=o1\" "
    "-p \"Reason=$R\" -p ConnectionParms.Port=$PORT -o Password 2>&1) && echo served || "
    "echo \"refused: $pw\"\n";

// Asks as kReasonScript does for $SECONDS_ASKING seconds, one request after
// another, and says how often it was served.
constexpr char kServedFlood[] =
    "#!/bin/bash\n"
    "end=$((SECONDS + SECONDS_ASKING)); served=0\n"
    "while [ $SECONDS -lt $end ] && [ $served -lt ${ANSWERS:-1000000} ]; do\n"
    "  pw=$(\"$Q\" GetPassword -p AppDescs.AppID=App1 -p \"Query=Safe=S1;Folder=Root;Object=o1\" "
    "-p \"Reason=$R\" -p ConnectionParms.Port=$PORT -o Password 2>&1) && served=$((served + 1))\n"
    "done\n"
    "echo \"served $served\"\n";

// The pid a script printed ("pid N").
std::string PrintedPid(std::string const& out) {
    size_t const at = out.find("pid ");
    return at == std::string::npos ? "" : out.substr(at + 4, out.find('\n', at) - at - 4);
}

// A daemon over the test Vault whose App1 names the script "app/run.sh"
// (written from the text given), with the stage's copy of the command-line
// client as its installed client and a stand-in system log where the kernel
// allows one; "evil" is a folder of the attacker's.
class KeywardAuditCaller : public testing::Test {
protected:
    void Start(char const* text, std::string mainKeys = "") {
        stage.Folder("app");
        evil = stage.Folder("evil");
        ASSERT_EQ(0, ::chown(evil.c_str(), kAttackerUid, kAttackerUid));
        script = stage.Write("app/run.sh", text, 0755);
        client = stage.Copy(Bin("qorlincmd"), "qorlincmd");
        RoadExtras extras;
        extras.metadataPaths = {script};
        extras.mainKeys = mainKeys;
        road = std::make_unique<Road>(60, "", extras);
        log = std::make_unique<SystemLogListener>(road->Folder().File("log.sock"));
        systemLog = MountNamespacePossible();
        std::string error;
        ASSERT_TRUE(road->Prepare(&error)) << error;
        road->Folder().Write("conf/basic_keyward.conf",
                             road->BasicFile() + "InstalledCLIClient=" + client + "\n");
        road->LaunchDaemon(systemLog ? DaemonLaunch{.systemLog = log->Path()} : DaemonLaunch{});
        ASSERT_TRUE(road->WaitForDaemon(&error)) << error;
        if (!FollowsProcessEvents(*road)) {
            if (RunsInCi())
                FAIL() << "the daemon does not follow process events";
            GTEST_SKIP() << "no process events connector on this machine";
        }
        env = {"Q=" + client, "PORT=" + std::to_string(road->Port())};
    }

    Stage stage;
    ScopedVariable lockFolder{"ZEL_TEMP_FOLDER", stage.Folder("locks", 01777)};
    std::string evil;
    std::string script;
    std::string client;
    std::unique_ptr<Road> road;
    std::unique_ptr<SystemLogListener> log;
    bool systemLog = false;
    std::vector<std::string> env;
    std::string const bash = std::filesystem::canonical("/bin/bash").string();
};

TEST_F(KeywardAuditCaller, EachAuditRecordNamesTheCallerTheDaemonEstablished) {
    Start(kScript);
    if (HasFatalFailure() || IsSkipped())
        return;
    // The refused script's name carries ESC and a right-to-left override.
    std::string const forged = stage.Write("evil/run\x1B[2J\xE2\x80\xAE.sh", kScript, 0755);
    // As a field of the line: its controls as "?", its bracket escaped.
    std::string const shownForged = stage.File("evil/run?\\[2J?.sh");

    // Root's program of the client library: no shell, so no script.
    ASSERT_THAT(road->Library().out, HasSubstr("password: ")) << road->Output();
    Outcome const served = RunAs(kAttackerUid, {"/bin/bash", script}, env, stage.Path());
    ASSERT_THAT(served.out, HasSubstr("served")) << served.out;
    Outcome const refused = RunAs(kAttackerUid, {"/bin/bash", forged}, env, evil);
    ASSERT_THAT(refused.out, HasSubstr("087E")) << refused.out;
    ASSERT_TRUE(WaitForText(road->Logs() + "/KWDAudit.log", "002E", 30, road->Pid()));

    std::string const audit = road->Log("KWDAudit.log");
    std::vector<std::string> const answered = LinesWith(audit, "001I Provider Prov1");
    ASSERT_EQ(2u, answered.size()) << audit;
    // The record's own text first, then the caller.
    for (std::string const& line : answered)
        EXPECT_THAT(line, HasSubstr("for application [App1]. Fetch reason: [")) << line;
    EXPECT_THAT(answered[0], HasSubstr("]. Caller: OS user [root], uid [0], pid ["));
    EXPECT_THAT(answered[0], EndsWith("], program [" + CClient() + "]"));
    std::string const who = "]. Caller: uid [" + std::to_string(kAttackerUid) + "], pid [";
    EXPECT_THAT(answered[1], EndsWith(who + PrintedPid(served.out) + "], program [" + bash +
                                      "], script [" + script + "]"));

    // The refusal: the attacker's uid has no user name, and its script's
    // name is shown without its control characters.
    std::string const caller =
        who + PrintedPid(refused.out) + "], program [" + bash + "], script [" + shownForged + "]";
    std::vector<std::string> const failed = LinesWith(audit, "002E Provider Prov1");
    ASSERT_EQ(1u, failed.size()) << audit;
    EXPECT_THAT(failed[0], HasSubstr("087E Application authentication failure]"));
    EXPECT_THAT(failed[0], EndsWith(caller));
    if (systemLog) {
        std::string const record = log->Find("AU002E Provider [Prov1] has failed");
        EXPECT_THAT(record, HasSubstr("Fetch reason: ["));
        EXPECT_THAT(record, EndsWith(caller)) << record;
        EXPECT_THAT(record, Not(HasSubstr("\x1B")));
    }
    EXPECT_EQ(0, road->Stop()) << road->Output();
}

// The records of a log: the text after the separator of each line that
// starts one (" :: "), with the text of the lines that continue it (any
// other separator) appended.
std::vector<std::string> Records(std::string const& log) {
    std::vector<std::string> records;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        size_t const starts = line.find(" :: ");
        size_t const continues = line.find(" ++ ");
        size_t const at = std::min(starts, continues);
        if (at == std::string::npos)
            continue;
        // "| :: | text": the delimiter and a blank after the separator.
        size_t begin = line.find_first_not_of(' ', at + 4);
        if (begin != std::string::npos && line.compare(begin, 2, "| ") == 0)
            begin += 2;
        std::string const text = begin == std::string::npos ? "" : line.substr(begin);
        if (at == starts || records.empty())
            records.push_back(text);
        else
            records.back() += text;
    }
    return records;
}

// The records that begin with `start`.
std::vector<std::string> RecordsFrom(std::vector<std::string> const& records,
                                     std::string const& start) {
    std::vector<std::string> from;
    for (std::string const& record : records)
        if (record.compare(0, start.size(), start) == 0)
            from.push_back(record);
    return from;
}

TEST_F(KeywardAuditCaller, ACallersLongTextsNeitherHideItsFactsNorStartRecordsOfTheirOwn) {
    Start(kReasonScript);
    if (HasFatalFailure() || IsSkipped())
        return;
    std::string const refusedScript = stage.Write("evil/run.sh", kReasonScript, 0755);
    auto const with = [this](std::string const& reason) {
        std::vector<std::string> all = env;
        all.push_back("R=" + reason);
        return all;
    };

    // Where the Reason begins in the record of a request answered from the
    // cache (the first, read from the Vault, has the application put before
    // the Reason).
    for (int i = 0; i < 2; ++i) {
        Outcome const probe =
            RunAs(kAttackerUid, {"/bin/bash", script}, with("probe"), stage.Path());
        ASSERT_THAT(probe.out, HasSubstr("served")) << probe.out;
    }
    std::vector<std::string> const probed =
        RecordsFrom(Records(road->Log("KWDAudit.log")), "KWDAU001I Provider Prov1");
    ASSERT_EQ(2u, probed.size()) << road->Log("KWDAudit.log");
    size_t const reasonAt = probed[1].find("Fetch reason: [probe]") + 15;
    ASSERT_LT(reasonAt, 701u);
    // From the second piece of 701 bytes on, each piece a record of its own
    // with a pid and a program of the caller's choosing.
    std::string forged =
        "KWDAU001I Provider Prov1 has successfully fetched password [safe=S1,folder=Root,name=o1] "
        "with query [Safe=S1;Folder=Root;Object=o1] for application [App1]. Fetch reason: []. "
        "Caller: OS user [root], uid [0], pid [4242], program [/usr/sbin/forged]";
    forged += std::string(701 - forged.size(), '.');
    std::string reason = std::string(701 - reasonAt, 'p');
    while (reason.size() < 4100)
        reason += forged;

    Outcome const served = RunAs(kAttackerUid, {"/bin/bash", script}, with(reason), stage.Path());
    ASSERT_THAT(served.out, HasSubstr("served")) << served.out;
    Outcome const refused = RunAs(kAttackerUid, {"/bin/bash", refusedScript}, with(reason), evil);
    ASSERT_THAT(refused.out, HasSubstr("087E")) << refused.out;
    ASSERT_TRUE(WaitForText(road->Logs() + "/KWDAudit.log", "002E", 30, road->Pid()));

    std::string const who = "]. Caller: uid [" + std::to_string(kAttackerUid) + "], pid [";
    std::string const servedCaller =
        who + PrintedPid(served.out) + "], program [" + bash + "], script [" + script + "]";
    std::string const refusedCaller =
        who + PrintedPid(refused.out) + "], program [" + bash + "], script [" + refusedScript + "]";
    // One record a request, each ending with its caller, the Reason cut so
    // that the record fits a system-log record.
    std::vector<std::string> const audit = Records(road->Log("KWDAudit.log"));
    EXPECT_EQ(4u, RecordsFrom(audit, "KWDAU").size()) << road->Log("KWDAudit.log");
    std::vector<std::string> const answered = RecordsFrom(audit, "KWDAU001I Provider Prov1");
    ASSERT_EQ(3u, answered.size()) << road->Log("KWDAudit.log");
    EXPECT_THAT(answered[2], EndsWith(servedCaller));
    EXPECT_LT(answered[2].size(), 2046u);
    std::vector<std::string> const failed = RecordsFrom(audit, "KWDAU002E Provider Prov1");
    ASSERT_EQ(1u, failed.size()) << road->Log("KWDAudit.log");
    EXPECT_THAT(failed[0], EndsWith(refusedCaller));
    std::vector<std::string> const console = Records(road->Log("KWDConsole.log"));
    EXPECT_THAT(RecordsFrom(console, "KWDAU001I"), testing::IsEmpty());
    std::vector<std::string> const consoleFailed = RecordsFrom(console, "KWDKW002E Provider Prov1");
    ASSERT_EQ(1u, consoleFailed.size()) << road->Log("KWDConsole.log");
    EXPECT_THAT(consoleFailed[0], EndsWith(refusedCaller));
    if (systemLog) {
        std::string const record = log->Find("AU002E Provider [Prov1] has failed");
        EXPECT_THAT(record, EndsWith(refusedCaller)) << record;
    }
    EXPECT_EQ(0, road->Stop()) << road->Output();
}

// A Reason that holds the line and paragraph separators U+2028 and U+2029
// (where several log viewers, JSON and script readers end a line) around a
// record of root's: every log line of the daemon (its audit, console and
// trace logs, the system log's records) shows each of them as "?" and so
// holds the forged text inside the attacker's record; the Vault is sent the
// Reason as the caller gave it.
TEST_F(KeywardAuditCaller, UnicodeLineEndsInAReasonStartNoRecordAndReachTheVaultAsGiven) {
    Start(kReasonScript);
    if (HasFatalFailure() || IsSkipped())
        return;
    std::string const refusedScript = stage.Write("evil/run.sh", kReasonScript, 0755);
    std::string const forged =
        "KWDAU001I Provider Prov1 has successfully fetched password [o1]. Caller: OS user [root], "
        "uid [0], pid [4242], program [/usr/sbin/forged]";
    std::string const reason = "why\xE2\x80\xA8" + forged + "\xE2\x80\xA9then";
    // As a field of the line: the separators as "?", the brackets of the
    // forged record escaped.
    std::string const shown =
        "why?KWDAU001I Provider Prov1 has successfully fetched password \\[o1\\]. Caller: OS "
        "user \\[root\\], uid \\[0\\], pid \\[4242\\], program \\[/usr/sbin/forged\\]?then";
    std::vector<std::string> with = env;
    with.push_back("R=" + reason);
    Outcome const served = RunAs(kAttackerUid, {"/bin/bash", script}, with, stage.Path());
    ASSERT_THAT(served.out, HasSubstr("served")) << served.out;
    Outcome const refused = RunAs(kAttackerUid, {"/bin/bash", refusedScript}, with, evil);
    ASSERT_THAT(refused.out, HasSubstr("087E")) << refused.out;
    ASSERT_TRUE(WaitForText(road->Logs() + "/KWDAudit.log", "002E", 30, road->Pid()));

    for (auto const& entry : std::filesystem::directory_iterator(road->Logs())) {
        std::string const text = road->Log(entry.path().filename().c_str());
        for (char const* separator : {"\xE2\x80\xA8", "\xE2\x80\xA9"})
            EXPECT_EQ(std::string::npos, text.find(separator)) << entry.path();
    }
    std::string const audit = road->Log("KWDAudit.log");
    std::vector<std::string> const records = Records(audit);
    EXPECT_EQ(2u, RecordsFrom(records, "KWDAU").size()) << audit;
    std::vector<std::string> const answered = RecordsFrom(records, "KWDAU001I Provider Prov1");
    ASSERT_EQ(1u, answered.size()) << audit;
    EXPECT_THAT(answered[0], HasSubstr("Fetch reason: [\\[AppID: App1\\] " + shown + "]"));
    EXPECT_THAT(answered[0], EndsWith("], program [" + bash + "], script [" + script + "]"));
    std::vector<std::string> const failed = RecordsFrom(records, "KWDAU002E Provider Prov1");
    ASSERT_EQ(1u, failed.size()) << audit;
    EXPECT_THAT(failed[0], HasSubstr("Fetch reason: [" + shown + "]"));
    if (systemLog) {
        std::string const record = log->Find("AU002E Provider [Prov1] has failed");
        EXPECT_THAT(record, HasSubstr(shown));
        EXPECT_THAT(record, Not(HasSubstr("\xE2\x80\xA8")));
    }
    EXPECT_EQ(0, road->Stop()) << road->Output();

    // The fetch from the Vault carried the Reason unchanged.
    std::vector<std::string> sent;
    for (TestVaultLogLine const& line : road->Vault().Log("request"))
        for (TestVaultKeyword const& keyword : line.keywords)
            if (keyword.name == "OperationReason")
                sent.push_back(keyword.value);
    EXPECT_THAT(sent, testing::Contains(HasSubstr(reason)));
}

// Two loops of one user ask with a Reason of 4,100 bytes until each has 60
// answers (within 40 s, inside the uid's first minute, however loaded the
// host) while root's script asks for a second with the same Reason; the old
// audit logs may hold 10 GiB, so that the uid's figure of answers audited one
// by one (211) is above the 120: each answer has its line with the caller's
// facts, the attacker's Reason stands cut (in full form) only until its uid's
// texts of the minute reach their bound and as its length and digest after
// that, and root's record, of another uid, in full form.
TEST_F(KeywardAuditCaller, OneUsersAnswersKeepTheirLinesAndTheirTextsWithinTheUidsBound) {
    Start(kServedFlood, "OldAuditLogsRetentionOnSizeMB=10240\n");
    if (HasFatalFailure() || IsSkipped())
        return;
    std::string const reason(4100, 'r');
    std::vector<std::string> flood = env;
    flood.push_back("R=" + reason);
    std::vector<std::string> once = flood;
    flood.push_back("SECONDS_ASKING=40");
    flood.push_back("ANSWERS=60");
    // Root asks twice: its own minute holds both texts in full (with the
    // first request's), however fast the daemon answers.
    once.push_back("SECONDS_ASKING=5");
    once.push_back("ANSWERS=2");
    // The password cached first: the test Vault takes no Reason that long.
    ASSERT_THAT(road->Library().out, HasSubstr("password: ")) << road->Output();
    std::vector<std::unique_ptr<Background>> loops;
    for (int i = 0; i < 2; ++i)
        loops.push_back(std::make_unique<Background>(
            kAttackerUid, std::vector<std::string>{"/bin/bash", script}, flood, stage.Path(), 60));
    std::this_thread::sleep_for(std::chrono::seconds(4));
    Outcome const root = RunAs(-1, {"/bin/bash", script}, once, stage.Path());
    ASSERT_THAT(root.out, HasSubstr("served ")) << root.out;
    int served = 0;
    for (auto& loop : loops) {
        std::string const out = loop->Join().out;
        ASSERT_THAT(out, HasSubstr("served ")) << out;
        served += std::atoi(out.c_str() + out.find("served ") + 7);
    }
    EXPECT_EQ(0, road->Stop()) << road->Output();

    // (The first request, read from the Vault, has the application put
    // before the Reason: 4,114 bytes.)
    std::string const cut = "...(cut from 41";
    std::string const measured = "[(41";
    std::string const who = "]. Caller: uid [" + std::to_string(kAttackerUid) + "], pid [";
    int full = 0;
    int replaced = 0;
    int attacker = 0;
    int rootRecords = 0;
    for (std::string const& record :
         RecordsFrom(Records(road->Log("KWDAudit.log")), "KWDAU001I Provider Prov1")) {
        bool const inFull = record.find(cut) != std::string::npos;
        bool const isMeasured = record.find(measured) != std::string::npos;
        if (record.find(who) != std::string::npos) {
            ++attacker;
            EXPECT_NE(inFull, isMeasured) << record;
            full += inFull;
            replaced += isMeasured;
            EXPECT_THAT(record, EndsWith("], program [" + bash + "], script [" + script + "]"));
        } else if (record.find("]. Caller: OS user [root], uid [0], pid [") != std::string::npos &&
                   record.find(script) != std::string::npos) {
            ++rootRecords;
            EXPECT_TRUE(inFull) << record;
        }
    }
    ASSERT_GT(served, 16384 / 256) << "the loops had fewer answers than the bound holds in full";
    EXPECT_EQ(served, attacker);
    EXPECT_GE(rootRecords, 1);
    // The first minute's texts in full: about 300 bytes a request.
    EXPECT_LE(full, 16384 / 256);
    EXPECT_GE(full, 1);
    EXPECT_EQ(attacker - full, replaced);
}

// The bytes of the log's records (a line that starts one and the lines that
// continue it, each with its line end) whose text holds `text`.
std::size_t RecordBytesWith(std::string const& log, std::string const& text) {
    std::size_t bytes = 0;
    std::size_t record = 0;
    bool holds = false;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        bool const continues = line.find(" ++ ") < line.find(" :: ");
        if (!continues) {
            if (holds)
                bytes += record;
            record = 0;
            holds = false;
        }
        record += line.size() + 1;
        holds = holds || line.find(text) != std::string::npos;
    }
    return bytes + (holds ? record : 0);
}

// Four loops of one user ask for App1's password for 15 s while root's
// script asks ten times. With the old audit logs' default bound (1,024 MB)
// the attacker's uid has 15 answers of each minute audited one by one and
// the rest in one 008I summary of its minute, written once the minute is
// over though no request comes after it; the counts add up to the answers,
// and the uid's lines take at most 1/64 of the bound over the 61 minutes an
// hour can touch (275,036 bytes a minute). Every answer of root's keeps its
// own line.
TEST_F(KeywardAuditCaller, OneUsersAnswersWriteAtMostItsShareAndLeaveAnotherUsersLinesWhole) {
    Start(kServedFlood);
    if (HasFatalFailure() || IsSkipped())
        return;
    constexpr int kInFull = 15;
    constexpr std::size_t kMinuteShare = 1024ull * 1024 * 1024 / 64 / 61;
    std::vector<std::string> flood = env;
    flood.push_back("R=batch");
    std::vector<std::string> rootAsks = flood;
    flood.push_back("SECONDS_ASKING=15");
    rootAsks.push_back("SECONDS_ASKING=30");
    rootAsks.push_back("ANSWERS=10");
    // The password cached first.
    ASSERT_THAT(road->Library().out, HasSubstr("password: ")) << road->Output();
    std::vector<std::unique_ptr<Background>> loops;
    for (int i = 0; i < 4; ++i)
        loops.push_back(std::make_unique<Background>(
            kAttackerUid, std::vector<std::string>{"/bin/bash", script}, flood, stage.Path(), 60));
    Outcome const root = RunAs(-1, {"/bin/bash", script}, rootAsks, stage.Path(), 60);
    ASSERT_THAT(root.out, HasSubstr("served 10")) << root.out;
    int served = 0;
    for (auto& loop : loops) {
        std::string const out = loop->Join().out;
        ASSERT_THAT(out, HasSubstr("served ")) << out;
        served += std::atoi(out.c_str() + out.find("served ") + 7);
    }
    ASSERT_GT(served, 2 * kInFull) << "the loops had too few answers to pass the figure";
    // No request after the loops: the minute's summary comes all the same.
    std::string const uid = "uid [" + std::to_string(kAttackerUid) + "]";
    std::string const summary = "KWDAU008I ";
    EXPECT_TRUE(WaitForText(road->Logs() + "/KWDAudit.log", summary, 90, road->Pid()))
        << road->Log("KWDAudit.log").substr(0, 4000);
    EXPECT_EQ(0, road->Stop()) << road->Output();

    std::string const log = road->Log("KWDAudit.log");
    std::vector<std::string> const records = Records(log);
    int attacker = 0;
    int rootLines = 0;
    for (std::string const& record : RecordsFrom(records, "KWDAU001I Provider Prov1")) {
        if (record.find("]. Caller: " + uid + ", pid [") != std::string::npos)
            ++attacker;
        else if (record.find("]. Caller: OS user [root], uid [0], pid [") != std::string::npos &&
                 record.find("script [" + script + "]") != std::string::npos)
            ++rootLines;
    }
    EXPECT_EQ(10, rootLines);
    // The attacker's minutes: each summary closes one; its counts and the
    // lines in full add up to the answers.
    std::vector<std::string> const summaries = RecordsFrom(records, summary);
    EXPECT_GE(summaries.size(), 1u);
    int counted = 0;
    for (std::string const& line : summaries) {
        EXPECT_THAT(line, HasSubstr(" further successful fetches of a password by " + uid));
        EXPECT_THAT(line, HasSubstr("by application and program: [App1] [" + bash + "]: "));
        counted += std::atoi(line.c_str() + summary.size());
    }
    int const minutes = std::max<int>(1, static_cast<int>(summaries.size()));
    EXPECT_LE(attacker, kInFull * minutes) << served << " answers";
    EXPECT_EQ(served, attacker + counted);
    std::size_t const bytes = RecordBytesWith(log, uid);
    EXPECT_LE(bytes, kMinuteShare * minutes) << served << " answers";
    // The console holds the summaries, no line of an answer.
    std::vector<std::string> const console = Records(road->Log("KWDConsole.log"));
    EXPECT_EQ(summaries.size(), RecordsFrom(console, "KWDKW008I ").size());
    EXPECT_THAT(RecordsFrom(console, "KWDAU001I"), testing::IsEmpty());
}

}  // namespace
