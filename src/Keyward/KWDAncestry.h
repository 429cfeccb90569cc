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
// lost, a program started before the daemon). One road is left for a
// client whose fork no record can hold, since it came before the daemon
// followed the events (a script that forked the client while no daemon ran,
// during a restart): the kernel's own count of each task's execs, read by
// the walk of the client's table at the last look at the client
// (QZCallerWalks::Lineage, KWDConfirmLineage), tells whether its parent ran
// no other program since it forked it. It is taken only where the parent
// cannot have adopted the client instead (no child subreaper, none above
// it, not the init of its pid namespace) and where the kernel's walk is
// there; everywhere else such a client is refused. The facts are read between a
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

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QZCallerFacts/CKWDAuthExceptionBase.h"
#include "QZCallerFacts/QZCallerWalks.h"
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
// (QZProcessEvents::Look), and the parent the kernel told with the pin's
// uids where it told one (CQZGOSOProcessPin::ToldParentPid); every other
// look reads the parent anew.
// `byLineage` (when given, with `pinned` the pin of `child`): the parent may
// count by the kernel's counts alone where the fork of `child` came before
// the record (QZProcessEvents::ForkedBeforeRecord), and the kernel's walk
// is loaded; it is told whether it does, and then the one who asked must
// hold the last look at `child` to it (KWDConfirmLineage).
int KWDCountedParent(int child, std::string& reason, bool* lost = nullptr,
                     CQZGOSOProcessPin const* pinned = nullptr,
                     QZProcessEvents::Look look = QZProcessEvents::Look::kEveryEvent,
                     bool* byLineage = nullptr);
// KWDCountedParent, raising CKWDKeywardParentNotCounted with the reason
// (CKWDKeywardProcessEventsLost where events were lost).
int KWDRequireCountedParent(int child, CQZGOSOProcessPin const* pinned = nullptr,
                            bool* byLineage = nullptr);
// After a parent's facts are read: CKWDKeywardParentNotCounted unless
// `parent` is in the daemon's user namespace (where it cannot have set its
// image and command line itself), is still `child`'s parent, still counts
// and its program is in place (not being started, nor held by a tracer
// where an exec may wait); CKWDKeywardProcessEventsLost where events were
// lost meanwhile. `byLineage`: the first look counted it by the kernel's
// counts; one that now does so and did not then is refused (the record
// no longer holds the fork it counted by).
void KWDConfirmCountedParent(int child, int parent, CQZGOSOProcessPin const* pinned = nullptr,
                             bool byLineage = false);
// The last look at a client whose parent counted by the kernel's counts:
// CKWDKeywardParentNotCounted, naming the reason, unless the walk of its
// table at that look told its lineage (`lineage`), with `parent` its
// parent then, which ran no other program since it forked the client and
// can have adopted no process (no child subreaper, none above it, not the
// init of its pid namespace).
void KWDConfirmLineage(int child, int parent, std::optional<QZCallerWalks::Lineage> const& lineage);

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
