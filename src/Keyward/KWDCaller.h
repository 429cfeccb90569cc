#pragma once
// Who asked for a request, as the daemon established it, for the audit
// records: the uid of the connection's client end as the accept loop took
// it from the kernel's socket table (the uid the pool's shares count) and
// its login name, and, once the caller check identified it, the calling
// process (for the command-line client the shell whose script asked), the
// kernel's path of its image and the script its trusted shell runs where a
// check found one counting. Nothing here comes from what the client sent.
//
// A fact that was not established is left out of the text (a uid without a
// login name, a process never identified, a caller that is no shell's
// script); with none at all the text says so.

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>

class CKWDAuthDescriptors;

struct KWDCaller {
    std::optional<uid_t> uid;
    std::string user;     // the uid's login name; empty when the user database has none
    int pid = -1;         // -1: no process identified
    std::string program;  // empty: not read
    std::string script;   // empty: none counted
    bool scriptNamedByMemory = false;  // only the shell's own memory named it

    // "Caller: OS user [root], uid [0], pid [42], program [/usr/bin/bash],
    // script [/opt/app/run.sh]" (with " named by the process's own memory"
    // after it where no record of the shell's exec held it), the name and
    // each path as a field (KWDAuditField: a path holding "], script [" can
    // name no script), the name cut at kUserKept bytes of that form and each
    // path at kFactKept (a path of PATH_MAX with no byte escaped is whole),
    // so that the facts after a path whose every byte is escaped still stand
    // within the record's bound of them (kCallerFactsKept); "Caller: not
    // established" when nothing is known.
    static constexpr std::size_t kUserKept = 128;
    static constexpr std::size_t kFactKept = 4096;
    std::string Text() const;
};

// The uid of the connection on `socket` that this thread serves (and its
// name, as the user database gave it within the last 10 seconds: a rename
// shows in the audit lines that late); nothing when the thread serves no
// connection of that socket or its client end was not found in the
// kernel's table.
KWDCaller KWDConnectionCaller(int socket);
// KWDConnectionCaller of the descriptors' socket with what the check found
// of the calling process: its pid, its image's path (read now from the
// image the request opened, left out when it cannot be read) and its
// script. Never fails.
KWDCaller KWDEstablishedCaller(CKWDAuthDescriptors& descriptors);
