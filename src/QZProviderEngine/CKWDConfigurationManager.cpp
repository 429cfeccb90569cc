/*
 * Fetches the configuration files of all registered components, checks their XML and hands each
 * component its sections. RunOperation drives this under one lock: it groups sections by file,
 * gets each text from the Vault or else from the cache, extracts and validates the section
 * documents, loads the components and then informs their subscribers. The documents are handles
 * into parsers kept in m_lstParsers, so those parsers live until the components have loaded.
 * InitConfigurationCache has to run before an operation that has files. The same cache also holds
 * the global variables, which are read and changed outside the operation lock.
 */
#include "QZProviderEngine/CKWDConfigurationManager.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGException.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/StFormatMsg.h"
#include "QZCache/CQZCache.h"
#include "QZCache/CQZCacheExceptions.h"
#include "QZProviderEngine/CKWDOMGlobalProviderData.h"
#include "QZProviderEngine/CKWDOMObjectConfigurationFile.h"
#include "QZProviderEngine/CKWDParametersManager.h"
#include "QZProviderEngine/CKWDPersistentStorageFile.h"
#include "QZProviderEngine/QZConfDownloadedFile.h"
#include "QZProviderEngine/QZConfSingleton.h"
#include "QZProviderEngine/QZConfVaultSession.h"
#include "QZProviderEngine/QZEngineConfSupplier.h"
#include "QZProviderEngine/QZEngineDaemonServices.h"
#include "QZXML/CQZXMLDomNode.h"
#include "QZXML/CQZXMLDomNodeList.h"
#include "QZXML/CQZXMLDomParser.h"
#include "QZXML/CQZXMLDomWriter.h"
#include "QZXML/CQZXMLException.h"
#include "VQOSLib/xerrnonoteunix.h"
#include "VQOSLib/xtime.h"

namespace {

using Services = QZEngineDaemonServices;
constexpr char kClass[] = "CKWDConfigurationManager";
constexpr unsigned kTrace = Services::LOG_CATEGORY_TRACE;
constexpr unsigned kErrors = Services::LOG_CATEGORY_ERRORS;

std::mutex g_creation;
std::atomic<CKWDConfigurationManager*> g_instance{nullptr};

// Takes the caller's line, so the exception points at the place that failed and not at this
// helper. Being noreturn, it can end a function that has a result, as in GetGlobalVariable.
[[noreturn]] void Raise(char const* exceptionName, std::string const& message, int codeEx,
                        int line) {
    QZEngineRaise(exceptionName, kClass, message, codeEx, __FILE__, line);
}

// Takes the operation lock and gives it back on every way out.
class OperationHold {
public:
    explicit OperationHold(std::mutex& lock) : m_lock(lock) { m_lock.lock(); }
    ~OperationHold() { Release(); }
    OperationHold(OperationHold const&) = delete;
    OperationHold& operator=(OperationHold const&) = delete;
    // Clearing m_held makes a second call harmless, so RunOperation can release early and the
    // destructor then does nothing.
    void Release() {
        if (m_held)
            m_lock.unlock();
        m_held = false;
    }

private:
    std::mutex& m_lock;
    bool m_held = true;
};

// Closes a stream on every way out.
class FileHold {
public:
    // A null stream is accepted, so the result of a failed fdopen can be held first and tested
    // through Get afterwards.
    explicit FileHold(FILE* file) : m_file(file) {}
    ~FileHold() {
        if (m_file != nullptr)
            ::fclose(m_file);
    }
    FileHold(FileHold const&) = delete;
    FileHold& operator=(FileHold const&) = delete;
    FILE* Get() const { return m_file; }

private:
    FILE* m_file;
};

// The declaration of a section (141E when the component declares none).
CKWDConfSectionDefinition const& DeclaredSection(CKWDComponentConfigurationBase* component,
                                                 MuscleString const& sectionId) {
    // The result refers into the component's own map, so it stays valid only while that entry
    // does.
    auto const section = component->m_mapSections.find(sectionId);
    if (section == component->m_mapSections.end())
        Raise(QZEngineException::kSectionDoesNotExist,
              StFormatMsg("141E Section [id: %s] does not exist in component [id: %s]",
                          sectionId.Cstr(), component->GetComponentID().Cstr()),
              -1, __LINE__);
    return section->second;
}

}  // namespace

