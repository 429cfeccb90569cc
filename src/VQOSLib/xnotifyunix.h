// The service manager's notifications of the OS layer: one datagram of
// "NAME=value" lines to the socket that NOTIFY_SOCKET names, as a service
// manager that starts a daemon of Type=notify reads them ("READY=1",
// "STATUS=...", "WATCHDOG=1", "STOPPING=1"), and the watchdog's period that
// WATCHDOG_USEC gives.
//
// NOTIFY_SOCKET is a path of a Unix datagram socket ("/run/systemd/notify"),
// or an abstract name written with a leading '@'. Where it is not set,
// nothing is sent and nothing else changes. The variables are read at each
// call (the process environment is not changed here). Failures are reported
// by the result with errno; nothing throws. Safe on any thread (one socket
// a call, closed before the call returns).
#pragma once

#include <cstdint>

// Whether NOTIFY_SOCKET is set to a name (an empty value counts as unset).
bool XServiceManagerListens();
// 1 when `text` was sent; 0 when NOTIFY_SOCKET is not set; -1 when the name
// does not fit a socket address (ENAMETOOLONG, EINVAL for a relative path)
// or the socket, the connection or the send failed (their errno).
int XNotifyServiceManager(const char* text);
// The watchdog's period in microseconds: WATCHDOG_USEC when it is a positive
// number and WATCHDOG_PID is unset or names this process; else 0 (no
// watchdog is kept for this process).
uint64_t XServiceWatchdogMicros();
