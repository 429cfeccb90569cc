#pragma once
// Start and stop of the Vault client transport, once per process: the
// protocol role (client), the keyword engine and the keyword id texts, the
// content checkers of the known file types and the scan's suffix list from
// the user interface, the TLS library's algorithm tables and the content
// scanner's start and stop hooks. Called by the session layer before the
// first session and after the last; nothing else in the transport calls
// them. The tables filled here are read without locks afterwards.

// 0, or -1 with the connection layer's text in `errorText` (257 bytes).
long MultiPlatClientInit(char* errorText);
void MultiPlatClientTerminate();
// Switches the process to plain single-byte strings on the wire.
void MultiPlatClientDisableI18N();
