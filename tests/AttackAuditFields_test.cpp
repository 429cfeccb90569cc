// A second OS user's texts against the fields of the audit's lines, over a
// real daemon: a copy of an approved program (AppHash, by hash) at a path
// that holds the lines' own delimiters ("], script [" and "]: 99; [AppX]
// [", with "\", parentheses, a byte outside UTF-8 and a letter beyond
// ASCII) leaves a 001I record whose fields, read back to their first
// delimiter without an escape before it, give the true path and no script,
// and an 008I summary that gives the true application and count; refused
// applications whose names cut at the summary's bound would split a UTF-8
// character leave a 007W line that is UTF-8 with the cut marked. Every log
// the daemon writes stays UTF-8.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "AttackFixture.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Utf8Lead.h"

namespace {

using namespace keyward_attack;
using namespace keyward_road;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kQuery[] = "Safe=S1;Folder=Root;Object=o1";

// A field of a line as an audit reader takes it: from `at` (just after its
// "[", or another opening delimiter) to the first `close` without a "\"
// before it, each escape undone ("\x"
// and two hex digits a byte, "\" and a byte that byte). Where it ends is
// put in `end`; nullopt when the field never ends.
std::optional<std::string> FieldAt(std::string const& line, std::size_t at, std::size_t* end,
                                   char close = ']') {
    std::string text;
    while (at < line.size()) {
        char const c = line[at];
        if (c == close) {
            *end = at + 1;
            return text;
        }
        if (c != '\\') {
            text += c;
            ++at;
        } else if (at + 1 < line.size() && line[at + 1] == 'x' && at + 3 < line.size()) {
            text += static_cast<char>(std::stoi(line.substr(at + 2, 2), nullptr, 16));
            at += 4;
        } else if (at + 1 < line.size()) {
            text += line[at + 1];
            at += 2;
        } else {
            break;
        }
    }
    return std::nullopt;
}

// The fields of a record's text (after the log's columns) as the reader
// takes them: each with the words before it since the field before (the
// line's own text, trimmed).
std::vector<std::pair<std::string, std::string>> Fields(std::string const& line) {
    std::size_t const columns = line.find(" :: ");
    std::size_t at = columns == std::string::npos ? 0 : line.find("| ", columns) + 2;
    std::vector<std::pair<std::string, std::string>> fields;
    for (std::size_t words = at; at < line.size(); ++at) {
        if (line[at] != '[')
            continue;
        std::size_t end = 0;
        std::optional<std::string> const field = FieldAt(line, at + 1, &end);
        if (!field)
            break;
        std::string name = line.substr(words, at - words);
        name.erase(0, name.find_first_not_of(' '));
        name.erase(name.find_last_not_of(' ') + 1);
        fields.emplace_back(name, *field);
        at = end - 1;
        words = end;
    }
    return fields;
}

// The first line of `text` that is not UTF-8, with its number.
std::string FirstLineNotUtf8(std::string const& text) {
    std::istringstream in(text);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (!Utf8IsWellFormed(line.data(), line.size()))
            return std::to_string(number) + ": " + line;
    }
    return "";
}

// The lines of `log` that hold `text`.
std::vector<std::string> LinesHolding(std::string const& log, std::string const& text) {
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        if (line.find(text) != std::string::npos)
            lines.push_back(line);
    return lines;
}

