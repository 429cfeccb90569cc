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
// and the changes of the seed between a client's requests (VaultControlSeed.cpp;
// names compared without regard to case, the answer "error <why>" for an
// unknown Safe, object or user):
//
//   content Safe=<s> Name=<object> [CreationDate=<seconds>] [ObjectVersionId=<n>]
//         Text=<content>
//                          the object's new content; its CreationDate moves to
//                          the one given, else to the Vault's clock (at least
//                          one second later), its version number to the one
//                          given, else to the next when it has one, and it gets
//                          a new file number, as a stored new version; with the
//                          seed's ChangeDates Second it is dated the current
//                          second (or the one given) and keeps its number, with
//                          Same it keeps both (VaultSeed.h)
//   category Safe=<s> Name=<object> Category=<c> Text=<value>
//                          sets (or adds) one category of the object; with
//                          ChangeDates Second it dates the object with the
//                          current second
//   record Safe=<s> Name=<object> Field=<field> Text=<value>
//                          sets one field of the object's file records (the
//                          wire's name of it, e.g. LastUsedDate; a number when
//                          the value reads as one), nothing else of the object
//                          moving: not its date, number or content
//   remove-object Safe=<s> Name=<object>
//   remove-user Name=<u>   the user is no longer found (its open sessions go on)
//   lock-user Name=<u> [Text=<refusal>]
//                          its logons and logon checks fail (OWBTS092E, or
//                          the refusal given)
//   expire-user Name=<u>   its password is expired (OWBTS203E at logon, OWBTS972E
//                          for its sessions' IAmAlive, until changed)
//   deny Safe=<s> Name=<object> User=<u>
//                          an object rule denies the user the object
//   clock Offset=<seconds> the Vault's clock moves by that offset from the
//                          machine's
//   version Version=<v>    the protocol version of the next messages (a session
//                          logged on at a version the Vault plays, then spoken
//                          at an older one)
//
// Thread-safe (the fault list, the log and the switches lock themselves; the
// seed's changes wait until no request is being served, VaultSeed::Change).

#include <map>
#include <string>

#include "testvault/VaultFaults.h"
#include "testvault/VaultLog.h"
#include "testvault/VaultSeed.h"

namespace testvault {

// What the control commands switch on the Vault's listeners. Each returns
// "" once done, else why it could not be.
class VaultSwitches {
public:
    virtual ~VaultSwitches() = default;
    virtual std::string Pause() = 0;
    virtual std::string Resume() = 0;
};

// `switches` may be null (pause and resume are then refused), so may
// `seed` (the seed's changes are then refused).
std::string HandleControlLine(std::string const& line, FaultList& faults, VaultLog& log,
                              VaultSwitches* switches, VaultSeed* seed = nullptr);

// Whether `command` changes the seed (the commands above from "content" on).
bool IsSeedChange(std::string const& command);
// Runs one of them; false when `command` is none. `answer` is "ok" or
// "error <why>".
bool HandleSeedChange(std::string const& command, std::map<std::string, std::string> const& keys,
                      VaultSeed& seed, std::string& answer);

}  // namespace testvault
