// Start and stop of the cryptography library, FIPS mode, the module check,
// the last-error text, the log sink and the counted OpenSSL set-up.
#include "Cryptolib/vqcrypto_init.h"

#include "Cryptolib/vqcpdef_fetched.h"
#include "Cryptolib/vqcrypto_context.h"
#include "Cryptolib/vqcrypto_fips_switch.h"
#include "Cryptolib/vqcrypto_hash.h"
#include "Cryptolib/vqcrypto_openssl_locking.h"
#include "Cryptolib/vqcrypto_registry.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGCriticalSection.h"
#include "VQOSLib/xenvunix.h"
#include "VQOSLib/xlibraryunix.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace {

constexpr size_t kLastErrorSize = 2048;
constexpr size_t kLogBufferSize = 4096;
// Counts the terminator: the longest module path accepted has 259 characters.
constexpr int kModulePathSize = 260;
constexpr const char* kFipsEnvironmentVariable = "QZAdvancedFIPSCryptography";

int g_bCryptoInitialized = 0;
int g_bFIPSModeUseVariable = 0;

// The last error text is written by any thread; the lock keeps a reader from
// seeing two texts torn into one.
std::mutex g_lastErrorLock;
char szLastErrorString[kLastErrorSize] = {};

// Atomic because a sink may be installed while other threads log; a logging call loads it once and
// uses that copy for both the null test and the call.
std::atomic<vqcrypto_log_func> pfnCryptoLibLogWrite{nullptr};

CQZGCriticalSection* HSMRecoveryCriticalSection = nullptr;

// Guards the count and also the set-up and clean-up themselves, so a second caller cannot return
// before the first has finished installing the locks.
std::mutex g_opensslCountLock;
int g_opensslCount = 0;

vqcrypto_context g_context{};
// Adding or removing a table entry breaks the build here, so the layout cannot change unnoticed;
// with 8-byte pointers the table is 520 bytes.
static_assert(sizeof(vqcrypto_context) == 65 * sizeof(void*), "the context table has 65 slots");

// Expected digests of the two module files, one 64-byte slot each (SSL
// first). Never compared on this platform: the module look-up finds none.
const unsigned char kModuleDigests[2][64] = {};

// The list macro expands to one assignment per function, so each slot must carry the same name as
// the global function it points to.
void FillContext() {
#define VQCRYPTO_CONTEXT_FILL(name) g_context.name = &::name;
    VQCRYPTO_CONTEXT_FUNCTIONS(VQCRYPTO_CONTEXT_FILL)
#undef VQCRYPTO_CONTEXT_FILL
}

}  // namespace

// The address is the same for the whole process, but the slots are null until the first successful
// start fills them. Stopping the library does not clear them.
vqcrypto_context* vqcrypto_get_context() {
    return &g_context;
}

// While the library is started, a further call returns OK without looking at fips: after
// vqcrypto_init_ex(0), a call with 1 does not turn the mode on. Use vqcrypto_set_FIPS_mode for
// that.
VQCRYPTO_STATUS vqcrypto_init_ex(int fips) {
    if (g_bCryptoInitialized != 0) {
        return VQCRYPTO_OK;
    }
    // The mode is settled before anything else is set up, so a failure here leaves the library
    // stopped and a later call starts from the beginning.
    const VQCRYPTO_STATUS fipsStatus = vqcrypto_set_FIPS_mode(fips);
    if (fipsStatus != VQCRYPTO_OK) {
        return fipsStatus;
    }
    g_bCryptoInitialized = 1;
    vqcrypto_registry_open();
    FillContext();
    HSMRecoveryCriticalSection = new CQZGCriticalSection();
    if (fips != 0) {
        char message[1024] = {};
        const VQCRYPTO_STATUS rc = vqcrypto_validate_fips_module(message, sizeof(message));
        if (rc != VQCRYPTO_OK) {
            // The message buffer is local, so its text is kept as the last error, where the caller
            // can fetch it after seeing the status.
            vqcrypto_set_error_string(message);
            vqcrypto_log_message("vqcrypto_validate_fips_module error: %s.", message);
            return rc;  // the library stays started; the caller decides
        }
    }
    return VQCRYPTO_OK;
}

VQCRYPTO_STATUS vqcrypto_init() {
    return vqcrypto_init_ex(1);
}

int vqcrypto_shutdown() {
    if (g_bCryptoInitialized == 0) {
        return 0;
    }
    vqcrypto_registry_close();
    delete HSMRecoveryCriticalSection;
    HSMRecoveryCriticalSection = nullptr;
    // Cleared before FIPS mode is switched off, so the library counts as stopped even if that
    // switch fails and 0 is returned. A second call then also returns 0, without another attempt.
    g_bCryptoInitialized = 0;
    std::string error;
    VQCryptoFipsSwitch& fipsSwitch = vqcrypto_fips_switch();
    if (!fipsSwitch.IsOn()) {
        return 1;
    }
    const bool off = fipsSwitch.SwitchOff(error);
    vqcrypto_fips_refresh();
    return off ? 1 : 0;
}

