// The configuration manager of components: sections given their Vault
// files, one operation that obtains every file once (from the Vault when it
// changed or the cache lacks it, else from the configuration cache),
// extracts and validates the sections and hands them to the components;
// the configuration cache's file; the global variables kept in it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGException.h"
#include "QZCache/CQZCache.h"
#include "QZProviderEngine/CKWDConfigurationManager.h"
#include "QZProviderEngine/CKWDParametersManager.h"
#include "QZProviderEngine/tests/ConfTestKit.h"
#include "QZProviderEngine/tests/ConfigurationStateGuard.h"
#include "QZXML/CQZXMLDomWriter.h"
#include "QZXML/CQZXMLLib.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

CQZXMLLib g_xml(true);

// A component that records the documents it receives, as texts.
class RecordingComponent : public CKWDComponentConfigurationBase {
public:
    RecordingComponent(char const* id, SubscriberCallback subscriber = nullptr)
        : CKWDComponentConfigurationBase(subscriber), m_id(id) {}
    MuscleString const& GetComponentID() override { return m_id; }
    void* GetConfiguration() override { return &received; }
    void LoadConfiguration(CKWDConfSectionDocuments const& documents) override {
        ++loads;
        received.clear();
        CQZXMLDomWriter writer;
        for (auto const& [section, list] : documents) {
            std::string texts;
            for (CQZXMLDomDocument document : list) {
                CQZXMLDomNode root = document.GetRootElement();
                texts += writer.Write(root) + "|";
            }
            received[section.Cstr()] = texts;
        }
    }
    void OnRegister() override { ++registered; }
    void Declare(char const* section, char const* element, char const* schema = "") {
        m_mapSections[section] = CKWDConfSectionDefinition(schema, element);
    }

    std::map<std::string, std::string> received;
    int loads = 0;
    int registered = 0;

private:
    MuscleString m_id;
};

class ComponentConfiguration : public conftest::DaemonFixture {
protected:
    void SetUp() override {
        DaemonFixture::SetUp();
        ASSERT_EQ(::mkdir(Path("tmp").c_str(), 0700), 0);
        ASSERT_EQ(::mkdir(Path("cache").c_str(), 0700), 0);
        CKWDParametersManager::GetInstance()->SetTempFolder(Path("tmp").c_str());
        Start();
    }
    // A daemon start: a new manager over the cache file of the folder.
    void Start() {
        manager = std::make_unique<CKWDConfigurationManager>();
        manager->SetSessionSupplier(&vault);
        manager->InitConfigurationCache(Path("cache").c_str());
    }
    RecordingComponent* Register(char const* id,
                                 RecordingComponent::SubscriberCallback cb = nullptr) {
        auto* const component = new RecordingComponent(id, cb);
        manager->RegisterComponent(id, component);
        return component;
    }
    std::string CacheFile() const { return Path("cache") + "/configuration_cache.dat"; }

    ConfigurationStateGuard const restore;  // the temporary folder set above
    conftest::FakeVault vault;
    std::unique_ptr<CKWDConfigurationManager> manager;
};

TEST(ConfFileSpec, KeyTextAndOrdersIgnoreCase) {
    CKWDConfFileSpec const spec("S", "", "f.xml");
    EXPECT_EQ(std::string(spec.GetKeyText().Cstr()), std::string("S\x1E\x1E"
                                                                 "f.xml"));
    CKWDConfFileSpec a("Safe1", "Cfg", "A.xml"), b("SAFE1", "cfg", "a.XML");
    b.m_LastModificationTime = 9;
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(b < a);
    EXPECT_TRUE(CKWDConfFileSpec("Safe1", "Cfg", "A.xml") <
                CKWDConfFileSpec("Safe2", "Cfg", "A.xml"));
    CKWDConfSectionDefinition const x("X", "Root"), y("x", "ROOT");
    EXPECT_FALSE(x < y);
    EXPECT_FALSE(y < x);
}

