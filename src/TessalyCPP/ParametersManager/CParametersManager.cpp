#include "TessalyCPP/ParametersManager/CParametersManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGCriticalSection.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGException.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmValue.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsDescriptor.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsSection.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsStreamFile.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/StFormatMsg.h"
#include "QZProviderEngine/QZEngineConfKeys.h"
#include "TessalyCPP/ParametersManager/CParmsDescriptor.h"
#include "TessalyCPP/ParametersManager/TessalyFiles.h"

CParametersManager* CParametersManager::m_pInstance = nullptr;
CQZGCriticalSection* CParametersManager::m_pcsSingletonCriticalSection = new CQZGCriticalSection();

namespace {

char const kClass[] = "CParametersManager";

// The parameters of [Main] that an upgrade of ZEL keeps as the local file
// has them (or leaves out when only the Vault's copy has them).
char const* const kKeptOnUpgrade[] = {
    "OfflineUpdateRetries",
    "OfflineUpdateInterval",
    "DefaultDomain",
    "UnixUserFormatRegexp",
    "CommandTerminationGracePeriod",
    "TransactionBeforeCommandExecutionTimeout",
    "MaxConcurrentUploaders",
    "InteractiveLogonTimeout",
};

bool IsKeptOnUpgrade(Stringic const& name) {
    for (char const* kept : kKeptOnUpgrade)
        if (name == Stringic(kept))
            return true;
    return false;
}

MuscleString PathOf(Stringic const& section, Stringic const& name) {
    MuscleString path("\\");
    path += section;
    path += MuscleString("\\");
    path += name;
    return path;
}

// The header's name when the line (after leading blanks) opens a section.
bool SectionHeader(char const* line, char const*& name) {
    while (*line == ' ' || *line == '\t')
        ++line;
    if (*line != '[')
        return false;
    ++line;
    while (*line == ' ' || *line == '\t')
        ++line;
    name = line;
    return true;
}

bool StartsWith(char const* text, char const* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The local value takes the Vault value's texts as the Vault copy's reader
// split them (at every separator of the file's syntax, a quoted text kept
// whole), and is validated. Splitting the raw text again with "," alone
// would turn "h1,h2;h3" into two values, and a new key's "a,b" into the one
// text "a,b": the merged file would then load back other values than the
// Vault holds, and change again at the next merge of the same copy.
void TakeTexts(CQZGParmValue* local, CQZGParmValue const& vault) {
    local->Clear();
    for (Stringic const& text : vault.GetTexts())
        local->AddStringValue(text);
    local->Validate();
}

}  // namespace

CParametersManager::~CParametersManager() {
    delete m_pLocalDescriptor;
    delete m_pVaultDescriptor;
}

CParametersManager* CParametersManager::GetInstance() {
    m_pcsSingletonCriticalSection->Lock();
    if (m_pInstance == nullptr)
        m_pInstance = new CParametersManager();
    m_pcsSingletonCriticalSection->Release();
    return m_pInstance;
}

void CParametersManager::BuildDescriptors(int32_t productType) {
    if (m_nDescriptorsProduct != productType) {
        delete m_pLocalDescriptor;
        delete m_pVaultDescriptor;
        m_pLocalDescriptor = m_pVaultDescriptor = nullptr;
        m_nDescriptorsProduct = productType;
    }
    if (m_pLocalDescriptor == nullptr)
        m_pLocalDescriptor = CParmsDescriptor::Build(true, productType);
    if (m_pVaultDescriptor == nullptr)
        m_pVaultDescriptor = CParmsDescriptor::Build(false, productType);
}

std::unique_ptr<CQZGParmsStreamFile> CParametersManager::OpenStream(std::string const& path) {
    return std::make_unique<CQZGParmsStreamFile>(
        MuscleString("KeywardParmsFile"), MuscleString(path.c_str()), MuscleString("="),
        MuscleString(",;"), MuscleString("#"), MuscleString("["), MuscleString("]"),
        MuscleString(""), MuscleString(""), false, false);
}

bool CParametersManager::FilterSections(FILE* in, FILE* out, int32_t productType) {
    bool const rux = productType == CParmsDescriptor::PRODUCT_TYPE_RUX;
    bool copy = true;
    char* line = nullptr;
    size_t capacity = 0;
    ssize_t length = 0;
    bool written = true;
    // getline reads a line whole, whatever its length.
    while ((length = ::getline(&line, &capacity, in)) >= 0) {
        char const* name = nullptr;
        if (SectionHeader(line, name)) {
            bool const other =
                rux ? StartsWith(name, "TrustedCLIWrappers")
                    : StartsWith(name, "DAXSuCache") || StartsWith(name, "DAXSuRecorder");
            copy = !other;
        }
        if (copy &&
            std::fwrite(line, 1, static_cast<size_t>(length), out) != static_cast<size_t>(length))
            written = false;
    }
    bool const failed = std::ferror(in) != 0;
    std::free(line);
    return written && !failed;
}

std::unique_ptr<CQZGParmsStreamFile> CParametersManager::CreateFilteredCopy(
    std::string const& path, std::unique_ptr<CQZGParmsStreamFile> first, int32_t productType) {
    first.reset();
    tessaly_files::TempFile copy(m_WorkFolder);
    if (!copy.IsOpen())
        return nullptr;
    int const in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return nullptr;
    FILE* const input = ::fdopen(in, "r");
    FILE* const output = ::fdopen(::dup(copy.Fd()), "w");
    bool filtered = input != nullptr && output != nullptr;
    if (filtered)
        filtered = FilterSections(input, output, productType);
    if (output != nullptr && (std::fflush(output) != 0 || std::fclose(output) != 0))
        filtered = false;
    if (input != nullptr)
        std::fclose(input);
    else
        ::close(in);
    if (!filtered)
        return nullptr;
    std::unique_ptr<CQZGParmsStreamFile> stream = OpenStream(copy.Path());
    m_Copies.push_back(copy.Release());
    return stream;
}

std::unique_ptr<CQZGParmsStreamFile> CParametersManager::LoadFile(std::string const& path,
                                                                  CQZGParmsDescriptor* descriptor,
                                                                  int32_t productType, bool read) {
    std::unique_ptr<CQZGParmsStreamFile> first = OpenStream(path);
    first->SetDescriptor(descriptor);
    if (read)
        first->Load();
    std::unique_ptr<CQZGParmsStreamFile> stream =
        CreateFilteredCopy(path, std::move(first), productType);
    if (!stream)
        return nullptr;
    stream->SetDescriptor(descriptor);
    if (read)
        stream->Load();
    stream->CheckValid();
    return stream;
}

void CParametersManager::MergeFiles(CQZGParmsStream* local, CQZGParmsStream* vault,
                                    int32_t productType,
                                    MuscleString const& previousInstallationType) {
    CQZGParmsSection* const root = vault->GetRootSection();
    for (unsigned long i = 1; i <= root->GetSubSectionsCount(); ++i)
        MergeSection(local, root->GetSubSection(i), productType, previousInstallationType);
}

void CParametersManager::MergeSection(CQZGParmsStream* local, CQZGParmsSection* vaultSection,
                                      int32_t productType,
                                      MuscleString const& previousInstallationType) {
    for (unsigned long i = 1; i <= vaultSection->GetSubSectionsCount(); ++i)
        MergeSection(local, vaultSection->GetSubSection(i), productType, previousInstallationType);
    bool const upgrade = previousInstallationType.Length() > 0 &&
                         !(previousInstallationType == MuscleString("CLEAN"));
    bool const rux = productType == CParmsDescriptor::PRODUCT_TYPE_RUX;
    Stringic const section = vaultSection->GetName();
    for (unsigned long i = 1; i <= vaultSection->GetValuesCount(); ++i) {
        CQZGParmValue* const value = vaultSection->GetValue(i);
        if (value == nullptr || value->IsRawLine())
            continue;
        Stringic const name = value->GetName();
        if (value->GetRawValueText().Length() == 0 || value->GetTexts().empty() ||
            name.Length() == 0)
            continue;
        bool const kept = !rux && upgrade &&
                          section == CParmsDescriptor::SECTION_NAME_KEYWARD_MAIN &&
                          IsKeptOnUpgrade(name);
        MuscleString const path = PathOf(section, name);
        CQZGParmValue* const found = local->FindValue(path);
        if (found != nullptr) {
            if (kept)
                continue;
            if (rux && upgrade && section == CParmsDescriptor::TCP_SERVER_SECTION_NAME &&
                name == Stringic(QZEngineKey("Port").Name())) {
                MuscleString port;
                if (found->GetStringValue(port) == 0 && port == MuscleString("18924"))
                    continue;
            }
            TakeTexts(found, *value);
            continue;
        }
        if (kept)
            continue;
        // Made with the first text in its section (which must exist), then
        // given all of them.
        local->SetValue(path, 1, value->GetTexts().front(), true);
        TakeTexts(local->FindValue(path), *value);
    }
}

void CParametersManager::WriteSection(CQZGParmsSection* section, FILE* out) {
    std::fprintf(out, "[%s]\n", section->GetName().Cstr());
    for (unsigned long i = 1; i <= section->GetValuesCount(); ++i) {
        CQZGParmValue* const value = section->GetValue(i);
        if (value == nullptr || value->IsRawLine())
            continue;
        MuscleString text;
        if (value->GetStringValue(text) == 0 && text.Length() > 0)
            std::fprintf(out, "%s=%s\n", value->GetName().Cstr(), text.Cstr());
    }
}

void CParametersManager::WriteSections(CQZGParmsStream* stream, FILE* out, bool withDaxsu) {
    CQZGParmsSection* const root = stream->GetRootSection();
    for (unsigned long i = 1; i <= root->GetSubSectionsCount(); ++i) {
        CQZGParmsSection* const section = root->GetSubSection(i);
        if (withDaxsu || section->GetName().IndexOf(MuscleString("DAXSu")) < 0)
            WriteSection(section, out);
    }
}

void CParametersManager::RemoveDaxsuSectionValues(CQZGParmsStream* stream,
                                                  CQZGParmsSection* section) {
    while (section->GetValuesCount() > 0) {
        CQZGParmValue* const value = section->GetValue(1);
        if (value == nullptr ||
            stream->RemoveValue(Stringic(PathOf(section->GetName(), value->GetName()))) != 0)
            section->RemoveValueAt(0);
    }
}

void CParametersManager::RemoveDaxsuValues(CQZGParmsStream* stream, int32_t productType) {
    if (productType == CParmsDescriptor::PRODUCT_TYPE_RUX)
        return;
    CQZGParmsSection* const root = stream->GetRootSection();
    for (unsigned long i = 1; i <= root->GetSubSectionsCount(); ++i) {
        CQZGParmsSection* const section = root->GetSubSection(i);
        if (section->GetName().IndexOf(MuscleString("DAXSu")) >= 0)
            RemoveDaxsuSectionValues(stream, section);
    }
}

void CParametersManager::RemoveTempFile(CQZGParmsStream* stream) {
    MuscleString const name = stream->GetName();
    if (name.EndsWith(MuscleString(".temp")))
        ::unlink(name.Cstr());
}

void CParametersManager::Merge(std::string const& localPath, std::string const& vaultCopyPath,
                               int32_t productType, MuscleString const& previousInstallationType) {
    struct Cleanup {
        std::vector<std::string>& copies;
        ~Cleanup() {
            for (std::string const& copy : copies)
                ::unlink(copy.c_str());
            copies.clear();
        }
    } const cleanup{m_Copies};
    // Run as root over a path given on the command line: only a file that
    // no other user can change or redirect is read, backed up and replaced,
    // and always at its resolved path.
    std::string const localFile = tessaly_files::TrustedFile(localPath, "main configuration file");
    BuildDescriptors(productType);
    std::unique_ptr<CQZGParmsStreamFile> local =
        LoadFile(localFile, m_pLocalDescriptor, productType, true);
    std::unique_ptr<CQZGParmsStreamFile> vault =
        LoadFile(vaultCopyPath, m_pVaultDescriptor, productType, true);
    if (!local || !vault)
        throw CQZGException("Tessaly Exception", kClass,
                            StFormatMsg("Failed to merge local configuraion file [%s] with Vault "
                                        "configuration file (Error code: %s).",
                                        localPath.c_str(), tessaly_files::ErrorCode(errno).c_str()),
                            -1, -1, __FILE__, __LINE__);
    MergeFiles(local.get(), vault.get(), productType, previousInstallationType);
    // The merged copy is written, read again and validated before it takes
    // the local file's place.
    local->Save();
    local->ClearSections();
    local->Load();
    local->CheckValid();
    std::string const merged = local->GetName().Cstr();
    local.reset();
    vault.reset();
    tessaly_files::ReplaceKeepingBackup(localFile, merged);
}
