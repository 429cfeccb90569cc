#pragma once
// The seed of the test Vault: its profile, users, Safes, objects and faults,
// read once at start from a parameter file (the system's parameter-file
// syntax, CQZGParmsStreamFile), one section per item:
//
//   [Vault]           Version (9.80.0.0), SealKind (2 from 9.80, else 0),
//                     SymmetricAlgorithm (2),
//                     HashAlgorithm (1), VaultId ("TestVault"), Capabilities ("UP"),
//                     Replicated (0: the 32-bit word that leads the answer of the
//                     replication check; 0 means not replicated), ClockOffset
//                     (0: seconds added to the Vault's clock in the time stamps
//                     of a logon), NotificationStamp (0: the stamp before
//                     the first notification), CertificateFile and
//                     CertificateKeyFile (PEM files relative to the seed's
//                     folder: the pre-authenticated session, VaultPreAuth.h),
//                     MissingFile (NotFound: a FilesList of a path that names
//                     neither a file nor a folder fails with OWBTS055E; Empty:
//                     it succeeds with no record), SealChain (Exchange: the
//                     answers of each exchange are chained to each other;
//                     Session: all the answers of a session, whatever
//                     connection carries them, as a Vault that keeps one seal
//                     object per session; a client that reads parallel
//                     answers out of their order finds that chain broken, so
//                     it suits clients that ask one thing at a time),
//                     ChangeDates (Later: a new content dates the object at least
//                     one second after its last date, a category change keeps
//                     it; Second: as a Vault whose records carry no version
//                     number, no object sends one and every change, content
//                     or category, dates the object with the current second
//                     of the Vault's clock, keeping its file number, so that
//                     two versions of one second send the same record; Same:
//                     no version number either, and no change moves the date
//                     or the file number, one date for every change)
//   [User.<name>]     Password, Type (1), Locked, Expired (Yes/No), Groups (a list),
//                     Metadata (the application metadata text) or MetadataFile
//                     (a file holding it, relative to the seed's folder: for a
//                     text longer than a parameter line), SecurityQuestions (a
//                     list of question numbers, answered by a password change),
//                     RadiusChallenge and RadiusAnswer (a RADIUS logon with the
//                     password is challenged with that message and logs on with
//                     that answer, VaultRadius.cpp)
//   [Safe.<name>]     Options (0), Member.<user> = list, retrieve, store (any of them)
//   [Object.<Safe>.<n>]  Folder (Root), Name, Kind (password or file), Content or
//                     ContentFile (relative to the seed's folder), CreationDate
//                     (seconds since 1970), ObjectVersionId (the version number
//                     the object's file records carry; none when 0 or absent),
//                     Category.<name> = value,
//                     DeniedApplications (a list of user names)
//   [Fault.<n>]       the keys of a fault (VaultFaults.h)
//   [Answer.<service>.<n>]  the answer of the n-th request of a service that no
//                     handler serves (the last one for later requests): Rc (0),
//                     Text, and records Record.<k> = <type> (k from 1) with
//                     their fields Record.<k>.<Field> = value, each set as the
//                     record class's field takes it (text, number, hex bytes)
//   [Push.<service>.<n>]  the same keys: the answer the Vault pushes to the
//                     client's output socket after it answered the n-th
//                     process-type request of the service (PushScriptedAnswer)
//
// Passwords never stay in memory: each user's SRP verifier (over a random
// 10-byte salt) is made while the seed is read, in the form in which the
// profile's client sends name and password (UTF-8 from 7.00 with a capability
// text starting with "U", else the operative code page with the name cut to
// 28 characters), and the password text is wiped.
//
// A state file (--state) keeps what password changes made while the Vault
// ran (each user's salt, verifier and expiry; with the users and groups the
// administration services made, VaultUsers.h): Load reads it after the seed,
// SaveState writes it owner-only to a temporary file beside it, flushed to
// the disk and renamed over the old one, so a reader finds the old state or
// the new one whole.
//
// The seed is read before the listeners start; afterwards the users'
// verifiers change under VaultSeed's own lock, and the control commands'
// changes (Change) under a lock that the dispatcher holds shared while it
// serves a message.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Owbglbl/BinVersionInfo.h"
#include "testvault/VaultFaults.h"
#include "testvault/VaultUsers.h"

