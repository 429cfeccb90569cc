// The provider's Vault access against a real test Vault: the session
// supplier starts the service library, loads "KeywardVault" from a Vault
// definition file, opens the main session from Prov1's credential file
// (written by the credential-file classes) and reads the provider user's
// type; the Vault handler answers App1's queries; a paused Vault is avoided
// and found again. The configuration's part of a start: the parameter files
// fetched through the supplier's sessions into the local parameters folder,
// the configuration cache written, and a later start with the Vault paused
// working from the local copies (or stopped when there are none). Audit
// records written through the provider's sessions, as the Vault logs them.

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
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessages.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/tests/ErrorLogCapture.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NDestructibleString.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/SQZGI18NGlobal.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCredFileFactory.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCredFilePassword.h"
#include "Nimbet/NimbetGenericPrivate/EQZGEnumMap.h"
#include "QZProviderEngine/CKWDAuditSvc.h"
#include "QZProviderEngine/CKWDConfigurationManager.h"
#include "QZProviderEngine/CKWDEngineConfiguration.h"
#include "QZProviderEngine/CKWDExceptions.h"
#include "QZProviderEngine/CKWDKeyward.h"
#include "QZProviderEngine/CQZProviderSessionSupplier.h"
#include "QZProviderEngine/QZEngineConfigurationManager.h"
#include "QZProviderEngine/QZEngineDaemonServices.h"
#include "QZProviderEngine/tests/EngineLogCapture.h"
#include "VaultAnswerKit.h"
#include "testvault/TestVaultFixture.h"

namespace {

// The supplier's clock: the system's, moved by the test.
std::int64_t g_clockShiftUs = 0;
// The time is in microseconds. A test moves it through the global shift, since the function takes
// no argument, and so passes the minute of an avoided Vault without waiting for it.
std::int64_t ShiftedClock() {
    CQZGTimeStamp now;
    now.Now();
    return now.uSeconds() + g_clockShiftUs;
}
// Stands in for the supplier's draw. With 0 the time for which a failed Vault is avoided is the
// same in each run: the tests below expect 1 minute, or 60 seconds.
int FirstMinute() {
    return 0;
}

// App10 begins with the name App1 and has other metadata, so a search that took the wrong user
// would show. The twins share Role=shared, for a query that finds two objects. Prov1's password
// must stay the one that StartVault writes into the credential file.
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

// Start runs StartVault and then StartProvider. They are apart so that a test can stop the
// provider and start it again over the same folder and the same Vault, as a daemon does that finds
// the files of its last run. The process-wide instances set here are taken back by StopProvider
// and TearDown.
class ProviderVaultRoad : public ::testing::Test {
protected:
    // The credential file is written before the service library starts.
    static void SetUpTestSuite() {
        // WriteCredFile builds strings of the I18N library before StartInfrastructure has run, so
        // their code page has to be set here, once for all tests of the suite.
        SQZGI18NGlobal settings;
        settings.m_strCodepageName = "UTF-8";
        CQZGI18NString::Init(settings);
    }
    void Start(int providerType) {
        // An ASSERT inside a helper returns from that helper alone. The check after this call
        // keeps the provider from being started against a Vault that is not there.
        StartVault(providerType);
        if (HasFatalFailure())
            return;
        StartProvider(false);
    }
    // The Vault (with the parameter files when asked), its definition file
    // and Prov1's credential file.
    void StartVault(int providerType) {
        // mkdtemp writes the final name into its argument, which is why this is an array and not a
        // pointer to a literal. The name is kept at once, so TearDown removes the folder even when
        // a later step fails.
        char folder[] = "/tmp/vaultroad_XXXXXX";
        ASSERT_NE(nullptr, ::mkdtemp(folder));
        m_folder = folder;
        m_vault = std::make_unique<TestVault>(Seed(providerType));
        // The files go in before the Vault is started. MainParms names m_folder, so the folder
        // must exist by now, and a test that wants the files has to set the flag before START.
        if (m_parameterFiles) {
            std::string const provider = kProviderParms;
            m_vault->AddParameterFiles("Prov1", MainParms(), &provider);
        }
        std::string error;
        // The port is asked of the Vault after this start, so the definition file is written below
        // it. The unnamed stream is closed at the end of its statement, which puts the file on
        // disk before the provider reads it.
        ASSERT_TRUE(m_vault->Start(&error)) << error;
        std::ofstream(m_folder + "/Vault.ini")
            << "Vault=KeywardVault\nAddress=127.0.0.1\nPort=" << m_vault->Port() << "\n";
        // The name and the password are those of Prov1 in Seed. An ASSERT that fails in there does
        // not end this method, and Start sees it afterwards.
        WriteCredFile(m_folder + "/Prov1.cred", "Prov1", "Prov1Pass");
    }
    // The provider's part of a start, as the daemon makes it: the
    // configuration cache, the service library, the Vault definition and the
    // main session. With `vaultPaused` the Vault is paused before the main
    // session is opened.
    void StartProvider(bool vaultPaused) {
        // The cache file lies in the test's own folder. A second StartProvider of the same test
        // therefore finds the values that the first one left.
        CKWDConfigurationManager::GetInstance()->InitConfigurationCache(
            CQZGUnixFSFileName(m_folder.c_str()));

        m_supplier = std::make_unique<CQZProviderSessionSupplier>();
        // The process-wide instance is a plain pointer to an object the fixture owns, so
        // StopProvider has to clear it before the supplier is destroyed.
        CQZProviderSessionSupplier::SetInstance(m_supplier.get());
        CQZProviderSessionSupplier::SSettings settings;
        settings.credFile = CQZGUnixFSFileName((m_folder + "/Prov1.cred").c_str());
        settings.logsFolder = CQZGUnixFSFileName(m_folder.c_str());
        settings.tempFolder = CQZGUnixFSFileName(m_folder.c_str());
        m_supplier->Configure(settings);
        // The shift is a global that outlives a test. It goes back to 0 here, so a test that moved
        // the clock does not change the time of the next one.
        g_clockShiftUs = 0;
        // The clock and the draw are in place before the first approach to the Vault, so the
        // failure of a paused start is already timed by them.
        m_supplier->SetClock(&ShiftedClock);
        m_supplier->SetDraw(&FirstMinute);
        // The service library's own start, its reading of the Vault
        // definition and its logon lie below the road, but a road that
        // cannot get them fails (the reason is named).
        try {
            // An exception becomes a fatal failure with the library's own text. START then ends
            // the test, in place of a bare exception that does not say which part of the start was
            // at fault.
            m_supplier->StartInfrastructure();
            m_supplier->LoadVault(CQZGUnixFSFileName((m_folder + "/Vault.ini").c_str()),
                                  CKWDKeyward::KEYWARD_VAULT_NAME);
        } catch (CQZGException const& e) {
            FAIL() << "the service library cannot start or define the Vault: " << e.GetMessage();
        }
        // The pause comes after the library has started and the Vault is defined, so those steps
        // work as usual and the logon is the first thing to fail.
        if (vaultPaused) {
            ASSERT_TRUE(m_vault->Pause());
        }
        // This call returns nothing, so success is asked for separately. With a paused Vault the
        // first logon is expected to fail and the start still counts as done, as the provider goes
        // on from its local files.
        m_supplier->OpenMainSession();
        ASSERT_TRUE(vaultPaused || m_supplier->WasFirstLogonSuccessful())
            << "the service library cannot log the provider user on: " << ConsoleText();
    }
    // The daemon's stop of the provider's part.
    void StopProvider() {
        // The supplier is null when the start ended early or when the test has stopped the
        // provider itself, since TearDown calls this method once more.
        if (m_supplier == nullptr)
            return;
        // The order matters: the session goes while the library is still running, then the library
        // ends, then the global pointer is cleared, and the object behind it is destroyed last.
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
        // A test may call this twice, and folders that exist are left as they are. The mode is set
        // by chmod because the one given at creation would depend on the umask.
        for (char const* name : {"temp", "local", "conf"}) {
            std::filesystem::create_directories(Path(name));
            ::chmod(Path(name).c_str(), 0700);
        }
        // The configuration takes its sessions from the present supplier, so it is made anew on
        // each call: after StopProvider and StartProvider the earlier one would refer to a
        // supplier that is gone.
        m_configuration = std::make_unique<CKWDEngineConfiguration>(m_supplier->GetConfSessions());
        QZEngineDaemonServices::Install(m_configuration.get());
        // The descriptors and the sources have to be in place before LoadParameters reads
        // anything. The user id comes from the credential file and must be Prov1, under whose name
        // AddParameterFiles put the files.
        m_configuration->BuildDescriptors();
        m_configuration->SetSources(
            Stringic(TestVault::kParmsSafe), Stringic("Root"), Stringic(TestVault::kMainParmsFile),
            CQZGUnixFSFileName(Path("temp").c_str()), CQZGUnixFSFileName(Path("conf").c_str()),
            CQZGUnixFSFileName(Path("local").c_str()),
            m_supplier->GetUserIdFromCredFile(CQZGUnixFSFileName(Path("Prov1.cred").c_str())));
        m_configuration->LoadParameters(true);
    }
    std::string Path(char const* name) const { return m_folder + "/" + name; }
    // The text depends on the folder, so it can be used once StartVault has made it. A test
    // compares the local copy with it byte for byte, and it must come out the same on each call.
    std::string MainParms() const {
        return "[Main]\nProviderCacheFolder=" + m_folder +
               "\n[Cache]\nCacheLevel=Memory\n[TCP]\nPort=18923\n";
    }
    // Given to the Vault as the provider's own file and later compared with the local copy, so a
    // change here needs no change in the test.
    static constexpr char kProviderParms[] = "[TCP]\nTcpTimeout=20\n";

