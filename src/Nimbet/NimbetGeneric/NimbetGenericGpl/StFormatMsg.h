#pragma once
// Plain string helpers of the generic layer.
//
// StFormatMsg formats printf style into a standard string of at most 2,046
// characters (longer output is cut there); when formatting writes nothing at
// all the result is "String message format has failed". The format is the
// caller's literal; outside text goes in through "%s".
// StTrimSpaces removes leading and trailing blanks (0x20 only).
// StTokenize appends the runs of characters between delimiters (never an
// empty token). SplitString appends the fields between separators (a,,b gives
// a, empty, b; a trailing separator gives no empty last field).
// None of them clears its output vector first. No state; never throw
// (allocation failure apart).

#include <string>
#include <vector>

std::string StFormatMsg(char const* format, ...) __attribute__((format(printf, 1, 2)));
void StTrimSpaces(std::string& text);
void StTokenize(std::string const& text, std::string const& delimiters,
                std::vector<std::string>& tokens);
void SplitString(std::string const& text, char separator, std::vector<std::string>& parts);