CKWDConfigurationManager* CKWDConfigurationManager::GetInstance() {
    return QZCreateOnce(g_instance, g_creation, []() { return new CKWDConfigurationManager(); });
}

CKWDConfigurationManager::CKWDConfigurationManager() = default;

CKWDConfigurationManager::~CKWDConfigurationManager() {
    ReleaseParsers();
    // Each map entry is deleted once, so one component must not be registered under two ids;
    // RegisterComponent compares ids, not pointers.
    for (auto& [id, component] : m_mapComponents)
        delete component;
}

// ---- Components and sections ----------------------------------------------

void CKWDConfigurationManager::RegisterComponent(MuscleString const& id,
                                                 CKWDComponentConfigurationBase* component) {
    // Refusing a duplicate comes before OnRegister, so the rejected component is not touched. It
    // does not enter the map and stays with the caller, as it does when OnRegister throws.
    if (m_mapComponents.count(id) != 0)
        Raise(QZEngineException::kComponentAlreadyRegistered,
              StFormatMsg("Component [id: %s] is already registered", id.Cstr()), -1, __LINE__);
    // Runs while the component is not yet in the map: a look-up of its id from inside OnRegister
    // raises 152E.
    component->OnRegister();
    m_mapComponents.emplace(id, component);
}

CKWDComponentConfigurationBase* CKWDConfigurationManager::FindComponent(
    MuscleString const& componentId) const {
    auto const found = m_mapComponents.find(componentId);
    if (found == m_mapComponents.end())
        Raise(QZEngineException::kComponentNotFound,
              StFormatMsg("152E Could not find the specified component configuration (id: %s)",
                          componentId.Cstr()),
              -1, __LINE__);
    return found->second;
}

void CKWDConfigurationManager::SetSectionFile(MuscleString const& componentId,
                                              MuscleString const& sectionId,
                                              CKWDConfFileSpec const& file) {
    // The section id is not checked against the component's declarations here. An undeclared one
    // is accepted now and raises 141E when the next operation collects the files.
    FindComponent(componentId)->AddSectionFile(sectionId, file);
}

void* CKWDConfigurationManager::GetComponentConfiguration(MuscleString const& componentId) {
    return FindComponent(componentId)->GetConfigurationLocked();
}

CKWDConfFileMap CKWDConfigurationManager::CollectFiles() {
    // Sections that share a file end up in one entry: if two components each take a different
    // element from the same file, the result is one entry with two definitions, and the file is
    // fetched and parsed once.
    CKWDConfFileMap files;
    for (auto const& [id, component] : m_mapComponents)
        for (auto const& [sectionId, spec] : component->m_mapSectionFiles)
            AddSectionToFiles(files, component, sectionId);
    return files;
}

void CKWDConfigurationManager::AddSectionToFiles(CKWDConfFileMap& files,
                                                 CKWDComponentConfigurationBase* component,
                                                 MuscleString const& sectionId) {
    auto const file = component->m_mapSectionFiles.find(sectionId);
    if (file == component->m_mapSectionFiles.end())
        Raise(QZEngineException::kSectionDoesNotExist,
              StFormatMsg("149E File for section [id: %s] does not exist in component [id: %s]",
                          sectionId.Cstr(), component->GetComponentID().Cstr()),
              -1, __LINE__);
    CKWDConfSectionDefinition const& definition = DeclaredSection(component, sectionId);
    // The look-up creates an empty entry the first time a key is seen, and a null m_pFileSpec
    // marks that case. The pointer leads to the component's own spec, so the modification time
    // stored through it is still there at the next operation. When several sections share the
    // file, the spec of the first one collected carries that time.
    CKWDConfFileEntry& entry = files[file->second.GetKeyText()];
    if (entry.m_pFileSpec == nullptr)
        entry.m_pFileSpec = &file->second;
    // Being a set ordered by lower-case text, it keeps one definition where several sections ask
    // for the same element with the same schema.
    entry.m_setSections.insert(definition);
}

