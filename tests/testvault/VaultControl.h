#pragma once
// The control commands of the test Vault, one per line on its Unix control
// socket, each answered with one line, "ok" or "error <text>":
//
//   fault Kind=<kind> [Service=<name>] [Occurrence=<n>] [Connection=<n>]
//         [Value=<number>] [Text=<text to the end of the line>]
//                          adds a fault (VaultFaults.h); the answer is "ok"
//   clear                  removes every fault
//   pause                  closes the listeners and drops every connection (as a
//                          network outage would; sessions are kept), logged as
//                          "Vault stopped"
//   resume                 listens again on the same addresses and ports, logged
//                          as "Vault started"
//
// Thread-safe (the fault list, the log and the switches lock themselves).

#include <string>

#include "testvault/VaultFaults.h"
#include "testvault/VaultLog.h"

namespace testvault {

// What the control commands switch on the Vault's listeners. Each returns
// "" once done, else why it could not be.
class VaultSwitches {
public:
    virtual ~VaultSwitches() = default;
    virtual std::string Pause() = 0;
    virtual std::string Resume() = 0;
};

// `switches` may be null (pause and resume are then refused).
std::string HandleControlLine(std::string const& line, FaultList& faults, VaultLog& log,
                              VaultSwitches* switches);

}  // namespace testvault
