#pragma once
// What a service object needs from the session transactions manager that
// creates and runs it, and through the manager from its session instance,
// the instance's session, the socket pool and the Vault definition. The
// session transactions manager implements it (one manager over one session
// instance); the service objects of this component only call it.
//
// Threads: a manager and its service objects are used by the one thread of
// the manager's current operation (the caller holds the instance's busy
// lock). Nothing here is called from another thread.
//
// Failure: operations that report a result return 0 or the number of the
// message they pushed on the calling thread's error stack (CQZGError).
//
// What the implementation owes beyond the members: when a session instance
// ends, its Vault-to-Vault entries go
// (CQZSVQSVC::GetFilesEncryptionInfo().DeleteEntriesOf(GetInstanceIdentity()));
// a recovery that logs on again starts the connection block afresh (the
// transport's logged-off flag cleared, the sockets closed), or the repeated
// call meets OWBCM040S again; RecoverAfterTransFailure is never entered
// while IsRecovering() holds (the executor sets the flag around it).

#include <cstddef>
#include <cstdint>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"

class BUNDLEINFO;
class CQZSVQSVC;
class Comm_server_block;
class ICallbacksHandler;
class destructablestring;
class CQZGVaultFileName;
struct SQZGFile;
struct SQZGFileAddUpdateCategoryParms;
struct SQZGFileCategory;
struct SQZGFileDeleteCategoryParms;
struct SQZGFileDeleteParms;
struct SQZGFileMoveParms;
struct SQZGFilesList;
struct SQZGSafe;
struct SQZGSafeDetails;
struct SQZGSafeFileCategoriesList;
struct SQZGSafeOwner;
struct SQZGSafeOwnersList;
struct SQZGSafesList;
struct SQZGVaultDetails;
struct UITSOutput;

// Bits of the session instance's SessionInstanceOptions that the service
// objects read.
enum : std::uint32_t {
    QZS_OPTION_ITEM_BY_ITEM = 0x80,       // answers delivered record by record
    QZS_OPTION_NO_FRESH_SOCKETS = 0x100,  // no repeat with fresh sockets
    QZS_OPTION_TIMEOUT_FATAL = 0x200,     // a time-out is not recoverable
    QZS_OPTION_ROUTED_TO_MASTER = 0x400,  // calls are routed to the master Vault
};

// The instance's one-shot output callback: gets the address of the answer
// collector of the next successful call.
using QZSOutputCallback = int (*)(UITSOutput* collector);

class IQZSServiceCallContext {
public:
    virtual ~IQZSServiceCallContext() = default;

    // ---- The session instance ---------------------------------------------

