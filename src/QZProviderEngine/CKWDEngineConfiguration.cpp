#include "QZProviderEngine/CKWDEngineConfiguration.h"

#include <cstring>

#include "QZProviderEngine/CKWDConfigurationManager.h"
#include "QZProviderEngine/CKWDExceptions.h"
#include "QZProviderEngine/CKWDKeyward.h"
#include "QZProviderEngine/CKWDKeywardLogger.h"
#include "QZProviderEngine/CKWDParametersManager.h"
#include "QZProviderEngine/QZEngineConfigurationManager.h"

namespace {

// The daemon object while it lives (never created here).
CKWDKeyward* Daemon() {
    return CKWDKeyward::m_pKeyward;
}

using Raiser = void (*)(char const*, std::string const&, std::string const&, int, int,
                        std::string const&, int);

template <class E>
[[noreturn]] void Raise(char const* name, std::string const& sourceClass,
                        std::string const& message, int code, int codeEx, std::string const& file,
                        int line) {
    throw E(name, sourceClass, message, code, codeEx, file, line, true, true, "");
}

struct RaiserRow {
    char const* name;
    Raiser raise;
};

// The configuration's exceptions that are members of the daemon's family,
// raised as their own classes so that handlers catch them by class.
RaiserRow const kRaisers[] = {
    {QZEngineException::kInitializationError, &Raise<CKWDKeywardInitializationErrorException>},
    {QZEngineException::kConnectionToVault, &Raise<CKWDKeywardErrorConnectionToVaultException>},
    {QZEngineException::kStoreFailed, &Raise<CKWDKeywardStoreFailed>},
    {QZEngineException::kDeleteFileFailed, &Raise<CKWDKeywardDeleteFileFailed>},
    {QZEngineException::kSectionDoesNotExist, &Raise<CKWDConfSectionDoesNotExistException>},
    {QZEngineException::kComponentNotFound, &Raise<CKWDConfComponentNotFoundException>},
    {QZEngineException::kXmlValidation, &Raise<CKWDConfXmlValidationException>},
    {QZEngineException::kFileLoad, &Raise<CKWDConfFileLoadException>},
    {QZEngineException::kFailedRetrieveGlobalVariable, &Raise<CKWDFailedRetrieveGlobalVariable>},
    {QZEngineException::kInternalError, &Raise<CKWDKeywardInternalErrorException>},
};

}  // namespace

CKWDEngineConfiguration::~CKWDEngineConfiguration() = default;

void CKWDEngineConfiguration::SetBasicFileValues(SKWDBasicFileValues const& values) {
    CKWDParametersManager* manager = CKWDParametersManager::GetInstance();
    manager->SetParmsSafe(values.m_strMainParmsSafe);
    manager->SetVaultParmsFolder(values.m_strMainParmsVaultFolder);
    manager->SetMainParmsFileName(values.m_strMainParmsFileName);
    manager->SetTempFolder(Stringic(values.m_tempFolder.Cstr()));
    manager->SetLocalParmsFileFolder(MuscleString(values.m_localParmsFolder.Cstr()));
    manager->SetDAXConfigurationSafe(values.m_strDAXConfigurationSafe);
    manager->SetDAXConfigurationFolder(values.m_strDAXConfigurationFolder);
    manager->SetDAXPVConfigurationFileName(values.m_strDAXPVConfigurationFileName);
    manager->SetDAXPoliciesConfigurationFileName(values.m_strDAXPoliciesConfigurationFileName);
    manager->SetRemoteProviderType(values.m_strRemoteProviderType);
    StringList levels;
    for (MuscleString const& level : values.m_initialTraceLevels)
        levels.emplace_back(level.Cstr());
    manager->SetInitialTraceLevels(levels);
}

void CKWDEngineConfiguration::BuildDescriptors() {
    QZEngineConfigurationManager::GetInstance()->ResetDescriptors();
}

