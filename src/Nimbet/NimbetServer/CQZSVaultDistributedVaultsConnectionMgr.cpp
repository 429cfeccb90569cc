#include "Nimbet/NimbetServer/CQZSVaultDistributedVaultsConnectionMgr.h"

#include <strings.h>

#include <cstdarg>
#include <cstring>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogsMgr.h"
#include "Nimbet/NimbetServer/CQZSVault.h"

namespace {

constexpr char kSource[] = "CQZSVaultDistributedVaultsConnectionMgr";
constexpr unsigned long kTrace = 8;

void Trace(CQZSVault const* vault, int line, char const* format, ...)
    __attribute__((format(printf, 3, 4)));
void Trace(CQZSVault const* vault, int line, char const* format, ...) {
    CQZGLogsMgr* logs = CQZGLogsMgr::GetInstance();
    logs->PrepareWriter(MuscleString("Nimb"), MuscleString(kSource), MuscleString(kSource), line,
                        Stringic(), vault->GetName(), Stringic(), MuscleString());
    va_list args;
    va_start(args, format);
    logs->Write(kTrace, 0, format, args);
    va_end(args);
}

long Refuse(CQZSVault const* vault, int line, char const* code) {
    CQZGLogsMgr* logs = CQZGLogsMgr::GetInstance();
    logs->PrepareWriter(MuscleString("Nimb"), MuscleString(kSource), MuscleString(kSource), line,
                        Stringic(), vault->GetName(), Stringic(), MuscleString());
    logs->SetLogCategory(1);
    if (std::strcmp(code, "QZSVM034E") == 0)
        return g_ThreadError.GetRef().SetError(code, vault->GetName().Cstr(),
                                               static_cast<int>(CQZSVault::kMaxAddresses));
    return g_ThreadError.GetRef().SetError(code, vault->GetName().Cstr());
}

bool IsEmpty(CQZGIP const& address) {
    return address.GetValue().Length() == 0;
}

}  // namespace

long CQZSVaultDistributedVaultsConnectionMgr::Publish(long resolved, std::vector<CQZGIP>& table) {
    if (resolved != 0)
        return resolved;
    if (table.size() > CQZSVault::kMaxAddresses)
        table.resize(CQZSVault::kMaxAddresses);
    CQZSVaultWriteHold hold(*m_pVault);
    m_pVault->AddressesLocked() = std::move(table);
    return 0;
}

long CQZSVaultDistributedVaultsConnectionMgr::AddAddress(CQZGIP const& address) {
    if (m_pVault->GetAddressesCount() >= CQZSVault::kMaxAddresses)
        return Refuse(m_pVault, __LINE__, "QZSVM034E");
    long const rc = AddAddressesByDNSSrv(address);
    if (rc == 0 && m_pVault->GetAddressesCount() == 0)
        return Refuse(m_pVault, __LINE__, "QZSVM033E");
    return rc;
}

long CQZSVaultDistributedVaultsConnectionMgr::AddAddressesByDNSSrv(CQZGIP const& srvName) {
    Trace(m_pVault, __LINE__,
          "CQZSVaultDistributedVaultsConnectionMgr::AddAddressesByDNSSrv was called with "
          "address=[%s]",
          srvName.GetValue().Cstr());
    m_Dns.SetSRVAddress(srvName);
    std::vector<CQZGIP> table;
    return Publish(CQZSDNSUtils::Resolve(srvName, table), table);
}

long CQZSVaultDistributedVaultsConnectionMgr::UpdateAddressesByDNSSrv() {
    Trace(m_pVault, __LINE__,
          "CQZSVaultDistributedVaultsConnectionMgr::UpdateAddressesByDNSSrv was called with the "
          "current list of addresses :");
    {
        CQZSVaultReadHold hold(*m_pVault);
        std::vector<CQZGIP> const& list = m_pVault->AddressesLocked();
        for (std::size_t i = 0; i < list.size(); ++i)
            Trace(m_pVault, __LINE__, "#[%d] = [%s]", static_cast<int>(i),
                  list[i].GetValue().Cstr());
    }
    std::vector<CQZGIP> table;
    return Publish(m_Dns.ResolveBySrvType(table), table);
}

void CQZSVaultDistributedVaultsConnectionMgr::SetDistributedVaultsIndex(std::uint32_t index) {
    Trace(m_pVault, __LINE__,
          "CQZSVaultDistributedVaultsConnectionMgr::SetDistributedVaultsIndex was called with "
          "index=[%d]",
          static_cast<int>(index));
    CQZSVaultWriteHold hold(*m_pVault);
    m_DistributedVaultsIndex = index;
}