    // The instance's connection block; never null while the manager exists.
    virtual Comm_server_block* GetCommBlock() = 0;
    // An identity of the session instance that lives as long as the
    // instance (entries of the Vault-to-Vault table are bound to it).
    virtual void const* GetInstanceIdentity() = 0;
    // Logon was called with this instance.
    virtual bool IsLogonCalled() = 0;
    // The instance takes the session's current connection state.
    virtual void SyncWithSession() = 0;
    // The instance's SessionInstanceOptions (QZS_OPTION_* bits).
    virtual std::uint32_t GetSessionInstanceOptions() = 0;
    // `code` (9 characters) is in the instance's ignored-message list.
    virtual bool IsMessageIgnored(char const* code) = 0;
    // The client's callbacks handler of the instance, or null.
    virtual ICallbacksHandler* GetCallbacksHandler() = 0;
    // The instance's one-shot output callback, cleared in the instance; null
    // when none was set.
    virtual QZSOutputCallback TakeOutputCallback() = 0;
    // Takes the control and data sockets from the Vault's socket pool into
    // the connection block (when pooling is on): 0 or the pool's error.
    virtual long AcquireSockets() = 0;
    // Gives both sockets back to the pool (the block's sockets become 0);
    // with `keepControl` the control socket stays with the block.
    virtual void ReleaseSockets(bool keepControl) = 0;
    // Closes the block's control and data sockets when open and zeroes them,
    // so that the next call connects anew.
    virtual void CloseSockets() = 0;
    // The session's last-activity time becomes now.
    virtual void TouchLastActivity() = 0;
    // Sets the connection status of the session's Vault (true: a
    // communication error); false when the Vault is not defined.
    virtual bool SetVaultConnectionStatus(bool communicationError) = 0;
    // The session's Vault has distributed-Vaults addresses.
    virtual bool IsVaultDistributed() = 0;
    // The definition of the session's Vault: 0, or the error it pushed.
    virtual long GetVaultDetails(SQZGVaultDetails& details) = 0;
    // The calls of the bundle being collected: append one (the instance keeps
    // it until the bundle ends), or the call of a request index (null past
    // the end).
    virtual void AddBundleCall(CQZSVQSVC* call) = 0;
    virtual CQZSVQSVC* GetBundleCall(std::size_t index) = 0;
    // Texts of the log context: the session's user name, its Vault name and
    // the instance's log name.
    virtual Stringic const& GetLogUserName() = 0;
    virtual Stringic const& GetLogVaultName() = 0;
    virtual Stringic const& GetLogRequestId() = 0;
    // The session's type, sent as the logon's user session id.
    virtual std::int32_t GetSessionType() = 0;
    // The RADIUS state of the instance's last RADIUS challenge (empty when
    // none); a secret, never logged.
    virtual void GetRelogonPassword(destructablestring& state) = 0;
    // Hands the instance's connection state to its session (after an
    // unlock), when the two are in step.
    virtual void UpdateSession() = 0;

    // ---- The session transactions manager ----------------------------------

    // The bundle being collected, or null.
    virtual BUNDLEINFO* GetBundleInProgress() = 0;
    // The manager's count of live service objects (outside bundles).
    virtual void CountServiceObject(int delta) = 0;
    // Prepares the instance's session parameters for a call: 0 or a failure
    // code; `saveState` tells whether the state is to be saved back after
    // the call (SaveSessionState).
    virtual long CopyInParmsFromSession(bool& saveState) = 0;
    virtual long SaveSessionState() = 0;
    // On a block routed to the master Vault, a communication error becomes
    // QZSTM066E and the block's error text is cleared; the result otherwise.
    virtual long ConvertRoutingCommError(long result) = 0;
    // The error classification of message numbers.
    virtual bool IsCommError(long code) = 0;
    virtual bool IsCommSessionError(long code) = 0;
    virtual bool IsSocketResetError(long code) = 0;
    virtual bool IsRecoverableError(long code) = 0;
    // The manager's recovery flag (calls made by a recovery never recover).
    virtual bool IsRecovering() = 0;
    virtual void SetRecovering(bool recovering) = 0;
    // Recovers the session after `call` failed (relogon, unlock, ...): true
    // when the call is to be repeated; `loggedOnAgain` tells that the
    // recovery logged on again. `safeName` is null for a call without a Safe.
    virtual bool RecoverAfterTransFailure(char const* safeName, CQZSVQSVC* call,
                                          bool& loggedOnAgain) = 0;

    // ---- The metadata caches (results are ignored by the callers) ---------

