// Every cached object of the daemon through the cache: copies in and out
// under the cache's lock on several threads, and a round trip through the
// sealed persistent cache file, in which no clear password appears and the
// facts of a password's read (no secret) come back with it.

#include <gtest/gtest.h>

#include <thread>

#include "Keyward/CKWDOMObjectApp.h"
#include "Keyward/CKWDOMObjectAppPassConnection.h"
#include "Keyward/CKWDOMObjectPass.h"
#include "Keyward/tests/ConnectionKit.h"
#include "QZCache/CQZCache.h"
#include "QZCache/CQZCacheDataCypher.h"
#include "QZCache/CQZCacheExceptions.h"
#include "QZProviderEngine/CKWDOMGlobalProviderData.h"
#include "QZProviderEngine/CKWDOMObjectConfigurationFile.h"
#include "QZProviderEngine/CKWDPersistentStorageFile.h"
#include "QZProviderEngine/tests/EngineTestFolder.h"

namespace {

constexpr int kMode = CKWDPersistentStorageFile::OWNER_READ_WRITE_CACHE_FILE_PERMISSIONS;

constexpr char kDigest[] = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// The facts of the read that brought the cached password.
KWDObjectVersion ReadFacts() {
    KWDObjectVersion read;
    EXPECT_TRUE(KWDObjectVersion::FromKept("12", kDigest, read));
    return read;
}

// One object of each type, stored in the cache.
void FillAll(CQZCache& cache) {
    CKWDOMObjectApp app(&cache, "", "App1", "", CKWDOMObjectApp::AUTH_APP_ID,
                        "<AppMeta><ZEL><AuthReq/></ZEL></AppMeta>", false, false);
    app.Update();
    CKWDOMObjectPass pass(&cache, "S1", "Root", "o1", destructablestring("S3cr3t"), 1300000000,
                          {{"UserName", "admin"}, {"Address", "db;host=x|y"}});
    pass.SetVersion(ReadFacts());
    pass.Update();
    CKWDOMObjectAppPassConnection link =
        ConnectionOf(&cache, app.GetKey(), pass.GetKey(), "Safe=S1;Folder=Root;Object=o1");
    link.Update();
    CKWDOMObjectConfigurationFile file(&cache, "main_keyward.conf", "[TCP]\nPort=18923\n");
    file.Update();
    CKWDOMGlobalProviderData data(&cache, {});
    data.SetVariable("ProviderUserType", "33");
    data.Update();
}

class ProviderCache : public EngineTestFolder {};

// Threads each take the lock, read a copy of every object, change it and
// store it back as one step; nothing is lost and every object is whole.
TEST_F(ProviderCache, CopiesInAndOutUnderTheLockOnSeveralThreads) {
    CQZCache cache(nullptr);
    FillAll(cache);
    long long const passKey = CKWDOMObjectPass::GetFromCache(&cache, "Safe=S1;Object=o1")->GetKey();
    constexpr int kThreads = 6;
    constexpr int kRounds = 40;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&cache, passKey] {
            for (int round = 0; round < kRounds; ++round) {
                cache.Lock();
                for (auto& object : cache.FindObjects("*", CQZOMObjectBase::Type, true)) {
                    object->SetLastUpdate(object->GetLastUpdate() + 1);
                    cache.AddObject(*object, true);
                }
                cache.Unlock();
                // Single-object searches between the steps see one object each.
                auto pass = CKWDOMObjectPass::GetFromCache(&cache, passKey);
                EXPECT_STREQ(pass->GetPassword().Cstr(), "S3cr3t");
                EXPECT_EQ(CKWDOMObjectAppPassConnection::GetAllFromCache(
                              &cache, "Pass=" + std::to_string(passKey))
                              .size(),
                          1u);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    auto all = cache.FindObjects("*", CQZOMObjectBase::Type, false);
    ASSERT_EQ(all.size(), 5u);
    // Every step saw the object the step before stored: no change was lost.
    for (auto const& object : all)
        EXPECT_EQ(object->GetLastUpdate(), kThreads * kRounds) << object->GetIdentifier();
    EXPECT_THROW(CKWDOMObjectApp::GetFromCache(&cache, "AppID=none"), CacheNoObjectsFoundException);
    CKWDOMObjectApp twin(&cache, "/nonexistent/app.cred", "App1", "u", 1, "", false, false);
    twin.Update();
    EXPECT_THROW(CKWDOMObjectApp::GetFromCache(&cache, "AppID=app1"), CacheTooManyObjectsException);
}

TEST_F(ProviderCache, EveryObjectSurvivesTheSealedFileAndNoClearPasswordIsInIt) {
    std::string const path = Path("passwords.dat");
    {
        CKWDPersistentStorageFile storage(path, true, kMode);
        CQZCache cache(&storage);
        FillAll(cache);
        cache.SaveToPersistentStorage(true, false);
    }
    std::string const bytes = Read(path);
    EXPECT_EQ(bytes.find("S3cr3t"), std::string::npos);
    EXPECT_EQ(bytes.find("53336372337"), std::string::npos);  // its hexadecimal form
    EXPECT_EQ(bytes.find(kDigest), std::string::npos) << "a line not sealed";
    // Inside each sealed line, the password record holds only its seal too,
    // beside the facts of its read.
    CKWDPersistentStorageFile lines(path, true, kMode);
    lines.OpenForRead();
    int withFacts = 0;
    for (std::string line = lines.ReadLine(); !line.empty(); line = lines.ReadLine()) {
        EXPECT_EQ(line.find("S3cr3t"), std::string::npos);
        withFacts += line.find(std::string("VersionDigest=") + kDigest) != std::string::npos;
    }
    lines.Close();
    EXPECT_EQ(1, withFacts);

    CKWDPersistentStorageFile storage(path, true, kMode);
    CQZCache loaded(&storage);
    loaded.LoadFromPersistentStorage(true);
    auto app = CKWDOMObjectApp::GetFromCache(&loaded, "AppID=app1");
    EXPECT_EQ(app->GetAuthRequire(), "<AppMeta><ZEL><AuthReq/></ZEL></AppMeta>");
    EXPECT_EQ(app->GetAuthType(), CKWDOMObjectApp::AUTH_APP_ID);
    auto pass = CKWDOMObjectPass::GetFromCache(&loaded, "Safe=S1;Object=o1;UserName=admin");
    EXPECT_STREQ(pass->GetPassword().Cstr(), "S3cr3t");
    EXPECT_STREQ(pass->GetProperties().at(Stringic("address")).Cstr(), "db;host=x|y");
    EXPECT_TRUE(pass->GetVersion().SameFacts(ReadFacts()));
    EXPECT_EQ(12, pass->GetVersion().number);
    auto links = CKWDOMObjectAppPassConnection::GetAllFromCache(
        &loaded, "App=" + std::to_string(app->GetKey()));
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0]->GetPassKey(), pass->GetKey());
    EXPECT_TRUE(MatchesText(*links[0], "object=O1;safe=s1;folder=root", 1));
    EXPECT_EQ(CKWDOMObjectConfigurationFile::GetFromCache(&loaded, "FileName=main_keyward.conf")
                  ->GetFileContent(),
              "[TCP]\nPort=18923\n");
    EXPECT_STREQ(CKWDOMGlobalProviderData::GetFromCache(&loaded, "*")
                     ->GetVariable("ProviderUserType")
                     .Cstr(),
                 "33");
}

}  // namespace
