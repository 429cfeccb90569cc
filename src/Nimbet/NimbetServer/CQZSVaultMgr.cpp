#include "Nimbet/NimbetServer/CQZSVaultMgr.h"

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetServer/CQZSVault.h"
#include "Nimbet/NimbetServer/ServerBase/CQZSSocketPooling.h"

namespace {
long NotBuilt(char const* operation) {
    return g_ThreadError.GetRef().SetError("QZSGN999E", operation);
}
}  // namespace

CQZSVaultMgr::CQZSVaultMgr() = default;
CQZSVaultMgr::~CQZSVaultMgr() = default;

std::int64_t CQZSVaultMgr::LoadVault(SQZGLoadVaultParms&, SQZGSessionTransactionGenericResult&) {
    return NotBuilt("LoadVault");
}
std::int64_t CQZSVaultMgr::AddVault(SQZGAddVaultParms&, SQZGSessionTransactionGenericResult&) {
    return NotBuilt("AddVault");
}
std::int64_t CQZSVaultMgr::GetVaultDetails(SQZGGetVaultDetailsParms&, SQZGVaultDetails&) {
    return NotBuilt("GetVaultDetails");
}
std::int64_t CQZSVaultMgr::GetVaultAddresses(SQZGGetVaultDetailsParms&, SQZGIpAddressesList&) {
    return NotBuilt("GetVaultAddresses");
}
std::int64_t CQZSVaultMgr::GetVaultActiveAddress(SQZGGetVaultDetailsParms&,
                                                 SQZGVaultActiveAddress&) {
    return NotBuilt("GetVaultActiveAddress");
}
std::int64_t CQZSVaultMgr::GetVaultFromConfFile(SQZGGetVaultFromConfFileParms&, SQZGVaultDetails&) {
    return NotBuilt("GetVaultFromConfFile");
}
std::int64_t CQZSVaultMgr::GetVaultCommunicationError(SQZGGetVaultDetailsParms&,
                                                      SQZGVaultCommunicationErrorOutput&) {
    return NotBuilt("GetVaultCommunicationError");
}
std::int64_t CQZSVaultMgr::SetVaultAddress(SQZGSetVaultAddressParms&,
                                           SQZGSessionTransactionGenericResult&) {
    return NotBuilt("SetVaultAddress");
}
long CQZSVaultMgr::GetVaultDetails(Stringic const&, SQZGVaultDetails&) {
    return NotBuilt("GetVaultDetails");
}
long CQZSVaultMgr::GetVaultCurrentAddress(Stringic const&, CQZGIP&) {
    return NotBuilt("GetVaultCurrentAddress");
}
CQZSSocketPooling* CQZSVaultMgr::GetSocketPool(Stringic const&) {
    return nullptr;
}
CQZSVault* CQZSVaultMgr::FindVault(Stringic const&) {
    return nullptr;
}
bool CQZSVaultMgr::IsVaultExists(Stringic const&) {
    return false;
}
CQZSVault* CQZSVaultMgr::FindVaultByAddress(MuscleString const&) {
    return nullptr;
}
long CQZSVaultMgr::GetAlternateSuffixes(UIContext*, Comm_server_block*,
                                        std::vector<FileTypeSuffixItem>&) {
    return NotBuilt("GetAlternateSuffixes");
}
long CQZSVaultMgr::GetVaultDetailsByName(Stringic const&, SQZGVaultDetails&) {
    return NotBuilt("GetVaultDetailsByName");
}
long CQZSVaultMgr::GetVaultActiveAddressByName(Stringic const&, CQZGIP&) {
    return NotBuilt("GetVaultActiveAddressByName");
}
long CQZSVaultMgr::GetVaultDetailsAndActiveAddress(Stringic const&, SQZGVaultDetails&, CQZGIP&) {
    return NotBuilt("GetVaultDetailsAndActiveAddress");
}
long CQZSVaultMgr::SwitchVaultAddress(Stringic const&, CQZGIP&, std::uint8_t) {
    return NotBuilt("SwitchVaultAddress");
}
long CQZSVaultMgr::GetVaultFirstAddress(Stringic const&, CQZGIP&) {
    return NotBuilt("GetVaultFirstAddress");
}
long CQZSVaultMgr::GetVaultNextAddress(Stringic const&, CQZGIP&) {
    return NotBuilt("GetVaultNextAddress");
}
long CQZSVaultMgr::GetVaultAddressesCount(Stringic const&) {
    return 0;
}
long CQZSVaultMgr::ReloadVault(Stringic const&) {
    return NotBuilt("ReloadVault");
}
CQZGParmsStreamFile* CQZSVaultMgr::GetVaultConfFile(Stringic const&) {
    return nullptr;
}
long CQZSVaultMgr::SetVaultLastAddress(Stringic const&) {
    return NotBuilt("SetVaultLastAddress");
}
long CQZSVaultMgr::AddVaultToList(std::unique_ptr<CQZSVault>) {
    return NotBuilt("AddVaultToList");
}
CQZSVault* CQZSVaultMgr::FindVaultLocked(Stringic const&) {
    return nullptr;
}
long CQZSVaultMgr::NotDeclared(Stringic const& name) {
    return g_ThreadError.GetRef().SetError("QZSVM006E", name.Cstr());
}
