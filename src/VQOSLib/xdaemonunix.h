// Daemon start of the OS layer.
//
// XRunAsDaemon turns the calling program into a daemon whose starting command
// learns the result of its initialisation: the starting process ends with exit
// code 0 when initialise returned 0 and with 99 otherwise (including a child
// that ended without answering). The daemon child runs `run` only after
// initialise returned 0; for any other result it ends with 99 itself, so a
// failure reported to the starting command never leaves a daemon behind.
// Failures of the start are written to the system log as "OWBDAE" records
// (identity "Morvane", daemon facility, error level). The daemon child keeps
// the starting command's standard error while `initialise` runs (what the
// start says of its failure reaches whoever started it) and leads it to
// /dev/null after.
//
// Both starts must be called by root (effective or real user id 0); anyone else
// gets the OWBDAE01S line on standard output and exit code 99. A failure before
// the fork returns 99 in the starting process. After the fork the starting
// process ends inside the call; the daemon child returns 0 after its work, or
// 99 when a step of its own start failed (the caller should then end it).
// Call them before any thread is started.
#pragma once

using XDaemonInitFn = int (*)();
using XDaemonRunFn = void (*)();
using XDaemonStopFn = void (*)();

// `displayName` and `stop` are accepted and not used here.
int XRunAsDaemon(const char* displayName, XDaemonInitFn initialise, XDaemonRunFn run,
                 XDaemonStopFn stop);
// The same start for callers whose run and stop callbacks return a result (the
// daemon's entry hands its init, run and stop functions over as they are).
// The run callback's result is not used; `stop` is accepted and not called.
using XDaemonRunResultFn = int (*)();
using XDaemonStopResultFn = int (*)();
int XRunDaemon(const char* serviceName, XDaemonInitFn initialise, XDaemonRunResultFn run,
               XDaemonStopResultFn stop);
// The same start without the fork, for a daemon whose service manager
// watches the process it started (a unit of Type=notify): the calling
// process is the daemon. Root only, as above; the start's signals ignored;
// standard input leads to /dev/null, standard output and error stay. 99 when
// initialise gave anything but 0 (run is then not called), else 0 after run.
int XRunInForeground(XDaemonInitFn initialise, XDaemonRunResultFn run);
// Detaches without handshake: the starting process ends with 0 at once; the
// child closes descriptors 3 to 16383, runs `main` and returns 0.
int XDetachAsDaemon(const char* displayName, XDaemonRunFn main, void* unused1, void* unused2);
int XDetachAsDaemonEx(void* unused1, void* unused2, XDaemonRunFn main);
int XDetachAsDaemonSimple(void* unused, XDaemonRunFn main);
