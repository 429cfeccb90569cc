// The OS layer's client of the system log: builds one record and sends it as
// a datagram to the log daemon's socket ("/dev/log" unless a caller,
// normally a test, points the writer at a socket of its own).
//
// Records have the usual local form "<PRI>Mmm dd hh:mm:ss ident[pid]: text",
// PRI being facility | level (the facility and level macros of <syslog.h>).
// The text is sent as it stands: it is never used as a format. Thread-safe.
//
// The log daemon's socket is given at most 100 ms to take a record: a log
// daemon that stops reading (its socket's queue full) never holds a caller
// longer. A record it does not take in that time is dropped and counted;
// once a record goes out again, one warning record under that record's
// identity says how many were lost ("Writing to the system log works again;
// N records were lost"). A record with no log daemon to take it (no socket,
// nobody bound to it) is lost without a count. The socket path is taken
// when the record is written.
//
// By default each record is sent by its caller (a library loaded into other
// programs starts no thread of its own). A daemon, whose requests must not
// wait on the log at all, hands its records to one writer thread instead
// (XSysLogUseWriter): they wait in a queue of at most 1024, and a record
// that finds the queue full is dropped and counted as well. At the
// process's normal exit the queue is given up to a second to empty; a log
// that stalls ends that wait at the first record it drops; _exit leaves the
// queue as it is (XSysLogFlush first). In the child of a fork the queue
// starts empty (the parent's writer sends what was queued before the fork)
// and a writer of its own starts with its first record.
// Failures return -1 with errno; nothing throws.
#pragma once

// Points the writer at another socket path; null or "" restores "/dev/log".
void XSysLogSetSocketPath(const char* path);
// From now on (true) records go to the writer thread, or again (false, after
// up to a second for the queue) are sent by their callers.
void XSysLogUseWriter(bool on);
// Sends or queues one record; the text is cut to 2046 characters. 0 when
// sent (queued, with the writer); -1 with ENAMETOOLONG for a socket path too
// long for a socket address, EAGAIN when the record is dropped for want of
// time or of room in the queue (it is counted), ENOTCONN when no log daemon
// takes it.
int XSysLogWrite(const char* ident, int facility, int level, const char* text);
// Waits until every queued record has been sent or dropped, at most
// `milliseconds`; true when the queue is empty (at once without the writer).
bool XSysLogFlush(int milliseconds);
