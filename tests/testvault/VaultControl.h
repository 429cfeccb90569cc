#pragma once
// The control commands of the test Vault, one per line on its Unix control
// socket, each answered with one line, "ok" or "error <text>":
//
//   fault Kind=<kind> [Service=<name>] [Occurrence=<n>] [Connection=<n>]
//         [Value=<number>] [Text=<text to the end of the line>]
//                          adds a fault (VaultFaults.h); the answer is "ok"
//   clear                  removes every fault
//
// Thread-safe (the fault list and the log lock themselves).

#include <string>

#include "testvault/VaultFaults.h"
#include "testvault/VaultLog.h"

namespace testvault {

std::string HandleControlLine(std::string const& line, FaultList& faults, VaultLog& log);

}  // namespace testvault
