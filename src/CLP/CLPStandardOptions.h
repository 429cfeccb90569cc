// The two long options every program of this system answers the same way,
// before (and in place of) its own parsing:
//   --help     the program's usage on standard output;
//   --version  "<program> version 9.80.0.94 (commit <commit>)" on standard
//              output, <commit> the first 12 digits of the commit the build
//              was made from ("unknown" outside a git checkout);
// each ends the program with exit status 0, or, where standard output did not
// take the answer (a full disk), with the program's failure status after a
// message on standard error. They are recognised as the first argument only,
// written exactly so: a later "--help" may be the value of an option or a
// word of the command a program runs for its user. The program's own options
// ("-?" among them) and their exit statuses stay as they are.
// Stateless apart from the standard streams; callable from any thread.
#pragma once

// The version of this system, as its programs and the daemon's start line
// report it.
inline constexpr int CLP_VERSION_PARTS[4] = {9, 80, 0, 94};

enum : int {
    CLP_STANDARD_NONE = 0,
    CLP_STANDARD_HELP = 1,     // "--help"
    CLP_STANDARD_VERSION = 2,  // "--version"
};

// What CLPAnswerStandardOption gives when the first argument is neither.
inline constexpr int CLP_NOT_ANSWERED = -1;

// Which of the two the first argument is (CLP_STANDARD_NONE without one).
int CLPFindStandardOption(int argc, const char* const* argv);

// "<program> version <the version> (commit <commit>)" and a line feed on
// standard output.
void CLPPrintVersion(const char* program);

// The line by which a program's --help names its manual page `page`
// ("keyward(8)"), on standard output after the help: the page lists every
// option and the messages the program gives.
void CLPPrintManualPage(const char* page);

// Holds what is printed on standard output until CLPFinishStandardOutput
// (up to 64 KiB), so that a write that fails there tells why. Called before
// anything else is done with standard output.
void CLPHoldStandardOutput();

// fflush(stdout) for the programs' and the parsers' printers: a flush that
// fails keeps its reason for CLPFinishStandardOutput. The result is
// fflush's.
int CLPFlushStandardOutput();

// The exit status of a program that has written `what` ("help",
// "version") to standard output: 0 once standard output took it all
// (flushed), else `failure` (1 to 255) after "<program>: the <what> could
// not be written to standard output (<reason>)" on standard error.
int CLPFinishStandardOutput(const char* program, const char* what, int failure);

// Answers the first argument when it is one of the two: for "--help" calls
// usage(data), which prints the program's usage on standard output; for
// "--version" prints the version line. The result is the exit status the
// program ends with (CLPFinishStandardOutput: 0, or `failure`), or
// CLP_NOT_ANSWERED when the first argument is neither, and nothing is
// printed.
int CLPAnswerStandardOption(int argc, const char* const* argv, const char* program,
                            void (*usage)(void* data), void* data, int failure);
