#pragma once
// ICQZSVaultConnectionMgr: the address manager of one Vault (one per
// CQZSVault): which address of the Vault's list its connections use, and
// the switch to another one. CQZSVaultConnectionMgr serves a fixed address
// list (the Vault definition's Address values).
//
// Results: 0; 1 for a switch that came back to its start; -1 where a list
// is too short; or the number of the message pushed (QZSVM033E no address,
// QZSVM034E more than 32, QZSVM040E address of a multi-address Vault set).
// Threads: any thread; the list and the current index change under the
// Vault's write lock and are read under its read lock.

#include <cstdint>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGIP.h"

class ICQZSVaultConnectionMgr {
public:
    virtual ~ICQZSVaultConnectionMgr() = default;
    // Re-reads the address list (the fixed list: nothing to do).
    virtual long Init() = 0;
    // Moves the Vault's connections to the next address and writes it:
    // 0 switched, 1 back at the start address (in a fail-back run: at the
    // last active address), -1 fewer than two addresses.
    virtual long SwitchAddress(CQZGIP& address, std::uint8_t failback) = 0;
    // The address in use from which switching starts (-1: fewer than two).
    virtual long GetFirstAddress(CQZGIP& address) = 0;
    // Back to the address from which switching started (-1: fewer than two).
    virtual long GetCycleStartAddress(CQZGIP& address) = 0;
    virtual long AddAddress(CQZGIP const& address) = 0;
    // Replaces the only address of a one-address Vault (QZSVM040E for any
    // other, -1 where the list is not the configuration's).
    virtual long ReplaceSingleAddress(CQZGIP const& address) = 0;
    virtual long GetCurrentAddress(CQZGIP& address) = 0;
    virtual void SetLastVaultAddress() = 0;
    virtual void SetState(std::uint8_t state) = 0;
};

class CQZSVault;

// The fixed address list of a Vault. Its two indexes (where the current
// logon cycle started, the address in use) are read and written under the
// Vault's lock with the list, and taken modulo the list's length wherever
// they index it.
class CQZSVaultConnectionMgr : public ICQZSVaultConnectionMgr {
public:
    explicit CQZSVaultConnectionMgr(CQZSVault* vault) : m_pVault(vault) {}
    long Init() override { return 0; }
    long SwitchAddress(CQZGIP& address, std::uint8_t failback) override;
    // The cycle starts at the address in use.
    long GetFirstAddress(CQZGIP& address) override;
    long GetCycleStartAddress(CQZGIP& address) override;
    long AddAddress(CQZGIP const& address) override;
    long ReplaceSingleAddress(CQZGIP const& address) override;
    long GetCurrentAddress(CQZGIP& address) override;
    void SetLastVaultAddress() override {}
    void SetState(std::uint8_t state) override { m_State = state; }

    // The index of the address in use; the caller holds the Vault's lock.
    std::uint32_t* GetCurrentIndex() { return &m_CurrentIndex; }
    void SetCurrentIndex(std::uint32_t index) { m_CurrentIndex = index; }

private:
    CQZSVault* m_pVault;  // not owned; the Vault owns this manager
    std::uint8_t m_State = 0;
    std::uint32_t m_StartIndex = 0;
    std::uint32_t m_CurrentIndex = 0;
};
