#include "QZProviderEngine/QZEngineConfigurationManager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGException.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessages.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmValue.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsDescriptor.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsSection.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsStreamFile.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/StFormatMsg.h"
#include "QZProviderEngine/KWDAbandonedCopies.h"
#include "QZProviderEngine/QZConfDownloadedFile.h"
#include "QZProviderEngine/QZConfVaultSession.h"
#include "QZProviderEngine/QZEngineConfLoader.h"
#include "QZProviderEngine/QZEngineConfSupplier.h"
#include "QZProviderEngine/QZEngineDaemonServices.h"
#include "VQOSLib/xerrnonoteunix.h"
#include "VQOSLib/xreplacefileunix.h"

namespace {

using Services = QZEngineDaemonServices;
constexpr char kClass[] = "QZEngineConfigurationManager";
constexpr unsigned kTrace = Services::LOG_CATEGORY_TRACE;
constexpr unsigned kErrors = Services::LOG_CATEGORY_ERRORS;
constexpr mode_t kLocalCopyMode = 0640;

std::mutex g_creation;
std::atomic<QZEngineConfigurationManager*> g_instance{nullptr};

CQZGUnixFSFileName Join(MuscleString const& folder, MuscleString const& name) {
    CQZGUnixFSFileName path;
    path.BuildPath(folder, name);
    return path;
}

// A name that can stand as the last part of a file name in a folder.
bool NamesAFile(MuscleString const& name) {
    return name.Length() != 0 && std::strlen(name.Cstr()) == name.Length() && name[0] != '.' &&
           name.IndexOf('/') < 0;
}

bool FileExists(MuscleString const& path) {
    struct stat status {};
    return ::lstat(path.Cstr(), &status) == 0;
}

// Hands a session back on every way out.
class SessionHold {
public:
    SessionHold(IQZConfSessionSupplier* supplier, IQZConfVaultSession* session)
        : m_supplier(supplier), m_session(session) {}
    ~SessionHold() {
        if (m_session != nullptr)
            m_supplier->ReleaseSession(&m_session);
    }
    SessionHold(SessionHold const&) = delete;
    SessionHold& operator=(SessionHold const&) = delete;

private:
    IQZConfSessionSupplier* m_supplier;
    IQZConfVaultSession* m_session;
};

// 104W (the provider's own file) or 105W (the local overrides file): the
// file could not be loaded, or the overrides not folded, and is ignored.
void IgnoreFile(int code, std::string const& error) {
    QZEngineLog(kTrace | kErrors, true, kClass, __FILE__, __LINE__,
                "%dW Failed to load and verify the %s parameters file (Error: %s). The file will "
                "be ignored",
                code, code == 104 ? "provider specific" : "local overrides", error.c_str());
}

// The main file could not be fetched: 046E, logged and raised. It goes to
// the console too: the start's 032I and 035I follow whatever the fetch
// gave, so this line is where an administrator reads why the Vault's copy
// was not taken (a wrong Safe, folder or file name, a missing right).
[[noreturn]] void RefuseMainFile(std::string const& reason) {
    unsigned const categories = Services::LOG_CATEGORY_CONSOLE | kTrace;
    std::string const text = StFormatMsg(
        "046E Failed to retrieve main parameters file from Vault (Error: %s)", reason.c_str());
    QZEngineLog(categories, true, kClass, __FILE__, __LINE__, "%s", text.c_str());
    QZEngineRaise(QZEngineException::kInitializationError, kClass, text, -1, __FILE__, __LINE__);
}

// Gives a completed download its mode (328W when that fails) and moves it
// into place; false (errno set) when the move fails.
bool InstallDownload(CQZGUnixFSFileName const& download, CQZGUnixFSFileName const& local) {
    if (QZSetDownloadedFileMode(download.Cstr(), kLocalCopyMode) != 0)
        QZEngineLog(kTrace, true, kClass, __FILE__, __LINE__,
                    "328W Failed to set permissions on file [%s]. (Diagnostic Info: %d)",
                    download.Cstr(), -errno);
    return QZMoveDownloadedFile(download.Cstr(), local.Cstr()) == 0;
}

}  // namespace

