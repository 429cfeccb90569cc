#pragma once
// The cache data cypher: seals single text values for the cache (the
// password kept in a cached password object, every line of a persistent
// cache file) as upper-case hexadecimal text, and opens them again.
//
// Key material. Init builds it once from the verification attributes the
// caller selects (the crypto services' flag bits: 0x01 client application,
// 0x02 application path, 0x04 IP address, 0x20 host name, 0x08 OS user,
// 0x10 additional information). The flags and the client application name
// are settings of the daemon whose defaults are DEFAULT_KEY_FLAGS and
// DEFAULT_CLIENT_APP_NAME, with the provider user's name as additional
// information: files written under the defaults stay readable, and an
// administrator who sets private values gets a key nobody else derives.
// The material is never written to a file or a log.
//
// Before Init the cypher works under the crypto services' constant key (the
// tools that never call Init). A failed Init is reported to its caller
// (CacheKeyMaterialException, 009E) and leaves the cypher refusing every
// value: it never falls back to the constant key, whose seals the real key
// could not open later. A second Init after a successful one changes
// nothing.
//
// Threads: GetInstance creates the instance race-free; Init runs once at
// start-up; Encrypt and Decrypt may then run on any number of threads.
// Failures: CacheDataEncryptException (010E) and CacheDataDecryptException
// (011E) with the crypto services' code (-1 for the cypher's own refusal).

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/destructablestring.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCryptoSvcs.h"

class CQZCacheDataCypher {
public:
    static constexpr long DEFAULT_KEY_FLAGS = 0x11;
    static constexpr char DEFAULT_CLIENT_APP_NAME[] = "Keywd";

    static CQZCacheDataCypher* GetInstance();
    ~CQZCacheDataCypher() = default;
    CQZCacheDataCypher(CQZCacheDataCypher const&) = delete;
    CQZCacheDataCypher& operator=(CQZCacheDataCypher const&) = delete;

    // Builds the key material from the attributes the flags select; throws
    // CacheKeyMaterialException when the flags select none or the crypto
    // services cannot build it.
    void Init(long flags, std::string const& clientApp, std::string const& appPath,
              std::string const& ipAddress, std::string const& hostName, std::string const& osUser,
              std::string const& additionalInformation);
    bool HasKeyMaterial() const { return m_state.load(std::memory_order_acquire) == kReady; }

    // The sealed value as upper-case hexadecimal text.
    std::string Encrypt(std::string_view clear) const;
    // The clear value up to its first NUL; the text's case does not matter
    // and a last character that makes its length odd (a line feed) is ignored.
    destructablestring Decrypt(std::string_view hex) const;

    static CQZCacheDataCypher* m_pInstance;

private:
    enum State : int { kConstantKey, kReady, kFailed };
    CQZCacheDataCypher() = default;

    std::mutex m_initLock;
    // Written once, before m_state becomes kReady; only read afterwards (the
    // crypto services take it through a non-const accessor).
    mutable CQZGKeyMaterial m_keyMaterial;
    std::atomic<int> m_state{kConstantKey};
};
