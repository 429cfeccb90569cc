#include "QZCache/QZCacheSeenChanges.h"

namespace {

thread_local QZCacheSeenChanges* t_current = nullptr;

}  // namespace

QZCacheSeenChanges::QZCacheSeenChanges() : m_pOuter(t_current) {
    t_current = this;
}

QZCacheSeenChanges::~QZCacheSeenChanges() {
    t_current = m_pOuter;
    if (m_pOuter != nullptr)
        for (auto const& [cache, change] : m_seen)
            m_pOuter->Raise(cache, change);
}

uint64_t QZCacheSeenChanges::Of(CQZCache const* cache) const {
    for (auto const& [seen, change] : m_seen)
        if (seen == cache)
            return change;
    return 0;
}

void QZCacheSeenChanges::Note(CQZCache const* cache, uint64_t change) {
    if (t_current != nullptr && change > 0)
        t_current->Raise(cache, change);
}

void QZCacheSeenChanges::Raise(CQZCache const* cache, uint64_t change) {
    for (auto& [seen, highest] : m_seen)
        if (seen == cache) {
            if (change > highest)
                highest = change;
            return;
        }
    m_seen.emplace_back(cache, change);
}