QZEngineConfigurationManager* QZEngineConfigurationManager::GetInstance() {
    std::lock_guard<std::mutex> hold(g_creation);
    QZEngineConfigurationManager* instance = g_instance.load(std::memory_order_relaxed);
    if (instance == nullptr) {
        instance = new QZEngineConfigurationManager();
        g_instance.store(instance, std::memory_order_release);
    }
    return instance;
}

QZEngineConfigurationManager::QZEngineConfigurationManager() {
    AddLoader(new QZEngineConfLoader());
}

QZEngineConfigurationManager::~QZEngineConfigurationManager() = default;

void QZEngineConfigurationManager::AddLoader(QZConfLoaderBase* loader) {
    m_loaders.emplace_back(loader);
}

void QZEngineConfigurationManager::ResetDescriptors() {
    // A merged stream points into the old descriptors.
    {
        std::lock_guard<std::mutex> hold(m_mergedLock);
        m_merged.reset();
    }
    m_strict = std::make_unique<CQZGParmsDescriptor>("Root", "Root", 0);
    BuildDescriptor(m_strict.get(), false);
    m_relaxed = std::make_unique<CQZGParmsDescriptor>("Root", "Root", 0);
    BuildDescriptor(m_relaxed.get(), true);
}

void QZEngineConfigurationManager::BuildDescriptor(CQZGParmsDescriptor* root, bool relaxed) {
    SectionDescriptorMap sections;
    for (auto const& loader : m_loaders)
        loader->DescribeParameters(relaxed, sections);
    for (auto const& [name, descriptor] : sections)
        root->AddSectionDescriptor(descriptor);
}

void QZEngineConfigurationManager::Initialize(
    IQZConfSessionSupplier* supplier, Stringic const& parmsSafe, Stringic const& vaultParmsFolder,
    MuscleString const& mainFileName, Stringic const& tempFolder,
    Stringic const& configurationFolder, Stringic const& localParmsFolder,
    Stringic const& providerUserName) {
    m_pSupplier = supplier;
    m_parmsSafe = parmsSafe;
    m_vaultParmsFolder = vaultParmsFolder;
    m_mainFileName.SetFromString(mainFileName);
    m_tempFolder = tempFolder;
    m_configurationFolder = configurationFolder;
    m_localParmsFolder = localParmsFolder;
    m_providerUserName = providerUserName;
    m_bProviderNameUsable = NamesAFile(providerUserName);
}

namespace {

MuscleString ProviderFileNameOf(MuscleString const& mainFileName, Stringic const& providerUser) {
    MuscleString name(mainFileName);
    name += MuscleString(".");
    name += providerUser;
    return name;
}

CQZGUnixFSFileName OverridesPathIn(MuscleString const& configurationFolder) {
    return Join(configurationFolder,
                QZEngineConfSupplier::GetInstance()->GetLocalOverridesFileName());
}

}  // namespace

std::vector<QZEngineConfigurationManager::LocalFile> QZEngineConfigurationManager::LocalFiles(
    Stringic const& localParmsFolder, Stringic const& configurationFolder,
    MuscleString const& mainFileName, Stringic const& providerUserName) {
    std::vector<LocalFile> files{
        {"Local copy of the main parameters file", Join(localParmsFolder, mainFileName)}};
    if (NamesAFile(providerUserName))
        files.push_back(
            {"Local copy of the provider's parameters file",
             Join(localParmsFolder, ProviderFileNameOf(mainFileName, providerUserName))});
    files.push_back({"Local overrides file", OverridesPathIn(configurationFolder)});
    return files;
}

MuscleString QZEngineConfigurationManager::ProviderFileName() const {
    return ProviderFileNameOf(m_mainFileName, m_providerUserName);
}

CQZGUnixFSFileName QZEngineConfigurationManager::GetMainFilePath() const {
    return Join(m_localParmsFolder, m_mainFileName);
}

CQZGUnixFSFileName QZEngineConfigurationManager::GetProviderFilePath() const {
    return m_bProviderNameUsable ? Join(m_localParmsFolder, ProviderFileName())
                                 : CQZGUnixFSFileName();
}

CQZGUnixFSFileName QZEngineConfigurationManager::GetLocalOverridesFilePath() const {
    return OverridesPathIn(m_configurationFolder);
}

