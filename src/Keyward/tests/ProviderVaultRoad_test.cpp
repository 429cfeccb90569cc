// The provider's Vault access against a real test Vault: the session
// supplier starts the service library, loads "KeywardVault" from a Vault
// definition file, opens the main session from Prov1's credential file
// (written by the credential-file classes) and reads the provider user's
// type; the Vault handler answers App1's queries; a paused Vault is avoided
// and found again. The configuration's part of a start: the parameter files
// fetched through the supplier's sessions into the local parameters folder,
// the configuration cache written, and a later start with the Vault paused
// working from the local copies (or stopped when there are none).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Keyward/CKWDOMObjectApp.h"
#include "Keyward/CKWDOMObjectPass.h"
#include "Keyward/CKWDPasswordQuery.h"
#include "Keyward/CKWDVaultHandler.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/tests/ErrorLogCapture.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NDestructibleString.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/SQZGI18NGlobal.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCredFileFactory.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCredFilePassword.h"
#include "Nimbet/NimbetGenericPrivate/EQZGEnumMap.h"
#include "QZProviderEngine/CKWDConfigurationManager.h"
#include "QZProviderEngine/CKWDEngineConfiguration.h"
#include "QZProviderEngine/CKWDExceptions.h"
#include "QZProviderEngine/CKWDKeyward.h"
#include "QZProviderEngine/CQZProviderSessionSupplier.h"
#include "QZProviderEngine/QZEngineConfigurationManager.h"
#include "QZProviderEngine/QZEngineDaemonServices.h"
#include "QZProviderEngine/tests/EngineLogCapture.h"
#include "testvault/TestVaultFixture.h"

