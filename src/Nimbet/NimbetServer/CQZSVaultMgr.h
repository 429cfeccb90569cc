#pragma once
// CQZSVaultMgr: the server side's table of Vaults. It implements IQZVault
// (defining Vaults from their definition files or from details, and the
// questions about them) and IQZSVaultDirectory (what the communication
// blocks ask), owns every CQZSVault and one socket pool per Vault, and
// finds Vaults by name or address for the rest of the server side.
//
// Nothing is removed from the tables while the manager lives, so a Vault or
// pool pointer handed out stays valid until the manager goes. A Vault that
// cannot get its address is not added (AddVault checks the address first).
// Names compare without regard to case.
//
// Results: 0, a positive warning number (QZSVM005W: defined twice), or the
// number of the message pushed (QZSVM006E not declared, QZSVM033E no
// address, QZSVM035E empty name, QZSVM023E suffixes not had).
// Threads: the manager's reader/writer lock guards both tables and every
// Vault's suffix cache; it is released before a Vault's connection manager
// is asked anything.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "MultiPlatClient/UICallbacks.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGRWLock.h"
#include "Nimbet/NimbetServer/IQZVault.h"
#include "Nimbet/NimbetServer/ServerBase/IQZSVaultDirectory.h"
#include "contentscan/KnownFileTypes.h"

class CQZSSocketPooling;
class CQZSVault;
class CQZGParmsStreamFile;
class Comm_server_block;

class CQZSVaultMgr : public IQZVault, public IQZSVaultDirectory {
public:
    CQZSVaultMgr();
    virtual ~CQZSVaultMgr();
    CQZSVaultMgr(CQZSVaultMgr const&) = delete;
    CQZSVaultMgr& operator=(CQZSVaultMgr const&) = delete;

    // ---- IQZVault -----------------------------------------------------------
    std::int64_t LoadVault(SQZGLoadVaultParms& parms,
                           SQZGSessionTransactionGenericResult& result) override;
    std::int64_t AddVault(SQZGAddVaultParms& parms,
                          SQZGSessionTransactionGenericResult& result) override;
    std::int64_t GetVaultDetails(SQZGGetVaultDetailsParms& parms,
                                 SQZGVaultDetails& result) override;
    std::int64_t GetVaultAddresses(SQZGGetVaultDetailsParms& parms,
                                   SQZGIpAddressesList& result) override;
    std::int64_t GetVaultActiveAddress(SQZGGetVaultDetailsParms& parms,
                                       SQZGVaultActiveAddress& result) override;
    std::int64_t GetVaultFromConfFile(SQZGGetVaultFromConfFileParms& parms,
                                      SQZGVaultDetails& result) override;
    std::int64_t GetVaultCommunicationError(SQZGGetVaultDetailsParms& parms,
                                            SQZGVaultCommunicationErrorOutput& result) override;
    std::int64_t SetVaultAddress(SQZGSetVaultAddressParms& parms,
                                 SQZGSessionTransactionGenericResult& result) override;

    // ---- IQZSVaultDirectory -------------------------------------------------
    long GetVaultDetails(Stringic const& vault, SQZGVaultDetails& details) override;
    long GetVaultCurrentAddress(Stringic const& vault, CQZGIP& address) override;
    CQZSSocketPooling* GetSocketPool(Stringic const& vault) override;

    // ---- The rest of the server side ----------------------------------------
    CQZSVault* FindVault(Stringic const& name);
    CQZSVault* GetVault(Stringic const& name) { return FindVault(name); }
    bool IsVaultExists(Stringic const& name);
    // The caller holds the manager's lock.
    CQZSVault* FindVaultByAddress(MuscleString const& address);
    // The virus-safe suffixes of the block's Vault (cached per Vault): 0
    // with a copy the caller owns, or the number of QZSVM023E.
    long GetAlternateSuffixes(UIContext* context, Comm_server_block* block,
                              std::vector<FileTypeSuffixItem>& suffixes);
    long GetVaultDetailsByName(Stringic const& name, SQZGVaultDetails& details);
    long GetVaultActiveAddressByName(Stringic const& name, CQZGIP& address);
    long GetVaultDetailsAndActiveAddress(Stringic const& name, SQZGVaultDetails& details,
                                         CQZGIP& address);
    long SwitchVaultAddress(Stringic const& name, CQZGIP& address, std::uint8_t failback);
    long GetVaultFirstAddress(Stringic const& name, CQZGIP& address);
    long GetVaultNextAddress(Stringic const& name, CQZGIP& address);
    long GetVaultAddressesCount(Stringic const& name);
    long ReloadVault(Stringic const& name);
    CQZGParmsStreamFile* GetVaultConfFile(Stringic const& name);
    long SetVaultLastAddress(Stringic const& name);

private:
    // The caller holds the write lock.
    long AddVaultToList(std::unique_ptr<CQZSVault> vault);
    CQZSVault* FindVaultLocked(Stringic const& name);
    long NotDeclared(Stringic const& name);

    CQZGRWLock m_Lock;
    std::vector<std::unique_ptr<CQZSVault>> m_Vaults;
    std::map<Stringic, std::unique_ptr<CQZSSocketPooling>> m_Pools;
};
