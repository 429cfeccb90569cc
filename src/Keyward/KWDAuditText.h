#pragma once
// How a text stands in a field of the audit's lines (the records, their
// console and system-log copies, the summaries) and of the trace lines that
// name a caller's texts: every text a caller or the Vault's records chose
// (a query, an application, a reason, a remote's name, a password's
// identifier, a failure text that may repeat them, a program's or a
// script's path) is shown as a field (ShownField: controls as "?", the
// escape "\" and the delimiters "[", "]", "(" and ")" escaped, every byte
// outside a UTF-8 character as "\x<hex>"), so that no text ends its field
// and starts one of its own, and every line is UTF-8. A reader takes a field
// to its first delimiter without a "\" before it. The mark of a cut and a
// measure below are the daemon's: their "(" and ")" are never escaped.
// Holds no state; any thread.

#include <cstddef>
#include <string>
#include <string_view>

// `text` as a field of at most `kept` bytes: whole when its field form is
// that short, else as much of that form as fits (never a part of a UTF-8
// character or of an escape) and "...(cut from <n> bytes, SHA-256 <first 16
// hex digits of the whole text's>)".
std::string KWDAuditField(std::string_view text, std::size_t kept);
// The most bytes the mark of a cut takes.
inline constexpr std::size_t kAuditCutMark = 13 + 20 + 16 + 16 + 1;

// How a caller's text stands in a record: KWDAuditField at kCallerTextKept
// bytes. Not shown: the log writer shows it.
inline constexpr std::size_t kCallerTextKept = 256;
std::string KWDAuditCallerText(std::string_view text);
// How a caller's text stands in a served request's record once its uid's
// texts of the minute are beyond their bound (KWDAuditBound.h): replaced by
// "(<n> bytes, SHA-256 <16 hex digits>)" where that is shorter than its
// field form, else that form.
std::string KWDAuditMeasuredText(std::string_view text);

// A text already made of fields (the caller's facts, KWDCaller::Text) cut
// to `kept` bytes as KWDAuditField cuts, never inside a character or an
// escape, with the mark of the cut; whole when it is that short.
std::string KWDAuditKeptFields(std::string_view fields, std::size_t kept);
