// The record types that the Vault client transport converts itself: the
// header and process blocks of every message on the control connection, the
// session information of a logon, the records of file transfers and block
// reads, the compression header, the records of the key exchange and of the
// key-agreement and RADIUS logons, and the small records others nest.
//
// Each struct below is the host form the transport reads and writes at fixed
// places; the network forms (one per version slot) are converted through the
// descriptor table (VQTypeVer.h), looked up with the peer's version. Sizes
// and offsets are pinned by static_asserts.
//
// Rules beyond the field walk (all checked by the converters):
//   PROCESS_HEADER  writing sends TotalLength as the message size the 1.41
//     layouts would carry: TotalLength - 75, and for operation 317 another
//     42 once (layouts 1.41, 2.00) or BlockCount times (2.50, 5.00); reading
//     adds the same back. Operations other than 304, 316, 317 and 318 are
//     refused (checked when source and destination are both present). At 1.41
//     a user name without NUL is refused (host: within its 129 bytes; wire:
//     before the header's end). The header's TotalLength and BlockCount are
//     wire values: the exchange checks them against what arrives.
//   PROCESS_BLOCK  writing takes the data through Data; the Length argument
//     must be DataLength + 65 (VQ_BAD_BLOCK_LENGTH otherwise, also for any
//     Length below 65); a null Data with a source and destination present is
//     refused. Reading converts the 22- or 36-byte head only, clears Data and
//     leaves the data bytes on the wire behind the head.
//   OFFSET_TABLE_CHUNK  the Length argument is the number of pairs.
//   PROCESS_END_PLACEHOLDER (89) and type 100 refuse every conversion.
//
// Plain data; no state.
#pragma once

#include "Owbglbl/BinVersionInfo.h"
#include "Owbglbl/Db_remcell_process_block.h"
#include "Owbglbl/VQHostForm.h"
#include "Owbglbl/VQTypeVer.h"

#include <cstddef>
#include <cstdint>

// Type ids of the transport's own records.
enum : std::uint64_t {
    VQ_TYPE_PERSONAL_DETAILS = 85,
    VQ_TYPE_PROCESS_HEADER = 87,
    VQ_TYPE_DB_ACTIVATOR_DATA = 88,
    VQ_TYPE_PROCESS_END_PLACEHOLDER = 89,
    VQ_TYPE_PROCESS_BLOCK = 90,
    VQ_TYPE_ENC_INFO = 92,
    VQ_TYPE_VAULT_SESSION_INFO = 94,
    VQ_TYPE_TWO_TEXTS_157 = 96,
    VQ_TYPE_FILE_HEADER = 97,
    VQ_TYPE_FILE_TRAILER = 98,
    VQ_TYPE_UNLOCK_INFO = 99,
    VQ_TYPE_NO_CONVERTERS = 100,
    VQ_TYPE_OFFSET_TABLE_CHUNK = 101,
    VQ_TYPE_BLOCK_HEADER = 102,
    VQ_TYPE_COUNTERS_AND_DATA_1K = 103,
    VQ_TYPE_COUNTERS_AND_DATA_8K = 104,
    VQ_TYPE_COMPRESSION_HEADER = 105,
    VQ_TYPE_KEY_AND_HASH = 106,
    VQ_TYPE_HASH_AND_KEY = 107,
    VQ_TYPE_NAMED_KEY = 108,
    VQ_TYPE_KEY_AGREEMENT_CHALLENGE = 109,
    VQ_TYPE_KEY_AGREEMENT_RESPONSE = 110,
    VQ_TYPE_RADIUS_RESPONSE = 113,
    VQ_TYPE_RADIUS_CHALLENGE = 114,
    VQ_TYPE_SESSION_KEY_MATERIAL = 115,
    VQ_TYPE_KEY_EXCHANGE_INFO = 116,
    VQ_TYPE_AUTHENTICATION_TEXT = 119,
};

// Operations of a PROCESS_HEADER.
enum : std::int64_t {
    VQ_OPERATION_ANSWER = 304,        // answer records follow
    VQ_OPERATION_DATA_CONNECT = 316,  // open a data connection; TransferWord is the ticket
    VQ_OPERATION_REQUEST = 317,       // request carrying process blocks
    VQ_OPERATION_STATUS = 318,        // interim header: keep reading headers
};

