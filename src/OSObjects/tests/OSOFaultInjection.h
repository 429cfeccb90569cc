#pragma once
// Faults of the C library that no real peer can be made to produce, for the
// tests of the code that must survive them. The test program defines send,
// initgroups and ioctl itself; its definitions come before the C library's, and
// unless a fault is armed they pass every call on to the next definition.
//
// Armed faults are process-wide (a forked child inherits them). Not for use
// by several tests at once.

#include <sys/types.h>
#include <vector>

namespace OSOFault {

// The next `count` calls of send return 0 (nothing sent, no error).
void SendReturnsZero(int count);
// The next call of initgroups sets exactly `groups` and reports success.
void InitGroupsSets(std::vector<gid_t> groups);
// While armed, every request of a pidfd's information (PIDFD_GET_INFO)
// fails with ENOTTY, as on a kernel older than it.
void PidfdInfoRefused(bool refused);
// Disarms every fault.
void Clear();

}  // namespace OSOFault