bool QZEngineConfigurationManager::LoadParameters(bool startUp) {
    std::lock_guard<std::mutex> load(m_loadLock);
    if (startUp) {
        // What rewrites of the local copies left when their process was
        // killed goes before the files are first read or replaced.
        KWDRemoveAbandonedCopies(GetMainFilePath().Cstr(), "main parameters file");
        KWDRemoveAbandonedCopies(GetProviderFilePath().Cstr(), "provider parameters file");
        KWDRemoveAbandonedCopies(GetLocalOverridesFilePath().Cstr(), "local overrides file");
    }
    IQZConfVaultSession* session = nullptr;
    if (m_pSupplier != nullptr) {
        try {
            session = m_pSupplier->GetSession(0, true);
        } catch (CQZGException const& e) {
            if (!QZIsEngineException(e, QZEngineException::kConnectionToVault))
                throw;
        }
    }
    SessionHold hold(m_pSupplier, session);
    bool const retrieved = RetrieveParameterFiles(startUp, session);
    if (!startUp && m_localFilesJudge) {
        try {
            m_localFilesJudge(LocalFiles(m_localParmsFolder, m_configurationFolder, m_mainFileName,
                                         m_providerUserName));
        } catch (CQZGException const& e) {
            QZEngineLog(Services::LOG_CATEGORY_CONSOLE | kTrace | kErrors, true, kClass, __FILE__,
                        __LINE__,
                        "%s. The parameters refresh reads none of the files: the "
                        "daemon keeps its parameters",
                        e.GetMessage().c_str());
            return false;
        }
    }
    bool const merged = LoadValidateAndMerge(session);
    return retrieved && merged;
}

bool QZEngineConfigurationManager::RetrieveParameterFiles(bool startUp,
                                                          IQZConfVaultSession* session) {
    m_bFromVault.store(false, std::memory_order_release);
    if (session != nullptr) {
        try {
            RetrieveFromVault(session);
            m_bFromVault.store(true, std::memory_order_release);
        } catch (CQZGException const& e) {
            // A refused fetch (046E, 061E) and a Vault marked unreachable
            // (007E) both leave the local copies to work from.
            if (!QZIsEngineException(e, QZEngineException::kInitializationError) &&
                !QZIsEngineException(e, QZEngineException::kConnectionToVault))
                throw;
        }
    }
    if (IsMainParmsFileFromVault())
        return true;
    if (startUp)
        CheckLocalMainParmsFile();
    Services::Get()->ShortenParmsRefreshInterval();
    // At the start the console says that the local copy is used, before its
    // 032I; a refresh keeps the line to the trace.
    QZEngineLog(startUp ? Services::LOG_CATEGORY_CONSOLE | kTrace : kTrace, true, kClass, __FILE__,
                __LINE__,
                "060W Main parameters file could not be retrieved from Vault. The %s is using the "
                "parameters file from the file system (%s)",
                Services::Get()->GetEngineName().c_str(), GetMainFilePath().Cstr());
    return false;
}

void QZEngineConfigurationManager::RetrieveFromVault(IQZConfVaultSession* session) {
    QZEngineLog(kTrace, false, kClass, __FILE__, __LINE__,
                "Retrieving parameters files from Vault");
    m_pSupplier->CheckVaultConnection();
    if (QZCheckPrivateFolder(m_tempFolder.Cstr()) != 0)
        RefuseMainFile(
            StFormatMsg("Download folder [%s] is not a private folder of the daemon (%s)",
                        m_tempFolder.Cstr(), std::strerror(errno)));
    RetrieveProviderFile(session);

    CQZGUnixFSFileName const download = Join(m_tempFolder, m_mainFileName);
    CQZGUnixFSFileName const local = GetMainFilePath();
    if (Fetch(session, m_mainFileName) < 0)
        RefuseMainFile(QZConfVaultErrorText());
    // A fetch that completed may still have brought a damaged file (cut
    // short, empty, not a parameters file): installed, it would stop the
    // next start that cannot reach the Vault.
    std::string const damage = DamageOfDownload(download, m_strict.get());
    if (!damage.empty())
        RefuseMainFile(damage);
    if (!InstallDownload(download, local)) {
        int const error = errno;
        std::string const text = StFormatMsg(
            "061E Failed to move main parameters file from [%s] to [%s] (Error code: [%d]%s)",
            download.Cstr(), local.Cstr(), error, XErrnoNote(error).c_str());
        QZEngineLog(kTrace | kErrors, true, kClass, __FILE__, __LINE__, "%s", text.c_str());
        QZEngineRaise(QZEngineException::kInitializationError, kClass, text, error, __FILE__,
                      __LINE__);
    }
}

