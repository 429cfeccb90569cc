#include "Nimbet/NimbetServer/CQZSVault.h"

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsDescriptor.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsStreamFile.h"

CQZSVault::CQZSVault(Stringic const& name, CQZGUnixFSFileName const& confFile)
    : m_Name(name), m_ConfFile(confFile) {
    m_ConnectionMgrs.push_back(std::make_unique<CQZSVaultConnectionMgr>(this));
    m_pConnectionMgr = m_ConnectionMgrs.back().get();
}

CQZSVault::CQZSVault(SQZGVaultDetails const& details)
    : m_Name(details.VaultName), m_DefinedFromDetails(1), m_Details(details) {
    m_ConnectionMgrs.push_back(std::make_unique<CQZSVaultConnectionMgr>(this));
    m_pConnectionMgr = m_ConnectionMgrs.back().get();
}

CQZSVault::~CQZSVault() = default;

long CQZSVault::LoadConfFile(destructablestring const&) {
    return g_ThreadError.GetRef().SetError("QZSGN999E", "LoadConfFile");
}

long CQZSVault::GetActiveAddress(CQZGIP& address) {
    return GetConnectionMgr()->GetCurrentAddress(address);
}

long CQZSVault::GetAddresses(SQZGIpAddressesList&) {
    return -1;
}
bool CQZSVault::HasAddress(MuscleString const&) {
    return false;
}
std::uint32_t CQZSVault::GetAddressesCount() {
    return 0;
}
bool CQZSVault::GetCachedSuffixes(std::vector<FileTypeSuffixItem>&) {
    return false;
}
void CQZSVault::SetCachedSuffixes(std::vector<FileTypeSuffixItem> const&) {}
void CQZSVault::SetConnectionStatus(std::uint8_t status) {
    m_ConnectionStatus = status;
}
std::uint8_t CQZSVault::GetConnectionStatus() {
    return m_ConnectionStatus;
}
void CQZSVault::SetConnectionMgrState(std::uint8_t) {}
void CQZSVault::InitConnectionMgr() {}
ICQZSVaultConnectionMgr* CQZSVault::GetConnectionMgr() {
    return m_pConnectionMgr;
}
CQZGParmsDescriptor* CQZSVault::GetVaultConfDescriptor() {
    return nullptr;
}

long CQZSVaultConnectionMgr::SwitchAddress(CQZGIP&, std::uint8_t) {
    return -1;
}
long CQZSVaultConnectionMgr::GetFirstAddress(CQZGIP&) {
    return -1;
}
long CQZSVaultConnectionMgr::GetNextAddress(CQZGIP&) {
    return -1;
}
long CQZSVaultConnectionMgr::AddAddress(CQZGIP const&) {
    return -1;
}
long CQZSVaultConnectionMgr::SetAddress(CQZGIP const&) {
    return -1;
}
long CQZSVaultConnectionMgr::GetCurrentAddress(CQZGIP&) {
    return -1;
}
