#pragma once
// The services the test Vault plays, by their service names (the value of
// the ServiceName keyword):
//
//   Logon (method 1), UnlockServ, LockServ (locks the session: every
//   later request but UnlockServ and Logoff gets OWBTS093E), IAmAliveServ, Logoff, SafesList,
//   OneSafeListServ (one Safe; an unseen one fails with OWBTS373E),
//   SafeDetails, OpenSafe, CloseSafe, FindFilesServ, GetFile, PutFile (stores
//   an object; GetTransferFileDetailsServ tells what a broken store kept), FilesList,
//   UserDetails, FindUserServ, UserSafesListServ, CanUserLogonServ, SetPass
//   (checks Password, stores NewPassword's verifier, answers the user's
//   security questions as 78s), WasObjectReplicatedByRequiredDRsServ (a raw
//   answer: the seed's 32-bit replication word), DecryptTicketsServ (the
//   tickets on the data connection, VaultTickets.cpp), OpenFile,
//   GetFileBlockServ (direct reads), SeekWriteFileBlockServ,
//   WriteFileBlockServ and CloseFile (VaultBlocks.cpp),
//   WriteAuditLogServ (a Safe the user sees; no answer),
//   GetServerCertificateServ (the certificate of VaultPreAuth.h), and the
//   services of other units, each beside the state it changes: Safes,
//   owners, locations and categories (VaultSafes.h), folders and files
//   (VaultFolders.cpp), users and groups (VaultUsers.h), notifications
//   (VaultNotify.cpp: a wait blocks until a publish), the activity log's
//   LogSum (VaultLogs.cpp). kServices in
//   VaultServices.cpp lists every service with its handler.
//
// A service for which the seed holds scripted answers answers from them
// first, handler or not (ServeScriptedAnswer); any other service without a
// handler answers with Rc -1 and a text naming it. A handler
// fills the answer of its request (Rc, error text, records, raw part) and returns
// false only when the exchange cannot go on (the connection is gone).

#include <cstddef>
#include <string>

#include "testvault/VaultExchange.h"

