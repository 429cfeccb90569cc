#pragma once
// The cached results of a session's list services: after a successful call
// whose input asks for it, a copy of the input and of the result stays
// valid for the session's VQSVCCacheTime; a later call of the same service
// with an equal input (SQZGBase::Equals) may be answered from the copy.
//
// One container per server session. The container owns its transactions
// (the entries of one service name), a transaction its entries, an entry
// its input and result copies. No lock of its own: the session's wrappers
// look up under the session's read lock and store under its write lock.
// Times are seconds of the server clock (CQZSClock).

#include <cstdint>
#include <list>
#include <memory>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"
#include "Nimbet/NimbetStructs/SQZGBase/SQZGBase.h"

class CQZSCachedVQSVC {
public:
    CQZSCachedVQSVC(MuscleString const& name, std::unique_ptr<SQZGBase> input,
                    std::unique_ptr<SQZGBase> result);
    virtual ~CQZSCachedVQSVC() = default;
    MuscleString const& GetName() const { return m_Name; }
    SQZGBase const* GetInput() const { return m_pInput.get(); }
    SQZGBase const* GetResult() const { return m_pResult.get(); }
    std::int64_t GetStoredAt() const { return m_StoredAt; }
    void SetStoredAt(std::int64_t seconds) { m_StoredAt = seconds; }

private:
    MuscleString m_Name;
    std::unique_ptr<SQZGBase> m_pInput;
    std::unique_ptr<SQZGBase> m_pResult;
    std::int64_t m_StoredAt;
};

class CQZSCachedVQSVCTransaction {
public:
    explicit CQZSCachedVQSVCTransaction(MuscleString const& name) : m_Name(name) {}
    virtual ~CQZSCachedVQSVCTransaction() = default;
    MuscleString m_Name;
    std::list<std::unique_ptr<CQZSCachedVQSVC>> m_Entries;  // oldest first
    std::int64_t m_LastSweep = 0;
};

class CQZSCachedVQSVCContainer {
public:
    CQZSCachedVQSVCContainer() = default;
    virtual ~CQZSCachedVQSVCContainer() = default;
    CQZSCachedVQSVCContainer(CQZSCachedVQSVCContainer const&) = delete;
    CQZSCachedVQSVCContainer& operator=(CQZSCachedVQSVCContainer const&) = delete;

    // A valid entry of the name whose input equals the given one.
    bool GetCachedResult(MuscleString const& name, SQZGBase const& input,
                         std::uint64_t lifetimeSeconds, CQZSCachedVQSVC const*& entry) const;
    // Stores the entry (owned from then on), dropping expired and equal
    // entries, and the oldest beyond the input's GetMaxCacheEntries.
    void AddCachedResult(std::unique_ptr<CQZSCachedVQSVC> entry, MuscleString const& name,
                         std::uint64_t lifetimeSeconds, SQZGBase const& input);
    std::size_t GetTransactionsCount() const { return m_Transactions.size(); }

private:
    std::list<std::unique_ptr<CQZSCachedVQSVCTransaction>> m_Transactions;
};