int vqcrypto_is_initialized() {
    return g_bCryptoInitialized;
}

CQZGCriticalSection* vqcrypto_hsm_recovery_section() {
    return HSMRecoveryCriticalSection;
}

VQCRYPTO_STATUS vqcrypto_set_FIPS_mode(int on) {
    const bool wanted = on != 0;
    if (g_bFIPSModeUseVariable != 0) {
        // Only the configuration decides: a variable in the environment of
        // whoever started the process must not change the mode silently.
        const bool fromEnvironment =
            XGetEnvironmentVariable(kFipsEnvironmentVariable, nullptr, 0) == 1;
        if (fromEnvironment != wanted) {
            vqcrypto_log_message(
                "%s in the environment is ignored; the configured FIPS setting (%s) decides.",
                kFipsEnvironmentVariable, wanted ? "on" : "off");
        }
    }
    VQCryptoFipsSwitch& fipsSwitch = vqcrypto_fips_switch();
    std::string error;
    bool done = false;
    if (wanted) {
        // A mode already in force counts as done without a switch. Otherwise the switch must
        // report success and the mode must then read back as wanted; either one failing gives an
        // error status.
        done = fipsSwitch.IsOn() || (fipsSwitch.SwitchOn(error) && fipsSwitch.IsOn());
    } else {
        done = !fipsSwitch.IsOn() || (fipsSwitch.SwitchOff(error) && !fipsSwitch.IsOn());
    }
    // Whatever happened, the mode the algorithms run under is read again.
    vqcrypto_fips_refresh();
    if (done) {
        vqcrypto_log_message("FIPS mode is %s.", wanted ? "on" : "off");
        return VQCRYPTO_OK;
    }
    // The text can be empty when the switch reported success but the mode did not read back as
    // wanted, so a general text is supplied.
    if (error.empty()) {
        error = wanted ? "FIPS mode did not take effect" : "FIPS mode stayed on";
    }
    vqcrypto_set_error_string(error.c_str());
    vqcrypto_log_message("FIPS_mode_set error: %s.", error.c_str());
    vqcrypto_log_message("FIPS mode is %s.", fipsSwitch.IsOn() ? "on" : "off");
    return wanted ? VQCRYPTO_ERR_FIPS_ON : VQCRYPTO_ERR_FIPS_OFF;
}

int vqcrypto_get_FIPS_mode() {
    return vqcrypto_fips_mode_in_force();
}

// Only stores the flag, which vqcrypto_set_FIPS_mode reads; it therefore has to be called before
// vqcrypto_init_ex to affect the start.
VQCRYPTO_STATUS vqcrypto_set_env_variable_FIPS_mode(int use) {
    g_bFIPSModeUseVariable = use;
    return VQCRYPTO_OK;
}

// A module that is not loaded is skipped, so with neither loaded the result is OK. The first other
// failure ends the loop. The text is written only on failure, so a caller that prints it
// regardless must clear it first.
VQCRYPTO_STATUS vqcrypto_validate_fips_module(char* text, int text_size) {
    static const char* const kModules[2] = {"qzssleay32", "qzlibeay32"};
    for (int i = 0; i < 2; ++i) {
        unsigned char digest[64] = {};
        unsigned len = 0;
        char path[kModulePathSize] = {};
        const VQCRYPTO_STATUS rc = vqcrypto_get_module_hash(
            VQCRYPTO_HASH_SHA1, kModules[i], sizeof(digest), &len, digest, path, sizeof(path));
        if (rc == VQCRYPTO_ERR_MODULE_NOT_LOADED) {
            continue;
        }
        if (rc != VQCRYPTO_OK) {
            if (text != nullptr && text_size > 0) {
                safesnprintf(text, static_cast<unsigned>(text_size),
                             "failed getting %s module info.", kModules[i]);
            }
            return rc;
        }
        // The length test comes first so that the comparison stays inside the 64-byte slot. A
        // 20-byte SHA1 digest is compared with the first 20 bytes only.
        if (len > sizeof(digest) || std::memcmp(digest, kModuleDigests[i], len) != 0) {
            if (text != nullptr && text_size > 0) {
                safesnprintf(text, static_cast<unsigned>(text_size),
                             "failed validating %s fips dll file.", path);
            }
            return VQCRYPTO_ERR_FIPS_MODULE_DIGEST;
        }
    }
    return VQCRYPTO_OK;
}