void QZEngineConfigurationManager::RetrieveProviderFile(IQZConfVaultSession* session) {
    if (!m_bProviderNameUsable) {
        QZEngineLog(kTrace, true, kClass, __FILE__, __LINE__,
                    "111W Failed to retrieve current provider specific parameters file from Vault "
                    "(Error: %s)",
                    "The provider user name cannot name a file");
        return;
    }
    MuscleString const name = ProviderFileName();
    CQZGUnixFSFileName const download = Join(m_tempFolder, name);
    CQZGUnixFSFileName const local = GetProviderFilePath();
    if (Fetch(session, name) < 0) {
        CQZGError const& error = g_ThreadError.GetRef();
        if (error.GetErrorFromLevel("OWB") == CQZGMessages::GetCode(MuscleString("OWBTS053E"))) {
            // Gone from the Vault: its stale local copy must not be merged.
            bool const existed = FileExists(local);
            if (::unlink(local.Cstr()) != 0 && existed)
                QZEngineLog(kTrace | kErrors, true, kClass, __FILE__, __LINE__,
                            "109W Failed to delete file [%s]", local.Cstr());
        } else {
            QZEngineLog(kTrace, true, kClass, __FILE__, __LINE__,
                        "111W Failed to retrieve current provider specific parameters file from "
                        "Vault (Error: %s)",
                        QZConfVaultErrorText().c_str());
        }
        return;
    }
    if (!InstallDownload(download, local))
        QZEngineLog(kTrace | kErrors, true, kClass, __FILE__, __LINE__,
                    "112W Failed to move current provider specific parameters file from [%s] to "
                    "[%s]",
                    download.Cstr(), local.Cstr());
}

long QZEngineConfigurationManager::Fetch(IQZConfVaultSession* session, MuscleString const& name) {
    ::unlink(Join(m_tempFolder, name).Cstr());
    SQZGFileFetchParms const parms =
        QZConfFetchParms(m_parmsSafe, m_vaultParmsFolder, name, m_tempFolder);
    SQZGFileFetchResult result;
    g_ThreadError.GetRef().ClearError();
    return session->FileFetch(parms, result);
}

std::string QZEngineConfigurationManager::FaultOfFile(CQZGUnixFSFileName const& path,
                                                      CQZGParmsDescriptor* descriptor, bool checked,
                                                      bool take) {
    struct stat status {};
    if (::stat(path.Cstr(), &status) != 0)
        return StFormatMsg("%s", std::strerror(errno));
    if (status.st_size == 0)
        return "The file is empty";
    std::string fault;
    CQZGError& error = g_ThreadError.GetRef();
    error.ClearError();
    try {
        CQZGParmsStreamFile stream("MainEngineParmsFile", path, "=", ",;", "#", "[", "]", "", "",
                                   false, false);
        stream.SetDescriptor(descriptor);
        stream.Load();
        stream.CheckValid();
        if (checked)
            for (auto const& loader : m_loaders)
                loader->CheckParameters(&stream);
        if (take)
            for (auto const& loader : m_loaders)
                loader->DistributeParameters(true, &stream);
    } catch (CQZGException const& e) {
        fault = e.GetMessage();
    }
    // Unknown parameters are reported once, by the load of the installed copy.
    error.ClearError();
    return fault;
}

std::string QZEngineConfigurationManager::FaultOfMainFile(CQZGUnixFSFileName const& path,
                                                          bool take) {
    if (!m_strict)
        ResetDescriptors();
    return FaultOfFile(path, m_strict.get(), true, take);
}

std::string QZEngineConfigurationManager::DamageOfDownload(CQZGUnixFSFileName const& download,
                                                           CQZGParmsDescriptor* descriptor) {
    std::string const damage = FaultOfFile(download, descriptor, false);
    if (damage.empty())
        return damage;
    ::unlink(download.Cstr());
    return StFormatMsg("The downloaded file [%s] is damaged and was not installed: %s",
                       download.Cstr(), damage.c_str());
}

void QZEngineConfigurationManager::CheckLocalMainParmsFile() {
    if (FileExists(GetMainFilePath()))
        return;
    QZEngineLog(kTrace, false, kClass, __FILE__, __LINE__,
                "Failed to find main parameters file on the file system");
    QZEngineRaise(QZEngineException::kInitializationError, kClass,
                  "047E Failed to get main parameters file. File could not be retrieved from the "
                  "Vault and does not exist on the file system from previous usages",
                  -1, __FILE__, __LINE__);
}

