// The catalogue of the Vault's activity-log messages and the parser of an
// entry's parameter text.
//
// Every activity-log entry carries a message code (0 to 1023) and a
// parameter text of tagged fields such as "U=user1/S=Finance/F=report". The
// catalogue gives each code its message text, the layout of its parameter
// text (its format, which parameters name objects whose ids come with the
// entry), a one-byte flag and a category mask. A code that, taken as an
// unsigned number, is above 1023 is looked up as 299, which has the empty
// descriptor (CapLogMsgCode); a code without a descriptor has kind 0.
//
// Plain functions over constant tables; thread-safe. The parser fills an
// ParsedActivityLogRecord and returns 0, or -1 for a missing text or output (the
// output untouched) and for a code without a layout ("Unknown Message").
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr int ACTIVITY_LOG_MSG_COUNT = 1024;
inline constexpr int ACTIVITY_LOG_MSG_TEXT_SIZE = 100;
// How many related object ids come with an entry.
inline constexpr int ACTIVITY_LOG_RELATED_ID_COUNT = 5;

// Id types of a layout's id list.
enum ActivityLogIdType : std::int32_t {
    ACTIVITY_LOG_ID_USER = 0,
    ACTIVITY_LOG_ID_SAFE = 1,
    ACTIVITY_LOG_ID_LOCATION = 2,
    ACTIVITY_LOG_ID_FILE = 3,
    ACTIVITY_LOG_ID_INFO = 4,
    ACTIVITY_LOG_ID_RULE = 5,
    ACTIVITY_LOG_ID_EFFECT = 6,
};

// One object id of a layout: its type and the parameter's place among the
// format's conversions (from 0), or -1.
struct ActivityLogIdEntry {
    std::int32_t idType;
    std::int32_t argPosition;
};

// The layout of a parameter text: its printf-style format and its id list.
struct ActivityLogMsgLayout {
    const char* format;
    std::int32_t idCount;
    const ActivityLogIdEntry* ids;
};

// One code's descriptor: flag 0 or 1, layout kind 0 to 26 (0: none), the
// category mask, and a layout that replaces the kind's (or null).
struct ActivityLogMsgDescriptor {
    std::int8_t flag;
    std::int8_t kind;
    std::uint64_t categoryMask;
    const ActivityLogMsgLayout* ownLayout;
};

// Target kinds of the parsed entry.
enum ActivityLogTargetKind : std::int32_t {
    ACTIVITY_LOG_TARGET_NONE = 0,
    ACTIVITY_LOG_TARGET_USER = 1,
    ACTIVITY_LOG_TARGET_LOCATION = 2,
    ACTIVITY_LOG_TARGET_FILE = 3,
    ACTIVITY_LOG_TARGET_TEXT = 4,
    ACTIVITY_LOG_TARGET_CATEGORY = 5,
    ACTIVITY_LOG_TARGET_TRANSACTION = 6,
};

// One parsed entry. Texts are UTF-8, each cut to its limit (ActivityLog
// limits below) without splitting a character.
struct ParsedActivityLogRecord {
    std::string UserName;  // U, role 0
    std::string SafeName;  // S
    std::string Info = "-1";
    std::string Notes;    // N, R or Ef; every CR LF pair becomes two spaces
    std::string Target1;  // role 1
    std::string Target2;  // role 2
    std::string Rsc;
    std::int64_t SafeId = -1;
    std::int64_t Target1Id = -1;
    std::int64_t Target2Id = -1;
    std::int64_t RuleId = -1;
    std::int32_t Target1Kind = 0;
    std::int32_t Target2Kind = 0;
    std::int32_t RscKind = 0;
    std::string MessageText;
    std::string Extra;
};

inline constexpr std::size_t ACTIVITY_LOG_USER_NAME_LIMIT = 512;
inline constexpr std::size_t ACTIVITY_LOG_SAFE_NAME_LIMIT = 1036;
inline constexpr std::size_t ACTIVITY_LOG_INFO_LIMIT = 1036;
inline constexpr std::size_t ACTIVITY_LOG_NOTES_LIMIT = 15997;
inline constexpr std::size_t ACTIVITY_LOG_TARGET_LIMIT = 2048;
// The longest parameter text parsed; the rest of a longer one is ignored.
inline constexpr std::size_t ACTIVITY_LOG_PARAMETER_TEXT_LIMIT = 15996;

// The message texts by code: NUL-terminated Windows-1252 texts of at most
// 99 characters; codes without a text hold the empty text.
extern const std::array<std::array<char, ACTIVITY_LOG_MSG_TEXT_SIZE>, ACTIVITY_LOG_MSG_COUNT>
    LogMessages;

// 299 for a code above 1023 (negative codes included), the code otherwise.
int CapLogMsgCode(int code);
const ActivityLogMsgDescriptor& GetActivityLogMsgDescriptor(int code);

// The format of the code's layout (its own, else its kind's); "" for kind 0.
const char* GetLogMsgFormat(int code);
int GetActivityLogMsgKind(int code);
std::uint64_t GetActivityLogMsgCategory(int code);
// The descriptor's flag, 0 or 1.
int GetActivityLogMsgId(int code);
// 1 for the first half of a move or rename entry (kind 7), resp. its
// continuation (kind 8), else 0.
int IsActivityLogMsgKind7(int code);
int IsActivityLogMsgKind8(int code);
// The code's own layout when it has one, else its kind's; always a layout.
const ActivityLogMsgLayout& GetActivityLogMsgLayout(int code);

// Parses one entry's parameter text. `context` is not read. `extra` (may be
// null) goes to Extra; `relatedIds` (may be null) are the
// ACTIVITY_LOG_RELATED_ID_COUNT object ids that came with the entry. The
// separator is '/', or 0x1E for the kinds 22 and 24 and the codes 385 and
// 386. 0 on success; -1 for a null text or output (output untouched) or a
// code without a layout (MessageText "Unknown Message", other fields at
// their defaults).
int ParseActivityLogRecord(const void* context, int code, const char* parameterText,
                           const char* extra, const std::int64_t* relatedIds,
                           ParsedActivityLogRecord* out);
// The same operation under a second name.
int ParseLogRecordText(const void* context, int code, const char* parameterText, const char* extra,
                       const std::int64_t* relatedIds, ParsedActivityLogRecord* out);