// Host header size less the 1.41 wire header, and host process-block head
// less the 1.41 wire head: the length word counts the message as 1.41 does.
inline constexpr std::int64_t VQ_HEADER_LENGTH_ADJUST = 75;
inline constexpr std::int64_t VQ_BLOCK_LENGTH_ADJUST = 42;
// Host bytes of a process-block head; a block with its data takes
// DataLength + 65 host bytes.
inline constexpr std::size_t VQ_PROCESS_BLOCK_HEAD_SIZE = 64;
// The bytes a written process block carries in place of its data pointer.
inline constexpr unsigned char VQ_PROCESS_BLOCK_MARKER = 0xCE;

struct PROCESS_HEADER {
    std::int64_t TotalLength;  // host length of the message (header + blocks with data)
    std::int64_t SessionWord;  // the connection's user index, -1 before logon
    std::int64_t Operation;    // VQ_OPERATION_*
    char UserName[129];
    std::int64_t TransferWord;   // on 316: the data ticket
    std::int64_t TrailerLength;  // bytes after a sealed answer body, unsealed
    std::int64_t BlockCount;
};
VQ_HOST_FORM_ASSERT(sizeof(PROCESS_HEADER) == 184);
VQ_HOST_FORM_ASSERT(offsetof(PROCESS_HEADER, TransferWord) == 160);

struct ENC_INFO {
    std::int32_t SymmetricAlgorithm;
    std::int32_t HashAlgorithm;
    char CipherSuiteVersion;  // chooses the connection's seal
    char Reserved[15];
};
VQ_HOST_FORM_ASSERT(sizeof(ENC_INFO) == 24);

// The Vault's first record on a logon's data connection. The 1.41 to 3.10
// layouts carry 72 bytes; at 3.10 reading zeroes KeyMaterial, at 1.41 and
// 2.50 the host record ends before it.
struct VAULT_SESSION_INFO {
    ENC_INFO EncInfo;
    BINVERSIONINFO VaultVersion;
    char Separator[5];
    char Capabilities[35];
    unsigned char KeyMaterial[64];  // pre-authentication seal material (3.50)
};
VQ_HOST_FORM_ASSERT(sizeof(VAULT_SESSION_INFO) == 136);
VQ_HOST_FORM_ASSERT(offsetof(VAULT_SESSION_INFO, KeyMaterial) == 72);

struct PERSONAL_DETAILS {
    char FirstName[117];
    char MiddleName[117];
    char LastName[117];
    char WorkPhone[97];
    char HomePhone[97];
    char Cellular[97];
    char Fax[97];
    char Pager[97];
    char Email1[1277];
    char Email2[1277];
    char Email3[1277];
    char HomePage[1277];
    char JobTitle[197];
    char Organization[197];
    char Department[197];
    char Profession[197];
    char HomeStreet[117];
    char HomeCity[77];
    char HomeState[77];
    char HomeCountry[77];
    char HomeZip[77];
    char JobStreet[117];
    char JobCity[77];
    char JobState[77];
    char JobCountry[77];
    char JobZip[77];
    char Notes[397];
};
VQ_HOST_FORM_ASSERT(sizeof(PERSONAL_DETAILS) == 7979);

struct FILE_HEADER {
    std::int64_t ContentLength;  // bytes that follow (compressed size for a compressed file)
    unsigned char KeyBlob[80];
    unsigned char KeyDigest[64];
    std::int64_t PlainLength;  // size of the uncompressed file
    std::int64_t Flags;        // VQ_FILE_FLAG_* (FileTransferRecords.h)
    std::int64_t Reserved;     // zero
    char FileName[261];
    std::int32_t SymmetricAlgorithm;
    std::int32_t DigestAlgorithm;
};
VQ_HOST_FORM_ASSERT(sizeof(FILE_HEADER) == 448);
VQ_HOST_FORM_ASSERT(offsetof(FILE_HEADER, SymmetricAlgorithm) == 440);

struct FILE_TRAILER {
    unsigned char Digest[64];
    unsigned char Signature[64];
    unsigned char Challenge[80];
    std::int64_t OffsetTableEntries;
};
VQ_HOST_FORM_ASSERT(sizeof(FILE_TRAILER) == 216);