CKWDConfSectionDocuments CKWDConfigurationManager::LoadFileSections(
    MuscleString const& text, std::set<CKWDConfSectionDefinition> const& sections) {
    // This parser ends with the function. That is allowed because ExtractSectionDocuments writes
    // each element out as text and parses it again with a parser that is kept, so the returned
    // documents do not lean on this tree.
    CQZXMLDomParser parser;
    std::string const whole(text.Cstr(), text.Length());
    parser.Parse("", whole, true);
    CQZXMLDomDocument const document = parser.GetDocument();
    CKWDConfSectionDocuments result;
    for (CKWDConfSectionDefinition const& definition : sections) {
        std::vector<CQZXMLDomDocument> documents = ExtractSectionDocuments(definition, document);
        // An element that does not occur in the file still gets an entry, with an empty list, so
        // GetSectionDocuments tells "loaded but absent" from "not loaded". For two definitions
        // with the same element name, emplace keeps the documents of the first; the second is
        // still checked against its own schema.
        result.emplace(definition.m_ElementName, std::move(documents));
    }
    return result;
}

std::vector<CQZXMLDomDocument> CKWDConfigurationManager::ExtractSectionDocuments(
    CKWDConfSectionDefinition const& definition, CQZXMLDomDocument document) {
    CQZXMLDomNodeList elements =
        document.GetRootElement().GetElementsByName(definition.m_ElementName.Cstr());
    // Stored in the member list before use, because the documents returned are handles into what
    // this parser owns. It goes away in ReleaseParsers, not at the end of this function.
    m_lstParsers.push_back(std::make_unique<CQZXMLDomParser>());
    CQZXMLDomParser& parser = *m_lstParsers.back();
    if (definition.m_SchemaText.Length() != 0) {
        // The schema text is kept beside the parser for as long as the parser lives, so the
        // reference handed to LoadSchema does not point at a temporary.
        m_lstSchemas.emplace_back(definition.m_SchemaText.Cstr());
        parser.LoadSchema("", "", m_lstSchemas.back());
    }
    std::vector<CQZXMLDomDocument> result;
    CQZXMLDomWriter writer;
    for (int i = 0; i < elements.Length(); ++i) {
        CQZXMLDomNode element = elements.Item(i);
        // Each element is turned back into text so that it can be parsed as a document of its own,
        // with the section's element as root; the schema is therefore applied to that element and
        // not to the whole file.
        std::string const xml = writer.Write(element);
        parser.Parse("", xml, false);
        result.push_back(parser.GetDocument());
    }
    return result;
}

void CKWDConfigurationManager::LoadComponent(CKWDComponentConfigurationBase* component,
                                             CKWDConfLoadedFiles const& loaded) {
    CKWDConfSectionDocuments documents;
    // All documents are gathered before the component is called. If one section is missing, the
    // exception leaves before LoadConfigurationLocked and this component keeps the configuration
    // it had.
    for (auto const& [sectionId, file] : component->m_mapSectionFiles)
        documents.emplace(sectionId, GetSectionDocuments(component, sectionId, file, loaded));
    component->LoadConfigurationLocked(documents);
    QZEngineLog(kTrace, true, kClass, __FILE__, __LINE__,
                "148I Component [%s] configuration loaded successfully",
                component->GetComponentID().Cstr());
}

