// The extended command-line parser: a program with several commands, each
// with its own options, started as
//     program <command> [command options]
// The caller fills a tagCLPEXPARMS context with its command rows and option
// rows and calls CLPEXParseCommandLine, which runs the plain parser
// (CLParseCommandLine) twice: once over the whole line with the command as
// the first positional parameter and every option row, then over the items
// after the first one (the command's place) with the rows of the selected
// command only. Options written before the command are therefore out of
// place: the second pass reports them (CLP010S for a stray value) with the
// usage. When no option of the command was given and a mandatory one is
// missing, it asks for every option of the command on the terminal (hidden
// text with the terminal's echo off).
//
// Results:
//    0  the values are in place; the selected command is in the context
//       (the caller then runs the command's handler);
//    1  the usage (and help) was printed, or a command-line message was
//       printed on standard error together with the usage;
//    2  the command name is not in the command table (message in the context);
//   10  a given value's length is outside its row's range (message in the context);
//   11  a given value is empty, a mandatory option is missing, or standard input
//       ended while the parser was asking (message in the context);
//   -1  a table is missing or memory ran out ("Memory allocation failed").
// Every message of this layer starts with the context's component code.
//
// The rows and the context belong to the caller; the parser writes the
// selected command, the rows' seen flags and values and the message text.
// Secret values are shown as "****" in messages and every transient copy of
// a value is wiped. Not thread-safe: the help and usage printers are
// process-wide and the parse reads standard input; parse on one thread.
#pragma once

#include <cstdint>

#include "CLP/CLPStandardOptions.h"

struct tagCLPEXPARMS;

// Value types of an option row.
enum : std::uint32_t {
    CLPEX_TYPE_SWITCH = 0,  // yes/no; any type other than 4 and 5 is a switch
    CLPEX_TYPE_TEXT = 4,
    CLPEX_TYPE_SECRET = 5,  // hidden text: "****" in messages, read with echo off
};

inline constexpr int CLPEX_NAME_SIZE = 250;
inline constexpr int CLPEX_OPTION_NAME_SIZE = 50;
inline constexpr int CLPEX_DESCRIPTION_SIZE = 513;
inline constexpr int CLPEX_VALUE_SIZE = 517;
inline constexpr int CLPEX_MAX_VALUE_LENGTH = 513;  // longer values give CLP004S
inline constexpr int CLPEX_MESSAGE_SIZE = 250;

// A command's handler: run by the caller (CLPEXFindCommandCallback) after a
// successful parse; 0, or non-zero for a failure.
using CLPEXCommandCallback = int (*)(tagCLPEXPARMS* context, std::uint32_t commandIndex);

struct CLPEXCommandDesc {
    std::uint32_t uiCommandIndex;
    char szName[CLPEX_NAME_SIZE];  // matched without regard to case
    char szDescription[CLPEX_NAME_SIZE];
    CLPEXCommandCallback pCallback;
};

struct CLPEXParameterDesc {
    std::uint32_t uiCommandIndex;  // the command the option belongs to
    std::uint32_t uiOptionId;
    int iSeen;                  // set to 1 by the parse when the option was given
    std::uint32_t uiMandatory;  // marked "*" in the help
    std::uint32_t uiValueType;  // CLPEX_TYPE_...
    char szName[CLPEX_OPTION_NAME_SIZE];
    // The help text; its first 50 characters also name the option in the
    // plain parser's messages, and it is the prompt when the parser asks.
    char szDescription[CLPEX_DESCRIPTION_SIZE];
    char szValue[CLPEX_VALUE_SIZE];  // the default before the parse, the value after it
    int iMinLength;
    int iMaxLength;  // 0: no upper bound
};

struct tagCLPEXPARMS {
    char szProgramName[CLPEX_NAME_SIZE];
    char szComponentCode[6];          // up to three letters, in front of this layer's messages
    std::uint32_t uiSelectedCommand;  // set by the parse
    CLPEXParameterDesc* pParams;
    int nParams;
    CLPEXCommandDesc* pCommands;
    int nCommands;
    void* pUserData;  // the caller's; the parser leaves it alone (zero when unused)
    char szMessage[CLPEX_MESSAGE_SIZE];
};

int CLPEXParseCommandLine(int argc, char** argv, tagCLPEXPARMS* context);

// "--help" or "--version" as the first argument (CLP/CLPStandardOptions.h):
// the usage and help that "-?" prints, or the version line under the
// context's program name, on standard output, the help followed by the line
// that names the manual page `page` (CLPPrintManualPage); the exit status the
// caller ends with (0, or `failure` where standard output did not take it).
// Otherwise nothing is printed and the result is CLP_NOT_ANSWERED.
int CLPEXAnswerStandardOption(int argc, char** argv, tagCLPEXPARMS* context, char const* page,
                              int failure);

// The handler of the first command row with that index; null when there is
// none (also for a null context or no rows).
CLPEXCommandCallback CLPEXFindCommandCallback(tagCLPEXPARMS* context, int commandIndex);

// The position of the first option row with that id, or -1 (also when there
// are no rows).
int CLPEXFindParameterIndex(tagCLPEXPARMS* context, int optionId);

// Process-wide printers used instead of the parser's own usage text and its
// own command and option list; the last registration wins, null restores the
// parser's own.
void CLPEXSetHelpCallback(void (*help)(tagCLPEXPARMS*));
void CLPEXSetUsageCallback(void (*usage)(tagCLPEXPARMS*));

// The same entry points under the spelling some tools use.
inline int CLPExParseCommandLine(int argc, char** argv, tagCLPEXPARMS* context) {
    return CLPEXParseCommandLine(argc, argv, context);
}
inline void CLPExSetHelpCallback(void (*help)(tagCLPEXPARMS*)) {
    CLPEXSetHelpCallback(help);
}
inline void CLPExSetUsageCallback(void (*usage)(tagCLPEXPARMS*)) {
    CLPEXSetUsageCallback(usage);
}
