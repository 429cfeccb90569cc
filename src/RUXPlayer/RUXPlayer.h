#pragma once
// tapewind: replays a recording file on the user's terminal with the delays
// it was recorded with.
//
//   tapewind -recordingfile <file> [-skipdelays] [-showoutput] [-logsfolder <folder>]
//
// It restores the recorded terminal's properties from the header (only when
// they are in range), turns echo and canonical input off so that a key press
// cuts a delay short, plays terminal output and commands (standard output
// and error too with -showoutput; restricted-shell commands never), and on
// SIGINT, SIGQUIT or SIGTERM stops before the next record. The user's
// terminal is put back on every way out.
//
// What a recording may send to the terminal is filtered (CRUXOutputFilter):
// text, cursor movement, erasing and colours pass; strings (window titles,
// the clipboard), requests that make the terminal answer and mode switches
// are removed, whatever introduces them. An encrypted recording is decrypted with the key of its
// session (the file's name and the installation secret), never shown as cipher text.
//
// The log folder is never reached through a link; run by root, or where the
// folder that holds it is not the user's own, its whole path must pass the
// trusted-path rule (XIsTrustedPath), else 021E names it.
//
// Exit codes: 0 after a run (a stop by signal included) and after "-?";
// 1 after an error: bad arguments, a file that cannot be opened, a file
// without a valid header, a corrupt or cut record, a record that cannot be
// decrypted, a terminal error.

#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGUnixFSFileName.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"
#include "OSObjects/CQZGOSOUnixTerminal.h"
#include "RUXPlayer/CRUXOutputFilter.h"

class CQZGLogMessageInfo;
class CQZGLogger;

struct SRUXPlayerOptions {
    bool usage = false;
    CQZGUnixFSFileName recordingFile;
    CQZGUnixFSFileName logsFolder;
    bool skipDelays = false;
    bool showOutput = false;
};

// "Use: tapewind -recordingfile <filename>  [-skipdelays] [-showoutput]"
extern char const RUXPLAYER_USAGE[];

// Set by sigHandler, read by the play loop before every record.
extern volatile unsigned char stopped;
// The player's log writer; null until SetupPlayerLog made it.
extern CQZGLogger* g_pLogger;

// Raises CRUXRecorderPlayerBadArgumentsException (022E) for a parse error.
void ParseArguments(int argc, char const* const* argv, SRUXPlayerOptions& options);
void SetupPlayerLog(CQZGUnixFSFileName const& folder, CQZGUnixFSFileName const& fileName);
void sigHandler(int signal);
// The recording library's write callback: drops every record.
void LogWrite(CQZGLogMessageInfo& record);
// Whether serialised terminal properties hold only values a terminal takes:
// four flag words, the count 32, 32 control characters of one byte, rows and
// columns up to 10000 and the pixel sizes up to 65535, all decimal.
bool IsValidTerminalProperties(std::string const& text);

// The user's terminal: its attributes saved at start and put back once, by
// Restore or at the latest by the destructor.
class TerminalHandler : public CQZGOSOUnixTerminal {
public:
    TerminalHandler() = default;
    ~TerminalHandler() override;

    void Save();
    void Restore();

private:
    termios m_saved{};
    bool m_bSaved = false;
    bool m_bRestored = false;
};

// The whole program; returns the exit code.
int RunPlayer(int argc, char const* const* argv);
