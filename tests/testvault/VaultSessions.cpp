/*
 * Keeps one shared session per user index, and pairs a request with the data connection that
 * brings its ticket. The request calls Register, then Await, then Release, while the connection's
 * thread stays inside Lend from its arrival until that Release. Slots hold a bare pointer to the
 * connection, which is valid only because Lend blocks, so a non-null result from Await must be
 * followed by Release.
 */
#include "testvault/VaultSessions.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <chrono>

namespace testvault {

VaultSession::~VaultSession() {
    // A plain memset of a dying object may be optimised away; OPENSSL_cleanse is not.
    OPENSSL_cleanse(sessionKey, sizeof sessionKey);
    OPENSSL_cleanse(ticket, sizeof ticket);
}

std::shared_ptr<VaultSession> VaultSessions::Find(int userIndex) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto const found = m_Sessions.find(userIndex);
    // The returned copy shares ownership, so a session in use survives its Remove or replacement.
    return found == m_Sessions.end() ? nullptr : found->second;
}

void VaultSessions::Install(std::shared_ptr<VaultSession> session) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_Sessions[session->userIndex] = std::move(session);
}

void VaultSessions::Remove(int userIndex, VaultSession const* session) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto const found = m_Sessions.find(userIndex);
    // Comparing the pointer keeps a late removal of a replaced session from erasing its successor
    // under the same index.
    if (found != m_Sessions.end() && found->second.get() == session)
        m_Sessions.erase(found);
}

std::uint32_t DataTickets::Register() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::uint32_t ticket = 0;
    do {
        // The mask makes the counter wrap within 31 bits: 0x80000000 gives 0, which is skipped,
        // and the next try gives 1.
        ticket = m_uiNext++ & 0x7FFFFFFF;
    } while (ticket == 0 || m_Slots.count(ticket) != 0);
    m_Slots[ticket] = Slot{};
    return ticket;
}

Connection* DataTickets::Await(std::uint32_t ticket, int timeoutMs,
                               std::function<bool()> const& abandoned) {
    std::unique_lock<std::mutex> lock(m_mutex);
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    auto slot = m_Slots.find(ticket);
    while (slot != m_Slots.end() && slot->second.conn == nullptr && !m_bStopped) {
        // With a timeout of 500 ms the wait wakes at about 200, 400 and 500 ms.
        auto const slice = std::min(deadline, std::chrono::steady_clock::now() +
                                                  std::chrono::milliseconds(kAbandonCheckMs));
        if (m_cv.wait_until(lock, slice) == std::cv_status::timeout) {
            if (std::chrono::steady_clock::now() >= deadline)
                break;
            slot = m_Slots.find(ticket);
            if (slot == m_Slots.end() || slot->second.conn != nullptr)
                break;
            if (abandoned) {
                // The callback runs unlocked so that Lend can proceed meanwhile; a connection that
                // arrives then is still returned below.
                lock.unlock();
                bool const gone = abandoned();
                lock.lock();
                if (gone)
                    break;
            }
        }
        slot = m_Slots.find(ticket);
    }
    if (slot == m_Slots.end() || slot->second.conn == nullptr) {
        if (slot != m_Slots.end())
            m_Slots.erase(slot);
        return nullptr;
    }
    return slot->second.conn;
}

void DataTickets::Release(std::uint32_t ticket, bool keep) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto const slot = m_Slots.find(ticket);
    if (slot == m_Slots.end())
        return;
    // Nobody has lent a connection yet, so no waiter needs waking and a later Lend finds no slot.
    if (slot->second.conn == nullptr) {
        m_Slots.erase(slot);
        return;
    }
    slot->second.released = true;
    slot->second.keep = keep;
    m_cv.notify_all();
}

bool DataTickets::Lend(std::uint32_t ticket, Connection& conn, bool& keep) {
    std::unique_lock<std::mutex> lock(m_mutex);
    auto slot = m_Slots.find(ticket);
    if (slot == m_Slots.end() || slot->second.conn != nullptr)
        return false;
    slot->second.conn = &conn;
    m_cv.notify_all();
    // Stop does not end this wait, since the request may still be using conn.
    m_cv.wait(lock, [&] {
        auto const s = m_Slots.find(ticket);
        return s == m_Slots.end() || s->second.released;
    });
    slot = m_Slots.find(ticket);
    keep = slot != m_Slots.end() && slot->second.keep && !m_bStopped;
    if (slot != m_Slots.end())
        m_Slots.erase(slot);
    return true;
}

void DataTickets::Stop() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bStopped = true;
    m_cv.notify_all();
}

}  // namespace testvault
