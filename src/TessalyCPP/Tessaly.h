#pragma once
// Tessaly: the set-up object of one run of the set-up tool. It holds the
// run's parameters (Init), the Vault connection (one in-process client
// session logged on from an administrator's credential file) and the seven
// set-up steps that create what the daemon needs in the Vault: the
// location, the configuration Safe, the provider user and its credential
// file, the Safe ownerships, the stored main configuration file, the file
// categories and the groups. Run adds up the steps' results (0 or -1 each).
//
// Fixed places: the daemon's Vault folder (the Vault definition and the
// provider's credential file), its variable folder and the temporary folder
// under it, and the tool's log folders. Each folder the tool writes into is
// created owner-only and refused when it is a link or another user's
// (EnsureFolder).
//
// Secrets: the provider user's new password lives only in wiped storage
// (the request's destructable field) and in the credential file, which is
// written to a new file beside its place before the Vault gets the
// password and renamed into place after; a run stopped between any two of
// these steps leaves a file whose password the Vault holds (the new file
// or the previous one).
//
// One instance, on the main thread. Failure: the steps catch their own
// failures, log them and return -1; Init, ConnectToVault and the helpers
// raise CQZGException ("Tessaly Exception").

#include <cstdint>
#include <string>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGUnixFSFileName.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"

class CQZCInfra;
class CQZCSession;
class destructablestring;

// The signal handler the tool hands to the service library: SIGINT and
// SIGTERM do not end the tool while it runs.
void KWDBreakHandler(int signal);

class Tessaly {
public:
    static CQZGUnixFSFileName const UNIX_CREATE_CRED_FILE_PATH;
    static CQZGUnixFSFileName const UNIX_VAULT_FILE_PATH;
    static MuscleString const VaultName;
    static MuscleString const RootFolderName;
    static MuscleString const VaultFileName;
    static MuscleString const VaultFileNameRUX;
    static MuscleString const CredFileName;
    static MuscleString const CredFileNameRUX;
    static MuscleString const ProviderClientID;
    static constexpr int32_t kProductZel = 33;
    static constexpr int32_t kProductRux = 37;
    // The category mask of the tool's log lines.
    static constexpr unsigned long kLogCategories = 0xA00;

    Tessaly();
    ~Tessaly();
    Tessaly(Tessaly const&) = delete;
    Tessaly& operator=(Tessaly const&) = delete;

    // Takes over the parameters; throws for a product other than ZEL and RUX.
    void Init(MuscleString const& daxConfigurationSafe, MuscleString const& productType,
              MuscleString const& previousInstallationType, MuscleString const& overrideFile,
              MuscleString const& location, MuscleString const& providerUser,
              MuscleString const& mainConfFilePath, MuscleString const& confSafe,
              MuscleString const& credFilePath);
    // Connects and runs the seven steps; the sum of their results.
    int Run();
    // The steps of the last Run that failed, in their order ("creating the
    // location", ...); the seven steps number kStepCount.
    std::vector<std::string> const& FailedSteps() const { return m_failedSteps; }
    static constexpr int kStepCount = 7;

    // ---- the Vault connection ------------------------------------------------
    void ConnectToVault();
    // Logs off, ends the session and stops the server half; never raises.
    void Disconnect();

    // ---- the seven steps (0 or -1) --------------------------------------------
    int CreateLocation();
    int CreateSafes();
    int UpdatePreviousEnvironment();
    // After "Not creating credential file.": where this host lacks the
    // provider's credential file, says so and what to do (log and terminal),
    // and keeps the file's path for MissingCredFile.
    void SayWhenThisHostHasNoCredFile();
    // The provider's credential file that the last Run found missing on this
    // host and did not make (the user exists in the Vault); empty when none.
    MuscleString const& MissingCredFile() const { return m_strMissingCredFile; }
    MuscleString const& GetProviderUser() const { return m_strProviderUser; }
    int AddOwners();
    int StoreConfigurationFiles();
    int AddFileCategories();
    int AddGroups();

    // ---- their parts -------------------------------------------------------
    void AddOwner(Stringic const& safe, Stringic const& owner, uint64_t mask);
    void AddFileCategory(MuscleString const& name, int32_t type);
    void AddGroup(MuscleString const& name);
    void AddGroupMember(MuscleString const& group, MuscleString const& user);
    int CreateUser();
    int UpdateUser();
    int RenameUser(Stringic const& name);
    Stringic GetUserLocation(MuscleString const& name);
    // Writes the provider's credential file holding `password` under a new
    // name beside its place and returns that path; CommitProviderCredFile
    // then renames it into place.
    MuscleString WriteProviderCredFile(destructablestring const& password);
    void CommitProviderCredFile(MuscleString const& written);
    void FetchFileFromVault(MuscleString const& folder, MuscleString const& file,
                            MuscleString const& localFolder, MuscleString const& localFile);
    void MergeConfigurationFiles(MuscleString const& localPath, MuscleString const& vaultCopyPath);
    static void MoveFile(MuscleString const& from, MuscleString const& to);
    static void CopyFile(MuscleString const& from, MuscleString const& to);
    static void DeleteFile(MuscleString const& path);

    // ---- fixed names and helpers ------------------------------------------
    static Stringic GetVersionText();
    static Stringic GetPlatformText();
    static CQZGUnixFSFileName GetTempFolder();
    static CQZGUnixFSFileName GetKeywardFolder();
    // The product's log folder: ZEL's for "ZEL" (any case), RUX's otherwise.
    static MuscleString GetLogFolder(MuscleString const& productType);
    // The folder the run's log went to (main sets it when it opens the log:
    // the product's, or the private one made when that was refused); the
    // service library logs there too. Until set, the product's folder.
    static void SetLogFolder(MuscleString const& folder);
    bool IsMainConfFileOfOtherVersion() const;
    MuscleString GetGenericConfFileName() const;
    MuscleString GetVersionedConfFileName() const;
    // The provider user of an earlier installation, from its credential
    // file's "Username" line (the key exactly, the value trimmed).
    MuscleString GetPreviousProviderUserName();
    static void LogMessage(MuscleString const& text);
    static void LogMessage(char const* text);
    // Creates or checks a folder of the tool (EnsurePrivateFolder).
    static void EnsureFolder(char const* folder);

    // ---- the state (read by the steps and tests) -------------------------------
    int32_t GetProductType() const { return m_nProductType; }
    MuscleString const& GetLocation() const { return m_strLocation; }
    MuscleString const& GetMainConfFileName() const { return m_strMainConfFileName; }
    bool GetOverride() const { return m_bOverride; }

private:
    void InitInfrastructure();
    void LoadVaultDefinition();
    void LogonWithCredFile();
    MuscleString ProviderCredFilePath() const;
    // A new random password for the provider user (wiped storage); throws
    // when none can be made.
    destructablestring NewProviderPassword();

    MuscleString m_strCredFilePath;
    MuscleString m_strConfSafe;
    MuscleString m_strMainConfFilePath;
    MuscleString m_strMainConfFileName;
    MuscleString m_strProviderUser;
    MuscleString m_strPreviousInstallationType;
    MuscleString m_strLocation;
    Stringic m_strDAXConfigurationSafe;
    Stringic m_strCreateCredFileFolder;
    bool m_bOverride = false;
    int32_t m_nProductType = 0;
    CQZCInfra* m_pInfra = nullptr;
    bool m_bServerStarted = false;
    CQZCSession* m_pSession = nullptr;
    MuscleString m_strPreviousProviderUser;
    std::vector<std::string> m_failedSteps;
    MuscleString m_strMissingCredFile;
    static MuscleString s_strLogFolder;
};
