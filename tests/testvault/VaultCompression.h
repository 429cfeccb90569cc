#pragma once
// The compressed body of an answer as the Vault writes it: the compression
// header (record COMPRESSION_HEADER in the layout of the version: the
// uncompressed length as a 4-byte LONGBE, then from 2.50 the method as a
// 2-byte SHORTBE, both least significant byte first), then the data:
//
//   method 1  zlib's buffer compression at its default level;
//   method 2  the run-length coding, which a Vault uses for bodies of 1,000
//             bytes or less from 2.50 on: its own 4-byte LONGBE length, then
//             blocks; a block's header byte h is even for a literal of h/2
//             bytes (1 to 127) that follow, odd for a repeat of the next
//             byte h >> 1 times (3 to 127).
//
// Pure functions; any thread.

#include <cstddef>
#include <string>
#include <vector>

#include "Owbglbl/BinVersionInfo.h"

namespace testvault {

// The method a Vault of `version` uses for a body of `length` bytes.
int CompressionMethod(BINVERSIONINFO const* version, std::size_t length);
// Header and compressed data; false when zlib fails.
bool CompressBody(BINVERSIONINFO const* version, std::string const& plain,
                  std::vector<unsigned char>& body);
// The run-length coding of `plain`, its 4-byte length first.
std::vector<unsigned char> RunLengthEncode(std::string const& plain);

}  // namespace testvault
