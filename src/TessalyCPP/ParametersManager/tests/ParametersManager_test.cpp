// The set-up tool's descriptors of the main configuration file (they must
// agree with what the daemon declares) and its merge of the Vault's copy
// into the local file.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGException.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmAttrs.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmValue.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsDescriptor.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsStreamFile.h"
#include "QZProviderEngine/QZEngineConfLoader.h"
#include "QZZELLib/QZZELConfLoader.h"
#include "TessalyCPP/ParametersManager/CParametersManager.h"
#include "TessalyCPP/ParametersManager/CParmsDescriptor.h"
#include "TessalyCPP/ParametersManager/TessalyFiles.h"

namespace {

constexpr int kZel = 33;
constexpr int kRux = 37;

std::string Describe(CQZGParmAttribute const* attribute) {
    std::ostringstream out;
    out << "type " << attribute->GetType() << " mandatory " << attribute->IsMandatory()
        << " default " << attribute->HasDefault() << ":" << attribute->GetDefaultText().Cstr()
        << " values " << attribute->GetMaxValues();
    if (auto const* number = dynamic_cast<CQZGParmNumericAttr const*>(attribute))
        out << " range " << number->GetMinimum() << ".." << number->GetMaximum() << " negatives "
            << number->NegativesAllowed();
    if (auto const* choice = dynamic_cast<CQZGParmChoiceAttr const*>(attribute))
        out << " choices " << choice->GetChoicesText().Cstr();
    return out.str();
}

// Every parameter that a loader of the daemon declares and the tool's local
// descriptor knows is declared alike; returns how many were compared and
// names the daemon's parameters the tool does not know.
int CompareWithLoader(QZConfLoaderBase& loader, CQZGParmsDescriptor const& tool,
                      std::vector<std::string>& unknown) {
    SectionDescriptorMap sections;
    loader.DescribeParameters(false, sections);
    int compared = 0;
    for (auto const& [name, daemon] : sections) {
        CQZGParmsDescriptor const* const mine = tool.FindSectionDescriptor(name);
        for (CQZGParmAttribute const* theirs : daemon->GetAttributes()) {
            CQZGParmAttribute const* const ours =
                mine != nullptr ? mine->FindAttribute(theirs->GetName()) : nullptr;
            if (ours == nullptr) {
                unknown.push_back(std::string(name.Cstr()) + "\\" + theirs->GetName().Cstr());
                continue;
            }
            ++compared;
            EXPECT_EQ(Describe(ours), Describe(theirs))
                << name.Cstr() << "\\" << theirs->GetName().Cstr();
        }
        delete daemon;
    }
    return compared;
}

TEST(TessalyDescriptors, AgreeWithTheDaemonsDeclarations) {
    std::unique_ptr<CQZGParmsDescriptor> const tool(CParmsDescriptor::Build(true, kZel));
    std::vector<std::string> unknown;
    QZEngineConfLoader engine;
    // The engine's parameters, every row of them, are all the tool's too.
    EXPECT_EQ(CompareWithLoader(engine, *tool, unknown), static_cast<int>(kQZEngineKeyCount));
    EXPECT_TRUE(unknown.empty()) << unknown.front();
    QZZELConfLoader zel;
    unknown.clear();
    // The wrappers HASH1-HASH199 and the relays RELAY1-RELAY100 are shared;
    // the ZEL library's own keys of [Main] and its HASH200 are not.
    EXPECT_EQ(CompareWithLoader(zel, *tool, unknown), 199 + 100);
    EXPECT_EQ(unknown,
              (std::vector<std::string>{"Main\\BlockRequestOnPasswordChange",
                                        "Main\\PasswordChangeCheckInterval",
                                        "Main\\TrustedCLIShells", "TrustedCLIWrappers\\HASH200"}));
}

TEST(TessalyDescriptors, ProductSectionsAndMandatoryParameters) {
    struct Case {
        int product;
        bool local;
        char const* section;
        bool present;
        bool mandatory;
    } const cases[] = {
        {kZel, true, "TrustedCLIWrappers", true, false},
        {kZel, true, "TrustedRelays", true, false},
        {kZel, true, "DAXSuCache", false, false},
        {kRux, true, "DAXSuCache", true, true},
        {kRux, true, "DAXSuRecorder", true, true},
        {kRux, false, "DAXSuRecorder", true, false},
        {kRux, true, "TrustedCLIWrappers", false, false},
        {kZel, true, "TCP", true, true},
        {kZel, false, "TCP", true, false},
        {kZel, true, "Debug", true, false},
    };
    for (Case const& c : cases) {
        std::unique_ptr<CQZGParmsDescriptor> const root(
            CParmsDescriptor::Build(c.local, c.product));
        CQZGParmsDescriptor const* const section = root->FindSectionDescriptor(Stringic(c.section));
        EXPECT_EQ(section != nullptr, c.present) << c.section << " " << c.product;
        if (section != nullptr) {
            EXPECT_EQ(section->HasMandatoryParms(), c.mandatory) << c.section << " " << c.local;
        }
    }
    std::unique_ptr<CQZGParmsDescriptor> const zel(CParmsDescriptor::Build(true, kZel));
    CQZGParmsDescriptor const* const wrappers =
        zel->FindSectionDescriptor(Stringic("TrustedCLIWrappers"));
    EXPECT_NE(wrappers->FindAttribute(Stringic("HASH199")), nullptr);
    EXPECT_EQ(wrappers->FindAttribute(Stringic("HASH200")), nullptr);
}

// A private work folder with the files of one merge.
class TessalyMerge : public ::testing::Test {
protected:
    void SetUp() override {
        char folder[] = "/tmp/tessaly_merge_XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        m_folder = folder;
        std::filesystem::create_directory(m_folder + "/work");
        ::chmod((m_folder + "/work").c_str(), 0700);
        CParametersManager::GetInstance()->SetWorkFolder(m_folder + "/work");
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    std::string Write(std::string const& name, std::string const& content) {
        std::string const path = m_folder + "/" + name;
        std::ofstream(path) << content;
        return path;
    }
    std::string Read(std::string const& name) {
        std::ifstream in(m_folder + "/" + name);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Merges the Vault text into the local text; the message of the failure
    // or empty.
    std::string Merge(std::string const& local, std::string const& vault, int product,
                      char const* previous = "CLEAN") {
        std::string const localPath = Write("local.conf", local);
        std::string const vaultPath = Write("vault.conf", vault);
        std::filesystem::remove(localPath + ".bak");
        try {
            CParametersManager::GetInstance()->Merge(localPath, vaultPath, product,
                                                     MuscleString(previous));
        } catch (CQZGException const& e) {
            return e.GetMessage();
        }
        return "";
    }
    bool WorkFolderEmpty() { return std::filesystem::is_empty(m_folder + "/work"); }

    std::string m_folder;
};

std::string const kMinimal =
    "[Main]\nProviderCacheFolder=/var/cache\nMaxConcurrentRequests=40\n[Cache]\nCacheLevel=None\n"
    "[TCP]\nPort=18923\n";

TEST_F(TessalyMerge, VaultValuesWinButForWhatAnUpgradeKeeps) {
    struct Case {
        char const* name;
        int product;
        char const* previous;
        std::string local;
        std::string vault;
        char const* expected;  // a line the merged file holds
        char const* absent;    // a line it does not hold
    } const cases[] = {
        {"vault value wins", kZel, "CLEAN", kMinimal, "[Main]\nMaxConcurrentRequests=60\n",
         "MaxConcurrentRequests=60", "MaxConcurrentRequests=40"},
        {"added to its section", kZel, "CLEAN", kMinimal, "[TCP]\nTcpTimeout=45\n", "TcpTimeout=45",
         nullptr},
        {"kept on upgrade", kZel, "RUX", kMinimal, "[Main]\nDefaultDomain=x\n", nullptr,
         "DefaultDomain"},
        {"added on a clean one", kZel, "CLEAN", kMinimal, "[Main]\nDefaultDomain=x\n",
         "DefaultDomain=x", nullptr},
        {"rux keeps its port", kRux, "ZEL",
         "[Main]\nProviderCacheFolder=/c\n[Cache]\nCacheLevel=None\n[TCP]\nPort=18924\n"
         "[DAXSuCache]\nDAXSuCacheLevel=None\n[DAXSuRecorder]\nDAXSuLocalRecordingFolder=/r\n",
         "[TCP]\nPort=18923\n", "Port=18924", "Port=18923"},
        {"rux takes another port", kRux, "ZEL",
         "[Main]\nProviderCacheFolder=/c\n[Cache]\nCacheLevel=None\n[TCP]\nPort=18000\n"
         "[DAXSuCache]\nDAXSuCacheLevel=None\n[DAXSuRecorder]\nDAXSuLocalRecordingFolder=/r\n",
         "[TCP]\nPort=18923\n", "Port=18923", "Port=18000"},
        {"before the first section", kZel, "CLEAN", kMinimal, "BacklogSize=7\n[Main]\n",
         "MaxConcurrentRequests=40", "BacklogSize"},
        {"other product's section", kZel, "CLEAN",
         kMinimal + "[DAXSuCache]\nDAXSuCacheLevel=None\n", "[DAXSuRecorder]\nX=1\n", "Port=18923",
         "DAXSu"},
    };
    for (Case const& c : cases) {
        ASSERT_EQ(Merge(c.local, c.vault, c.product, c.previous), "") << c.name;
        std::string const merged = Read("local.conf");
        if (c.expected != nullptr) {
            EXPECT_NE(merged.find(c.expected), std::string::npos) << c.name << "\n" << merged;
        }
        if (c.absent != nullptr) {
            EXPECT_EQ(merged.find(c.absent), std::string::npos) << c.name << "\n" << merged;
        }
        EXPECT_EQ(Read("local.conf.bak"), c.local) << c.name;
        EXPECT_TRUE(WorkFolderEmpty()) << c.name;
    }
}

TEST_F(TessalyMerge, AFailedMergeLeavesTheLocalFileAsItWas) {
    struct Case {
        char const* name;
        std::string local;
        std::string vault;
        char const* message;
    } const cases[] = {
        {"unknown section", kMinimal, "[Custom]\nX=2\n", "Section [Custom] is not recognized"},
        {"empty vault value", kMinimal, "[Main]\nMaxConcurrentRequests=\n",
         "Missing parameter value"},
        {"local mandatory missing", "[Main]\n[Cache]\nCacheLevel=None\n[TCP]\nPort=1\n", "",
         "Mandatory parameter <ProviderCacheFolder> is missing"},
        {"port out of range", kMinimal, "[TCP]\nPort=65536\n", "must be in range"},
        {"no negative retries", kMinimal, "[Main]\nOfflineUpdateRetries=0\n", "must be in range"},
    };
    for (Case const& c : cases) {
        std::string const message = Merge(c.local, c.vault, kZel);
        EXPECT_NE(message.find(c.message), std::string::npos) << c.name << ": " << message;
        EXPECT_EQ(Read("local.conf"), c.local) << c.name;
        EXPECT_FALSE(std::filesystem::exists(m_folder + "/local.conf.bak")) << c.name;
        EXPECT_TRUE(WorkFolderEmpty()) << c.name;
    }
    // The Vault's copy need not hold the local file's mandatory parameters,
    // and a negative shutdown time-out is valid.
    EXPECT_EQ(Merge(kMinimal, "[Main]\nShutdownTimeoutSec=-1\n", kZel), "");
}

TEST_F(TessalyMerge, TheMergedFileKeepsTheLocalFilesMode) {
    std::string const local = Write("local.conf", kMinimal);
    ::chmod(local.c_str(), 0640);
    ASSERT_EQ(Merge(kMinimal, "[Main]\nBacklogSize=9\n", kZel), "");
    struct stat status {};
    ASSERT_EQ(::stat(local.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);
    // A link planted under the backup's name is replaced, not written through.
    std::string const victim = Write("victim", "untouched");
    ::unlink((local + ".bak").c_str());
    ASSERT_EQ(::symlink(victim.c_str(), (local + ".bak").c_str()), 0);
    ASSERT_EQ(Merge(kMinimal, "[Main]\nBacklogSize=8\n", kZel), "");
    EXPECT_EQ(Read("victim"), "untouched");
    EXPECT_EQ(Read("local.conf.bak"), kMinimal);
}

// The texts of the parameter at `path` as the daemon's own reader loads the
// file (the engine's and the ZEL library's declarations, its syntax).
std::vector<std::string> DaemonTexts(std::string const& file, char const* path) {
    SectionDescriptorMap sections;
    QZEngineConfLoader engine;
    QZZELConfLoader zel;
    engine.DescribeParameters(true, sections);
    zel.DescribeParameters(true, sections);
    CQZGParmsDescriptor root(Stringic("Root"), Stringic("Root"), 0);
    for (auto const& [name, section] : sections)
        root.AddSectionDescriptor(section);
    CQZGParmsStreamFile stream("MainEngineParmsFile", MuscleString(file.c_str()), "=", ",;", "#",
                               "[", "]", "", "", false, false);
    stream.SetDescriptor(&root);
    stream.Load();
    stream.CheckValid();
    std::vector<std::string> texts;
    if (CQZGParmValue const* value = stream.FindValue(MuscleString(path)))
        for (Stringic const& text : value->GetTexts())
            texts.emplace_back(text.Cstr());
    return texts;
}

// The merged file holds the Vault copy's values as its reader split them
// (lists with either separator, quoted texts, a relay entry), whether the
// local file had the key or not, and a second merge of the same copy
// changes nothing.
TEST_F(TessalyMerge, TheMergedFileLoadsBackTheVaultsValuesAndASecondMergeChangesNothing) {
    std::string const local =
        "[Main]\nProviderCacheFolder=/var/cache\nProviderHostNames=old\n[Cache]\nCacheLevel=None\n"
        "[TCP]\nPort=18923\n[TrustedRelays]\nRELAY2=R:S\n";
    struct Case {
        char const* vault;
        char const* path;
        std::vector<std::string> texts;
    } const cases[] = {
        {"[Main]\nProviderHostNames=h1,h2;h3\n", "\\Main\\ProviderHostNames", {"h1", "h2", "h3"}},
        {"[Main]\nProviderHostNames=h1,\"h 2\";h3\n",
         "\\Main\\ProviderHostNames",
         {"h1", "h 2", "h3"}},
        {"[Main]\nUnixUserFormatRegexp=a,b\n", "\\Main\\UnixUserFormatRegexp", {"a", "b"}},
        {"[Main]\nUnixUserFormatRegexp=\"^u,v;w$\"\n", "\\Main\\UnixUserFormatRegexp", {"^u,v;w$"}},
        {"[Main]\nDefaultDomain=\"my domain\"\n", "\\Main\\DefaultDomain", {"my domain"}},
        {"[TrustedRelays]\nRELAY1=A:B,C\n", "\\TrustedRelays\\RELAY1", {"A:B", "C"}},
        {"[TrustedRelays]\nRELAY2=A:B;C,D\n", "\\TrustedRelays\\RELAY2", {"A:B", "C", "D"}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.vault);
        std::string const failure = Merge(local, c.vault, kZel);
        EXPECT_EQ(failure, "");
        if (!failure.empty())
            continue;
        std::string const once = Read("local.conf");
        EXPECT_EQ(DaemonTexts(m_folder + "/local.conf", c.path), c.texts) << once;
        // The same copy merged into the merged file.
        try {
            CParametersManager::GetInstance()->Merge(
                m_folder + "/local.conf", m_folder + "/vault.conf", kZel, MuscleString("CLEAN"));
        } catch (CQZGException const& e) {
            ADD_FAILURE() << e.GetMessage();
        }
        EXPECT_EQ(Read("local.conf"), once);
        EXPECT_EQ(DaemonTexts(m_folder + "/local.conf", c.path), c.texts);
    }
}

TEST(TessalyFilter, DropsTheOtherProductsSectionsAndKeepsLongLinesWhole) {
    // A piece of a long line that starts with "[" is no header.
    std::string const longLine = "#" + std::string(2499, 'x') + "[DAXSuCache]\n";
    struct Case {
        int product;
        std::string in;
        std::string out;
    } const cases[] = {
        {kZel, "A=1\n[Main]\nB=2\n[ DAXSuCacheX]\nC=3\n[TCP]\nD=4\n",
         "A=1\n[Main]\nB=2\n[TCP]\nD=4\n"},
        {kZel, "[DAXSuRecorder]\nC=3\n", ""},
        {kRux, "[TrustedCLIWrappers]\nHASH1=a\n[DAXSuCache]\nX=1\n", "[DAXSuCache]\nX=1\n"},
        {kZel, "[Main]\n" + longLine + "B=2\n", "[Main]\n" + longLine + "B=2\n"},
        {kZel, "[trustedclIwrappers]\nH=1\n", "[trustedclIwrappers]\nH=1\n"},
    };
    for (Case const& c : cases) {
        FILE* in = ::fmemopen(const_cast<char*>(c.in.data()), c.in.size(), "r");
        char* buffer = nullptr;
        size_t size = 0;
        FILE* out = ::open_memstream(&buffer, &size);
        EXPECT_TRUE(CParametersManager::FilterSections(in, out, c.product));
        std::fclose(in);
        std::fclose(out);
        EXPECT_EQ(std::string(buffer, size), c.out) << c.in.substr(0, 40);
        std::free(buffer);
    }
}

TEST(TessalyFolders, RefusesLinksAndFoldersOthersMayWrite) {
    char base[] = "/tmp/tessaly_folders_XXXXXX";
    ASSERT_NE(::mkdtemp(base), nullptr);
    std::string const root = base;
    // Created owner-only, with its missing parents.
    tessaly_files::EnsurePrivateFolder(root + "/a/b");
    struct stat status {};
    ASSERT_EQ(::stat((root + "/a/b").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    std::filesystem::create_directory(root + "/open");
    ::chmod((root + "/open").c_str(), 0777);
    ASSERT_EQ(::symlink((root + "/a").c_str(), (root + "/link").c_str()), 0);
    // Below another user's folder, or their link to a folder of this user's:
    // refused before anything is made there.
    std::filesystem::create_directory(root + "/theirs");
    ASSERT_EQ(::chown((root + "/theirs").c_str(), 12345, 12345), 0);
    ASSERT_EQ(::symlink((root + "/a").c_str(), (root + "/their-link").c_str()), 0);
    ASSERT_EQ(::lchown((root + "/their-link").c_str(), 12345, 12345), 0);
    struct Case {
        char const* name;
        char const* why;
    } const cases[] = {
        {"/open", "others may write into it"},
        {"/link", "symbolic link"},
        {"/theirs/vault", "/theirs] is owned by another user (uid 12345)"},
        {"/their-link/vault", "/their-link] is a symbolic link owned by another user (uid 12345)"},
    };
    for (Case const& c : cases) {
        try {
            tessaly_files::EnsurePrivateFolder(root + c.name);
            ADD_FAILURE() << c.name << " accepted";
        } catch (CQZGException const& e) {
            EXPECT_NE(e.GetMessage().find(root + c.name), std::string::npos) << e.GetMessage();
            EXPECT_NE(e.GetMessage().find(c.why), std::string::npos) << e.GetMessage();
        }
    }
    EXPECT_TRUE(std::filesystem::is_empty(root + "/theirs"));
    EXPECT_FALSE(std::filesystem::exists(root + "/a/vault"));
    std::filesystem::remove_all(root);
}

}  // namespace
