#pragma once
// CQZCSingleton: the process-wide count of client infrastructures
// (CQZCInfra) that exist, so that a second one can tell it is not alone.
//
// The instance is created on first use under a lock made before main and is
// never deleted. The count is atomic: infrastructures may be made and
// destroyed on any thread.

#include <atomic>

class CQZCSingleton {
public:
    virtual ~CQZCSingleton() = default;
    CQZCSingleton(CQZCSingleton const&) = delete;
    CQZCSingleton& operator=(CQZCSingleton const&) = delete;

    static CQZCSingleton* GetInstance();

    // Each returns the count after the change.
    unsigned IncInfraCount() { return ++m_uiInfraCount; }
    unsigned DecInfraCount() { return --m_uiInfraCount; }
    unsigned GetInfraCount() const { return m_uiInfraCount.load(); }

private:
    CQZCSingleton() = default;

    std::atomic<unsigned> m_uiInfraCount{0};
};
