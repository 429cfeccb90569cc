// The engine configuration manager against a Vault stand-in: the two
// parameter files fetched into the private download folder and moved into
// the local parameters folder, the fall-back to the local copies (at
// start-up and on a refresh), the merge of the provider's own file and the
// local overrides, the distribution to the loaders, and loads and
// distributions running on two threads at once.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <thread>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGException.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsDescriptor.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsStream.h"
#include "QZProviderEngine/QZEngineConfSupplier.h"
#include "QZProviderEngine/QZEngineConfigurationManager.h"
#include "QZProviderEngine/tests/ConfTestKit.h"

namespace {

using conftest::MainFile;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class EngineConfiguration : public conftest::ConfigurationFixture {
protected:
    void PutMain(std::string const& text) { vault.Put(kSafe, kFolder, kMain, text); }
    void PutProvider(std::string const& text) { vault.Put(kSafe, kFolder, kProvider, text); }
    QZEngineConfSupplier* Supplier() { return QZEngineConfSupplier::GetInstance(); }
    // The Vault's copy of the provider's own file.
    std::string VaultProvider() {
        return vault.files[{"keywardconf", "root", "main_keyward.conf.prov1"}].first;
    }
    // Lists what is left in the download folder. Files are moved out of it, so it should be empty
    // after a load.
    std::vector<std::string> DownloadFolder() const {
        std::vector<std::string> names;
        for (auto const& entry : std::filesystem::directory_iterator(Path("tmp")))
            names.push_back(entry.path().filename());
        return names;
    }
};

TEST_F(EngineConfiguration, BothFilesComeFromTheVaultIntoTheLocalFolder) {
    PutMain(MainFile("", "", "TcpTimeout=10\n"));
    // The two files give the same key different values, so the 20 seen after the distribution
    // shows that the provider's own file wins over the main file.
    PutProvider("[TCP]\nTcpTimeout=20\n");
    ::umask(022);
    EXPECT_TRUE(Load(true));
    EXPECT_TRUE(manager->IsMainParmsFileFromVault());
    // The provider's own file is fetched before the main file, and the matcher checks the order as
    // well.
    EXPECT_THAT(vault.fetches, ElementsAre(kProvider, kMain));
    EXPECT_TRUE(vault.forceFetchY);
    // Counts sessions taken and not yet given back, so 0 means that the load returned what it
    // took.
    EXPECT_EQ(vault.sessionsOut, 0);
    // With the umask of 022 set above, a file created in the usual way would end up as 0644.
    // Seeing 0640 shows that the manager sets the mode itself.
    EXPECT_EQ(Mode(Local(kMain)), 0640u);
    EXPECT_EQ(Mode(Local(kProvider)), 0640u);
    EXPECT_TRUE(DownloadFolder().empty());
    EXPECT_EQ(daemon.Count("Retrieving parameters files from Vault"), 1);
    EXPECT_EQ(daemon.Count("060W"), 0);
    ASSERT_TRUE(Distribute(true));
    EXPECT_EQ(Supplier()->Number("TcpTimeout"), 20);
    EXPECT_EQ(daemon.Count("**** Finished flushing parameters values ****"), 1);
    EXPECT_EQ(daemon.Count("TcpTimeout=20"), 1);
}

// Runs the same load twice without a Vault. With no local main file there is nothing to start from
// and the load throws. With one, it returns false, warns with 060W and leaves a stream that can be
// distributed.
TEST_F(EngineConfiguration, VaultAwayAtStartUpUsesTheLocalCopyOrStops) {
    vault.unreachable = true;
    try {
        Load(true);
        ADD_FAILURE() << "started without a main parameters file";
    } catch (CQZGException const& e) {
        EXPECT_THAT(e.GetMessage(),
                    HasSubstr("047E Failed to get main parameters file. File could not be "
                              "retrieved from the Vault and does not exist on the file system "
                              "from previous usages"));
    }
    // The 060W line says that the local file is in use, so it must be absent when there was no
    // such file.
    EXPECT_EQ(daemon.Count("060W"), 0);
    Write(Local(kMain), MainFile());
    // False tells the caller that the load did not go as wanted, not that there are no parameters:
    // the distribution below still succeeds.
    EXPECT_FALSE(Load(true));
    EXPECT_FALSE(manager->IsMainParmsFileFromVault());
    EXPECT_EQ(daemon.Count("060W Main parameters file could not be retrieved from Vault. The "
                           "keyward is using the parameters file from the file system (" +
                           Local(kMain) + ")"),
              1);
    EXPECT_TRUE(Distribute(true));
}

// After a refresh that could not reach the Vault the refresh job runs every
// 120 seconds, and a refresh that reaches it again takes the file's value;
// while the local copy is in use the file's interval is not taken.
TEST_F(EngineConfiguration, RefreshWithoutTheVaultShortensTheRefreshInterval) {
    daemon.refreshJob = true;
    PutMain(MainFile());
    ASSERT_TRUE(Refresh(true));
    EXPECT_EQ(Supplier()->Number("AutomaticParmsRefreshInterval"), 3600);

    // One refresh and its outcome. The field interval is what the supplier holds afterwards, and
    // jobIntervals lists what the daemon was told during this step alone, empty when it was told
    // nothing.
    struct Step {
        char const* name;
        bool unreachable;
        bool flagOff;
        std::string main;
        int interval;
        std::vector<int> jobIntervals;
    } const steps[] = {
        {"file sets 600",
         false,
         false,
         MainFile("AutomaticParmsRefreshInterval=600\n"),
         600,
         {600}},
        {"session refused",
         true,
         false,
         MainFile("AutomaticParmsRefreshInterval=900\n"),
         120,
         {120}},
        {"local copy in use",
         true,
         false,
         MainFile("AutomaticParmsRefreshInterval=900\n"),
         120,
         {120}},
        {"Vault back", false, false, MainFile("AutomaticParmsRefreshInterval=900\n"), 900, {900}},
        {"connection marked failed", false, true, MainFile(), 120, {120}},
        {"file sets 0", false, false, MainFile("AutomaticParmsRefreshInterval=0\n"), 120, {}},
    };
    // The steps build on each other, so their order matters. The interval goes 600, 120, 120, 900,
    // 120, 120: the last step asks for 0, which would stop the job, so the 120 left by the step
    // before remains.
    for (Step const& step : steps) {
        SCOPED_TRACE(step.name);
        vault.unreachable = step.unreachable;
        vault.connectionFlagOff = step.flagOff;
        PutMain(step.main);
        // Both records are emptied for each step, so the checks below see only what this refresh
        // did.
        daemon.refreshIntervals.clear();
        daemon.Clear();
        // A refused session and a connection marked as failed are two ways to miss the Vault, and
        // both must lead to the local copy.
        bool const reached = !step.unreachable && !step.flagOff;
        EXPECT_EQ(Refresh(false), reached);
        EXPECT_EQ(manager->IsMainParmsFileFromVault(), reached);
        EXPECT_EQ(Supplier()->Number("AutomaticParmsRefreshInterval"), step.interval);
        // The job is given 120 again even when it already runs at 120, as the step with the local
        // copy in use shows.
        EXPECT_EQ(daemon.refreshIntervals, step.jobIntervals);
        EXPECT_EQ(daemon.Count("060W"), reached ? 0 : 1);
        EXPECT_EQ(daemon.Count("047E"), 0);
    }
    // The records were last cleared at the start of the final step, so this line comes from the
    // request for 0.
    EXPECT_EQ(daemon.Count("113W Cannot stop parameters refresh job while running. Current "
                           "interval value remains: [120]"),
              1);
    EXPECT_EQ(vault.sessionsOut, 0);
}

// Tells a file that is gone from one that could not be sent. A missing provider file is a normal
// answer: its local copy with 77 is deleted, nothing is warned about and TcpTimeout goes back to
// 30.
TEST_F(EngineConfiguration, ProviderFileGoneFromTheVaultRemovesItsLocalCopy) {
    PutMain(MainFile());
    Write(Local(kProvider), "[TCP]\nTcpTimeout=77\n");
    EXPECT_TRUE(Load(true));
    EXPECT_FALSE(std::filesystem::exists(Local(kProvider)));
    EXPECT_EQ(daemon.Count("111W"), 0);
    ASSERT_TRUE(Distribute(true));
    EXPECT_EQ(Supplier()->Number("TcpTimeout"), 30);

    // Any other failure keeps the local copy.
    Write(Local(kProvider), "[TCP]\nTcpTimeout=77\n");
    // Now the fetch itself fails, which says nothing about whether the file still exists, so the
    // 77 in the local copy stays in force. The load still returns true, because the main file came
    // from the Vault.
    vault.failing.insert(kProvider);
    EXPECT_TRUE(Load(true));
    EXPECT_EQ(daemon.Count("111W Failed to retrieve current provider specific parameters file "
                           "from Vault (Error: OWBCM068S File main_keyward.conf.Prov1 could not "
                           "be sent)"),
              1);
    ASSERT_TRUE(Distribute(true));
    EXPECT_EQ(Supplier()->Number("TcpTimeout"), 77);
}

// The Vault can be reached but does not send the main file. This ends like a Vault that is away,
// with 046E giving the reason and 060W the fall-back.
TEST_F(EngineConfiguration, MainFileTheVaultCannotSendFallsBackToTheLocalCopy) {
    PutMain(MainFile());
    Write(Local(kMain), MainFile("", "", "TcpTimeout=55\n"));
    vault.failing.insert(kMain);
    EXPECT_FALSE(Load(true));
    EXPECT_EQ(daemon.Count("046E Failed to retrieve main parameters file from Vault (Error: "
                           "OWBCM068S File main_keyward.conf could not be sent)"),
              1);
    EXPECT_EQ(daemon.Count("060W"), 1);
    ASSERT_TRUE(Distribute(true));
    // Only the local copy says 55, so this value shows which of the two files was used.
    EXPECT_EQ(Supplier()->Number("TcpTimeout"), 55);
}

// A download folder that others may enter is never used: someone could
// have placed a file or a link where the download lands.
TEST_F(EngineConfiguration, DownloadFolderMustBeTheDaemonsOwn) {
    // The Vault's file says 11 and the local one 22, so the value at the end tells where it came
    // from.
    PutMain(MainFile("", "", "TcpTimeout=11\n"));
    Write(Local(kMain), MainFile("", "", "TcpTimeout=22\n"));
    std::filesystem::create_symlink(Path("tmp"), Path("tmplink"));
    struct {
        char const* name;
        std::string folder;
        // Set on the tmp folder itself in every case. For the link it is 0700, so the link is the
        // only thing left to refuse.
        mode_t mode;
    } const cases[] = {{"open to others", Path("tmp"), 0755},
                       {"open to the group", Path("tmp"), 0770},
                       {"a link", Path("tmplink"), 0700}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(::chmod(Path("tmp").c_str(), c.mode), 0);
        // Only the download folder differs from one case to the next. The other arguments name the
        // same places each time.
        manager->Initialize(&vault, kSafe, kFolder, kMain, c.folder.c_str(), Path("conf").c_str(),
                            Path("parms").c_str(), "Prov1");
        vault.fetches.clear();
        daemon.Clear();
        EXPECT_FALSE(Load(true));
        // The folder is checked before anything is fetched, so nothing is ever written into a
        // refused one.
        EXPECT_TRUE(vault.fetches.empty());
        EXPECT_EQ(daemon.Count("046E Failed to retrieve main parameters file from Vault (Error: "
                               "Download folder"),
                  1);
        EXPECT_EQ(daemon.Count("060W"), 1);
    }
    ASSERT_TRUE(Distribute(true));
    EXPECT_EQ(Supplier()->Number("TcpTimeout"), 22);
}

TEST_F(EngineConfiguration, ProviderNamesThatCannotNameAFileAreRefused) {
    PutMain(MainFile());
    // The name becomes the end of a file name. Names with a slash and names that begin with a dot
    // are both covered.
    for (char const* user : {"../etc/x", "a/b", ".hidden", ".."}) {
        SCOPED_TRACE(user);
        // The Vault does hold a file under each of these names, with a value of 99, so a fetch
        // that was let through would show up in TcpTimeout.
        vault.Put(kSafe, kFolder, std::string(kMain) + "." + user, "[TCP]\nTcpTimeout=99\n");
        Use(&vault, user);
        vault.fetches.clear();
        daemon.Clear();
        EXPECT_FALSE(Load(true));
        // Only the provider's own file is given up. The main file is still fetched, and its values
        // are distributed below, although the load returns false.
        EXPECT_THAT(vault.fetches, ElementsAre(kMain));
        EXPECT_EQ(daemon.Count("111W"), 1);
        EXPECT_EQ(daemon.Count("104W"), 1);
        ASSERT_TRUE(Distribute(true));
        EXPECT_EQ(Supplier()->Number("TcpTimeout"), 30);
    }
}

// Across file systems a rename fails (EXDEV): the copy is written beside
// the target and renamed there.
TEST_F(EngineConfiguration, DownloadOnAnotherFileSystemIsCopiedIntoPlace) {
    // mkdtemp writes the final name over the X characters, so this has to be an array that can be
    // changed. The folder it makes has mode 0700, which the manager asks of a download folder.
    char pattern[] = "/dev/shm/kwd-download-XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
        GTEST_SKIP() << "machine fact: no /dev/shm";
    std::string const download = pattern;
    struct stat a {
    }, b{};
    ::stat(download.c_str(), &a);
    ::stat(folder.c_str(), &b);
    // On one file system the rename would simply work and the copy would not be tested, so the
    // test is skipped. The folder is removed first, because the skip returns at once.
    if (a.st_dev == b.st_dev) {
        std::filesystem::remove_all(download);
        GTEST_SKIP() << "machine fact: /dev/shm and the test folder are one file system";
    }
    PutMain(MainFile("", "", "TcpTimeout=33\n"));
    PutProvider("[TCP]\nTcpTimeout=44\n");
    // An older file already stands at the target, so the copy also has to replace it.
    Write(Local(kMain), "old");
    manager->Initialize(&vault, kSafe, kFolder, kMain, download.c_str(), Path("conf").c_str(),
                        Path("parms").c_str(), "Prov1");
    EXPECT_TRUE(Load(true));
    EXPECT_EQ(Read(Local(kMain)), MainFile("", "", "TcpTimeout=33\n"));
    EXPECT_EQ(Mode(Local(kMain)), 0640u);
    EXPECT_EQ(Mode(Local(kProvider)), 0640u);
    size_t entries = 0;
    for ([[maybe_unused]] auto const& entry : std::filesystem::directory_iterator(Path("parms")))
        ++entries;
    // Exactly the two parameter files may be there: a third entry would be a temporary copy left
    // beside the target.
    EXPECT_EQ(entries, 2u);
    // Must be checked before the folder is removed. After a copy the source does not vanish by
    // itself as it does after a rename, so the manager has to delete it.
    EXPECT_TRUE(std::filesystem::is_empty(download));
    std::filesystem::remove_all(download);
    ASSERT_TRUE(Distribute(true));
    EXPECT_EQ(Supplier()->Number("TcpTimeout"), 44);
}

// Local overrides over the provider's own file over the main file; an
// override is folded into the provider's own local copy, which goes to the
// Vault; the lines that found no place stay in the local overrides file.
TEST_F(EngineConfiguration, LocalOverridesWinAndAreFoldedIntoTheProviderFile) {
    // TcpTimeout is 10 here, 20 in the provider's own file and 30 in the overrides, so the final
    // value of 30 names the winning layer.
    PutMain(MainFile("ProviderHostNames=m1\n", "", "TcpTimeout=10\n"));
    PutProvider("[Main]\nProviderHostNames=a,b\n[TCP]\nTcpTimeout=20\n");
    // One line for each outcome: a key that may not be overridden (written in lower case, and
    // still recognised), one that is folded, one that finds no place and one that the provider's
    // file lacks but can take.
    Write(Overrides(),
          "[Main]\nautomaticparmsrefreshinterval=5\n[TCP]\nTcpTimeout=30\nPort=1\n"
          "[Debug]\nKeywardDebugLevels=2,3\n");
    EXPECT_TRUE(Load(true));
    EXPECT_EQ(daemon.Count("115W Parameter change in the local overrides file is not supported. "
                           "Parameter: [automaticparmsrefreshinterval]"),
              1);
    // Port has no default and the provider's own file does not give it.
    EXPECT_EQ(daemon.Count("119W Failed to update parameter [Port] in file [" + Local(kProvider) +
                           "] (Reason: The file does not contain the parameter)"),
              1);
    std::string const folded = Read(Local(kProvider));
    // Name and value are looked for separately, so the test does not depend on how the rewritten
    // file puts blanks around the separator.
    EXPECT_THAT(folded, HasSubstr("TcpTimeout"));
    EXPECT_THAT(folded, HasSubstr("30"));
    EXPECT_THAT(folded, Not(HasSubstr("automaticparmsrefreshinterval")));
    EXPECT_EQ(Mode(Local(kProvider)), 0640u);  // rewritten whole, its mode kept
    // The Vault receives the same text as the local copy, byte for byte.
    EXPECT_EQ(VaultProvider(), folded);
    // The two lines that were not folded stay under their section headers. The Debug section is
    // gone as a whole, since its only line was folded.
    EXPECT_EQ(Read(Overrides()), "[Main]\nautomaticparmsrefreshinterval=5\n[TCP]\nPort=1\n");
    ASSERT_TRUE(Distribute(true));
    EXPECT_EQ(Supplier()->Number("TcpTimeout"), 30);
    // The override of 1 found no place in the provider's file, so it does not count in the merge
    // either and the port of the main file stays.
    EXPECT_EQ(Supplier()->Number("Port"), 18923);
    EXPECT_EQ(Supplier()->Number("AutomaticParmsRefreshInterval"), 3600);
    EXPECT_EQ(Supplier()->Number("BacklogSize"), 100);
    EXPECT_THAT(Supplier()->Values("KeywardDebugLevels"),
                ElementsAre(Stringic("2"), Stringic("3")));
    StringList const names = Supplier()->Values("ProviderHostNames");
    // The supplier sorts the names and never drops one, so the test asks only whether a and b are
    // among them.
    std::set<Stringic> const hosts(names.begin(), names.end());
    EXPECT_EQ(hosts.count("a"), 1u);
    EXPECT_EQ(hosts.count("b"), 1u);
}

// The fold-back: the local overrides file goes only once the folded
// provider's own file is in the Vault; without the Vault, or when the store
// fails, it stays and the local copy holds the line.
TEST_F(EngineConfiguration, AnOverrideLeavesItsFileOnlyOnceItIsInTheVault) {
    // One way for the store to end. The field loaded is what the load returns, and overridesKept
    // tells whether the local overrides file is still there afterwards.
    struct Case {
        char const* what;
        bool unreachable;
        bool storeRefused;
        bool loaded;
        bool overridesKept;
        char const* logged;
    } const cases[] = {
        {"stored", false, false, true, false, "Storing specific provider parameters file in Vault"},
        {"Vault away", true, false, false, true, "060W"},
        {"store refused", false, true, false, true,
         "110E Failed to store file [main_keyward.conf.Prov1] in Safe [KeywardConf] and folder "
         "[Root] (Error: OWBTS017E User Prov1 is not authorized to store files)"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        PutMain(MainFile("", "", "TcpTimeout=10\n"));
        // Puts the Vault's copy back to 20. Otherwise the 45 stored by the first case would still
        // be there and the check of the Vault's text would mean nothing for the later ones.
        PutProvider("[TCP]\nTcpTimeout=20\n");
        // The case without the Vault needs a local main file, or the load would throw 047E before
        // it reached the overrides.
        Write(Local(kMain), MainFile("", "", "TcpTimeout=10\n"));
        Write(Overrides(), "[TCP]\nTcpTimeout=45\n");
        vault.unreachable = c.unreachable;
        vault.storeRefused = c.storeRefused;
        vault.stores.clear();
        daemon.Clear();
        EXPECT_EQ(Load(true), c.loaded);
        EXPECT_EQ(daemon.Count(c.logged), 1);
        EXPECT_EQ(std::filesystem::exists(Overrides()), c.overridesKept);
        EXPECT_THAT(Read(Local(kProvider)), HasSubstr("45"));
        std::string const inVault = VaultProvider();
        // The value has to be in the Vault exactly when the overrides file is gone, so at no point
        // is the local copy the only place that holds it.
        EXPECT_EQ(inVault.find("45") != std::string::npos, !c.overridesKept) << inVault;
        // Counts attempts, so a refused store is listed too. Without a session none is tried.
        EXPECT_EQ(vault.stores.size(), c.unreachable ? 0u : 1u);
        ASSERT_TRUE(Distribute(true));
        // The value is the same in all three cases: where the line is kept does not change what
        // the daemon uses.
        EXPECT_EQ(Supplier()->Number("TcpTimeout"), 45);
    }
}

// A rejected override (115W) is not folded and stays in the local overrides
// file after the store, alone.
TEST_F(EngineConfiguration, ARejectedOverrideStaysInItsFile) {
    PutMain(MainFile());
    PutProvider("[TCP]\nTcpTimeout=20\n");
    Write(Overrides(), "[Cache]\nCacheRefreshInterval=10\n[TCP]\nTcpTimeout=45\n");
    // A rejected line is only warned about. The load counts as successful, because the other line
    // was folded and stored.
    EXPECT_TRUE(Load(true));
    EXPECT_EQ(daemon.Count("115W Parameter change in the local overrides file is not supported. "
                           "Parameter: [CacheRefreshInterval]"),
              1);
    // The TCP header went away with its only line, so just the rejected key and its section
    // remain.
    EXPECT_EQ(Read(Overrides()), "[Cache]\nCacheRefreshInterval=10\n");
    std::string const inVault = VaultProvider();
    EXPECT_THAT(inVault, HasSubstr("45"));
    EXPECT_THAT(inVault, Not(HasSubstr("CacheRefreshInterval")));
}

TEST_F(EngineConfiguration, OverridesWithoutAProviderFileGoStraightIntoTheMainStream) {
    PutMain(MainFile());
    Write(Overrides(), "[TCP]\nTcpTimeout=31\n");
    // With the Vault away and no local provider file, the main file written below and the
    // overrides are all there is to merge.
    vault.unreachable = true;
    Write(Local(kMain), MainFile());
    EXPECT_FALSE(Load(true));
    ASSERT_TRUE(Distribute(true));
    EXPECT_EQ(Supplier()->Number("TcpTimeout"), 31);
    // The folded values make a new provider's own file of their own.
    std::string const folded = Read(Local(kProvider));
    EXPECT_THAT(folded, HasSubstr("TcpTimeout"));
    // The new file holds the overrides alone and is not a copy of the main file, which does have a
    // Port.
    EXPECT_THAT(folded, Not(HasSubstr("Port")));
    // The new provider file could not be stored in the Vault, so the overrides stay.
    EXPECT_TRUE(std::filesystem::exists(Overrides()));
}

// Each layer is checked by itself, and a bad one is left out whole while the others still apply.
// With the provider's file broken, the 12 of the overrides goes over the 10 of the main file. With
// the overrides broken, the 20 of the provider's file does.
TEST_F(EngineConfiguration, BrokenProviderOrOverridesFileIsIgnored) {
    PutMain(MainFile("", "", "TcpTimeout=10\n"));
    PutProvider("[TCP]\nTcpTimeout=0\n");  // below its range
    Write(Overrides(), "[TCP]\nTcpTimeout=12\n");
    // Both broken files make the load return false, although the main file arrived from the Vault
    // each time.
    EXPECT_FALSE(Load(true));
    EXPECT_EQ(daemon.Count("104W Failed to load and verify the provider specific parameters file"),
              1);
    ASSERT_TRUE(Distribute(true));
    EXPECT_EQ(Supplier()->Number("TcpTimeout"), 12);

    PutProvider("[TCP]\nTcpTimeout=20\n");
    Write(Overrides(), "[TCP]\nTcpTimeout=x\n");
    EXPECT_FALSE(Load(true));
    EXPECT_EQ(daemon.Count("105W Failed to load and verify the local overrides parameters file"),
              1);
    ASSERT_TRUE(Distribute(true));
    EXPECT_EQ(Supplier()->Number("TcpTimeout"), 20);
}

// A second loader beside the engine's. It puts one key of its own into the Main section and counts
// the distributions that get as far as it, which shows whether the manager stopped before reaching
// it.
class CountingLoader : public QZConfLoaderBase {
public:
    explicit CountingLoader(std::atomic<int>& calls) : m_calls(calls) {}
    void DescribeParameters(bool, SectionDescriptorMap& sections) override {
        // The section is looked up as MAIN and the value below as Main, so section names match
        // without regard to case and both loaders describe one section.
        GetSectionDescriptor("MAIN", sections)->AddStringParm("Colour", false, "blue");
    }
    bool DistributeParameters(bool, CQZGParmsStream* stream) override {
        MuscleString colour;
        stream->GetStringValue("\\Main\\Colour", colour);
        // Makes a copy, because the string that was read into is gone when the method returns.
        m_colour = colour.Cstr();
        ++m_calls;
        // This loader never refuses, so a false from the manager has to come from the engine's
        // loader.
        return true;
    }
    bool IsLocalOverrideRejected(Stringic const&, Stringic const&) override { return false; }
    void PrintParameters(StringList& lines) override {
        lines.emplace_back(("Colour=" + m_colour).c_str());
    }

private:
    std::atomic<int>& m_calls;
    std::string m_colour;
};

TEST_F(EngineConfiguration, LoadersShareSectionsAndStopAtTheFirstRefusal) {
    // Declared before the manager and so destroyed after it. The loader keeps a reference to this
    // counter.
    std::atomic<int> calls{0};
    QZEngineConfigurationManager own;
    own.AddLoader(new CountingLoader(calls));
    // Runs after AddLoader, so that Colour is described by the time the main file is checked.
    own.ResetDescriptors();
    // Without a Vault the manager works from the local files alone.
    own.Initialize(nullptr, kSafe, kFolder, kMain, Path("tmp").c_str(), Path("conf").c_str(),
                   Path("parms").c_str(), "Prov1");
    Write(Local(kMain), MainFile("Colour=green\n"));
    own.LoadParameters(true);
    EXPECT_EQ(daemon.Count("315W"), 0);  // Main holds the parameters of both loaders
    ASSERT_TRUE(own.DistributeParameters(true));
    EXPECT_EQ(calls, 1);
    StringList lines;
    own.PrintParameters(lines);
    // A line with a single blank separates the listings of the loaders. The engine's listing ends
    // with Port, and the one of the second loader begins right after the blank.
    auto const blank = std::find(lines.begin(), lines.end(), Stringic(" "));
    // Stops the test if there is no such line, since the checks below look at its neighbours.
    ASSERT_NE(blank, lines.end());
    EXPECT_TRUE(*(blank - 1) == Stringic("Port=18923"));
    EXPECT_TRUE(*(blank + 1) == Stringic("Colour=green"));
    EXPECT_TRUE(lines.back() == Stringic("Colour=green"));

    // A port change cannot be applied: the engine loader refuses and the
    // next loader keeps its values; the values are still flushed.
    std::string changed = MainFile("Colour=red\n");
    // The new text changes both Colour and Port. Colour alone would be taken, so if it stays
    // green, that is because the port was refused first.
    Write(Local(kMain), changed.replace(changed.find("18923"), 5, "18924"));
    own.LoadParameters(false);
    daemon.Clear();
    EXPECT_FALSE(own.DistributeParameters(false));
    // Still 1 from the start-up distribution: the second loader was not called again.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(daemon.Count("**** Starting flushing parameters values ****"), 1);
    // The flush prints what the loaders hold and not what the file says, so the old colour
    // appears.
    EXPECT_EQ(daemon.Count("Colour=green"), 1);
}

TEST_F(EngineConfiguration, NoMergedStreamNoDistribution) {
    QZEngineConfigurationManager own;
    own.ResetDescriptors();
    // No load has run yet, so there is no merged stream, and the answer is false instead of an
    // exception.
    EXPECT_FALSE(own.DistributeParameters(false));
    own.Initialize(nullptr, kSafe, kFolder, kMain, Path("tmp").c_str(), Path("conf").c_str(),
                   Path("parms").c_str(), "Prov1");
    Write(Local(kMain), "[Main]\nProviderCacheFolder=/c\n");  // no Port: refused
    EXPECT_THROW(own.LoadParameters(false), CQZGException);
    // A load that throws leaves no merged stream behind, so a broken main file cannot be
    // distributed.
    EXPECT_FALSE(own.DistributeParameters(false));
}

// The refresh job and a maintenance command: loads replace the merged
// stream while distributions read it.
TEST_F(EngineConfiguration, LoadsAndDistributionsOnTwoThreads) {
    // Without a Vault each load only reads and merges local files, which keeps the loop short and
    // leaves the merged stream as the thing both threads share.
    Use(nullptr, "Prov1");
    Write(Local(kMain), MainFile("", "", "TcpTimeout=10\n"));
    Write(Local(kProvider), "[TCP]\nTcpTimeout=20\n");
    // False because there is no Vault. The merged stream exists all the same, as the distribution
    // after it shows.
    ASSERT_FALSE(Load(true));
    ASSERT_TRUE(Distribute(true));
    std::atomic<bool> stop{false};
    // How often this happens depends on timing, so it is counted but not checked.
    std::atomic<int> refused{0};
    std::thread distributor([&]() {
        while (!stop)
            if (!manager->DistributeParameters(false))
                ++refused;
    });
    for (int i = 0; i < 150; ++i)
        manager->LoadParameters(false);
    // Must come before the join, as the distributor runs until it sees it.
    stop = true;
    distributor.join();
    // A distribution may find the stream gone while a load re-reads the
    // main file, never a stream half built or freed.
    EXPECT_TRUE(Distribute(false));
    EXPECT_EQ(Supplier()->Number("TcpTimeout"), 20);
    (void)refused;
}

TEST(EngineConfigurationInstance, OneManagerForEveryThread) {
    std::vector<std::thread> threads;
    // Has its full size before the threads start, so it never moves, and each thread writes only
    // its own slot and needs no lock.
    std::vector<QZEngineConfigurationManager*> seen(8);
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i]() { seen[i] = QZEngineConfigurationManager::GetInstance(); });
    for (std::thread& thread : threads)
        thread.join();
    // A set keeps equal pointers once, so a size of 1 means that all eight threads got the same
    // manager. The joins above make the slots safe to read.
    EXPECT_EQ(std::set<QZEngineConfigurationManager*>(seen.begin(), seen.end()).size(), 1u);
}

}  // namespace
