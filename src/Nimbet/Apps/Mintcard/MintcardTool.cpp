#include "Nimbet/Apps/Mintcard/MintcardTool.h"

#include <strings.h>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CLP/CLPEXParser.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGException.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGExceptionAssertion.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGExceptionHandler.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/destructablestring.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NDestructibleString.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/SQZGI18NGlobal.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCredFileCreators.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCredFileFactory.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCredFileProxy.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCredFileRegularPwd.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCredFileToken.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCryptoSvcs.h"
#include "Nimbet/NimbetGenericPrivate/EQZGEnumMap.h"
#include "Nimbet/NimbetGenericPrivate/QZPrivateReport.h"
#include "Nimbet/NimbetStructs/SQZG_ag_CredFiles.h"
#include "VQOSLib/xfilesunix.h"
#include "VQOSLib/xobjectsunix.h"

namespace mintcard {
namespace {

char const* const kSourceFile = "Nimbet/Apps/Mintcard/MintcardTool";
char const* const kClassName = "Mintcard";
char const* const kVersion = "9.80.0.0";

// What the command handlers reach through the parser's user data; the
// path is its second field.
struct SMintcardData {
    CQZGCredFileFactory* factory;
    char const* path;
};

int CreatePasswordFile(tagCLPEXPARMS* context, std::uint32_t command);
int CreateTokenFile(tagCLPEXPARMS* context, std::uint32_t command);
int CreateProxyFile(tagCLPEXPARMS* context, std::uint32_t command);
int ConvertFile(tagCLPEXPARMS* context, std::uint32_t command);

CLPEXCommandDesc const kCommands[] = {
    {kPassword, "Password", "Create Password credential file", CreatePasswordFile},
    {kToken, "Token", "Create Token credential file", CreateTokenFile},
    {kProxy, "PROXY", "Create PROXY credential file", CreateProxyFile},
    {kConvert, "Convert", "Convert an old credential file to new format", ConvertFile},
};

constexpr std::uint32_t kSwitch = CLPEX_TYPE_SWITCH;
constexpr std::uint32_t kText = CLPEX_TYPE_TEXT;
constexpr std::uint32_t kHidden = CLPEX_TYPE_SECRET;

// Command, option id, given, mandatory, kind, name, description, default,
// minimum and maximum length. The parser lists and asks in this order.
CLPEXParameterDesc const kOptions[] = {
    {kPassword, 0, 0, 1, kText, "Username", "Vault Username", "", 1, 512},
    {kPassword, 1, 0, 1, kHidden, "Password",
     "Vault Password (will be encrypted in credential file)", "", 1, 255},
    {kPassword, 3, 0, 0, kSwitch, "DisableSyncPasswordToDR",
     "Disable wait for DR synchronization before allowing password change", "No", 1, 255},
    {kPassword, 2, 0, 0, kText, "ExternalAuth", "External Authentication Facility (LDAP/Radius/No)",
     "No", 1, 10},
    {kPassword, 4, 0, 0, kText, "AppType", "Restrict to Application Type", "", 1, 255},
    {kPassword, 5, 0, 0, kText, "ExePath", "Restrict to Executable Path", "", 1, 2048},
    {kPassword, 6, 0, 0, kSwitch, "IPAddress", "Restrict to current machine IP", "No", 1, 255},
    {kPassword, 7, 0, 0, kSwitch, "Hostname", "Restrict to current machine hostname", "No", 1, 255},
    {kPassword, 8, 0, 0, kText, "OSUsername", "Restrict to OS User name", "", 1, 255},
    {kPassword, 9, 0, 0, kSwitch, "DisplayRestrictions", "Display Restrictions in output file",
     "No", 1, 255},
    {kToken, 11, 0, 1, kText, "Username", "Vault Username", "", 1, 512},
    {kToken, 12, 0, 1, kHidden, "Password", "Vault Password (will be encrypted in credential file)",
     "", 1, 255},
    {kToken, 15, 0, 1, kText, "DllPath", "Path of Token dll", "", 1, 255},
    {kToken, 14, 0, 1, kHidden, "Pin", "Pin code required by the Token device", "", 1, 255},
    {kToken, 13, 0, 0, kText, "ExternalAuth", "External Authentication Facility (LDAP/Radius/No)",
     "No", 1, 10},
    // The one switch without a "No" default: its prompt shows an empty one.
    {kToken, 16, 0, 0, kSwitch, "InitToken", "Initialize the Token", "", 1, 10},
    {kToken, 17, 0, 0, kText, "AppType", "Restrict to Application Type", "", 1, 255},
    {kToken, 18, 0, 0, kText, "ExePath", "Restrict to Executable Path", "", 1, 2048},
    {kToken, 19, 0, 0, kSwitch, "IPAddress", "Restrict to current machine IP", "No", 1, 255},
    {kToken, 20, 0, 0, kSwitch, "Hostname", "Restrict to current machine hostname", "No", 1, 255},
    {kToken, 21, 0, 0, kText, "OSUsername", "Restrict to OS User name", "", 1, 255},
    {kToken, 22, 0, 0, kSwitch, "DisplayRestrictions", "Display Restrictions in output file", "No",
     1, 255},
    {kProxy, 23, 0, 1, kText, "ProxyUser", "Proxy Username", "", 1, 255},
    {kProxy, 24, 0, 1, kHidden, "ProxyPassword",
     "Proxy Password (will be encrypted in credential file)", "", 1, 255},
    {kProxy, 25, 0, 0, kText, "ProxyAuthDomain", "Domain name of ProxyUser", "", 1, 255},
    {kProxy, 26, 0, 0, kText, "ExePath", "Restrict to Executable Path", "", 1, 2048},
    {kProxy, 27, 0, 0, kSwitch, "IPAddress", "Restrict to current machine IP", "No", 1, 255},
    {kProxy, 28, 0, 0, kSwitch, "Hostname", "Restrict to current machine hostname", "No", 1, 255},
    {kProxy, 29, 0, 0, kText, "OSUsername", "Restrict to OS User name", "", 1, 255},
    {kProxy, 30, 0, 0, kSwitch, "DisplayRestrictions", "Display Restrictions in credentials file",
     "No", 1, 255},
};

// The restriction rows of each create command: application type,
// executable path, address, host name, OS user, display flag.
constexpr int kPasswordRestrictions[6] = {4, 5, 6, 7, 8, 9};
constexpr int kTokenRestrictions[6] = {17, 18, 19, 20, 21, 22};
constexpr int kProxyRestrictions[6] = {-1, 26, 27, 28, 29, 30};

// The names by which the Vault's client programs identify themselves.
char const* const kClientTypes[] = {
    "keyward", "qorlin",    "qorlincmd", "ambrel",   "gatewell",  "tapewind", "Mintcard",
    "Tessaly", "wardkeep",  "quillsum",  "SDK",      "CLI",       "WebApp",   "Service",
    "Batch",   "Agent",     "Console",   "Portal",   "Gateway",   "Scanner",  "Backup",
    "Restore", "Replicate", "Monitor",   "Reporter", "Scheduler", "Importer", "Exporter",
    "Sync",    "Provision", "Directory", "Mailer",   "Notifier",  "Auditor",  "Recorder",
    "Player",  "Installer", "Maintain",  "Rotator",
};
static_assert(sizeof kClientTypes / sizeof kClientTypes[0] == 39);

// Characters an OS user name (and its domain) may not hold.
char const kForbiddenUserChars[] = "\\/\"[]:|<>+=;,?*@";

CLPEXParameterDesc* FindRow(tagCLPEXPARMS* context, int optionId) {
    if (optionId < 0)
        return nullptr;
    int const at = CLPEXFindParameterIndex(context, optionId);
    return at >= 0 ? &context->pParams[at] : nullptr;
}

bool Given(tagCLPEXPARMS* context, int optionId) {
    CLPEXParameterDesc const* row = FindRow(context, optionId);
    return row != nullptr && row->iSeen != 0;
}

char const* Value(tagCLPEXPARMS* context, int optionId) {
    CLPEXParameterDesc const* row = FindRow(context, optionId);
    return row != nullptr ? row->szValue : "";
}

void SetDefault(tagCLPEXPARMS* context, int optionId, char const* text) {
    if (CLPEXParameterDesc* row = FindRow(context, optionId))
        std::snprintf(row->szValue, sizeof row->szValue, "%s", text != nullptr ? text : "");
}

SMintcardData& Data(tagCLPEXPARMS* context) {
    return *static_cast<SMintcardData*>(context->pUserData);
}

// A new object of the kind for the file, or null.
std::unique_ptr<CQZGCredFile> NewFile(tagCLPEXPARMS* context, unsigned kind) {
    CQZGCredFile* made = nullptr;
    long const rc = Data(context).factory->CredFileFromFactory(
        CQZGUnixFSFileName(Data(context).path), kind, 2, made);
    std::unique_ptr<CQZGCredFile> file(made);
    if (rc != 0)
        file.reset();
    return file;
}

// ---------------------------------------------------------------- handlers

int CreatePasswordFile(tagCLPEXPARMS* context, std::uint32_t) {
    std::unique_ptr<CQZGCredFile> made = NewFile(context, EQZGCredFileTypes::ePassword);
    if (!made)
        return -1;
    g_ThreadError.GetRef().ClearError();
    auto& file = static_cast<CQZGCredFileRegularPwd&>(*made);
    if (long const rc = file.SetUserName(CQZGI18NString(I18N_ENCODING_ASCII, Value(context, 0))))
        return static_cast<int>(rc);
    if (int const rc = SetRestrictions(context, kPasswordRestrictions, file))
        return rc;
    // The restrictions give the password's key: they are set first.
    CQZGI18NDestructibleString password(I18N_ENCODING_ASCII, Value(context, 1));
    if (long const rc = file.SetPassword(password))
        return static_cast<int>(rc);
    file.ClearNewPassword();
    if (long const rc = file.SetExternalAuthentication(MuscleString(Value(context, 2))))
        return static_cast<int>(rc);
    if (Given(context, 3)) {
        if (long const rc = file.SetDisableSyncPasswordToDR(true))
            return static_cast<int>(rc);
    }
    return static_cast<int>(file.Serialize());
}

int CreateTokenFile(tagCLPEXPARMS* context, std::uint32_t) {
    std::unique_ptr<CQZGCredFile> made = NewFile(context, EQZGCredFileTypes::eToken);
    if (!made)
        return -1;
    g_ThreadError.GetRef().ClearError();
    auto& file = static_cast<CQZGCredFileToken&>(*made);
    if (long const rc = file.SetUserName(CQZGI18NString(I18N_ENCODING_ASCII, Value(context, 11))))
        return static_cast<int>(rc);
    if (int const rc = SetRestrictions(context, kTokenRestrictions, file))
        return rc;
    if (long const rc = file.SetExternalAuthentication(MuscleString(Value(context, 13))))
        return static_cast<int>(rc);
    CQZGI18NDestructibleString password(I18N_ENCODING_ASCII, Value(context, 12));
    if (file.SetTokenPassword(password, true, Given(context, 16), Value(context, 14),
                              Value(context, 15)) != 0) {
        std::fprintf(stderr, "error %s\n", g_ThreadError.GetRef().GetLastErrorMessage().Cstr());
        g_ThreadError.GetRef().ClearError();
        return -1;
    }
    file.ClearNewPassword();
    return static_cast<int>(file.Serialize());
}

int CreateProxyFile(tagCLPEXPARMS* context, std::uint32_t) {
    std::unique_ptr<CQZGCredFile> made = NewFile(context, EQZGCredFileTypes::eProxy);
    if (!made)
        return -1;
    g_ThreadError.GetRef().ClearError();
    auto& file = static_cast<CQZGCredFileProxy&>(*made);
    if (long const rc = file.SetProxyUser(CQZGI18NString(I18N_ENCODING_ASCII, Value(context, 23))))
        return static_cast<int>(rc);
    if (int const rc = SetRestrictions(context, kProxyRestrictions, file))
        return rc;
    destructablestring const password(Value(context, 24));
    if (long const rc = file.SetProxyPassword(password))
        return static_cast<int>(rc);
    if (Given(context, 25)) {
        if (long const rc = file.SetProxyAuthDomain(MuscleString(Value(context, 25))))
            return static_cast<int>(rc);
    }
    return static_cast<int>(file.Serialize());
}

int ConvertFile(tagCLPEXPARMS* context, std::uint32_t) {
    CQZGCredFile* loaded = nullptr;
    long const rc =
        Data(context).factory->LoadCredFile(CQZGUnixFSFileName(Data(context).path), loaded, false);
    std::unique_ptr<CQZGCredFile> const file(loaded);
    if (rc != 0) {
        CQZGError& errors = g_ThreadError.GetRef();
        std::snprintf(context->szMessage, sizeof context->szMessage, "%s",
                      errors.GetErrorMessageFromLevel("Nimb").Cstr());
        errors.ClearError();
    }
    return static_cast<int>(rc);
}

// ------------------------------------------------------------------ the run

// The existing file's values as the defaults of the command's rows, when
// the file is of the kind the command makes. The file is only read: a
// legacy file is not converted here, and a file that cannot be read gives
// no defaults.
void TakeDefaults(tagCLPEXPARMS* context, char const* command) {
    SQZGEnumMapRow const* kind = EQZGCredFileTypes::FromString(command);
    if (kind == nullptr || !XFileExists(Data(context).path))
        return;
    CQZGCredFile* loaded = nullptr;
    long const rc = Data(context).factory->LoadCredFile(CQZGUnixFSFileName(Data(context).path),
                                                        loaded, false, nullptr, false);
    std::unique_ptr<CQZGCredFile> const file(loaded);
    g_ThreadError.GetRef().ClearError();
    if (rc != 0 || !file || file->GetCredFileType() != static_cast<unsigned>(kind->value))
        return;
    switch (kind->value) {
        case EQZGCredFileTypes::ePassword: {
            auto& password = static_cast<CQZGCredFilePassword&>(*file);
            SetDefault(context, 0, password.GetLogonUserName().Cstr());
            SetDefault(context, 2, password.IsRadius() ? "Radius" : "No");
            SetDefault(context, 3, password.GetDisableSyncPasswordToDR() ? "Yes" : "No");
            for (int id : {4, 5, 8})
                SetDefault(context, id, "");
            for (int id : {6, 9})
                SetDefault(context, id, "No");
            break;
        }
        case EQZGCredFileTypes::eToken: {
            auto& token = static_cast<CQZGCredFileToken&>(*file);
            SetDefault(context, 11, token.GetLogonUserName().Cstr());
            SetDefault(context, 15, token.GetDllPath().Cstr());
            SetDefault(context, 16, "No");
            Stringic const external = token.GetExternalAuthentication();
            SetDefault(
                context, 13,
                external.Length() > 0 ? external.Cstr() : (token.IsRadius() ? "Radius" : "No"));
            for (int id : {17, 18, 21})
                SetDefault(context, id, "");
            for (int id : {19, 22})
                SetDefault(context, id, "No");
            break;
        }
        case EQZGCredFileTypes::eProxy: {
            auto& proxy = static_cast<CQZGCredFileProxy&>(*file);
            SetDefault(context, 23, proxy.GetLogonUserName().Cstr());
            SetDefault(context, 25, proxy.GetProxyAuthDomain().Cstr());
            for (int id : {26, 29})
                SetDefault(context, id, "");
            for (int id : {27, 30})
                SetDefault(context, id, "No");
            break;
        }
        default:
            break;
    }
}

// The command among the items after the program: the first item that is
// neither an option nor the value of a text option before it.
char const* CommandOf(std::vector<char*> const& items) {
    for (size_t i = 1; i < items.size(); ++i) {
        char const* item = items[i];
        if (item[0] != '-')
            return item;
        for (CLPEXParameterDesc const& row : kOptions) {
            if (row.uiValueType != kSwitch && strcasecmp(item + 1, row.szName) == 0) {
                ++i;
                break;
            }
        }
    }
    return "";
}

bool UsageAsked(std::vector<char*> const& items) {
    for (size_t i = 1; i < items.size(); ++i)
        if (std::strcmp(items[i], "-?") == 0)
            return true;
    return false;
}

void PrintBanner() {
    std::printf("Tolvex Mintcard version %s\n", kVersion);
}

// The failure output: the error stack (each message ends its own line), the
// parser's message, and the closing line.
void PrintFailure(tagCLPEXPARMS const& context) {
    CQZGError& errors = g_ThreadError.GetRef();
    if (errors.GetErrorsStackSize() > 0)
        std::fputs(errors.GetAllErrors().Cstr(), stderr);
    // The parser's messages end their line; a copied error message does not.
    if (context.szMessage[0] != '\0') {
        size_t const length = std::strlen(context.szMessage);
        std::fprintf(stderr, "%s%s", context.szMessage,
                     context.szMessage[length - 1] == '\n' ? "" : "\n");
    }
    std::fputs("Failed to create credentials file\n", stderr);
}

// The parse, the checks and the command's handler; `ran` tells whether the
// handler ran (only then does success print a result).
int RunParsed(tagCLPEXPARMS& context, std::vector<char*>& items, bool& ran) {
    TakeDefaults(&context, CommandOf(items));
    int const parsed =
        CLPExParseCommandLine(static_cast<int>(items.size()), items.data(), &context);
    // Values given on the command line are read: none stays in the
    // argument memory (the items point into it).
    WipeSecretArguments(static_cast<int>(items.size()), items.data());
    if (parsed == 1)
        return UsageAsked(items) ? 0 : 1;
    if (parsed != 0)
        return parsed;
    if (int const rc = CheckRestrictions(&context))
        return rc;
    CLPEXCommandCallback const handler =
        CLPEXFindCommandCallback(&context, static_cast<int>(context.uiSelectedCommand));
    if (handler == nullptr)
        return -1;
    ran = true;
    return handler(&context, context.uiSelectedCommand);
}

}  // namespace

void MintcardUsage() {
    PrintBanner();
    std::printf("Mintcard <Filename> <Password | Token | PROXY | Convert>\n");
}

bool IsClientType(char const* name) {
    for (char const* type : kClientTypes)
        if (strcasecmp(type, name) == 0)
            return true;
    return false;
}

void WipeSecretArguments(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (argv[i][0] != '-')
            continue;
        for (CLPEXParameterDesc const& row : kOptions) {
            if (row.uiValueType == kHidden && strcasecmp(argv[i] + 1, row.szName) == 0) {
                explicit_bzero(argv[i + 1], std::strlen(argv[i + 1]));
                break;
            }
        }
    }
}