    virtual long UpdateMDCSafesList(SQZGSafesList const& safes) = 0;
    virtual long UpdateMDCSafe(SQZGSafe const& safe) = 0;
    virtual long UpdateMDCSafeDetails(SQZGSafeDetails const& details) = 0;
    // A deleted file leaves the flat files cache.
    virtual long UpdateMDCAfterFileDelete(CQZSVQSVC const& call,
                                          SQZGFileDeleteParms const& parms) = 0;
    // The Safe caches of the Safe administration objects; a context without
    // them does nothing (-1).
    // The user's Safes list is fetched again at its next use.
    virtual long InvalidateMDCSafesUserPersonal() { return -1; }
    // The Safe leaves both Safe caches (deleted, or renamed away).
    virtual long RemoveMDCSafe(Stringic const& /*safeName*/) { return -1; }
    // The owners of a Safe (or of a Safe pattern, under its text).
    virtual long UpdateMDCAfterSafeOwnersList(Stringic const& /*safeName*/,
                                              SQZGSafeOwnersList const& /*owners*/) {
        return -1;
    }
    // An owner the Vault added (`added`) or changed.
    virtual long UpdateMDCSafeOwner(Stringic const& /*safeName*/, SQZGSafeOwner const& /*owner*/,
                                    bool /*added*/) {
        return -1;
    }
    // A moved file's entry goes to its new place (`file`, the answer); a
    // context without a files cache keeps nothing.
    virtual long UpdateMDCAfterFileMove(CQZSVQSVC const& /*call*/, SQZGFile const& /*file*/,
                                        SQZGFileMoveParms const& /*parms*/) {
        return 0;
    }
    // A files listing of `folder` from the Vault (`subFolders`, the
    // request's SubFolders value: 1 the whole subtree, 2 the folder's own
    // subfolders).
    virtual long UpdateMDCAfterFilesList(CQZSVQSVC const& /*call*/, SQZGFilesList const& /*list*/,
                                         CQZGVaultFileName const& /*folder*/,
                                         std::int32_t /*subFolders*/) {
        return 0;
    }
    // The Safe's whole folder tree from the Vault.
    virtual long UpdateMDCAfterFoldersList(CQZSVQSVC const& /*call*/,
                                           SQZGFilesList const& /*list*/) {
        return 0;
    }
    // A folder made, deleted, renamed (`target` its new full path) or moved
    // (`target` its new parent folder).
    virtual long UpdateMDCAfterFolderAdd(CQZSVQSVC const& /*call*/, Stringic const& /*safe*/,
                                         CQZGVaultFileName const& /*folder*/) {
        return 0;
    }
    virtual long UpdateMDCAfterFolderDel(CQZSVQSVC const& /*call*/, Stringic const& /*safe*/,
                                         CQZGVaultFileName const& /*folder*/) {
        return 0;
    }
    virtual long UpdateMDCAfterFolderRename(CQZSVQSVC const& /*call*/, Stringic const& /*safe*/,
                                            CQZGVaultFileName const& /*folder*/,
                                            CQZGVaultFileName const& /*target*/) {
        return 0;
    }
    virtual long UpdateMDCAfterFolderMove(CQZSVQSVC const& /*call*/, Stringic const& /*safe*/,
                                          CQZGVaultFileName const& /*folder*/,
                                          CQZGVaultFileName const& /*target*/) {
        return 0;
    }
    // A file record the Vault checked (its content validated) replaces the
    // cached one.
    virtual long UpdateMDCAfterValidateObjectContent(CQZSVQSVC const& /*call*/,
                                                     SQZGFile const& /*file*/) {
        return 0;
    }
    // An owner the Vault removed from the Safe.
    virtual long DeleteMDCSafeOwner(Stringic const& /*safeName*/, Stringic const& /*userName*/) {
        return -1;
    }
    // A file's category the Vault added, changed or removed (the files
    // cache's entry of the file follows).
    virtual long UpdateMDCAfterFileCategoryAdd(SQZGFileAddUpdateCategoryParms const& /*parms*/,
                                               SQZGFileCategory const& /*category*/) {
        return 0;
    }
    virtual long UpdateMDCAfterFileCategoryUpdate(SQZGFileAddUpdateCategoryParms const& /*parms*/,
                                                  SQZGFileCategory const& /*category*/) {
        return 0;
    }
    virtual long UpdateMDCAfterFileCategoryDelete(SQZGFileDeleteCategoryParms const& /*parms*/) {
        return 0;
    }
    // A Safe's whole list of file categories, as the Vault listed it.
    virtual long SetSafeFileCategoriesInMDC(Stringic const& /*safeName*/,
                                            SQZGSafeFileCategoriesList const& /*categories*/) {
        return -1;
    }
};
