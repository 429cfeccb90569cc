#pragma once
// The readiness wait of the OS objects, internal to this component.
//
// Thread-safe; keeps no state.

// Waits until one of `events` (or an error or hang-up) is reported on `fd`,
// or `timeoutMs` milliseconds pass (-1: no limit). A signal does not end the
// wait: it goes on for the time that is left, not for the whole time-out
// again. Returns poll's count (1 when ready, 0 on time-out) or -1 with errno;
// `revents` receives what was reported when not null.
int OSOPoll(int fd, short events, int timeoutMs, short* revents = nullptr);
