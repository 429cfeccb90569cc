/*
 * Formats, trims and splits standard strings. The four functions do not call each other and share
 * no state. Formatting goes through a fixed stack buffer, trimming rewrites its argument, and both
 * splitters append to the caller's vector.
 */
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/StFormatMsg.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <sstream>

std::string StFormatMsg(char const* format, ...) {
    // 2,048 characters, of which vsnprintf may use 2,047 (2,046 of text and
    // its NUL); the preset text survives only a formatting failure that
    // writes nothing.
    char buffer[2048];
    static char const kFailed[] = "String message format has failed";
    memset(buffer, 0, sizeof buffer);
    memcpy(buffer, kFailed, sizeof kFailed);
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof buffer - 1, format, args);
    va_end(args);
    buffer[sizeof buffer - 1] = '\0';
    return std::string(buffer);
}

void StTrimSpaces(std::string& text) {
    std::string::size_type const first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        text.clear();
        return;
    }
    std::string::size_type const last = text.find_last_not_of(' ');
    // Both positions are inclusive, hence the + 1: for "  ab " first is 2 and last is 3, so two
    // characters are kept.
    text = text.substr(first, last - first + 1);
}

void StTokenize(std::string const& text, std::string const& delimiters,
                std::vector<std::string>& tokens) {
    std::string::size_type start = text.find_first_not_of(delimiters, 0);
    while (start != std::string::npos) {
        std::string::size_type const end = text.find_first_of(delimiters, start);
        tokens.push_back(
            text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        // Skipping the whole run of delimiters here is what prevents empty tokens: with "a,,b" and
        // "," end is 1 and the next start is 3.
        start = end == std::string::npos ? end : text.find_first_not_of(delimiters, end);
    }
}

void SplitString(std::string const& text, char separator, std::vector<std::string>& parts) {
    // Empty text adds no part at all, not one empty part.
    if (text.empty())
        return;
    std::istringstream in(text);
    std::string field;
    while (std::getline(in, field, separator))
        parts.push_back(field);
}
