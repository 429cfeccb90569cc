// The cache data cypher and the library's exceptions. The cypher's key
// material is the process's, so each case that needs a state of its own
// runs in a new process of this program.

#include "QZCache/CQZCacheDataCypher.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogMessageInfo.h"
#include "QZCache/CQZCacheExceptions.h"
#include "QZCache/CQZCacheLogger.h"
#include "QZCache/tests/QZCacheTestKit.h"

namespace {

CQZCacheDataCypher* Cypher() {
    qzcachekit::PrepareProcess();
    return CQZCacheDataCypher::GetInstance();
}

void InitAs(char const* clientApp, char const* user) {
    Cypher()->Init(CQZCacheDataCypher::DEFAULT_KEY_FLAGS, clientApp, "", "", "", "", user);
}

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// --- cases run in their own process ---------------------------------------

TEST(CypherChild, DISABLED_WithoutInitTheConstantKeyRoundTrips) {
    CQZCacheDataCypher* cypher = Cypher();
    EXPECT_FALSE(cypher->HasKeyMaterial());
    std::string const sealed = cypher->Encrypt("S3cr3t");
    EXPECT_EQ(sealed.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(std::string(cypher->Decrypt(sealed).Cstr()), "S3cr3t");
    EXPECT_EQ(std::string(cypher->Decrypt(Lower(sealed)).Cstr()), "S3cr3t");
    EXPECT_EQ(std::string(cypher->Decrypt(sealed + "\n").Cstr()), "S3cr3t");
    EXPECT_EQ(std::string(cypher->Decrypt(cypher->Encrypt(std::string("ab\0cd", 5))).Cstr()), "ab");
    EXPECT_THROW(cypher->Decrypt("00112233"), CacheDataDecryptException);
}

// Writes what it sealed under its key material to the file named by
// QZCACHE_SEALED, or checks that it opens the value read from there.
TEST(CypherChild, DISABLED_SealOrOpenUnderKeyMaterial) {
    char const* const app = std::getenv("QZCACHE_APP");
    char const* const path = std::getenv("QZCACHE_SEALED");
    ASSERT_NE(app, nullptr);
    ASSERT_NE(path, nullptr);
    InitAs(app, "prov1");
    CQZCacheDataCypher* cypher = Cypher();
    ASSERT_TRUE(cypher->HasKeyMaterial());
    if (std::getenv("QZCACHE_OPEN") == nullptr) {
        std::ofstream(path) << cypher->Encrypt("S3cr3t");
        return;
    }
    std::string sealed;
    std::ifstream(path) >> sealed;
    if (std::string(std::getenv("QZCACHE_OPEN")) == "yes")
        EXPECT_EQ(std::string(cypher->Decrypt(sealed).Cstr()), "S3cr3t");
    else
        EXPECT_THROW(cypher->Decrypt(sealed), CacheDataDecryptException);
}

TEST(CypherChild, DISABLED_InitTwiceKeepsTheFirstMaterial) {
    InitAs("Keywd", "prov1");
    std::string const sealed = Cypher()->Encrypt("value");
    InitAs("Other", "prov2");
    EXPECT_EQ(std::string(Cypher()->Decrypt(sealed).Cstr()), "value");
}

// A failed Init is reported and leaves no fallback: nothing is sealed.
TEST(CypherChild, DISABLED_AFailedInitRefusesEveryValue) {
    CQZCacheDataCypher* cypher = Cypher();
    std::string const before = cypher->Encrypt("x");  // constant key before Init
    try {
        cypher->Init(0, "Keywd", "", "", "", "", "prov1");
        ADD_FAILURE() << "no exception";
    } catch (CacheKeyMaterialException const& e) {
        EXPECT_EQ(e.GetMessage(),
                  "KWDCH009E Error while building the cache key material. RC: -1.\n");
    }
    EXPECT_FALSE(cypher->HasKeyMaterial());
    EXPECT_THROW(cypher->Encrypt("x"), CacheDataEncryptException);
    EXPECT_THROW(cypher->Decrypt(before), CacheDataDecryptException);
}

// --- the parent cases ---------------------------------------------------------

int Child(std::string const& name, std::vector<std::string> env = {}) {
    return qzcachekit::RunInNewProcess("CypherChild.DISABLED_" + name, env);
}

TEST(CacheDataCypher, WithoutInitTheConstantKeyRoundTrips) {
    EXPECT_EQ(Child("WithoutInitTheConstantKeyRoundTrips"), 0);
}

TEST(CacheDataCypher, InitTwiceKeepsTheFirstMaterial) {
    EXPECT_EQ(Child("InitTwiceKeepsTheFirstMaterial"), 0);
}

TEST(CacheDataCypher, AFailedInitRefusesEveryValue) {
    EXPECT_EQ(Child("AFailedInitRefusesEveryValue"), 0);
}

// The key depends on the client application setting: the same setting in a
// new process opens the value, another one does not.
TEST(CacheDataCypher, TheKeyDependsOnTheClientApplicationSetting) {
    std::string const path = testing::TempDir() + "qzcache-sealed";
    EXPECT_EQ(Child("SealOrOpenUnderKeyMaterial", {"QZCACHE_APP=Keywd", "QZCACHE_SEALED=" + path}),
              0);
    EXPECT_EQ(Child("SealOrOpenUnderKeyMaterial",
                    {"QZCACHE_APP=Keywd", "QZCACHE_SEALED=" + path, "QZCACHE_OPEN=yes"}),
              0);
    // The name is lower-cased into the key: only the letters' case differs.
    EXPECT_EQ(Child("SealOrOpenUnderKeyMaterial",
                    {"QZCACHE_APP=KEYWD", "QZCACHE_SEALED=" + path, "QZCACHE_OPEN=yes"}),
              0);
    EXPECT_EQ(Child("SealOrOpenUnderKeyMaterial",
                    {"QZCACHE_APP=Private", "QZCACHE_SEALED=" + path, "QZCACHE_OPEN=no"}),
              0);
    std::remove(path.c_str());
}

// --- exceptions and their log line ----------------------------------------------

std::vector<std::string>* g_lines = nullptr;

void Capture(CQZGLogMessageInfo& record) {
    if (g_lines != nullptr)
        g_lines->push_back(record.GetLogMessage());
}

TEST(CacheExceptions, OnlyCacheExceptionsWriteTheirLine) {
    qzcachekit::PrepareProcess();
    std::vector<std::string> lines;
    g_lines = &lines;
    std::map<unsigned, unsigned> map{{CQZCacheLogger::LOG_CATEGORY_EXCEPTIONS, 1024}};
    CQZCacheLogger::Instance()->InitLogger(Capture, map, "", "");
    CacheInternalErrorException internal("CacheInternalErrorException", "P8CQZCache",
                                         QZ_CACHE_MSG_001E, -1, -1, "unit", 1, true, true);
    OMQueryNotValidException query("OMQueryNotValidException", "X", "080E", -1, -1, "unit", 1, true,
                                   true);
    CQZCacheLogger::Instance()->ResetLogger();
    g_lines = nullptr;
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "012E Cache exception was thrown. Message: KWDCH001E Cache internal error.");
    EXPECT_EQ(internal.GetMessage(), "KWDCH001E Cache internal error.\n");
    EXPECT_EQ(internal.GetComponentPrefix(), "CH");
}

}  // namespace
