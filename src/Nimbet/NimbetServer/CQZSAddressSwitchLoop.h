#pragma once
// CQZSAddressSwitchLoop: the loop around a wire logon that moves a session to
// another address of its Vault when the address in use cannot be reached.
//
// The loop decides; every step that touches the Vault's address manager, the
// connection block, the wire or the log is one operation of
// IQZSAddressSwitchSteps, which the session transactions manager implements
// over its session (and tests over a scripted address list).
//
// The loop (at least one attempt):
//   - switch first when switching is enabled, the address manager has two
//     addresses or more (the last address step is not -1) and the block's
//     last error is a connection failure, the thread's last error is a
//     connect error, or a fail-back run asks for it; the first switch of a
//     call shortens the connect time-out to the Vault's switch time-out;
//   - a fail-back run that the address manager brings back to the last
//     active address (step result 1) logs on nowhere: -1;
//   - one wire logon; success ends the loop (the manager remembers the
//     address); a failure that is not a connection failure ends it too (a
//     wrong password on the new address ends the logon there);
//   - after a connection failure the loop goes on while the last switch said
//     that more addresses follow (0); an address given with 1 still gets its
//     attempt, then the loop ends. With a fixed list whose addresses all fail
//     the start address is thus tried first and last.
// After the loop: a failure after switches that ended on a connection failure
// brings the manager and the block back to the start address; otherwise a
// switched call gets the normal time-out back. A switched success reports
// the switch (notification, the line "Session has switched Vault address
// from [%s] into [%s].", the manager's state 1).
//
// The distributed-Vaults lock, when the steps take one, is held around the
// whole loop and released on every path (also an exception).

#include <cstdint>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGIP.h"

class IQZSAddressSwitchSteps {
public:
    virtual ~IQZSAddressSwitchSteps() = default;

    // Session option 0x2000.
    virtual bool IsSwitchEnabled() = 0;
    // The address in use before any switch: 0, or -1 when the Vault has
    // fewer than two addresses.
    virtual long GetVaultFirstAddress(CQZGIP& start) = 0;
    // Takes the process-wide lock of logons on distributed Vaults when the
    // session's Vault is one; true when it was taken.
    virtual bool LockWhenDistributed() = 0;
    virtual void UnlockDistributed() = 0;
    // The Vault's address manager starts a new round.
    virtual void InitConnectionMgr() = 0;
    // The block's last error text is a connection failure (OWBCM012S,
    // OWBCM022S, OWBUI429E, OWBCM043S on a distributed Vault).
    virtual bool IsConnectionFailure() = 0;
    // The thread's last error is a connect error (OWBCM012S, OWBCM022S).
    virtual bool IsThreadConnectError() = 0;
    virtual bool IsFailbackRun() = 0;
    virtual void UseSwitchAddressTimeout() = 0;
    virtual void UseVaultTimeout() = 0;
    // The address manager's next address into `next` and into the block: 0
    // more follow, 1 the last one to try, -1 fewer than two addresses.
    virtual long SwitchToNextVaultAddress(CQZGIP& next) = 0;
    // One wire logon on the block's address (with its trace line, the
    // master-routing check and the Vault's connection status): 0 or the
    // failure.
    virtual long Logon() = 0;
    // The address that logged on becomes the Vault's last one.
    virtual void SetVaultLastAddress() = 0;
    virtual void ReturnToStartVaultAddress() = 0;
    // A switched logon succeeded: notify, log the line, state 1.
    virtual void ReportSwitched(CQZGIP const& from, CQZGIP const& to) = 0;
    // "failback thread returned to last logged on address, ..." (category 8).
    virtual void LogFailbackAtLastAddress() = 0;
};

class CQZSAddressSwitchLoop {
public:
    // The logon's result: the wire logon's (0 on success), or -1 when a
    // fail-back run finds nothing better than the last active address.
    static long Run(IQZSAddressSwitchSteps& steps);
};
