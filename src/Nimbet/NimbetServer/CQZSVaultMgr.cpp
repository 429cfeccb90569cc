#include "Nimbet/NimbetServer/CQZSVaultMgr.h"

#include <algorithm>

#include "MultiPlatClient/Comm_server_block.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGFileLock.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogsMgr.h"
#include "Nimbet/NimbetServer/CQZSServerCallbacks.h"
#include "Nimbet/NimbetServer/CQZSVault.h"
#include "Nimbet/NimbetServer/CQZSVaultAgentMgr.h"
#include "Nimbet/NimbetServer/ServerBase/CQZSSocketPooling.h"

namespace {

constexpr char kSourceFile[] = "Nimbet/NimbetServer/CQZSVaultMgr";

void Prepare(int line) {
    CQZGLogsMgr::GetInstance()->PrepareSource("Nimb", "CQZSVaultMgr", kSourceFile, line);
}

template <class... TArgs>
long Fail(int line, char const* code, TArgs... args) {
    Prepare(line);
    return g_ThreadError.GetRef().SetError(code, args...);
}

// Holds the manager's lock while it lives.
class Hold {
public:
    Hold(CQZGRWLock& lock, bool write) : m_Lock(lock) {
        if (write)
            m_Lock.LockForWrite();
        else
            m_Lock.LockForRead();
    }
    ~Hold() { m_Lock.ReleaseLock(); }
    Hold(Hold const&) = delete;
    Hold& operator=(Hold const&) = delete;

private:
    CQZGRWLock& m_Lock;
};

}  // namespace

CQZSVaultMgr::CQZSVaultMgr() = default;

CQZSVaultMgr::~CQZSVaultMgr() {
    m_Pools.clear();
    m_Vaults.clear();
}

// ---- Tables -------------------------------------------------------------------------

CQZSVault* CQZSVaultMgr::FindVaultLocked(Stringic const& name) {
    for (auto const& vault : m_Vaults)
        if (vault->GetName() == name)
            return vault.get();
    return nullptr;
}

CQZSVault* CQZSVaultMgr::FindVault(Stringic const& name) {
    Hold hold(m_Lock, false);
    return FindVaultLocked(name);
}

bool CQZSVaultMgr::IsVaultExists(Stringic const& name) {
    return FindVault(name) != nullptr;
}

CQZSVault* CQZSVaultMgr::FindVaultByAddress(MuscleString const& address) {
    for (auto const& vault : m_Vaults)
        if (vault->HasAddress(address))
            return vault.get();
    return nullptr;
}

CQZSSocketPooling* CQZSVaultMgr::GetSocketPool(Stringic const& vault) {
    Hold hold(m_Lock, false);
    auto const found = m_Pools.find(vault);
    return found != m_Pools.end() ? found->second.get() : nullptr;
}

long CQZSVaultMgr::AddVaultToList(std::unique_ptr<CQZSVault> vault) {
    Stringic const name = vault->GetName();
    m_Vaults.push_back(std::move(vault));
    // A thread that reads a credential file while another thread of this
    // process changes its password (Vault calls under the file's lock)
    // waits for it as long as one Vault call may take.
    long longest = 0;
    for (auto const& each : m_Vaults)
        longest = std::max<long>(longest, static_cast<long>(each->GetVaultDetails().Timeout));
    if (longest > 0)
        CQZGFileLock::SetThreadWaitLimit(longest * 1000);
    Prepare(__LINE__);
    CQZGLogsMgr::GetInstance()->Write(8, "%s", "Before adding Socketpool.");
    std::uint32_t size = 1024;
    if (CQZSVaultAgentMgr::IsInitialized())
        size = CQZSVaultAgentMgr::GetInstance()->GetInfraGlobal().uiSocketPoolSize;
    auto pool = std::make_unique<CQZSSocketPooling>(size);
    pool->SetPoolSize(size);
    m_Pools[name] = std::move(pool);
    Prepare(__LINE__);
    CQZGLogsMgr::GetInstance()->Write(8, "%s", "After adding Socketpool.");
    return 0;
}

long CQZSVaultMgr::NotDeclared(Stringic const& name) {
    return Fail(__LINE__, "QZSVM006E", name.Cstr());
}

// ---- IQZVault ---------------------------------------------------------------------------

