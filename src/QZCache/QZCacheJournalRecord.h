#pragma once
// The records of a cache's journal: the changes saved since the cache file
// was last written whole, one logical line each (sealed by the storage as
// the file's lines are), its fields separated by 0x1E:
//
//   F <change> <mark>   the first record: the journal continues the cache
//                       file whose stored bytes have the mark <mark> and
//                       which holds the changes up to number <change>
//   L <change> <mark>   a later file of the same journal: the file <mark>
//                       holds the changes up to <change> (written before that
//                       file takes the cache file's name)
//   P <change> <line>   change <change> put the entry whose file line is
//                       <line> (CQZCacheableDataObject::Encode)
//   R <change> <key>    change <change> removed the entry of key <key>
//
// A change number is decimal digits (no sign, at most 19, within 64 bits);
// a mark is 64 lower-case hexadecimal digits (the storage's SHA-256 of the
// file). The journal of the previous release has no F record and its
// changes carry no number: "P <line>" and "R <key>"; a journal is of that
// form when its first record is not an F record.
//
// Plain functions over texts; a record is read in place (the body is a view
// of it). Thread-safe.

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr char kQZJournalFile = 'F';
inline constexpr char kQZJournalLink = 'L';
inline constexpr char kQZJournalPut = 'P';
inline constexpr char kQZJournalRemoval = 'R';
inline constexpr std::size_t kQZJournalMarkLength = 64;

struct QZJournalRecord {
    char kind = 0;
    uint64_t change = 0;    // 0 in a journal of the previous release
    std::string_view body;  // the mark, the entry's line or the key
};

// The record of one change, or of a file and the change it holds.
std::string QZJournalRecordText(char kind, uint64_t change, std::string_view body);
// Reads `text` as a record of a numbered journal, or (`numbered` false) of
// the previous release's; false for no such record (a kind the form does
// not have, a number or mark out of its form, a field missing).
bool QZReadJournalRecord(std::string_view text, bool numbered, QZJournalRecord& record);
// Whether `text` is the first record of a numbered journal (an F record).
bool QZIsJournalFileRecord(std::string_view text);
