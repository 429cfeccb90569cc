#pragma once
// CQZSVaultDistributedVaultsConnectionMgr: the address manager of a Vault
// whose definition says DistributedVaults=YES. The configured address is an
// SRV name; the Vault's address table is the look-up's targets, most
// preferred first (CQZSDNSUtils), rebuilt at every Init (a failed look-up
// keeps the table). The address of the last successful logon is kept apart
// so that a fail-back cycle (SwitchAddress with its check on) hands out the
// addresses before it in the table and stops when it reaches it (result 1).
//
// AddAddress: QZSVM034E when the table holds 32 addresses; -1 when the
// look-up fails; QZSVM033E when it adds nothing (so that the reader of the
// definition stops). SetAddress always -1 (a distributed Vault's addresses
// come from DNS). GetCurrentAddress: QZSVM033E with an empty table.
//
// The table, the index handed out next and both remembered addresses are
// read and written under the Vault's lock; the index is taken modulo the
// table's count, which a refresh may have shrunk. The look-up itself runs
// outside the lock. Each manager resolves its own SRV name.

#include <cstdint>

#include "Nimbet/NimbetServer/CQZSDNSUtils.h"
#include "Nimbet/NimbetServer/ICQZSVaultConnectionMgr.h"

class CQZSVaultDistributedVaultsConnectionMgr : public ICQZSVaultConnectionMgr {
public:
    static constexpr long VAULT_SWITCH_ADDRESS_BACK_TO_LAST_ACTIVE = 1;

    explicit CQZSVaultDistributedVaultsConnectionMgr(CQZSVault* vault) : m_pVault(vault) {}
    long Init() override;
    long SwitchAddress(CQZGIP& address, std::uint8_t failback) override;
    long GetFirstAddress(CQZGIP& address) override;
    long GetCycleStartAddress(CQZGIP& address) override;
    long AddAddress(CQZGIP const& address) override;
    long ReplaceSingleAddress(CQZGIP const& address) override;
    long GetCurrentAddress(CQZGIP& address) override;
    void SetLastVaultAddress() override;
    void SetState(std::uint8_t state) override { m_State = state; }

    long AddAddressesByDNSSrv(CQZGIP const& srvName);
    long UpdateAddressesByDNSSrv();
    void SetDistributedVaultsIndex(std::uint32_t index);

private:
    // The look-up's table into the Vault's, under its write lock.
    long Publish(long resolved, std::vector<CQZGIP>& table);

    CQZSVault* m_pVault;  // not owned; the Vault owns this manager
    CQZSDNSUtils m_Dns;   // this manager's SRV name
    CQZGIP m_CurrentVaultAddress;
    std::uint32_t m_DistributedVaultsIndex = 0;
    CQZGIP m_LastTriedVaultAddress;
    std::uint8_t m_State = 0;
};
