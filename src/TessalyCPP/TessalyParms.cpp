#include "TessalyCPP/TessalyParms.h"

#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include "CLP/CLPEXParser.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGException.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/StFormatMsg.h"
#include "OSObjects/CQZGOSOExceptions.h"
#include "OSObjects/CQZGOSONetworkUtils.h"
#include "TessalyCPP/Tessaly.h"
#include "VQOSLib/xfilesunix.h"

std::map<Stringic, MuscleString> TessalyParms::m_mapTessalyParameters;

namespace {

enum Option : int {
    kCredFilePath = 0,
    kVaultFilePath,
    kProductType,
    kPreviousInstallationType,
    kKeywardUser,
    kKeywardConfSafe,
    kMainKeywardConfFilePath,
    kOverrideExistingConfFile,
    kDAXConfigurationSafe,
    kKeywardUserLocation,
};

constexpr std::uint32_t kText = CLPEX_TYPE_TEXT;

// Command, id, given, mandatory, kind, name, prompt, default, length range.
CLPEXParameterDesc const kOptions[] = {
    {0, kCredFilePath, 0, 1, kText, "CredFilePath", "Enter Vault credentials file (full path)", "",
     1, 256},
    {0, kVaultFilePath, 0, 1, kText, "VaultFilePath", "Enter Vault.ini file (full path)", "", 1,
     256},
    {0, kProductType, 0, 1, kText, "ProductType", "Enter the product to install (ZEL\\RUX)", "", 1,
     3},
    {0, kPreviousInstallationType, 0, 0, kText, "PreviousInstallationType",
     "Enter the previously installed product in case of Upgrade or Repair (ZEL\\RUX\\ALL)", "CLEAN",
     1, 5},
    {0, kKeywardUser, 0, 0, kText, "KeywardUser", "Enter provider user name", "", 0, 255},
    {0, kKeywardConfSafe, 0, 0, kText, "KeywardConfSafe", "Enter provider configuration safe name",
     "KeywardConf", 1, 28},
    {0, kMainKeywardConfFilePath, 0, 0, kText, "MainKeywardConfFilePath",
     "Enter main configuration file name (full path)", "", 1, 256},
    {0, kOverrideExistingConfFile, 0, 0, kText, "OverrideExistingConfFile",
     "Would you like to override main configuration file if it already exists in the Vault? (Y\\N)",
     "N", 1, 1},
    {0, kDAXConfigurationSafe, 0, 0, kText, "DAXConfigurationSafe",
     "Enter DAX configuration Safe name", "KRVXConfig", 1, 28},
    {0, kKeywardUserLocation, 0, 0, kText, "KeywardUserLocation", "Enter provider user location",
     "Applications", 1, 125},
};

// The help's description of each option, in the table's order.
char const* const kDescriptions[] = {
    "Full path of the credential file of an authorized Vault user that will create the Vault "
    "environment",
    "Full path of the Vault.ini file that will be used for the installation",
    "The type of the provider user [ZEL\\RUX]",
    "The previously installed product(s) [ZEL\\RUX\\ALL] when upgrading or repairing",
    "Name of the user that will be created in the Vault for the provider",
    "Name of the safe for storing the provider's main configuration file",
    "Full path of the main configuration file that will be stored in the Provider's configuration "
    "Safe",
    "Whether or not installation will override the Provider's main configuration file, if it "
    "already exists ",
    "Name of the Safe where the Provider's main configuration file will be stored",
    "Location of the application users, under which all Provider objects will be created",
};
static_assert(std::size(kDescriptions) == std::size(kOptions));

char const kVaultFolder[] = "/etc/opt/TOLXzel/vault";

[[noreturn]] void Raise(char const* name, std::string const& message, int codeEx) {
    throw CQZGException(name, "STATIC", message, -1, codeEx, __FILE__, __LINE__);
}

char const* Value(tagCLPEXPARMS* context, int id) {
    int const at = CLPEXFindParameterIndex(context, id);
    return at >= 0 ? context->pParams[at].szValue : "";
}

// The file must be there: stat, or the exception with the system error, its
// text beside the number, and `hint` (what to do) after it.
void VerifyFile(char const* path, char const* hint = "") {
    struct stat status {};
    if (::stat(path, &status) != 0) {
        int const error = errno;
        Raise("TessalyParms Exception",
              StFormatMsg("Failed to verify file [%s]. Error: [%d] (%s)%s", path, error,
                          std::strerror(error), error == ENOENT ? hint : ""),
              error);
    }
}

// Where the main configuration file comes from on a new host.
char const kMainConfHint[] =
    ". The installation puts the template of the main configuration file, "
    "/var/opt/TOLXzel/main_keyward.conf.linux.9.80, in place (a copy is in /opt/TOLXzel/share); "
    "-MainKeywardConfFilePath names another file";

void CopyVaultFile(char const* product, char const* given) {
    char const* name = nullptr;
    if (strcasecmp(product, "ZEL") == 0)
        name = Tessaly::VaultFileName.Cstr();
    else if (strcasecmp(product, "RUX") == 0)
        name = Tessaly::VaultFileNameRUX.Cstr();
    CLPFlushStandardOutput();
    if (name == nullptr)
        return;
    std::string const target = StFormatMsg("%s/%s", kVaultFolder, name);
    // The folder is the daemon's: owner-only, never a link or another's, and
    // checked before a definition found there is trusted.
    Tessaly::EnsureFolder(kVaultFolder);
    if (XFileExists(target.c_str()))
        return;
    if (!XCopyFile(given, target.c_str(), true)) {
        int const error = errno;
        Raise("TessalyParms Exception",
              StFormatMsg("Failed to copy [%s] file to [%s] folder. Error: [%d] (%s)", given,
                          kVaultFolder, error, std::strerror(error)),
              error);
    }
    ::chmod(target.c_str(), 0600);
    TessalyParms::AddParameter(MuscleString("VaultFilePath"), MuscleString(kVaultFolder));
}

}  // namespace

