// Message pipes of the OS layer over a Unix stream socket.
//
// A pipe object (named or anonymous) has a server side that listens on the
// socket file "~Data" in the object's folder and clients that connect to it.
// A message is an 8-byte length in host byte order followed by that many
// bytes. A pipe handle is signalled (XWaitForSingleObject) while data can be
// read from its connection.
//
// Failure: uxCreatePipe returns UX_PIPE_FAILED, the others false or 0, with
// errno set. Each connection is used by one reader and one writer at a time.
// Nothing throws.
#pragma once

#include "VQOSLib/xobjectsunix.h"

#include <cstddef>
#include <cstdint>

inline const XHANDLE UX_PIPE_FAILED = reinterpret_cast<XHANDLE>(static_cast<intptr_t>(-1));

// Every size and the time-out must be above 0.
XHANDLE uxCreatePipe(int64_t inputSize, int64_t outputSize, int64_t timeout, const char* name,
                     bool server);
// A server waits for a client (at most `timeoutMs`, -1 without limit) and
// accepts it; a client connects, up to 10 attempts 100 ms apart.
// 1 connected, 2 timed out, 0 failure.
int uxConnectPipe(XHANDLE pipe, int64_t timeoutMs);
// A server closes its accepted connection.
void uxDisconnectPipe(XHANDLE pipe);
// Sends one message of `size` bytes; *written receives the bytes sent.
bool uxWritePipe(XHANDLE pipe, const void* buffer, size_t size, size_t* written);
// Waits for and receives one message. A message longer than the buffer is
// not split: its first `size` bytes are stored, the rest is discarded and the
// read fails with EMSGSIZE. A peer that closes mid-message fails with ECONNRESET.
bool uxReadPipe(XHANDLE pipe, void* buffer, size_t size, size_t* received);