int CheckRestrictions(tagCLPEXPARMS* context) {
    std::uint32_t const command = context->uiSelectedCommand;
    int const* ids = command == kPassword ? kPasswordRestrictions
                     : command == kToken  ? kTokenRestrictions
                     : command == kProxy  ? kProxyRestrictions
                                          : nullptr;
    if (ids == nullptr)
        return 0;
    int const appType = ids[0], exePath = ids[1], address = ids[2], host = ids[3], user = ids[4],
              display = ids[5];
    if (Given(context, appType) && !IsClientType(Value(context, appType))) {
        QZReportError(kClassName, kSourceFile, __LINE__, "QZSCF007E", Value(context, appType));
        return -1;
    }
    if (Given(context, exePath)) {
        char const* path = Value(context, exePath);
        size_t const length = std::strlen(path);
        if (length < 1 || length > 259) {
            QZReportError(kClassName, kSourceFile, __LINE__, "QZSCF008E", path, 1);
            return -1;
        }
        if (!XFileExists(path)) {
            QZReportError(kClassName, kSourceFile, __LINE__, "QZSCF011W", path);
            std::fprintf(stderr, "%s\n", g_ThreadError.GetRef().GetLastErrorMessage().Cstr());
        }
    }
    if (Given(context, user)) {
        std::string const value = Value(context, user);
        int diagnostic = 0;
        if (value.size() > 260) {
            diagnostic = 1;
        } else {
            size_t const slash = value.rfind('\\');
            std::string const name = slash == std::string::npos ? value : value.substr(slash + 1);
            if (slash != std::string::npos) {
                std::string const domain = value.substr(0, slash);
                if (name.empty())
                    diagnostic = 2;
                else if (domain.find_first_of(kForbiddenUserChars) != std::string::npos)
                    diagnostic = 3;
            }
            if (diagnostic == 0 && name.find_first_of(kForbiddenUserChars) != std::string::npos)
                diagnostic = 4;
        }
        if (diagnostic != 0) {
            QZReportError(kClassName, kSourceFile, __LINE__, "QZSCF009E", value.c_str(),
                          diagnostic);
            return -1;
        }
    }
    if (Given(context, display) && !Given(context, appType) && !Given(context, exePath) &&
        !Given(context, address) && !Given(context, host) && !Given(context, user)) {
        QZReportError(kClassName, kSourceFile, __LINE__, "QZSCF010E");
        return -1;
    }
    return 0;
}