void CKWDEngineConfiguration::SetSources(Stringic const& mainParmsSafe,
                                         Stringic const& mainParmsVaultFolder,
                                         Stringic const& mainParmsFileName,
                                         CQZGUnixFSFileName const& tempFolder,
                                         CQZGUnixFSFileName const& confFolder,
                                         CQZGUnixFSFileName const& localParmsFolder,
                                         Stringic const& providerUser) {
    QZEngineConfigurationManager::GetInstance()->Initialize(
        m_pSessions, mainParmsSafe, mainParmsVaultFolder, MuscleString(mainParmsFileName.Cstr()),
        Stringic(tempFolder.Cstr()), Stringic(confFolder.Cstr()), Stringic(localParmsFolder.Cstr()),
        providerUser);
}

void CKWDEngineConfiguration::LoadParameters(bool startUp) {
    QZEngineConfigurationManager::GetInstance()->LoadParameters(startUp);
}

void CKWDEngineConfiguration::DistributeParameters(bool startUp) {
    QZEngineConfigurationManager::GetInstance()->DistributeParameters(startUp);
}

void CKWDEngineConfiguration::InitConfigurationCache(CQZGUnixFSFileName const& folder) {
    CKWDConfigurationManager::GetInstance()->InitConfigurationCache(folder);
}

void CKWDEngineConfiguration::PrintParameters(std::list<MuscleString>& lines) {
    StringList printed;
    QZEngineConfigurationManager::GetInstance()->PrintParameters(printed);
    for (Stringic const& line : printed)
        lines.emplace_back(line.Cstr());
}

void CKWDEngineConfiguration::RunOperation() {
    CKWDConfigurationManager::GetInstance()->RunOperation();
}

std::string CKWDEngineConfiguration::GetEngineName() const {
    return CKWDKeyward::GetEngineName();
}

bool CKWDEngineConfiguration::IsZELMode() const {
    CKWDKeyward const* daemon = Daemon();
    return daemon != nullptr && daemon->IsZELMode();
}

bool CKWDEngineConfiguration::HasParametersRefreshJob() const {
    CKWDKeyward const* daemon = Daemon();
    return daemon != nullptr && daemon->HasParametersRefreshJob();
}

void CKWDEngineConfiguration::SetParametersRefreshInterval(int seconds) {
    if (CKWDKeyward* daemon = Daemon())
        daemon->SetParametersRefreshInterval(seconds);
}

bool CKWDEngineConfiguration::HasLogRecyclingJob() const {
    CKWDKeyward const* daemon = Daemon();
    return daemon != nullptr && daemon->HasLogRecyclingJob();
}

void CKWDEngineConfiguration::ApplyLogRetention() {
    if (CKWDKeyward* daemon = Daemon())
        daemon->ApplyLogRetention();
}

void CKWDEngineConfiguration::ApplyDebugLevels() {
    if (CKWDKeyward* daemon = Daemon())
        daemon->ApplyAllDebugLevels();
}

void CKWDEngineConfiguration::LogMessage(CQZGLogMessageInfo& line) {
    CKWDKeywardLogger::Instance()->LogMessage(line);
}

void CKWDEngineConfiguration::RaiseException(std::string const& exceptionName,
                                             std::string const& sourceClass,
                                             std::string const& message, int code, int codeEx,
                                             std::string const& file, int line) {
    for (RaiserRow const& row : kRaisers)
        if (exceptionName == row.name)
            row.raise(row.name, sourceClass, message, code, codeEx, file, line);
    // A member the family does not declare keeps its name (the configuration
    // tells its exceptions apart by name) and logs its 009E line all the same.
    throw CKWDBaseException(exceptionName, sourceClass, message, code, codeEx, file, line, true,
                            true, "", CKWDBaseException::kEngineProduct);
}

void CKWDEngineConfiguration::InitCacheFromPersistentFile(CQZCache* cache, bool verify,
                                                          std::string const& path,
                                                          char const* missingMessage) {
    CKWDKeyward::InitCacheFromPersistentFile(cache, verify, MuscleString(path.c_str()),
                                             MuscleString(missingMessage));
}
