#pragma once
// The front end's session helpers: a new session identifier, the log set-up
// of a run, the command's full path, the redirection mask of the standard
// streams, and the trace record of the front end's own code.
//
// Logging is set up only when the debug option ("d") contains "1": then the
// file <lf>/<session id>.log is made (mode 0600: it names the commands the
// user runs as another account) and the front end's, the provider
// protocol's and the privileged-command client's loggers all write to it,
// the protocol's without its trace records (they hold the messages' elements
// as sent: the command's arguments and the environment's values). The
// command is named with its argument count only.
// Otherwise nothing is written anywhere.
//
// Failure: InitLogs and CreateLogFile raise CDAXSUInitializationException
// (015E, 013E); SetCommandFullPath passes the path search's
// CRUXInternalException on. Main thread only.

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGUnixFSFileName.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"

class CQZGLogMessageInfo;
class CQZGLogger;

// The log file writer; null until the log set-up made it; never released.
extern CQZGLogger* g_pLogger;

// Bits of the redirection mask: a standard stream that is not a terminal.
constexpr int DAXSU_STDIN_REDIRECTED = 1;
constexpr int DAXSU_STDOUT_REDIRECTED = 2;
constexpr int DAXSU_STDERR_REDIRECTED = 4;

// The application category the log file is registered under.
constexpr unsigned long DAXSU_LOG_CATEGORY = 0x100;

MuscleString GenerateUUID();
void SetCommandFullPath();
int GetRedirectionOptions();
void InitLogs(CQZGUnixFSFileName const& fileName);
void CreateLogFile(CQZGUnixFSFileName const& folder, CQZGUnixFSFileName const& fileName);
void InitComponentLoggers();
void LogWrite(CQZGLogMessageInfo& record);

// One trace record of the front end (CDAXSULogger, LOG_CATEGORY_TRACE,
// source "STATIC" in "DAXSu/DAXSu/main" at `line`).
void DAXSULogTrace(int line, char const* format, ...) __attribute__((format(printf, 2, 3)));