int SetRestrictions(tagCLPEXPARMS* context, int const (&optionIds)[6], CQZGCredFile& file) {
    SQZGMintcardVerifiesParms verifies;
    if (Given(context, optionIds[0]))
        verifies.ClientApp = Value(context, optionIds[0]);
    if (Given(context, optionIds[1]))
        verifies.AppPath = Value(context, optionIds[1]);
    // This machine's address and host name, read now.
    verifies.bClientIP = Given(context, optionIds[2]);
    verifies.bClientHostname = Given(context, optionIds[3]);
    if (Given(context, optionIds[4]))
        verifies.OSUser = Value(context, optionIds[4]);
    return static_cast<int>(ApplyVerifiesParms(verifies, Given(context, optionIds[5]), file));
}

int Run(int argc, char** argv) {
    if (argc < 2) {
        MintcardUsage();
        return -1;
    }
    // Texts typed by the user are in the encoding of the user's locale.
    std::setlocale(LC_ALL, "");
    CQZGExceptionHandler::CreateInstance();
    CQZGI18NString::Init(SQZGI18NGlobal());
    // The file's format does not depend on the FIPS mode, which this
    // platform's OpenSSL cannot switch on.
    CQZGCryptoSvcs::SetFIPSMode(false);

    CQZGCredFileFactory factory;
    char usageItem[] = "-?";
    char passwordItem[] = "Password";
    std::vector<char*> items{argv[0]};
    char const* path = argv[1];
    if (argc == 2) {
        if (std::strncmp(argv[1], "-?", 2) == 0) {
            PrintBanner();
            items.push_back(usageItem);
        } else {
            items.push_back(passwordItem);
        }
    } else {
        items.insert(items.end(), argv + 2, argv + argc);
    }
    SMintcardData data{&factory, path};
    std::vector<CLPEXCommandDesc> commands(std::begin(kCommands), std::end(kCommands));
    std::vector<CLPEXParameterDesc> options(std::begin(kOptions), std::end(kOptions));
    tagCLPEXPARMS context{};
    std::snprintf(context.szProgramName, sizeof context.szProgramName, "%s", "Mintcard <Filename>");
    std::snprintf(context.szComponentCode, sizeof context.szComponentCode, "%s", "ZPQ");
    context.pParams = options.data();
    context.nParams = static_cast<int>(options.size());
    context.pCommands = commands.data();
    context.nCommands = static_cast<int>(commands.size());
    context.pUserData = &data;

    int result = -1;
    bool ran = false;
    try {
        result = RunParsed(context, items, ran);
    } catch (CQZGExceptionAssertion const& e) {
        QZReportError(kClassName, kSourceFile, __LINE__, "QZSGN999E", e.GetReason().Cstr());
        result = -1;
    } catch (CQZGException const& e) {
        QZReportError(kClassName, kSourceFile, __LINE__, "QZSGN999E", e.GetMessage().c_str());
        result = -1;
    }
    if (result != 0)
        PrintFailure(context);
    else if (ran)
        std::fputs("Command ended successfully\n", stderr);
    // Nor in the tool's rows.
    explicit_bzero(options.data(), options.size() * sizeof(CLPEXParameterDesc));
    CQZGCryptoSvcs::ReleaseInstance();
    XCleanupVQOSLib();
    return result;
}

}  // namespace mintcard
