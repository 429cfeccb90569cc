// A table-driven parser of a program's command-line arguments.
//
// The caller describes each parameter in a CLPParameterDesc row (option
// name, up to five aliases, value kind, destination, size, range, flags),
// puts the argument vector and the rows into a CLPParserContext and calls
// CLParseCommandLine, which returns:
//   0  parsed;
//   1  usage ("-?") or the acknowledgements ("-acks", "/ACKS", ...) were asked for;
//   2  an error; its message (one of CLP001S to CLP011S) is in the context.
// Options are written "-name" and matched without regard to case; rows
// without an option name take the positional values in table order.
// Parsing stops at the first error; values already stored stay stored.
//
// The rows and the destinations belong to the caller; the parser writes the
// destinations and the rows' found marks and nothing else. Not thread-safe
// for one context; separate contexts may be parsed at the same time.
// A row without destination is a programming error and stops the process.
#pragma once

#include <cstddef>
#include <cstdint>

// Value kinds and the type of their destination.
enum : std::int32_t {
    CLP_KIND_SWITCH = 0,  // std::int32_t, set to 1
    CLP_KIND_USHORT = 1,  // std::uint16_t, 0 to 65535
    CLP_KIND_INT64 = 2,   // std::int64_t
    CLP_KIND_DOUBLE = 3,  // double
    CLP_KIND_TEXT = 4,    // char[destSize], NUL-terminated
    CLP_KIND_SECRET = 5,  // as TEXT; shown as "****" in every message
};

// Row flags.
enum : std::int32_t {
    CLP_FLAG_CHECK_RANGE = 0x1,     // compare the value with minimum and maximum
    CLP_FLAG_MANDATORY = 0x2,       // must appear on the line
    CLP_FLAG_VALUE_OPTIONAL = 0x4,  // the option may be given without a value
};

// Message codes (what CLPFormatMessage turns into text).
enum : int {
    CLP_OK = 0,
    CLP_UNKNOWN_OPTION = 2,     // CLP001S
    CLP_VALUE_MISSING = 3,      // CLP002S: another option follows
    CLP_VALUE_MISSING_END = 4,  // CLP003S: the line ends
    CLP_VALUE_TOO_LONG = 5,     // CLP004S
    CLP_NOT_NUMERIC = 6,        // CLP005S
    CLP_OUT_OF_RANGE = 7,       // CLP006S
    CLP_BAD_BOUNDS = 8,         // CLP007S: the row's minimum or maximum is unreadable
    CLP_MANDATORY_MISSING = 9,  // CLP009S, or CLP008S for a positional row
    CLP_REDUNDANT = 10,         // CLP010S
    CLP_ACKNOWLEDGEMENTS = 11,  // CLP012S
};

inline constexpr std::size_t CLP_NAME_SIZE = 50;
inline constexpr std::size_t CLP_BOUND_SIZE = 32;
inline constexpr int CLP_ALIAS_COUNT = 5;
inline constexpr std::size_t CLP_MESSAGE_SIZE = 1000;  // messages are cut at 998 characters

struct CLPParameterDesc {
    char szName[CLP_NAME_SIZE];         // option name after "-"; empty for a positional parameter
    std::int32_t iKind;                 // CLP_KIND_...
    void* pBuff;                        // destination; must not be null
    std::uint64_t ulBuffSize;           // capacity of a text destination, terminator included
    char szDisplayName[CLP_NAME_SIZE];  // the parameter's name in messages
    char szMin[CLP_BOUND_SIZE];         // lower bound as text (numeric kinds)
    char szMax[CLP_BOUND_SIZE];         // upper bound as text (numeric kinds)
    std::int32_t iFound;                // set by the parser when the parameter appeared
    std::int32_t iFlags;                // CLP_FLAG_...
    char szAliases[CLP_ALIAS_COUNT]
                  [CLP_NAME_SIZE];  // further names; the list ends at the first empty one
};

struct CLPParserContext {
    std::int32_t argc;
    const char* const* argv;  // argv[0] is the program name
    std::int32_t nParams;
    CLPParameterDesc* pParams;
    char szMessage[CLP_MESSAGE_SIZE];
};

// The parser's walk state: the row still waiting for its value.
struct CLPPendingState {
    int index;  // row index, -1 for none
    bool pending;
};

int CLParseCommandLine(CLPParserContext* ctx);

// The options of `params`, as a program's --help lists them, on standard
// output: "Options:", then one line for each row ("  -<name> <value>" and
// its display name, "(mandatory)" where it must be given; a value that may
// be left out in brackets, a switch without one) and one for the parser's
// own -ACKS (the acknowledgements of the code the program includes).
void CLPPrintOptions(int nParams, const CLPParameterDesc* params);

// Checks and stores one value into the row's destination. Returns 0, or a
// message code with its message written into `buffer` (size bytes).
int assignParameterValue(const char* value, char* buffer, std::size_t size,
                         CLPParameterDesc inParameterDesc);

// Writes the message of `code` into `buffer` (at most size - 2 characters).
// `parameter` supplies the display and option names (may be null); a value of
// a secret row is shown as "****".
void CLPFormatMessage(int code, const char* value, const CLPParameterDesc* parameter,
                      const char* minimum, const char* maximum, char* buffer, std::size_t size);

// Finds the first row whose option name or one of its aliases equals the
// argument without its "-" (any case). 0 with *index set, or 2.
int CLPFindParameter(int nParams, const CLPParameterDesc* params, const char* argument, int* index);

// True when one of the row's aliases equals `name` without regard to case.
bool CLPMatchAlias(const CLPParameterDesc* param, const char* name);

// The first positional row not yet found: 0 with *index set, or 10 with the
// CLP010S message in the context.
int CLPFindPositional(CLPParserContext* ctx, const char* argument, int* index);

// 0, or 9 with the message of the first mandatory row not found.
int CLPCheckMandatory(CLPParserContext* ctx);

// A value pending for a row that needs one: 3 (CLP002S, argIndex >= 0: an
// option follows) or 4 (CLP003S, argIndex -1: the line ended), with the
// message in the context; else 0.
int CLPCheckPendingValue(const CLPPendingState* state, CLPParserContext* ctx, int argIndex);

// True for an optional leading "-" followed by digits only (at least one);
// with `decimal`, one "." may stand among them.
bool CLPIsNumeric(const char* text, bool decimal);
