#pragma once
// What the daemon tells the service manager that started it (a unit of
// Type=notify, which sets NOTIFY_SOCKET): "READY=1" once its port listens
// and its cache is loaded, a one-line "STATUS=" (passwords cached, the
// Vault's state, the last refresh) whenever one of them changes, a
// "WATCHDOG=1" ping every half of WATCHDOG_USEC while the request path
// answers, and "STOPPING=1" when it stops. Without NOTIFY_SOCKET nothing is
// sent and no thread is started.
//
// The request path answers when the accept loop ends rounds and a job put on
// the applications pool runs within a quarter of the watchdog's period, or,
// when it does not, every job the pool runs is matched by a request worker
// inside a bounded socket wait (ThreadsInBoundedWaits, which counts the
// request workers' waits alone, not a background refresh's: a Vault call,
// which gives up by the Vault's time-out, so the path is slow, not stuck).
// One such job at most waits in the pool's queue. A pool stuck
// anywhere else, or a loop that no longer turns, stops the pings and the
// service manager restarts the daemon. The Vault is no part of that test: a
// Vault outage or a hung Vault is when the cache must serve, and the pings
// go on.
//
// Life: Start on the main thread after the port listens (it sends READY=1
// and starts the watcher thread); Stop on the main thread before the
// daemon's pools are deleted (it sends STOPPING=1 and joins the watcher).
// A send that fails is given up silently: the daemon serves whether or not
// its service manager hears it.

#include <string>

#include "Keyward/KWDStatusLines.h"

namespace kwdservicenotice {
// The one line of STATUS=: "<N> passwords cached; Vault reachable; last
// refresh <time> succeeded".
std::string StatusLine(KWDStatusFacts const& facts);
}  // namespace kwdservicenotice

void KWDServiceNoticeStart();
void KWDServiceNoticeStop();