std::vector<CQZXMLDomDocument> CKWDConfigurationManager::GetSectionDocuments(
    CKWDComponentConfigurationBase* component, MuscleString const& sectionId,
    CKWDConfFileSpec const& file, CKWDConfLoadedFiles const& loaded) {
    CKWDConfSectionDefinition const& definition = DeclaredSection(component, sectionId);
    // The spec's order leaves out the modification time, so the entry is found although fetching
    // the file may have changed that time, and also for another component's spec that differs in
    // letter case.
    auto const entry = loaded.find(file);
    // Does not return, since Raise throws, so the iterators tested below are dereferenced only
    // when they were found.
    auto const notLoaded = [&]() {
        Raise(QZEngineException::kSectionDoesNotExist,
              StFormatMsg("147E Section [id: %s] for component [id: %s] was not loaded",
                          sectionId.Cstr(), component->GetComponentID().Cstr()),
              -1, __LINE__);
    };
    if (entry == loaded.end())
        notLoaded();
    auto const documents = entry->second.find(definition.m_ElementName);
    if (documents == entry->second.end())
        notLoaded();
    return documents->second;
}

void CKWDConfigurationManager::ReleaseParsers() {
    // Parsers go first, so none of them outlives the schema text it was given. Documents extracted
    // earlier must not be read after this.
    m_lstParsers.clear();
    m_lstSchemas.clear();
}

// ---- The configuration management operation -------------------------------

bool CKWDConfigurationManager::RunOperation() {
    auto const start = [](char const* step) {
        QZEngineLog(kTrace, true, kClass, __FILE__, __LINE__,
                    "142I Starting configuration management operation (operation: %s)", step);
    };
    auto const end = [](char const* step) {
        QZEngineLog(kTrace, true, kClass, __FILE__, __LINE__,
                    "144I Configuration management operation ended successfully (operation: %s)",
                    step);
    };
    // Held until the subscribers have been informed. The mutex is not recursive, so a component or
    // subscriber must not start another operation from within this one.
    OperationHold hold(m_RWLock);
    // Turns false only when a subscriber fails with a non-fatal exception; failures in the earlier
    // steps leave as exceptions instead.
    bool result = true;
    try {
        start("process start");
        CKWDConfFileMap files = CollectFiles();
        // With no section file at all, the components are neither loaded nor informed, and the
        // result is true.
        if (!files.empty()) {
            start("file load & validate");
            CKWDConfLoadedFiles loaded;
            for (auto& [key, entry] : files) {
                MuscleString const text = GetConfigurationFile(*entry.m_pFileSpec);
                // Covers only parsing and extraction, to add the Safe, folder and file name to an
                // XML error that knows nothing of them. Failures to get the file come from
                // GetConfigurationFile above and pass unchanged.
                try {
                    CKWDConfSectionDocuments documents =
                        LoadFileSections(text, entry.m_setSections);
                    loaded.emplace(*entry.m_pFileSpec, std::move(documents));
                } catch (CQZXMLException const& e) {
                    CKWDConfFileSpec const& spec = *entry.m_pFileSpec;
                    Raise(QZEngineException::kXmlValidation,
                          StFormatMsg("143E Failed to validate configuration file [Safe: %s, "
                                      "Folder: %s, File: %s] (Error: %s)",
                                      spec.m_Safe.Cstr(), spec.m_Folder.Cstr(),
                                      spec.m_FileName.Cstr(), e.GetMessage().c_str()),
                          -1, __LINE__);
                }
            }
            // Reached only when every file was obtained and parsed, so an operation that fails on
            // one file does not write the cache to disk at this point.
            m_pConfigurationCache->SaveToPersistentStorage(true, false);
            end("file load & validate");

            start("components load");
            // Covers components without a section file too; they are loaded with an empty set of
            // documents. An exception stops the loop, and components already loaded keep their new
            // configuration.
            for (auto const& [id, component] : m_mapComponents)
                LoadComponent(component, loaded);
            // The components have copied what they need by now, so the trees can go before the
            // subscribers run. From here on the documents in `loaded` must not be used.
            ReleaseParsers();
            end("components load");

            start("informing subscribers");
            for (auto const& [id, component] : m_mapComponents) {
                // One try for each component, so that a non-fatal failure of one subscriber does
                // not keep the others from being informed.
                try {
                    component->InformSubscriber();
                } catch (CQZGException const& e) {
                    bool const fatal = QZIsEngineException(e, QZEngineException::kFatal);
                    QZEngineLog(fatal ? Services::LOG_CATEGORY_CONSOLE | kErrors : kTrace | kErrors,
                                true, kClass, __FILE__, __LINE__,
                                fatal ? "145E Fatal error occurred in configuration component "
                                        "[ID: %s] parameters load (Error: %s, Codes: %d, %d)"
                                      : "146E Configuration component [ID: %s] failed to load "
                                        "parameters (Error: %s, Codes: %d, %d)",
                                id.Cstr(), e.GetMessage().c_str(), e.GetCode(), e.GetCodeEx());
                    // A fatal error ends the operation at once: it is rethrown to the caller, and
                    // the remaining subscribers are not called.
                    if (fatal)
                        throw;
                    result = false;
                }
            }
            end("informing subscribers");
        }
    } catch (...) {
        ReleaseParsers();
        throw;
    }
    // The lock is given back before the last message is logged. When an exception leaves instead,
    // the destructor of `hold` does it.
    hold.Release();
    end("process end");
    return result;
}

