#pragma once
// The guarded call of the local bridge session and the generators of its
// per-area sources (CQZCBridgeLocalSession_ag_<Area>.cpp). Included by the
// bridge's own sources only.
//
// CCall holds the busy lock of the instance the bridge is bound to when the
// call begins. Its end (normal return, cache hit or exception) clears that
// instance's per-call options unless told not to, releases the lock, and
// only then deletes a manager that a rebinding retired, so the lock is
// always released through the manager that took it.

#include <cstdint>
#include <memory>
#include <utility>

#include "Nimbet/NimbetBridges/NimbetBridgesLocal/CQZCBridgeLocalSession.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogsMgr.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGRWLock.h"
#include "Nimbet/NimbetServer/CQZSCachedVQSVC.h"
#include "Nimbet/NimbetServer/CQZSSession.h"
#include "Nimbet/NimbetServer/CQZSSessionTransactionsMgr.h"

class CQZCBridgeLocalSession::CCall {
public:
    CCall(CQZSSessionTransactionsMgr* manager, bool resetOptions)
        : m_pManager(manager), m_bReset(resetOptions), m_bTaken(manager->TryLockInstance() == 0) {}
    ~CCall() {
        if (!m_bTaken)
            return;
        try {
            if (m_bReset)
                m_pManager->ResetInstanceOptions();
        } catch (...) {
            // The lock is released below whatever the clean-up met.
        }
        m_pManager->UnlockInstance();
        m_pRetired.reset();
    }
    CCall(CCall const&) = delete;
    CCall& operator=(CCall const&) = delete;

    bool Taken() const { return m_bTaken; }
    // Keeps the manager that took the lock until the lock is released.
    void Retire(std::unique_ptr<CQZSSessionTransactionsMgr> manager) {
        m_pRetired = std::move(manager);
    }

private:
    CQZSSessionTransactionsMgr* m_pManager;  // the one that took the lock
    bool m_bReset;
    bool m_bTaken;
    std::unique_ptr<CQZSSessionTransactionsMgr> m_pRetired;
};

template <class TCall>
std::int64_t CQZCBridgeLocalSession::Guarded(char const* file, int line, TCall&& call) {
    CCall guard(m_pMgr.get(), true);
    if (!guard.Taken())
        return RefuseBusy(file, line);
    return call(*m_pMgr);
}

template <class TLookup, class TCall, class TStore>
std::int64_t CQZCBridgeLocalSession::GuardedCached(char const* file, int line, char const* hitText,
                                                   TLookup&& lookup, TCall&& call, TStore&& store) {
    CCall guard(m_pMgr.get(), true);
    if (!guard.Taken())
        return RefuseBusy(file, line);
    if (lookup(*m_pMgr) == 0) {
        CQZGLogsMgr* logs = CQZGLogsMgr::GetInstance();
        logs->PrepareWriter("Nimb", "P22CQZCBridgeLocalSession", file, line, m_LogUser, m_VaultName,
                            GetEmptyName(), MuscleString());
        logs->Write(16, "%s", hitText);
        return 0;
    }
    std::int64_t const status = call(*m_pMgr);
    if (status >= 0)
        store(*m_pMgr);
    return status;
}

// The members of one area's rows.
#define QZC_BRIDGE_BODY_Plain(Operation, Key) \
    return Guarded(__FILE__, __LINE__,        \
                   [&](CQZSSessionTransactionsMgr& m) { return m.Operation(parms, result); });
#define QZC_BRIDGE_BODY_Cached(Operation, Key)                                          \
    return GuardedCached(                                                               \
        __FILE__, __LINE__, #Key ": Data retrieved from VQSVCCache.",                   \
        [&](CQZSSessionTransactionsMgr& m) { return m.Key##FromCache(parms, result); }, \
        [&](CQZSSessionTransactionsMgr& m) { return m.Operation(parms, result); },      \
        [&](CQZSSessionTransactionsMgr& m) { m.Key##ToCache(parms, result); });
#define QZC_BRIDGE_DEFINE(Operation, Parms, Result, Bridge, Key, Client, ...)      \
    std::int64_t CQZCBridgeLocalSession::Operation(Parms& parms, Result& result) { \
        QZC_BRIDGE_BODY_##Bridge(Operation, Key)                                   \
    }
