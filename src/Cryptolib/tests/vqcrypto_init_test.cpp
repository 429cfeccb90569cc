#include "Cryptolib/vqcrypto_init.h"
#include "Cryptolib/vqcpdef.h"
#include "Cryptolib/vqcrypto_fips_switch.h"
#include "Cryptolib/vqcrypto_hash.h"
#include "Cryptolib/vqcrypto_registry.h"
#include "Cryptolib/vqcrypto_rng.h"
#include "VqcryptoTestLibrary.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// A FIPS switch that turns on, turns off or fails as the test says.
class FakeFipsSwitch final : public VQCryptoFipsSwitch {
public:
    bool on = false;
    bool failOn = false;
    bool failOff = false;
    int switchOnCalls = 0;
    bool IsOn() override { return on; }
    bool SwitchOn(std::string& error) override {
        ++switchOnCalls;
        if (failOn) {
            error = "fake: no FIPS module";
            return false;
        }
        on = true;
        return true;
    }
    bool SwitchOff(std::string& error) override {
        if (failOff) {
            error = "fake: cannot leave FIPS mode";
            return false;
        }
        on = false;
        return true;
    }
};

std::mutex g_logLock;
std::vector<std::string> g_log;

int CaptureLog(const char* text) {
    std::lock_guard<std::mutex> hold(g_logLock);
    g_log.emplace_back(text);
    return 7;
}

std::string LastError() {
    char text[2048];
    vqcrypto_get_error_string(text, sizeof(text));
    return text;
}

class VqcryptoInitTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_log.clear();
        vqcrypto_set_log_func(CaptureLog, 0);
    }
    void TearDown() override {
        vqcrypto_shutdown();
        vqcrypto_set_fips_switch(nullptr);
        vqcrypto_set_env_variable_FIPS_mode(0);
        unsetenv("QZAdvancedFIPSCryptography");
    }
    bool Logged(const std::string& part) {
        std::lock_guard<std::mutex> hold(g_logLock);
        for (const std::string& line : g_log) {
            if (line.find(part) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    FakeFipsSwitch fake_;
};

// This system has no FIPS provider module: asking for FIPS mode must fail
// with 1171, never report it as on, and leave every algorithm working.
TEST_F(VqcryptoInitTest, FipsWithoutTheModuleFailsAndLeavesOpenSslUsable) {
    EXPECT_EQ(vqcrypto_set_FIPS_mode(1), VQCRYPTO_ERR_FIPS_ON);
    EXPECT_EQ(vqcrypto_get_FIPS_mode(), 0);
    EXPECT_FALSE(LastError().empty());
    EXPECT_TRUE(Logged("FIPS_mode_set error: "));
    EXPECT_EQ(vqcrypto_init_ex(1), VQCRYPTO_ERR_FIPS_ON);
    EXPECT_EQ(vqcrypto_is_initialized(), 0);

    ASSERT_EQ(vqcrypto_init_ex(0), VQCRYPTO_OK);
    ASSERT_EQ(vqcpdef_register_all_algs(), VQCRYPTO_OK);
    unsigned char digest[20];
    unsigned len = 0;
    ASSERT_EQ(vqcrypto_hash_message(1, 3, "abc", sizeof(digest), &len, digest), VQCRYPTO_OK);
    EXPECT_EQ(VqcryptoToHex(digest, len), "a9993e364706816aba3e25717850c26c9cd0d89d");
    vqcrypto_rng_handle* rng = nullptr;
    ASSERT_EQ(vqcrypto_rng_init(1, &rng), VQCRYPTO_OK);
    unsigned char random[32];
    EXPECT_EQ(vqcrypto_rng_get_random_bytes(rng, sizeof(random), random), VQCRYPTO_OK);
    vqcrypto_rng_shutdown(&rng);
}

TEST_F(VqcryptoInitTest, FipsSwitchOnOffAndFailureThroughTheSeam) {
    vqcrypto_set_fips_switch(&fake_);
    ASSERT_EQ(vqcrypto_init_ex(1),
              VQCRYPTO_OK);  // the module check finds no module here and passes
    EXPECT_EQ(vqcrypto_get_FIPS_mode(), 1);
    EXPECT_TRUE(Logged("FIPS mode is on."));
    EXPECT_EQ(vqcrypto_shutdown(), 1);
    EXPECT_EQ(vqcrypto_get_FIPS_mode(), 0);

    fake_.failOn = true;
    EXPECT_EQ(vqcrypto_init_ex(1), VQCRYPTO_ERR_FIPS_ON);
    EXPECT_EQ(LastError(), "fake: no FIPS module");
    EXPECT_EQ(vqcrypto_is_initialized(), 0);

    fake_.failOn = false;
    ASSERT_EQ(vqcrypto_set_FIPS_mode(1), VQCRYPTO_OK);
    fake_.failOff = true;
    EXPECT_EQ(vqcrypto_set_FIPS_mode(0), VQCRYPTO_ERR_FIPS_OFF);
    EXPECT_EQ(LastError(), "fake: cannot leave FIPS mode");
    EXPECT_EQ(vqcrypto_get_FIPS_mode(), 1);
    fake_.failOff = false;
    EXPECT_EQ(vqcrypto_set_FIPS_mode(0), VQCRYPTO_OK);
}

// The environment of whoever started the process never raises the mode.
TEST_F(VqcryptoInitTest, EnvironmentVariableDoesNotOverrideTheConfiguration) {
    vqcrypto_set_fips_switch(&fake_);
    setenv("QZAdvancedFIPSCryptography", "1", 1);
    vqcrypto_set_env_variable_FIPS_mode(1);
    ASSERT_EQ(vqcrypto_init_ex(0), VQCRYPTO_OK);
    EXPECT_EQ(vqcrypto_get_FIPS_mode(), 0);
    EXPECT_EQ(fake_.switchOnCalls, 0);
    EXPECT_TRUE(Logged("QZAdvancedFIPSCryptography in the environment is ignored"));
    EXPECT_TRUE(Logged("FIPS mode is off."));
}

TEST_F(VqcryptoInitTest, SecondStartKeepsTheRegisteredProviders) {
    ASSERT_EQ(vqcrypto_init_ex(0), VQCRYPTO_OK);
    ASSERT_EQ(vqcpdef_register_alg(2, 1), VQCRYPTO_OK);
    ASSERT_EQ(vqcrypto_init_ex(0), VQCRYPTO_OK);
    EXPECT_NE(get_hash_interface_by_alg_id(1), nullptr);
    vqcrypto_shutdown();
    EXPECT_EQ(get_hash_interface_by_alg_id(1), nullptr);
    EXPECT_EQ(vqcpdef_register_alg(2, 1), VQCRYPTO_ERR_REGISTRATION_CLOSED);  // not started
}

TEST_F(VqcryptoInitTest, ModuleCheckPassesWhenNoModuleIsLoaded) {
    char text[64];
    std::memset(text, 'z', sizeof(text));
    EXPECT_EQ(vqcrypto_validate_fips_module(text, sizeof(text)), VQCRYPTO_OK);
    EXPECT_EQ(std::string(text, sizeof(text)), std::string(sizeof(text), 'z'));
    unsigned len = 0;
    unsigned char digest[64];
    char path[260];
    EXPECT_EQ(vqcrypto_get_module_hash(1, "qzlibeay32", 64, &len, digest, path, sizeof(path)),
              VQCRYPTO_ERR_MODULE_NOT_LOADED);
}

TEST_F(VqcryptoInitTest, LastErrorTextIsBoundedAndNeverTorn) {
    vqcrypto_set_error_string(std::string(3000, 'e').c_str());
    EXPECT_EQ(LastError(), std::string(2047, 'e'));
    char one[1] = {'x'};
    vqcrypto_get_error_string(one, 1);
    EXPECT_EQ(one[0], '\0');
    vqcrypto_set_error_string(nullptr);
    EXPECT_EQ(LastError(), std::string(2047, 'e'));

    // Two writers with long uniform texts; readers must only ever see one of them whole.
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    const std::string a(2000, 'a');
    const std::string b(1500, 'b');
    std::thread writerA([&] {
        while (!stop)
            vqcrypto_set_error_string(a.c_str());
    });
    std::thread writerB([&] {
        while (!stop)
            vqcrypto_set_error_string(b.c_str());
    });
    for (int i = 0; i < 2000; ++i) {
        const std::string seen = LastError();
        if (seen != a && seen != b && seen != std::string(2047, 'e')) {
            ++torn;
        }
    }
    stop = true;
    writerA.join();
    writerB.join();
    EXPECT_EQ(torn.load(), 0);
}

TEST_F(VqcryptoInitTest, LogSinkModesAndFormatting) {
    unsetenv("QZCryptoTrace");
    EXPECT_EQ(vqcrypto_set_log_func(CaptureLog, 1), 0);
    EXPECT_EQ(vqcrypto_set_log_func(nullptr, 0), 0);
    EXPECT_EQ(vqcrypto_set_log_func(CaptureLog, 5), 1);
    setenv("QZCryptoTrace", "", 1);
    EXPECT_EQ(vqcrypto_set_log_func(CaptureLog, 1), 1);
    unsetenv("QZCryptoTrace");
    EXPECT_EQ(vqcrypto_log_message("value %d", 42), 7);
    EXPECT_TRUE(Logged("value 42"));
    char small[5];
    EXPECT_EQ(safesnprintf(small, sizeof(small), "%s", "abcdefgh"), 8);
    EXPECT_STREQ(small, "abcd");
}

}  // namespace
