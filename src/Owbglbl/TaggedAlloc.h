// Tagged allocation: heap blocks with an 8-character label in front of them,
// so that the transport's request blocks, network frames and bundle buffers
// can be told apart in a memory dump. Nothing reads the label back.
//
// A block is an 8-byte header followed by the caller's bytes; the caller only
// sees the address behind the header (aligned to 8). Blocks from TaggedAlloc
// and TaggedStrdup are released only with TaggedFree; PlainFree is for blocks
// of the system allocator. Thread-safe as the system allocator is.
#pragma once

#include <cstddef>

// Tags in use.
inline constexpr const char TAG_NOHEADER[] =
    "NOHEADER";  // default: request blocks, records, text copies
inline constexpr const char TAG_NETFRMSG[] = "NETFRMSG";  // network frames
inline constexpr const char TAG_BNDLSVCI[] = "BNDLSVCI";  // the information of a request bundle
inline constexpr const char TAG_DBPRCEND[] = "DBPRCEND";  // the process-end block of a request

inline constexpr std::size_t TAGGED_HEADER_SIZE = 8;

// A new block of `size` bytes behind a header holding the tag's first 8
// characters (a shorter tag is padded with zero bytes; a null tag gives an
// all-zero header). Null for size 0, for a size beyond the 32-bit signed
// range, or when memory runs out.
void* TaggedAlloc(std::size_t size, const char* tag = TAG_NOHEADER);

// Frees the block at *ppBlock (header included) when it is not null, then
// sets *ppBlock to null, so a second call on the same variable does nothing.
void TaggedFree(void** ppBlock);

// A tagged copy ("NOHEADER") of the text, or null when allocation fails or
// the text is null.
char* TaggedStrdup(const char* text);

// Frees a block of the system allocator (one without tag header).
void PlainFree(void* block);