namespace testvault {

using ServiceHandler = bool (*)(Exchange& exchange, std::size_t index, RequestAnswer& answer);

class NamePattern;  // VaultSearch.h

struct ServiceRow {
    char const* name;
    ServiceHandler handler;
    bool dataConnection;  // the service has a data phase (a 316): first request only
};

// The row of `service` (names compare exactly, as the Vault's do), or null.
ServiceRow const* FindService(std::string const& service);

// Handlers in their own units.
bool ServeLogon(Exchange& exchange, std::size_t index, RequestAnswer& answer);
bool ServeUnlock(Exchange& exchange, std::size_t index, RequestAnswer& answer);
bool ServeFindFiles(Exchange& exchange, std::size_t index, RequestAnswer& answer);
bool ServeGetFile(Exchange& exchange, std::size_t index, RequestAnswer& answer);
bool ServeDecryptTickets(Exchange& exchange, std::size_t index, RequestAnswer& answer);
bool ServeOpenFile(Exchange& exchange, std::size_t index, RequestAnswer& answer);
bool ServeGetFileBlock(Exchange& exchange, std::size_t index, RequestAnswer& answer);
bool ServeCloseFile(Exchange& exchange, std::size_t index, RequestAnswer& answer);
bool ServeSeekWriteFileBlock(Exchange& exchange, std::size_t index, RequestAnswer& answer);
bool ServeWriteFileBlock(Exchange& exchange, std::size_t index, RequestAnswer& answer);
bool ServePutFile(Exchange& exchange, std::size_t index, RequestAnswer& answer);
// The impersonations and their tickets (VaultImpersonate.cpp).
bool ServeGetImpersonationTicket(Exchange& exchange, std::size_t index, RequestAnswer& answer);
bool ServePartImpersonate(Exchange& exchange, std::size_t index, RequestAnswer& answer);
bool ServeFullImpersonate(Exchange& exchange, std::size_t index, RequestAnswer& answer);
// VaultBackup.cpp: a backup file fetch, played as the retrieve of the object;
// a restore put, played as a store, and the synchronisation after it; a full
// backup's file number and files.
bool ServeBackupGetFile(Exchange& exchange, std::size_t index, RequestAnswer& answer);
bool ServeRestorePutFile(Exchange& exchange, std::size_t index, RequestAnswer& answer);
bool ServeSyncSafe(Exchange& exchange, std::size_t index, RequestAnswer& answer);
bool ServeGenerateFullBackup(Exchange& exchange, std::size_t index, RequestAnswer& answer);
// The seed's next scripted answer of the request's service; false when the
// seed has none for it.
bool ServeScriptedAnswer(Exchange& exchange, std::size_t index, RequestAnswer& answer);
// After the answer to a process-type request: the seed's pushed answer for
// it, if any, to the client's output socket. False when it could not go.
bool PushScriptedAnswer(Exchange& exchange, std::size_t index);
bool ServeTransferFileDetails(Exchange& exchange, std::size_t index, RequestAnswer& answer);
bool ServeFileCategoriesList(Exchange& exchange, std::size_t index, RequestAnswer& answer);
// The object's categories as records 41 (only the names `names` matches,
// when given); false when one cannot be written.
bool AddCategoryRecords(Exchange& exchange, RequestAnswer& answer, SeedObject const& object,
                        NamePattern const* names);
bool ServeAddSafe(Exchange& exchange, std::size_t index, RequestAnswer& answer);
bool ServeAddOwner(Exchange& exchange, std::size_t index, RequestAnswer& answer);
bool ServeAddLocation(Exchange& exchange, std::size_t index, RequestAnswer& answer);
bool ServeAddSafeFileCategory(Exchange& exchange, std::size_t index, RequestAnswer& answer);
bool ServeMoveFile(Exchange& exchange, std::size_t index, RequestAnswer& answer);
bool ServeFileState(Exchange& exchange, std::size_t index, RequestAnswer& answer);
bool ServeAddUser(Exchange& exchange, std::size_t index, RequestAnswer& answer);
bool ServeAddUserByTemplate(Exchange& exchange, std::size_t index, RequestAnswer& answer);
bool ServeUpdateUser(Exchange& exchange, std::size_t index, RequestAnswer& answer);
bool ServeRenameUser(Exchange& exchange, std::size_t index, RequestAnswer& answer);
bool ServeAddGroup(Exchange& exchange, std::size_t index, RequestAnswer& answer);
bool ServeUpdateGroup(Exchange& exchange, std::size_t index, RequestAnswer& answer);
bool ServeAddGroupMember(Exchange& exchange, std::size_t index, RequestAnswer& answer);
bool ServeDeleteUser(Exchange& exchange, std::size_t index, RequestAnswer& answer);
bool ServeGroupDetails(Exchange& exchange, std::size_t index, RequestAnswer& answer);
bool ServeDeleteGroup(Exchange& exchange, std::size_t index, RequestAnswer& answer);
bool ServeDeleteGroupMember(Exchange& exchange, std::size_t index, RequestAnswer& answer);
bool ServeRenameGroup(Exchange& exchange, std::size_t index, RequestAnswer& answer);
bool ServeUsersList(Exchange& exchange, std::size_t index, RequestAnswer& answer);
// A user's details: its record 17 (with what its adds and updates sent) and
// a 4 for each group it is a member of.
bool AnswerUserDetails(Exchange& exchange, SeedUser const& user, RequestAnswer& answer);
bool ServeRegisterMeForNotification(Exchange& exchange, std::size_t index, RequestAnswer& answer);
bool ServeUnregisterMeForNotification(Exchange& exchange, std::size_t index, RequestAnswer& answer);
bool ServePublishNotification(Exchange& exchange, std::size_t index, RequestAnswer& answer);
bool ServeWaitForNotification(Exchange& exchange, std::size_t index, RequestAnswer& answer);
bool ServeLogSum(Exchange& exchange, std::size_t index, RequestAnswer& answer);
bool ServeFolderAddDelete(Exchange& exchange, std::size_t index, RequestAnswer& answer);
bool ServeMoveFolder(Exchange& exchange, std::size_t index, RequestAnswer& answer);
bool ServeLocationChange(Exchange& exchange, std::size_t index, RequestAnswer& answer);
bool ServeDepartmentsList(Exchange& exchange, std::size_t index, RequestAnswer& answer);
bool ServeWaitForSafeUpdate(Exchange& exchange, std::size_t index, RequestAnswer& answer);
bool ServeSafeFileCategories(Exchange& exchange, std::size_t index, RequestAnswer& answer);
bool ServeOwnersList(Exchange& exchange, std::size_t index, RequestAnswer& answer);
bool ServeDelOwner(Exchange& exchange, std::size_t index, RequestAnswer& answer);
bool ServeDelSafe(Exchange& exchange, std::size_t index, RequestAnswer& answer);
bool ServeRenameSafe(Exchange& exchange, std::size_t index, RequestAnswer& answer);
bool ServeSafeShare(Exchange& exchange, std::size_t index, RequestAnswer& answer);
bool ServeSafeExists(Exchange& exchange, std::size_t index, RequestAnswer& answer);
bool ServeSafeEventAdd(Exchange& exchange, std::size_t index, RequestAnswer& answer);
bool ServeSafesEventsList(Exchange& exchange, std::size_t index, RequestAnswer& answer);

}  // namespace testvault
