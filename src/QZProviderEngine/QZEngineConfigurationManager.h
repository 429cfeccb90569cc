#pragma once
// The daemon's owner of its parameter files. It keeps the parameter loaders
// (the engine loader first), builds from them the strict descriptor of the
// main parameters file and the relaxed one of the provider's own file and of
// the local overrides file, fetches the main file and the provider's own
// file ("<main>.<provider user>") from the parameters Safe into the local
// parameters folder (or falls back to the local copies when the Vault cannot
// be reached), loads, validates and merges the three files (local overrides
// over the provider's own file over the main file over the defaults), hands
// the merged stream to every loader and writes the values to the trace log.
//
// Downloads land in the temporary folder, which must be the daemon's own
// private folder (else nothing is fetched: 046E, the local copies are used);
// each is set to mode 0640 and moved into the local parameters folder (by a
// whole replacement there, XReplaceFile, when the folders lie on different
// file systems). Every rewrite of the three local files goes through
// XReplaceFile, and the load at the start first removes the copies that a
// killed rewrite left beside each of them (KWDRemoveAbandonedCopies, 039I). A provider user name
// holding "/" or NUL, or starting with ".", names no file: the provider's own file is then neither
// fetched nor read (111W, 104W). A local override is folded into the provider's own local copy
// (rewritten whole, by a new file renamed over it), which is then stored in the Vault; only after
// that store is the local overrides file removed, or, when some of its lines could not be placed
// (115W, 119W), replaced by one holding only those lines, so that no override is lost.
//
// One process-wide instance (GetInstance), never destroyed while the daemon
// runs; it owns its loaders and descriptors. AddLoader, ResetDescriptors and
// Initialize belong to the start-up, before other threads use the manager.
// LoadParameters calls never overlap, nor do DistributeParameters calls; a
// load builds its merged stream privately and publishes it whole, and a
// distribution holds the stream it reads, so a load may run beside a
// distribution. IsMainParmsFileFromVault, PrintParameters and
// FlushParametersValues take no lock of the manager.
//
// Failure: LoadParameters lets the main file's load and the final merge
// raise (CQZGParmsException and the rest of the generic family), and at
// start-up the daemon's start-up failure (047E) when the Vault could not
// deliver the main file and no local copy exists; DistributeParameters lets
// a loader's exception through (048E) without flushing.

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGUnixFSFileName.h"
#include "QZProviderEngine/QZConfLoaderBase.h"

class CQZGParmsDescriptor;
class CQZGParmsSection;
class CQZGParmsStreamFile;
class IQZConfSessionSupplier;
class IQZConfVaultSession;

class QZEngineConfigurationManager {
public:
    static QZEngineConfigurationManager* GetInstance();

    // A manager with the engine loader; the daemon uses GetInstance.
    QZEngineConfigurationManager();
    virtual ~QZEngineConfigurationManager();
    QZEngineConfigurationManager(QZEngineConfigurationManager const&) = delete;
    QZEngineConfigurationManager& operator=(QZEngineConfigurationManager const&) = delete;

    // Takes ownership; appended to the end of the list.
    void AddLoader(QZConfLoaderBase* loader);
    // Rebuilds both descriptors from the loaders registered now.
    void ResetDescriptors();
    void Initialize(IQZConfSessionSupplier* supplier, Stringic const& parmsSafe,
                    Stringic const& vaultParmsFolder, MuscleString const& mainFileName,
                    Stringic const& tempFolder, Stringic const& configurationFolder,
                    Stringic const& localParmsFolder, Stringic const& providerUserName);
    // True only when the main file came from the Vault and every file loaded.
    bool LoadParameters(bool startUp);
    // True when every loader took the merged stream (false without one).
    bool DistributeParameters(bool startUp);
    void PrintParameters(StringList& lines);
    void FlushParametersValues();
    bool IsMainParmsFileFromVault() const { return m_bFromVault.load(std::memory_order_acquire); }

    // Why the main parameters file at `path` would stop a start, as the
    // Vault's copy would (a missing or empty file, one that does not load and
    // validate against the descriptor of the loaders registered now, or whose
    // keys do not go together: 048E); empty when a start takes it. Reads the
    // file only (for the daemon's configuration check and the set-up tool,
    // before it stores the file). With `take`, a file a start takes is
    // handed to the loaders as a start hands them its parameters
    // (DistributeParameters at start-up), so that the checks a start makes
    // of their values can be made (the configuration check's).
    std::string FaultOfMainFile(CQZGUnixFSFileName const& path, bool take = false);

    // A local file of the parameters: what it is and where.
    struct LocalFile {
        char const* what;
        CQZGUnixFSFileName path;
    };
    // The local files a start reads, from the folders and names it is given:
    // the main file's copy, the provider's own copy (left out when the
    // provider user name names no file) and the local overrides file.
    static std::vector<LocalFile> LocalFiles(Stringic const& localParmsFolder,
                                             Stringic const& configurationFolder,
                                             MuscleString const& mainFileName,
                                             Stringic const& providerUserName);