// ---- The configuration cache and file retrieval ---------------------------

void CKWDConfigurationManager::InitConfigurationCache(
    CQZGUnixFSFileName const& providerCacheFolder) {
    CQZGUnixFSFileName path;
    path.BuildPath(providerCacheFolder,
                   QZEngineConfSupplier::GetInstance()->GetConfigurationCacheFileName());
    m_pCacheStorageFile = std::make_unique<CKWDPersistentStorageFile>(
        path.Cstr(), true, CKWDPersistentStorageFile::OWNER_READ_WRITE_CACHE_FILE_PERMISSIONS);
    // The cache works on a raw pointer to the storage file, so m_pCacheStorageFile has to live at
    // least as long as the cache.
    m_pConfigurationCache = std::make_unique<CQZCache>(m_pCacheStorageFile.get());
    Services::Get()->InitCacheFromPersistentFile(
        m_pConfigurationCache.get(), true, path.Cstr(),
        "161I Configuration persistent storage file doesn't exist. Creating storage file...");
    // Set last, so an exception during the set-up leaves it unset.
    m_bCacheInitialized = true;
}

std::string CKWDConfigurationManager::CacheName(CKWDConfFileSpec const& spec) {
    // Safe "Conf", folder "Root" and file "main.xml" give Conf\Root\main.xml. Storing and finding
    // a file both use this name, so changing its form would orphan the entries already in the
    // cache file.
    return std::string(spec.m_Safe.Cstr()) + "\\" + spec.m_Folder.Cstr() + "\\" +
           spec.m_FileName.Cstr();
}

std::unique_ptr<CKWDOMObjectConfigurationFile>
CKWDConfigurationManager::FindCachedConfigurationFile(CKWDConfFileSpec const& spec) {
    std::unique_ptr<CQZOMObjectBase> found = m_pConfigurationCache->FindObjectByIdentifier(
        CacheName(spec), CKWDOMObjectConfigurationFile::Type, false);
    auto* const file = dynamic_cast<CKWDOMObjectConfigurationFile*>(found.get());
    if (file == nullptr)
        return nullptr;
    // Ownership moves only after the cast has succeeded; an object of another type is still
    // deleted by `found`.
    found.release();
    return std::unique_ptr<CKWDOMObjectConfigurationFile>(file);
}