std::int64_t CQZSVaultMgr::LoadVault(SQZGLoadVaultParms& parms,
                                     SQZGSessionTransactionGenericResult&) {
    if (parms.VaultName.Length() == 0)
        return Fail(__LINE__, "QZSVM035E");
    Hold hold(m_Lock, true);
    if (FindVaultLocked(parms.VaultName) != nullptr)
        return Fail(__LINE__, "QZSVM005W", parms.VaultName.Cstr());
    auto vault = std::make_unique<CQZSVault>(parms.VaultName, parms.VaultConfFile);
    if (vault->LoadConfFile(parms.ProxyPassword) < 0)
        return g_ThreadError.GetRef().GetLastErrorCode();
    return AddVaultToList(std::move(vault));
}

std::int64_t CQZSVaultMgr::AddVault(SQZGAddVaultParms& parms,
                                    SQZGSessionTransactionGenericResult&) {
    Stringic const& name = parms.VaultDetails.VaultName;
    if (name.Length() == 0)
        return Fail(__LINE__, "QZSVM035E");
    Hold hold(m_Lock, true);
    if (FindVaultLocked(name) != nullptr)
        return Fail(__LINE__, "QZSVM005W", name.Cstr());
    // The address goes in before the Vault is published, so no Vault
    // without an address is ever in the table.
    auto vault = std::make_unique<CQZSVault>(parms.VaultDetails);
    if (parms.VaultAddress.GetValue().Length() == 0)
        return Fail(__LINE__, "QZSVM033E", name.Cstr());
    if (long const added = vault->GetConnectionMgr()->AddAddress(parms.VaultAddress); added != 0)
        return added;
    return AddVaultToList(std::move(vault));
}

std::int64_t CQZSVaultMgr::GetVaultDetails(SQZGGetVaultDetailsParms& parms,
                                           SQZGVaultDetails& result) {
    return GetVaultDetailsByName(parms.VaultName, result);
}

std::int64_t CQZSVaultMgr::GetVaultAddresses(SQZGGetVaultDetailsParms& parms,
                                             SQZGIpAddressesList& result) {
    CQZSVault* vault = FindVault(parms.VaultName);
    if (vault == nullptr)
        return NotDeclared(parms.VaultName);
    return vault->GetAddresses(result);
}

std::int64_t CQZSVaultMgr::GetVaultActiveAddress(SQZGGetVaultDetailsParms& parms,
                                                 SQZGVaultActiveAddress& result) {
    return GetVaultActiveAddressByName(parms.VaultName, result.IP);
}

std::int64_t CQZSVaultMgr::GetVaultFromConfFile(SQZGGetVaultFromConfFileParms& parms,
                                                SQZGVaultDetails& result) {
    CQZSVault temporary(Stringic(), parms.VaultConfFile);
    long const loaded = temporary.LoadConfFile(destructablestring());
    if (loaded < 0)
        return loaded;
    result = temporary.GetVaultDetails();
    return 0;
}

std::int64_t CQZSVaultMgr::GetVaultCommunicationError(SQZGGetVaultDetailsParms& parms,
                                                      SQZGVaultCommunicationErrorOutput& result) {
    if (parms.VaultName.Length() == 0)
        return Fail(__LINE__, "QZSVM035E");
    CQZSVault* vault = FindVault(parms.VaultName);
    if (vault == nullptr)
        return NotDeclared(parms.VaultName);
    result.bDoesVaultHaveCommunicationError = vault->GetConnectionStatus() == 1;
    return 0;
}

std::int64_t CQZSVaultMgr::SetVaultAddress(SQZGSetVaultAddressParms& parms,
                                           SQZGSessionTransactionGenericResult&) {
    CQZSVault* vault = FindVault(parms.VaultName);
    if (vault == nullptr)
        return NotDeclared(parms.VaultName);
    return vault->GetConnectionMgr()->ReplaceSingleAddress(parms.VaultAddress);
}

// ---- IQZSVaultDirectory --------------------------------------------------------------------

long CQZSVaultMgr::GetVaultDetails(Stringic const& vault, SQZGVaultDetails& details) {
    return GetVaultDetailsByName(vault, details);
}

