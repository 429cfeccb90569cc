// The caller's text of the audit records: the facts established, in their
// order, each value as a field of the line (shown as a log line may show
// it, its delimiters escaped), and "not established" where there are none.

#include "Keyward/KWDCaller.h"
#include "Keyward/KWDAuditWriter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

KWDCaller CallerOf(std::optional<uid_t> uid, std::string user, int pid, std::string program,
                   std::string script, bool byMemory) {
    KWDCaller caller;
    caller.uid = uid;
    caller.user = std::move(user);
    caller.pid = pid;
    caller.program = std::move(program);
    caller.script = std::move(script);
    caller.scriptNamedByMemory = byMemory;
    return caller;
}

TEST(KWDCallerText, FactsInOrderEachShownAndNoneSaysSo) {
    struct {
        KWDCaller caller;
        char const* expected;
    } const cases[] = {
        {CallerOf(std::nullopt, "", -1, "", "", false), "Caller: not established"},
        {CallerOf(std::nullopt, "", -1, "", "", true), "Caller: not established"},
        {CallerOf(0u, "", -1, "", "", false), "Caller: uid [0]"},
        {CallerOf(4294967294u, "nobody", 0, "", "", false),
         "Caller: OS user [nobody], uid [4294967294]"},
        {CallerOf(1000u, "app", 42, "/usr/bin/bash", "/opt/app/run.sh", false),
         "Caller: OS user [app], uid [1000], pid [42], program [/usr/bin/bash], script "
         "[/opt/app/run.sh]"},
        {CallerOf(1000u, "app", 42, "/usr/bin/bash", "/opt/app/run.sh", true),
         "Caller: OS user [app], uid [1000], pid [42], program [/usr/bin/bash], script "
         "[/opt/app/run.sh] named by the process's own memory"},
        {CallerOf(std::nullopt, "", 2147483647, "/bin/x", "", true),
         "Caller: pid [2147483647], program [/bin/x]"},
        {CallerOf(std::nullopt, "a\nb", -1, "/tmp/p\x1b[2J\r", "s\x7f\xc2\x9b", false),
         "Caller: OS user [a?b], program [/tmp/p?\\[2J?], script [s??]"},
        // A path that would close its field and open one of its own.
        {CallerOf(7u, "", 9, "/tmp/x], script [/opt/forged.sh", "", false),
         "Caller: uid [7], pid [9], program [/tmp/x\\], script \\[/opt/forged.sh]"},
        {CallerOf(7u, "", 9, "/tmp/a\\(b)\xff", "/s]", false),
         "Caller: uid [7], pid [9], program [/tmp/a\\\\\\(b\\)\\xff], script [/s\\]]"},
        {CallerOf(7u, "", 9, "/opt/\xe2\x80\xae\xc3\xa9", "", false),
         "Caller: uid [7], pid [9], program [/opt/?\xc3\xa9]"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(c.caller.Text(), c.expected);
}

// A path whose every byte is escaped is cut at its bound, marked, and the
// script after it stands whole within the record's bound of the facts.
TEST(KWDCallerText, APathOfEscapesIsCutAtItsBoundAndTheFactsAfterItStand) {
    std::string const text =
        CallerOf(7u, "", 9, std::string(4000, ']'), std::string(4000, 'b'), false).Text();
    std::string escaped;
    for (int i = 0; i < 2048; ++i)
        escaped += "\\]";
    EXPECT_EQ("Caller: uid [7], pid [9], program [" + escaped +
                  "...(cut from 4000 bytes, SHA-256 6ecd04be5e41d015)], script [" +
                  std::string(4000, 'b') + "]",
              text);
    EXPECT_LE(text.size(), kCallerFactsKept);
}

}  // namespace
