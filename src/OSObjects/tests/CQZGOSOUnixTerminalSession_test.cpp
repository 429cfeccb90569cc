#include "OSObjects/CQZGOSOUnixTerminal.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <utmp.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "OSObjects/tests/OSOTestSupport.h"

namespace {

utmp Record(short type, char const* line, char const* host) {
    utmp r{};
    r.ut_type = type;
    std::strncpy(r.ut_line, line, sizeof r.ut_line);
    std::strncpy(r.ut_host, host, sizeof r.ut_host);
    return r;
}

std::string WriteRecords(OSOTempDir const& dir, std::vector<utmp> const& records,
                         size_t extra = 0) {
    std::string const path = dir.File("utmp");
    FILE* file = std::fopen(path.c_str(), "w");
    std::fwrite(records.data(), sizeof(utmp), records.size(), file);
    for (size_t i = 0; i < extra; ++i)
        std::fputc('x', file);
    std::fclose(file);
    return path;
}

TEST(CQZGOSOUnixTerminalSessionTest, SourceAddressOfALoginSession) {
    OSOTempDir dir;
    std::string const path = WriteRecords(
        dir,
        {Record(DEAD_PROCESS, "pts/3", "198.51.100.9"), Record(USER_PROCESS, "pts/3", "10.1.2.3:0"),
         Record(USER_PROCESS, "pts/4", "2001:db8::7"), Record(USER_PROCESS, "pts/5", "")},
        100);  // a partial record at the end is not counted
    utmp* table = nullptr;
    EXPECT_EQ(CQZGOSOUnixTerminal::utmpRead(path.c_str(), &table), 4);
    std::free(table);
    struct Case {
        char const* terminal;
        char const* address;
    } const cases[] = {
        {"/dev/pts/3", "10.1.2.3"},     // the user's record, its display cut
        {"/dev/pts/4", "2001:db8::7"},  // IPv6 keeps its colons
        {"/dev/pts/5", ""},             // a local login: the empty address
    };
    for (Case const& c : cases)
        EXPECT_STREQ(CQZGOSOUnixTerminal::GetSourceIP(c.terminal, path.c_str()).GetValue().Cstr(),
                     c.address)
            << c.terminal;
}

TEST(CQZGOSOUnixTerminalSessionTest, BadNamesAndMissingSessionsAreRefused) {
    OSOTempDir dir;
    std::string const path = WriteRecords(dir, {Record(USER_PROCESS, "pts/3", "10.1.2.3")});
    struct Case {
        char const* terminal;
        int code;
        char const* message;
    } const cases[] = {
        {nullptr, 1, "QZSCU110E Invalid terminal name was given []."},
        {"/dev", 2, "QZSCU110E Invalid terminal name was given [/dev]."},
        {"/tmp/pts/3", 3, "QZSCU110E Invalid terminal name was given [/tmp/pts/3]."},
        {"/dev/pts/9", 4, "QZSCU111E Terminal name [pts/9] was not found in system file."},
    };
    for (Case const& c : cases) {
        auto const e = OSOThrown<UnixTerminalUtilsException>(
            [&] { CQZGOSOUnixTerminal::GetSourceIP(c.terminal, path.c_str()); });
        EXPECT_EQ(e.GetMessage(), c.message);
        EXPECT_EQ(e.GetCodeEx(), c.code);
    }
    std::string const empty = dir.File("empty");
    close(open(empty.c_str(), O_WRONLY | O_CREAT, 0600));
    OSOThrown<UnixTerminalUtilsException>(
        [&] { CQZGOSOUnixTerminal::GetSourceIP("/dev/pts/3", empty.c_str()); });
    OSOThrown<UnixTerminalUtilsIOErrException>(
        [&] { CQZGOSOUnixTerminal::GetSourceIP("/dev/pts/3", dir.File("none").c_str()); });
}

}  // namespace
