#pragma once
// What the block services share (VaultBlocks.cpp reads, VaultBlockWrite.cpp
// writes): the open objects by their tokens, the stored form of a direct
// block, and the object a request names.

#include <cstdint>
#include <string>
#include <vector>

#include "testvault/VaultExchange.h"
#include "testvault/VaultRecords.h"
#include "testvault/VaultSeed.h"

namespace testvault {

struct OpenObject {
    std::string safe, folder, name;
};

// The object open under the token (its hexadecimal form); false when none is.
bool OpenedObject(std::string const& token, OpenObject& out);
// The stored form of a direct block of `plain` (the bytes from `offset`)
// under a fresh key, into `out`; the 49's values into `values`.
bool DirectBlock(std::string const& plain, int algorithm, BINVERSIONINFO const& version,
                 std::int64_t offset, std::string& out, std::vector<RecordValue>& values,
                 std::string& why);
// The Safe (into *safeOut) and object of a request's SAFENAME and FILENAME;
// null with the answer failed when there is none or the user may not see it.
SeedObject const* RequestedObject(Exchange& exchange, ServiceRequest const& request,
                                  RequestAnswer& answer, SeedSafe const** safeOut);

}  // namespace testvault