namespace testvault {

class VaultSafeState;  // VaultSafes.h
std::shared_ptr<VaultSafeState> NewVaultSafeState();

struct SeedProfile {
    BINVERSIONINFO version{{9, 80, 0, 0}};
    int sealKind = 2;            // the cipher suite byte the session info offers (0 below 9.80)
    int symmetricAlgorithm = 2;  // AES-256
    int hashAlgorithm = 1;       // SHA1
    std::string vaultId = "TestVault";
    std::string capabilities = "UP";
    int keepPeriod = 60;
    std::uint32_t replicated = 0;
    std::int64_t clockOffset = 0;
    std::int64_t notificationStamp = 0;  // the stamp before the first notification
    std::string certificateFile;         // PEM: the pre-authenticated session's certificate
    std::string certificateKeyFile;      // PEM: its RSA key
    // A FilesList of a path that names neither a file nor a folder: success
    // with no record (true) or the "not found" OWBTS055E (false); Vaults
    // answer it either way.
    bool missingFileEmpty = false;
    // The answers of a session form one chain of its seal whatever connection
    // carries them (true), or one chain per exchange (false).
    bool sessionSealChain = false;
    // How a change of an object dates its file record (ChangeDates).
    enum class ChangeDates { Later, Second, Same };
    ChangeDates changeDates = ChangeDates::Later;

    // The Vault's clock: now, moved by the seed's offset.
    std::int64_t Now() const;

    // The client sends name and password in UTF-8 (7.00 and "U" capability).
    bool UnicodeCredentials() const;
    // The separator the Vault announces and expects after logon.
    std::string Separator() const;
};

// Access rights of a Safe member, as the test Vault maps them to AccessLevel.
inline constexpr std::uint32_t kAccessList = 0x1;
inline constexpr std::uint32_t kAccessRetrieve = 0x2;
inline constexpr std::uint32_t kAccessStore = 0x4;
inline constexpr std::uint32_t kAccessOwner = 0x400;  // the Safe's own member

struct SeedUser {
    std::string name;
    int index = 0;  // 1-based, in seed order: the session word of its sessions
    int type = 1;
    bool locked = false;
    bool expired = false;  // read through VaultSeed::PasswordExpired (a change clears it)
    std::vector<std::string> groups;
    std::string metadata;
    std::vector<std::int64_t> securityQuestions;
    std::vector<unsigned char> salt;      // 10 bytes
    std::vector<unsigned char> verifier;  // 256 bytes, right-aligned
    bool removed = false;                 // by a control command: no longer found
    std::string lockText;                 // a lock's refusal (empty: "OWBTS092E ... suspended")
    // The RADIUS challenge's message (empty: none), and its answer's salt and
    // verifier.
    std::string radiusChallenge;
    std::vector<unsigned char> radiusSalt;
    std::vector<unsigned char> radiusVerifier;
};

struct SeedMember {
    std::string user;
    std::uint32_t access = 0;  // kAccess* bits
};

struct SeedSafe {
    std::string name;
    std::int64_t options = 0;
    std::int64_t objectId = 0;
    std::vector<SeedMember> members;
};

struct SeedObject {
    std::string safe;
    std::string folder = "Root";
    std::string name;
    bool password = true;          // object type 1; false: a file (type 0)
    bool verbatim = false;         // the content is sent as it is (a stored object)
    bool compressed = false;       // the content is a compressed store's
    std::int64_t plainLength = 0;  // the uncompressed length then
    std::string content;
    std::int64_t creationDate = 0;
    std::int64_t versionId = 0;  // i64ObjectVersionId of its file records; 0: not sent
    std::int64_t fileId = 0;
    // Counts the changes of its content: the fetch's ciphertext is kept per
    // file number and content.
    std::int64_t revision = 0;
    std::vector<std::pair<std::string, std::string>> categories;
    std::vector<std::string> deniedApplications;
    // Fields of its file records that the control's "record" set (the
    // wire's field name and its value, sent as a number when it reads as
    // one), over the ones FileRecordValues makes or beside them.
    std::vector<std::pair<std::string, std::string>> recordFields;
};

struct SeedAnswerRecord {
    int type = 0;
    std::vector<std::pair<std::string, std::string>> fields;  // field, value text
};

struct SeedAnswer {
    std::string service;
    int n = 1;
    std::int64_t rc = 0;
    std::string text;
    std::vector<SeedAnswerRecord> records;  // in the order of their k
    std::string raw;                        // the raw part after the records
    bool push = false;                      // a [Push...] section
};

class VaultSeed {
public:
    VaultSeed() = default;
    VaultSeed(VaultSeed const&) = delete;
    VaultSeed& operator=(VaultSeed const&) = delete;

    // Reads the seed (and the state file when `statePath` is not empty and the
    // file exists). False with `error` set.
    bool Load(std::string const& path, std::string const& statePath, std::string& error);

    SeedProfile const& Profile() const { return m_Profile; }
    std::vector<SeedSafe> const& Safes() const { return m_Safes; }
    std::vector<SeedObject> const& Objects() const { return m_Objects; }
    std::vector<Fault> const& Faults() const { return m_Faults; }
    std::vector<SeedUser> const& Users() const { return m_Users; }
    std::vector<SeedAnswer> const& Answers() const { return m_Answers; }

    // The objects of that name (without regard to case), in seed order: a
    // search for one name need not walk every object.
    std::vector<SeedObject const*> const& ObjectsNamed(std::string const& name) const;
    // The objects of that Safe (without regard to case), in seed order: a
    // list of one Safe's objects need not walk every Safe's.
    std::vector<SeedObject const*> const& ObjectsOfSafe(std::string const& safe) const;