TEST_F(ComponentConfiguration, RegistryAndSectionFilesRefuseWhatTheyCannotHold) {
    RecordingComponent* const first = Register("c1");
    EXPECT_EQ(first->registered, 1);
    auto* const second = new RecordingComponent("c1");
    EXPECT_THROW(manager->RegisterComponent("c1", second), CQZGException);
    EXPECT_EQ(second->registered, 0);
    delete second;
    try {
        manager->SetSectionFile("nobody", "s", CKWDConfFileSpec("S", "R", "f.xml"));
        ADD_FAILURE();
    } catch (CQZGException const& e) {
        EXPECT_THAT(
            e.GetMessage(),
            HasSubstr("152E Could not find the specified component configuration (id: nobody)"));
    }
    EXPECT_THROW(manager->GetComponentConfiguration("nobody"), CQZGException);
    manager->SetSectionFile("c1", "s", CKWDConfFileSpec("S", "R", "f.xml"));
    EXPECT_THROW(manager->SetSectionFile("c1", "s", CKWDConfFileSpec("S", "R", "g.xml")),
                 CQZGException);
    EXPECT_STREQ(first->m_mapSectionFiles.at("s").m_FileName.Cstr(), "f.xml");
    // A section with a file but without a declaration shows when files are collected.
    try {
        manager->CollectFiles();
        ADD_FAILURE();
    } catch (CQZGException const& e) {
        EXPECT_THAT(e.GetMessage(),
                    HasSubstr("141E Section [id: s] does not exist in component [id: c1]"));
    }
    first->InformSubscriber();  // no subscriber: nothing happens
}

TEST_F(ComponentConfiguration, OperationWithoutFilesOnlyStartsAndEnds) {
    RecordingComponent* const component = Register("c1");
    component->Declare("s", "Alpha");
    auto const before = std::filesystem::last_write_time(CacheFile());
    daemon.Clear();
    EXPECT_TRUE(manager->RunOperation());
    EXPECT_THAT(
        daemon.lines,
        ElementsAre(
            "142I Starting configuration management operation (operation: process start)",
            "144I Configuration management operation ended successfully (operation: process end)"));
    EXPECT_EQ(component->loads, 0);
    EXPECT_EQ(std::filesystem::last_write_time(CacheFile()), before);
}

void Subscriber(CKWDComponentConfigurationBase*) {}

TEST_F(ComponentConfiguration, EachFileIsReadOnceFromTheVaultThenFromTheCache) {
    vault.Put("S1", "Root", "cfg.xml", "<Config><Alpha a=\"1\"/><Beta/><Alpha a=\"2\"/></Config>",
              100);
    RecordingComponent* const one = Register("c1", Subscriber);
    RecordingComponent* const two = Register("c2");
    one->Declare("alphas", "Alpha");
    two->Declare("betas", "Beta");
    two->Declare("gammas", "Gamma");
    manager->SetSectionFile("c1", "alphas", CKWDConfFileSpec("S1", "Root", "cfg.xml"));
    manager->SetSectionFile("c2", "betas", CKWDConfFileSpec("S1", "Root", "cfg.xml"));
    manager->SetSectionFile("c2", "gammas", CKWDConfFileSpec("S1", "Root", "cfg.xml"));
    ASSERT_TRUE(manager->RunOperation());
    EXPECT_THAT(vault.fetches, ElementsAre("cfg.xml"));
    EXPECT_EQ(one->received["alphas"], "<Alpha a=\"1\"/>|<Alpha a=\"2\"/>|");
    EXPECT_EQ(two->received["betas"], "<Beta/>|");
    EXPECT_EQ(two->received["gammas"], "");  // an element the file lacks: no documents
    EXPECT_EQ(one->m_mapSectionFiles.at("alphas").m_LastModificationTime, 100);
    EXPECT_EQ(daemon.Count("148I Component [c1] configuration loaded successfully"), 1);
    EXPECT_THAT(
        std::filesystem::directory_iterator(Path("tmp")) == std::filesystem::directory_iterator(),
        true);
    EXPECT_EQ(Mode(CacheFile()), 0600u);

    // Unchanged in the Vault: one details request, no transfer.
    vault.fetches.clear();
    daemon.Clear();
    ASSERT_TRUE(manager->RunOperation());
    EXPECT_THAT(vault.fetches, IsEmpty());
    EXPECT_EQ(one->received["alphas"], "<Alpha a=\"1\"/>|<Alpha a=\"2\"/>|");
    EXPECT_EQ(daemon.Count("159E") + daemon.Count("226E"), 0);

    // A version restored with an older creation date is fetched as well.
    vault.Put("S1", "Root", "cfg.xml", "<Config><Alpha a=\"3\"/></Config>", 50);
    ASSERT_TRUE(manager->RunOperation());
    EXPECT_THAT(vault.fetches, ElementsAre("cfg.xml"));
    EXPECT_EQ(one->received["alphas"], "<Alpha a=\"3\"/>|");
}