namespace {

// The supplier's clock: the system's, moved by the test.
std::int64_t g_clockShiftUs = 0;
std::int64_t ShiftedClock() {
    CQZGTimeStamp now;
    now.Now();
    return now.uSeconds() + g_clockShiftUs;
}
int FirstMinute() {
    return 0;
}

std::string Seed(int providerType) {
    return "[User.Prov1]\nPassword = \"Prov1Pass\"\nType = " + std::to_string(providerType) +
           "\n"
           "[User.App1]\nPassword = \"App1Pass\"\nType = 1\n"
           "Metadata = \"<AppMeta><ZEL><AuthReq/></ZEL></AppMeta>\"\n"
           "[User.App10]\nPassword = \"App10Pass\"\nType = 1\nMetadata = \"<other/>\"\n"
           "[Safe.S1]\nMember.Prov1 = list, retrieve\nMember.App1 = list, retrieve\n"
           "[Object.S1.1]\nName = o1\nContent = S3cr3t\nCategory.UserName = dbuser\n"
           "Category.Address = db1\nCreationDate = 1700000000\n"
           "[Object.S1.2]\nName = twin1\nContent = a\nCategory.Role = shared\n"
           "[Object.S1.3]\nName = twin2\nContent = b\nCategory.Role = shared\n";
}

// Starts the road; a test whose road could not be started ends there.
#define START(type)                           \
    do {                                      \
        Start(type);                          \
        if (HasFatalFailure() || IsSkipped()) \
            return;                           \
    } while (false)

class ProviderVaultRoad : public ::testing::Test {
protected:
    // The credential file is written before the service library starts.
    static void SetUpTestSuite() {
        SQZGI18NGlobal settings;
        settings.m_strCodepageName = "UTF-8";
        CQZGI18NString::Init(settings);
    }
    void Start(int providerType) {
        StartVault(providerType);
        if (HasFatalFailure())
            return;
        StartProvider(false);
    }
    // The Vault (with the parameter files when asked), its definition file
    // and Prov1's credential file.
    void StartVault(int providerType) {
        char folder[] = "/tmp/vaultroad_XXXXXX";
        ASSERT_NE(nullptr, ::mkdtemp(folder));
        m_folder = folder;
        m_vault = std::make_unique<TestVault>(Seed(providerType));
        if (m_parameterFiles) {
            std::string const provider = kProviderParms;
            m_vault->AddParameterFiles("Prov1", MainParms(), &provider);
        }
        std::string error;
        ASSERT_TRUE(m_vault->Start(&error)) << error;
        std::ofstream(m_folder + "/Vault.ini")
            << "Vault=KeywardVault\nAddress=127.0.0.1\nPort=" << m_vault->Port() << "\n";
        WriteCredFile(m_folder + "/Prov1.cred", "Prov1", "Prov1Pass");
    }
    // The provider's part of a start, as the daemon makes it: the
    // configuration cache, the service library, the Vault definition and the
    // main session. With `vaultPaused` the Vault is paused before the main
    // session is opened.
    void StartProvider(bool vaultPaused) {
        CKWDConfigurationManager::GetInstance()->InitConfigurationCache(
            CQZGUnixFSFileName(m_folder.c_str()));

        m_supplier = std::make_unique<CQZProviderSessionSupplier>();
        CQZProviderSessionSupplier::SetInstance(m_supplier.get());
        CQZProviderSessionSupplier::SSettings settings;
        settings.credFile = CQZGUnixFSFileName((m_folder + "/Prov1.cred").c_str());
        settings.logsFolder = CQZGUnixFSFileName(m_folder.c_str());
        settings.tempFolder = CQZGUnixFSFileName(m_folder.c_str());
        m_supplier->Configure(settings);
        g_clockShiftUs = 0;
        m_supplier->SetClock(&ShiftedClock);
        m_supplier->SetDraw(&FirstMinute);
        // The service library's own start, its reading of the Vault
        // definition and its logon lie below the road, but a road that
        // cannot get them fails (the reason is named).
        try {
            m_supplier->StartInfrastructure();
            m_supplier->LoadVault(CQZGUnixFSFileName((m_folder + "/Vault.ini").c_str()),
                                  CKWDKeyward::KEYWARD_VAULT_NAME);
        } catch (CQZGException const& e) {
            FAIL() << "the service library cannot start or define the Vault: " << e.GetMessage();
        }
        if (vaultPaused) {
            ASSERT_TRUE(m_vault->Pause());
        }
        m_supplier->OpenMainSession();
        ASSERT_TRUE(vaultPaused || m_supplier->WasFirstLogonSuccessful())
            << "the service library cannot log the provider user on: " << ConsoleText();
    }
    // The daemon's stop of the provider's part.
    void StopProvider() {
        if (m_supplier == nullptr)
            return;
        m_supplier->DeleteMainSession();
        m_supplier->TerminateInfrastructure();
        CQZProviderSessionSupplier::SetInstance(nullptr);
        m_supplier.reset();
    }

    // The parameter files as the daemon's start loads them: the engine
    // configuration, installed as the configuration's daemon services, takes
    // its Vault sessions from the supplier; the download folder, the local
    // parameters folder and the configuration folder are the daemon's own.
    void LoadParameterFiles() {
        for (char const* name : {"temp", "local", "conf"}) {
            std::filesystem::create_directories(Path(name));
            ::chmod(Path(name).c_str(), 0700);
        }
        m_configuration = std::make_unique<CKWDEngineConfiguration>(m_supplier->GetConfSessions());
        QZEngineDaemonServices::Install(m_configuration.get());
        m_configuration->BuildDescriptors();
        m_configuration->SetSources(
            Stringic(TestVault::kParmsSafe), Stringic("Root"), Stringic(TestVault::kMainParmsFile),
            CQZGUnixFSFileName(Path("temp").c_str()), CQZGUnixFSFileName(Path("conf").c_str()),
            CQZGUnixFSFileName(Path("local").c_str()),
            m_supplier->GetUserIdFromCredFile(CQZGUnixFSFileName(Path("Prov1.cred").c_str())));
        m_configuration->LoadParameters(true);
    }
    std::string Path(char const* name) const { return m_folder + "/" + name; }
    std::string MainParms() const {
        return "[Main]\nProviderCacheFolder=" + m_folder +
               "\n[Cache]\nCacheLevel=Memory\n[TCP]\nPort=18923\n";
    }
    static constexpr char kProviderParms[] = "[TCP]\nTcpTimeout=20\n";

