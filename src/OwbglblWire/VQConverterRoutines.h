#pragma once
// Two routines the record converters share without being converters: the
// user-name tag rewrite of audit texts sent to older peers (type 9), and the
// clearing or passing over of a file-list host record's file-details block
// in the layouts that lack it (type 12).
//
// Plain functions on the caller's buffers; any thread.

#include <cstddef>

// The file-details block: 36 host fields, 1096 bytes from an 8-aligned start.
inline constexpr std::size_t VQ_FILE_DETAILS_BLOCK_SIZE = 1096;

// Field by field: aligns the host position to the field, stores zeros there
// (when `destination` is given) and moves past it.
void VQ_ClearFileDetailsBlock(void* destination, std::size_t* hostPos);
// Aligns the host position to 8 and moves it past the block.
void VQ_SkipFileDetailsBlock(std::size_t* hostPos);

// Copies `text` into `output` (as large as the text's buffer) with every user
// name behind `tag` (at the text's start, or after `separator`) cut to at
// most 28 characters; the output never grows longer than the text. 0.
int VQ_RewriteUserTagsForPeer(char const* text, char const* separator, char const* tag,
                              char* output);
