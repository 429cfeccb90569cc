#pragma once
// The daemon's gateway to the Vault for one unit of work (one password
// request, one step of the cache refresh): it holds at most one Vault
// session and reads, through it, an application's definition (the
// application metadata of the Vault user named by the application
// identifier), whether that user may log on, and the one password object
// that answers a password query.
//
// Sessions: the default constructor takes a session of the provider user
// from the session supplier on first use and gives it back when the handler
// goes; a session given to the constructor or to SetSession stays the
// caller's (borrowed) and is never given to the supplier.
// VerifyApplicationUserCanLogon takes and returns a session of its own.
//
// Failure: every operation raises a member of the daemon's exception family
// (CKWDExceptions.h): CKWDKeywardSessionNotValid (001E) without a session,
// CKWDKeywardErrorConnectionToVaultException (007E) when the Vault is out of
// reach or avoided, CKWDKeywardProblemWithApplicationUser /
// CKWDKeywardUnableToGetUserDetailsException for the application user,
// CKWDKeywardPasswordNotFoundException (004E, 324E),
// CKWDKeywardTooManyPasswordsException (227E, 229E),
// CKWDKeywardVaultTransactionFailureException (055E, 249E) and
// CKWDKeywardQueryNotValidException (080E). Nothing a caller must free is
// left behind by a failure.
//
// Safety rules that the search keeps:
// - every password read names its authenticated application, whose Vault
//   user's rights are always asked for (GetUserSafesList): a read without an
//   application object is refused;
// - the application identifier is looked up as a name that can only match
//   itself, and the chosen Vault user must bear exactly that name (without
//   regard to case);
// - the patterns of the rights question match exactly the found names:
//   "^(?i)(?:a|b)$", every name escaped; a name whose escaped form does not
//   fit is refused, never sent unescaped;
// - a failed search, rights question or read is a connection failure
//   (007E) when the Vault could not be reached, its answer never arrived
//   whole or could not be read, or the transfer broke, and "not found"
//   (004E) only when the Vault answered; an answer that found nothing (a
//   call's result 1) is never a password, nor a right;
// - the properties (the user name among them) come from the search and the
//   password from the fetch, and go together only when they are of one
//   version (KWDObjectVersion.h): by the version numbers where both reads
//   carry one, else when a second search after the fetch shows the first
//   search's record and properties and the fetch's record agrees. Otherwise
//   the object is searched, fetched and searched once more, and refused
//   (055E) when it changed again, so that no pair is served that the Vault
//   never held together.
// Clear passwords only travel in wiping strings.
//
// One thread uses a handler at a time; handlers share nothing but the
// session supplier and the password cache, to which new objects are only
// bound.

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "Keyward/KWDObjectVersion.h"
#include "KeywardProtocol/KWDTypes.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"

class CKWDOMObjectApp;
class CKWDOMObjectPass;
class CKWDPasswordQuery;
class IQZSessionTransactions;
struct SQZGFile;
struct SQZGFileCategoriesList;
struct SQZGFileEX;
struct SQZGFilesListEX;
struct SQZGFindFilesParms;
struct SQZGFindUsersList;
struct SQZGPasswordObject;
struct SQZGGetUserSafesListParms;
struct SQZGFileMinDetails;
struct SQZGSafeMinDetails;
struct SQZGSafeMinDetailsList;

class CKWDVaultHandler {
public:
    // "ZEL password request": the reason sent when a request has none.
    static Stringic const DEFAULT_OPERATION_REASON;
    // The client identifier of the logon check ("ZELApp").
    static Stringic const APPLICATION_CLIENT_ID;
    // Room for one escaped name of the rights question's patterns.
    static constexpr std::size_t kMaxEscapedNameLength = 2560;

    CKWDVaultHandler();
    // Borrows `session` (owned by the caller, who keeps it alive while the
    // handler lives); 001E (diagnostic 16) when it is null.
    explicit CKWDVaultHandler(IQZSessionTransactions* session);
    ~CKWDVaultHandler();
    CKWDVaultHandler(CKWDVaultHandler const&) = delete;
    CKWDVaultHandler& operator=(CKWDVaultHandler const&) = delete;

    // The session; taken from the supplier on first use (never null).
    IQZSessionTransactions* GetSession();
    // Gives back a session taken from the supplier, then borrows `session`;
    // 001E (diagnostic 17) when it is null (the handler then holds none).
    void SetSession(IQZSessionTransactions* session);
    // The user name the session is logged on as.
    Stringic GetSessionUserName();

