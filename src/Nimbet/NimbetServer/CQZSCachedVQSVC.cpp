#include "Nimbet/NimbetServer/CQZSCachedVQSVC.h"

#include "Nimbet/NimbetServer/ServerBase/CQZSClock.h"

namespace {
std::int64_t NowSeconds() {
    return CQZSClock::Now().Seconds();
}
}  // namespace

CQZSCachedVQSVC::CQZSCachedVQSVC(MuscleString const& name, std::unique_ptr<SQZGBase> input,
                                 std::unique_ptr<SQZGBase> result)
    : m_Name(name),
      m_pInput(std::move(input)),
      m_pResult(std::move(result)),
      m_StoredAt(NowSeconds()) {}

bool CQZSCachedVQSVCContainer::GetCachedResult(MuscleString const& name, SQZGBase const& input,
                                               std::uint64_t lifetimeSeconds,
                                               CQZSCachedVQSVC const*& entry) const {
    entry = nullptr;
    std::int64_t const now = NowSeconds();
    for (auto const& transaction : m_Transactions) {
        if (!(transaction->m_Name == name))
            continue;
        for (auto const& cached : transaction->m_Entries) {
            if (cached->GetInput() == nullptr || !cached->GetInput()->Equals(&input))
                continue;
            if (cached->GetStoredAt() + static_cast<std::int64_t>(lifetimeSeconds) > now) {
                entry = cached.get();
                return true;
            }
        }
    }
    return false;
}

void CQZSCachedVQSVCContainer::AddCachedResult(std::unique_ptr<CQZSCachedVQSVC> entry,
                                               MuscleString const& name,
                                               std::uint64_t lifetimeSeconds,
                                               SQZGBase const& input) {
    std::int64_t const now = NowSeconds();
    auto const lifetime = static_cast<std::int64_t>(lifetimeSeconds);
    auto expired = [&](std::unique_ptr<CQZSCachedVQSVC> const& cached) {
        return cached->GetStoredAt() + lifetime < now;
    };
    CQZSCachedVQSVCTransaction* own = nullptr;
    for (auto it = m_Transactions.begin(); it != m_Transactions.end();) {
        CQZSCachedVQSVCTransaction& transaction = **it;
        if (transaction.m_Name == name) {
            own = &transaction;
            transaction.m_LastSweep = now;
            transaction.m_Entries.remove_if([&](std::unique_ptr<CQZSCachedVQSVC> const& cached) {
                return expired(cached) ||
                       (cached->GetInput() != nullptr && cached->GetInput()->Equals(&input));
            });
            unsigned const room = std::max(1u, input.GetMaxCacheEntries());
            while (transaction.m_Entries.size() >= room)
                transaction.m_Entries.pop_front();
            ++it;
        } else if (transaction.m_LastSweep + 2 * lifetime < now) {
            transaction.m_LastSweep = now;
            transaction.m_Entries.remove_if(expired);
            if (transaction.m_Entries.empty())
                it = m_Transactions.erase(it);
            else
                ++it;
        } else {
            ++it;
        }
    }
    if (own == nullptr) {
        m_Transactions.push_back(std::make_unique<CQZSCachedVQSVCTransaction>(name));
        own = m_Transactions.back().get();
        own->m_LastSweep = now;
    }
    own->m_Entries.push_back(std::move(entry));
}