MuscleString CKWDConfigurationManager::GetConfigurationFile(CKWDConfFileSpec& spec) {
    MuscleString text;
    bool loaded = false;
    try {
        // Without a supplier the session is null, the Vault step returns false at once, and the
        // cache is the only source.
        IQZConfVaultSession* const session =
            m_pSupplier != nullptr ? m_pSupplier->GetSession(0, true) : nullptr;
        loaded = LoadConfigurationFileFromVault(text, spec, session);
    } catch (CQZGException const& e) {
        // Only a failed connection leads on to the cache; any other exception that reaches this
        // point ends the retrieval.
        if (!QZIsEngineException(e, QZEngineException::kConnectionToVault))
            throw;
        QZEngineLog(kTrace, true, kClass, __FILE__, __LINE__,
                    "159E Failed to retrieve configuration file [Safe: %s, Folder: %s, File: %s] "
                    "from Vault (Error: %s). Trying to work with configuration cache.",
                    spec.m_Safe.Cstr(), spec.m_Folder.Cstr(), spec.m_FileName.Cstr(),
                    e.GetMessage().c_str());
    }
    // False covers several cases: no session, a file that has not changed, and a fetch that
    // failed. All of them are answered from the cache.
    if (!loaded)
        LoadConfigurationFileFromCache(text, spec);
    return text;
}

bool CKWDConfigurationManager::HasConfigurationFileChanged(IQZConfVaultSession* session,
                                                           CKWDConfFileSpec const& spec,
                                                           SQZGFile& details) {
    if (session == nullptr)
        return false;
    SQZGFileDetailsParms parms;
    parms.SafeName = spec.m_Safe;
    parms.Folder = CQZGVaultFileName(spec.m_Folder);
    parms.FileName = spec.m_FileName;
    // If the details cannot be read, the file counts as changed, so a fetch is still tried.
    if (session->FileDetails(parms, details) != 0)
        return true;
    // Compared for inequality and not for "newer", so going back to an older version is noticed
    // too: 500 loaded last and 400 in the Vault means changed. A spec that was never loaded holds
    // 0.
    return details.CreationDate != spec.m_LastModificationTime;
}

