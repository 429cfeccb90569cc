/*
 * Exercises the provider registry through fake symmetric providers that count their starts and
 * stops, then through the default table, shared libraries and the OpenSSL locks. Providers join
 * while registration is open; once it is closed, look-ups run without locks, so nothing may join
 * until it is opened again. The fixture initialises the library and clears the counters before
 * each test, and shuts the library down afterwards. The tests compare the counters and the
 * look-ups to see that each successful start is matched by one stop.
 */
#include "Cryptolib/vqcrypto_registry.h"
#include "Cryptolib/vqcpdef.h"
#include "Cryptolib/vqcpdef_providers.h"
#include "Cryptolib/vqcrypto_init.h"
#include "Cryptolib/vqcrypto_openssl_locking.h"
#include "VqcryptoTestLibrary.h"

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// These are atomic because one test registers providers from four threads at once.
std::atomic<int> g_initCalls{0};
std::atomic<int> g_shutdownCalls{0};

// The id is a template argument so that each id gets a function of its own with the signature the
// registry expects, and no extra parameter is needed. The names are string literals, so they stay
// valid for as long as the record may point to them.
template <int Alg>
int InitFakeSym(vqcrypto_context* context, vqcrypto_sym_prov* record) {
    ++g_initCalls;
    EXPECT_NE(context, nullptr);
    record->head.alg_id = Alg;
    record->head.alg_name = Alg == 42 ? "fake forty-two" : "fake other";
    record->head.provider_string = "test provider";
    record->head.version = {{1, 2, 3, 4}};
    record->block_size = 8;
    record->key_size = 8;
    return 0;
}
// The value 77 is arbitrary but must reach the caller of the registration unchanged. The record is
// left unfilled.
int InitRefusingSym(vqcrypto_context*, vqcrypto_sym_prov*) {
    ++g_initCalls;
    return 77;
}
int ShutdownFakeSym() {
    ++g_shutdownCalls;
    return 0;
}
// Stands for another thread that closes registration while this provider
// starts, after the registration checked that it was open.
int InitClosingSym(vqcrypto_context* context, vqcrypto_sym_prov* record) {
    // The provider starts in full and reports success, so the closing on the next line is the only
    // ground for turning it away.
    const int rc = InitFakeSym<44>(context, record);
    // This runs inside the registry's own call to the provider. It would hang if the registry held
    // a plain mutex across that call which closing also needs.
    vqcrypto_enable_dynamic_alg_registration(0);
    return rc;
}

class VqcryptoRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_initCalls = 0;
        g_shutdownCalls = 0;
        ASSERT_EQ(vqcrypto_init_ex(0), VQCRYPTO_OK);
    }
    void TearDown() override {
        // Some tests have already shut the library down themselves, so a second shutdown must do
        // no harm.
        vqcrypto_shutdown();
        // The version source is global too. Left in place, the old version would make later tests
        // fail when they register default providers.
        vqcpdef_set_openssl_version_source(nullptr);
    }
};

TEST_F(VqcryptoRegistryTest, RegisterLookUpNewestWinsAndShutdownCallsEveryProvider) {
    ASSERT_EQ(vqcrypto_register_sym_prov(InitFakeSym<42>, ShutdownFakeSym), VQCRYPTO_OK);
    vqcrypto_sym_prov* first = get_sym_interface_by_alg_id(42);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(vqcrypto_register_sym_prov(InitFakeSym<42>, ShutdownFakeSym), VQCRYPTO_OK);
    vqcrypto_sym_prov* second = get_sym_interface_by_alg_id(42);
    // A second registration under the same id does not replace the first record; it is found ahead
    // of it. Both remain registered, which is why the shutdown below makes two stop calls.
    EXPECT_NE(second, first);
    EXPECT_EQ(get_sym_interface_by_alg_id(43), nullptr);
    EXPECT_EQ(vqcrypto_register_sym_prov(InitRefusingSym, ShutdownFakeSym), 77u);
    // The refusing provider was started as well, which makes three starts. It gets no stop call,
    // since a provider that never came up has nothing to undo.
    EXPECT_EQ(g_initCalls.load(), 3);
    vqcrypto_shutdown();
    EXPECT_EQ(g_shutdownCalls.load(), 2);
    EXPECT_EQ(get_sym_interface_by_alg_id(42), nullptr);
}

