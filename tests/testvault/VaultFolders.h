#pragma once
// The folders and files of the test Vault's Safes as the administration
// services change them while the Vault runs: a moved object leaves its
// place (the seed's or a store's) and is found, listed and fetched at its
// new one under the same file number. Kept in memory; names compare
// without regard to case.

#include <string>
#include <vector>

#include "testvault/VaultSeed.h"

namespace testvault {

// The object moved to that place, or null.
SeedObject const* FindMovedObject(std::string const& safe, std::string const& folder,
                                  std::string const& name);
// True when the object (a seed or stored one) was moved away from its place.
bool IsMovedAway(SeedObject const& object);
// The candidates still at their places, then every moved object (a search
// or a listing tests each against its own terms).
std::vector<SeedObject const*> PlacedObjects(std::vector<SeedObject const*> const& candidates);

}  // namespace testvault
