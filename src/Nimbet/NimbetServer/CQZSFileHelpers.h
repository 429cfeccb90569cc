#pragma once
// Helpers the file service objects share: the conversion of a file answer
// record into an SQZGFile with the right Safe, folder and name, and the
// content-scan mode of a Safe.
//
// Threads: plain functions over the caller's data. Failure: as below.

#include <cstddef>
#include <cstdint>

#include "Owbglbl/BinVersionInfo.h"

class CQZGVaultFileName;
class MuscleString;
struct SQZGFile;
struct SQZGGetFileFields;
struct VqsvcFileFetchInfoNG;

// The two file records: a folder listing's (FilesListOutput) and a search's
// (FindFilesListOutput, which adds the file's Safe and folder).
inline constexpr int kFilesListRecord = 12;
inline constexpr int kFindFilesRecord = 13;

// Reads the file record of `recordType` at [cursor, end) in the layout of
// `peer` into `file` and moves the cursor behind it. The Safe name and the
// folder are the given texts when not null, else the record's (a search
// record). The record's name is then split below "Root\": "Root\" itself is
// the file "Root" in no folder; a name with backslashes gives its last part
// as the name and the part before it as the folder (trailing backslashes
// dropped). A name that is only a word and backslashes cannot come from a
// Vault: it raises QZVaultOutputDeserializationException (GXFMT075E, "bad
// filename from vault"), as does a malformed record; `file` keeps what was
// read before.
void FilesListOutput2SQZGFile(BINVERSIONINFO const* peer, int recordType, char const*& cursor,
                              char const* end, char const* safeName, char const* folder,
                              SQZGFile& file);

// 1 when the Safe options have 0x2 (full scan), else 2 when they have 0x1000
// (text-only scan), else 0.
int GetSafeScanMode(std::uint64_t safeOptions);
// 1 and 2 stay, any other value gives 0.
int NormalizeScanMode(std::int32_t mode);

// The object types of a file record.
inline constexpr std::int16_t kFileObjectType = 0;
inline constexpr std::int16_t kPasswordObjectType = 1;

// The fields every fetch ("GetFile") sends alike, from the parameters'
// shared part: size word, names, size, request id, reason, note, access
// request, SSH-key flag and get options. The narrow names are copied into
// the caller's `folder`, `file` and `table`, which the input then points at
// (they must live as long as the input).
void QZSFillFetchFields(VqsvcFileFetchInfoNG& input, SQZGGetFileFields const& fields,
                        MuscleString& folder, MuscleString& file, MuscleString& table);
// A fetch's file record before the call: the object's name (NUL-terminated,
// cut to the record) at its start, `type` in its object-type field.
void QZSPrepareFetchRecord(char* record, std::size_t capacity, char const* name, std::int16_t type);
// A store's file record before the call: the host form of a files-list
// record for the peer holding the object's name and `type`, as the store's
// wire function reads it. False (the record zeroed) when the name does not
// fit the record or the capacity.
bool QZSPrepareStoreRecord(char* record, std::size_t capacity, BINVERSIONINFO const* peer,
                           char const* name, std::int16_t type);

// The Vault path of a file: its folder, a backslash and its name.
CQZGVaultFileName QZSVaultFilePath(char const* folder, char const* name);