int TessalyParms::ParseCommandLine(int argc, char** argv) {
    std::vector<CLPEXParameterDesc> options(std::begin(kOptions), std::end(kOptions));
    CLPEXCommandDesc commands[] = {{0, "Tessaly", "", nullptr}};
    std::snprintf(options[kKeywardUser].szValue, 515, "%s", GetDefaultProviderUserName().Cstr());
    std::snprintf(options[kMainKeywardConfFilePath].szValue, 515, "%s",
                  GetDefaultMainConfFilePath().Cstr());
    tagCLPEXPARMS context{};
    std::snprintf(context.szProgramName, sizeof context.szProgramName, "%s", "Tessaly");
    std::snprintf(context.szComponentCode, sizeof context.szComponentCode, "%s", "JVW");
    context.pParams = options.data();
    context.nParams = static_cast<int>(options.size());
    context.pCommands = commands;
    context.nCommands = 1;
    CLPEXSetHelpCallback(DisplayHelp);
    CLPEXSetUsageCallback(DisplayUsage);
    if (int const status = CLPEXAnswerStandardOption(argc, argv, &context, "Tessaly(8)", 255);
        status != CLP_NOT_ANSWERED)
        return status == 0 ? 1 : -1;

    char command[] = "Tessaly";
    std::vector<char*> items;
    items.push_back(argc > 0 ? argv[0] : command);
    items.push_back(command);
    for (int i = 1; i < argc; ++i)
        items.push_back(argv[i]);
    int const parsed =
        CLPExParseCommandLine(static_cast<int>(items.size()), items.data(), &context);
    if (parsed != 0)
        Raise("Tessaly Exception", context.szMessage, parsed);
    if (int const handled = HandleCommand(&context, context.uiSelectedCommand))
        Raise("Tessaly Exception", context.szMessage, handled);
    return 0;
}

