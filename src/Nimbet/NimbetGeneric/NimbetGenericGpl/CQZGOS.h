#pragma once
// CQZGOS: operating-system services of the generic layer above the portable OS
// layer: secure and age-based removal of files, splitting a command line into an
// argument array, environment variables and blocks, and ending the OS layer.
// All members are static and hold no state of their own; the environment is the
// process's, so callers serialise changes to it.
//
// Failure: plain results as stated with each operation (0, -1, -3 or a message
// number recorded on the calling thread's error stack); failed removals during a
// folder walk are also written to the logs. Only PrepareEnvironmentVariables
// throws (CommonUtilsNoMemoryoException when its block cannot be obtained).

#include <map>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"

class CQZGOS {
public:
    // Source class of this class's log records and exceptions: "CQZGOS".
    static char const* const __class__;
    // Placed between a variable's name and its value: "=".
    static MuscleString const ENVIRONMENT_VARIABLE_ASSIGNMENT;

    // Overwrites the file with zeros, forces them to the device and removes it.
    // 0 on success; -1 when the file cannot be opened, is not a regular file (a
    // symbolic link is not followed) or the overwrite or removal failed; the
    // (negative) number of "QZSGS002E" when its size cannot be read.
    static int SecRemove(char const* path);
    // SecRemove of every file of `dir` matching `pattern`; see DeleteFiles for the result.
    static int SecRemoveFiles(char const* dir, char const* pattern);
    // Removes every file of `dir` matching `pattern` last modified more than
    // days x 86400 seconds ago. 0 when all went well (also for a folder that does
    // not exist or holds no match), -1 when some removal failed (the others are
    // still tried; each failure is logged), -3 when the search itself failed.
    static int DeleteFiles(char const* dir, char const* pattern, unsigned int days);

    // Splits the line into a malloc'd, null-terminated array of malloc'd texts
    // (free it with FreeArgs); `program` receives the first argument. 0, or -1
    // with argv null when memory runs out.
    static int CommandLineToArgv(MuscleString const& commandLine, char**& argv, int& argc,
                                 MuscleString& program);
    static void FreeArgs(char**& argv, int argc);

    // As XGetEnvironmentVariable / XSetEnvironmentVariable of the OS layer.
    static int GetEnvironmentVariable(char const* name, char* buffer, unsigned long size);
    static bool SetEnvironmentVariable(char const* name, char const* value);
    // An environment block ("name=value" texts each ended by NUL, then one more
    // NUL) in the map's order; null for an empty map. The caller frees it with free().
    static char* PrepareEnvironmentVariables(std::map<Stringic, Stringic>& variables);

    // The acknowledgements text of all groups; the result of the fetch (0), or a
    // negative size result unchanged.
    static int GetAcknowledgementString(MuscleString& text);

    // The process's private temporary folder (see GetTemporaryFolderName):
    // at most length - 2 characters of its name into `buffer`; 0, or the
    // errno of its failed creation.
    static int GetTempFolderName(unsigned long length, char* buffer);

    static int InitOSInterface();  // nothing to do: -1
    static int TermOSInterface();  // ends the OS layer: 0
    static bool IsWin2008();       // false
};
