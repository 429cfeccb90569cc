#pragma once
// The communication block of a server session or session instance: the
// owner of one transport block (Comm_server_block) filled from the Vault's
// definition, the socket-pool slots its two connections are borrowed
// under, and the Vault's name.
//
// Ownership: the transport block is this object's (its secrets, the session
// key and the proxy password among them, are wiped when it goes). Neither
// the destructor nor a copy closes a connection or gives one back to the
// pool: that is CloseSocket and SaveSocketsIntoPool. The transport block
// keeps a link (not owned) to the block of a parent whose logon it shares;
// the copies keep that link.
//
// Sockets: the transport holds 0 for "no connection", the pool -1
// (CQZSSocketPooling::kNoSocket); the block translates between them (a
// connection lent as descriptor 0 is moved to a higher descriptor, which
// goes back to the pool in its place, and descriptor 0 is left naming the
// null device).
// AcquireSockets and SaveSocketsIntoPool bracket every Vault call when
// socket pooling is on; a failed AcquireSockets holds no slot.
//
// Failure: Init and the Vault re-reads return the Vault manager's error
// (QZSVM006E, QZSVM033E) as a negative status and leave the object as it
// was; pool errors (QZSGN002E) are returned unchanged; the session-key
// moves push QZSTM030E or QZSTM031E. A failed transport copy throws
// CQZGExceptionAssertion "CopyCommServerBlock failed." with the parent link
// kept and no connection shared.
//
// Threads: no lock of its own; it is used under its owner's locks (the
// session's reader/writer lock, the instance's busy lock). The pool locks
// itself.

#include <cstdint>
#include <memory>

#include "MultiPlatClient/Comm_server_block.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGBuffer.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGIP.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"
#include "Nimbet/NimbetServer/ServerBase/IQZSVaultDirectory.h"

class CQZGCryptoKeyGen;
class ISymmetricSeal;

class CQZSCommServerBlock {
public:
    CQZSCommServerBlock();
    virtual ~CQZSCommServerBlock();
    CQZSCommServerBlock(CQZSCommServerBlock const&) = delete;
    // The Vault name, the manager and the transport block as
    // CopyCommServerBlock copies it, but the connections stay shared.
    CQZSCommServerBlock& operator=(CQZSCommServerBlock const& other);

    // Creates and fills the transport block from the Vault's definition;
    // runs once, before any other operation. 0, or the manager's error
    // (then there is no transport block).
    long Init(IQZSVaultDirectory& vaults, MuscleString const& vaultName,
              CQZGI18NString const& userIdentifier, int socketPooling, int sessionOption10,
              int sessionOption11, long maxServiceDuration);

    Comm_server_block* GetCommBlock() const { return m_pBlock.get(); }
    void SetSocketPooling(int socketPooling) { m_bSocketPooling = socketPooling; }
    // Whether the connection holds a seal (is logged on).
    bool HasSessionSeal() const;
    long GetMaxServiceDuration() const;
    void SetMaxServiceDuration(long milliseconds);
    void ForceStopTransaction();
    void ReleaseSessionSeal();

    // This block takes the other's connection state (a duplicate of its
    // seal) and keeps its own parent link; its connections are none.
    void CopyCommServerBlock(CQZSCommServerBlock const& other);
    // Links the transport block (made empty when there is none) to the
    // parent's; a null parent does nothing.
    void LinkParent(CQZSCommServerBlock const* parent);

    // 0, or -1 without a transport block.
    long SetAddress(CQZGIP const& address);
    // The Vault's current address, time-out or switch time-out from the
    // manager into the block: 0; -1 without a transport block or Vault
    // name; the manager's error.
    long RefreshVaultAddress();
    long ApplyTimeout();
    long ApplySwitchVaultAddressTimeout();

    // The control and the data connection from the Vault's pool: 0 or the
    // pool's error (nothing held then). 0 at once without socket pooling.
    long AcquireSockets();
    // Both connections back to the pool; the result of giving back the data
    // connection.
    long SaveSocketsIntoPool();
    // The same after a tunnel took over the control connection: its slot
    // goes back empty and the block keeps the descriptor.
    long SaveSocketsIntoPoolKeepControl();
    // Closes both connections; the pool slots stay as they are.
    void CloseSocket();

    // Moves the seal to the caller with its key state encrypted under the
    // key: the block keeps neither; the caller's seal (replaced) is a clone
    // without keys. 0, or the number of QZSTM030E.
    long EncodeSessionKey(CQZGCryptoKeyGen& key, CQZGBuffer& out,
                          std::unique_ptr<ISymmetricSeal>& seal);
    // Rebuilds the block's seal from an encoded key state and a seal
    // template. 0, or the number of QZSTM031E.
    long DecodeSessionKey(CQZGCryptoKeyGen& key, CQZGBuffer const& in, ISymmetricSeal* seal);

    int GetControlSlot() const { return m_ControlSlot; }
    int GetDataSlot() const { return m_DataSlot; }
    Stringic const& GetVaultName() const { return m_VaultName; }

private:
    CQZSSocketPooling* Pool(long& error);
    // Gives a held slot back with the block's descriptor of that connection
    // (or none); the slot becomes -1, the block's descriptor 0 unless kept.
    long GiveBack(CQZSSocketPooling& pool, int& slot, int& descriptor, bool keepDescriptor);
    void CopyTransportBlock(CQZSCommServerBlock const& other, bool clearSockets);
    // The block's time-out from one time-out of the Vault's definition.
    long ApplyTimeoutOf(std::uint64_t SQZGVaultDetails::*seconds);
    // Both slots back; the control descriptor kept by the block or not.
    long SaveSockets(bool keepControl);

    std::unique_ptr<Comm_server_block> m_pBlock;
    int m_bSocketPooling = 0;
    int m_ControlSlot = -1;
    int m_DataSlot = -1;
    Stringic m_VaultName;
    IQZSVaultDirectory* m_pVaults = nullptr;  // not owned
};
