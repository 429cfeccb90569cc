#pragma once
// The objects of the test Vault's Safes as the file services show them: the
// values of a file record (type 12, and the first part of a found file,
// type 13), the content a fetch sends, and the lookups by Safe, folder and
// name (without regard to case, as the Vault's names compare).

#include <string>
#include <vector>

#include "testvault/VaultRecords.h"
#include "testvault/VaultSeed.h"

namespace testvault {

// Object types of the file records: a file, a password object.
inline constexpr int kObjectTypeFile = 0;
inline constexpr int kObjectTypePassword = 1;
// A password object shorter than this travels zero-padded to this length.
inline constexpr std::size_t kPasswordObjectSize = 500;

int ObjectType(SeedObject const& object);
// What a fetch sends: a password object's text with its NUL, zero-padded to
// 500 bytes; a file's bytes as they are.
std::string ObjectContent(SeedObject const& object);
// The values of the object's file record, the fields the control set
// (SeedObject::recordFields) among them.
std::vector<RecordValue> FileRecordValues(SeedObject const& object, SeedSafe const& safe);
// Splits "folder\name" at its last backslash (no backslash: folder "Root").
void SplitFolder(std::string const& path, std::string& folder, std::string& name);
// A folder without its trailing backslashes.
std::string TrimFolder(std::string folder);
// A stored object (VaultStore.cpp) goes before a seed object of its name.
SeedObject const* FindObject(VaultSeed const& seed, std::string const& safe,
                             std::string const& folder, std::string const& name);
// The object a PutFile stored at that place, or null.
SeedObject const* FindStoredObject(std::string const& safe, std::string const& folder,
                                   std::string const& name);
// Keeps `content` as the object at that place (replacing one of its name),
// as a store does (VaultStore.cpp).
SeedObject const* KeepStoredObject(std::string const& safe, std::string const& folder,
                                   std::string const& name, int objectType, std::string content,
                                   bool compressed, std::int64_t plainLength);
// True when `folder` is `parent` or lies below it.
bool IsInFolder(std::string const& folder, std::string const& parent, bool recursive);

}  // namespace testvault
