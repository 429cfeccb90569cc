// The caller's text of the audit records: the facts established, in their
// order, each value shown as a log line may show it, and "not established"
// where there are none.

#include "Keyward/KWDCaller.h"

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
         "Caller: OS user [a?b], program [/tmp/p?[2J?], script [s??]"},
        {CallerOf(7u, "", 9, "/opt/\xe2\x80\xae\xc3\xa9", "", false),
         "Caller: uid [7], pid [9], program [/opt/?\xc3\xa9]"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(c.caller.Text(), c.expected);
}

}  // namespace