// One entry of an offset table; a chunk's host form is its int64 sequence
// number followed by `pairs` of these.
struct OFFSET_TABLE_PAIR {
    std::int64_t UncompressedOffset;
    std::int64_t CompressedOffset;
};
inline constexpr std::size_t VQ_OffsetTableChunkSize(std::size_t pairs) {
    return 8 + 16 * pairs;
}

struct BLOCK_HEADER {
    std::int64_t BlockLength;
    std::int64_t Skip;
    std::int64_t Word3;
    std::int64_t Word4;
    std::int64_t Word5;
    unsigned char KeyBlob[80];
    unsigned char Bytes7[64];
    std::int64_t Flags;
    std::int64_t Word9;
    char Text10[261];
};
VQ_HOST_FORM_ASSERT(sizeof(BLOCK_HEADER) == 464);
VQ_HOST_FORM_ASSERT(offsetof(BLOCK_HEADER, Text10) == 200);

struct UNLOCK_INFO {
    unsigned char Key[80];
    char Status;
};
VQ_HOST_FORM_ASSERT(sizeof(UNLOCK_INFO) == 81);

struct COMPRESSION_HEADER {
    std::int64_t UncompressedLength;
    std::int16_t Method;  // VQ_COMPRESSION_*
};
VQ_HOST_FORM_ASSERT(sizeof(COMPRESSION_HEADER) == 16);
enum : std::int16_t { VQ_COMPRESSION_ZLIB = 1, VQ_COMPRESSION_RUN_LENGTH = 2 };

struct KEY_AGREEMENT_CHALLENGE {
    unsigned char ServerValue[256];
    unsigned char Salt[10];
};
VQ_HOST_FORM_ASSERT(sizeof(KEY_AGREEMENT_CHALLENGE) == 266);

struct KEY_AGREEMENT_RESPONSE {
    unsigned char ClientValue[256];
    unsigned char Proof[64];
};
VQ_HOST_FORM_ASSERT(sizeof(KEY_AGREEMENT_RESPONSE) == 320);

struct RADIUS_RESPONSE {
    char Answer[256];  // the password or the challenge answer
    char UserName[100];
};
struct RADIUS_CHALLENGE {
    char Challenge[256];
    char Message[100];  // while not empty the exchange goes on
};
VQ_HOST_FORM_ASSERT(sizeof(RADIUS_RESPONSE) == 356 && sizeof(RADIUS_CHALLENGE) == 356);

struct SESSION_KEY_MATERIAL {
    unsigned char Random[86];
};
VQ_HOST_FORM_ASSERT(sizeof(SESSION_KEY_MATERIAL) == 86);

// The public 16-digit label in front of the 64 random bytes of a
// pre-authentication key exchange: the seed of the session key material is
// this text and those bytes, so the secret is the random part alone. The
// client and the test Vault use this one text; a real Vault's label is not
// known to this system (pre-authenticated sessions with real Vaults are
// untested).
inline constexpr char VQ_KEY_EXCHANGE_SEED_LABEL[17] = "4725018396150274";

struct KEY_EXCHANGE_INFO {
    std::int32_t Kind;  // 1
    BINVERSIONINFO ClientVersion;
    unsigned char Reserved[8];  // zero
};
VQ_HOST_FORM_ASSERT(sizeof(KEY_EXCHANGE_INFO) == 20);

struct AUTHENTICATION_TEXT {
    char Text[2560];  // NUL-terminated within 2559 characters
};

// Nested records, called by other converters whatever the peer's version.
extern const VQ_TYPEVER VQ_TYPEVER0_PERSONAL_DETAILS;
extern const VQ_TYPEVER VQ_TYPEVER0_DB_ACTIVATOR_DATA;
extern const VQ_TYPEVER VQ_TYPEVER4_ENC_INFO;
// The file-header descriptors, which the file-details answer record reuses.
extern const VQ_TYPEVER VQ_TYPEVER0_FILE_HEADER;
extern const VQ_TYPEVER VQ_TYPEVER1_FILE_HEADER;
extern const VQ_TYPEVER VQ_TYPEVER4_FILE_HEADER;

// This layer's descriptor table: the scalar kinds and the records above
// (type ids 75 to 119).
extern const VQ_TypeVerTable VQ_TRANSPORT_TYPEVER_TABLE;
