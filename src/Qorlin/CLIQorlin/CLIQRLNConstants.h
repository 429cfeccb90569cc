#pragma once
// The fixed texts of qorlincmd. The usage line and the help are built from
// them, so a change here shows there too.

#include <string>

namespace CLIQRLN {

inline constexpr char kProgramName[] = "qorlincmd";
// The one documented command and the request type it stands for.
inline constexpr char kCommandName[] = "GetPassword";
inline constexpr char kRequestType[] = "Password";
// An output field the response does not have, and an empty value.
inline constexpr char kMissingField[] = "<na>";
inline constexpr char kEmptyValue[] = "<null>";
inline constexpr char kAssignment[] = "=";
inline constexpr char kListSeparator[] = ",";
// The one parameter whose value is a list of items.
inline constexpr char kListParameter[] = "RequiredProps";
inline constexpr char kOptionPrefix[] = "-";
inline constexpr char kParameterLetter[] = "p";
inline constexpr char kOutputLetter[] = "o";
inline constexpr char kDelimiterLetter[] = "d";
inline constexpr char kHelpOption[] = "-?";

inline std::string Option(char const* letter) {
    return std::string(kOptionPrefix) + letter;
}

// "qorlincmd <command> [-p <parameter-name>=<parameter-value> -p ...] ..."
std::string UsageLine();

}  // namespace CLIQRLN
