#pragma once
// A TCP server for tests, its loop on a thread of its own, over a pool of
// its own whose idle threads take connections themselves; jobs that hold a
// thread until Release can keep every thread busy.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGThreadPool.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGThreadPoolSchedulingDisciplines.h"
#include "QZProviderEngine/CKWDKeyward.h"
#include "QZProviderEngine/CKWDTcpServer.h"
#include "QZProviderEngine/tests/EngineTestSocket.h"

#include <gtest/gtest.h>

class PoolTakingServer {
public:
    PoolTakingServer(CKWDTcpServer::Settings const& settings, unsigned threads)
        : m_pool(1), m_server(settings, &m_pool) {
        EXPECT_GE(m_pool.GetWRRDiscipline()->AddBasket(
                      CKWDKeyward::APPS_THREAD_POOL_APP_REQUESTS_BASKET, 1),
                  0);
        EXPECT_GE(m_pool.Initialize(threads, false, 5), 0);
        m_server.Init();
        m_loop = std::thread([this] { m_server.Execute(); });
    }
    ~PoolTakingServer() {
        Release();
        m_server.Stop();
        m_loop.join();
        m_pool.Stop(false);
        m_pool.WaitForThreadsToEnd();
    }
    int Connect() { return EngineTestConnectRetried(m_server.GetBoundPort()); }
    // Every pool thread is taken by a job that waits for Release.
    void HoldEveryThread(unsigned threads) {
        for (unsigned i = 0; i < threads; ++i) {
            auto* job = new Holding(*this);
            job->SetDeleteAfterRun(true);
            job->SetCategory(CKWDKeyward::APPS_THREAD_POOL_APP_REQUESTS_BASKET);
            ASSERT_EQ(0, m_pool.AddJob(job));
        }
        for (int i = 0; i < 500 && m_nHolding.load() < threads; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(threads, m_nHolding.load());
    }
    void Release() {
        std::lock_guard<std::mutex> hold(m_lock);
        m_bReleased = true;
        m_released.notify_all();
    }
    // Idle threads watch the listener (after their first round).
    bool Watched(long threads) {
        for (int i = 0; i < 500; ++i) {
            if (m_pool.GetIdleWatchers() == threads)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // The server has accepted `count` connections (within 5 s).
    bool Accepted(size_t count) {
        for (int i = 0; i < 500; ++i) {
            if (m_server.GetAcceptedCount() >= count)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    CKWDTcpServer& Server() { return m_server; }

private:
    struct Holding : CQZGJob {
        explicit Holding(PoolTakingServer& owner) : server(owner) {}
        void Execute() override {
            ++server.m_nHolding;
            std::unique_lock<std::mutex> hold(server.m_lock);
            server.m_released.wait(hold, [this] { return server.m_bReleased; });
        }
        PoolTakingServer& server;
    };
    CQZGThreadPool m_pool;
    CKWDTcpServer m_server;
    std::thread m_loop;
    std::mutex m_lock;
    std::condition_variable m_released;
    bool m_bReleased = false;
    std::atomic<unsigned> m_nHolding{0};
};