// The approved program is the C client of the client library, known to
// AppHash by its hash; the attacker runs a copy of it at `m_forged`, whose
// folder's name holds the delimiters.
class AttackAuditFields : public ::testing::Test {
protected:
    void Start(std::string const& mainKeys) {
        std::string const client =
            std::string(KEYWARD_BINARY_DIR) + "/src/Qorlin/CQorlin/qorlin_c_client";
        std::string const approved = m_stage.Copy(client, "A");
        m_stage.Copy(std::string(KEYWARD_BINARY_DIR) + "/lib/libqorlin.so", "libqorlin.so");
        m_stage.Folder("locks", 01777);
        std::string const folder =
            m_stage.Folder("evil], script [forged.sh]: 99; [AppX] [bash \\ (x) \xFF \xC3\xA9");
        m_forged = m_stage.Copy(client, folder.substr(m_stage.Path().size() + 1) + "/A");
        RoadExtras extras;
        extras.apps = {{"AppHash", Metadata("hashauth", {RequirementSha1(approved)})},
                       {"AppPath", Metadata("pathauth", {approved})}};
        extras.mainKeys = mainKeys;
        m_road = std::make_unique<Road>(-1, "", extras);
        std::string error;
        ASSERT_TRUE(m_road->Prepare(&error)) << error;
        ASSERT_TRUE(m_road->StartDaemon(&error)) << error;
    }
    void TearDown() override {
        if (m_road)
            m_road->Stop();
    }

    // `libraries`: the folder the client library is loaded from.
    Outcome Ask(std::string const& program, std::string const& app,
                std::string const& libraries = "") const {
        return RunAs(kAttackerUid,
                     {program, std::to_string(m_road->Port()), "AppDescs.AppID=" + app,
                      std::string("Query=") + kQuery},
                     {"LD_LIBRARY_PATH=" + (libraries.empty() ? m_stage.Path() : libraries),
                      "ZEL_TEMP_FOLDER=" + m_stage.File("locks")},
                     m_stage.Path());
    }

    // Every log of the daemon's is UTF-8 throughout.
    void ExpectLogsUtf8() const {
        for (auto const& entry : std::filesystem::directory_iterator(m_road->Logs())) {
            if (!entry.is_regular_file())
                continue;
            std::string const text = m_road->Log(entry.path().filename().c_str());
            EXPECT_TRUE(Utf8IsWellFormed(text.data(), text.size())) << entry.path() << "\n"
                                                                    << FirstLineNotUtf8(text);
        }
    }

    Stage m_stage;
    std::string m_forged;
    std::unique_ptr<Road> m_road;
};

TEST_F(AttackAuditFields, AProgramsPathNamesNoScriptInItsRecord) {
    Start("");
    if (HasFatalFailure())
        return;
    Outcome const served = Ask(m_forged, "AppHash");
    ASSERT_EQ(0, served.status) << served.out;
    ASSERT_TRUE(WaitForText(m_road->Logs() + "/KWDAudit.log", "001I", 30, m_road->Pid()));
    // By path the copy is refused: its refusal's lines, which name the path
    // as the check read it, are UTF-8 too.
    Outcome const refused = Ask(m_forged, "AppPath");
    ASSERT_NE(0, refused.status) << refused.out;
    ASSERT_TRUE(WaitForText(m_road->Logs() + "/KWDAudit.log", "002E", 30, m_road->Pid()));
    EXPECT_EQ(0, m_road->Stop()) << m_road->Output();

    std::vector<std::string> const records =
        LinesHolding(m_road->Log("KWDAudit.log"), "001I Provider");
    ASSERT_EQ(1u, records.size()) << m_road->Log("KWDAudit.log");
    std::vector<std::string> names;
    std::string program;
    for (auto const& [name, value] : Fields(records[0])) {
        names.push_back(name);
        if (name == ", program")
            program = value;
    }
    EXPECT_EQ(m_forged, program) << records[0];
    EXPECT_THAT(names, Not(::testing::Contains(", script"))) << records[0];
    EXPECT_THAT(names,
                ::testing::ElementsAre("KWDAU001I Provider Prov1 has successfully fetched password",
                                       "with query", "for application",
                                       ". Fetch reason:", ". Caller: uid", ", pid", ", program"))
        << records[0];
    // The trace's line of the hash the check made names the same path.
    std::vector<std::string> const hashed =
        LinesHolding(m_road->Log("KWDTrace.log"), "264I Calculating hash value for file [");
    std::vector<std::string> paths;
    for (std::string const& line : hashed) {
        auto const traced = Fields(line);
        EXPECT_EQ(1u, traced.size()) << line;
        if (!traced.empty())
            paths.push_back(traced[0].second);
    }
    EXPECT_THAT(paths, ::testing::Contains(m_forged));
    ExpectLogsUtf8();
}

