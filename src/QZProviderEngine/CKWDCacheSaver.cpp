#include "QZProviderEngine/CKWDCacheSaver.h"

#include <algorithm>
#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGException.h"
#include "QZCache/CQZCache.h"
#include "QZProviderEngine/CKWDKeyward.h"
#include "QZProviderEngine/CKWDKeywardLogger.h"
#include "QZProviderEngine/QZRegCompLoggerBase.h"

namespace {

constexpr char kUnit[] = "QZProviderEngine/CKWDCacheSaver";
constexpr char kClass[] = "CKWDCacheSaver";
using L = QZRegCompLoggerBase;
// The daemon's stop is looked at this often while nothing waits.
constexpr std::chrono::milliseconds kSlice(500);

}  // namespace

CKWDCacheSaver::CKWDCacheSaver(CQZCache* cache, int retryMs)
    : m_pCache(cache), m_retry(std::max(retryMs, 0)) {}

CKWDCacheSaver::~CKWDCacheSaver() = default;

uint64_t CKWDCacheSaver::Changed() {
    std::lock_guard<std::mutex> hold(m_lock);
    ++m_nChanges;
    if (!m_bChanged) {
        m_bChanged = true;
        m_wake.notify_all();
    }
    return m_nChanges;
}

bool CKWDCacheSaver::SaveThrough(uint64_t change) {
    // The save in progress may hold the change; the next one does.
    std::lock_guard<std::mutex> one(m_saving);
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_nSaved >= change)
            return true;
        if (m_bFailing && Clock::now() < m_retryAt)
            return false;
    }
    return SaveWaiting();
}

bool CKWDCacheSaver::Flush() {
    std::lock_guard<std::mutex> one(m_saving);
    return SaveWaiting();
}

bool CKWDCacheSaver::SaveWaiting() {
    uint64_t holds = 0;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (!m_bChanged)
            return true;
        // A change from here on asks for the next save.
        m_bChanged = false;
        holds = m_nChanges;
    }
    try {
        m_pCache->SaveToPersistentStorage(true, false);
    } catch (CQZGException const& e) {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_bChanged = true;
            m_retryAt = Clock::now() + m_retry;
        }
        std::string reason = e.GetMessage();
        while (!reason.empty() && reason.back() == '\n')
            reason.pop_back();
        if (!m_bFailing)
            CKWDKeywardLogger::Write(
                L::LOG_CATEGORY_CONSOLE | L::LOG_CATEGORY_TRACE | L::LOG_CATEGORY_ERRORS, kClass,
                kUnit, __LINE__,
                "336E Failed to save the cache to its persistent file (Error: %s). The changes "
                "are kept and saved when saving works again",
                reason.c_str());
        m_bFailing = true;
        return false;
    }
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_nSaved = holds;
        m_retryAt = Clock::time_point();
    }
    if (m_bFailing) {
        CKWDKeywardLogger::Write(L::LOG_CATEGORY_CONSOLE | L::LOG_CATEGORY_TRACE, kClass, kUnit,
                                 __LINE__, "337I The cache is saved to its persistent file again");
    }
    m_bFailing = false;
    return true;
}

void CKWDCacheSaver::Stop() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_bStop = true;
    m_wake.notify_all();
}

bool CKWDCacheSaver::ShouldStop() const {
    return m_bStop || CKWDKeyward::IsStopFlagSet();
}

void CKWDCacheSaver::Execute() {
    std::unique_lock<std::mutex> hold(m_lock);
    while (!ShouldStop()) {
        Clock::time_point const now = Clock::now();
        if (!m_bChanged) {
            m_wake.wait_for(hold, kSlice);
            continue;
        }
        Clock::time_point const due = m_retryAt;
        if (now < due) {
            m_wake.wait_until(hold, std::min(due, now + kSlice));
            continue;
        }
        hold.unlock();
        Flush();
        hold.lock();
    }
    hold.unlock();
    Flush();
}
