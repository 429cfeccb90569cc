// The OS layer's client of the system log: builds one record and sends it as a
// datagram to the log daemon's socket ("/dev/log" unless a caller, normally a
// test, points the writer at a socket of its own).
//
// Records have the usual local form "<PRI>Mmm dd hh:mm:ss ident[pid]: text",
// PRI being facility | level (the facility and level macros of <syslog.h>).
// The text is sent as it stands: it is never used as a format. Thread-safe;
// each call opens and closes its own socket, so records of different identities
// never mix. Failures return -1 with errno; nothing throws.
#pragma once

// Points the writer at another socket path; null or "" restores "/dev/log".
void XSysLogSetSocketPath(const char* path);
// Sends one record; the text is cut to 2046 characters. 0 on success.
int XSysLogWrite(const char* ident, int facility, int level, const char* text);
