#pragma once
// The program entry of the daemon `keyward`, as functions so that its tests
// can run them: the command line (-mode SERVICE|CONSOLE, -conffolder; or
// -check anywhere on the line in place of -mode, the configuration check,
// whose -conffolder must have its value), the engine identity
// and the init, run and stop callbacks that main hands to the daemon helper
// (SERVICE) or calls itself (CONSOLE).
//
// Exit statuses of `keyward`: 0 after the usage line, after a run that
// ended normally and after a check that found the files a start reads in
// order; 99 for a command line that cannot be parsed, a bad mode, a failed
// start-up, in both modes (the starting command must see a failure), and a
// check that found what would stop a start. A failed start's 037E line is
// followed on standard error by what to do, where a step noted it
// (CKWDKeyward::StartRemedies).

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGUnixFSFileName.h"

class QZProviderEngineId;
struct QZZELHandlerFactories;

struct KWDCommandLineArgs {
    bool showUsage = false;
    bool serviceMode = false;
    bool check = false;             // -check: the configuration check
    CQZGUnixFSFileName confFolder;  // empty when not given
};

namespace kwdentry {
inline constexpr char kDefaultConfFolder[] = "/etc/opt/TOLXzel/conf";
inline constexpr char kBinFolder[] = "/opt/TOLXzel/bin";
inline constexpr char kBasicFileName[] = "basic_keyward.conf";
inline constexpr char kComponentCode[] = "KWD";
inline constexpr char kEngineName[] = "Keyward";
inline constexpr char kProductName[] = "Tolvex ZEL";
inline constexpr char kServiceName[] = "Tolvex Keyward";
inline constexpr char kUsage[] = "Use: keyward -mode {SERVICE, CONSOLE}\n";
inline constexpr int kFailureStatus = 99;
// Where a SERVICE start leaves the daemon's process id for the service
// manager (the unit's PIDFile=).
inline constexpr char kPidFile[] = "/run/keyward.pid";
// Where a SERVICE start tells the command guard that it confirms lays
// (KWDGuardLayHandler.h), and at which port.
inline constexpr char kGuardLayMarker[] = "/run/keyward.guard";
// The lock a SERVICE start holds for its life (CKWDKeyward::HoldServiceLock):
// one service at a time owns the pid file and the marker.
inline constexpr char kServiceLock[] = "/run/keyward.lock";
}  // namespace kwdentry

// Fills the record; throws CKWDKeywardBadArgumentsException with
// "121E Failed to parse command (%s)".
void KWDParseCommandLine(int argc, char const* const* argv, KWDCommandLineArgs& args);
void KWDInitEngineId(KWDCommandLineArgs const& args, QZProviderEngineId& engineId);
// Hands the daemon object its controllers: the ZEL controller, then the
// provider's own (object types, maintenance requests, the guard's lay
// question).
void KWDRegisterControllers();
// The factories of the password request handlers, of the background refresh
// job and of the investigator's set-up, as the program hands them to the
// ZEL controller.
QZZELHandlerFactories KWDHandlerFactories();
// What the program installs before its entry runs: the configuration layer
// (as the daemon's configuration and as the configuration's view of the
// daemon), the authentication settings and log, and the factories of the
// password request handlers and of the investigator's set-up. The objects
// live until the process ends.
void KWDInstallDaemonWiring();
int KWDInitProvider();
// The configuration check (-check): the basic file, the credential file, the
// Vault file and the main parameters file's local copy read as a start reads
// them, through the start's own checks of its files (read-only: what a start
// would make is named, and run by another user than root the checks that
// only root makes are named as not made); nothing connected to, nothing
// written. Prints what it found on standard output and gives 0, or prints
// the message the start would give on standard error and gives 99.
int KWDCheckConfiguration();
int KWDRunProvider();
int KWDStopProvider();
// A SERVICE start: the daemon's process id and a line end in the pid file
// (mode 0644, replaced whole), written by the daemon itself once it listens,
// so before the starting process ends; a pid file that cannot be written is
// a console warning and the start goes on. The removal takes the file away
// only while it holds this process's id (a later start may own it); it runs
// when the daemon ends and when its start fails after the file was written.
void KWDWritePidFile(char const* path);
void KWDRemovePidFile(char const* path);
// Beside it, at the same moments, the command guard's marker: the port and a
// line end, written where the kernel's walk of filter chains loads
// (QZFilterChain), removed where it does not, and removed when the daemon
// ends only while it names `port`. One that cannot be written is a console
// warning (387W), and the start goes on.
void KWDWriteGuardLayMarker(char const* path, int port);
void KWDRemoveGuardLayMarker(char const* path, int port);
// main's body: the exit status. A SERVICE start makes a relative
// -conffolder absolute, then runs from "/".
int KWDMain(int argc, char const* const* argv);