VQCRYPTO_STATUS vqcrypto_get_module_hash(int hash_alg, const char* module, int digest_capacity,
                                         unsigned* digest_len, void* digest, char* path,
                                         int path_size) {
    // Cleared before the look-up, so the caller gets an empty path when the module is not loaded.
    // The zeros also terminate the shortened copy made below.
    if (path != nullptr && path_size > 0) {
        std::memset(path, 0, static_cast<size_t>(path_size));
    }
    XLIBRARY handle = XGetModuleHandle(module);
    if (handle == nullptr) {
        return VQCRYPTO_ERR_MODULE_NOT_LOADED;
    }
    char fileName[kModulePathSize] = {};
    const size_t nameLen = XGetModuleFileName(handle, fileName, sizeof(fileName));
    if (nameLen >= sizeof(fileName)) {
        return VQCRYPTO_ERR_BUFFER_TOO_SMALL;
    }
    if (path != nullptr && path_size > 0) {
        // A small path buffer shortens only the caller's copy; the digest is taken from the full
        // name in fileName.
        std::strncpy(path, fileName, static_cast<size_t>(path_size) - 1);
    }
    return vqcrypto_hash_file(hash_alg, fileName, static_cast<unsigned>(digest_capacity),
                              digest_len, digest);
}

VQCRYPTO_STATUS vqcrypto_set_error_string(const char* text) {
    if (text == nullptr) {
        return VQCRYPTO_OK;
    }
    std::lock_guard<std::mutex> hold(g_lastErrorLock);
    std::memset(szLastErrorString, 0, sizeof(szLastErrorString));
    // The last byte stays zero from the clearing above and ends a text that is too long: of 3,000
    // characters the first 2,047 are kept.
    std::strncpy(szLastErrorString, text, sizeof(szLastErrorString) - 1);
    return VQCRYPTO_OK;
}

VQCRYPTO_STATUS vqcrypto_get_error_string(char* buf, int size) {
    if (buf == nullptr || size <= 0) {
        return VQCRYPTO_OK;
    }
    std::memset(buf, 0, static_cast<size_t>(size));
    // The lock is needed only for the shared text; the caller's own buffer is cleared before it is
    // taken. With size 1 nothing is copied and the result is an empty string.
    std::lock_guard<std::mutex> hold(g_lastErrorLock);
    std::strncpy(buf, szLastErrorString, static_cast<size_t>(size) - 1);
    return VQCRYPTO_OK;
}

// A null fn is refused in modes 0 and 1, so an installed sink can be replaced but not removed. Any
// other mode installs nothing and only tells whether fn is non-null.
int vqcrypto_set_log_func(vqcrypto_log_func fn, int mode) {
    switch (mode) {
        case 0:
            if (fn == nullptr) {
                return 0;
            }
            pfnCryptoLibLogWrite.store(fn);
            return 1;
        case 1:
            if (fn == nullptr || XGetEnvironmentVariable("QZCryptoTrace", nullptr, 0) != 1) {
                return 0;
            }
            pfnCryptoLibLogWrite.store(fn);
            return 1;
        default:
            return fn != nullptr ? 1 : 0;
    }
}

int vqcrypto_log_message(const char* format, ...) {
    vqcrypto_log_func sink = pfnCryptoLibLogWrite.load();
    if (sink == nullptr) {
        return 0;
    }
    // Longer messages are cut to 4,095 characters. The buffer lives in this frame, so a sink that
    // keeps the text must copy it before returning.
    char buffer[kLogBufferSize] = "Unformatted log message";
    va_list args;
    va_start(args, format);
    CryptolibSafeVsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    return sink(buffer);
}

int CryptolibSafeVsnprintf(char* buf, unsigned size, const char* format, va_list args) {
    if (buf == nullptr || size == 0) {
        return -1;
    }
    const int rc = std::vsnprintf(buf, size, format, args);
    buf[size - 1] = '\0';
    // On success this is the length the full text needs, not the length stored: ten characters
    // into a buffer of 8 return 10 and leave the first seven. A result of size or more therefore
    // means the text was cut.
    return rc;
}

int safesnprintf(char* buf, unsigned size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int rc = CryptolibSafeVsnprintf(buf, size, format, args);
    va_end(args);
    return rc;
}

// Each call needs one matching vqcpdef_shutdown_openssl. After two set-ups and one shutdown the
// count is 1 and the locking stays installed.
void vqcpdef_init_openssl() {
    std::lock_guard<std::mutex> hold(g_opensslCountLock);
    if (g_opensslCount == 0) {
        CRYPTO_thread_setup();
    }
    ++g_opensslCount;
}

void vqcpdef_shutdown_openssl() {
    std::lock_guard<std::mutex> hold(g_opensslCountLock);
    if (g_opensslCount == 0) {
        return;  // unbalanced call: nothing installed to remove
    }
    if (--g_opensslCount == 0) {
        // No default provider is left to use what they fetched.
        VQCpdefFetchedBase::ClearAll();
        // Comes after the fetched objects are released, so that the thread locking is still in
        // place while they are. Both steps run under the count lock, which keeps a new set-up from
        // starting in between.
        CRYPTO_thread_cleanup();
    }
}

int vqcpdef_openssl_init_count() {
    std::lock_guard<std::mutex> hold(g_opensslCountLock);
    return g_opensslCount;
}
