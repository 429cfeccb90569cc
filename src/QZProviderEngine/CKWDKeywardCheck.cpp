// The configuration check of the daemon object (keyward -check): the start's
// reading of its files, without the start.

#include <memory>
#include <string>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmValue.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsException.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsStreamFile.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/StFormatMsg.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/destructablestring.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/SQZGI18NGlobal.h"
#include "Nimbet/NimbetServer/CQZSVault.h"
#include "Nimbet/NimbetServer/CQZSVaultTransactionsMgr.h"
#include "QZProviderEngine/CKWDExceptions.h"
#include "QZProviderEngine/CKWDKeyward.h"

namespace {

constexpr char kUnit[] = "KWDKeyward";
constexpr char kClass[] = "CKWDKeyward";

// The thread's newest error message, as an administrator reads it.
std::string LastErrorText() {
    return CQZGWithoutSourceLocation(g_ThreadError.GetRef().GetLastErrorMessage().Cstr());
}

// The text of a key of the Vault file as written there; empty when absent.
std::string VaultFileValue(CQZGParmsStreamFile* file, char const* key) {
    CQZGParmValue const* value =
        file == nullptr ? nullptr
                        : file->FindValue(MuscleString((std::string("\\") + key).c_str()));
    return value == nullptr ? std::string() : value->GetRawValueText().Trim().Cstr();
}

}  // namespace

std::vector<std::string> CKWDKeyward::CheckConfiguration(QZProviderEngineId const& engineId,
                                                         FileChecks& checks,
                                                         CQZGUnixFSFileName& mainFile) {
    std::vector<std::string> found;
    checks.readOnly = true;
    TakeEngineId(engineId);
    SetConfFolder(engineId.GetConfFolder());
    SetBinFolder();
    ReadBasicFile(checks);
    CQZGUnixFSFileName basicFile;
    basicFile.BuildPath(m_confFolder, m_engineId.GetBasicFileName());
    found.push_back(StFormatMsg("Basic configuration file [%s] read", basicFile.Cstr()));
    CheckStartFiles(checks);

    // The credential file: the provider user it names (107E as at a start).
    // Read as the service library reads it for the start, without the
    // library's server half, which this check does not start (its text
    // layer with the settings the credential-file tool uses). A file the
    // checking user may not read stops the check as it stops that user's
    // start.
    CQZGI18NString::Init(SQZGI18NGlobal());
    CQZGI18NString user;
    if (CQZSVaultTransactionsMgr::GetUserNameFromCredFile(m_credFile, user) != 0)
        KWDThrowCredFileUser(kClass, m_credFile.Cstr(), LastErrorText());
    found.push_back(
        StFormatMsg("Credential file [%s]: provider user [%s]", m_credFile.Cstr(), user.GetUTF8()));
    CheckParameterCopies(checks, Stringic(user.GetUTF8()));

    // The Vault file, read and checked as the start loads it (054E).
    std::unique_ptr<CQZSVault> const vault = ReadVaultFile();
    found.push_back(StFormatMsg("Vault file [%s]: Vault [%s] at [%s] port [%lu]",
                                m_vaultFile.Cstr(),
                                VaultFileValue(vault->GetConfFile(), "Vault").c_str(),
                                VaultFileValue(vault->GetConfFile(), "Address").c_str(),
                                static_cast<unsigned long>(vault->GetVaultDetails().Port)));

    found.push_back(
        StFormatMsg("Main parameters file in the Vault: Safe [%s], folder [%s], file [%s]",
                    m_strMainParmsSafe.Cstr(), m_strMainParmsVaultFolder.Cstr(),
                    m_strMainParmsFileName.Cstr()));
    mainFile.BuildPath(m_localParmsFolder, MuscleString(m_strMainParmsFileName.Cstr()));
    return found;
}
