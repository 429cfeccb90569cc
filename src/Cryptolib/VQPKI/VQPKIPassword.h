#pragma once
// The certificate layer's pass-phrase source: one process-wide cached text of
// up to 256 characters, a registered pass-phrase callback and two context
// values handed to it.
//
// Thread-safety: every function takes the cache's lock, so the cache can be
// set, emptied and read from any thread. The cached text is wiped whenever it
// is replaced or emptied, and never logged.
// Failure: result codes of VQPKICodes.h.

#include "Cryptolib/VQPKI/VQPKICodes.h"

// (caller value 1, caller value 2, context value 1, context value 2, buffer,
// in/out length) -> 1 when it left a pass phrase in the buffer.
using VQPKI_PASSWORD_CB = int (*)(void* caller1, void* caller2, void* context1, void* context2,
                                  char* buffer, int* length);

enum : int { VQPKI_MAX_PASSWORD = 256 };

int VQPKI_SetPasswordCallback(VQPKI_PASSWORD_CB callback);
// Empties (and wipes) the cache and keeps the two values for the callback.
int VQPKI_SetPasswordContext(void* context1, void* context2);
// Caches the text; -19 when longer than 256 characters, -34 for null.
int VQPKI_SetPassword(const char* text);
// The cached text into the buffer (*length: its capacity in, the text's length
// out; -19 when text and terminator do not fit); without a cache the callback
// is asked (length capped at 257) and a text it gives is cached; -16 with
// neither a cache nor a callback.
int VQPKI_GetPassword(void* caller1, void* caller2, char* buffer, int* length);
