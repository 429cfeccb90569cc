#include "QZCache/CQZCacheDataCypher.h"

#include <cstring>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGDestructableBuffer.h"
#include "QZCache/CQZCacheExceptions.h"

namespace {

constexpr char kUnit[] = "QZCache/CQZCacheDataCypher";

// Every attribute bit the crypto services know.
constexpr long kAttributeBits = CQZGCryptoSvcs::kClientApp | CQZGCryptoSvcs::kAppPath |
                                CQZGCryptoSvcs::kClientIP | CQZGCryptoSvcs::kOSUser |
                                CQZGCryptoSvcs::kAdditionalInformation |
                                CQZGCryptoSvcs::kClientHostname;

}  // namespace

CQZCacheDataCypher* CQZCacheDataCypher::m_pInstance = nullptr;

CQZCacheDataCypher* CQZCacheDataCypher::GetInstance() {
    static std::once_flag once;
    std::call_once(once, [] { m_pInstance = new CQZCacheDataCypher(); });
    return m_pInstance;
}

void CQZCacheDataCypher::Init(long flags, std::string const& clientApp, std::string const& appPath,
                              std::string const& ipAddress, std::string const& hostName,
                              std::string const& osUser, std::string const& additionalInformation) {
    std::lock_guard<std::mutex> hold(m_initLock);
    if (m_state.load(std::memory_order_acquire) == kReady)
        return;
    // No attribute would give an empty material, which the crypto services
    // read as their constant key.
    if ((flags & kAttributeBits) == 0) {
        m_state.store(kFailed, std::memory_order_release);
        QZ_CACHE_RAISE(CacheKeyMaterialException, QZSourceClass<CQZCacheDataCypher>(),
                       QZ_CACHE_MSG_009E, -1);
    }
    CQZGCryptoSvcs* services = CQZGCryptoSvcs::GetInstance();
    SQZGKeyMaterialElement* elements = nullptr;
    int count = 0;
    long const rc = services == nullptr ? -1
                                        : services->GenerateKeyMaterialFromAttributes(
                                              flags, clientApp.c_str(), appPath.c_str(),
                                              ipAddress.c_str(), hostName.c_str(), osUser.c_str(),
                                              additionalInformation.c_str(), elements, count);
    if (rc != 0 || elements == nullptr || count <= 0) {
        CQZGCryptoSvcs::ReleaseKeyMaterial(elements, count);
        m_state.store(kFailed, std::memory_order_release);
        QZ_CACHE_RAISE(CacheKeyMaterialException, QZSourceClass<CQZCacheDataCypher>(),
                       QZ_CACHE_MSG_009E, rc != 0 ? static_cast<int>(rc) : -1);
    }
    m_keyMaterial.Release();
    m_keyMaterial.Elements() = elements;
    m_keyMaterial.Count() = count;
    m_state.store(kReady, std::memory_order_release);
}

std::string CQZCacheDataCypher::Encrypt(std::string_view clear) const {
    int const state = m_state.load(std::memory_order_acquire);
    CQZGCryptoSvcs* services = CQZGCryptoSvcs::GetInstance();
    if (state == kFailed || services == nullptr)
        QZ_CACHE_RAISE(CacheDataEncryptException, QZSourceClass<CQZCacheDataCypher>(),
                       QZ_CACHE_MSG_010E, -1);
    CQZGDestructableBuffer sealed;
    char const* const data = clear.empty() ? "" : clear.data();
    unsigned const length = static_cast<unsigned>(clear.size());
    CQZGKeyMaterial& material = m_keyMaterial;
    long const rc = state == kReady ? services->EncryptBuffer(data, length, material.Elements(),
                                                              material.Count(), sealed)
                                    : services->ConstEncryptBuffer(data, length, sealed);
    if (rc != 0)
        QZ_CACHE_RAISE(CacheDataEncryptException, QZSourceClass<CQZCacheDataCypher>(),
                       QZ_CACHE_MSG_010E, static_cast<int>(rc));
    char const* const text = static_cast<char*>(sealed);
    return text != nullptr ? std::string(text) : std::string();
}

destructablestring CQZCacheDataCypher::Decrypt(std::string_view hex) const {
    int const state = m_state.load(std::memory_order_acquire);
    CQZGCryptoSvcs* services = CQZGCryptoSvcs::GetInstance();
    if (state == kFailed || services == nullptr)
        QZ_CACHE_RAISE(CacheDataDecryptException, QZSourceClass<CQZCacheDataCypher>(),
                       QZ_CACHE_MSG_011E, -1);
    // Two digits per byte; a last odd character (a line feed) is no digit pair.
    unsigned const length = static_cast<unsigned>(hex.size() & ~static_cast<size_t>(1));
    char const* const text = hex.empty() ? "" : hex.data();
    CQZGDestructableBuffer clear;
    CQZGKeyMaterial& material = m_keyMaterial;
    long const rc = state == kReady ? services->DecryptBuffer(text, length, material.Elements(),
                                                              material.Count(), clear, true)
                                    : services->ConstDecryptBuffer(text, length, clear);
    if (rc != 0)
        QZ_CACHE_RAISE(CacheDataDecryptException, QZSourceClass<CQZCacheDataCypher>(),
                       QZ_CACHE_MSG_011E, static_cast<int>(rc));
    char const* const value = static_cast<char*>(clear);
    if (value == nullptr)
        return destructablestring();
    // The buffer ends with a NUL; the value is the text up to its first one.
    return destructablestring(value, static_cast<unsigned>(strnlen(value, clear.GetSize())));
}