// The copy loads the client library from a folder whose name holds the
// delimiters (but ":", which would split the library path): a copy the
// attacker owns, and root's copy in such a folder that anyone may write.
// Each is refused, and the refusal's reason, which names the library and
// the file or folder others may change, gives their true paths in its
// fields, in the console's 087E line and in the trace's line of the
// exception.
TEST_F(AttackAuditFields, ARefusalsReasonGivesTheTruePathsOfTheCodeItNames) {
    Start("");
    if (HasFatalFailure())
        return;
    struct Case {
        char const* folder;  // in the stage, the delimiters after it
        mode_t mode;
        bool attackers;  // whether the attacker owns the library
        bool named[2];   // the library, else its folder, in the reason's fields
    } const cases[] = {
        {"own", 0755, true, {true, true}},
        {"open", 0777, false, {true, false}},
    };
    std::string const odd = ") (x] [y \\ \xFF \xC3\xA9";
    std::vector<std::vector<std::string>> expected;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.folder);
        std::string const folder = m_stage.Folder(c.folder + odd, c.mode);
        ASSERT_EQ(0, ::chmod(folder.c_str(), c.mode));
        std::string const library =
            m_stage.Copy(std::string(KEYWARD_BINARY_DIR) + "/lib/libqorlin.so",
                         folder.substr(m_stage.Path().size() + 1) + "/libqorlin.so");
        if (c.attackers) {
            ASSERT_EQ(0, ::chown(library.c_str(), kAttackerUid, kAttackerUid));
        }
        expected.push_back({c.named[0] ? library : folder, c.named[1] ? library : folder});
        Outcome const refused = Ask(m_forged, "AppHash", folder);
        ASSERT_NE(0, refused.status) << refused.out;
        ASSERT_TRUE(WaitForText(m_road->Logs() + "/KWDAudit.log", "002E", 30, m_road->Pid()));
    }
    EXPECT_EQ(0, m_road->Stop()) << m_road->Output();

    // The fields of a text that name the odd folder, read back.
    auto const named = [&odd](std::string const& text) {
        std::vector<std::string> paths;
        for (auto const& [words, value] : Fields(text))
            if (value.find(odd) != std::string::npos)
                paths.push_back(value);
        return paths;
    };
    std::vector<std::string> const lines =
        LinesHolding(m_road->Log("KWDConsole.log"), "087E Application authentication failure for");
    std::vector<std::string> const traced = LinesHolding(m_road->Log("KWDTrace.log"), " maps [");
    ASSERT_EQ(expected.size(), lines.size()) << m_road->Log("KWDConsole.log");
    ASSERT_EQ(expected.size(), traced.size()) << m_road->Log("KWDTrace.log");
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(expected[i], named(lines[i])) << lines[i];
        EXPECT_EQ(expected[i], named(traced[i])) << traced[i];
    }
    ExpectLogsUtf8();
}