    // Judges the local files before a parameters refresh reads them: the
    // daemon sets the rule of its own files here, and a judge that throws
    // refuses them (the refresh is logged as refused and the running daemon
    // keeps its parameters). A start judges them itself, before it loads.
    using LocalFilesJudge = std::function<void(std::vector<LocalFile> const&)>;
    void SetLocalFilesJudge(LocalFilesJudge judge) { m_localFilesJudge = std::move(judge); }

    // The local paths of the three files; the provider's is empty when the
    // provider user name names no file.
    CQZGUnixFSFileName GetMainFilePath() const;
    CQZGUnixFSFileName GetProviderFilePath() const;
    CQZGUnixFSFileName GetLocalOverridesFilePath() const;

private:
    bool RetrieveParameterFiles(bool startUp, IQZConfVaultSession* session);
    void RetrieveFromVault(IQZConfVaultSession* session);
    void RetrieveProviderFile(IQZConfVaultSession* session);
    // Fetches the file `name` of the parameters folder into the download
    // folder (a stale download removed first); the fetch's result.
    long Fetch(IQZConfVaultSession* session, MuscleString const& name);
    // Why a completed download cannot replace the local copy (empty, or it
    // does not load and validate against `descriptor`); empty when it can.
    // A damaged download is removed: the local copy stays as it was. Used for
    // the main file only; a broken provider file is installed and then ignored
    // with 104W at the load, as before.
    std::string DamageOfDownload(CQZGUnixFSFileName const& download,
                                 CQZGParmsDescriptor* descriptor);
    // Why the file at `path` does not load and validate against
    // `descriptor` (with `checked`, nor pass the loaders' checks across
    // keys); empty when it does, and then, with `take`, the file was handed
    // to the loaders as at a start.
    std::string FaultOfFile(CQZGUnixFSFileName const& path, CQZGParmsDescriptor* descriptor,
                            bool checked, bool take = false);
    void CheckLocalMainParmsFile();
    bool LoadValidateAndMerge(IQZConfVaultSession* session);
    std::unique_ptr<CQZGParmsStreamFile> LoadAndVerifyFile(CQZGUnixFSFileName const& path,
                                                           CQZGParmsDescriptor* descriptor,
                                                           bool read);
    void SaveAndReload(CQZGParmsStreamFile* stream);
    // A line of the local overrides file that the folding did not place:
    // rejected (115W) or not held by the target (119W).
    struct UnplacedValue {
        std::string section;
        std::string name;
        std::string text;
    };
    // True when every value of the source found its place in the target;
    // the values that did not are appended to `unplaced` when given.
    bool MergeFiles(CQZGParmsStreamFile* target, CQZGParmsStreamFile* source, bool fromOverrides,
                    std::vector<UnplacedValue>* unplaced = nullptr);
    bool MergeSection(CQZGParmsStreamFile* target, CQZGParmsSection* section, bool fromOverrides,
                      std::vector<UnplacedValue>* unplaced);
    bool IsLocalOverrideRejected(Stringic const& section, Stringic const& name);
    bool LocalOverridesFileExists() const;
    // Removes the local overrides file; raises CKWDKeywardDeleteFileFailed
    // (109W) when it cannot.
    void DeleteLocalOverridesFile();
    // Replaces the local overrides file, in one rename, by one holding only
    // the lines the folding did not place; raises CKWDKeywardDeleteFileFailed
    // (109W) when it cannot.
    void KeepUnplacedOverrides(std::vector<UnplacedValue> const& unplaced);
    // Stores the provider's own file of the stream in the Vault's parameters
    // folder; raises CKWDKeywardStoreFailed (110E, logged first unless there
    // is no session).
    void StoreProviderFileInVault(CQZGParmsStreamFile* stream, IQZConfVaultSession* session);
    void BuildDescriptor(CQZGParmsDescriptor* root, bool relaxed);
    MuscleString ProviderFileName() const;

    std::list<std::unique_ptr<QZConfLoaderBase>> m_loaders;
    std::unique_ptr<CQZGParmsDescriptor> m_strict;
    std::unique_ptr<CQZGParmsDescriptor> m_relaxed;
    std::mutex m_mergedLock;  // guards m_merged only
    std::shared_ptr<CQZGParmsStreamFile> m_merged;
    CQZGUnixFSFileName m_mainFileName;
    Stringic m_parmsSafe;
    Stringic m_vaultParmsFolder;
    Stringic m_localParmsFolder;
    Stringic m_tempFolder;
    Stringic m_configurationFolder;
    Stringic m_providerUserName;
    bool m_bProviderNameUsable = false;
    std::mutex m_loadLock;
    std::mutex m_distributionLock;
    IQZConfSessionSupplier* m_pSupplier = nullptr;
    LocalFilesJudge m_localFilesJudge;
    std::atomic<bool> m_bFromVault{false};
};