// Files of one name in two Safes keep two cache entries.
TEST_F(ComponentConfiguration, FilesOfOneNameInTwoSafesAreCachedApart) {
    vault.Put("S1", "Root", "a.xml", "<C><Alpha a=\"from S1\"/></C>");
    vault.Put("S2", "Root", "a.xml", "<C><Alpha a=\"from S2\"/></C>");
    RecordingComponent* one = Register("c1");
    RecordingComponent* two = Register("c2");
    one->Declare("s", "Alpha");
    two->Declare("s", "Alpha");
    manager->SetSectionFile("c1", "s", CKWDConfFileSpec("S1", "Root", "a.xml"));
    manager->SetSectionFile("c2", "s", CKWDConfFileSpec("S2", "Root", "a.xml"));
    ASSERT_TRUE(manager->RunOperation());
    vault.unreachable = true;
    Start();  // a restart with the Vault away: both from the cache file
    one = Register("c1");
    two = Register("c2");
    one->Declare("s", "Alpha");
    two->Declare("s", "Alpha");
    manager->SetSectionFile("c1", "s", CKWDConfFileSpec("S1", "Root", "a.xml"));
    manager->SetSectionFile("c2", "s", CKWDConfFileSpec("S2", "Root", "a.xml"));
    ASSERT_TRUE(manager->RunOperation());
    EXPECT_EQ(one->received["s"], "<Alpha a=\"from S1\"/>|");
    EXPECT_EQ(two->received["s"], "<Alpha a=\"from S2\"/>|");
    EXPECT_EQ(daemon.Count("159E Failed to retrieve configuration file [Safe: S1, Folder: Root, "
                           "File: a.xml] from Vault (Error: ",
                           "291E Communication error occurred"),
              1);
}

// A file whose Vault copy is the one last loaded but which the cache lacks
// is fetched, not refused.
TEST_F(ComponentConfiguration, UnchangedFileMissingFromTheCacheIsFetched) {
    vault.Put("S1", "Root", "a.xml", "<C><Alpha/></C>", 7);
    CKWDConfFileSpec spec("S1", "Root", "a.xml");
    spec.m_LastModificationTime = 7;
    MuscleString const text = manager->GetConfigurationFile(spec);
    EXPECT_STREQ(text.Cstr(), "<C><Alpha/></C>");
    EXPECT_THAT(vault.fetches, ElementsAre("a.xml"));
}

