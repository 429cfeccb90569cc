/*
 * Counts, under one mutex, the pool threads each user's requests hold, and admits or refuses one
 * more. A refused Start leaves a flag that the next counted End trades for one write to the
 * eventfd.
 */
#include "QZProviderEngine/CKWDPoolShare.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <utility>

CKWDPoolShare::CKWDPoolShare(unsigned threads)
    : m_threads(threads), m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CKWDPoolShare::~CKWDPoolShare() {
    if (m_wake != -1)
        ::close(m_wake);
}

bool CKWDPoolShare::MayStart(unsigned threads, uid_t uid, unsigned own, unsigned others) {
    if (threads == 0 || uid == 0)
        return true;
    unsigned const perUser = std::max(1u, threads / 4);
    // Rounds down to 0 below 8 threads, so nothing is then set aside.
    unsigned const reserve = threads / 8;
    if (own >= perUser)
        return false;
    // Root's eighth; and the newcomers' unless this user holds one already.
    unsigned const room = threads - reserve - (own > 0 ? reserve : 0);
    // With 16 threads, a user holding none enters while others hold under 14; one holding 1 needs
    // others under 11.
    return others + own < room;
}

bool CKWDPoolShare::Start(uid_t uid) {
    std::lock_guard<std::mutex> hold(m_mutex);
    unsigned const own = m_held.Of(uid);
    // m_others includes this user's own threads unless it is root, so they are subtracted.
    if (!MayStart(m_threads, uid, own, m_others - (uid == 0 ? 0 : own))) {
        m_refused = true;
        return false;
    }
    m_held.Raise(uid);
    if (uid != 0)
        ++m_others;
    return true;
}

void CKWDPoolShare::End(uid_t uid) {
    bool tell = false;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        // Leaving here keeps m_others in step with m_held.
        if (!m_held.Lower(uid))
            return;
        if (uid != 0)
            --m_others;
        tell = std::exchange(m_refused, false);
    }
    if (tell && m_wake != -1) {
        uint64_t const one = 1;
        (void)!::write(m_wake, &one, sizeof one);
    }
}

void CKWDPoolShare::Drain() {
    uint64_t count = 0;
    // One read resets the eventfd's count, however many writes preceded it; non-blocking, it
    // returns at once when nothing was written.
    if (m_wake != -1)
        (void)!::read(m_wake, &count, sizeof count);
}

unsigned CKWDPoolShare::Held(uid_t uid) const {
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_held.Of(uid);
}
