// The acknowledgements text that the programs print on request: the notices
// that the licences of the outside libraries require, grouped by the software
// they ship with. Plain function over constant tables; thread-safe.
#pragma once

#include <cstddef>

// Group bits of the mask.
inline constexpr unsigned int ACK_GROUP_VAULT_SERVER = 0x1;
inline constexpr unsigned int ACK_GROUP_CLIENT = 0x2;
inline constexpr unsigned int ACK_GROUP_ALL = 0xFFFF;

// For each group whose bit is set in `mask`, in table order, appends its
// heading and its notices; a closing paragraph always ends the text.
// Always stores the total length + 1 in *pSize. With `out`, *pSize is first
// the capacity of `out`: the text is written cut to fit (never past it).
// Callers ask with a null `out` first, then pass an output of that size.
// Always returns 0.
int GetAcknowledgementInformation(unsigned int mask, char* out, std::size_t* pSize);
