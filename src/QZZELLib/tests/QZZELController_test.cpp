// The ZEL controller (what it builds in and outside ZEL mode, the password
// cache's storage file, the refresh job, the one registration of the
// password request creator) and the creator (which handler serves a
// request, and the 002E of a creator without one).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "KeywardProtocol/CKWDPasswordRequest.h"
#include "KeywardProtocol/CKWDPasswordResponse.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGJob.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogMessageInfo.h"
#include "QZCache/CQZCacheDataCypher.h"
#include "QZCache/tests/QZCacheTestKit.h"
#include "QZProviderEngine/CKWDCacheSaver.h"
#include "QZProviderEngine/CKWDKeyward.h"
#include "QZProviderEngine/QZEngineConfSupplier.h"
#include "QZProviderEngine/QZServiceManager.h"
#include "QZProviderEngine/tests/EngineLogCapture.h"
#include "QZZELLib/QZZELController.h"
#include "QZZELLib/QZZELExceptionBase.h"
#include "QZZELLib/QZZELPasswordRequestHandlerCreator.h"

namespace {

using testing::HasSubstr;

// The handler the factories make: it names its kind in the password.
class KindHandler : public IServiceHandler {
public:
    explicit KindHandler(char const* kind) : m_kind(kind) {}
    Stringic GetServiceName() override { return Stringic("PasswordRequest"); }
    IServiceHandler* CreateHandler(CKWDRequestBase*, int) override { return nullptr; }
    CKWDResponseBase* HandleRequest() override {
        return new CKWDPasswordResponse(1, m_kind, 0, "", {}, false);
    }

private:
    char const* m_kind;
};

class CountedJob : public CQZGJob {
public:
    explicit CountedJob(int interval) : interval(interval) {}
    int interval;
};

int& InvestigatorSetUps() {
    static int count = 0;
    return count;
}

QZZELHandlerFactories Factories(bool withCredFile) {
    QZZELHandlerFactories factories;
    factories.m_pCreateAppIDHandler = [](CKWDRequestBase*) -> IServiceHandler* {
        return new KindHandler("by identifier");
    };
    if (withCredFile)
        factories.m_pCreateCredFileHandler = [](CKWDRequestBase*) -> IServiceHandler* {
            return new KindHandler("by file");
        };
    factories.m_pCreateRefreshJob = [](int interval) -> CQZGJob* {
        return new CountedJob(interval);
    };
    factories.m_pInitInvestigator = [] { ++InvestigatorSetUps(); };
    return factories;
}

std::unique_ptr<CKWDPasswordRequest> Request(std::map<std::string, std::string> const& names) {
    CKWDMapList descriptors;
    for (auto const& [name, value] : names)
        descriptors[Stringic(name.c_str())].push_back(Stringic(value.c_str()));
    return std::make_unique<CKWDPasswordRequest>(
        descriptors, CKWDStringList{}, CKWDPasswordRequest::PASSWORD_QUERY_TYPE_QUERY,
        Stringic("Safe=S;Object=o"), 0, Stringic(""),
        CKWDPasswordRequest::PASSWORD_QUERY_FORMAT_EXACT_VALUE, false);
}

// The ZEL library's own lines.
class ZELLines {
public:
    ZELLines() {
        std::map<unsigned int, unsigned int> map{{1, 1}, {2, 2}, {4, 4}, {8, 8}};
        CQZZELLogger::Instance()->InitLogger(&Store, map, "KWD", "AP");
        std::lock_guard<std::mutex> hold(Lock());
        Lines().clear();
    }
    ~ZELLines() { CQZZELLogger::Instance()->ResetLogger(); }
    std::vector<std::string> Taken() const {
        std::lock_guard<std::mutex> hold(Lock());
        return Lines();
    }

private:
    static void Store(CQZGLogMessageInfo& record) {
        std::lock_guard<std::mutex> hold(Lock());
        Lines().push_back(record.GetLogMessage());
    }
    static std::mutex& Lock() {
        static std::mutex lock;
        return lock;
    }
    static std::vector<std::string>& Lines() {
        static std::vector<std::string> lines;
        return lines;
    }
};

std::string Served(IServiceHandler& registered, CKWDRequestBase& request) {
    std::unique_ptr<IServiceHandler> handler(registered.CreateHandler(&request, 980000));
    std::unique_ptr<CKWDResponseBase> response(handler->HandleRequest());
    return dynamic_cast<CKWDPasswordResponse&>(*response).GetPasswordContent().Cstr();
}

TEST(ZELController, BuildsThePasswordSideOnlyInZELModeAndRegistersItsCreatorOnce) {
    qzcachekit::PrepareProcess();
    CQZCacheDataCypher::GetInstance()->Init(CQZCacheDataCypher::DEFAULT_KEY_FLAGS,
                                            CQZCacheDataCypher::DEFAULT_CLIENT_APP_NAME, "", "", "",
                                            "", "prov1");
    QZZELSetHandlerFactories(Factories(false));
    QZEngineConfSupplier* settings = QZEngineConfSupplier::GetInstance();
    CKWDKeyward* keyward = CKWDKeyward::GetInstance();

    // Outside ZEL mode nothing is built and nothing is registered.
    keyward->SetProviderType(CKWDKeyward::PROVIDER_TYPE_RUX);
    CQZZELController outside;
    outside.Start();
    EXPECT_EQ(nullptr, outside.GetCache());
    EXPECT_EQ(0, InvestigatorSetUps());
    EXPECT_THROW(
        QZServiceManager::GetInstance()->GetServiceHandler(MuscleString("PasswordRequest")),
        CQZGException);

    // Persistent: a storage file of CacheFile, created when missing (076I), 0600.
    char pattern[] = "/tmp/kwd-zel-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    std::string const file = std::string(pattern) + "/cache.dat";
    settings->SetNumber("CacheLevel", QZEngineConfSupplier::CACHE_LEVEL_PERSISTENT_CODE);
    settings->SetText("CacheFile", MuscleString(file.c_str()));
    settings->SetNumber("CacheRefreshInterval", 0);
    keyward->SetProviderType(CKWDKeyward::PROVIDER_TYPE_ZEL);
    size_t const jobs = keyward->GetLongRunningJobsCount();
    {
        EngineLogCapture lines;
        CQZZELController controller;
        controller.Start();
        ASSERT_NE(nullptr, controller.GetCache());
        EXPECT_NE(nullptr, controller.GetStorageFile());
        EXPECT_EQ(nullptr, controller.GetRefreshJob()) << "CacheRefreshInterval 0";
        // The cache's saver runs on threads of its own, not as a job of the
        // daemon's: a disk that stalls must not hold the daemon's stop.
        ASSERT_NE(nullptr, controller.GetCacheSaver());
        EXPECT_EQ(controller.GetCache(), controller.GetCacheSaver()->GetCache());
        EXPECT_EQ(jobs, keyward->GetLongRunningJobsCount());
        EXPECT_EQ(1, InvestigatorSetUps()) << "the lock files' folder is set up at start";
        EXPECT_EQ(1u, lines
                          .With("076I ZEL Persistent storage file doesn't exist. Creating storage "
                                "file...")
                          .size());
        struct stat status {};
        ASSERT_EQ(0, ::stat(file.c_str(), &status));
        EXPECT_EQ(0600u, status.st_mode & 0777);
        auto* creator = dynamic_cast<CQZZELPasswordRequestHandlerCreator*>(
            QZServiceManager::GetInstance()->GetServiceHandler(MuscleString("passwordrequest")));
        ASSERT_NE(nullptr, creator);
        EXPECT_EQ(nullptr, creator->GetHandler());
        controller.Stop();
        controller.Stop();
        EXPECT_EQ(nullptr, controller.GetCache());
        EXPECT_EQ(nullptr, controller.GetStorageFile());
        EXPECT_EQ(nullptr, controller.GetCacheSaver());
    }

    // Memory with a refresh interval: no file, one refresh job handed to the daemon.
    settings->SetNumber("CacheLevel", QZEngineConfSupplier::CACHE_LEVEL_MEMORY_CODE);
    settings->SetNumber("CacheRefreshInterval", 45);
    CQZZELController second;
    // The creator is registered already: 327E, and what was built stays until Stop.
    EXPECT_THROW(second.Start(), CQZGException);
    EXPECT_NE(nullptr, second.GetCache());
    EXPECT_EQ(nullptr, second.GetStorageFile());
    auto* job = dynamic_cast<CountedJob*>(second.GetRefreshJob());
    ASSERT_NE(nullptr, job);
    EXPECT_EQ(45, job->interval);
    EXPECT_EQ(nullptr, second.GetCacheSaver()) << "nothing to save at CacheLevel Memory";
    EXPECT_EQ(jobs + 1, keyward->GetLongRunningJobsCount());
    second.Stop();
    settings->SetNumber("CacheRefreshInterval", -1);
    std::filesystem::remove_all(pattern);
}

TEST(ZELCreator, TheRequestsDescriptorChoosesTheHandler) {
    CQZZELPasswordRequestHandlerCreator registered;
    EXPECT_EQ(Stringic("PasswordRequest"), registered.GetServiceName());
    QZZELSetHandlerFactories(Factories(true));
    auto byId = Request({{"AppID", "App1"}});
    auto byFile = Request({{"CredFilePath", "/etc/app.cred"}});
    EXPECT_EQ("by identifier", Served(registered, *byId));
    EXPECT_EQ("by file", Served(registered, *byFile));
    struct Case {
        std::map<std::string, std::string> names;
        char const* error;
    };
    Case const refused[] = {{{}, "010E"}, {{{"AppID", "a"}, {"CredFilePath", "/f"}}, "011E"}};
    for (Case const& c : refused) {
        auto request = Request(c.names);
        try {
            std::unique_ptr<IServiceHandler> handler(registered.CreateHandler(request.get(), 1));
            ADD_FAILURE() << "no handler was to be made";
        } catch (CQZGException const& e) {
            EXPECT_THAT(e.GetMessage(), HasSubstr(c.error));
        }
    }
}

TEST(ZELCreator, ACreatorWithoutAHandlerRaises002EAndLogsIt) {
    QZZELSetHandlerFactories(Factories(false));
    CQZZELPasswordRequestHandlerCreator registered;
    auto byFile = Request({{"CredFilePath", "/etc/app.cred"}});
    std::unique_ptr<IServiceHandler> noKind(registered.CreateHandler(byFile.get(), 1));
    for (IServiceHandler* creator : {static_cast<IServiceHandler*>(&registered), noKind.get()}) {
        ZELLines lines;
        try {
            std::unique_ptr<CKWDResponseBase> response(creator->HandleRequest());
            ADD_FAILURE() << "a creator without a handler served";
        } catch (CZELUninitializedHandler const& e) {
            EXPECT_THAT(e.GetMessage(), HasSubstr("AP002E The request handler was not initialized "
                                                  "properly."));
            EXPECT_EQ(-1, e.GetCodeEx());
        }
        std::vector<std::string> const taken = lines.Taken();
        ASSERT_EQ(1u, taken.size());
        EXPECT_THAT(taken[0], HasSubstr("001E ZEL exception occurred. "));
        EXPECT_THAT(taken[0], HasSubstr("AP002E The request handler was not initialized properly. "
                                        "(Codes: -1, -1)"));
    }
}

}  // namespace