long CQZSVaultDistributedVaultsConnectionMgr::Init() {
    Trace(m_pVault, __LINE__, "Start of CQZSVaultDistributedVaultsConnectionMgr::Init()");
    UpdateAddressesByDNSSrv();  // a failed look-up keeps the table
    SetDistributedVaultsIndex(0);
    {
        CQZSVaultWriteHold hold(*m_pVault);
        std::vector<CQZGIP> const& list = m_pVault->AddressesLocked();
        if (IsEmpty(m_CurrentVaultAddress) && !list.empty())
            m_CurrentVaultAddress = list[0];
    }
    Trace(m_pVault, __LINE__, "End of CQZSVaultDistributedVaultsConnectionMgr::Init()");
    return 0;
}

long CQZSVaultDistributedVaultsConnectionMgr::SwitchAddress(CQZGIP& address,
                                                            std::uint8_t failback) {
    CQZGIP from;
    CQZGIP to;
    long result = 0;
    bool backToLastActive = false;
    {
        CQZSVaultWriteHold hold(*m_pVault);
        std::vector<CQZGIP> const& list = m_pVault->AddressesLocked();
        if (list.size() < 2) {
            if (!list.empty())
                address = list[0];
            m_LastTriedVaultAddress = address;
            return -1;
        }
        std::uint32_t const count = static_cast<std::uint32_t>(list.size());
        m_DistributedVaultsIndex %= count;
        if (m_DistributedVaultsIndex == 0)
            m_LastTriedVaultAddress = m_CurrentVaultAddress;
        to = list[m_DistributedVaultsIndex];
        from = m_LastTriedVaultAddress;
        if (failback != 0 &&
            strcasecmp(m_CurrentVaultAddress.GetValue().Cstr(), to.GetValue().Cstr()) == 0) {
            backToLastActive = true;
            result = VAULT_SWITCH_ADDRESS_BACK_TO_LAST_ACTIVE;
        }
        if (++m_DistributedVaultsIndex >= count) {
            result = 1;
            m_DistributedVaultsIndex = 0;
        }
        m_LastTriedVaultAddress = to;
    }
    address = to;
    Trace(m_pVault, __LINE__,
          "CQZSVaultDistributedVaultsConnectionMgr::SwitchAddress - CurrentVaultAddress is [%s]",
          to.GetValue().Cstr());
    if (backToLastActive)
        Trace(m_pVault, __LINE__,
              "CQZSVaultDistributedVaultsConnectionMgr::SwitchAddress - return "
              "VAULT_SWITCH_ADDRESS_BACK_TO_LAST_ACTIVE");
    else
        Trace(m_pVault, __LINE__, "Vault [%s] trying to switch address from [%s] to [%s].",
              m_pVault->GetName().Cstr(), from.GetValue().Cstr(), to.GetValue().Cstr());
    return result;
}

long CQZSVaultDistributedVaultsConnectionMgr::GetFirstAddress(CQZGIP& address) {
    CQZSVaultReadHold hold(*m_pVault);
    std::vector<CQZGIP> const& list = m_pVault->AddressesLocked();
    address = IsEmpty(m_CurrentVaultAddress) && !list.empty() ? list[0] : m_CurrentVaultAddress;
    return 0;
}

long CQZSVaultDistributedVaultsConnectionMgr::GetCycleStartAddress(CQZGIP& address) {
    CQZSVaultReadHold hold(*m_pVault);
    if (m_pVault->AddressesLocked().size() < 2)
        return -1;
    address = m_CurrentVaultAddress;
    return 0;
}

long CQZSVaultDistributedVaultsConnectionMgr::ReplaceSingleAddress(CQZGIP const&) {
    return -1;
}

long CQZSVaultDistributedVaultsConnectionMgr::GetCurrentAddress(CQZGIP& address) {
    {
        CQZSVaultReadHold hold(*m_pVault);
        std::vector<CQZGIP> const& list = m_pVault->AddressesLocked();
        if (!list.empty()) {
            address = IsEmpty(m_CurrentVaultAddress) ? list[0] : m_CurrentVaultAddress;
            return 0;
        }
    }
    return Refuse(m_pVault, __LINE__, "QZSVM033E");
}

void CQZSVaultDistributedVaultsConnectionMgr::SetLastVaultAddress() {
    CQZSVaultWriteHold hold(*m_pVault);
    Trace(m_pVault, __LINE__, "SetLastVaultAddress was called, setting to address=[%s]",
          m_LastTriedVaultAddress.GetValue().Cstr());
    if (!IsEmpty(m_LastTriedVaultAddress))
        m_CurrentVaultAddress = m_LastTriedVaultAddress;
}
