#pragma once
// The command guard's restriction bits and its own LD_PRELOAD value.

namespace gatewell {

constexpr int kNoExec = 1;
constexpr int kExtendedProtection = 2;
constexpr int kRestrictedShell = 4;
constexpr int kWritablePath = 8;

// The guard's own LD_PRELOAD value; the loader expands $LIB to the library
// folder of the started program's word size.
constexpr char kPreloadValue[] = "/opt/TOLXzel/$LIB/libgatewell.so";

}  // namespace gatewell