// An application the Vault knows no user by, whose id holds the
// delimiters (a client sends UTF-8 only, and the Vault takes no "\" in a
// user's name): the Vault's answer repeats the id, and stands as a field in
// the exception's trace line and in the console, which stay UTF-8; read
// back, it names the id as the audit's record gives it.
TEST_F(AttackAuditFields, TheVaultsAnswerThatRepeatsAnApplicationIsAField) {
    Start("");
    if (HasFatalFailure())
        return;
    Outcome const refused = Ask(m_forged, "No]Such) (App [x \xC3\xA9");
    ASSERT_NE(0, refused.status) << refused.out;
    ASSERT_TRUE(WaitForText(m_road->Logs() + "/KWDAudit.log", "002E", 30, m_road->Pid()));
    EXPECT_EQ(0, m_road->Stop()) << m_road->Output();

    std::vector<std::string> const records = LinesHolding(m_road->Log("KWDAudit.log"), "002E");
    ASSERT_EQ(1u, records.size()) << m_road->Log("KWDAudit.log");
    std::string application;
    for (auto const& [words, value] : Fields(records[0]))
        if (words == "for application")
            application = value;
    ASSERT_THAT(application, HasSubstr("No]Such) (App [x")) << records[0];
    // The Vault's text, from "(Error: " to its first ")" without a "\"
    // before it, escapes undone.
    std::string const start = "(Error: OWBTS012E ";
    std::vector<std::string> answers;
    for (char const* log : {"KWDTrace.log", "KWDConsole.log"})
        for (std::string const& line : LinesHolding(m_road->Log(log), start)) {
            std::size_t end = 0;
            if (std::optional<std::string> const answer =
                    FieldAt(line, line.find(start) + start.size(), &end, ')'))
                answers.push_back(*answer);
        }
    ASSERT_FALSE(answers.empty()) << records[0] << "\n" << m_road->Log("KWDConsole.log");
    for (std::string const& answer : answers)
        EXPECT_THAT(answer, ::testing::StartsWith("User " + application + " was not found."));
    ExpectLogsUtf8();
}

// No answer is audited one by one below 339 MB of old audit logs: each is
// counted by application and program. The refused applications' names
// (five a minute in full, the rest counted) are 101 bytes and more, each
// with a two- or three-byte letter across the summary's bound of 100.
TEST_F(AttackAuditFields, ASummaryGivesTheTrueApplicationAndCountAndStaysUtf8) {
    Start("OldAuditLogsRetentionOnSizeMB=256\n");
    if (HasFatalFailure())
        return;
    for (int i = 0; i < 2; ++i) {
        Outcome const served = Ask(m_forged, "AppHash");
        ASSERT_EQ(0, served.status) << served.out;
    }
    std::string const euro = "\xE2\x82\xAC";
    std::string const refusedApp = std::string(98, 'a') + euro + "b";
    for (int i = 0; i < 6; ++i) {
        Outcome const refused = Ask(m_forged, refusedApp);
        ASSERT_NE(0, refused.status) << refused.out;
    }
    // The stop writes the minute's summaries.
    EXPECT_EQ(0, m_road->Stop()) << m_road->Output();

    std::string const audit = m_road->Log("KWDAudit.log");
    std::vector<std::string> const served = LinesHolding(audit, "008I ");
    ASSERT_EQ(1u, served.size()) << audit;
    std::string const pairs = served[0].substr(served[0].find("by application and program: ") + 28);
    auto const fields = Fields(pairs);
    ASSERT_EQ(2u, fields.size()) << served[0];
    EXPECT_EQ("AppHash", fields[0].second);
    EXPECT_EQ(m_forged, fields[1].second);
    // The count after the program's field, and nothing after it.
    std::size_t const end = pairs.rfind("]: ");
    ASSERT_NE(std::string::npos, end) << served[0];
    EXPECT_EQ("2", pairs.substr(end + 3)) << served[0];

    std::vector<std::string> const refusals = LinesHolding(audit, "007W ");
    ASSERT_EQ(1u, refusals.size()) << audit;
    // The name cut before the euro sign, and the cut marked with the whole
    // name's length and digest.
    EXPECT_THAT(refusals[0], HasSubstr("[" + std::string(98, 'a') +
                                       "...(cut from 102 bytes, SHA-256 a884415fa0dfe312)] ["))
        << refusals[0];
    EXPECT_THAT(refusals[0], ::testing::EndsWith("]: 1"));
    for (char const* log : {"KWDAudit.log", "KWDConsole.log"})
        EXPECT_THAT(m_road->Log(log), HasSubstr(std::string(98, 'a') + "...(cut from 102 bytes"))
            << log;
    ExpectLogsUtf8();
}

}  // namespace