TEST_F(ComponentConfiguration, WhatNeitherSourceDeliversIsRefused) {
    CKWDConfFileSpec spec("S1", "Root", "none.xml");
    try {
        manager->GetConfigurationFile(spec);
        ADD_FAILURE();
    } catch (CQZGException const& e) {
        EXPECT_THAT(e.GetMessage(),
                    HasSubstr("160E Failed to get configuration file [Safe: S1, Folder: Root, "
                              "File: none.xml]. The file could not be retrieved from the Vault and "
                              "does not exist in the configuration cache from previous usages"));
        EXPECT_EQ(e.GetCodeEx(), 1);
    }
    // A fetch that fails falls back to the cached copy.
    vault.Put("S1", "Root", "a.xml", "<C><Alpha/></C>", 1);
    CKWDConfFileSpec a("S1", "Root", "a.xml");
    manager->GetConfigurationFile(a);
    vault.Put("S1", "Root", "a.xml", "<C><Beta/></C>", 2);
    vault.failing.insert("a.xml");
    daemon.Clear();
    EXPECT_STREQ(manager->GetConfigurationFile(a).Cstr(), "<C><Alpha/></C>");
    EXPECT_EQ(daemon.Count("226E Problem occurred while trying to load configuration file [Safe: "
                           "S1, Folder: Root, File: a.xml] (Error: ",
                           "159E Failed to retrieve configuration file [Safe: S1, Folder: Root, "
                           "File: a.xml] from Vault (Error: OWBCM068S File a.xml could not be "
                           "sent). Trying to work with configuration cache."),
              1);
    EXPECT_EQ(a.m_LastModificationTime, 1);
    EXPECT_EQ(vault.sessionsOut, 0);
}

TEST_F(ComponentConfiguration, LongLinesArriveWhole) {
    std::string const line(5000, 'x');
    vault.Put("S1", "Root", "long.xml", "<C a=\"" + line + "\"/>\n");
    CKWDConfFileSpec spec("S1", "Root", "long.xml");
    EXPECT_EQ(std::string(manager->GetConfigurationFile(spec).Cstr()), "<C a=\"" + line + "\"/>\n");
}

TEST_F(ComponentConfiguration, AFileFailingItsSchemaStopsTheOperation) {
    char const schema[] =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
        "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" elementFormDefault=\"qualified\">"
        "<xs:element name=\"Alpha\"><xs:complexType><xs:attribute name=\"a\" type=\"xs:int\" "
        "use=\"required\"/></xs:complexType></xs:element></xs:schema>";
    vault.Put("S1", "Root", "good.xml", "<C><Alpha a=\"1\"/></C>");
    vault.Put("S1", "Root", "bad.xml", "<C><Alpha a=\"x\"/></C>");
    RecordingComponent* const one = Register("c1");
    RecordingComponent* const two = Register("c2");
    one->Declare("s", "Alpha", schema);
    two->Declare("s", "Alpha", schema);
    manager->SetSectionFile("c1", "s", CKWDConfFileSpec("S1", "Root", "good.xml"));
    manager->SetSectionFile("c2", "s", CKWDConfFileSpec("S1", "Root", "bad.xml"));
    try {
        manager->RunOperation();
        ADD_FAILURE();
    } catch (CQZGException const& e) {
        EXPECT_THAT(e.GetMessage(), HasSubstr("143E Failed to validate configuration file [Safe: "
                                              "S1, Folder: Root, File: bad.xml] (Error: "));
    }
    EXPECT_EQ(one->loads + two->loads, 0);
    // The lock was given back.
    vault.Put("S1", "Root", "bad.xml", "<C><Alpha a=\"2\"/></C>", 2);
    EXPECT_TRUE(manager->RunOperation());
    EXPECT_EQ(two->received["s"], "<Alpha a=\"2\"/>|");
}

void FailingSubscriber(CKWDComponentConfigurationBase*) {
    QZEngineRaise("CKWDKeywardInternalErrorException", "Test", "001E bad", -1, __FILE__, __LINE__);
}
void FatalSubscriber(CKWDComponentConfigurationBase*) {
    QZEngineRaise(QZEngineException::kFatal, "Test", "fatal", -1, __FILE__, __LINE__);
}