    // A new application object (owned by the caller) bound to the password
    // cache, whose authentication requirements are the application metadata
    // of the Vault user `appName`.
    CKWDOMObjectApp* GetAppFromVault(Stringic const& path, int authType, Stringic const& userName,
                                     Stringic const& appName);
    // As above with the session's user name as the application name.
    CKWDOMObjectApp* GetAppFromVault(MuscleString const& path, int authType,
                                     Stringic const& userName);
    // The application metadata of the Vault user named `userName`.
    Stringic GetApplicationMetadata(MuscleString const& userName);
    // Raises unless the Vault user `userName` may log on (CanUserLogon as
    // "ZELApp"). Leaves the calling thread's error stack empty.
    void VerifyApplicationUserCanLogon(MuscleString const& userName);
    // The question itself through `session`: true when the Vault lets the
    // user log on; false leaves the Vault's reason on the error stack.
    static bool AskCanUserLogon(IQZSessionTransactions* session, Stringic const& userName);
    // Holds a provider session for a scope: whatever way the scope is left,
    // the session goes back to the supplier and the thread's error stack is
    // emptied.
    struct ProviderSessionHold {
        IQZSessionTransactions*& session;
        ~ProviderSessionHold();
    };

    // Reads the one password object that answers `query` for the
    // authenticated application `app` (never null: a read without one is
    // refused, CKWDKeywardInvalidParameter 001E, diagnostic 18). `location` receives the object's
    // location query as soon as it is found, before the fetch. Returns a new
    // object owned by the caller, bound to the password cache.
    CKWDOMObjectPass* GetPassFromVault(CKWDPasswordQuery const& query, Stringic const& reason,
                                       CKWDOMObjectApp const* app, Stringic& location);
    // Writes one audit record about the object of the location query
    // `location` into its Safe's audit log: code 319 when `flag` is true,
    // 320 when false; the record is the application identifier, the Safe,
    // "<folder>\<object>", the host's address and name, and the reason (the
    // default reason when empty), each ended by 0x1E, at most 3,984 bytes
    // (cut so that it keeps its five field ends). A failed Vault call is
    // logged (055E, errors), never raised; an invalid location raises as
    // ParseLocationQuery does, and a value that holds 0x1E or 0x1F (which
    // could forge a field of the record) is refused with 001E (diagnostic 19)
    // before anything is sent.
    void WriteExternalAudit(bool flag, Stringic const& appId, Stringic const& location,
                            Stringic const& reason);
    // The location query of the one object that answers `query` and that the
    // Vault user `appId` may use; its categories and its file record as the
    // search reported them (its creation date and version among them).
    Stringic FindPasswordLocation(CKWDPasswordQuery const& query, Stringic const& appId,
                                  SQZGFileCategoriesList& categories, SQZGFile& file);

    // ---- the parts of the search that need no session ----