bool QZEngineConfigurationManager::LoadValidateAndMerge(IQZConfVaultSession* session) {
    QZEngineLog(kTrace, false, kClass, __FILE__, __LINE__,
                "Start to load, validate and merge parameter files");
    {
        std::lock_guard<std::mutex> hold(m_mergedLock);
        m_merged.reset();
    }
    std::shared_ptr<CQZGParmsStreamFile> merged =
        LoadAndVerifyFile(GetMainFilePath(), m_strict.get(), true);
    bool result = true;

    // The provider's own file.
    CQZGUnixFSFileName const providerPath = GetProviderFilePath();
    bool providerLoaded = m_bProviderNameUsable;
    bool const providerExisted = providerLoaded && FileExists(providerPath);
    std::unique_ptr<CQZGParmsStreamFile> provider;
    if (!providerLoaded) {
        result = false;
        IgnoreFile(104, "The provider user name cannot name a file");
    } else {
        try {
            provider = LoadAndVerifyFile(providerPath, m_relaxed.get(), providerExisted);
        } catch (CQZGException const& e) {
            providerLoaded = false;
            result = false;
            IgnoreFile(104, e.GetMessage());
        }
    }

    // The local overrides file.
    CQZGUnixFSFileName const localPath = GetLocalOverridesFilePath();
    bool const localExists = LocalOverridesFileExists();
    std::unique_ptr<CQZGParmsStreamFile> local;
    if (localExists) {
        try {
            local = LoadAndVerifyFile(localPath, m_relaxed.get(), true);
        } catch (CQZGException const& e) {
            result = false;
            IgnoreFile(105, e.GetMessage());
        }
    }

    // Folding the overrides into the provider's own file. The file holding
    // them is kept until the folded file is in the Vault (the next fetch
    // would otherwise replace the local copy and drop them), and then keeps
    // the lines that found no place.
    if (local && providerLoaded) {
        bool deleteLocal = true;
        std::vector<UnplacedValue> unplaced;
        try {
            MergeFiles(provider.get(), local.get(), true, &unplaced);
            SaveAndReload(provider.get());
            if (IsMainParmsFileFromVault()) {
                StoreProviderFileInVault(provider.get(), session);
            } else {
                deleteLocal = false;
                result = false;
            }
        } catch (CQZGException const& e) {
            deleteLocal = false;
            result = false;
            if (!QZIsEngineException(e, QZEngineException::kStoreFailed))
                IgnoreFile(105, e.GetMessage());
        }
        if (deleteLocal) {
            try {
                if (unplaced.empty())
                    DeleteLocalOverridesFile();
                else
                    KeepUnplacedOverrides(unplaced);
            } catch (CQZGException const& e) {
                QZEngineLog(kTrace | kErrors, false, kClass, __FILE__, __LINE__, "%s",
                            e.GetMessage().c_str());
                result = false;
            }
        }
    }

    if (providerLoaded && providerExisted)
        MergeFiles(merged.get(), provider.get(), false);
    else if (local)
        MergeFiles(merged.get(), local.get(), true);

    std::lock_guard<std::mutex> hold(m_mergedLock);
    m_merged = std::move(merged);
    return result;
}

std::unique_ptr<CQZGParmsStreamFile> QZEngineConfigurationManager::LoadAndVerifyFile(
    CQZGUnixFSFileName const& path, CQZGParmsDescriptor* descriptor, bool read) {
    QZEngineLog(kTrace, false, kClass, __FILE__, __LINE__, "Loading and verifying [%s] file",
                path.Cstr());
    CQZGError& error = g_ThreadError.GetRef();
    error.ClearError();
    auto stream = std::make_unique<CQZGParmsStreamFile>("MainEngineParmsFile", path, "=", ",;", "#",
                                                        "[", "]", "", "", false, false);
    stream->SetDescriptor(descriptor);
    if (read)
        stream->Load();
    for (std::string const& repeat : stream->RepeatedParameterWarnings())
        QZEngineLog(Services::LOG_CATEGORY_CONSOLE | kTrace, true, kClass, __FILE__, __LINE__,
                    "338W %s", repeat.c_str());
    stream->CheckValid();
    if (error.GetErrorFromLevel("Nimb") == CQZGMessages::GetCode(MuscleString("QZSPR002W"))) {
        MuscleString const& owb = error.GetErrorMessageFromLevel("OWB");
        MuscleString const reason = owb.Length() != 0 ? owb : error.GetLastErrorMessage();
        QZEngineLog(Services::LOG_CATEGORY_CONSOLE | kTrace, true, kClass, __FILE__, __LINE__,
                    "315W Parameters file contains at least one unknown parameter. Reason: [%s]",
                    reason.Cstr());
        error.ClearError();
    }
    return stream;
}

