#pragma once
// The credential-file tool:
//     Mintcard <Filename> <Password | Token | PROXY | Convert> [options]
// creates a password, token or proxy credential file, optionally bound to
// restrictions (application type, executable path, this machine's address and
// host name, OS user) from which the key of the file's secrets is derived, or
// converts a file of the legacy form. With the file name alone it runs
// "Password"; with no option of a command given it asks for every option on
// the terminal (hidden values with the echo off). The first words "--help"
// and "-h" ask for the help of "-?", "--version" for the version line: a
// credential file of such a name is given as "./--help".
//
// Secrets: "-Password", "-Pin" and "-ProxyPassword" may be given on the
// command line (scripts rely on it); their values are wiped from the
// process's argument memory as soon as the line is parsed, and every copy
// the tool makes is wiped before it is released. The prompt is the safer way:
// a value on the command line is visible to other users until then.
//
// Output: the banner, the usage and the parser's prompts and lists on
// standard output; results and errors on standard error. Exit code: 0 on
// success and after "-?", the help and the version; 1 after a command-line message shown with the
// usage; the parser's code (2, 10, 11) for a rejected command line; -1
// (255) for the tool's own checks and the handlers; otherwise the result of
// writing or loading the file.
//
// One run per process (the parser and the error stack are per process and
// thread); not thread-safe.

#include <cstdint>

struct tagCLPEXPARMS;
class CQZGCredFile;

namespace mintcard {

// The whole run of the tool over its arguments; the exit code.
int Run(int argc, char** argv);

// Command ids and option ids of the tool's tables.
enum Command : std::uint32_t { kPassword = 0, kToken = 1, kProxy = 2, kConvert = 3 };

// The checks of the restriction values given for the selected command:
// 0, or -1 with the message (QZSCF007E-QZSCF010E) on the error stack.
// QZSCF011W (an executable path that names no file) is printed at once.
int CheckRestrictions(tagCLPEXPARMS* context);

// Applies the restrictions of the option rows given by id (-1 for a
// command without that row): application type, executable path, address,
// host name, OS user, display flag. 0, or the failure's code.
int SetRestrictions(tagCLPEXPARMS* context, int const (&optionIds)[6], CQZGCredFile& file);

// Wipes from the argument memory every value that follows a hidden option
// ("-Password", "-Pin", "-ProxyPassword", matched without regard to case).
void WipeSecretArguments(int argc, char** argv);

// Whether a text is one of the client-type names (without regard to case).
bool IsClientType(char const* name);

// The bare usage of a run without arguments.
void MintcardUsage();

}  // namespace mintcard
