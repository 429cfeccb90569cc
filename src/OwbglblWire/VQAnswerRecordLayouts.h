#pragma once
// The versioned layouts of the answer records (type ids below 75), for the
// record types that travel without a record class: the answer collection
// converts a record through its record class when the record factory has
// one, and through these descriptors otherwise (VQTypeVer.h for the model,
// VQRecordLayout.h for the table-driven converters).
//
// Each group of types contributes its cells; VQ_AnswerRecordTypeVerTable
// joins them into one table, and VQ_InstallAnswerRecordLayouts installs it
// as the answer-record table of the lookup (VQ_SetAnswerRecordTypeVerTable).
// The transport calls VQ_InstallAnswerRecordLayouts once at start-up,
// before any answer is converted. Tables are constant; the installation is
// idempotent and thread-safe.
//
// Types 1 to 9: 1 Safes, 2 owners, 3 users, 4 a user's group, 5 group
// members, 6 group details, 7 a user's Safes, 8 active users, 9 an
// activity-log entry (its code and text rewritten for Vaults older than
// 5.00: unknown codes narrowed, user names cut to 28 characters, parameters
// the Vault does not take cut off on writing and appended empty on reading). Below 5.00 the
// access levels travel as the old permission bits (converted for 4.60 either
// way, not at 1.41); older layouts fill what they lack (ids -1, quotas -2, a
// backslash location, the last update from the last use).
// Types 10 to 17: 10 a numbered, dated text and 14 a picture entry (both
// up to 1.50); 12 a file-list entry, 13 a found file (the file entry of its
// own slot, then the Safe and folder), 16 a Safe's details, 17 a user's
// details (refused to 1.41 and 1.50 peers). To 1.41-1.60 peers a file whose
// name (or found file whose folder name) is longer than 128 characters is
// left out; to 1.60-2.50 peers a Safe size above 2147483647 goes as that.
// 11 and 15 have none.
// Types 18 to 31: 18 notes, 19 stations, 20 addresses, 21 areas, 22 four
// numbers, 24 logon, 25 a flag, 26 to 28 dated texts, 29 a number, 30 a text
// (length-prefixed from 1.50), 31 a time; 23 and 32 have none.
// Types 33 to 41: 33 a Safe request (below 3.50 a state flag in place of its
// state and details), 34 a location (1.41 without its backslash), 37 a flag
// (refused to 1.50 peers, reserved bytes at 2.50), 38 a rule, 39 a Safe's
// file category, 40 the categories' general settings, 41 a file's category.
// Types 42 to 53: 42 (the file header's layouts), 43 an id and key, 44 the
// impersonation ticket, 46 an opaque 134-byte block, 47 a backup file, 48 a
// keyed file entry, 49 a direct-read block, 50 a raw data block (its length is
// the conversion's length argument), 51 a seek-write block, 52 two codes and
// a flag (records with the flag set are not sent to 2.50 peers), 53 a size
// change counter (nothing below 3.00); 45 has none.
//
// Types 54 to 62: 54 a confirmation status (a confirmation by a group goes
// to 3.50 peers as the supervisor's), 55 a sized blob (a byte count, then
// the bytes), 56 a version, 57 the encryption information (the transport's
// own descriptors), 58 a Safe event, 59 and 60 found-file sums (each
// descriptor carries the other's type id), 61 an id and time stamp, 62 an
// object's LDAP branch.
//
// Types 63 to 74 (from 4.00 on): 63 a 64-bit number, 64 a directory
// profile (42 attribute names), 65 a directory host, 66 a directory (one
// descriptor for 4.60 and 5.00), 67 an external-object user, 68 an object
// access rule, 69 a user's Safe file, 70 an effective permission (the old
// permission format at 4.50: downgraded with the filter on writing), 71 a
// found user (from 4.60), 74 a flag (5.50); 72 and 73 have none.
//
// Failures are those of the model: VQ_PAST_LIMIT for input cut short (type
// 30 also when its length or text runs past the limit), VQ_REFUSED for a
// missing descriptor.

#include "Owbglbl/VQTypeVer.h"

#include <span>

// The file-list entry (type 12) of each of its slots, by slot number.
extern const VQ_TYPEVER VQ_TYPEVER0_FILES_LIST_OUTPUT;
extern const VQ_TYPEVER VQ_TYPEVER1_FILES_LIST_OUTPUT;
extern const VQ_TYPEVER VQ_TYPEVER2_FILES_LIST_OUTPUT;
extern const VQ_TYPEVER VQ_TYPEVER3_FILES_LIST_OUTPUT;
extern const VQ_TYPEVER VQ_TYPEVER4_FILES_LIST_OUTPUT;
extern const VQ_TYPEVER VQ_TYPEVER5_FILES_LIST_OUTPUT;
extern const VQ_TYPEVER VQ_TYPEVER9_FILES_LIST_OUTPUT;
extern const VQ_TYPEVER VQ_TYPEVER10_FILES_LIST_OUTPUT;
extern const VQ_TYPEVER VQ_TYPEVER12_FILES_LIST_OUTPUT;
extern const VQ_TYPEVER VQ_TYPEVER13_FILES_LIST_OUTPUT;

std::span<const VQ_TYPEVER_CELL> VQ_AnswerLayouts1To9();
std::span<const VQ_TYPEVER_CELL> VQ_AnswerLayouts10To17();
std::span<const VQ_TYPEVER_CELL> VQ_AnswerLayouts18To31();
std::span<const VQ_TYPEVER_CELL> VQ_AnswerLayouts33To41();
std::span<const VQ_TYPEVER_CELL> VQ_AnswerLayouts42To53();
std::span<const VQ_TYPEVER_CELL> VQ_AnswerLayouts54To62();
std::span<const VQ_TYPEVER_CELL> VQ_AnswerLayouts63To74();

// The joined table of every group above.
const VQ_TypeVerTable& VQ_AnswerRecordTypeVerTable();
void VQ_InstallAnswerRecordLayouts();
