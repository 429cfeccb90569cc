// The engine parameters as a main parameters file declares them: which
// files pass the strict description, which fail at the cache cross-check of
// a distribution, and which warnings each logs.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGException.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsDescriptor.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsStreamFile.h"
#include "QZProviderEngine/QZEngineConfLoader.h"
#include "QZProviderEngine/QZEngineConfSupplier.h"
#include "QZProviderEngine/tests/ConfTestKit.h"

namespace {

using conftest::MainFile;
using ::testing::HasSubstr;

class EngineParametersFile : public conftest::ConfigurationFixture {
protected:
    void SetUp() override {
        ConfigurationFixture::SetUp();
        Use(nullptr, "Prov1");
    }
};

struct FileCase {
    char const* name;
    std::string text;
    char const* refused;      // the reason of the load's refusal (its end), or null
    char const* distributed;  // the text of the distribution's failure, or null
    char const* logged;       // a line the load and distribution write, or null
    char const* notLogged;    // a line they must not write, or null
};

TEST_F(EngineParametersFile, TableOfMainFiles) {
    FileCase const cases[] = {
        {"minimal", MainFile(), nullptr, nullptr, nullptr, "315W"},
        {"bad cache level", MainFile("", "").replace(MainFile().find("Memory"), 6, "Disk"),
         "line [4]: Parameter <CacheLevel> 1st value must be one of the following: "
         "None,Memory,Persistent",
         nullptr, nullptr, nullptr},
        {"persistent without cache file",
         MainFile().replace(MainFile().find("Memory"), 6, "persistent"), nullptr,
         "048E CacheFile parameter must be specified when CacheLevel is Persistent", nullptr,
         nullptr},
        {"persistent with cache file",
         MainFile("", "CacheFile=/var/cache/kw/cache.dat\n")
             .replace(MainFile().find("Memory"), 6, "Persistent"),
         nullptr, nullptr, nullptr, "049W"},
        {"port 0", MainFile().replace(MainFile().find("18923"), 5, "0"),
         "line [6]: Parameter <Port> 1st value must be in range (1 - 65535)", nullptr, nullptr,
         nullptr},
        {"port 65536", MainFile().replace(MainFile().find("18923"), 5, "65536"),
         "line [6]: Parameter <Port> 1st value must be in range (1 - 65535)", nullptr, nullptr,
         nullptr},
        {"port 65535", MainFile().replace(MainFile().find("18923"), 5, "65535"), nullptr, nullptr,
         nullptr, nullptr},
        {"backlog 3", MainFile("BacklogSize=3\n"), nullptr, nullptr,
         "265W [3] is not a valid value for the BacklogSize parameter. Valid values are 5-500. "
         "Setting the value to the default: 100",
         nullptr},
        {"unknown keys", MainFile("Colour=blue\n", "Flavour=mint\n"), nullptr, nullptr,
         "315W Parameters file contains at least one unknown parameter. Reason: [", nullptr},
        {"no provider cache folder", "[Cache]\nCacheLevel=None\n[TCP]\nPort=1\n",
         "Section [Main] which contains mandatory parameters is missing", nullptr, nullptr,
         nullptr},
        {"no port", "[Main]\nProviderCacheFolder=/c\n[Cache]\nCacheLevel=None\n",
         "Section [TCP] which contains mandatory parameters is missing", nullptr, nullptr, nullptr},
        {"no cache level", "[Main]\nProviderCacheFolder=/c\n[TCP]\nPort=1\n",
         "Section [Cache] which contains mandatory parameters is missing", nullptr, nullptr,
         nullptr},
        {"shutdown timeout -1", MainFile("ShutdownTimeoutSec=-1\n"), nullptr, nullptr, nullptr,
         nullptr},
        {"cache refresh interval -1", MainFile("", "CacheRefreshInterval=-1\n"),
         "line [5]: Parameter <CacheRefreshInterval> 1st value must be in range (0 - 2147483647)",
         nullptr, nullptr, nullptr},
        {"memory with cache file", MainFile("", "CacheFile=/var/cache/kw/cache.dat\n"), nullptr,
         nullptr, "049W CacheFile parameter should be specified only when CacheLevel is Persistent",
         nullptr},
        {"none with vault access interval",
         MainFile("", "VaultAccessInterval=30\n").replace(MainFile().find("Memory"), 6, "None"),
         nullptr, nullptr,
         "051W VaultAccessInterval parameter can only be specified only when CacheLevel is "
         "either Memory or Persistent",
         "050W"},
        {"none with cache refresh interval",
         MainFile("", "CacheRefreshInterval=60\n").replace(MainFile().find("Memory"), 6, "None"),
         nullptr, nullptr,
         "050W CacheRefreshInterval parameter can only be specified only when CacheLevel is "
         "either Memory or Persistent",
         "051W"},
        {"none alone", MainFile().replace(MainFile().find("Memory"), 6, "None"), nullptr, nullptr,
         nullptr, "050W"},
        {"eleven debug levels", "[Debug]\nKeywardDebugLevels=0,1,2,3,4,5,0,1,2,3,4\n" + MainFile(),
         "line [2]: Parameter <KeywardDebugLevels> mustn't contain more than 10 values", nullptr,
         nullptr, nullptr},
        {"keyward debug level 6", "[Debug]\nKeywardDebugLevels=6\n" + MainFile(),
         "line [2]: Parameter <KeywardDebugLevels> 1st value must be in range (0 - 5)", nullptr,
         nullptr, nullptr},
        {"cache debug level 3", "[Debug]\nCacheDebugLevels=3\n" + MainFile(),
         "line [2]: Parameter <CacheDebugLevels> 1st value must be in range (0 - 2)", nullptr,
         nullptr, nullptr},
    };
    for (FileCase const& c : cases) {
        SCOPED_TRACE(c.name);
        daemon.Clear();
        Write(Local(kMain), c.text);
        if (c.refused != nullptr) {
            try {
                Load(true);
                ADD_FAILURE() << "loaded";
            } catch (CQZGException const& e) {
                std::string const reason = e.GetMessage();
                EXPECT_EQ(0u, reason.rfind("Parms file [", 0)) << reason;
                EXPECT_THAT(reason, ::testing::EndsWith(c.refused));
            }
            continue;
        }
        EXPECT_FALSE(Load(true));  // no Vault: the local copy
        if (c.distributed != nullptr) {
            try {
                Distribute(true);
                ADD_FAILURE() << "distributed";
            } catch (CQZGException const& e) {
                EXPECT_THAT(e.GetMessage(), HasSubstr(c.distributed));
                EXPECT_EQ(e.GetExceptionName(), QZEngineException::kInitializationError);
            }
            continue;
        }
        EXPECT_TRUE(Distribute(true));
        if (c.logged != nullptr) {
            EXPECT_EQ(daemon.Count(c.logged), 1);
        }
        if (c.notLogged != nullptr) {
            EXPECT_EQ(daemon.Count(c.notLogged), 0);
        }
    }
}

TEST_F(EngineParametersFile, RangesAndDefaultsReachTheSupplier) {
    Write(Local(kMain), MainFile("BacklogSize=500\nShutdownTimeoutSec=-1\n"));
    Load(true);
    ASSERT_TRUE(Distribute(true));
    QZEngineConfSupplier* const supplier = QZEngineConfSupplier::GetInstance();
    EXPECT_EQ(supplier->Number("BacklogSize"), 500);
    EXPECT_EQ(supplier->Number("ShutdownTimeoutSec"),
              QZEngineConfSupplier::SHUTDOWN_TIMEOUT_NO_LIMIT);
    EXPECT_EQ(supplier->Number("MaxConcurrentRequests"), 40);
    EXPECT_EQ(supplier->Number("CacheRefreshInterval"), 180);
    EXPECT_EQ(supplier->Number("VaultAccessInterval"), -1);
    EXPECT_EQ(supplier->Number("TcpTimeout"), 30);
    EXPECT_EQ(supplier->Number("Port"), 18923);
    EXPECT_EQ(supplier->Number("AutomaticParmsRefreshInterval"), 3600);
    EXPECT_EQ(supplier->GetLogRetentionParms().m_nSizeLimitMB, 25u);
    EXPECT_EQ(supplier->Number("OldLogsRetentionOnSizeMB"), 1024);
    EXPECT_EQ(supplier->Number("OldAuditLogsRetentionOnSizeMB"), 1024);
    EXPECT_STREQ(supplier->Text("ProviderCacheFolder").Cstr(), "/var/cache/kw");
    // The listing shows the value in force, not its low 32 bits.
    StringList lines;
    manager->PrintParameters(lines);
    EXPECT_NE(std::find(lines.begin(), lines.end(), Stringic("ShutdownTimeoutSec=-1")),
              lines.end());
}

// Each number key at the edges of its range as keyward.conf(5) gives it:
// one below the lower edge and one above the upper edge are refused with
// the range, the edges themselves reach the supplier; a start takes
// BacklogSize only from 5 to 500, any other value logs 265W and 100 is
// taken in its place.
TEST_F(EngineParametersFile, EachNumberIsTakenAtTheEdgesOfItsRangeAndRefusedBeyond) {
    constexpr int64_t kTop = 2147483647;
    struct Case {
        char const* section;
        char const* key;
        int64_t lowest;
        int64_t highest;
    } const cases[] = {
        {"Main", "MaxConcurrentRequests", 1, kTop},
        {"Main", "LogRetentionOnSizeMB", 0, kTop},
        {"Main", "LogRetentionOnTimeIntervalMinutes", 0, kTop},
        {"Main", "OldLogsRetention", 0, kTop},
        {"Main", "OldAuditLogsRetention", 0, kTop},
        {"Main", "OldLogsRetentionOnSizeMB", 0, kTop},
        {"Main", "OldAuditLogsRetentionOnSizeMB", 0, kTop},
        {"Main", "ShutdownTimeoutSec", -1, kTop},
        {"Main", "AutomaticParmsRefreshInterval", 0, kTop},
        {"Main", "MaxProviderLogonsToTheVaultPerMinute", 0, kTop},
        {"Main", "MaxRetryIntervalAfterComErrorToTheVault", 0, kTop},
        {"Cache", "CacheRefreshInterval", 0, kTop},
        {"Cache", "VaultAccessInterval", -1, kTop},
        {"TCP", "TcpTimeout", 1, kTop},
        {"TCP", "Port", 1, 65535},
        {"Debug", "KeywardDebugLevels", 0, 5},
        {"Debug", "CacheDebugLevels", 0, 2},
        {"Debug", "ProtocolDebugLevels", 0, 2},
    };
    // The main file with `key=value` in its section (the only Port line).
    auto const file = [](Case const& c, int64_t value) {
        std::string const line = std::string(c.key) + "=" + std::to_string(value) + "\n";
        std::string const section = c.section;
        if (section == "Debug")
            return "[Debug]\n" + line + MainFile();
        if (section == "TCP" && std::string(c.key) == "Port")
            return MainFile().replace(MainFile().find("Port=18923\n"), 11, line);
        return MainFile(section == "Main" ? line : "", section == "Cache" ? line : "",
                        section == "TCP" ? line : "");
    };
    auto const keyOf = [](char const* name) -> std::optional<QZEngineKey> {
        for (size_t i = 0; i < kQZEngineKeyCount; ++i)
            if (std::string(QZEngineKey::At(i).Name()) == name)
                return QZEngineKey::At(i);
        return std::nullopt;
    };
    QZEngineConfSupplier* const supplier = QZEngineConfSupplier::GetInstance();
    for (Case const& c : cases) {
        for (int64_t const value : {c.lowest - 1, c.lowest, c.highest, c.highest + 1}) {
            SCOPED_TRACE(std::string(c.key) + "=" + std::to_string(value));
            daemon.Clear();
            Write(Local(kMain), file(c, value));
            if (value < c.lowest || value > c.highest) {
                try {
                    Load(true);
                    ADD_FAILURE() << "loaded";
                } catch (CQZGException const& e) {
                    EXPECT_THAT(e.GetMessage(), HasSubstr("Parameter <" + std::string(c.key) +
                                                          "> 1st value must be in range (" +
                                                          std::to_string(c.lowest) + " - " +
                                                          std::to_string(c.highest) + ")"));
                }
                continue;
            }
            EXPECT_FALSE(Load(true));  // no Vault: the local copy
            ASSERT_TRUE(Distribute(true));
            // A list of levels is no number of the supplier's.
            if (std::string(c.section) == "Debug")
                continue;
            std::optional<QZEngineKey> const key = keyOf(c.key);
            ASSERT_TRUE(key.has_value());
            EXPECT_EQ(value, supplier->Number(*key));
        }
    }
    for (int64_t const value : {1, 4, 5, 500, 501, 2147483647}) {
        SCOPED_TRACE("BacklogSize=" + std::to_string(value));
        daemon.Clear();
        Write(Local(kMain), MainFile("BacklogSize=" + std::to_string(value) + "\n"));
        EXPECT_FALSE(Load(true));
        ASSERT_TRUE(Distribute(true));
        bool const taken = value >= 5 && value <= 500;
        EXPECT_EQ(taken ? value : 100, supplier->Number("BacklogSize"));
        EXPECT_EQ(taken ? 0 : 1, daemon.Count("265W [" + std::to_string(value) +
                                              "] is not a valid value for the BacklogSize "
                                              "parameter. Valid values are 5-500. Setting the "
                                              "value to the default: 100"));
    }
}

// The relaxed description makes the three mandatory keys optional; the
// strict one needs each.
TEST(EngineLoaderDescription, RelaxedMakesEveryParameterOptional) {
    QZEngineConfLoader loader;
    for (bool relaxed : {true, false}) {
        SectionDescriptorMap sections;
        loader.DescribeParameters(relaxed, sections);
        ASSERT_EQ(sections.size(), 4u);
        int mandatory = 0;
        for (auto const& [name, section] : sections) {
            for (CQZGParmAttribute const* attribute : section->GetAttributes())
                mandatory += attribute->IsMandatory() ? 1 : 0;
            delete section;
        }
        EXPECT_EQ(mandatory, relaxed ? 0 : 3);
    }
}

TEST(EngineLoaderDescription, LocalOverridesMayNotChangeTheIntervals) {
    QZEngineConfLoader loader;
    struct {
        char const* name;
        bool rejected;
    } const cases[] = {{"automaticparmsrefreshinterval", true},
                       {"CacheRefreshInterval", true},
                       {"VAULTACCESSINTERVAL", true},
                       {"CacheLevel", false},
                       {"TcpTimeout", false}};
    for (auto const& c : cases)
        EXPECT_EQ(loader.IsLocalOverrideRejected("Any", c.name), c.rejected) << c.name;
}

}  // namespace
