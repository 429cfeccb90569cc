// The two long options every program of this system answers the same way,
// before (and in place of) its own parsing:
//   --help     the program's usage on standard output;
//   --version  "<program> version 9.80.0.94 (commit <commit>)" on standard
//              output, <commit> the first 12 digits of the commit the build
//              was made from ("unknown" outside a git checkout);
// each ends the program with exit status 0. They are recognised as the first
// argument only, written exactly so: a later "--help" may be the value of an
// option or a word of the command a program runs for its user. The program's
// own options ("-?" among them) and their exit statuses stay as they are.
// Stateless apart from standard output; callable from any thread.
#pragma once

// The version of this system, as its programs and the daemon's start line
// report it.
inline constexpr int CLP_VERSION_PARTS[4] = {9, 80, 0, 94};

enum : int {
    CLP_STANDARD_NONE = 0,
    CLP_STANDARD_HELP = 1,     // "--help"
    CLP_STANDARD_VERSION = 2,  // "--version"
};

// Which of the two the first argument is (CLP_STANDARD_NONE without one).
int CLPFindStandardOption(int argc, const char* const* argv);

// "<program> version <the version> (commit <commit>)" and a line feed on
// standard output.
void CLPPrintVersion(const char* program);

// Answers the first argument when it is one of the two: for "--help" calls
// usage(data), which prints the program's usage on standard output; for
// "--version" prints the version line. Standard output is flushed and the
// result is true: the caller ends with status 0. Otherwise prints nothing
// and returns false.
bool CLPAnswerStandardOption(int argc, const char* const* argv, const char* program,
                             void (*usage)(void* data), void* data);
