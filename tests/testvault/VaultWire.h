#pragma once
// The frames of the Vault wire as the Vault sends and receives them: raw
// byte frames, sealed frames (the seal's sealed size of a plain length is
// the frame length, so both sides know it in advance), typed records through
// the versioned record descriptors (Owbglbl/VQTypeVer.h) and the message
// headers of the control connection.
//
// Layout versions: a null version is the oldest layout (1.41), the one a
// client speaks before it knows the Vault's version (before logon).
//
// Every function returns false when the frame cannot be sent or received or
// does not convert, with `why` set for the log; the caller then gives up the
// connection.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Cryptolib/ISymmetricSeal.h"
#include "Owbglbl/BinVersionInfo.h"
#include "Owbglbl/VQTransportRecords.h"
#include "testvault/VaultConnection.h"

namespace testvault {

// Plain frames are at most this long (requests, records of a transfer).
inline constexpr std::size_t kMaxFrame = 4u << 20;

bool SendFrame(Connection& conn, ISymmetricSeal* seal, void const* plain, std::size_t length,
               std::string& why);
// Receives the frame of a plain length of `length` (sealed when a seal is
// given) into `plain`.
bool ReceiveFrame(Connection& conn, ISymmetricSeal* seal, std::size_t length,
                  std::vector<unsigned char>& plain, std::string& why,
                  int timeoutMs = kFrameTimeoutMs);

// The wire form of a host record of `type` for `version`.
bool ToWire(std::uint64_t type, BINVERSIONINFO const* version, void const* host,
            std::size_t lengthArgument, std::vector<unsigned char>& wire, std::string& why);
// The fixed wire size of `type` for `version` (0 when there is no layout).
std::size_t WireSize(std::uint64_t type, BINVERSIONINFO const* version,
                     std::size_t lengthArgument = 0);
// Converts `count` wire bytes into the host record at `host` (`capacity` bytes).
bool FromWire(std::uint64_t type, BINVERSIONINFO const* version, unsigned char const* wire,
              std::size_t count, void* host, std::size_t capacity, std::string& why,
              std::size_t lengthArgument = 0);

bool SendRecord(Connection& conn, std::uint64_t type, BINVERSIONINFO const* version,
                ISymmetricSeal* seal, void const* host, std::string& why);
bool ReceiveRecord(Connection& conn, std::uint64_t type, BINVERSIONINFO const* version,
                   ISymmetricSeal* seal, void* host, std::size_t capacity, std::string& why);

// A header of the control connection: operation, session word, transfer
// word, the user name echoed, block count and the plain body length that
// follows (TotalLength = 184 + body).
PROCESS_HEADER MakeHeader(std::int64_t operation, std::int64_t sessionWord,
                          std::int64_t transferWord, char const* userName, std::int64_t blocks,
                          std::int64_t bodyLength);
bool SendHeader(Connection& conn, BINVERSIONINFO const* version, ISymmetricSeal* seal,
                PROCESS_HEADER const& header, std::string& why);

}  // namespace testvault
