// The list of the default providers' fetch caches.
#include "Cryptolib/vqcpdef_fetched.h"

namespace {

// Filled while static objects are built (one thread), read at library stop.
constinit VQCpdefFetchedBase* g_caches = nullptr;

}  // namespace

VQCpdefFetchedBase::VQCpdefFetchedBase() : m_next(g_caches) {
    g_caches = this;
}

void VQCpdefFetchedBase::ClearAll() {
    for (VQCpdefFetchedBase* cache = g_caches; cache != nullptr; cache = cache->m_next) {
        cache->Clear();
    }
}