    // The location query "Safe=<s>;Folder=<f>;Object=<o>". A ";" in a name
    // is written "\;", which the password query's reader turns back into
    // ";" (a backslash before it stays a backslash). The reader has no
    // escape for a backslash that ends a value followed by the separator: a
    // Safe or folder name ending in a backslash cannot be carried and is
    // refused (080E, diagnostic 12).
    static Stringic BuildLocationQuery(Stringic const& safe, Stringic const& folder,
                                       Stringic const& object);
    // The one object at a place (Safe, folder, name; compared without regard
    // to case) that an exact search of that place finds, its record and
    // categories into `found`; false when it finds none. 007E (diagnostic
    // 14) when the Vault could not be reached or its answer not read whole,
    // else 055E during `during` for a refusal.
    static bool FindObjectAt(IQZSessionTransactions* session, Stringic const& safe,
                             Stringic const& folder, Stringic const& name, SQZGFileEX& found,
                             char const* during);
    // What a search of an object's place made after its fetch showed: its
    // properties, the version its record and properties show and its
    // record's creation date.
    struct SearchAfterFetch {
        bool made = false;  // a search was made and found the object
        QZOMStringMap properties;
        KWDObjectVersion version;
        std::int64_t created = 0;
    };
    // A search of the object's place (FindObjectAt), its facts worked out
    // once; not `made` where it finds none. Raises as FindObjectAt.
    static SearchAfterFetch SearchAgain(IQZSessionTransactions* session, Stringic const& safe,
                                        Stringic const& folder, Stringic const& name,
                                        char const* during);
    // Whether a fetch whose record is `fetched`, made after a search that
    // showed the version `searched` with `properties`, is of that version
    // (KWDObjectVersion.h): by the version numbers alone where both carry
    // one (no digest is made of the fetch); else only when a search of the
    // object's place made after the fetch (FindObjectAt) shows the same
    // record and properties as the first, and the fetch's record agrees
    // with both. That search, where one was made and found the object, is
    // given in `after` (when not null): a caller that reads the object again
    // starts from it. Raises as FindObjectAt.
    static bool FetchedOfSearchedVersion(IQZSessionTransactions* session,
                                         KWDObjectVersion const& searched,
                                         QZOMStringMap const& properties, SQZGFile const& fetched,
                                         Stringic const& safe, Stringic const& folder,
                                         Stringic const& name, char const* during,
                                         SearchAfterFetch* after = nullptr);
    // Splits a location query (080E: 9 no Safe or Object key, 10 another
    // key, 11 an empty Safe or object name); an empty folder is "Root".
    static void ParseLocationQuery(Stringic const& location, Stringic& safe, Stringic& folder,
                                   Stringic& object);
    // A parsed query that names a Safe and an object and no (or an empty)
    // folder searches the folder "Root".
    static void ApplyDefaultFolderRule(CKWDStringMap& parsed);
    // The search parameters of a parsed query (default folder rule applied
    // by the caller); `format` 2 is a regular expression, anything else exact.
    static void PrepareFindFilesParms(CKWDStringMap const& parsed, SQZGFindFilesParms& parms,
                                      int format);
    // The rights question of the Vault user `appId` about the found
    // objects; 249E (diagnostic 13) for a name whose escaped form does not
    // fit kMaxEscapedNameLength.
    static void PrepareUserSafesListParms(SQZGGetUserSafesListParms& parms,
                                          SQZGFilesListEX const& found, Stringic const& appId);
    // One Safes list ordered by Safe and file (names without regard to
    // case), so that each object's verdict is a look-up, whatever the size
    // of the list. It points into the list, which must outlive it.
    class ListedRights {
    public:
        // Implicit: a list stands where its rights are asked once.
        ListedRights(SQZGSafeMinDetailsList const& rights);  // NOLINT
        // IsObjectUsable's rule.
        bool Usable(char const* safe, char const* folder, char const* object) const;
        // The listed Safe of that name and in it the file at (folder,
        // object), its listed folder ending in "\\": the first Safe that
        // lists the file, else the last Safe of that name; nulls when none.
        struct Listed {
            SQZGSafeMinDetails const* safe = nullptr;
            SQZGFileMinDetails const* file = nullptr;
        };
        Listed Find(char const* safe, char const* folder, char const* object) const;

    private:
        struct SafeEntry {
            SQZGSafeMinDetails const* safe;
            // By folder (one trailing "\\" dropped) and name, in list order.
            std::unordered_map<std::string, std::vector<SQZGFileMinDetails const*>> files;
        };
        std::vector<SafeEntry> const* Safes(char const* safe) const;
        // In list order, by Safe name.
        std::unordered_map<std::string, std::vector<SafeEntry>> m_safes;
    };
    // Whether the user whose rights `rights` lists may use the object (Safe,
    // folder, name): a file rule of retrieve access allows or denies it,
    // else the Safe's retrieve right allows it unless a rule denied it.
    static bool IsObjectUsable(ListedRights const& rights, char const* safe, char const* folder,
                               char const* object);
    // The one usable object of `found` by the rights in `rights` (owned by
    // the list); raises 004E/324E (diagnostic 6) for none and 227E/229E for
    // two unless the query names a dual account.
    static SQZGFileEX const* GetValidPasswordObject(SQZGFilesListEX const& found,
                                                    SQZGSafeMinDetailsList const& rights,
                                                    CKWDPasswordQuery const& query);
    // Always raises 227E (two found) or 229E (more).
    [[noreturn]] static void ReportTooManyPasswords(SQZGFileEX const& first,
                                                    SQZGFileEX const& second, Stringic const& query,
                                                    std::size_t count);
    // The application metadata of the user of `answer` whose name equals
    // `userName` without regard to case; false when there is none.
    static bool ExtractApplicationMetadata(SQZGFindUsersList const& answer,
                                           Stringic const& userName, Stringic& metadata);
    // The FindUser pattern that matches only the name itself; false for a
    // name that holds a wildcard character ("*" or "?"), which the Vault's
    // user patterns cannot carry literally.
    static bool ExactUserPattern(Stringic const& userName, Stringic& pattern);

private:
    // Fetches the password object Safe\folder\object into `fetched`, or
    // raises: not found (004E/324E, 4) for an answer without the object and
    // the Vault's not-found codes, 007E (4) for a read whose content never
    // arrived whole or could not be read, 055E (4) for any other refusal.
    static void FetchPassword(IQZSessionTransactions* session, CKWDPasswordQuery const& query,
                              Stringic const& reason, Stringic const& safe, Stringic const& folder,
                              Stringic const& object, SQZGPasswordObject& fetched);

    IQZSessionTransactions* m_pSession = nullptr;
    bool m_bBorrowed = false;
};