TEST_F(VqcryptoRegistryTest, ClosedRegistrationRefusesWithoutCallingInitAndLooksUpWithoutLocks) {
    ASSERT_EQ(vqcrypto_register_sym_prov(InitFakeSym<42>, ShutdownFakeSym), VQCRYPTO_OK);
    ASSERT_EQ(vqcrypto_enable_dynamic_alg_registration(0), VQCRYPTO_OK);
    EXPECT_EQ(vqcrypto_is_dynamic_alg_registration_open(), 0);
    EXPECT_EQ(vqcrypto_register_sym_prov(InitFakeSym<43>, ShutdownFakeSym),
              VQCRYPTO_ERR_REGISTRATION_CLOSED);
    EXPECT_EQ(vqcpdef_register_alg(2, 1), VQCRYPTO_ERR_REGISTRATION_CLOSED);
    // With registration open this library gives VQCRYPTO_ERR_LIBRARY_NO_ENTRY. The closed status
    // shows that the check comes before the library is examined.
    EXPECT_EQ(vqcrypto_load_library("libm.so.6"), VQCRYPTO_ERR_REGISTRATION_CLOSED);
    // Only the first provider was ever started, so the refusal came before the init call and needs
    // no undoing.
    EXPECT_EQ(g_initCalls.load(), 1);
    // Four readers make 1000 look-ups each, and every one must find the provider, which gives
    // 4000.
    std::vector<std::thread> readers;
    std::atomic<int> found{0};
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&found] {
            for (int j = 0; j < 1000; ++j) {
                if (get_sym_interface_by_alg_id(42) != nullptr) {
                    ++found;
                }
            }
        });
    }
    for (auto& t : readers) {
        t.join();
    }
    EXPECT_EQ(found.load(), 4000);
    // Registration opens again only after all readers have been joined. A provider added while
    // they still read without locks would be a data race.
    ASSERT_EQ(vqcrypto_enable_dynamic_alg_registration(1), VQCRYPTO_OK);
    EXPECT_EQ(vqcrypto_register_sym_prov(InitFakeSym<43>, ShutdownFakeSym), VQCRYPTO_OK);
}

// A provider whose start overlaps the closing never joins the lists that
// are read without locks; its start is undone with its shutdown.
TEST_F(VqcryptoRegistryTest, RegistrationOverlappingTheClosingIsRefusedAndUndone) {
    EXPECT_EQ(vqcrypto_register_sym_prov(InitClosingSym, ShutdownFakeSym),
              VQCRYPTO_ERR_REGISTRATION_CLOSED);
    // One start and one stop before any shutdown: the registration itself undid the start when it
    // found the registry closed.
    EXPECT_EQ(g_initCalls.load(), 1);
    EXPECT_EQ(g_shutdownCalls.load(), 1);
    EXPECT_EQ(get_sym_interface_by_alg_id(44), nullptr);
    vqcrypto_shutdown();
    // The count stays at 1 because the refused provider is on no list, so the shutdown does not
    // stop it a second time.
    EXPECT_EQ(g_shutdownCalls.load(), 1);
}

