// Compression of the buffers of the request and answer exchange.
//
// A compressed buffer is the network form of record 105 COMPRESSION_HEADER
// in the Vault's version slot (VQTransportRecords.h: a 4-byte LONGBE
// uncompressed length, least significant byte first, then from 2.50 on a
// 2-byte SHORTBE method; the 1.41 form has no method and means zlib),
// followed by the compressed bytes:
//   method 1: zlib's buffer compression (zlib format) at its default level;
//   method 2: the run-length coding below.
// Buffers of at most 1,000 bytes for Vaults from 2.50 on go with method 2,
// all others with method 1; a Vault answers the same way, so both are read.
//
// Run-length coding: its own 4-byte LONGBE uncompressed length (it follows
// the compression header, which carries the length too), then blocks up to
// the end of the buffer. A block starts with a header byte h: h even is a
// literal block, h/2 bytes (1 to 127) follow and are copied; h odd is a
// repeat block, the next byte is repeated h >> 1 times (1 to 127; the
// encoder makes 3 or more).
//
// Lengths from the wire are unsigned 32-bit values. Uncompressing checks
// every one against what arrived and against the output's room: the
// announced length must fit the caller's buffer and the process-wide limit
// (SetUncompressedBufferLimit), a block may not run past the input or past
// the announced length, the run-length coding's own length must equal the
// header's, and the output must come to exactly the announced length. A
// buffer that lies about its length is refused before anything is written
// past the room it was given.
//
// Pure functions over the caller's buffers; any thread. The limit is written
// at start-up only. Nothing throws or allocates beyond zlib's own state.
#pragma once

#include "Owbglbl/BinVersionInfo.h"

#include <cstddef>
#include <cstdint>

// The default limit of an uncompressed answer: 256 MiB.
inline constexpr std::uint64_t UNCOMPRESSED_BUFFER_DEFAULT_LIMIT = 256ull << 20;
// Buffers longer than this go with zlib.
inline constexpr std::size_t RUN_LENGTH_MAX_INPUT = 1000;

// The largest uncompressed length an incoming buffer may announce (at most
// 2^32 - 1; 0 restores the default). Set once at start-up.
void SetUncompressedBufferLimit(std::uint64_t limit);
std::uint64_t GetUncompressedBufferLimit();

// Room enough for CompressBuffer's output: the larger of n + n/256 + 9 and
// n + n/10 + 13, plus 16.
std::uint64_t CompressBufferBound(std::uint64_t length);

// Compresses `length` bytes into `out` with the method the Vault's version
// and the length choose. *outLength holds the capacity on entry and the
// bytes written (header included) on return. 0 on success; on failure
// *outLength is 0 and the result is zlib's code (Z_BUF_ERROR when the room
// is short, Z_DATA_ERROR for no record layout at the version, a length above
// 2^32 - 1) or -1 when the run-length output does not fit.
int CompressBuffer(void* out, std::size_t* outLength, const void* data, std::size_t length,
                   const BINVERSIONINFO* vaultVersion);

// Uncompresses a buffer of `length` bytes received from a Vault of the given
// version into `out`. *outLength holds the room on entry and the bytes
// written on return (0 on failure). 0 on success; on failure zlib's code for
// method 1 (Z_DATA_ERROR also for a header that is cut, names an unknown
// method or announces more than the room or the limit) or 1 for method 2.
int UncompressBuffer(void* out, std::size_t* outLength, const void* compressed, std::size_t length,
                     const BINVERSIONINFO* vaultVersion);

// The uncompressed length a compressed buffer announces, checked before its
// room is allocated: 0 with *announced set when the header is complete and
// the length is within the limit; Z_DATA_ERROR otherwise (*announced 0).
int ReadCompressedBufferLength(const void* compressed, std::size_t length,
                               const BINVERSIONINFO* vaultVersion, std::uint64_t* announced);

// The record-86 value (a 4-byte LONGBE, sign-extended) at `buffer`; 0 when
// fewer than 4 bytes are available or the conversion fails.
std::int64_t ReadNetworkLong(const void* buffer, std::size_t available);

// The run-length coding alone (its own length word included). Encoding
// writes at most `capacity` bytes and returns the encoded length, or -1 when
// the output does not fit or the input is longer than 2^32 - 1. Decoding
// returns the decoded length (the declared one), or -1 for a malformed or
// lying input or a declared length above `capacity` or the limit.
long long RunLengthEncode(const unsigned char* data, std::size_t length, unsigned char* out,
                          std::size_t capacity);
long long RunLengthDecode(const unsigned char* data, std::size_t length, unsigned char* out,
                          std::size_t capacity);
