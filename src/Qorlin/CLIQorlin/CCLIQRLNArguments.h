#pragma once
// The command line of qorlincmd, parsed:
//   qorlincmd <command> [-p <name>=<value> -p ...] [-o <field,field...>]
//             [-d <delimiter>] [-?]
// "-?" as the first argument asks for the help (everything else is then
// ignored). The option words "-p", "-o" and "-d" match without regard to
// case (the option table of the command-line parser, CLPFindParameter) and
// take the next argument as their value, whatever it looks like; "-p" may
// repeat (names compare without regard to case: the first spelling is kept,
// the last value wins), a later "-o" or "-d" replaces an earlier one.
// Nothing is trimmed. A value, and the output fields, must be a valid
// comma-separated list (IsValidList). The first failure ends parsing with
// CCLIQRLNArgumentsParseException carrying its "QRLCL" message:
//   001E  no command, or no "-p" parameter at all (the text ends with the usage line)
//   002E  "-p", "-o" or "-d" is the last argument (named in lower case)
//   003E  nothing follows the "=" of a parameter
//   004E  a parameter without "=", or beginning with it
//   005E  an argument after the command that is none of the options
//   006E  a value or the output fields that begin or end with "," or hold ",,"

#include <map>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"

struct CCLIQRLNArguments {
    Stringic command;
    std::map<Stringic, Stringic> parameters;
    Stringic outputFields;
    Stringic outputDelimiter{","};
    Stringic valueDelimiter{";"};
    bool helpRequested = false;
};

void ParseArguments(int argc, char** argv, CCLIQRLNArguments& arguments);

// True when `list` neither begins nor ends with `separator` and never holds
// it twice in a row (compared in lower case); the empty list is valid.
bool IsValidList(MuscleString const& list, MuscleString const& separator);