void QZEngineConfigurationManager::SaveAndReload(CQZGParmsStreamFile* stream) {
    stream->Save();
    stream->ClearSections();
    stream->Load();
    stream->CheckValid();
}

bool QZEngineConfigurationManager::MergeFiles(CQZGParmsStreamFile* target,
                                              CQZGParmsStreamFile* source, bool fromOverrides,
                                              std::vector<UnplacedValue>* unplaced) {
    QZEngineLog(kTrace, false, kClass, __FILE__, __LINE__, "Merging file [%s] with [%s]",
                target->GetName().Cstr(), source->GetName().Cstr());
    bool placed = true;
    CQZGParmsSection* const root = source->GetRootSection();
    for (unsigned long i = 1; i <= root->GetSubSectionsCount(); ++i)
        placed = MergeSection(target, root->GetSubSection(i), fromOverrides, unplaced) && placed;
    return placed;
}

bool QZEngineConfigurationManager::MergeSection(CQZGParmsStreamFile* target,
                                                CQZGParmsSection* section, bool fromOverrides,
                                                std::vector<UnplacedValue>* unplaced) {
    bool placed = true;
    for (unsigned long i = 1; i <= section->GetSubSectionsCount(); ++i)
        placed = MergeSection(target, section->GetSubSection(i), fromOverrides, unplaced) && placed;
    auto const keep = [&](Stringic const& name, MuscleString const& text) {
        placed = false;
        if (unplaced != nullptr)
            unplaced->push_back({section->GetName().Cstr(), name.Cstr(), text.Cstr()});
    };
    for (unsigned long i = 1; i <= section->GetValuesCount(); ++i) {
        CQZGParmValue* const value = section->GetValue(i);
        if (value == nullptr || value->IsRawLine())
            continue;
        MuscleString const text = value->GetRawValueText();
        if (text.Length() == 0)
            continue;
        Stringic const name = value->GetName();
        // A parameter given again in its section: the first value counts,
        // as everywhere a file is read (the load said so, 338W).
        if (section->FindValue(name) != value)
            continue;
        if (fromOverrides && IsLocalOverrideRejected(section->GetName(), name)) {
            QZEngineLog(Services::LOG_CATEGORY_CONSOLE | kTrace, true, kClass, __FILE__, __LINE__,
                        "115W Parameter change in the local overrides file is not supported. "
                        "Parameter: [%s]",
                        name.Cstr());
            keep(name, text);
            continue;
        }
        CQZGParmValue* const found =
            target->FindValue(QZEngineConfLoader::Path(section->GetName(), name));
        if (found == nullptr) {
            keep(name, text);
            QZEngineLog(kErrors, true, kClass, __FILE__, __LINE__,
                        "119W Failed to update parameter [%s] in file [%s] (Reason: The file does "
                        "not contain the parameter)",
                        name.Cstr(), target->GetName().Cstr());
            continue;
        }
        found->Clear();
        found->Parse(text, ",");
        found->Validate();
    }
    return placed;
}

bool QZEngineConfigurationManager::IsLocalOverrideRejected(Stringic const& section,
                                                           Stringic const& name) {
    for (auto const& loader : m_loaders)
        if (loader->IsLocalOverrideRejected(section, name))
            return true;
    return false;
}

bool QZEngineConfigurationManager::LocalOverridesFileExists() const {
    return FileExists(GetLocalOverridesFilePath());
}

