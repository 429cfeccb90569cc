#pragma once
// Stand-ins for the configuration's peers: the daemon object (its hooks and
// logger, recording what the configuration asks of them) and the Vault (a
// session supplier whose sessions fetch files from an in-memory Safe and
// answer their details), plus the folders of one daemon (configuration,
// local parameters, download) under a private test folder.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogMessageInfo.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessages.h"
#include "QZProviderEngine/QZConfVaultSession.h"
#include "QZProviderEngine/QZEngineConfigurationManager.h"
#include "QZProviderEngine/QZEngineDaemonServices.h"
#include "QZProviderEngine/tests/EngineTestFolder.h"

namespace conftest {

class RecordingDaemon : public QZEngineDaemonServices {
public:
    bool IsZELMode() const override { return zelMode; }
    bool HasParametersRefreshJob() const override { return refreshJob; }
    void SetParametersRefreshInterval(int seconds) override {
        std::lock_guard<std::mutex> hold(m_lock);
        refreshIntervals.push_back(seconds);
    }
    bool HasLogRecyclingJob() const override { return recyclingJob; }
    void ApplyLogRetention() override { ++logRetentionApplied; }
    void ApplyDebugLevels() override { ++debugLevelsApplied; }
    void LogMessage(CQZGLogMessageInfo& line) override {
        std::lock_guard<std::mutex> hold(m_lock);
        lines.push_back(line.GetLogMessage());
    }

    // The lines that begin with `text` (a raised exception's 009E line,
    // which quotes its message, does not count).
    int Count(std::string const& text) const {
        std::lock_guard<std::mutex> hold(m_lock);
        return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](auto const& line) {
            return line.compare(0, text.size(), text) == 0;
        }));
    }
    // The lines that begin with `start` and hold `text` further on.
    int Count(std::string const& start, std::string const& text) const {
        std::lock_guard<std::mutex> hold(m_lock);
        return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](auto const& line) {
            return line.compare(0, start.size(), start) == 0 &&
                   line.find(text, start.size()) != std::string::npos;
        }));
    }
    void Clear() {
        std::lock_guard<std::mutex> hold(m_lock);
        lines.clear();
    }

    bool zelMode = false;
    bool refreshJob = false;
    bool recyclingJob = true;  // as with the default OldLogsRetention
    std::atomic<int> logRetentionApplied{0};
    std::atomic<int> debugLevelsApplied{0};
    std::vector<int> refreshIntervals;
    std::vector<std::string> lines;

private:
    mutable std::mutex m_lock;
};

// Installs a recording daemon for the life of a test.
class DaemonFixture : public EngineTestFolder {
protected:
    void SetUp() override {
        EngineTestFolder::SetUp();
        QZEngineDaemonServices::Install(&daemon);
    }
    void TearDown() override {
        QZEngineDaemonServices::Install(nullptr);
        EngineTestFolder::TearDown();
    }
    RecordingDaemon daemon;
};

// The Vault: files by (Safe, folder, name), compared without regard to case
// as the Vault does.
class FakeVault : public IQZConfSessionSupplier, public IQZConfVaultSession {
public:
    using Key = std::tuple<std::string, std::string, std::string>;

    void Put(std::string const& safe, std::string const& folder, std::string const& name,
             std::string const& content, int64_t creationDate = 1) {
        std::lock_guard<std::mutex> hold(m_lock);
        files[KeyOf(safe, folder, name)] = {content, creationDate};
    }
    void Remove(std::string const& safe, std::string const& folder, std::string const& name) {
        std::lock_guard<std::mutex> hold(m_lock);
        files.erase(KeyOf(safe, folder, name));
    }

    IQZConfVaultSession* GetSession(int, bool) override {
        if (unreachable)
            QZEngineRaise(QZEngineException::kConnectionToVault, "FakeVault",
                          "291E Communication error occurred less than [25] seconds ago. "
                          "Avoiding approach to the Vault.",
                          -1, __FILE__, __LINE__);
        ++sessionsOut;
        return this;
    }
    void ReleaseSession(IQZConfVaultSession** session) override {
        --sessionsOut;
        *session = nullptr;
    }
    void CheckVaultConnection() override {
        if (connectionFlagOff)
            QZEngineRaise(QZEngineException::kConnectionToVault, "QZServiceCommon",
                          "007E Connection to the Vault has failed (Error: a previous timeout has "
                          "occurred, Diagnostic Info: 13)",
                          -1, __FILE__, __LINE__);
    }

