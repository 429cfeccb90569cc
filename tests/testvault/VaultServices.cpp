// The service table of the test Vault and the services without a data
// phase: keep-alive, logoff, the Safe services, the file list, the user
// services, the password change and the replication check.

#include "testvault/VaultServices.h"

#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetSedes/VQSVCKeyWords.h"
#include "testvault/VaultFiles.h"
#include "testvault/VaultFolders.h"
#include "testvault/VaultPreAuth.h"
#include "testvault/VaultRecords.h"
#include "testvault/VaultSafes.h"
#include "testvault/VaultSearch.h"

namespace testvault {

namespace {

// A user's application metadata travels in pieces of at most this many
// bytes. The 17 or 71 carries the first piece; a found user whose metadata
// takes more than one piece is followed by one 91 for every piece, the first
// again, so that its 91s alone hold the whole text (a reader that finds two
// or more of them joins them and takes nothing from the 71; 91s exist from
// 7.16 on).
constexpr std::size_t kMetadataPiece = 4000;

// The pieces of `metadata` (one, empty, for none), each cut between two
// UTF-8 characters so that every piece is text of its own.
std::vector<std::string> MetadataPieces(std::string const& metadata) {
    std::vector<std::string> pieces;
    std::size_t at = 0;
    // The body runs once even for empty metadata, so there is always a first piece and callers may
    // use front() unchecked.
    do {
        std::size_t end = std::min(metadata.size(), at + kMetadataPiece);
        std::size_t cut = end;
        // Bytes of the form 10xxxxxx continue a character, so the cut moves back to the byte that
        // starts it. With a two-byte character at offsets 3999 and 4000, the cut goes from 4000 to
        // 3999: the first piece has 3999 bytes and the second starts with the whole character.
        while (cut > at && cut < metadata.size() &&
               (static_cast<unsigned char>(metadata[cut]) & 0xC0) == 0x80)
            --cut;
        // If the bytes back to `at` are all continuation bytes, the text is not UTF-8 and the full
        // length is kept. Each round must move forward, or the loop would not end.
        if (cut > at)
            end = cut;
        pieces.push_back(metadata.substr(at, end - at));
        at = end;
    } while (at < metadata.size());
    return pieces;
}

// Needs a session whose userIndex names a user of the seed; the result of the lookup is
// dereferenced unchecked.
SeedUser const& SessionUser(Exchange& exchange) {
    return *exchange.Seed().FindUserByIndex(exchange.session->userIndex);
}

// The Safe the request names, when the session's user may see it; else the
// answer says why and null comes back.
SeedSafe const* VisibleSafe(Exchange& exchange, std::string const& name, RequestAnswer& answer) {
    SeedSafe const* safe = exchange.Seed().FindSafe(name);
    if (safe == nullptr || exchange.Seed().Access(*safe, exchange.session->userName) == 0) {
        // A Safe the user has no access to gets the same words as one that does not exist, so the
        // answer does not tell the two apart. Callers have nothing to add after a null: the
        // refusal is already in the answer.
        answer.Fail("OWBTS010E Safe " + name + " was not found.\n");
        return nullptr;
    }
    return safe;
}

// Reports a record that could not be added. It returns true, as the services here do for their own
// refusals, because the failure travels in the answer; this lets a caller write `return
// Failed(answer, why)`.
bool Failed(RequestAnswer& answer, std::string const& why) {
    answer.Fail("OWBTS011E The test Vault cannot write its answer: " + why + "\n");
    return true;
}

// The fields of a record 1, shared by the Safe list, the single Safe and the opening of a Safe so
// that the three agree. Access is that of the session's user, and whether the Safe is open comes
// from the session, not from the seed.
std::vector<RecordValue> SafeValues(Exchange& exchange, SeedSafe const& safe) {
    bool const open = exchange.session->openSafes.count(safe.name) != 0;
    // The session keeps only the names of open Safes, so OpenDate is the moment of this answer and
    // differs between two answers about the same open Safe. A closed Safe has 0.
    return {{"SafeName", safe.name},
            {"AccessLevel",
             static_cast<std::int64_t>(exchange.Seed().Access(safe, exchange.session->userName))},
            {"Opened", std::int64_t{open ? 1 : 0}},
            {"OpenDate", open ? static_cast<std::int64_t>(std::time(nullptr)) : std::int64_t{0}},
            {"SafeOptions", safe.options},
            {"i64SafeObjectId", safe.objectId}};
}

// A session whose user's password has expired (logged on with the change
// after the logon, which has not been made yet) is told so, as the
// password rotation asks before it changes a password not yet replicated.
bool ServeIAmAlive(Exchange& exchange, std::size_t, RequestAnswer& answer) {
    SeedUser const& user = SessionUser(exchange);
    if (exchange.Seed().PasswordExpired(user.name))
        answer.Fail("OWBTS972E The password of User " + user.name + " has expired.\n");
    return true;
}

bool ServeLogoff(Exchange& exchange, std::size_t, RequestAnswer&) {
    // Only sets a flag on the exchange; nothing is closed here, and the request is answered with
    // an empty success.
    exchange.endSession = true;
    return true;
}

bool ServeSafesList(Exchange& exchange, std::size_t, RequestAnswer& answer) {
    std::string why;
    // The seed's own Safes come first and those made while the Vault runs follow. Both go into one
    // list of pointers so that a single loop applies the access check to them all.
    std::vector<SeedSafe const*> safes;
    for (SeedSafe const& safe : exchange.Seed().Safes())
        safes.push_back(&safe);
    for (SeedSafe const* made : exchange.Seed().SafeState().MadeSafes())
        safes.push_back(made);
    for (SeedSafe const* safe : safes) {
        // Safes the user cannot see are left out silently: a user without access to any Safe gets
        // a successful answer with no records.
        if (exchange.Seed().Access(*safe, exchange.session->userName) == 0)
            continue;
        if (!AddRecord(answer, 1, exchange.RecordPeer(), SafeValues(exchange, *safe), why))
            return Failed(answer, why);
    }
    return true;
}

bool ServeSafeDetails(Exchange& exchange, std::size_t index, RequestAnswer& answer) {
    ServiceRequest const& request = exchange.message.requests[index];
    SeedSafe const* safe = VisibleSafe(exchange, request.Text(VQSVCKEYWORD_ID_SAFENAME), answer);
    if (safe == nullptr)
        return true;
    std::string why;
    // The details never carry option 0x2 (the Safe's keys are the Vault's own).
    if (!AddRecord(answer, 16, exchange.RecordPeer(),
                   {{"SafeDesc", std::string("")},
                    {"Options", safe->options & ~std::int64_t{0x2}},
                    {"i18nLocation", std::string("\\")},
                    {"CreationDate", std::int64_t{0}}},
                   why))
        return Failed(answer, why);
    return true;
}

// One Safe the user sees, as a record 1; an unseen one is "not found" in
// the words a Safe check expects of a missing Safe.
bool ServeOneSafeList(Exchange& exchange, std::size_t index, RequestAnswer& answer) {
    ServiceRequest const& request = exchange.message.requests[index];
    std::string const name = request.Text(VQSVCKEYWORD_ID_SAFENAME);
    SeedSafe const* safe = exchange.Seed().FindSafe(name);
    // The same test as in VisibleSafe, written out here because that function would refuse with
    // OWBTS010E instead of OWBTS373E.
    if (safe == nullptr || exchange.Seed().Access(*safe, exchange.session->userName) == 0) {
        answer.Fail("OWBTS373E Safe " + name + " does not exist.\n");
        return true;
    }
    std::string why;
    if (!AddRecord(answer, 1, exchange.RecordPeer(), SafeValues(exchange, *safe), why))
        return Failed(answer, why);
    return true;
}

bool ServeOpenSafe(Exchange& exchange, std::size_t index, RequestAnswer& answer) {
    ServiceRequest const& request = exchange.message.requests[index];
    SeedSafe const* safe = VisibleSafe(exchange, request.Text(VQSVCKEYWORD_ID_SAFENAME), answer);
    if (safe == nullptr)
        return true;
    // Inserted before the record is built, so that SafeValues already reports Opened as 1 with a
    // date. The key is the seed's name for the Safe, which is what SafeValues looks up, and not
    // the text of the request.
    exchange.session->openSafes.insert(safe->name);
    std::string why;
    if (!AddRecord(answer, 1, exchange.RecordPeer(), SafeValues(exchange, *safe), why))
        return Failed(answer, why);
    return true;
}

bool ServeCloseSafe(Exchange& exchange, std::size_t index, RequestAnswer& answer) {
    ServiceRequest const& request = exchange.message.requests[index];
    SeedSafe const* safe = VisibleSafe(exchange, request.Text(VQSVCKEYWORD_ID_SAFENAME), answer);
    // Closing a Safe that is not open changes nothing and still succeeds. For a Safe the user
    // cannot see, VisibleSafe has already put the refusal in the answer.
    if (safe != nullptr)
        exchange.session->openSafes.erase(safe->name);
    return true;
}

bool ServeFilesList(Exchange& exchange, std::size_t index, RequestAnswer& answer) {
    ServiceRequest const& request = exchange.message.requests[index];
    SeedSafe const* safe = VisibleSafe(exchange, request.Text(VQSVCKEYWORD_ID_SAFENAME), answer);
    if (safe == nullptr)
        return true;
    // The folder to list arrives under the file name keyword. If nothing is left after trimming,
    // the request is answered with the Safe's folders instead of its files.
    std::string const folder = TrimFolder(request.Text(VQSVCKEYWORD_ID_FILENAME));
    if (folder.empty())
        return AnswerFolders(exchange, *safe, answer);
    std::string why;
    std::vector<SeedObject const*> seedObjects;
    for (SeedObject const& object : exchange.Seed().Objects())
        seedObjects.push_back(&object);
    for (SeedObject const* placed : PlacedObjects(seedObjects)) {
        SeedObject const& object = *placed;
        // PlacedObjects gets the objects of the whole seed, so each one is checked here for its
        // Safe, ignoring case, and then for its folder.
        if (strcasecmp(object.safe.c_str(), safe->name.c_str()) != 0 ||
            !IsInFolder(object.folder, folder.empty() ? "Root" : folder, false))
            continue;
        if (!AddRecord(answer, 12, exchange.RecordPeer(), FileRecordValues(object, *safe), why))
            return Failed(answer, why);
    }
    // No record means that no object matched the folder, so the same path is then tried as the
    // path of a file. This has to come after the loop, which is what shows that the folder gave
    // nothing.
    if (answer.records.empty())
        return AnswerPathAsFile(exchange, *safe, folder, answer);
    return true;
}

// Any session may ask about any user: the name is looked up in the seed and not compared with the
// session's user.
bool ServeUserDetails(Exchange& exchange, std::size_t index, RequestAnswer& answer) {
    ServiceRequest const& request = exchange.message.requests[index];
    std::string const name = request.Unicode(VQSVCKEYWORD_ID_USERNAME, &VERSION_7_00);
    SeedUser const* user = exchange.Seed().FindUser(name);
    if (user == nullptr) {
        answer.Fail("OWBTS012E User " + name + " was not found.\n");
        return true;
    }
    return AnswerUserDetails(exchange, *user, answer);
}

}  // namespace

// Stands between two unnamed namespaces so that code outside this file can call it too. It writes
// one record 17 for the user, followed by one record 4 for each group; a user in no group gets the
// 17 alone.
bool AnswerUserDetails(Exchange& exchange, SeedUser const& user, RequestAnswer& answer) {
    std::vector<RecordValue> values = {
        {"UserName", user.name},
        {"Location", std::string("\\")},
        {"iUserTypeId", static_cast<std::int64_t>(user.type)},
        {"i18nApplicationMetadata", MetadataPieces(user.metadata).front()}};
    // The profile is optional. Its values are added to the same record 17, so this must happen
    // before AddRecord.
    if (UsersState::Profile const* profile = exchange.Seed().Directory().FindProfile(user.index))
        AddProfileValues(*profile, values);
    std::string why;
    if (!AddRecord(answer, 17, exchange.RecordPeer(), values, why))
        return Failed(answer, why);
    for (std::string const& group : exchange.Seed().Directory().GroupsOf(user.name))
        if (!AddRecord(answer, 4, exchange.RecordPeer(), {{"GroupName", group}}, why))
            return Failed(answer, why);
    return true;
}

namespace {

bool ServeFindUser(Exchange& exchange, std::size_t index, RequestAnswer& answer) {
    ServiceRequest const& request = exchange.message.requests[index];
    std::string pattern = request.Unicode(VQSVCKEYWORD_ID_FIND_USER_ENTRIES_PATTERN, &VERSION_7_00);
    // An empty pattern asks for everyone. Unlike the patterns of ServeUserSafesList, this one is a
    // wildcard and not a regular expression, so the default is "*" and not ".*".
    if (pattern.empty())
        pattern = "*";
    std::string why;
    NamePattern const users(NamePattern::Kind::Wildcard, pattern);
    for (SeedUser const& user : exchange.Seed().Users()) {
        bool ok = true;
        // Removed users stay in the seed's list and have to be skipped here, or a search would
        // still find them.
        if (user.removed)
            continue;
        if (!users.Match(user.name, ok)) {
            // Match returns false both for a name that does not fit and for a pattern it cannot
            // use; `ok` tells the two apart. It is set afresh for each user, and a bad pattern
            // ends the whole search, not just this user's turn.
            if (!ok) {
                answer.Fail("OWBTS013E Bad user pattern " + pattern + ".\n");
                return true;
            }
            continue;
        }
        std::vector<std::string> const pieces = MetadataPieces(user.metadata);
        if (!AddRecord(answer, 71, exchange.RecordPeer(),
                       {{"UserName", user.name},
                        {"Location", std::string("\\")},
                        {"i64UserObjectId", static_cast<std::int64_t>(user.index)},
                        {"iUserTypeId", static_cast<std::int64_t>(user.type)},
                        {"i18nApplicationMetadata", pieces.front()}},
                       why))
            return Failed(answer, why);
        // Before 7.16 a 91 carries nothing: such a Vault keeps to one record.
        if (pieces.size() < 2 || BinVersionIsLess(exchange.RecordPeer(), &VERSION_7_16) != 0)
            continue;
        for (std::string const& piece : pieces)
            if (!AddRecord(answer, 91, exchange.RecordPeer(), {{"i18nApplicationMetadata", piece}},
                           why))
                return Failed(answer, why);
    }
    return true;
}

// Lists the Safes and files that the named user can reach, which need not be the session's user.
// Each Safe gives one record 7, followed by a 69 and a 70 for each matching object in it.
bool ServeUserSafesList(Exchange& exchange, std::size_t index, RequestAnswer& answer) {
    ServiceRequest const& request = exchange.message.requests[index];
    std::string const name = request.Unicode(VQSVCKEYWORD_ID_USERNAME, &VERSION_7_00);
    std::string safePattern = request.Text(VQSVCKEYWORD_ID_SAFEPATTERN);
    std::string filePattern = request.Text(VQSVCKEYWORD_ID_FILEPATTERN);
    // Both patterns are regular expressions, and a missing one becomes ".*" so that it excludes
    // nothing.
    if (safePattern.empty())
        safePattern = ".*";
    if (filePattern.empty())
        filePattern = ".*";
    if (exchange.Seed().FindUser(name) == nullptr) {
        answer.Fail("OWBTS012E User " + name + " was not found.\n");
        return true;
    }
    std::string why;
    NamePattern const safes(NamePattern::Kind::Regex, safePattern);
    NamePattern const files(NamePattern::Kind::Regex, filePattern);
    for (SeedSafe const& safe : exchange.Seed().Safes()) {
        std::uint32_t const access = exchange.Seed().Access(safe, name);
        bool ok = true;
        // Without access the pattern is not tried and `ok` stays true, so the Safe is passed over
        // quietly. Only a pattern that Match reports as unusable gets to OWBTS014E.
        if (access == 0 || !safes.Match(safe.name, ok)) {
            if (!ok) {
                answer.Fail("OWBTS014E Bad Safe pattern.\n");
                return true;
            }
            continue;
        }
        if (!AddRecord(answer, 7, exchange.RecordPeer(),
                       {{"SafeName", safe.name},
                        {"AccessLevel", static_cast<std::int64_t>(access)},
                        {"Expdt", std::int64_t{0}},
                        {"SafeOwnershipOptions", std::int64_t{0}}},
                       why))
            return Failed(answer, why);
        for (SeedObject const* listed : exchange.Seed().ObjectsOfSafe(safe.name)) {
            SeedObject const& object = *listed;
            // The pattern is held against folder and name joined by a backslash, such as
            // Root\name, so one expression can select by either part.
            if (!files.Match(object.folder + "\\" + object.name, ok))
                continue;
            // The user's name is looked for among the object's denied applications, ignoring case.
            // A match does not hide the object: it is still listed, with Effect 0 instead of 1.
            bool const denied = std::any_of(
                object.deniedApplications.begin(), object.deniedApplications.end(),
                [&](std::string const& app) { return strcasecmp(app.c_str(), name.c_str()) == 0; });
            // The 70 names no file, so it can only be understood through the 69 just before it.
            // The two must stay together and in this order.
            if (!AddRecord(answer, 69, exchange.RecordPeer(),
                           {{"Folder", object.folder},
                            {"FolderNumber", std::int64_t{1}},
                            {"FileName", object.name},
                            {"FileNumber", object.fileId}},
                           why) ||
                !AddRecord(answer, 70, exchange.RecordPeer(),
                           {{"AccessLevel", std::int64_t{2}},
                            {"Effect", std::int64_t{denied ? 0 : 1}},
                            {"i64EffectiveRuleId", std::int64_t{0}},
                            {"SafeOwnershipOptions", std::int64_t{0}}},
                           why))
                return Failed(answer, why);
        }
    }
    return true;
}

// The session's own user is locked: until an unlock, every other request
// of the session is answered with OWBTS093E.
bool ServeLock(Exchange& exchange, std::size_t, RequestAnswer&) {
    exchange.session->locked = true;
    // The lock lives in the session and the seed's user is left as it is, so ServeCanUserLogon,
    // which reads the user's own flag, does not see it. This text already ends in a newline, while
    // the seed's lock texts get theirs when they are sent.
    exchange.session->lockText = "OWBTS093E User " + exchange.session->userName + " is locked.\n";
    return true;
}

// Answers through success or failure alone: a user who may log on gets an empty answer, and an
// unknown or locked one gets a refusal.
bool ServeCanUserLogon(Exchange& exchange, std::size_t index, RequestAnswer& answer) {
    ServiceRequest const& request = exchange.message.requests[index];
    std::string const name = request.Unicode(VQSVCKEYWORD_ID_USERNAME, &VERSION_7_00);
    SeedUser const* user = exchange.Seed().FindUser(name);
    if (user == nullptr)
        answer.Fail("OWBTS012E User " + name + " was not found.\n");
    else if (user->locked)
        answer.Fail(user->lockText.empty() ? "OWBTS092E User " + name + " is suspended.\n"
                                           : user->lockText + "\n");
    return true;
}

bool ServeSetPass(Exchange& exchange, std::size_t index, RequestAnswer& answer) {
    ServiceRequest const& request = exchange.message.requests[index];
    std::string name = request.Unicode(VQSVCKEYWORD_ID_USERNAME, &VERSION_7_00);
    // A request without a user name means the session's own user, and therefore passes the check
    // that follows.
    if (name.empty())
        name = SessionUser(exchange).name;
    // Users may change only their own password. The names are compared without regard to case, and
    // the refusal comes before either password is read from the request.
    if (strcasecmp(name.c_str(), exchange.session->userName.c_str()) != 0) {
        answer.Fail("OWBTS015E User " + exchange.session->userName +
                    " may not change the password of " + name + ".\n");
        return true;
    }
    std::string password = request.Unicode(VQSVCKEYWORD_ID_PASSWORD, &VERSION_7_00);
    std::string newPassword = request.Unicode(VQSVCKEYWORD_ID_NEWPASSWORD, &VERSION_7_00);
    std::string why;
    // The order matters: && stops at the first failure, so ChangePassword runs only if the old
    // password is right and the new one is not empty.
    bool const changed = exchange.Seed().CheckPassword(name, password) && !newPassword.empty() &&
                         exchange.Seed().ChangePassword(name, newPassword, why);
    // The local copies are overwritten before the result is looked at, so that the refusal and the
    // success both pass through here.
    std::fill(password.begin(), password.end(), '\0');
    std::fill(newPassword.begin(), newPassword.end(), '\0');
    if (!changed) {
        // A wrong old password, an empty new one and a refused change all get this one answer; the
        // reason in `why` is not passed on.
        answer.Fail("OWBTS096E The new password of User " + name + " was refused.\n");
        return true;
    }
    // The user's security questions, by number.
    SeedUser const& user = *exchange.Seed().FindUser(name);
    // Follows only a change that was made. A user with no questions gets a successful answer
    // without records.
    for (std::int64_t question : user.securityQuestions)
        if (!AddRecord(answer, 78, exchange.RecordPeer(),
                       {{"i64UserId", static_cast<std::int64_t>(user.index)},
                        {"i64QuestionId", question},
                        {"iOptions", std::int64_t{0}}},
                       why))
            return Failed(answer, why);
    return true;
}

// One record of a Safe's audit log: the request (every keyword in the log)
// is all; the Safe must be one the session's user sees.
bool ServeWriteAuditLog(Exchange& exchange, std::size_t index, RequestAnswer& answer) {
    ServiceRequest const& request = exchange.message.requests[index];
    // The returned Safe is not needed: the call is made for the refusal it puts in the answer when
    // the Safe is missing or not visible.
    VisibleSafe(exchange, request.Unicode(VQSVCKEYWORD_ID_SAFENAME, &VERSION_7_00), answer);
    return true;
}

// The raw answer: the seed's replication word (host order), 0 for an object
// that the required disaster-recovery Vaults do not have yet.
bool ServeWasObjectReplicated(Exchange& exchange, std::size_t, RequestAnswer& answer) {
    // The request is not looked at, so the same word answers for every object. It goes out as four
    // bytes in the machine's own order: a 1 on a little-endian host is sent as 01 00 00 00.
    std::uint32_t const word = exchange.Profile().replicated;
    answer.raw.assign(reinterpret_cast<char const*>(&word), sizeof word);
    return true;
}

// FindService searches this table from the top, so a name entered twice would only ever reach its
// first row. Several names may share one handler, as DelFile and LockFileServ share
// ServeFileState; such a handler has to learn from the request which service was meant, because
// the row is not passed to it.
constexpr ServiceRow kServices[] = {
    {"Logon", ServeLogon, true},
    {"UnlockServ", ServeUnlock, true},
    {"GetImpersonationTicketServ", ServeGetImpersonationTicket, false},
    {"PartImpersonateServ", ServePartImpersonate, false},
    {"FullImpersonateServ", ServeFullImpersonate, true},
    {"FullImpersonateVQAuthServ", ServeFullImpersonate, true},
    {"LockServ", ServeLock, false},
    {"IAmAliveServ", ServeIAmAlive, false},
    {"Logoff", ServeLogoff, false},
    {"SafesList", ServeSafesList, false},
    {"OneSafeListServ", ServeOneSafeList, false},
    {"SafeDetails", ServeSafeDetails, false},
    {"OpenSafe", ServeOpenSafe, false},
    {"CloseSafe", ServeCloseSafe, false},
    {"FindFilesServ", ServeFindFiles, false},
    {"GetFile", ServeGetFile, true},
    {"PutFile", ServePutFile, false},  // its own check: an empty create has no data phase
    {"BackupGetFileServ", ServeBackupGetFile, true},
    {"RestorePutFileServ", ServeRestorePutFile, true},
    {"SyncSafeServ", ServeSyncSafe, false},
    {"GenerateFullBackupServ", ServeGenerateFullBackup, false},
    {"GetTransferFileDetailsServ", ServeTransferFileDetails, false},
    {"FileCategoriesListServ", ServeFileCategoriesList, false},
    {"FilesList", ServeFilesList, false},
    {"UserDetails", ServeUserDetails, false},
    {"FindUserServ", ServeFindUser, false},
    {"UserSafesListServ", ServeUserSafesList, false},
    {"CanUserLogonServ", ServeCanUserLogon, false},
    {"SetPass", ServeSetPass, false},
    {"WasObjectReplicatedByRequiredDRsServ", ServeWasObjectReplicated, false},
    {"DecryptTicketsServ", ServeDecryptTickets, true},
    {"OpenFile", ServeOpenFile, false},
    {"GetFileBlockServ", ServeGetFileBlock, false},
    {"CloseFile", ServeCloseFile, false},
    {"SeekWriteFileBlockServ", ServeSeekWriteFileBlock, false},
    {"WriteFileBlockServ", ServeWriteFileBlock, true},
    {"WriteAuditLogServ", ServeWriteAuditLog, false},
    {"AddSafe", ServeAddSafe, false},
    {"UpdSafe", ServeAddSafe, false},
    {"AddOwner", ServeAddOwner, false},
    {"UpdOwner", ServeAddOwner, false},
    {"AddLocationServ", ServeAddLocation, false},
    {"UpdLocationServ", ServeAddLocation, false},
    {"AddSafeFileCategoryServ", ServeAddSafeFileCategory, false},
    {"MoveFileInSafeServ", ServeMoveFile, false},
    {"DelFile", ServeFileState, false},
    {"UndeleteFileServ", ServeFileState, false},
    {"LockFileServ", ServeFileState, false},
    {"UnLockFileServ", ServeFileState, false},
    {"ResetFileFlags", ServeFileState, false},
    {"SetCIFSFileAttributesServ", ServeFileState, false},
    {"ByteLevelLockServ", ServeFileState, false},
    {"RegisterMeForNotification", ServeRegisterMeForNotification, false},
    {"UnregisterMeForNotification", ServeUnregisterMeForNotification, false},
    {"PublishNotification", ServePublishNotification, false},
    {"WaitForNotification", ServeWaitForNotification, false},
    {"GetServerCertificateServ", ServeServerCertificate, false},
    {"LogSum", ServeLogSum, false},
    {"AddUser", ServeAddUser, false},
    {"AddUserByTemplate", ServeAddUserByTemplate, false},
    {"UpdUser", ServeUpdateUser, false},
    {"RenameUserServ", ServeRenameUser, false},
    {"AddGroupServ", ServeAddGroup, false},
    {"UpdGroupServ", ServeUpdateGroup, false},
    {"AddGroupMemberServ", ServeAddGroupMember, false},
    {"DelUser", ServeDeleteUser, false},
    {"GroupDetailsServ", ServeGroupDetails, false},
    {"DelGroupServ", ServeDeleteGroup, false},
    {"DelGroupMemberServ", ServeDeleteGroupMember, false},
    {"RenameGroupServ", ServeRenameGroup, false},
    {"UsersList", ServeUsersList, false},
    {"KnownUsersListServ", ServeUsersList, false},
    {"AddDir", ServeFolderAddDelete, false},
    {"DelDir", ServeFolderAddDelete, false},
    {"MoveFolderInSafeServ", ServeMoveFolder, false},
    {"DelLocationServ", ServeLocationChange, false},
    {"RenameLocationServ", ServeLocationChange, false},
    {"DepList", ServeDepartmentsList, false},
    {"WaitForSafeUpdate", ServeWaitForSafeUpdate, false},
    {"SafeFileCategoriesListServ", ServeSafeFileCategories, false},
    {"UpdateSafeFileCategoryServ", ServeSafeFileCategories, false},
    {"DeleteSafeFileCategoryServ", ServeSafeFileCategories, false},
    {"OwnersList", ServeOwnersList, false},
    {"DelOwner", ServeDelOwner, false},
    {"DelSafe", ServeDelSafe, false},
    {"RenameSafeServ", ServeRenameSafe, false},
    {"AddSafeShareServ", ServeSafeShare, false},
    {"DelSafeShareServ", ServeSafeShare, false},
    {"DelSafeHistory", ServeSafeExists, false},
    {"UpdUserSafeOptsServ", ServeSafeExists, false},
    {"SafeEventAddServ", ServeSafeEventAdd, false},
    {"SafesEventsListServ", ServeSafesEventsList, false},
};

}  // namespace

// Compares the whole name with regard to case: "Logoff" is found and "logoff" is not. An unknown
// service gives null, which the caller must check. The row returned belongs to a constant table,
// so the pointer stays valid for the life of the program.
ServiceRow const* FindService(std::string const& service) {
    for (ServiceRow const& row : kServices)
        if (service == row.name)
            return &row;
    return nullptr;
}

}  // namespace testvault
