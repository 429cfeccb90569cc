#pragma once
// The folders and files of the test Vault's Safes as the file and folder
// services change them while the Vault runs: a moved object leaves its
// place (the seed's or a store's) and is found, listed and fetched at its
// new one under the same file number; a deleted object is found by nothing
// but its undelete; a locked object carries its locker in its 12. Kept in
// memory; names compare without regard to case.

#include <string>
#include <vector>

#include "testvault/VaultSeed.h"

namespace testvault {

// The object moved to that place (and not deleted), or null.
SeedObject const* FindMovedObject(std::string const& safe, std::string const& folder,
                                  std::string const& name);
// True when the object (a seed, stored or moved one) is no longer at its
// place: moved away or deleted.
bool IsMovedAway(SeedObject const& object);
// The candidates still at their places, then every moved object that is
// not deleted (a search or a listing tests each against its own terms).
std::vector<SeedObject const*> PlacedObjects(std::vector<SeedObject const*> const& candidates);

class Exchange;
struct RequestAnswer;
struct SeedSafe;
// A FilesList whose FILENAME lists nothing: a path naming an object answers
// its 12 (a file's details), an (empty) folder nothing, and any other path
// fails with OWBTS055E, as the Vault answers for a file that is not there.
bool AnswerPathAsFile(Exchange& exchange, SeedSafe const& safe, std::string const& path,
                      RequestAnswer& answer);

// A FilesList without FILENAME: every folder of the Safe below Root (made
// ones and those that hold objects), each a 12 named with its whole path.
bool AnswerFolders(Exchange& exchange, SeedSafe const& safe, RequestAnswer& answer);

}  // namespace testvault