// While registration is open, registrations and look-ups run on any thread.
TEST_F(VqcryptoRegistryTest, OpenRegistrationTakesConcurrentRegistrationsAndLookUps) {
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&failures] {
            for (int i = 0; i < 50; ++i) {
                if (vqcrypto_register_sym_prov(InitFakeSym<42>, ShutdownFakeSym) != VQCRYPTO_OK) {
                    ++failures;
                }
                // Each thread has just registered a provider under this id, so the look-up must
                // succeed whatever the other threads are doing. Which of the records it returns
                // does not matter.
                if (get_sym_interface_by_alg_id(42) == nullptr) {
                    ++failures;
                }
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(failures.load(), 0);
    vqcrypto_shutdown();
    // Four threads with 50 registrations each give 200 providers. A lower count would mean that
    // concurrent insertions had lost entries.
    EXPECT_EQ(g_shutdownCalls.load(), 200);
}

TEST_F(VqcryptoRegistryTest, NamesDetailsAndPreferredAlgorithms) {
    ASSERT_EQ(vqcrypto_register_sym_prov(InitFakeSym<42>, ShutdownFakeSym), VQCRYPTO_OK);
    int len = 0;
    ASSERT_EQ(vqcrypto_get_alg_name_length(0, 42, &len), VQCRYPTO_OK);
    EXPECT_EQ(len, 15);  // "fake forty-two" and its NUL
    ASSERT_EQ(vqcrypto_get_provider_string_length(0, 42, &len), VQCRYPTO_OK);
    EXPECT_EQ(len, 14);
    // A type outside the known range is an invalid argument, while a valid type with an
    // unregistered id is an unknown algorithm.
    EXPECT_EQ(vqcrypto_get_alg_name_length(5, 42, &len), VQCRYPTO_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(vqcrypto_get_alg_name_length(0, 44, &len), VQCRYPTO_ERR_UNKNOWN_ALG);
    char name[32];
    char provider[32];
    vqcrypto_version version{};
    // The sizes come in the order name, provider, and both include the NUL. The name needs 15
    // bytes, so 14 is refused; the next call passes the exact sizes, 15 and 14, and succeeds.
    EXPECT_EQ(vqcrypto_get_alg_details(0, 42, 14, 32, name, provider, &version),
              VQCRYPTO_ERR_BUFFER_TOO_SMALL);
    ASSERT_EQ(vqcrypto_get_alg_details(0, 42, 15, 14, name, provider, &version), VQCRYPTO_OK);
    EXPECT_STREQ(name, "fake forty-two");
    EXPECT_STREQ(provider, "test provider");
    EXPECT_EQ(version.part[0], 1);
    EXPECT_EQ(version.part[3], 4);

    // The names come from a fixed table and resolve although only the fake provider is registered.
    // The two rows with status 12 show that the match is exact: "sha1" differs in case, and
    // "SHA2-5120" must not pass as "SHA2-512" with a character more.
    const struct {
        const char* name;
        VQCRYPTO_STATUS rc;
        int type;
        int alg;
    } names[] = {
        {"3DES-VQ16", 0, 0, 3},  {"AES-128", 0, 0, 1},       {"AES-256", 0, 0, 2},
        {"RSA-1024", 0, 3, 2},   {"RSA-2048", 0, 3, 1},      {"SHA1", 0, 2, 1},
        {"MD5", 0, 2, 2},        {"SHA2-256", 0, 2, 4},      {"SHA2-512", 0, 2, 3},
        {"PRNG-DUV", 0, 1, 1},   {"HMAC-SHA2-512", 0, 4, 1}, {"sha1", 12, 0, 0},
        {"SHA2-5120", 12, 0, 0},
    };
    for (const auto& n : names) {
        // Starting from -1 makes an output that was never written fail the comparison, since 0 is
        // a valid type.
        int type = -1;
        int alg = -1;
        EXPECT_EQ(vqcrypto_get_algid_by_str(n.name, &type, &alg), n.rc) << n.name;
        if (n.rc == VQCRYPTO_OK) {
            EXPECT_EQ(type, n.type) << n.name;
            EXPECT_EQ(alg, n.alg) << n.name;
        }
    }
    EXPECT_EQ(vqcrypto_get_prefered_alg(0), 0);
    EXPECT_EQ(vqcrypto_set_prefered_alg(0, 2), VQCRYPTO_OK);
    EXPECT_EQ(vqcrypto_get_prefered_alg(0), 2);
    EXPECT_EQ(vqcrypto_set_prefered_alg(5, 2), VQCRYPTO_ERR_INVALID_ARGUMENT);
    // The getter has no status to return, so a bad type gives 0, the same answer as a type with no
    // preference set.
    EXPECT_EQ(vqcrypto_get_prefered_alg(5), 0);
}

TEST_F(VqcryptoRegistryTest, DefaultTableRowsAndDefaultDetails) {
    // Ids start at 1 within each type. The pairs after this one cover a type that does not exist
    // and the first id past the end of two of the types.
    EXPECT_EQ(vqcpdef_register_alg(0, 0), VQCRYPTO_ERR_UNKNOWN_ALG);
    EXPECT_EQ(vqcpdef_register_alg(5, 1), VQCRYPTO_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(vqcpdef_register_alg(1, 2), VQCRYPTO_ERR_UNKNOWN_ALG);
    EXPECT_EQ(vqcpdef_register_alg(0, 4), VQCRYPTO_ERR_UNKNOWN_ALG);
    ASSERT_EQ(vqcpdef_register_all_algs(), VQCRYPTO_OK);
    char name[64];
    char provider[64];
    vqcrypto_version version{};
    ASSERT_EQ(
        vqcrypto_get_alg_details(2, 3, sizeof(name), sizeof(provider), name, provider, &version),
        VQCRYPTO_OK);
    EXPECT_STREQ(name, "SHA2-512");
    EXPECT_STREQ(provider, "Morvane v2.50 default cryptographic provider");
    EXPECT_EQ(version.part[0], 9);
    EXPECT_EQ(version.part[1], 80);
    const struct {
        int type;
        int alg;
        const char* name;
    } rows[] = {
        {0, 1, "Advanced Encryption Standard (AES), 128 bit"},
        {0, 2, "Advanced Encryption Standard (AES), 256 bit"},
        {0, 3, "3DES (112 bit) v1.60 compatible"},
        {1, 1, "OpenSSL PRNG"},
        {2, 1, "SHA1"},
        {2, 2, "MD5"},
        {2, 4, "SHA2-256"},
        {3, 1, "RSA (2048 bit)"},
        {3, 2, "RSA (1024 bit) Morvane v1.60 compatible"},
        {4, 1, "HMAC-SHA2-512"},
    };
    for (const auto& r : rows) {
        ASSERT_EQ(vqcrypto_get_alg_details(r.type, r.alg, sizeof(name), sizeof(provider), name,
                                           provider, &version),
                  VQCRYPTO_OK);
        EXPECT_STREQ(name, r.name);
    }
    // Triple DES with two keys has 112 effective bits but is stored with its parity bits, 8 bytes
    // for each key, hence 16.
    vqcrypto_sym_prov* des = get_sym_interface_by_alg_id(3);
    ASSERT_NE(des, nullptr);
    EXPECT_EQ(des->block_size, 8u);
    EXPECT_EQ(des->key_size, 16u);
}

// The major version sits in the top four bits, so this value reads as version 1 to the check.
unsigned long OldVersion() {
    return 0x1000110fUL;
}

TEST_F(VqcryptoRegistryTest, EveryDefaultProviderRefusesAnotherOpenSslMajorVersion) {
    vqcpdef_set_openssl_version_source(OldVersion);
    EXPECT_EQ(vqcpdef_register_all_algs(), VQCRYPTO_ERR_OPENSSL_VERSION);
    EXPECT_EQ(get_hash_interface_by_alg_id(1), nullptr);
    // The refusal must come before OpenSSL is counted as in use, or its locks would stay installed
    // with no provider to release them.
    EXPECT_EQ(vqcpdef_openssl_init_count(), 0);
}

// Shifting right by 28 bits leaves the major version: 0x30200000 gives 3 and passes, 0x101010bf
// gives 1 and 0x40000000 gives 4. The last row shows that the rule is equality and not a lower
// bound.
TEST(VqcpdefVersionTest, OnlyMajorVersionThreeIsSupported) {
    const struct {
        unsigned long version;
        bool supported;
    } cases[] = {{0x30000130UL, true},
                 {0x30200000UL, true},
                 {0x1000110fUL, false},
                 {0x101010bfUL, false},
                 {0x40000000UL, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(vqcpdef_openssl_version_supported(c.version), c.supported)
            << std::hex << c.version;
    }
}

// The directory comes from a macro set by the build, so "sym" becomes that directory plus
// "/libvqcrypto_testprov_sym.so".
std::string TestLibrary(const char* variant) {
    return std::string(VQ_TESTPROV_DIR) + "/libvqcrypto_testprov_" + variant + ".so";
}

TEST_F(VqcryptoRegistryTest, ProviderLibrariesRegisterWhatTheyExportUpToTheFirstGap) {
    EXPECT_EQ(vqcrypto_load_library(TestLibrary("sym").c_str()), VQCRYPTO_OK);
    ASSERT_NE(get_sym_interface_by_alg_id(77), nullptr);
    EXPECT_STREQ(get_sym_interface_by_alg_id(77)->head.alg_name, "library cipher");
    // The asymmetric pair registers, then the symmetric init without shutdown stops the walk.
    EXPECT_EQ(vqcrypto_load_library(TestLibrary("asym_noshut").c_str()),
              VQCRYPTO_ERR_LIBRARY_NO_SYM_SHUTDOWN);
    // The error does not roll back what was registered before the walk stopped, so a caller may
    // get a failure status and still have new providers.
    EXPECT_NE(get_asym_interface_by_alg_id(78), nullptr);
    EXPECT_EQ(vqcrypto_load_library(TestLibrary("noshut").c_str()),
              VQCRYPTO_ERR_LIBRARY_NO_SYM_SHUTDOWN);
}

TEST_F(VqcryptoRegistryTest, ProviderLibrariesThatCannotLoadOrExportNothing) {
    // A file that cannot be loaded and one that loads but offers no provider give different
    // statuses.
    EXPECT_EQ(vqcrypto_load_library("/nonexistent/vqcrypto/provider.so"),
              VQCRYPTO_ERR_LIBRARY_LOAD);
    // The maths library exports none of the provider entry points.
    EXPECT_EQ(vqcrypto_load_library("libm.so.6"), VQCRYPTO_ERR_LIBRARY_NO_ENTRY);
}

TEST_F(VqcryptoRegistryTest, OpenSslLockingIsInstalledOnceAndRemovedWithTheLastProvider) {
    // The checks that follow make sense only from a clean start, so an earlier test that left
    // OpenSSL in use stops this one here.
    ASSERT_EQ(vqcpdef_openssl_init_count(), 0);
    ASSERT_EQ(CRYPTO_thread_is_installed(), 0);
    ASSERT_EQ(vqcpdef_register_alg(2, 1), VQCRYPTO_OK);
    ASSERT_EQ(vqcpdef_register_alg(2, 4), VQCRYPTO_OK);
    // Each provider adds to the count, but the callbacks are installed only once, with the first.
    // They must stay until the count is back at 0, since the remaining providers still rely on
    // them.
    EXPECT_EQ(vqcpdef_openssl_init_count(), 2);
    EXPECT_EQ(CRYPTO_thread_is_installed(), 1);
    vqcrypto_shutdown();
    EXPECT_EQ(vqcpdef_openssl_init_count(), 0);
    EXPECT_EQ(CRYPTO_thread_is_installed(), 0);
    // Registering after a full shutdown needs a fresh init, and it must install the callbacks
    // again rather than take them as still present.
    ASSERT_EQ(vqcrypto_init_ex(0), VQCRYPTO_OK);
    ASSERT_EQ(vqcpdef_register_alg(2, 1), VQCRYPTO_OK);
    EXPECT_EQ(CRYPTO_thread_is_installed(), 1);
}

TEST(VqcryptoOpenSslLockingTest, LockingFunctionSerialisesItsCallers) {
    // No fixture is used here, so the test starts OpenSSL support itself and has to pair it with
    // the shutdown below.
    vqcpdef_init_openssl();
    // A plain long is used on purpose. If the callback let two threads in together, increments
    // would be lost and the total would fall short of 4 times 10000.
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&counter] {
            for (int i = 0; i < 10000; ++i) {
                // A first argument of 1 takes the lock and 0 gives it back; the second picks which
                // lock, so all the threads must name the same one.
                vqcrypto_openssl_locking_callback(1, 0, __FILE__, __LINE__);
                ++counter;
                vqcrypto_openssl_locking_callback(0, 0, __FILE__, __LINE__);
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(counter, 40000);
    EXPECT_NE(vqcrypto_openssl_thread_id(), 0ul);
    vqcpdef_shutdown_openssl();
    EXPECT_EQ(CRYPTO_thread_is_installed(), 0);
    // Out-of-range lock types and calls after cleanup are ignored.
    vqcrypto_openssl_locking_callback(1, 9999, __FILE__, __LINE__);
    // Lock 0 was valid a moment ago, but the locks are gone after the shutdown, so the callback
    // has to notice that before it touches one.
    vqcrypto_openssl_locking_callback(1, 0, __FILE__, __LINE__);
}

}  // namespace