    // The keywords of the fetches of files of the parameters Safe, in order.
    std::vector<std::map<std::string, std::string>> ParameterFetches() const {
        std::vector<std::map<std::string, std::string>> fetches;
        for (TestVaultLogLine const& line : m_vault->Log("request")) {
            std::map<std::string, std::string> keywords;
            for (TestVaultKeyword const& keyword : line.keywords)
                keywords[keyword.name] = keyword.value;
            if (keywords["ServiceName"] == "GetFile" &&
                keywords["SafeName"] == TestVault::kParmsSafe)
                fetches.push_back(keywords);
        }
        return fetches;
    }

    std::string ConsoleText() const {
        std::string text;
        for (EngineLogCapture::Line const& line : m_log.Taken())
            if ((line.mask & 1) != 0)
                text += line.text + " ";
        return text;
    }
    void TearDown() override {
        if (m_vault != nullptr)
            m_vault->Resume();
        StopProvider();
        if (m_configuration != nullptr) {
            // The process-wide configuration keeps no session supplier that is gone.
            QZEngineDaemonServices::Install(nullptr);
            QZEngineConfigurationManager::GetInstance()->Initialize(
                nullptr, Stringic(""), Stringic(""), MuscleString(""), Stringic(""), Stringic(""),
                Stringic(""), Stringic(""));
        }
        m_vault.reset();
        std::error_code ignored;
        if (!m_folder.empty())
            std::filesystem::remove_all(m_folder, ignored);
    }

    static void WriteCredFile(std::string const& path, char const* user, char const* password) {
        CQZGCredFileFactory factory;
        CQZGCredFile* made = nullptr;
        ASSERT_EQ(0, factory.CredFileFromFactory(CQZGUnixFSFileName(path.c_str()),
                                                 EQZGCredFileTypes::ePassword, 2, made));
        std::unique_ptr<CQZGCredFile> const file(made);
        auto& credentials = dynamic_cast<CQZGCredFilePassword&>(*made);
        ASSERT_EQ(0, credentials.SetUserName(CQZGI18NString(I18N_ENCODING_UTF8, user)));
        CQZGI18NDestructibleString secret;
        secret.SetUTF8(password, -2);
        ASSERT_EQ(0, credentials.SetPassword(secret));
        ASSERT_EQ(0, made->Serialize());
    }

    template <class E>
    static std::string Refused(std::function<void()> const& call) {
        try {
            call();
        } catch (E const& e) {
            std::string const& text = e.GetMessage();
            std::size_t const code = text.find_first_of("0123456789");
            return code == std::string::npos ? text : text.substr(code);
        }
        return "accepted";
    }

    std::unique_ptr<CKWDOMObjectPass> Read(char const* query, Stringic* location = nullptr) {
        CKWDVaultHandler handler;
        std::unique_ptr<CKWDOMObjectApp> const app(handler.GetAppFromVault(
            Stringic(""), CKWDOMObjectApp::AUTH_APP_ID, Stringic(""), Stringic("App1")));
        Stringic unused;
        return std::unique_ptr<CKWDOMObjectPass>(
            handler.GetPassFromVault(CKWDPasswordQuery(Stringic(query), 1), Stringic(""), app.get(),
                                     location != nullptr ? *location : unused));
    }

    // Count the lines of the service library (trace) that hold `text`.
    std::size_t LibraryLines(std::string const& text) const {
        std::size_t count = 0;
        for (std::string const& line : m_library.Lines())
            count += line.find(text) != std::string::npos ? 1 : 0;
        return count;
    }