    // The keywords of the fetches of files of the parameters Safe, in order.
    std::vector<std::map<std::string, std::string>> ParameterFetches() const {
        // The Vault's own log is read, so the result shows what arrived there and not what the
        // provider believes it sent. The list follows the order of the log.
        std::vector<std::map<std::string, std::string>> fetches;
        for (TestVaultLogLine const& line : m_vault->Log("request")) {
            std::map<std::string, std::string> keywords;
            for (TestVaultKeyword const& keyword : line.keywords)
                keywords[keyword.name] = keyword.value;
            // The [] operator gives an empty text for a keyword the request did not have, so a
            // request without SafeName simply does not match. The same operator adds the name to
            // the map, which does no harm here.
            if (keywords["ServiceName"] == "GetFile" &&
                keywords["SafeName"] == TestVault::kParmsSafe)
                fetches.push_back(keywords);
        }
        return fetches;
    }

    // Joins the captured lines whose mask has the lowest bit set. StartProvider adds them to its
    // failure message, where they tell why the logon did not succeed.
    std::string ConsoleText() const {
        std::string text;
        for (EngineLogCapture::Line const& line : m_log.Taken())
            if ((line.mask & 1) != 0)
                text += line.text + " ";
        return text;
    }
    // This runs after a failed start too, so each part may be missing. The Vault is resumed first,
    // because StopProvider deletes a session and a paused Vault would not answer it.
    void TearDown() override {
        if (m_vault != nullptr)
            m_vault->Resume();
        StopProvider();
        // Set when the test called LoadParameterFiles. The services and the manager are shared by
        // the whole process, so they are emptied here before the next test runs.
        if (m_configuration != nullptr) {
            // The process-wide configuration keeps no session supplier that is gone.
            QZEngineDaemonServices::Install(nullptr);
            QZEngineConfigurationManager::GetInstance()->Initialize(
                nullptr, Stringic(""), Stringic(""), MuscleString(""), Stringic(""), Stringic(""),
                Stringic(""), Stringic(""));
        }
        // The Vault goes after its last client has been stopped. The folder is removed at the end,
        // and the error_code form is used so that a failure to delete raises nothing out of
        // TearDown.
        m_vault.reset();
        std::error_code ignored;
        if (!m_folder.empty())
            std::filesystem::remove_all(m_folder, ignored);
    }

    // Makes the file with the provider's own classes, so its form is the one the supplier reads at
    // the logon. Each call returns 0 for success.
    static void WriteCredFile(std::string const& path, char const* user, char const* password) {
        CQZGCredFileFactory factory;
        CQZGCredFile* made = nullptr;
        ASSERT_EQ(0, factory.CredFileFromFactory(CQZGUnixFSFileName(path.c_str()),
                                                 EQZGCredFileTypes::ePassword, 2, made));
        // The factory hands back a plain pointer, and from here the unique_ptr frees it on each
        // way out, the ASSERTs below included. The cast to a reference raises when the factory
        // made another kind of file.
        std::unique_ptr<CQZGCredFile> const file(made);
        auto& credentials = dynamic_cast<CQZGCredFilePassword&>(*made);
        ASSERT_EQ(0, credentials.SetUserName(CQZGI18NString(I18N_ENCODING_UTF8, user)));
        CQZGI18NDestructibleString secret;
        secret.SetUTF8(password, -2);
        ASSERT_EQ(0, credentials.SetPassword(secret));
        // Nothing has been asked of the file before this: the user name and the password are set
        // in the object first, and this call writes them out.
        ASSERT_EQ(0, made->Serialize());
    }

