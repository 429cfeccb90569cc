#pragma once
// A bounded watch in place of a sleep: a thread that expects what it waits
// for within a few microseconds looks for it on its processor, since going
// to sleep and being woken cost more than so short a wait (most of all on a
// virtual processor, whose wake goes through its host). A watch burns a
// processor that other work could use, so a budget bounds it: at most
// `maxSpinners` threads watch on one budget at once, and after n fruitless
// watches in a row (n at most `maxFruitless`) only one in 2^n - 1 is made,
// the others skipped at once (what comes further apart than a watch lasts
// then costs no processor a watch each); one watch that sees what it waits
// for starts over.
//
// Spin counts the thread as watching (Spinning) before its first look and
// until its last: a thread that hands work over may rely on a watcher it
// counted looking once more. The predicate is called again and again
// between pauses of the processor and must be cheap and must not block.
// Safe on any thread at once.

#include <atomic>
#include <chrono>
#include <thread>

class CQZGSpinBudget {
public:
    constexpr CQZGSpinBudget(long maxSpinners, unsigned maxFruitless)
        : m_maxSpinners(maxSpinners), m_maxFruitless(maxFruitless) {}
    CQZGSpinBudget(CQZGSpinBudget const&) = delete;
    CQZGSpinBudget& operator=(CQZGSpinBudget const&) = delete;

    // Watches `seen` for at most `bound` where the budget lets this thread
    // watch now: true where it saw it; false where it did not, or did not
    // watch (skipped, or enough others watching).
    template <class Seen>
    bool Spin(std::chrono::microseconds bound, Seen const& seen) {
        unsigned const fruitless = m_fruitless.load(std::memory_order_relaxed);
        if (fruitless > 0 &&
            m_skipped.fetch_add(1, std::memory_order_relaxed) + 1 < (1u << fruitless) - 1)
            return false;
        m_skipped.store(0, std::memory_order_relaxed);
        long watching = m_spinning.load();
        do {
            if (watching >= m_maxSpinners)
                return false;
        } while (!m_spinning.compare_exchange_weak(watching, watching + 1));
        auto const until = std::chrono::steady_clock::now() + bound;
        bool found = false;
        while (!found) {
            for (int i = 0; i < 64 && !found; ++i) {
                found = seen();
                Relax();
            }
            if (std::chrono::steady_clock::now() >= until)
                break;
        }
        m_spinning.fetch_sub(1);
        if (found)
            m_fruitless.store(0, std::memory_order_relaxed);
        else if (fruitless < m_maxFruitless)
            m_fruitless.store(fruitless + 1, std::memory_order_relaxed);
        return found;
    }

    // The threads watching now.
    long Spinning() const { return m_spinning.load(); }
    // The fruitless watches in a row (at most maxFruitless).
    unsigned Fruitless() const { return m_fruitless.load(std::memory_order_relaxed); }

private:
    // Lets the other hardware thread of the core run while this one looks.
    static void Relax() {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#else
        std::this_thread::yield();
#endif
    }

    long const m_maxSpinners;
    unsigned const m_maxFruitless;
    std::atomic<long> m_spinning{0};
    std::atomic<unsigned> m_fruitless{0};
    std::atomic<unsigned> m_skipped{0};
};
