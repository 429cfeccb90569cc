#pragma once
// The host forms of the Vault transport's records and tables are those of
// 64-bit hosts (8-byte pointers, 64-bit integers aligned on 8 bytes): the
// transport, the daemon and the tools are built only there. The 32-bit tree
// builds this layer for the 32-bit client library, which uses none of these
// forms; their size and offset checks therefore hold on 64-bit hosts only.

#if defined(__LP64__)
#define VQ_HOST_FORM_ASSERT(...) static_assert(__VA_ARGS__)
#else
#define VQ_HOST_FORM_ASSERT(...) static_assert(true)
#endif