bool CKWDConfigurationManager::LoadConfigurationFileFromVault(MuscleString& text,
                                                              CKWDConfFileSpec& spec,
                                                              IQZConfVaultSession* session) {
    // The session goes back on every way out.
    struct SessionHold {
        IQZConfSessionSupplier* supplier;
        IQZConfVaultSession* session;
        ~SessionHold() {
            if (session != nullptr && supplier != nullptr)
                supplier->ReleaseSession(&session);
        }
    } hold{m_pSupplier, session};
    if (session == nullptr)
        return false;
    try {
        SQZGFile details;
        // A file the cache lacks is fetched even when the Vault's copy is the
        // one last loaded (an earlier store into the cache may have failed).
        if (!HasConfigurationFileChanged(session, spec, details) &&
            FindCachedConfigurationFile(spec) != nullptr)
            return false;

        MuscleString const tempFolder = CKWDParametersManager::GetInstance()->GetTempFolder();
        if (QZCheckPrivateFolder(tempFolder.Cstr()) != 0)
            Raise(QZEngineException::kFileLoad,
                  StFormatMsg("159E Failed to retrieve configuration file [Safe: %s, Folder: %s, "
                              "File: %s] from Vault (Error: %s). Trying to work with "
                              "configuration cache.",
                              spec.m_Safe.Cstr(), spec.m_Folder.Cstr(), spec.m_FileName.Cstr(),
                              "the download folder is not a private folder of the daemon"),
                  -1, __LINE__);
        // The unlink below removes a file of this name left from before, so that it cannot be
        // taken for the result of this fetch. Its return value is ignored because normally no such
        // file exists.
        CQZGUnixFSFileName local;
        local.BuildPath(tempFolder, spec.m_FileName);
        ::unlink(local.Cstr());
        SQZGFileFetchParms const parms =
            QZConfFetchParms(spec.m_Safe, spec.m_Folder, spec.m_FileName, tempFolder);
        SQZGFileFetchResult result;
        // Cleared just before the fetch, so the error text read afterwards does not stem from an
        // earlier call on this thread.
        g_ThreadError.GetRef().ClearError();
        long const code = session->FileFetch(parms, result);
        std::string const error = code != 0 ? QZConfVaultErrorText() : std::string();
        // Given back as soon as the fetch is over, so the session is not kept busy while the file
        // is read and cached. The error text was taken beforehand, out of reach of anything the
        // release does.
        m_pSupplier->ReleaseSession(&hold.session);
        if (code != 0)
            Raise(QZEngineException::kFileLoad,
                  StFormatMsg("159E Failed to retrieve configuration file [Safe: %s, Folder: %s, "
                              "File: %s] from Vault (Error: %s). Trying to work with "
                              "configuration cache.",
                              spec.m_Safe.Cstr(), spec.m_Folder.Cstr(), spec.m_FileName.Cstr(),
                              error.c_str()),
                  -1, __LINE__);

        // Read only, and never through a link.
        int const fd = ::open(local.Cstr(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        FileHold file(fd >= 0 ? ::fdopen(fd, "r") : nullptr);
        if (file.Get() == nullptr) {
            // errno is saved before close can change it. The descriptor is closed by hand only
            // here: once fdopen succeeds, it belongs to the stream and FileHold closes both.
            int const openError = errno;
            if (fd >= 0)
                ::close(fd);
            Raise(QZEngineException::kFileLoad,
                  StFormatMsg("162E A problem occurred while trying to open configuration file %s "
                              "(Error code: %d%s)",
                              spec.m_FileName.Cstr(), openError, XErrnoNote(openError).c_str()),
                  -1, __LINE__);
        }
        std::string content;
        char buffer[2000];
        // A line longer than the buffer arrives in pieces of up to 1999 characters and is joined
        // again: 4500 characters come as 1999, 1999 and 502.
        while (::fgets(buffer, sizeof buffer, file.Get()) != nullptr)
            content += buffer;
        // fgets returns null both at the end of the file and on an error, so ferror decides which
        // it was. The file is deleted before a read error is raised, so the download does not stay
        // behind in either case; failing to delete it is only logged.
        bool const failed = ::ferror(file.Get()) != 0;
        int const readError = errno;
        if (::unlink(local.Cstr()) != 0)
            QZEngineLog(kTrace | kErrors, true, kClass, __FILE__, __LINE__,
                        "109W Failed to delete file [%s]", local.Cstr());
        if (failed)
            Raise(QZEngineException::kFileLoad,
                  StFormatMsg("163E A problem occurred while trying to read configuration file %s "
                              "(Error code: %d%s)",
                              spec.m_FileName.Cstr(), readError, XErrnoNote(readError).c_str()),
                  -1, __LINE__);
        text = content.c_str();
        CKWDOMObjectConfigurationFile cached(m_pConfigurationCache.get(), CacheName(spec), content);
        cached.SetLastUpdate(XVQTime(nullptr));
        cached.Update();
        // Stored only after the cache has been updated. If Update throws, the old time remains and
        // the next operation fetches the file again.
        spec.m_LastModificationTime = details.CreationDate;
        return true;
    } catch (CQZGException const& e) {
        // Failures of the fetch, the read and the cache update all end as false, so
        // GetConfigurationFile turns to the cached copy, which also replaces any text already set
        // here.
        QZEngineLog(kTrace | kErrors, true, kClass, __FILE__, __LINE__,
                    "226E Problem occurred while trying to load configuration file [Safe: %s, "
                    "Folder: %s, File: %s] (Error: %s)",
                    spec.m_Safe.Cstr(), spec.m_Folder.Cstr(), spec.m_FileName.Cstr(),
                    e.GetMessage().c_str());
        return false;
    }
}

void CKWDConfigurationManager::LoadConfigurationFileFromCache(MuscleString& text,
                                                              CKWDConfFileSpec const& spec) {
    std::unique_ptr<CKWDOMObjectConfigurationFile> cached;
    try {
        cached = FindCachedConfigurationFile(spec);
    } catch (CQZGException const&) {
        // A cache that cannot be searched is treated like one without the file, so both end in the
        // 160E below. That failure carries the extended code 1, where the others raised in this
        // class carry -1.
        cached.reset();
    }
    if (!cached)
        QZEngineRaise(QZEngineException::kFileLoad, kClass,
                      StFormatMsg("160E Failed to get configuration file [Safe: %s, Folder: %s, "
                                  "File: %s]. The file could not be retrieved from the Vault and "
                                  "does not exist in the configuration cache from previous usages",
                                  spec.m_Safe.Cstr(), spec.m_Folder.Cstr(), spec.m_FileName.Cstr()),
                      1, __FILE__, __LINE__);
    std::string const content = cached->GetFileContent();
    text = MuscleString(content.c_str());
}

// ---- Global variables -----------------------------------------------------

MuscleString CKWDConfigurationManager::GetGlobalVariable(MuscleString const& name) {
    try {
        // Raised inside the try, so a missing cache reaches the caller as the 195E failure, with
        // this text as its error. SetGlobalVariable lets the same condition out as the internal
        // error itself.
        if (!m_pConfigurationCache)
            Raise(QZEngineException::kInternalError, "The configuration cache does not exist", -1,
                  __LINE__);
        std::unique_ptr<CKWDOMGlobalProviderData> const data =
            CKWDOMGlobalProviderData::GetFromCache(m_pConfigurationCache.get(),
                                                   CKWDOMGlobalProviderData::WILDCARD_SEARCH);
        return data->GetVariable(name.Cstr());
    } catch (CQZGException const& e) {
        Raise(QZEngineException::kFailedRetrieveGlobalVariable,
              StFormatMsg("195E Failed to retrieve global variable \"%s\" from configuration cache "
                          "(Error: %s)",
                          name.Cstr(), e.GetMessage().c_str()),
              -1, __LINE__);
    }
}

void CKWDConfigurationManager::SetGlobalVariable(MuscleString const& name,
                                                 MuscleString const& value) {
    if (!m_pConfigurationCache)
        Raise(QZEngineException::kInternalError, "The configuration cache does not exist", -1,
              __LINE__);
    CQZCache* const cache = m_pConfigurationCache.get();
    // The whole look-up, change and save under the cache's lock: a copy
    // changed by one thread must never be written over another's change.
    struct CacheHold {
        CQZCache* cache;
        explicit CacheHold(CQZCache* c) : cache(c) { cache->Lock(); }
        ~CacheHold() { cache->Unlock(); }
    } hold(cache);
    // Declared after `hold`, so the object is destroyed while the cache is still locked.
    std::unique_ptr<CKWDOMGlobalProviderData> data;
    try {
        std::unique_ptr<CQZOMObjectBase> found = cache->FindObject(
            CKWDOMGlobalProviderData::WILDCARD_SEARCH, CKWDOMGlobalProviderData::Type, true);
        data.reset(dynamic_cast<CKWDOMGlobalProviderData*>(found.release()));
    } catch (CacheNoObjectsFoundException const&) {
        // No stored object yet is the normal state before the first variable is set; an empty one
        // is then created below.
        data.reset();
    }
    if (!data)
        data = std::make_unique<CKWDOMGlobalProviderData>(cache, QZOMStringMap());
    data->SetVariable(name.Cstr(), value.Cstr());
    cache->AddObject(*data, true);
    // Written out before the lock is given back, so each change is handed to the storage before
    // another thread using this lock can make the next one.
    cache->SaveToPersistentStorage(true, true);
}
