/*
 * Builds a run request and a list request in forked children and checks what they carry, then
 * tests the environment filter on its own. InChild gives a body a new session and a private
 * temporary folder; the body writes labelled lines to a report that the parent reads after the
 * child has ended. Inside a body the order is Parse, InitRequestManager, for a run request
 * CreateControlPipeAndTerminal, and then the request's creation. The assertions stay in the
 * parent, because a failure recorded in the child would be lost with it.
 */
#include "DAXSu/DAXSURequest.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "DAXSu/CDAXSULogger.h"
#include "DAXSu/CDAXSUParms.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGException.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogMessageInfo.h"

namespace {

// Runs `body` in a child on a pseudo-terminal of the test's own (or with
// no terminal at all); what it writes to `report` comes back.
std::string InChild(bool withTerminal, std::function<void(std::ostream&)> body) {
    char folder[] = "/tmp/daxsureq-XXXXXX";
    std::string const base = mkdtemp(folder);
    std::string const report = base + "/report";
    pid_t const pid = fork();
    if (pid == 0) {
        // The new session has no controlling terminal. The branch below gives it the slave;
        // without that branch the body runs with none.
        setsid();
        if (withTerminal) {
            int master = -1;
            int slave = -1;
            // The master stays open until the child exits, since closing it would hang up the
            // terminal under the body.
            openpty(&master, &slave, nullptr, nullptr, nullptr);
            ioctl(slave, TIOCSCTTY, 0);
            for (int fd = 0; fd < 3; ++fd)
                dup2(slave, fd);
        }
        setenv("ZEL_TEMP_FOLDER", base.c_str(), 1);
        std::ofstream out(report);
        try {
            // An exception becomes a last line in the report, after whatever the body had already
            // written, and so shows in the failure output.
            body(out);
        } catch (CQZGException const& e) {
            out << "exception " << e.GetMessage() << "\n";
        }
        // _exit runs no destructors, so unflushed report lines would be lost without this.
        out.close();
        _exit(0);
    }
    waitpid(pid, nullptr, 0);
    std::ifstream in(report);
    std::stringstream all;
    all << in.rdbuf();
    std::system(("rm -rf " + base).c_str());
    return all.str();
}

void Parse(std::vector<std::string> items) {
    items.insert(items.begin(), "ambrel");
    std::vector<char*> argv;
    for (std::string& item : items)
        argv.push_back(item.data());
    argv.push_back(nullptr);
    CDAXSUParms::ParseParms(static_cast<int>(items.size()), argv.data());
}

// Filled in the child's memory only; the parent's copy stays empty, which is why the lines travel
// back through the report.
std::vector<std::string> g_trace;
void Capture(CQZGLogMessageInfo& record) {
    g_trace.push_back(record.GetLogMessage());
}

TEST(DAXSURequestTest, RunRequestCarriesPathArgumentsOptionsSessionAndABoundedEnvironment) {
    std::string const report = InChild(true, [](std::ostream& out) {
        setenv("LD_PRELOAD", "/tmp/evil.so", 1);
        setenv("PRELOAD_TYPE", "8", 1);
        setenv("RS_PROV_PORT", "1", 1);
        setenv("BASH_ENV", "/tmp/x", 1);
        setenv("IFSX", "kept", 1);
        setenv("KEPT_VARIABLE", "yes", 1);
        // Set up before Parse, so that records from the parsing on are captured and later searched
        // for the secret.
        std::map<unsigned int, unsigned int> map = {{CDAXSULogger::LOG_CATEGORY_TRACE, 8}};
        CDAXSULogger::Instance()->InitLogger(Capture, map, "", "");
        // The first -u names the account; the second stands after id and is the command's
        // argument, as is -pSECRET, which must travel in the request but not appear in the trace.
        Parse({"-E", "-u", "admin", "id", "-u", "-pSECRET"});
        InitRequestManager();
        CreateControlPipeAndTerminal();
        auto request = CreateExecCmdRequest();
        char resolved[PATH_MAX] = {};
        // The request should hold the path with links resolved, so it is compared with realpath's
        // answer and not with /usr/bin/id itself.
        realpath("/usr/bin/id", resolved);
        out << "command " << (std::string(request->GetCommand().Cstr()) == resolved) << "\n";
        for (Stringic const& arg : request->GetCommandArguments())
            out << "arg " << arg.Cstr() << "\n";
        for (auto const& [name, value] : request->GetDaxsuOptionsMap())
            out << "option " << name.Cstr() << "=" << value.Cstr() << "\n";
        for (auto const& [name, value] : request->GetDaxsuInformationMap())
            out << "info " << name.Cstr() << "\n";
        CKWDStringMap const info = request->GetDaxsuInformationMap();
        out << "stdio " << info.at(Stringic("DAXSU_STDIO_OPTIONS")).Cstr() << "\n";
        // One identifier serves twice: as this entry and as the file name of the pipe checked
        // below.
        out << "uuid " << (info.at(Stringic("DAXSU_UUID")) == m_stUUID) << "\n";
        out << "slave "
            << (std::string(info.at(Stringic("DAXSU_SLAVE_NAME")).Cstr()).rfind("/dev/pts/", 0) ==
                0)
            << "\n";
        // Counting the bars checks the layout, 41 separators, whatever the terminal's settings
        // are.
        std::string const props = info.at(Stringic("DAXSU_TERMINAL_PROPERTIES")).Cstr();
        out << "props " << std::count(props.begin(), props.end(), '|') << "\n";
        // Cut at the first equals sign so that only names are compared; an entry without one is
        // written whole.
        for (Stringic const& entry : request->GetEnvironmentVariablesList())
            out << "env "
                << std::string(entry.Cstr()).substr(0, std::string(entry.Cstr()).find('=')) << "\n";
        out << "type " << request->GetRUXRequestType() << "\n";
        struct stat status {};
        std::string const fifo =
            std::string(rmRUXRequestMgr.GetTempFolder().Cstr()) + "/" + m_stUUID.Cstr();
        // Operands of << run left to right since C++17, so lstat has filled status before st_mode
        // is read; octal output turns mode 0600 into 600.
        out << "fifo " << (lstat(fifo.c_str(), &status) == 0 && S_ISFIFO(status.st_mode)) << " "
            << std::oct << (status.st_mode & 0777) << std::dec << "\n";
        for (std::string const& line : g_trace)
            out << "trace " << line << "\n";
        CloseControlPipeAndTerminal();
        out << "fifo after " << (lstat(fifo.c_str(), &status) == 0) << "\n";
    });
    EXPECT_NE(report.find("command 1\n"), std::string::npos) << report;
    EXPECT_NE(report.find("arg -u\narg -pSECRET\n"), std::string::npos) << report;
    EXPECT_NE(report.find("option E=Yes\n"), std::string::npos) << report;
    EXPECT_NE(report.find("option u=admin\n"), std::string::npos) << report;
    EXPECT_NE(report.find("option port=18924\n"), std::string::npos) << report;
    EXPECT_NE(report.find("option t=40\n"), std::string::npos) << report;
    for (char const* key : {"DAXSU_TTY", "DAXSU_UUID", "DAXSU_CURRENT_DIR", "DAXSU_STDIO_OPTIONS",
                            "DAXSU_SLAVE_NAME", "DAXSU_TERMINAL_PROPERTIES"})
        EXPECT_NE(report.find(std::string("info ") + key + "\n"), std::string::npos) << key;
    EXPECT_NE(report.find("stdio 0\n"), std::string::npos) << report;
    EXPECT_NE(report.find("uuid 1\nslave 1\nprops 41\n"), std::string::npos) << report;
    for (char const* withheld : {"env LD_PRELOAD\n", "env PRELOAD_TYPE\n", "env RS_PROV_PORT\n",
                                 "env BASH_ENV\n", "env ZEL_TEMP_FOLDER_NEVER\n"})
        EXPECT_EQ(report.find(withheld), std::string::npos) << withheld;
    EXPECT_NE(report.find("env KEPT_VARIABLE\n"), std::string::npos) << report;
    EXPECT_NE(report.find("env IFSX\n"), std::string::npos) << report;  // names match exactly
    EXPECT_NE(report.find("type 1\n"), std::string::npos) << report;
    EXPECT_NE(report.find("fifo 1 600\n"), std::string::npos) << report;
    // The trace gives the number of arguments, 2 for -u and -pSECRET, and not the words
    // themselves.
    EXPECT_NE(
        report.find("trace 023I Creating execute command request. Command: id, 2 argument(s)"),
        std::string::npos)
        << report;
    EXPECT_EQ(report.find("trace 023I Creating execute command request. Command: id -u"),
              std::string::npos);
    // The report rightly holds SECRET in an arg line, so the search starts at the first trace
    // line, which comes later.
    size_t const trace = report.find("trace ");
    ASSERT_NE(trace, std::string::npos);
    EXPECT_EQ(report.find("SECRET", trace), std::string::npos) << "argument in the trace";
    EXPECT_NE(report.find("fifo after 0\n"), std::string::npos) << report;
}

TEST(DAXSURequestTest, ListRequestCarriesNoEnvironmentAndMakesNoPipe) {
    std::string const report = InChild(false, [](std::ostream& out) {
        // Losing the controlling terminal does not change inherited descriptors, which may still
        // point at a terminal, so all three go to /dev/null.
        int const null = open("/dev/null", O_RDWR);
        for (int fd = 0; fd < 3; ++fd)
            dup2(null, fd);
        Parse({"-l"});
        InitRequestManager();
        auto request = CreateListACLsRequest();
        out << "command [" << request->GetCommand().Cstr() << "]\n";
        out << "env " << request->GetEnvironmentVariablesList().size() << "\n";
        out << "info " << request->GetDaxsuInformationMap().size() << "\n";
        out << "tty " << request->GetDaxsuInformationMap().at(Stringic("DAXSU_TTY")).Cstr() << "\n";
        out << "type " << request->GetRUXRequestType() << "\n";
        struct stat status {};
        std::string const fifo =
            std::string(rmRUXRequestMgr.GetTempFolder().Cstr()) + "/" + m_stUUID.Cstr();
        out << "fifo " << (lstat(fifo.c_str(), &status) == 0) << "\n";
    });
    // Comparing the whole report also fails on an exception line or any other extra one.
    EXPECT_EQ(report, "command []\nenv 0\ninfo 3\ntty tty_unknown\ntype 3\nfifo 0\n");
}

TEST(DAXSURequestTest, WithheldNamesMatchExactlyOrByTheirPrefix) {
    // LD_AUDIT is withheld by its prefix, but only at the start and with the underscore: OLD_PWD
    // and LD pass. Whole names such as IFS must match to the end, so IFS2 passes.
    struct Case {
        char const* name;
        bool withheld;
    } const cases[] = {
        {"LD_PRELOAD", true},
        {"LD_AUDIT", true},
        {"PRELOAD_TYPE", true},
        {"RS_PROV_PORT", true},
        {"IFS", true},
        {"PYTHONPATH", true},
        {"IFS2", false},
        {"HOME", false},
        {"OLD_PWD", false},
        {"PATH", false},
        {"RS_PROV_PORTX", false},
        {"LD", false},
    };
    for (Case const& c : cases)
        EXPECT_EQ(IsWithheldEnvironmentVariable(c.name, std::strlen(c.name)), c.withheld) << c.name;
}

}  // namespace