    EngineLogCapture m_log;
    ErrorLogCapture m_library{8};
    std::string m_folder;
    std::unique_ptr<TestVault> m_vault;
    std::unique_ptr<CQZProviderSessionSupplier> m_supplier;
    bool m_parameterFiles = false;  // the Vault holds the parameter files
    std::unique_ptr<CKWDEngineConfiguration> m_configuration;
};

TEST_F(ProviderVaultRoad, TheMainSessionIsTheProviderUsersAndItsTypeIsRead) {
    START(33);
    EXPECT_TRUE(m_supplier->WasFirstLogonSuccessful());
    ASSERT_NE(nullptr, m_supplier->GetMainSession());
    EXPECT_TRUE(m_supplier->IsSessionLoggedOn(m_supplier->GetMainSession()));
    EXPECT_STREQ("Prov1", m_supplier->GetUserIdFromCredFile(CQZGUnixFSFileName("")).Cstr());
    // One master of the provider user, and the main session its duplicate.
    EXPECT_EQ(1u,
              LibraryLines("Creating master session and adding it to map. Vault=[KeywardVault], "
                           "CredFile=[" +
                           m_folder + "/Prov1.cred], User=[Prov1]."));
    EXPECT_EQ(1u, LibraryLines("Duplicated session was created. Vault=[KeywardVault]"));
    EXPECT_EQ(CKWDKeyward::PROVIDER_TYPE_ZEL, m_supplier->RetrieveProviderUserType());
    EXPECT_STREQ("33", CKWDConfigurationManager::GetInstance()
                           ->GetGlobalVariable(MuscleString("ProviderUserType"))
                           .Cstr());
    // Prov1 is the one provider among the Vault's users.
    EXPECT_EQ(1, m_supplier->GetInstalledProvidersCount(true));
    EXPECT_EQ(1u, m_log
                      .With("288I Total number of installed providers on the Vault is [1]. "
                            "(Initialized from Vault.)")
                      .size());
    EXPECT_STREQ("127.0.0.1", m_supplier->GetVaultActiveAddress().Cstr());
}

TEST_F(ProviderVaultRoad, AUserOfAnotherTypeIsNoProvider) {
    START(1);
    EXPECT_EQ("127E The User Type of the provider user is not a valid user type",
              Refused<CKWDKeywardWrongUserTypeException>(
                  [&] { m_supplier->RetrieveProviderUserType(); }));
}

TEST_F(ProviderVaultRoad, TheHandlerAnswersTheApplicationWithItsPassword) {
    START(33);
    CKWDVaultHandler check;
    check.VerifyApplicationUserCanLogon(MuscleString("App1"));
    Stringic location;
    std::unique_ptr<CKWDOMObjectPass> const pass = Read("Safe=S1;Folder=Root;Object=o1", &location);
    EXPECT_STREQ("Safe=S1;Folder=Root;Object=o1", location.Cstr());
    EXPECT_EQ("S3cr3t", std::string(pass->GetPassword().Cstr()));
    EXPECT_EQ("S1", pass->GetSafe());
    EXPECT_EQ("Root", pass->GetFolder());
    EXPECT_EQ("o1", pass->GetName());
    EXPECT_EQ(1700000000, pass->GetModifyDate());
    QZOMStringMap const& properties = pass->GetProperties();
    ASSERT_EQ(1u, properties.count(Stringic("UserName")));
    EXPECT_STREQ("dbuser", properties.at(Stringic("username")).Cstr());
    EXPECT_STREQ("db1", properties.at(Stringic("Address")).Cstr());
    // The reason of a request without one.
    bool reasonSent = false;
    for (TestVaultLogLine const& line : m_vault->Log("request"))
        for (TestVaultKeyword const& keyword : line.keywords)
            reasonSent = reasonSent || keyword.value == "ZEL password request";
    EXPECT_TRUE(reasonSent);

    // The application is the user who bears the name, not App10.
    CKWDVaultHandler handler;
    std::unique_ptr<CKWDOMObjectApp> const app(handler.GetAppFromVault(
        Stringic(""), CKWDOMObjectApp::AUTH_APP_ID, Stringic(""), Stringic("app1")));
    EXPECT_EQ("<AppMeta><ZEL><AuthReq/></ZEL></AppMeta>", app->GetAuthRequire());
    EXPECT_EQ("app1", app->GetName());
    EXPECT_EQ(CKWDOMObjectApp::AUTH_APP_ID, app->GetAuthType());
    EXPECT_FALSE(app->IsProxyApp());
    EXPECT_FALSE(app->IsWebserviceApp());
    EXPECT_EQ("The user doesn't exist.", Refused<CKWDKeywardProblemWithApplicationUser>([&] {
                  handler.GetAppFromVault(Stringic(""), 4, Stringic(""), Stringic("App*"));
              }));
}

TEST_F(ProviderVaultRoad, QueriesThatFindNothingOrTwoObjectsAreRefused) {
    START(33);
    EXPECT_EQ(
        "004E Password object matching query [Safe=S1;Object=missing] was not found (Diagnostic "
        "Info: 5). Please check that there is a password object that answers your query in the "
        "Vault and that both the Provider and the application user have the appropriate "
        "permissions needed in order to use the password.",
        Refused<CKWDKeywardPasswordNotFoundException>([&] { Read("Safe=S1;Object=missing"); }));
    EXPECT_EQ(
        "227E Too many password objects matching query [Safe=S1;Role=shared] were found: "
        "(Safe=S1;Folder=Root;Object=twin1 and Safe=S1;Folder=Root;Object=twin2) (Diagnostic "
        "Info: 41)",
        Refused<CKWDKeywardTooManyPasswordsException>([&] { Read("Safe=S1;Role=shared"); }));
    // A read that names no application is refused before the Vault is asked.
    CKWDVaultHandler handler;
    Stringic location;
    EXPECT_NE("accepted", Refused<CKWDKeywardInvalidParameter>([&] {
                  handler.GetPassFromVault(CKWDPasswordQuery(Stringic("Safe=S1;Object=o1"), 1),
                                           Stringic(""), nullptr, location);
              }));
    EXPECT_EQ(0u, location.Length());
}

TEST_F(ProviderVaultRoad, VaultRefusalsBecomeTheHandlersMessages) {
    START(33);
    enum EStep { kCanLogon, kApplication, kRead };
    struct Case {
        char const* service;
        char const* text;  // the Vault's error
        EStep step;
        char const* message;     // the start of the raised text
        char const* diagnostic;  // a part of it
    } const cases[] = {
        {"CanUserLogonServ", "OWBTS978E No such user", kCanLogon,
         "093E The user Prov1 failed to get details for user App1 (Error: ", "OWBTS978E"},
        {"CanUserLogonServ", "OWBTS008E User is suspended", kCanLogon,
         "008E Problem occurred while trying to use user in the Vault", "Diagnostic Info: 6)"},
        {"CanUserLogonServ", "OWBTS501E Something else", kCanLogon,
         "007E Connection to the Vault has failed", "Diagnostic Info: 11)"},
        {"FindUserServ", "OWBTS013E Bad user pattern", kApplication,
         "093E The user Prov1 failed to get details for user App1", "OWBTS013E"},
        // A question whose answer never arrived whole is no missing user.
        {"FindUserServ", "OWBCM027S Communication error.", kApplication,
         "007E Connection to the Vault has failed", "Diagnostic Info: 6)"},
        {"FindFilesServ", "OWBTS501E Search refused", kRead,
         "004E Password object matching query [Safe=S1;Folder=Root;Object=o1] was not found",
         "Diagnostic Info: 9)"},
        // A search whose answer never arrived whole is no missing object.
        {"FindFilesServ", "OWBCM027S Communication error.", kRead,
         "007E Connection to the Vault has failed", "Diagnostic Info: 9)"},
        {"UserSafesListServ", "OWBTS014E Bad Safe pattern", kRead,
         "249E Failed to get application's valid passwords list", "Diagnostic Info: 10)"},
        {"GetFile", "OWBTS020E Object not found", kRead,
         "004E Password object matching query [Safe=S1;Folder=Root;Object=o1] was not found",
         "Diagnostic Info: 4)"},
        {"GetFile", "OWBTS501E Fetch refused", kRead,
         "055E Vault transaction has failed during Password Retrieval", "Diagnostic Info: 4)"},
        // A read whose content never arrived whole, or whose transfer broke,
        // is no refusal of the object or the application.
        {"GetFile", "OWBCM027S Communication error.", kRead,
         "007E Connection to the Vault has failed", "Diagnostic Info: 4)"},
        {"GetFile", "OWBPE266E No data connection for the transfer.", kRead,
         "007E Connection to the Vault has failed", "Diagnostic Info: 4)"},
    };
    for (Case const& c : cases) {
        ASSERT_EQ("ok", m_vault->Control(std::string("fault Kind=Rc Service=") + c.service +
                                         " Text=" + c.text));
        std::string const text = Refused<CQZGException>([&] {
            if (c.step == kCanLogon) {
                CKWDVaultHandler().VerifyApplicationUserCanLogon(MuscleString("App1"));
            } else if (c.step == kApplication) {
                std::unique_ptr<CKWDOMObjectApp>(CKWDVaultHandler().GetAppFromVault(
                    Stringic(""), 4, Stringic(""), Stringic("App1")));
            } else {
                Read("Safe=S1;Folder=Root;Object=o1");
            }
        });
        EXPECT_EQ(0u, text.rfind(c.message, 0)) << c.service << ": " << text;
        EXPECT_NE(std::string::npos, text.find(c.diagnostic)) << c.service << ": " << text;
        if (c.step == kCanLogon) {
            EXPECT_EQ(0u, g_ThreadError.GetRef().GetErrorsStackSize()) << c.service;
        }
        m_vault->Control("clear");
    }
    // A fetch that fails keeps the location found before it.
    ASSERT_EQ("ok", m_vault->Control("fault Kind=Rc Service=GetFile Text=OWBTS501E refused"));
    Stringic location;
    EXPECT_NE("accepted",
              Refused<CQZGException>([&] { Read("Safe=S1;Folder=Root;Object=o1", &location); }));
    EXPECT_STREQ("Safe=S1;Folder=Root;Object=o1", location.Cstr());
    EXPECT_EQ(1u, m_log.With("019I Password was not found in the Vault").size());
}

TEST_F(ProviderVaultRoad, APausedVaultIsAvoidedUntilItAnswersAgain) {
    START(33);
    ASSERT_TRUE(m_vault->Pause());
    EXPECT_NE("accepted", Refused<CQZGException>([&] { Read("Safe=S1;Folder=Root;Object=o1"); }));
    EXPECT_EQ(1u, m_log
                      .With("289E Connection to the Vault has failed. Further attempts to "
                            "connect to the Vault will be avoided for [1] minutes.")
                      .size());
    // No count of providers is kept yet: the interval is drawn for one.
    EXPECT_EQ(1u, m_log
                      .With("192E Failed to retrieve the [Number of Installed providers] from "
                            "cache")
                      .size());
    EXPECT_FALSE(m_supplier->IsVaultConnected());
    EXPECT_EQ(
        "291E Communication error occurred less than [60] seconds ago. Avoiding approach "
        "to the Vault.",
        Refused<CKWDKeywardErrorConnectionToVaultException>(
            [&] { Read("Safe=S1;Folder=Root;Object=o1"); }));
    ASSERT_TRUE(m_vault->Resume());
    g_clockShiftUs = 61LL * 1000000;
    std::unique_ptr<CKWDOMObjectPass> const pass = Read("Safe=S1;Folder=Root;Object=o1");
    EXPECT_EQ("S3cr3t", std::string(pass->GetPassword().Cstr()));
    EXPECT_TRUE(m_supplier->IsVaultConnected());
    EXPECT_EQ(1u, m_log.With("097I Connection to the Vault has been restored").size());
}

TEST_F(ProviderVaultRoad, TheParameterFilesComeFromTheVaultIntoTheLocalFolder) {
    m_parameterFiles = true;
    START(33);
    mode_t const umask = ::umask(022);
    LoadParameterFiles();
    ::umask(umask);
    EXPECT_TRUE(QZEngineConfigurationManager::GetInstance()->IsMainParmsFileFromVault());
    // The provider's own file first, both fetched whatever the Vault's copy
    // and without a lock.
    std::vector<std::map<std::string, std::string>> const fetches = ParameterFetches();
    ASSERT_EQ(2u, fetches.size());
    std::string const names[] = {std::string("Root\\") + TestVault::kProviderParmsFile,
                                 std::string("Root\\") + TestVault::kMainParmsFile};
    for (std::size_t i = 0; i < fetches.size(); ++i) {
        std::map<std::string, std::string> keywords = fetches[i];
        EXPECT_EQ(names[i], keywords["FileName"]);
        EXPECT_EQ("Y", keywords["ForceFetch"]) << names[i];
        EXPECT_EQ("N", keywords["LockOnFetch"]) << names[i];
    }
    struct LocalCopy {
        char const* name;
        std::string content;
    } const copies[] = {{TestVault::kMainParmsFile, MainParms()},
                        {TestVault::kProviderParmsFile, kProviderParms}};
    for (LocalCopy const& copy : copies) {
        std::string const path = Path("local") + "/" + copy.name;
        struct stat status {};
        ASSERT_EQ(0, ::stat(path.c_str(), &status)) << path;
        EXPECT_EQ(0640u, status.st_mode & 07777) << path;
        std::ifstream in(path);
        EXPECT_EQ(copy.content, std::string(std::istreambuf_iterator<char>(in), {})) << path;
    }
    EXPECT_TRUE(std::filesystem::is_empty(Path("temp")));
    EXPECT_EQ(0u, m_log.With("060W").size());

    // The provider user's type and the count of providers go into the
    // configuration cache: a header, the global data and the digest.
    EXPECT_EQ(CKWDKeyward::PROVIDER_TYPE_ZEL, m_supplier->RetrieveProviderUserType());
    EXPECT_EQ(1, m_supplier->GetInstalledProvidersCount(true));
    std::string const cache = Path("configuration_cache.dat");
    struct stat status {};
    ASSERT_EQ(0, ::stat(cache.c_str(), &status));
    EXPECT_EQ(0600u, status.st_mode & 07777);
    std::ifstream in(cache);
    std::string const bytes(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(3, std::count(bytes.begin(), bytes.end(), '\n')) << bytes;
}

TEST_F(ProviderVaultRoad, AStartWithThePausedVaultWorksFromTheLocalCopies) {
    m_parameterFiles = true;
    START(33);
    LoadParameterFiles();
    ASSERT_TRUE(QZEngineConfigurationManager::GetInstance()->IsMainParmsFileFromVault());
    ASSERT_EQ(CKWDKeyward::PROVIDER_TYPE_ZEL, m_supplier->RetrieveProviderUserType());
    ASSERT_EQ(1, m_supplier->GetInstalledProvidersCount(true));
    StopProvider();

    StartProvider(true);
    if (HasFatalFailure() || IsSkipped())
        return;
    EXPECT_FALSE(m_supplier->WasFirstLogonSuccessful());
    LoadParameterFiles();
    EXPECT_FALSE(QZEngineConfigurationManager::GetInstance()->IsMainParmsFileFromVault());
    std::string const fallBack =
        "060W Main parameters file could not be retrieved from Vault. The " +
        CKWDKeyward::GetEngineName() + " is using the parameters file from the file system (" +
        Path("local") + "/" + TestVault::kMainParmsFile + ")";
    EXPECT_EQ(1u, m_log.With(fallBack).size());
    // The cache of the last start stands in for the Vault.
    EXPECT_EQ(CKWDKeyward::PROVIDER_TYPE_ZEL, m_supplier->RetrieveProviderUserType());
    EXPECT_EQ(1, m_supplier->GetInstalledProvidersCount(true));
    // What the daemon's 323I line reports: the first logon failed, nothing
    // unrecoverable, the Vault avoided for one minute.
    EXPECT_FALSE(m_supplier->IsUnrecoverableErrorReported());
    EXPECT_EQ(60, m_supplier->ComputeVaultAccessTiming());

    // Without a local copy the start ends there.
    ASSERT_TRUE(std::filesystem::remove(Path("local") + "/" + TestVault::kMainParmsFile));
    EXPECT_EQ(
        "047E Failed to get main parameters file. File could not be retrieved from the Vault "
        "and does not exist on the file system from previous usages",
        Refused<CKWDKeywardInitializationErrorException>(
            [&] { m_configuration->LoadParameters(true); }));
    EXPECT_EQ(1u, m_log.With("060W").size());
}

}  // namespace
