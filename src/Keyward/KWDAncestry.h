#pragma once
// The processes above a request's caller whose facts the authentication
// reads (the command-line client's shell, and the level above it), and the
// command-line client itself.
//
// A parent's facts (its program, its script, its user) count only when its
// program was in place before the child was forked from it, as the daemon's
// record of process events tells (QZProcessEvents::Daemon()). A shell that
// forks the client and then runs another program in its own place (a set-uid
// program, another script) is not believed; neither is an orphan's new
// parent, nor a parent the events cannot tell about (no connector, events
// lost, a program started before the daemon). The facts are read between a
// first look and a second one that confirms the same parent still counts;
// the second also refuses a parent whose program is still being started or
// that a tracer holds (the events tell of an exec only once it is done and
// a tracer has seen it, while its image and name change before).
//
// The command-line client is the installed `qorlincmd`: the running image is
// the same file (device and inode) as the `qorlincmd` beside the running
// daemon's executable, or as the one the daemon's basic file names
// (KWDSetInstalledClientPath). Any other program that sends a command-line
// request is refused: its parent could be any process it chose to run under.
//
// Free functions, safe on several threads.

#include <string>
#include <utility>
#include <vector>

#include "QZCallerFacts/CKWDAuthExceptionBase.h"
#include "QZCallerFacts/QZProcessEvents.h"

class CQZGOSOProcessPin;

KWD_DECLARE_AUTH_EXCEPTION(CKWDKeywardParentNotCounted);
// The parent's facts cannot be told because process events were lost while
// the caller ran (the connector's queue overflowed): "335E ...", no
// authentication failure (the caller may ask again).
KWD_DECLARE_AUTH_EXCEPTION(CKWDKeywardProcessEventsLost);
KWD_DECLARE_AUTH_EXCEPTION(CKWDKeywardNotInstalledClient);

class CQZGException;

// The reason given when a fact of process `pid` cannot be read: "the <fact>
// of process [<pid>] cannot be read: " and the error's message.
std::string KWDUnreadableFact(char const* fact, int pid, CQZGException const& error);

// The parent of `child` when its facts count for `child`; -1, with the
// reason, otherwise (and when the parent cannot be read); `lost` (when
// given) tells that they cannot be told because events were lost. `pinned`
// (when given) is a pin the caller holds: the parent of its process is read
// through it (CQZGOSOProcessPin::ParentPid) when it is `child`. `look`: a
// first look whose counting parent KWDConfirmCountedParent confirms once its
// facts are read may take the records of process events as they stand
// (QZProcessEvents::Look).
int KWDCountedParent(int child, std::string& reason, bool* lost = nullptr,
                     CQZGOSOProcessPin const* pinned = nullptr,
                     QZProcessEvents::Look look = QZProcessEvents::Look::kEveryEvent);
// KWDCountedParent, raising CKWDKeywardParentNotCounted with the reason
// (CKWDKeywardProcessEventsLost where events were lost).
int KWDRequireCountedParent(int child, CQZGOSOProcessPin const* pinned = nullptr);
// After a parent's facts are read: CKWDKeywardParentNotCounted unless
// `parent` is in the daemon's user namespace (where it cannot have set its
// image and command line itself), is still `child`'s parent, still counts
// and its program is in place (not being started, nor held by a tracer
// where an exec may wait); CKWDKeywardProcessEventsLost where events were
// lost meanwhile.
void KWDConfirmCountedParent(int child, int parent, CQZGOSOProcessPin const* pinned = nullptr);

// The shell of the script that `process` belongs to: `process` itself, or,
// for a subshell of the script (forked and never run anew, as a command
// substitution is), the process it was forked from, as long as that one
// counts (each step is added to `steps`, child first, for the confirmation).
int KWDScriptShellOf(int process, std::vector<std::pair<int, int>>& steps);

// CKWDKeywardNotInstalledClient unless process `pid` runs the installed
// command-line client.
void KWDRequireInstalledClient(int pid);
// A further installed client (empty: none but the one beside the daemon).
void KWDSetInstalledClientPath(std::string const& path);
