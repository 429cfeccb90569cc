#include "Nimbet/NimbetClient/CQZCSingleton.h"

#include <atomic>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGCriticalSection.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGSectionHold.h"

namespace {
// Made during static initialisation, before main; guards only the creation.
CQZGCriticalSection* const s_pSingletonCriticalSection = new CQZGCriticalSection();
std::atomic<CQZCSingleton*> s_pCQZCSingleton{nullptr};
}  // namespace

CQZCSingleton* CQZCSingleton::GetInstance() {
    CQZCSingleton* instance = s_pCQZCSingleton.load(std::memory_order_acquire);
    if (instance != nullptr)
        return instance;
    CQZGSectionHold hold(*s_pSingletonCriticalSection);
    instance = s_pCQZCSingleton.load(std::memory_order_relaxed);
    if (instance == nullptr) {
        instance = new CQZCSingleton();
        s_pCQZCSingleton.store(instance, std::memory_order_release);
    }
    return instance;
}
