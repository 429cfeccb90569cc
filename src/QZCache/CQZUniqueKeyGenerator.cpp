#include "QZCache/CQZUniqueKeyGenerator.h"

#include <mutex>

CQZUniqueKeyGenerator* CQZUniqueKeyGenerator::GetInstance() {
    static std::once_flag once;
    static CQZUniqueKeyGenerator* instance = nullptr;
    std::call_once(once, [] { instance = new CQZUniqueKeyGenerator(); });
    return instance;
}

void CQZUniqueKeyGenerator::SetLastKey(long long value) {
    long long current = m_counter.load();
    while (current < value && !m_counter.compare_exchange_weak(current, value)) {
    }
}
