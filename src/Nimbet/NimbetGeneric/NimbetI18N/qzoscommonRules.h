#pragma once
// The shared mechanism of the name validators (qzoscommon, qzoscommonI18N):
// one table row per kind of name and one routine that applies a row. Not for
// other users.

#include <cstdint>

namespace qzoscommon {

// Forbidden character sets (a value may contain none of their characters).
inline constexpr char kSetA[] = "\\/:*?\"<>|\t\r\n\x1F";  // object names
inline constexpr char kSetANoStar[] = "\\/:?\"<>|\t\r\n\x1F";
inline constexpr char kSetB[] = "/:*?\"<>|\t\r\n\x1F";     // folder paths
inline constexpr char kSetC[] = "\\:*?\"<>|\t\r\n\x1F";    // user names
inline constexpr char kSetD[] = "\\/:*?\"<>.|\t\r\n\x1F";  // Safe names
inline constexpr char kSetDNoStar[] = "\\/:?\"<>.|\t\r\n\x1F";

// One kind of name: its limit and messages, and whether a dot may end it.
struct NameRule {
    int limit;
    char const* tooLongCode;  // argument: the limit
    char const* missingCode;
    char const* characterCode;  // argument: the first forbidden character
    char const* invalidCode;    // argument: the name
    bool lastDotInvalid;
};

inline constexpr NameRule kUserNameRule = {128,         "QZSVL011E", "QZSVL009E",
                                           "QZSVL010E", "QZSVL012E", true};
inline constexpr NameRule kSafeNameRule = {28,          "QZSVL015E", "QZSVL013E",
                                           "QZSVL014E", "QZSVL016E", false};

// Reports a client message on the calling thread's error stack (and the log)
// and returns its number.
std::int64_t Report(int line, char const* code);
std::int64_t ReportChar(int line, char const* code, char character);
std::int64_t ReportText(int line, char const* code, char const* text);
std::int64_t ReportNumber(int line, char const* code, int number);
std::int64_t ReportTextNumber(int line, char const* code, char const* text, int number);

// Applies `rule` to `text` (bytes, NUL-terminated), whose length in the
// rule's unit is `length`; `shown` is the name as messages show it.
std::int64_t CheckName(char const* text, long long length, bool mandatory, NameRule const& rule,
                       char const* forbidden, char const* shown);

// The free-text field check: limit and label.
std::int64_t CheckField(long long length, bool mandatory, char const* label, int limit);

inline constexpr char kReasonLabel[] = "Request Reason";
inline constexpr int kReasonLimit = 3699;
inline constexpr char kSearchLabel[] = "\"Search in all\" values";
inline constexpr int kSearchLimit = 500;

}  // namespace qzoscommon
