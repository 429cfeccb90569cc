// Readers of parameter texts: NUL-terminated 8-bit texts of items
// name=value, each followed by a separator (0x1F, or 0xFD in texts that hold
// no 0x1F). A name ends at the first '=' of its item; the value runs to the
// next separator or the end of the text and may contain '='.
//
// Plain functions, no state; thread-safe. Missing items give null; output
// buffers are written only for an item that is returned (the cursor form may
// have written the name when it then finds the item malformed).
#pragma once

#include <cstddef>

struct Db_remcell_process_block;

// Longest name and value that GetParm and TsParm copy; their buffers must
// hold PARM_TEXT_CAP + 1 bytes.
inline constexpr std::size_t PARM_TEXT_CAP = 2560;

inline constexpr char PARM_SEPARATOR_US = '\x1F';
inline constexpr char PARM_SEPARATOR_ALT = '\xFD';

// 0x1F when the text holds at least one 0x1F byte, else 0xFD.
char ParmChooseSeparator(const char* text);

// Item `index` (0 = first) of `text`, split at `separator` (a string, normally
// one character): copies its name and value (each cut to PARM_TEXT_CAP) with
// NULs and returns `value`; null for a null text or separator, a missing item,
// an item without '=' or an empty name.
char* GetParm(const char* text, int index, char* name, char* value, const char* separator);
// As GetParm, names and values cut to size - 1 characters (null for size 0).
char* GetParmEx(const char* text, int index, std::size_t size, char* name, char* value,
                const char* separator);

// GetParm / GetParmEx on the parameter text of a request block (16 bytes
// into its data), with the separator chosen by ParmChooseSeparator. Null for
// a null block or a block without data.
char* TsParm(const Db_remcell_process_block* block, int index, char* name, char* value);
char* TsParmEx(const Db_remcell_process_block* block, int index, std::size_t size, char* name,
               char* value);

// Offset in `text` at which the value of item `index` begins (just after its
// '='), counting only 0x1F separators; 0 for a null text.
std::size_t GetParmPos(const char* text, int index);

// The result of VQSVCGetNextKeyWordInfo for a malformed text or item.
inline const char* const VQSVC_KEYWORD_MALFORMED = reinterpret_cast<const char*>(~std::size_t{0});

// Reads the item at `cursor` (null: the first item), separator chosen from
// the whole text. Copies its name into `name` (nameSize bytes, NUL included)
// and its value into `value` (valueSize bytes) when they are not null.
// Returns the cursor of the next item, null when the item read was the last,
// or VQSVC_KEYWORD_MALFORMED (all bits set) when the text or the item is
// malformed (no separator or no '=' in the rest of the text, an item without
// '=') or when a name or value does not fit its buffer; an item that does not
// fit is never cut.
const char* VQSVCGetNextKeyWordInfo(const char* text, char* name, std::size_t nameSize, char* value,
                                    std::size_t valueSize, const char* cursor);