long CQZSVaultMgr::GetVaultCurrentAddress(Stringic const& vault, CQZGIP& address) {
    return GetVaultActiveAddressByName(vault, address);
}

// ---- By name ------------------------------------------------------------------------------------

long CQZSVaultMgr::GetVaultDetailsByName(Stringic const& name, SQZGVaultDetails& details) {
    CQZSVault* vault = FindVault(name);
    if (vault == nullptr)
        return NotDeclared(name);
    vault->LockForRead();
    details = vault->GetVaultDetails();
    vault->ReleaseLock();
    return 0;
}

long CQZSVaultMgr::GetVaultActiveAddressByName(Stringic const& name, CQZGIP& address) {
    CQZSVault* vault = FindVault(name);
    if (vault == nullptr)
        return NotDeclared(name);
    return vault->GetActiveAddress(address);
}

long CQZSVaultMgr::GetVaultDetailsAndActiveAddress(Stringic const& name, SQZGVaultDetails& details,
                                                   CQZGIP& address) {
    if (long const rc = GetVaultDetailsByName(name, details); rc != 0)
        return rc;
    return GetVaultActiveAddressByName(name, address);
}

long CQZSVaultMgr::SwitchVaultAddress(Stringic const& name, CQZGIP& address,
                                      std::uint8_t failback) {
    CQZSVault* vault = FindVault(name);
    if (vault == nullptr)
        return NotDeclared(name);
    return vault->GetConnectionMgr()->SwitchAddress(address, failback);
}

long CQZSVaultMgr::GetVaultFirstAddress(Stringic const& name, CQZGIP& address) {
    CQZSVault* vault = FindVault(name);
    if (vault == nullptr)
        return NotDeclared(name);
    return vault->GetConnectionMgr()->GetFirstAddress(address);
}

long CQZSVaultMgr::GetVaultNextAddress(Stringic const& name, CQZGIP& address) {
    CQZSVault* vault = FindVault(name);
    if (vault == nullptr)
        return NotDeclared(name);
    return vault->GetConnectionMgr()->GetCycleStartAddress(address);
}

long CQZSVaultMgr::GetVaultAddressesCount(Stringic const& name) {
    CQZSVault* vault = FindVault(name);
    if (vault == nullptr)
        return NotDeclared(name);
    return static_cast<long>(vault->GetAddressesCount());
}

long CQZSVaultMgr::ReloadVault(Stringic const& name) {
    Hold hold(m_Lock, true);
    CQZSVault* vault = FindVaultLocked(name);
    if (vault == nullptr)
        return NotDeclared(name);
    // The Vault swaps its new list and connection manager in under its own
    // lock; a manager in use stays valid.
    if (vault->LoadConfFile(destructablestring()) != 0)
        return g_ThreadError.GetRef().GetLastErrorCode();
    return 0;
}

CQZGParmsStreamFile* CQZSVaultMgr::GetVaultConfFile(Stringic const& name) {
    CQZSVault* vault = FindVault(name);
    return vault != nullptr ? vault->GetConfFile() : nullptr;
}

long CQZSVaultMgr::SetVaultLastAddress(Stringic const& name) {
    CQZSVault* vault = FindVault(name);
    if (vault == nullptr)
        return NotDeclared(name);
    vault->GetConnectionMgr()->SetLastVaultAddress();
    return 0;
}

// ---- Suffixes
// ------------------------------------------------------------------------------------

long CQZSVaultMgr::GetAlternateSuffixes(UIContext* context, Comm_server_block* block,
                                        std::vector<FileTypeSuffixItem>& suffixes) {
    suffixes.clear();
    CQZSVault* vault = nullptr;
    {
        Hold hold(m_Lock, false);
        vault =
            block != nullptr ? FindVaultByAddress(MuscleString(block->szServerAddress)) : nullptr;
        if (vault != nullptr && vault->GetCachedSuffixes(suffixes))
            return 0;
    }
    std::vector<FileTypeSuffixItem> fetched;
    if (vault == nullptr || FetchVirusSafeFilesSuffixes(context, block, fetched) != 0)
        return Fail(__LINE__, "QZSVM023E", vault != nullptr ? vault->GetName().Cstr() : "");
    Hold hold(m_Lock, true);
    vault->SetCachedSuffixes(fetched);
    suffixes = fetched;
    return 0;
}
