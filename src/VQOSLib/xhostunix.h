// Host facts of the OS layer: host name and first address, processors,
// memory, the summed CPU use, and the memory-protection entry points that have
// no implementation on this platform. Thread-safe; failures give false (or 0)
// with errno; nothing throws.
#pragma once

#include <cstddef>
#include <cstdint>

// In the system's memory units.
struct XMemoryStatus {
    uint64_t totalMemory;
    uint64_t freeMemory;
    uint64_t totalSwap;
    uint64_t freeSwap;
};

// A block handed back by the protection calls.
struct XDataBlob {
    size_t size;
    unsigned char* data;
};

bool XGetHostname(char* buffer, size_t size);
// The first IPv4 address the host name resolves to, in dotted form, when it
// is shorter than `size`.
bool XGetFirstLocalIPAddress(char* buffer, size_t size);
// The number of configured processors.
long XGetProcessorsCount();
bool XGetMemoryStatus(XMemoryStatus* status);
// The CPU percentages of all processes added up, as the process-status
// program reports them (read over a pipe; nothing is written to disk); 0 when
// the program cannot be run.
double XGetCpuUsage();
bool IsWinVistaAndUp();

// Not available on this platform: false, and no effect.
bool XProtectData(const void* data, size_t size, const void* extra, XDataBlob* result);
bool XUnprotectData(const void* data, size_t size, const void* extra, XDataBlob* result);
void XFreeProtectedData(XDataBlob* result);
