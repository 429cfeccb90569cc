#pragma once
// The steps the test Vault's data-connection receivers share (the store,
// VaultStore.cpp, and the block writes, VaultBlocks.cpp): the window of
// records between acknowledgements, the 20-byte acknowledgement, and the
// offset table of a compressed transfer.

#include <cstddef>
#include <cstdint>
#include <string>

class ISymmetricSeal;
struct BINVERSIONINFO;

namespace testvault {

class Connection;
class ServiceRequest;

// NUMRECORDSPERSEND's low 16 bits; 15 without it (or for 0).
std::size_t TransferWindow(ServiceRequest const& request);
// The 20 bytes of 0xAB after a window; false (`why` set) when the
// connection ended.
bool TransferAck(Connection& data, std::string& why);
// The offset table of a compressed transfer: `entries` pairs in chunks of
// up to window * 30 pairs (records 101, sealed), each acknowledged.
bool ReceiveOffsetTable(Connection& data, BINVERSIONINFO const* version, ISymmetricSeal* seal,
                        std::int64_t entries, std::size_t window, std::string& why);

}  // namespace testvault