void QZEngineConfigurationManager::DeleteLocalOverridesFile() {
    QZEngineLog(kTrace, false, kClass, __FILE__, __LINE__,
                "Delete local overrides file from file system");
    CQZGUnixFSFileName const path = GetLocalOverridesFilePath();
    int const removed = ::unlink(path.Cstr());
    if (removed != 0)
        QZEngineRaise(QZEngineException::kDeleteFileFailed, kClass,
                      StFormatMsg("109W Failed to delete file [%s]", path.Cstr()), removed,
                      __FILE__, __LINE__);
}

void QZEngineConfigurationManager::KeepUnplacedOverrides(
    std::vector<UnplacedValue> const& unplaced) {
    CQZGUnixFSFileName const path = GetLocalOverridesFilePath();
    std::string text;
    std::string section;
    for (UnplacedValue const& value : unplaced) {
        if (text.empty() || value.section != section) {
            section = value.section;
            text += "[" + section + "]\n";
        }
        text += value.name + "=" + value.text + "\n";
    }
    // The file replaced whole, keeping its mode and owner (XReplaceFile: the
    // new file beside it is locked while it is written).
    bool const exists = FileExists(path);
    if (!exists || XReplaceFile(path.Cstr(), text.data(), text.size()) != 0) {
        // A file gone meanwhile is ENOENT; errno then holds whatever came before.
        int const error = exists ? errno : ENOENT;
        QZEngineRaise(QZEngineException::kDeleteFileFailed, kClass,
                      StFormatMsg("109W Failed to delete file [%s]", path.Cstr()), -error, __FILE__,
                      __LINE__);
    }
}

void QZEngineConfigurationManager::StoreProviderFileInVault(CQZGParmsStreamFile* stream,
                                                            IQZConfVaultSession* session) {
    std::string const path = stream->GetName().Cstr();
    std::string const name = path.substr(path.rfind('/') + 1);
    QZEngineLog(kTrace, false, kClass, __FILE__, __LINE__,
                "Storing specific provider parameters file in Vault");
    auto const failed = [&](std::string const& error) {
        return StFormatMsg(
            "110E Failed to store file [%s] in Safe [%s] and folder [%s] (Error: %s)", name.c_str(),
            m_parmsSafe.Cstr(), m_vaultParmsFolder.Cstr(), error.c_str());
    };
    if (session == nullptr)
        QZEngineRaise(QZEngineException::kStoreFailed, kClass,
                      failed("Session to Vault does not exist"), -1, __FILE__, __LINE__);
    SQZGFileStoreParms parms;
    parms.SafeName = m_parmsSafe;
    parms.Folder = m_vaultParmsFolder.Cstr();
    parms.FileName = name.c_str();
    parms.LocalFile = path.c_str();
    SQZGFileHandleResult result;
    g_ThreadError.GetRef().ClearError();
    if (session->FileStore(parms, result) != 0) {
        std::string const text = failed(QZConfVaultErrorText());
        QZEngineLog(kTrace | kErrors, true, kClass, __FILE__, __LINE__, "%s", text.c_str());
        QZEngineRaise(QZEngineException::kStoreFailed, kClass, text, -1, __FILE__, __LINE__);
    }
}

bool QZEngineConfigurationManager::DistributeParameters(bool startUp) {
    bool result = true;
    {
        std::lock_guard<std::mutex> distribution(m_distributionLock);
        std::shared_ptr<CQZGParmsStreamFile> stream;
        {
            std::lock_guard<std::mutex> hold(m_mergedLock);
            stream = m_merged;
        }
        if (!stream)
            result = false;
        for (auto const& loader : m_loaders)
            if (result)
                result = loader->DistributeParameters(startUp, stream.get());
    }
    FlushParametersValues();
    return result;
}

void QZEngineConfigurationManager::PrintParameters(StringList& lines) {
    for (auto const& loader : m_loaders) {
        size_t const before = lines.size();
        loader->PrintParameters(lines);
        if (lines.size() > before)
            lines.emplace_back(" ");
    }
    if (!lines.empty())
        lines.pop_back();
}

void QZEngineConfigurationManager::FlushParametersValues() {
    StringList lines;
    PrintParameters(lines);
    QZEngineLog(kTrace, false, kClass, __FILE__, __LINE__,
                "**** Starting flushing parameters values ****");
    for (Stringic const& line : lines)
        QZEngineLog(kTrace, false, kClass, __FILE__, __LINE__, "%s", line.Cstr());
    QZEngineLog(kTrace, false, kClass, __FILE__, __LINE__,
                "**** Finished flushing parameters values ****");
}