    // Goes the whole way of a request: App1 is looked up in the Vault first, and the password is
    // then read for it. Exceptions pass through to the caller, so a test can wrap the call in
    // Refused. Both steps ask the Vault, which is why a fault set for one service can hit either.
    std::unique_ptr<CKWDOMObjectPass> Read(char const* query, Stringic* location = nullptr) {
        CKWDVaultHandler handler;
        std::unique_ptr<CKWDOMObjectApp> const app(handler.GetAppFromVault(
            Stringic(""), CKWDOMObjectApp::AUTH_APP_ID, Stringic(""), Stringic("App1")));
        // The handler writes the location through a reference, so there must be a string for it
        // even when the caller does not want one.
        Stringic unused;
        // The application belongs to this method and is lent for the call. The password comes as a
        // plain pointer and is owned by the caller through the unique_ptr.
        return std::unique_ptr<CKWDOMObjectPass>(
            handler.GetPassFromVault(CKWDPasswordQuery(Stringic(query), 1), Stringic(""), app.get(),
                                     location != nullptr ? *location : unused));
    }

    // Count the lines of the service library (trace) that hold `text`.
    std::size_t LibraryLines(std::string const& text) const {
        // Counts lines, not occurrences: a line that holds the text twice counts once.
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
    // StartVault reads it, so setting it after START has no effect on the files in the Vault.
    bool m_parameterFiles = false;  // the Vault holds the parameter files
    // It stays after StopProvider has destroyed the supplier. TearDown takes it out of the
    // process-wide services, and the fixture frees it afterwards.
    std::unique_ptr<CKWDEngineConfiguration> m_configuration;
};

// The type asked for in START goes into the seed of the Vault, so the 33 found below has made the
// way through the logon, the question for the user's details and the configuration cache.
TEST_F(ProviderVaultRoad, TheMainSessionIsTheProviderUsersAndItsTypeIsRead) {
    START(33);
    EXPECT_TRUE(m_supplier->WasFirstLogonSuccessful());
    ASSERT_NE(nullptr, m_supplier->GetMainSession());
    EXPECT_TRUE(m_supplier->IsSessionLoggedOn(m_supplier->GetMainSession()));
    // An empty file name stands for the credential file given in the settings; the parameter
    // loading passes the name itself and gets the same user.
    EXPECT_STREQ("Prov1", m_supplier->GetUserIdFromCredFile(CQZGUnixFSFileName("")).Cstr());
    // One master of the provider user, and the main session its duplicate.
    EXPECT_EQ(1u,
              LibraryLines("Creating master session and adding it to map. Vault=[KeywardVault], "
                           "CredFile=[" +
                           m_folder + "/Prov1.cred], User=[Prov1]."));
    EXPECT_EQ(1u, LibraryLines("Duplicated session was created. Vault=[KeywardVault]"));
    // The answer is returned and also kept as a global variable, there as the text "33". A start
    // without the Vault reads the type from that place.
    EXPECT_EQ(CKWDKeyward::PROVIDER_TYPE_ZEL, m_supplier->RetrieveProviderUserType());
    EXPECT_STREQ("33", CKWDConfigurationManager::GetInstance()
                           ->GetGlobalVariable(MuscleString("ProviderUserType"))
                           .Cstr());
    // Prov1 is the one provider among the Vault's users.
    EXPECT_EQ(1, m_supplier->GetInstalledProvidersCount(true));
    // The line must appear once and name the Vault as its source. App1 and App10 are of type 1 and
    // are not counted.
    EXPECT_EQ(1u, m_log
                      .With("288I Total number of installed providers on the Vault is [1]. "
                            "(Initialized from Vault.)")
                      .size());
    EXPECT_STREQ("127.0.0.1", m_supplier->GetVaultActiveAddress().Cstr());
}

// The logon itself works for a user of type 1, or START would have ended the test. What is refused
// is the later question for the type.
TEST_F(ProviderVaultRoad, AUserOfAnotherTypeIsNoProvider) {
    START(1);
    // Refused runs the call and gives the text of the exception of the named type, so the whole
    // message can be compared, with the wrong type [1] in it.
    EXPECT_EQ(
        "127E The User Type of the provider user is not a valid user type: it is [1] "
        "(from the Vault). Valid types: 33 (ZEL: serves application passwords), 37 (RUX: "
        "the privileged-command provider, no application passwords), 38 (ZEL and RUX), "
        "72 (GRNPADB: no application passwords)",
        Refused<CKWDKeywardWrongUserTypeException>(
            [&] { m_supplier->RetrieveProviderUserType(); }));
}

// A failure of the question for the provider user's type is a failure
// whatever the sign of its number: an information code (a positive one) is
// no answer to read a type from, as on the request road.
TEST_F(ProviderVaultRoad, AnInformationCodeForTheProviderUsersDetailsIsAFailure) {
    START(33);
    std::int64_t const number = CQZGMessages::GetCode(MuscleString("OWBTS542I"));
    // The test rests on a number above zero. If the message table gave another sign, the fault
    // below would not show the case meant here, so the test stops.
    ASSERT_GT(number, 0);
    // The Vault answers "ok" when it has taken the order. The fault puts this number and text in
    // place of the answer to the UserDetails request.
    ASSERT_EQ("ok",
              m_vault->Control("fault Kind=Rc Service=UserDetails Value=" + std::to_string(number) +
                               " Text=OWBTS542I More details are needed."));
    std::string const text =
        Refused<CKWDKeywardWrongUserTypeException>([&] { m_supplier->RetrieveProviderUserType(); });
    // rfind with position 0 looks at the beginning alone, so the result 0 means that the text
    // starts with these words. The rest of the message holds the Vault's text, which is checked
    // next.
    EXPECT_EQ(0u, text.rfind("164E Failed to query the User Type of the provider's user from "
                             "Vault (Error: ",
                             0))
        << text;
    EXPECT_NE(std::string::npos, text.find("OWBTS542I More details are needed.")) << text;
    // No type of the failed answer is kept for a start without the Vault.
    std::string kept;
    // The variable may not exist at all, and asking for it may raise; kept then stays empty. Both
    // outcomes are right. The value "0" would mean that a type had been read from the failed
    // answer.
    try {
        kept = CKWDConfigurationManager::GetInstance()
                   ->GetGlobalVariable(MuscleString("ProviderUserType"))
                   .Cstr();
    } catch (CQZGException const&) {
    }
    EXPECT_NE("0", kept);
}

TEST_F(ProviderVaultRoad, TheHandlerAnswersTheApplicationWithItsPassword) {
    START(33);
    CKWDVaultHandler check;
    // Returns nothing and raises on refusal, so reaching the next line is the check.
    check.VerifyApplicationUserCanLogon(MuscleString("App1"));
    Stringic location;
    std::unique_ptr<CKWDOMObjectPass> const pass = Read("Safe=S1;Folder=Root;Object=o1", &location);
    EXPECT_STREQ("Safe=S1;Folder=Root;Object=o1", location.Cstr());
    EXPECT_EQ("S3cr3t", std::string(pass->GetPassword().Cstr()));
    EXPECT_EQ("S1", pass->GetSafe());
    EXPECT_EQ("Root", pass->GetFolder());
    EXPECT_EQ("o1", pass->GetName());
    // This is the CreationDate that Seed gives the object; it comes back as the password's modify
    // date.
    EXPECT_EQ(1700000000, pass->GetModifyDate());
    QZOMStringMap const& properties = pass->GetProperties();
    // The count guards the two lookups below, as at() raises for a missing name. The property is
    // found as "UserName" and as "username", since the names are compared without regard to case.
    ASSERT_EQ(1u, properties.count(Stringic("UserName")));
    EXPECT_STREQ("dbuser", properties.at(Stringic("username")).Cstr());
    EXPECT_STREQ("db1", properties.at(Stringic("Address")).Cstr());
    // The reason of a request without one.
    bool reasonSent = false;
    // All requests are searched, since the check is that the text was sent and not which request
    // carried it. The query gave no reason, so the handler had to fill in its own.
    for (TestVaultLogLine const& line : m_vault->Log("request"))
        for (TestVaultKeyword const& keyword : line.keywords)
            reasonSent = reasonSent || keyword.value == "ZEL password request";
    EXPECT_TRUE(reasonSent);

    // The application is the user who bears the name, not App10.
    CKWDVaultHandler handler;
    // The user in the Vault is App1 and the request says app1. The metadata tells which user was
    // taken: App10 would have brought "<other/>". The name stays as the caller wrote it.
    std::unique_ptr<CKWDOMObjectApp> const app(handler.GetAppFromVault(
        Stringic(""), CKWDOMObjectApp::AUTH_APP_ID, Stringic(""), Stringic("app1")));
    EXPECT_EQ("<AppMeta><ZEL><AuthReq/></ZEL></AppMeta>", app->GetAuthRequire());
    EXPECT_EQ("app1", app->GetName());
    EXPECT_EQ(CKWDOMObjectApp::AUTH_APP_ID, app->GetAuthType());
    EXPECT_FALSE(app->IsProxyApp());
    EXPECT_FALSE(app->IsWebserviceApp());
    // An asterisk is part of the name here and not a pattern. Otherwise "App*" would match both
    // App1 and App10.
    EXPECT_EQ("The user doesn't exist.", Refused<CKWDKeywardProblemWithApplicationUser>([&] {
                  handler.GetAppFromVault(Stringic(""), 4, Stringic(""), Stringic("App*"));
              }));
}

// Each message is compared whole, with its query, its locations and its diagnostic number, because
// these are what an operator sees when a request finds nothing or too much.
TEST_F(ProviderVaultRoad, QueriesThatFindNothingOrTwoObjectsAreRefused) {
    START(33);
    EXPECT_EQ(
        "004E Password object matching query [Safe=S1;Object=missing] was not found (Diagnostic "
        "Info: 5). Please check that there is a password object that answers your query in the "
        "Vault and that both the Provider and the application user have the appropriate "
        "permissions needed in order to use the password.",
        Refused<CKWDKeywardPasswordNotFoundException>([&] { Read("Safe=S1;Object=missing"); }));
    // Both twins have Role=shared, so the query does not point to one object. The message names
    // the two locations and no password is returned.
    EXPECT_EQ(
        "227E Too many password objects matching query [Safe=S1;Role=shared] were found: "
        "(Safe=S1;Folder=Root;Object=twin1 and Safe=S1;Folder=Root;Object=twin2) (Diagnostic "
        "Info: 41)",
        Refused<CKWDKeywardTooManyPasswordsException>([&] { Read("Safe=S1;Role=shared"); }));
    // A read that names no application is refused before the Vault is asked.
    CKWDVaultHandler handler;
    Stringic location;
    // Refused gives "accepted" when nothing is raised. So the comparison asks for a refusal of
    // this type and leaves its wording open.
    EXPECT_NE("accepted", Refused<CKWDKeywardInvalidParameter>([&] {
                  handler.GetPassFromVault(CKWDPasswordQuery(Stringic("Safe=S1;Object=o1"), 1),
                                           Stringic(""), nullptr, location);
              }));
    // The location is filled once an object has been found. After a refusal at the start it must
    // still be empty.
    EXPECT_EQ(0u, location.Length());
}

// Each case makes one service of the Vault fail and runs the handler call that uses it. The same
// error can mean different things: OWBTS501E is a lost connection at the logon question, a missing
// password in the search and a failed transaction in the fetch.
TEST_F(ProviderVaultRoad, VaultRefusalsBecomeTheHandlersMessages) {
    START(33);
    // Says which call of the handler a case runs, since the faults belong to three different
    // entries: the logon question, the lookup of the application and the read of a password.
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
        // A fault the Vault did not accept would let the call succeed, and the case would then
        // fail for the wrong reason. So the answer is checked first.
        ASSERT_EQ("ok", m_vault->Control(std::string("fault Kind=Rc Service=") + c.service +
                                         " Text=" + c.text));
        std::string const text = Refused<CQZGException>([&] {
            if (c.step == kCanLogon) {
                CKWDVaultHandler().VerifyApplicationUserCanLogon(MuscleString("App1"));
            } else if (c.step == kApplication) {
                // The returned application is a plain pointer. The unnamed unique_ptr frees it if
                // the call succeeds after all.
                std::unique_ptr<CKWDOMObjectApp>(CKWDVaultHandler().GetAppFromVault(
                    Stringic(""), 4, Stringic(""), Stringic("App1")));
            } else {
                // Read looks the application up before it asks for the password. The faults of
                // this step are set for later services, so the lookup still works.
                Read("Safe=S1;Folder=Root;Object=o1");
            }
        });
        EXPECT_EQ(0u, text.rfind(c.message, 0)) << c.service << ": " << text;
        EXPECT_NE(std::string::npos, text.find(c.diagnostic)) << c.service << ": " << text;
        // The logon question must leave nothing on the error stack of the thread, or a later call
        // on the same thread would find an old error there.
        if (c.step == kCanLogon) {
            EXPECT_EQ(0u, g_ThreadError.GetRef().GetErrorsStackSize()) << c.service;
        }
        // Takes the fault back, so that the next case meets the one it sets itself and no other.
        m_vault->Control("clear");
    }
    // A search or a rights question whose answer arrived but cannot be read
    // (a record cut short, a text longer than its record, a record out of
    // its context) is neither a missing object nor a refusal: a Vault that
    // cannot be read, as one out of reach.
    struct Malformed {
        char const* fault;
        char const* diagnostic;
    } const malformed[] = {
        {"Kind=CutRecords Service=FindFilesServ", "Diagnostic Info: 9)"},
        {"Kind=LyingUnicodeLength Service=FindFilesServ", "Diagnostic Info: 9)"},
        {"Kind=OutOfContext Service=FindFilesServ", "Diagnostic Info: 9)"},
        {"Kind=CutRecords Service=UserSafesListServ", "Diagnostic Info: 10)"},
        {"Kind=OutOfContext Service=UserSafesListServ", "Diagnostic Info: 10)"},
    };
    for (Malformed const& c : malformed) {
        ASSERT_EQ("ok", m_vault->Control(std::string("fault ") + c.fault));
        std::string const text =
            Refused<CQZGException>([&] { Read("Safe=S1;Folder=Root;Object=o1"); });
        // One message for all five, and the one that a Vault out of reach gives too. A 004E here
        // would tell the caller that the object does not exist, which nobody knows.
        EXPECT_EQ(0u, text.rfind("007E Connection to the Vault has failed", 0))
            << c.fault << ": " << text;
        EXPECT_NE(std::string::npos, text.find(c.diagnostic)) << c.fault << ": " << text;
        m_vault->Control("clear");
    }
    // A fetch that fails keeps the location found before it.
    ASSERT_EQ("ok", m_vault->Control("fault Kind=Rc Service=GetFile Text=OWBTS501E refused"));
    Stringic location;
    EXPECT_NE("accepted",
              Refused<CQZGException>([&] { Read("Safe=S1;Folder=Root;Object=o1", &location); }));
    // The search had already succeeded and filled the location when the fetch failed. The caller
    // can thus still say which object was meant.
    EXPECT_STREQ("Safe=S1;Folder=Root;Object=o1", location.Cstr());
    // The capture covers the whole test, so this one line is the sum over all the cases above and
    // the last read.
    EXPECT_EQ(1u, m_log.With("019I Password was not found in the Vault").size());
}

TEST_F(ProviderVaultRoad, APausedVaultIsAvoidedUntilItAnswersAgain) {
    START(33);
    ASSERT_TRUE(m_vault->Pause());
    // The first failed approach. It is the one that starts the avoidance, so the two log lines
    // below and the refusal after them depend on it having run.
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
    // The clock has not moved, so this read falls within the 60 seconds. It is refused with the
    // supplier's own message and not with the 007E text of a failed approach.
    EXPECT_EQ(
        "291E Communication error occurred less than [60] seconds ago. Avoiding approach "
        "to the Vault.",
        Refused<CKWDKeywardErrorConnectionToVaultException>(
            [&] { Read("Safe=S1;Folder=Root;Object=o1"); }));
    ASSERT_TRUE(m_vault->Resume());
    // 61 seconds in microseconds, one second past the 60 of the message above. The Vault was
    // resumed before, so the first approach after the interval finds it.
    g_clockShiftUs = 61LL * 1000000;
    std::unique_ptr<CKWDOMObjectPass> const pass = Read("Safe=S1;Folder=Root;Object=o1");
    EXPECT_EQ("S3cr3t", std::string(pass->GetPassword().Cstr()));
    // The successful read also clears the supplier's state, and the restoration is logged once.
    EXPECT_TRUE(m_supplier->IsVaultConnected());
    EXPECT_EQ(1u, m_log.With("097I Connection to the Vault has been restored").size());
}

TEST_F(ProviderVaultRoad, TheParameterFilesComeFromTheVaultIntoTheLocalFolder) {
    // Must stand before START, which is where the Vault gets its files.
    m_parameterFiles = true;
    START(33);
    // The modes checked below depend on the umask, so it is fixed for the load and put back after
    // it. The variable hides the function of the same name, which is why the calls are written
    // with ::.
    mode_t const umask = ::umask(022);
    LoadParameterFiles();
    ::umask(umask);
    EXPECT_TRUE(QZEngineConfigurationManager::GetInstance()->IsMainParmsFileFromVault());
    // The provider's own file first, both fetched whatever the Vault's copy
    // and without a lock.
    std::vector<std::map<std::string, std::string>> const fetches = ParameterFetches();
    // The loop below uses the index on both lists, so a wrong number of fetches ends the test
    // here.
    ASSERT_EQ(2u, fetches.size());
    // The Vault gets the folder and the file as one name with a backslash between them.
    std::string const names[] = {std::string("Root\\") + TestVault::kProviderParmsFile,
                                 std::string("Root\\") + TestVault::kMainParmsFile};
    for (std::size_t i = 0; i < fetches.size(); ++i) {
        // A copy, because the [] operator may add an entry and cannot be used on the const list.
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
        // The mask takes away the bits of the file type and leaves the permissions. Group members
        // may read the file, and nobody else but the owner may open it.
        EXPECT_EQ(0640u, status.st_mode & 07777) << path;
        std::ifstream in(path);
        EXPECT_EQ(copy.content, std::string(std::istreambuf_iterator<char>(in), {})) << path;
    }
    // The download folder is a stop on the way: after a load nothing may be left in it.
    EXPECT_TRUE(std::filesystem::is_empty(Path("temp")));
    // 060W is the line of the fallback to the local copy, so its absence shows that both files
    // came from the Vault.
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
    // Three line feeds mean three lines, each of them ended. A file cut off in its last line would
    // show two.
    EXPECT_EQ(3, std::count(bytes.begin(), bytes.end(), '\n')) << bytes;
}

TEST_F(ProviderVaultRoad, AStartWithThePausedVaultWorksFromTheLocalCopies) {
    m_parameterFiles = true;
    START(33);
    LoadParameterFiles();
    // The first start has to succeed in full: it leaves the local copies, the type and the count
    // that the second one lives on. ASSERT is used because the rest means nothing without them.
    ASSERT_TRUE(QZEngineConfigurationManager::GetInstance()->IsMainParmsFileFromVault());
    ASSERT_EQ(CKWDKeyward::PROVIDER_TYPE_ZEL, m_supplier->RetrieveProviderUserType());
    ASSERT_EQ(1, m_supplier->GetInstalledProvidersCount(true));
    // The supplier and the library go, while the folder and the Vault stay. StartProvider then
    // pauses the Vault after its definition is loaded.
    StopProvider();

    StartProvider(true);
    if (HasFatalFailure() || IsSkipped())
        return;
    EXPECT_FALSE(m_supplier->WasFirstLogonSuccessful());
    // The same load as before, now with sessions that cannot be had. It must end without an
    // exception, as the files of the first start are in the local folder.
    LoadParameterFiles();
    EXPECT_FALSE(QZEngineConfigurationManager::GetInstance()->IsMainParmsFileFromVault());
    // The message names the full path of the copy in use, so the expected text is put together
    // from this test's folder.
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
    // In seconds: the draw of 0 gives one minute, and the clock has not been moved since the logon
    // failed.
    EXPECT_EQ(60, m_supplier->ComputeVaultAccessTiming());

    // Without a local copy the start ends there.
    ASSERT_TRUE(std::filesystem::remove(Path("local") + "/" + TestVault::kMainParmsFile));
    EXPECT_EQ(
        "047E Failed to get main parameters file. File could not be retrieved from the Vault "
        "and does not exist on the file system from previous usages",
        Refused<CKWDKeywardInitializationErrorException>(
            [&] { m_configuration->LoadParameters(true); }));
    // Still the one line of the load before: a start that has nothing to fall back on must not
    // claim to use a local file.
    EXPECT_EQ(1u, m_log.With("060W").size());
}

// ---- audit records ------------------------------------------------------------

// The keywords of the last record the Vault was asked to write, by name;
// with `before` the service of the request before it.
std::map<std::string, std::string> LastAuditRecord(TestVault& vault,
                                                   std::string* before = nullptr) {
    // Stays empty when no audit record was written, and a lookup in it then gives empty texts.
    std::map<std::string, std::string> keywords;
    std::string previous;
    std::string service;
    for (TestVaultLogLine const& line : vault.Log("request")) {
        // The step comes before the filter, so previous is the service of the request directly
        // before, whatever it was.
        previous = service;
        service = line.Get("service");
        if (service != "WriteAuditLogServ")
            continue;
        // Each further record starts from nothing. Otherwise a keyword that the last one lacks
        // would remain from an earlier one.
        keywords.clear();
        for (TestVaultKeyword const& keyword : line.keywords)
            keywords[keyword.name] = keyword.value;
        if (before != nullptr)
            *before = previous;
    }
    return keywords;
}

// Counts the requests that reached the Vault, which makes 0 the proof that a refusal happened on
// the provider's side.
std::size_t AuditRecords(TestVault& vault) {
    std::size_t count = 0;
    for (TestVaultLogLine const& line : vault.Log("request"))
        count += line.Get("service") == "WriteAuditLogServ" ? 1 : 0;
    return count;
}

// The byte 0x1E, which closes each field of the message data, the last one included. It differs
// from a divider: five fields have five of them.
constexpr char kEnd = '\x1E';

// Adds one session that the records of a test are written through. It is borrowed from the
// supplier and has to go back before the supplier ends.
class AuditRoad : public ProviderVaultRoad {
protected:
    // The session is released first, since the base's TearDown destroys the supplier that lent it.
    // It is null in a test that did not ask for it, or whose start failed.
    void TearDown() override {
        if (m_session != nullptr)
            m_supplier->ReleaseSession(m_session);
        ProviderVaultRoad::TearDown();
    }
    // Taken at the first use and not in a set-up step, because the supplier exists once START has
    // run. Later calls give the same session.
    IQZSessionTransactions* Session() {
        if (m_session == nullptr)
            m_session = m_supplier->GetSession(0, true);
        return m_session;
    }
    // Fixes what the tests do not vary: the object S1, Root, o1, the date 1700000000 and the code
    // 412. The session is a parameter, and not taken from Session(), so that a null one can be
    // passed.
    void Write(std::string const& first, CKWDStringMap const& parameters, std::string const& last,
               IQZSessionTransactions* session) {
        CKWDAuditSvc::WriteAuditLog(session, Stringic(first.c_str()), Stringic("S1"),
                                    Stringic("Root"), Stringic("o1"), parameters, last, 1700000000,
                                    412);
    }
    IQZSessionTransactions* m_session = nullptr;
};

TEST_F(AuditRoad, TheServiceComposesEscapesAndSendsItsRecord) {
    START(33);
    // One ordinary pair, one with the text's own signs in its name and value, and one with a line
    // feed. They show the three treatments: as it is, escaped, replaced.
    CKWDStringMap const parameters{{Stringic("uuid"), Stringic("42-a")},
                                   {Stringic("a=b"), Stringic("x;y")},
                                   {Stringic("Note"), Stringic("two\nlines")}};
    std::string before;
    Write("App1", parameters, "", Session());
    std::map<std::string, std::string> sent = LastAuditRecord(*m_vault, &before);
    // The metadata cache is left out: the Safe is not opened first.
    EXPECT_NE("OpenSafe", before);
    EXPECT_EQ("S1", sent["SafeName"]);
    EXPECT_EQ("Root\\o1", sent["FileName"]);
    EXPECT_EQ("412", sent["SafeLogMsgCode"]);
    EXPECT_EQ("1700000000", sent["LogExternalCreationDate"]);
    // The value of the parameter uuid is also sent as a keyword of its own, besides its place in
    // the message data.
    EXPECT_EQ("42-a", sent["ExternalIdentifier"]);
    EXPECT_EQ("", sent["UserName"]);
    // The pairs are ordered by name without regard to case: a=b, Note, uuid. The = and ; inside a
    // pair get a backslash and the line feed becomes a space. Two field ends stand together at the
    // close because the last field is empty.
    EXPECT_EQ(std::string("App1") + kEnd + "S1" + kEnd + "Root\\o1" + kEnd +
                  "a\\=b=x\\;y;Note=two lines;uuid=42-a;" + kEnd + kEnd,
              sent["SafeLogMsgData"]);
    EXPECT_EQ(0u, m_log.With("176I").size());
}

TEST_F(AuditRoad, ALongRecordIsCutAndKeepsItsFieldEnds) {
    START(33);
    // The fixed part: "App1" 0x1E "S1" 0x1E "Root\o1" 0x1E, the parameter
    // text, 0x1E, the last field, 0x1E.
    std::size_t const fixed = 4 + 1 + 2 + 1 + 7 + 1 + 1 + 1;
    struct Case {
        char const* what;
        CKWDStringMap parameters;
        std::size_t lastLength;
        std::size_t sentLength;
        std::string tail;  // the end of what is sent
        bool reduced;
    };
    std::string const manyParameters(3990, 'p');
    // With 3967 bytes one "l" goes and the field end stays. In the third case the parameters take
    // 3993 bytes, and 18 + 3993 + 3 = 4014. The last field is then dropped whole, and of the
    // parameters 3966 bytes remain, so that both ends still fit.
    Case const cases[] = {
        {"3,984 bytes", {}, 3984 - fixed, 3984, std::string("ll") + kEnd, false},
        {"3,985 bytes", {}, 3985 - fixed, 3984, std::string("ll") + kEnd, true},
        {"a cut inside the parameters",
         {{Stringic("k"), Stringic(manyParameters.c_str())}},
         3,
         3984,
         std::string("pp") + kEnd + kEnd,
         true},
    };
    for (Case const& c : cases) {
        // Counted before the write, so that each case looks at its own log line and not at those
        // of the cases before.
        std::size_t const lines = m_log.With("176I").size();
        Write("App1", c.parameters, std::string(c.lastLength, 'l'), Session());
        std::string const data = LastAuditRecord(*m_vault)["SafeLogMsgData"];
        EXPECT_EQ(c.sentLength, data.size()) << c.what;
        EXPECT_EQ(c.tail, data.substr(data.size() - c.tail.size())) << c.what;
        // However much is cut, a reader must still find five fields, so no end may be lost with
        // the text.
        EXPECT_EQ(5, std::count(data.begin(), data.end(), kEnd)) << c.what;
        EXPECT_EQ(c.reduced ? lines + 1 : lines, m_log.With("176I").size()) << c.what;
    }
    // The length [3985] belongs to the second case alone; the third one reports 4014. Hence one
    // line.
    EXPECT_EQ(1u, m_log
                      .With("176I Audit log record on object [o1] in Safe [S1] has been reduced "
                            "from [3985] to its maximum length [3984] (Message data: [App1")
                      .size());
    // A line feed is sent as a space, after the cut; the 176I line shows it.
    Write("App1", {{Stringic("n"), Stringic("a\nb")}}, std::string(3985 - fixed - 6, 'l'),
          Session());
    // The parameter text "n=a", line feed, "b;" is 6 bytes long, and the last field was made 6
    // shorter to reach 3985 again. One byte is cut from the last field, so the parameters arrive
    // whole.
    std::string const data = LastAuditRecord(*m_vault)["SafeLogMsgData"];
    EXPECT_EQ(3984u, data.size());
    EXPECT_NE(std::string::npos, data.find(std::string(1, kEnd) + "n=a b;" + kEnd));
    // The log has the line feed itself where the Vault got a space, which shows that the message
    // is logged before the replacement.
    EXPECT_EQ(1u, m_log.With(std::string(1, kEnd) + "n=a\nb;" + kEnd).size());
}

TEST_F(AuditRoad, RefusedInputSendsNothing) {
    START(33);
    // The first case has two faults at once, and its message shows that the session is looked at
    // before the fields.
    struct Case {
        char const* what;
        bool nullSession;
        std::string first;
        std::string last;
        CKWDStringMap parameters;
        char const* message;
    };
    Case const cases[] = {
        {"a null session before an empty first field",
         true,
         "",
         "",
         {},
         "174E Failed to write audit log record. Reason: Session was not initialized"},
        {"an empty first field",
         false,
         "",
         "",
         {},
         "175E Failed to write audit log record. Reason: Missing mandatory parameters"},
        {"a field end in the last field",
         false,
         "App1",
         std::string("x") + kEnd + "y",
         {},
         "177E Failed to write audit log record. Reason: the last field holds a record "
         "separator"},
        {"a unit separator in a parameter value",
         false,
         "App1",
         "",
         {{Stringic("k"), Stringic("v\x1F")}},
         "177E Failed to write audit log record. Reason: a parameter value holds a record "
         "separator"},
    };
    // Taken before the loop, so that in the other cases a working session is at hand and the
    // refusal can come from the input alone.
    IQZSessionTransactions* const session = Session();
    for (Case const& c : cases) {
        std::string const text = Refused<CKWDAuditServiceFailedException>(
            [&] { Write(c.first, c.parameters, c.last, c.nullSession ? nullptr : session); });
        EXPECT_EQ(c.message, text) << c.what;
    }
    // The refusals must fall before the Vault is asked. A record written and then reported as
    // failed would leave a false entry.
    EXPECT_EQ(0u, AuditRecords(*m_vault));
}

TEST_F(AuditRoad, AFailedRecordIsLoggedAndRaisedByItsKind) {
    START(33);
    struct Case {
        char const* text;
        // The expected exception is a template argument of Refused and cannot be kept as data, so
        // each case brings a function that names its own type.
        std::function<std::string()> raise;
    };
    // The one call behind all cases. The functions hold it by reference, so it has to be declared
    // before them and live as long as they do.
    auto call = [this]() { Write("App1", {}, "end", Session()); };
    Case const cases[] = {
        {"OWBCM094E The Vault is busy.",
         [&] { return Refused<CKWDKeywardVaultIsBusyException>(call); }},
        {"OWBCM022S The Vault is not reachable.",
         [&] { return Refused<CKWDKeywardErrorConnectionToVaultException>(call); }},
        {"OWBTS501E Refused.", [&] { return Refused<CKWDAuditServiceFailedException>(call); }},
    };
    std::string const logged =
        "178E Failed to write audit log record on object [Root\\o1] in "
        "Safe [S1]. Reason: ";
    for (Case const& c : cases) {
        // Every try of the call fails alike (the server half tries again
        // after a communication error).
        for (int occurrence = 1; occurrence <= 6; ++occurrence)
            ASSERT_EQ("ok", m_vault->Control("fault Kind=Rc Service=WriteAuditLogServ "
                                             "Occurrence=" +
                                             std::to_string(occurrence) + " Text=" + c.text));
        // Taken just before the call, so the difference afterwards is the work of this case.
        std::size_t const before = m_log.With(logged).size();
        std::string const text = c.raise();
        // The raised text begins with 179E and the logged one with 178E. Both carry the Vault's
        // words, while the message data stands in the log line.
        EXPECT_EQ(0u, text.rfind("179E Failed to write audit log record on object [Root\\o1] in "
                                 "Safe [S1]. Reason: ",
                                 0))
            << c.text << ": " << text;
        EXPECT_NE(std::string::npos, text.find(c.text)) << text;
        std::vector<EngineLogCapture::Line> const lines = m_log.With(logged);
        // One line for the failed call, however many tries it took. The check is an ASSERT because
        // back() needs a line to be there.
        ASSERT_EQ(before + 1, lines.size()) << c.text;
        EXPECT_NE(std::string::npos, lines.back().text.find(c.text)) << lines.back().text;
        EXPECT_NE(std::string::npos,
                  lines.back().text.find(std::string("(Message data: [App1") + kEnd))
            << lines.back().text;
        // A call that gave up before its sixth try leaves faults behind, and the next case would
        // meet them.
        m_vault->Control("clear");
    }
}

TEST_F(AuditRoad, AnExternalRecordCarriesItsCodeHostAndReason) {
    START(33);
    // The parameter field of an external record names the machine. The text is asked of the same
    // functions the provider uses, so the test holds on any host.
    std::string const host = std::string("IP:") + CKWDKeyward::GetLocalIPAddress().Cstr() +
                             ";Hostname:" + CKWDKeyward::GetLocalHostname().Cstr() + ";";
    struct Case {
        bool flag;
        char const* reason;
        char const* code;
        std::string data;
    };
    // The flag chooses the code, 319 for true and 320 for false. An empty reason is replaced by
    // the standing text "ZEL password request", and another one is sent as it is, in the last
    // field.
    Case const cases[] = {
        {true, "", "319",
         std::string("App1") + kEnd + "S1" + kEnd + "Root\\o1" + kEnd + host + kEnd +
             "ZEL password request" + kEnd},
        {false, "nightly job", "320",
         std::string("App1") + kEnd + "S1" + kEnd + "Root\\o1" + kEnd + host + kEnd +
             "nightly job" + kEnd},
    };
    for (Case const& c : cases) {
        // No session is passed: the handler gets its own, and takes the Safe, the folder and the
        // object from the location text.
        CKWDVaultHandler().WriteExternalAudit(c.flag, Stringic("App1"),
                                              Stringic("Safe=S1;Folder=Root;Object=o1"),
                                              Stringic(c.reason));
        std::map<std::string, std::string> sent = LastAuditRecord(*m_vault);
        EXPECT_EQ(c.code, sent["SafeLogMsgCode"]) << c.code;
        EXPECT_EQ(c.data, sent["SafeLogMsgData"]) << c.code;
        EXPECT_EQ("S1", sent["SafeName"]);
        EXPECT_EQ("Root\\o1", sent["FileName"]);
        EXPECT_EQ("", sent["UserName"]);
        EXPECT_EQ("0", sent["UserLogMsgCode"]);
    }
    // A long reason: cut to 3,984 bytes that end with a field end.
    std::string const reason(4000, 'r');
    CKWDVaultHandler().WriteExternalAudit(true, Stringic("App1"),
                                          Stringic("Safe=S1;Folder=Root;Object=o1"),
                                          Stringic(reason.c_str()));
    // The reason is the last field, so the cut falls on it: the data ends with one "r" and the
    // field end, and the five ends are all there.
    std::string const data = LastAuditRecord(*m_vault)["SafeLogMsgData"];
    EXPECT_EQ(3984u, data.size());
    EXPECT_EQ(std::string("r") + kEnd, data.substr(data.size() - 2));
    EXPECT_EQ(5, std::count(data.begin(), data.end(), kEnd));
    // A failed external record would be logged and not raised, so the log has to be asked whether
    // the writes above went through.
    EXPECT_EQ(0u, m_log.With("055E").size());
}

TEST_F(AuditRoad, AFailedExternalRecordIsLoggedNotRaised) {
    START(33);
    std::string const head =
        "055E Vault transaction has failed during External audit write (Error:";
    // A Safe the provider user cannot open.
    EXPECT_EQ("accepted", Refused<CQZGException>([] {
                  // Seed has no Safe called Hidden. The call must come back without an exception,
                  // so the result is "accepted" although nothing was written.
                  CKWDVaultHandler().WriteExternalAudit(
                      true, Stringic("App1"), Stringic("Safe=Hidden;Folder=Root;Object=o1"),
                      Stringic(""));
              }));
    std::vector<EngineLogCapture::Line> lines =
        m_log.With(head +
                   "The provider user failed to open the Safe. Make sure the provider user is an "
                   "owner of the Safe with all the necessary authorizations. Diagnostic Info: 7)");
    // The next line reads the first element, so the list must hold one.
    ASSERT_EQ(1u, lines.size());
    // The mask says where a line goes, and this bit has to be set for the failure, as the log is
    // its only trace.
    EXPECT_NE(0u, lines[0].mask & 2);
    // Any other refusal names the Vault's text.
    ASSERT_EQ("ok", m_vault->Control("fault Kind=Rc Service=WriteAuditLogServ Text=OWBTS501E "
                                     "Refused."));
    // This location leaves out the folder and is still taken: the failure comes from the fault set
    // for the write.
    EXPECT_EQ("accepted", Refused<CQZGException>([] {
                  CKWDVaultHandler().WriteExternalAudit(
                      false, Stringic("App1"), Stringic("Safe=S1;Object=o1"), Stringic(""));
              }));
    EXPECT_EQ(1u, m_log.With(head + "OWBTS501E Refused.").size());
    // The number 8 marks a failed write, where the Safe that could not be opened gave 7. So the
    // log tells the two steps apart.
    EXPECT_EQ(1u, m_log.With("Diagnostic Info: 8)").size());
}

// Bad input is raised to the caller, unlike a failure in the Vault, which is logged. The two tests
// together fix that line.
TEST_F(AuditRoad, AnExternalRecordOfBadInputIsRefusedBeforeItIsSent) {
    START(33);
    struct Case {
        char const* appId;
        char const* location;
        char const* message;
    };
    // The first location has no Safe. The two others hide a field end in the name of the
    // application and a separator in that of the object. Their literals are split, because the
    // digit 1 would otherwise be read as part of the hexadecimal escape.
    Case const cases[] = {
        {"App1", "Folder=Root;Object=o1",
         "080E Query [Folder=Root;Object=o1] is not valid "
         "(Diagnostic Info: 9)"},
        {"App\x1E"
         "1",
         "Safe=S1;Object=o1", "Diagnostic Info: 19)"},
        {"App1",
         "Safe=S1;Object=o\x1F"
         "1",
         "Diagnostic Info: 19)"},
    };
    for (Case const& c : cases) {
        std::string const text = Refused<CQZGException>([&] {
            CKWDVaultHandler().WriteExternalAudit(true, Stringic(c.appId), Stringic(c.location),
                                                  Stringic(""));
        });
        // The text is searched anywhere in the message, since two of the cases give just its
        // diagnostic part.
        EXPECT_NE(std::string::npos, text.find(c.message)) << text;
    }
    // Checked once after the loop: none of the three calls may have reached the Vault with a
    // record.
    EXPECT_EQ(0u, AuditRecords(*m_vault));
}

}  // namespace