int TessalyParms::HandleCommand(tagCLPEXPARMS* context, unsigned) {
    VerifyFile(Value(context, kCredFilePath));
    AddParameter(MuscleString("CredFilePath"), MuscleString(Value(context, kCredFilePath)));
    CopyVaultFile(Value(context, kProductType), Value(context, kVaultFilePath));
    for (int id : {kProductType, kPreviousInstallationType, kKeywardUser, kKeywardConfSafe})
        AddParameter(MuscleString(kOptions[id].szName), MuscleString(Value(context, id)));
    VerifyFile(Value(context, kMainKeywardConfFilePath), kMainConfHint);
    for (int id : {kMainKeywardConfFilePath, kOverrideExistingConfFile, kDAXConfigurationSafe,
                   kKeywardUserLocation})
        AddParameter(MuscleString(kOptions[id].szName), MuscleString(Value(context, id)));
    return 0;
}

void TessalyParms::AddParameter(MuscleString const& name, MuscleString const& value) {
    if (value.Length() == 0)
        return;
    m_mapTessalyParameters.emplace(Stringic(name), value);
}

Stringic TessalyParms::GetParameter(MuscleString const& name) {
    auto const found = m_mapTessalyParameters.find(Stringic(name));
    return found != m_mapTessalyParameters.end() ? Stringic(found->second) : Stringic();
}

Stringic TessalyParms::GetDefaultProviderUserName() {
    try {
        Stringic name("Prov_");
        name += CQZGOSONetworkUtils::GetHostName();
        return name;
    } catch (NetworkGetHostNameException const& e) {
        Raise("Tessaly Exception",
              StFormatMsg("Failed to get hostname required for default Provider user name. Error "
                          "[%d]\n",
                          e.GetCodeEx()),
              e.GetCodeEx());
    }
}

Stringic TessalyParms::GetDefaultMainConfFilePath() {
    return Stringic(StFormatMsg("%s/main_keyward.conf.%s.%s", Tessaly::GetKeywardFolder().Cstr(),
                                Tessaly::GetPlatformText().Cstr(), Tessaly::GetVersionText().Cstr())
                        .c_str());
}

void TessalyParms::DisplayUsage(tagCLPEXPARMS*) {
    std::printf(
        "Parameters: -%s <CredFilePath> -%s <VaultFilePath> -%s <ZEL\\RUX> [-%s "
        "<ProviderUserName>] [-%s <ConfigurationSafeName>] [-%s <MainConfigurationFilePath>] [-%s "
        "<Y\\N>] [-%s <DAXConfigurationSafeName>] [-%s <ApplicationUsersLocation>] [-%s "
        "<PreviousInstTypeForUpgradeOrRepair>]\n",
        "CredFilePath", "VaultFilePath", "ProductType", "KeywardUser", "KeywardConfSafe",
        "MainKeywardConfFilePath", "OverrideExistingConfFile", "DAXConfigurationSafe",
        "KeywardUserLocation", "PreviousInstallationType");
}

void TessalyParms::DisplayHelp(tagCLPEXPARMS*) {
    std::printf("\n");
    // The first four have no default shown; the others show theirs, the
    // computed ones computed anew.
    for (int id = kCredFilePath; id <= kKeywardUserLocation; ++id) {
        if (id <= kPreviousInstallationType) {
            std::printf("%s\t- %s.\n", kOptions[id].szName, kDescriptions[id]);
            continue;
        }
        std::string shown = kOptions[id].szValue;
        if (id == kKeywardUser)
            shown = GetDefaultProviderUserName().Cstr();
        else if (id == kMainKeywardConfFilePath)
            shown = GetDefaultMainConfFilePath().Cstr();
        std::printf("%s\t- %s. Default: [%s]\n", kOptions[id].szName, kDescriptions[id],
                    shown.c_str());
    }
}