TEST_F(ComponentConfiguration, SubscriberFailuresAreReportedFatalOnesRaised) {
    vault.Put("S1", "Root", "a.xml", "<C><Alpha/></C>");
    for (char const* id : {"c1", "c2", "c3"}) {
        RecordingComponent* const c =
            Register(id, std::string(id) == "c2" ? Subscriber : FailingSubscriber);
        c->Declare("s", "Alpha");
        manager->SetSectionFile(id, "s", CKWDConfFileSpec("S1", "Root", "a.xml"));
    }
    EXPECT_FALSE(manager->RunOperation());
    EXPECT_EQ(
        daemon.Count("146E Configuration component [ID: c1] failed to load parameters (Error: "),
        1);
    EXPECT_EQ(
        daemon.Count("146E Configuration component [ID: c3] failed to load parameters (Error: "),
        1);
    EXPECT_EQ(
        daemon.Count(
            "144I Configuration management operation ended successfully (operation: process end)"),
        1);

    RecordingComponent* const fatal = Register("c0", FatalSubscriber);
    fatal->Declare("s", "Alpha");
    manager->SetSectionFile("c0", "s", CKWDConfFileSpec("S1", "Root", "a.xml"));
    daemon.Clear();
    EXPECT_THROW(manager->RunOperation(), CQZGException);
    EXPECT_EQ(daemon.Count("145E Fatal error occurred in configuration component [ID: c0] "
                           "parameters load (Error: "),
              1);
    EXPECT_EQ(daemon.Count("144I"), 2);                    // file load, components load
    EXPECT_THROW(manager->RunOperation(), CQZGException);  // the next one starts at once
}

TEST_F(ComponentConfiguration, CacheFileIsCreatedOrSetAsideAtStart) {
    EXPECT_TRUE(manager->IsConfigurationCacheInitialized());
    EXPECT_EQ(
        daemon.Count(
            "161I Configuration persistent storage file doesn't exist. Creating storage file..."),
        1);
    EXPECT_EQ(Mode(CacheFile()), 0600u);
    CKWDConfigurationManager fresh;
    EXPECT_FALSE(fresh.IsConfigurationCacheInitialized());
    Write(CacheFile(), "damaged\n");
    daemon.Clear();
    Start();
    EXPECT_EQ(daemon.Count("225E Failure in loading cache persistent file " + CacheFile()), 1);
    EXPECT_EQ(daemon.Count("320I Creating new cache persistent file " + CacheFile()), 1);
    int setAside = 0;
    for (auto const& entry : std::filesystem::directory_iterator(Path("cache")))
        setAside += entry.path().filename().string().find(".corrupted.") != std::string::npos;
    EXPECT_EQ(setAside, 1);
}

TEST_F(ComponentConfiguration, GlobalVariablesSurviveARestart) {
    try {
        manager->GetGlobalVariable("ProviderUserType");
        ADD_FAILURE();
    } catch (CQZGException const& e) {
        EXPECT_THAT(e.GetMessage(),
                    HasSubstr("195E Failed to retrieve global variable \"ProviderUserType\" from "
                              "configuration cache (Error: "));
        EXPECT_THAT(e.GetMessage(), HasSubstr("005I No objects were found."));
    }
    manager->SetGlobalVariable("ProviderUserType", "33");
    manager->SetGlobalVariable("ProviderUserType", "38");
    manager->SetGlobalVariable("InstalledProvidersOnVault", "2");
    EXPECT_STREQ(manager->GetGlobalVariable("providerusertype").Cstr(), "38");
    try {
        manager->GetGlobalVariable("Other");
        ADD_FAILURE();
    } catch (CQZGException const& e) {
        EXPECT_THAT(e.GetMessage(), HasSubstr("180E"));
    }
    Start();
    EXPECT_STREQ(manager->GetGlobalVariable("ProviderUserType").Cstr(), "38");
    EXPECT_STREQ(manager->GetGlobalVariable("InstalledProvidersOnVault").Cstr(), "2");
}

// Threads storing different variables at once: none is lost.
TEST_F(ComponentConfiguration, VariablesSetAtOnceAreAllKept) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t]() {
            for (int i = 0; i < 15; ++i) {
                std::string const name = "v" + std::to_string(t) + "_" + std::to_string(i);
                manager->SetGlobalVariable(name.c_str(), std::to_string(i).c_str());
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    Start();
    for (int t = 0; t < 6; ++t)
        for (int i = 0; i < 15; ++i) {
            std::string const name = "v" + std::to_string(t) + "_" + std::to_string(i);
            EXPECT_STREQ(manager->GetGlobalVariable(name.c_str()).Cstr(),
                         std::to_string(i).c_str());
        }
}

}  // namespace
