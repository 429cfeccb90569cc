// Byte-order packers: move one field of a Vault protocol record between its
// host form (fields at their natural alignment) and its network form (fields
// packed without gaps, numbers big-endian).
//
// Every packer takes (source base, size, destination base, source offset,
// destination offset) and returns 0. The host-side offset is first rounded up
// to the field's host alignment, then used and advanced by the host width; the
// network-side offset is used unchanged and advanced by the network width.
// `size` is the field size of the text and binary kinds; the number kinds
// ignore it. With a null source or destination base nothing is read or
// written, yet both offsets advance exactly as in a converting pass, so a
// first pass with a null destination measures a record.
//
// Host widths are those of this platform's record layout: LONG, ULONG,
// TIME_T, LONGBE and INT64 take 8 host bytes; BOOL and INT 4; the shorts 2.
// Wire limits the Vault relies on: LONG, ULONG and TIME_T travel as 32 bits,
// so a value outside 32 bits loses its upper half and a negative LONG comes
// back zero-extended (-1 returns as 4294967295); LONGBE comes back
// sign-extended.
//
// The callers guarantee that source and destination hold the field at the
// given offsets. No state; thread-safe.
#pragma once

#include <cstddef>

#define VQ_PACKER_ARGS                                                               \
    const void *pSrcBase, std::size_t size, void *pDstBase, std::size_t *pSrcOffset, \
        std::size_t *pDstOffset

int VQ_hton0_short(VQ_PACKER_ARGS);
int VQ_ntoh0_short(VQ_PACKER_ARGS);
int VQ_hton0_ushort(VQ_PACKER_ARGS);
int VQ_ntoh0_ushort(VQ_PACKER_ARGS);
// The host value is already in network order: the bytes are copied unswapped.
int VQ_hton0_shortBE(VQ_PACKER_ARGS);
int VQ_ntoh0_shortBE(VQ_PACKER_ARGS);
int VQ_hton0_int(VQ_PACKER_ARGS);
int VQ_ntoh0_int(VQ_PACKER_ARGS);
// 4 host bytes, 2 on the wire (low 16 bits out, widened without sign back).
int VQ_hton0_bool(VQ_PACKER_ARGS);
int VQ_ntoh0_bool(VQ_PACKER_ARGS);
// 8 host bytes, 4 on the wire (low 32 bits out, zero-extended back).
int VQ_hton0_long(VQ_PACKER_ARGS);
int VQ_ntoh0_long(VQ_PACKER_ARGS);
int VQ_hton0_ulong(VQ_PACKER_ARGS);
int VQ_ntoh0_ulong(VQ_PACKER_ARGS);
int VQ_hton0_time_t(VQ_PACKER_ARGS);
int VQ_ntoh0_time_t(VQ_PACKER_ARGS);
// 8 host bytes, 4 on the wire: the first four host bytes unswapped out,
// sign-extended back.
int VQ_hton0_longBE(VQ_PACKER_ARGS);
int VQ_ntoh0_longBE(VQ_PACKER_ARGS);
int VQ_hton0_int64(VQ_PACKER_ARGS);
int VQ_ntoh0_int64(VQ_PACKER_ARGS);
// `size` bytes copied unchanged.
int VQ_hton0_binary(VQ_PACKER_ARGS);
int VQ_ntoh0_binary(VQ_PACKER_ARGS);
// Out: the text up to its first NUL within size bytes, the rest zero-filled
// (a field without NUL is copied whole). Back: the size bytes unchanged.
int VQ_hton0_char(VQ_PACKER_ARGS);
int VQ_ntoh0_char(VQ_PACKER_ARGS);
// Out: the text up to its first NUL within size - 1 bytes, zero-filled, the
// last byte always NUL. Back: size - 1 bytes and a NUL.
int VQ_hton0_szstring(VQ_PACKER_ARGS);
int VQ_ntoh0_szstring(VQ_PACKER_ARGS);
// Version 12 variable-length text: the wire carries only the text and its NUL
// (n = position of the first NUL within size, plus 1, or size when there is
// none). Host offset advances by size, network offset by n.
int VQ_hton12_char(VQ_PACKER_ARGS);
int VQ_ntoh12_char(VQ_PACKER_ARGS);

#undef VQ_PACKER_ARGS