    // Lookups ignore case; null when there is none.
    SeedUser const* FindUser(std::string const& name) const;
    SeedUser const* FindUserByIndex(int index) const;
    SeedSafe const* FindSafe(std::string const& name) const;
    // The access bits of `user` in `safe` (0 for a non-member): a member's
    // of the seed or of the Safe's making, and an owner's added since
    // (AddOwner, UpdOwner) by its authorisation mask: 0x1 retrieve, 0x2
    // store, 0x400 list, as the set-up tool gives the provider user.
    std::uint32_t Access(SeedSafe const& safe, std::string const& user) const;
    // The members' bits alone.
    std::uint32_t MemberAccess(SeedSafe const& safe, std::string const& user) const;

    // A copy of the user's salt and verifier, or of a verifier no password
    // opens for a name that is no user (so that an unknown name fails where
    // a wrong password does).
    void Verifier(std::string const& name, std::vector<unsigned char>& salt,
                  std::vector<unsigned char>& verifier) const;
    // True when `password` is the user's password.
    bool CheckPassword(std::string const& name, std::string const& password) const;
    // True when `answer` answers the user's RADIUS challenge.
    bool CheckRadiusAnswer(std::string const& name, std::string const& answer) const;
    // True while the user's password is expired (false for no user).
    bool PasswordExpired(std::string const& name) const;
    // Gives the user a new password (new salt and verifier; no longer
    // expired) and writes the state file when there is one. False when the
    // user is unknown or the state cannot be written.
    bool ChangePassword(std::string const& name, std::string const& password, std::string& error);

    // ---- changes while the Vault runs (the control commands, VaultControl.h) ----
    // The dispatcher serves each message's requests under ReadLock(); Change
    // runs `edit` while no request is served, then indexes the objects
    // again. Change's answer is edit's: "" when done, else why not.
    struct SeedData {
        std::vector<SeedUser>& users;
        std::vector<SeedObject>& objects;
        SeedProfile& profile;
    };
    std::shared_lock<std::shared_mutex> ReadLock() const {
        return std::shared_lock<std::shared_mutex>(m_dataMutex);
    }
    std::string Change(std::function<std::string(SeedData const&)> const& edit);

    // ---- the users and groups of the administration services (VaultUsers.h) ----
    // Changed only under WriteLock(): the dispatcher serves a message that
    // changes them alone.
    std::unique_lock<std::shared_mutex> WriteLock() const {
        return std::unique_lock<std::shared_mutex>(m_dataMutex);
    }
    UsersState& Directory() { return m_UsersState; }
    // A new user (the next index) with `password`, which is wiped; false
    // with `error`.
    bool AddUser(std::string const& name, std::string& password, int type, std::string& error);
    void RenameUser(int index, std::string const& name);
    // The user is no longer found (its index stays taken).
    void RemoveUser(int index);
    // Writes the state file when there is one.
    bool SaveChanges(std::string& error);

    // The user name and password as the profile's client feeds them to SRP.
    std::string CredentialForm(std::string const& text, bool name) const;

    // What the Safe administration services made (VaultSafes.h), and the
    // state file written again after one of its changes.
    VaultSafeState& SafeState() const { return *m_pSafeState; }
    bool SaveSafeState(std::string& error) const;

private:
    bool MakeVerifier(std::string const& name, std::string const& password,
                      std::vector<unsigned char> const& salt,
                      std::vector<unsigned char>& verifier) const;
    bool LoadState(std::string& error);
    // A state section of a user the seed does not name: a seeded user
    // renamed (its Index) or a user added while the Vault ran.
    bool TakeStateUser(std::string const& name, std::string const& indexText,
                       std::string const& typeText, std::string& error);
    void IndexObjects();
    bool SaveState(std::string& error) const;

    SeedProfile m_Profile;
    std::vector<SeedUser> m_Users;
    std::vector<SeedSafe> m_Safes;
    std::vector<SeedObject> m_Objects;
    // Lower-case name: the objects of that name, in seed order; built once
    // the objects are read and again after each Change.
    std::unordered_map<std::string, std::vector<SeedObject const*>> m_ObjectsByName;
    std::unordered_map<std::string, std::vector<SeedObject const*>> m_ObjectsBySafe;
    std::vector<Fault> m_Faults;
    std::vector<SeedAnswer> m_Answers;
    UsersState m_UsersState;
    std::vector<unsigned char> m_UnknownSalt;
    std::vector<unsigned char> m_UnknownVerifier;
    std::string m_strStatePath;
    std::shared_ptr<VaultSafeState> m_pSafeState = NewVaultSafeState();
    mutable std::mutex m_mutex;             // the users' salts and verifiers
    mutable std::shared_mutex m_dataMutex;  // what Change may change
};

}  // namespace testvault
