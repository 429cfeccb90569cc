/*
 * Keeps one process-wide factory pointer and makes Vault access objects through it. A factory must
 * be installed before the first request is prepared; until then creation throws.
 */
#include "Keyward/KWDPasswordVaultAccess.h"

#include <atomic>

#include "Keyward/CKWDOMObjectApp.h"
#include "Keyward/CKWDOMObjectPass.h"
#include "QZProviderEngine/CKWDExceptions.h"
#include "QZProviderEngine/CKWDKeyward.h"

namespace {
constexpr char kUnit[] = "Keyward/Keyward/KWDPasswordVaultAccess";
std::atomic<KWDPasswordVaultAccessFactory> g_factory{nullptr};
}  // namespace

IKWDPasswordVaultAccess::~IKWDPasswordVaultAccess() = default;

void KWDSetPasswordVaultAccessFactory(KWDPasswordVaultAccessFactory factory) {
    g_factory.store(factory);
}

std::unique_ptr<IKWDPasswordVaultAccess> KWDCreatePasswordVaultAccess() {
    // Loaded once, so the pointer tested is the pointer called even if another thread replaces the
    // factory in between.
    KWDPasswordVaultAccessFactory const factory = g_factory.load();
    if (factory == nullptr)
        KWD_THROW(CKWDKeywardInternalErrorException, kKWDStaticSource, -1, KWD_MSG_001E,
                  CKWDKeyward::GetEngineName().c_str(), "The Vault access is not available", 30);
    return factory();
}
