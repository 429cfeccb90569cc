#pragma once
// The su front end's command line: its options first, then optionally the
// command and the command's own arguments (passed on untouched).
//
// ParseParms runs once at start-up: a pre-scan finds where the options end
// (the first item that is neither an option nor an option's value; "E", "l"
// and "sr" take no value), the extended command-line parser checks the
// options against the table of ten rows, and the options map then holds u,
// port, t, lf and d (given or default), vu and p when given, and E, l, sr
// with "Yes" when present. Without a command the command is "" in list mode
// (-l), else the effective user's login shell.
//
// Safe forms beyond the plain parse: a value given with -p is wiped from the
// caller's argv once it is read (other local users see a process's command
// line), and a port outside 1..65535 is refused (040E).
//
// Failure: the CRUXParms... exceptions of CDAXSUExceptions.h; the user
// look-ups' exceptions pass through. State is process-wide and unlocked: the
// main thread only.

#include <list>
#include <map>
#include <set>

#include "CLP/CLPEXParser.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"

class CDAXSUParms {
public:
    // 1 when the help ("-h", "--help") or the version ("--version") was
    // shown (the caller stops with status 0), 0 after a full parse. An
    // answer to "--help" or "--version" that standard output did not take
    // throws CRUXParmsCLPParseParmsException (status 1).
    static long ParseParms(int argc, char** argv);
    static void DisplayUsage(tagCLPEXPARMS* context);
    static void DisplayHelp(tagCLPEXPARMS* context);

    static Stringic GetCmdOption(MuscleString name);
    static std::map<MuscleString, MuscleString> GetCmdOptions();
    static MuscleString GetExecuteCommandName();
    static void SetExecuteCommandName(MuscleString name);
    static std::list<Stringic> GetExecuteCommandArgV();
    // Each argument preceded by one blank; "" without arguments.
    static MuscleString GetExecuteCommandArgsString();

    static int StoreParsedOptions(tagCLPEXPARMS* context);
    static void AddCmdOption(MuscleString name, MuscleString value);
    static void ValidateOptions();
    static void InitStandAloneOptions();
    static bool IsStandAloneOption(MuscleString name);
    static std::list<Stringic> BuildArgumentList(int count, char** items);

private:
    static std::map<MuscleString, MuscleString> m_mapCmdOptions;
    static MuscleString m_stExecuteCommandName;
    static std::list<Stringic> m_listExecuteCommandArgV;
    static std::set<MuscleString> m_setStandAloneOptions;
};
