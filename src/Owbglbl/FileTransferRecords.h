// The data connection's wire format, shared by the file store, the file
// fetch and the block read: transfer constants, the transfer flags of a
// FILE_HEADER, the protocol generations a Vault's version selects, and the
// 508-byte record image that the legacy format sends and the new format
// digests. The records themselves (FILE_HEADER, FILE_TRAILER,
// OFFSET_TABLE_CHUNK) are in VQTransportRecords.h.
//
// Constants and pure functions; any thread.
#pragma once

#include "Owbglbl/BinVersionInfo.h"

#include <cstddef>
#include <cstdint>

// Content travels in records of 480 bytes (30 cipher blocks of 16, 60 of 8).
inline constexpr std::size_t VQ_TRANSFER_RECORD_SIZE = 480;
// A record image: chaining value (the cipher's block size), the 480 data
// bytes, zero fill up to 508.
inline constexpr std::size_t VQ_TRANSFER_RECORD_IMAGE_SIZE = 508;
// The legacy format sends 15 images per send (7,620 bytes).
inline constexpr std::size_t VQ_TRANSFER_LEGACY_RECORDS_PER_SEND = 15;
// The source is read 60 records at a time.
inline constexpr std::size_t VQ_TRANSFER_READ_BUFFER_SIZE = 60 * VQ_TRANSFER_RECORD_SIZE;
// The raw frame the receiving side sends after each window; the fetch side
// fills it with 0xAB.
inline constexpr std::size_t VQ_TRANSFER_ACK_SIZE = 20;
inline constexpr unsigned char VQ_TRANSFER_ACK_BYTE = 0xAB;
// Random bytes in the trailer that the receiving side echoes.
inline constexpr std::size_t VQ_TRANSFER_CHALLENGE_SIZE = 80;
// Room for the content digest and for the file signature.
inline constexpr std::size_t VQ_TRANSFER_DIGEST_CAPACITY = 64;
// Offset-table pairs (16 bytes each) per 480-byte record.
inline constexpr std::size_t VQ_TRANSFER_PAIRS_PER_RECORD = VQ_TRANSFER_RECORD_SIZE / 16;

// The data socket's buffer for a chunk count (store: send buffer from chunk
// count 3; fetch and block read: receive buffer from chunk count 1): chunk
// count x 1,920 bytes, at least 8,192, at most 102,400.
constexpr std::size_t VQ_TransferSocketBufferSize(std::uint64_t chunkCount) {
    constexpr std::uint64_t kPerChunk = 1920, kLow = 8192, kHigh = 102400;
    if (chunkCount >= kHigh / kPerChunk + 1)
        return kHigh;
    const std::uint64_t size = chunkCount * kPerChunk;
    return size < kLow ? kLow : (size > kHigh ? kHigh : size);
}

// Transfer flags of FILE_HEADER::Flags.
enum : std::int64_t {
    VQ_FILE_FLAG_COMPRESSED = 0x1,          // the content is the compressed file
    VQ_FILE_FLAG_SIGNED = 0x2,              // the trailer carries a file signature
    VQ_FILE_FLAG_CBC_RECORDS = 0x4,         // 480-byte records after one IV; clear: record images
    VQ_FILE_FLAG_STORE_OFFSET_TABLE = 0x8,  // a store's offset table follows its trailer
    VQ_FILE_FLAG_PARTLY_CLEAR = 0x10,       // records after the fourth are not encrypted
    VQ_FILE_FLAG_OFFSET_TABLE = 0x20,       // (fetch) the offset table follows the trailer
    VQ_FILE_FLAG_DIRECT_ACCESS = 0x40,      // a direct access store
};

// Protocol generations by the Vault's version (wildcard parts skipped; a
// null version counts as the oldest).
// Below 1.40: no trailer challenge and no file signature.
bool VQ_TransferHasTrailer(const BINVERSIONINFO* vaultVersion);
// Below 1.60: the legacy format (record images, 15 per send, no offset table).
bool VQ_TransferIsLegacy(const BINVERSIONINFO* vaultVersion);
// The bytes of the key blob an encoded key occupies: 16 up to 2.00, else 80.
std::size_t VQ_TransferKeyBlobLength(const BINVERSIONINFO* vaultVersion);
// The content digest algorithm identifier: 1 below 9.70, else 3.
int VQ_TransferDigestAlgorithm(const BINVERSIONINFO* vaultVersion);

// Builds a record image into `image` (508 bytes): `blockSize` bytes of the
// chaining value (the previous cipher block, or the IV before the first
// record), the 480 record bytes, zeros to the end. 0, or -1 when a pointer is
// null or the block size is 0 or leaves no room (above 28); `image` is then
// untouched.
int VQ_BuildTransferRecordImage(const unsigned char* chainingValue, std::size_t blockSize,
                                const unsigned char* record, unsigned char* image);
