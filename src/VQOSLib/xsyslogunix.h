// The OS layer's client of the system log: builds one record and hands it to
// a writer thread that sends it as a datagram to the log daemon's socket
// ("/dev/log" unless a caller, normally a test, points the writer at a socket
// of its own).
//
// Records have the usual local form "<PRI>Mmm dd hh:mm:ss ident[pid]: text",
// PRI being facility | level (the facility and level macros of <syslog.h>).
// The text is sent as it stands: it is never used as a format. Thread-safe.
//
// No caller waits on the log daemon: a log daemon that stops reading would
// otherwise hold every thread that logs. Records wait in a queue of at most
// 1024 for the one writer, which waits at most 100 ms for the socket to take
// each. A record that finds the queue full, or that the socket does not take
// in that time, is dropped and counted; once a record goes out again, the
// writer sends one warning record under the same identity saying how many
// were lost. A record with no log daemon to take it (no socket, nobody bound
// to it) is lost without a count, as a direct send would lose it. The socket
// path is taken when the record is queued. At the process's normal exit the
// queue is given up to a second to empty; a log that stalls ends that wait at
// the first record it drops. In the child of a fork the queue starts empty
// (the parent's writer sends what was queued before the fork).
// Failures return -1 with errno; nothing throws.
#pragma once

// Points the writer at another socket path; null or "" restores "/dev/log".
void XSysLogSetSocketPath(const char* path);
// Queues one record; the text is cut to 2046 characters. 0 when queued; -1
// with ENAMETOOLONG for a socket path too long for a socket address, or with
// EAGAIN when the queue is full (the record is dropped and counted).
int XSysLogWrite(const char* ident, int facility, int level, const char* text);
// Waits until every queued record has been sent or dropped, at most
// `milliseconds`; true when the queue is empty.
bool XSysLogFlush(int milliseconds);