    long FileFetch(SQZGFileFetchParms const& parms, SQZGFileFetchResult&) override {
        std::lock_guard<std::mutex> hold(m_lock);
        fetches.push_back(parms.FileName.Cstr());
        forceFetchY = forceFetchY && parms.ForceFetch == 1 && !parms.LockOnFetch;
        auto const found =
            files.find(KeyOf(parms.SafeName.Cstr(), parms.Folder.Cstr(), parms.FileName.Cstr()));
        bool const broken = failAll || failing.count(parms.FileName.Cstr()) != 0;
        if (broken || found == files.end()) {
            char const* const code = broken ? "OWBCM068S" : "OWBTS053E";
            std::string const text = std::string(code) + " File " + parms.FileName.Cstr() +
                                     (broken ? " could not be sent" : " was not found");
            g_ThreadError.GetRef().PushErrorToStack('E', CQZGMessages::GetCode(MuscleString(code)),
                                                    "OWB", MuscleString(text.c_str()), code, true);
            return -1;
        }
        std::string const path =
            std::string(parms.LocalFolder.Cstr()) + "/" + parms.LocalFile.Cstr();
        int const fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
        if (fd < 0)
            return -2;
        std::string const& content = found->second.first;
        bool const written =
            ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
        ::close(fd);
        return written ? 0 : -3;
    }
    long FileDetails(SQZGFileDetailsParms const& parms, SQZGFile& details) override {
        std::lock_guard<std::mutex> hold(m_lock);
        ++detailsAsked;
        auto const found =
            files.find(KeyOf(parms.SafeName.Cstr(), parms.Folder.Cstr(), parms.FileName.Cstr()));
        if (found == files.end())
            return -1;
        details.CreationDate = found->second.second;
        return 0;
    }

    // A new version of the file from the local file; fails with OWBTS017E
    // while storeRefused is set.
    long FileStore(SQZGFileStoreParms const& parms, SQZGFileHandleResult& result) override {
        std::lock_guard<std::mutex> hold(m_lock);
        stores.push_back(parms.FileName.Cstr());
        if (storeRefused) {
            char const* const code = "OWBTS017E";
            g_ThreadError.GetRef().PushErrorToStack(
                'E', CQZGMessages::GetCode(MuscleString(code)), "OWB",
                MuscleString("OWBTS017E User Prov1 is not authorized to store files"), code, true);
            return -1;
        }
        std::ifstream in(parms.LocalFile.Cstr(), std::ios::binary);
        if (!in)
            return -2;
        std::stringstream content;
        content << in.rdbuf();
        auto& file =
            files[KeyOf(parms.SafeName.Cstr(), parms.Folder.Cstr(), parms.FileName.Cstr())];
        file = {content.str(), file.second + 1};
        result.FileHandle = 0;
        return 0;
    }

    bool unreachable = false;
    bool storeRefused = false;
    std::vector<std::string> stores;
    bool connectionFlagOff = false;
    bool failAll = false;
    std::set<std::string> failing;  // file names whose fetch fails (not as missing)
    bool forceFetchY = true;
    std::atomic<int> sessionsOut{0};
    int detailsAsked = 0;
    std::vector<std::string> fetches;
    std::map<Key, std::pair<std::string, int64_t>> files;

private:
    static std::string Lower(std::string text) {
        for (char& c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }
    static Key KeyOf(std::string const& safe, std::string const& folder, std::string const& name) {
        return {Lower(safe), Lower(folder), Lower(name)};
    }
    std::mutex m_lock;
};

// One daemon's folders and its engine configuration manager: the
// configuration folder (local overrides), the local parameters folder and
// the private download folder; the parameters Safe "KeywardConf", folder
// "Root", main file "main_keyward.conf", provider user "Prov1".
class ConfigurationFixture : public DaemonFixture {
protected:
    static constexpr char kSafe[] = "KeywardConf";
    static constexpr char kFolder[] = "Root";
    static constexpr char kMain[] = "main_keyward.conf";
    static constexpr char kProvider[] = "main_keyward.conf.Prov1";

    void SetUp() override {
        DaemonFixture::SetUp();
        for (char const* name : {"conf", "parms", "tmp"})
            ASSERT_EQ(::mkdir(Path(name).c_str(), 0700), 0);
        manager = QZEngineConfigurationManager::GetInstance();
        manager->ResetDescriptors();
        Use(&vault, "Prov1");
    }
    void Use(IQZConfSessionSupplier* supplier, char const* providerUser) {
        manager->Initialize(supplier, kSafe, kFolder, kMain, Path("tmp").c_str(),
                            Path("conf").c_str(), Path("parms").c_str(), providerUser);
    }
    std::string Local(std::string const& name) const { return Path("parms") + "/" + name; }
    std::string Overrides() const { return Path("conf") + "/local_overrides.conf"; }
    // Load and distribute as the start-up does (true) or a refresh (false).
    bool Load(bool startUp) { return manager->LoadParameters(startUp); }
    bool Distribute(bool startUp) { return manager->DistributeParameters(startUp); }
    bool Refresh(bool startUp) {
        bool const loaded = Load(startUp);
        return Distribute(startUp) && loaded;
    }

    QZEngineConfigurationManager* manager = nullptr;
    FakeVault vault;
};

// A main parameters file with the three mandatory keys and `extra` lines
// added at the end of the sections they name.
inline std::string MainFile(std::string const& main = "", std::string const& cache = "",
                            std::string const& tcp = "") {
    return "[Main]\nProviderCacheFolder=/var/cache/kw\n" + main + "[Cache]\nCacheLevel=Memory\n" +
           cache + "[TCP]\nPort=18923\n" + tcp;
}

}  // namespace conftest
