/*
 * Keeps client sockets and their pending answers in one list under m_lock and sends them from a
 * single thread. The public setters change the list or the release conditions, then write to an
 * eventfd; Run wakes, rescans the whole list, sends what may leave through SendSome, and polls the
 * eventfd and the ready sockets until the nearest deadline. State has to change before Wake,
 * because the sender drains the eventfd first and looks at the state afterwards.
 */
#include "QZProviderEngine/CKWDHeldAnswers.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace {

// At the destruction each answer still held gets this long to leave.
constexpr std::chrono::seconds kLastSend(1);
// The sender looks again at least this often (a wake that a full eventfd lost).
constexpr std::chrono::milliseconds kSlice(1000);

}  // namespace

CKWDHeldAnswers::CKWDHeldAnswers(std::function<void()> overdue)
    : m_overdue(std::move(overdue)), m_wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    m_thread = std::thread([this] { Run(); });
}

CKWDHeldAnswers::~CKWDHeldAnswers() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_stop = true;
        // Deadlines are only shortened, and m_stop makes every answer ready, so Run can empty the
        // list and the join below can end.
        Clock::time_point const last = Clock::now() + kLastSend;
        for (Answer& answer : m_answers)
            answer.sendBy = std::min(answer.sendBy, last);
    }
    Wake();
    m_thread.join();
    // Closed only after the join, as the sender polls and reads it until it returns.
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void CKWDHeldAnswers::Hold(uint64_t change, int socket, destructablestring& text,
                           Clock::time_point due, Clock::time_point sendBy) {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        Answer& answer = m_answers.emplace_back();
        answer.change = change;
        answer.fd = socket;
        answer.text.SwapContents(text);
        answer.due = due;
        answer.sendBy = sendBy;
    }
    Wake();
}

void CKWDHeldAnswers::SetSaved(uint64_t saved) {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // m_saved never falls: after 7, a late 5 is ignored and change 6 still counts as saved.
        if (saved <= m_saved)
            return;
        m_saved = saved;
    }
    Wake();
}

void CKWDHeldAnswers::SetWaiting(bool waiting) {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_waiting = waiting;
    }
    Wake();
}

std::size_t CKWDHeldAnswers::Count() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_answers.size();
}

void CKWDHeldAnswers::Wake() const {
    uint64_t const one = 1;
    if (m_wakeFd >= 0)
        (void)!::write(m_wakeFd, &one, sizeof one);
}

bool CKWDHeldAnswers::SendSome(Answer& answer) {
    // The answer and its NUL, as the job sends them.
    std::size_t const total = static_cast<std::size_t>(answer.text.Length()) + 1;
    while (answer.sent < total) {
        // Run calls this with m_lock held, so a blocking send would also stall Hold and the
        // setters.
        ssize_t const sent = ::send(answer.fd, answer.text.Cstr() + answer.sent,
                                    total - answer.sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent > 0) {
            answer.sent += static_cast<std::size_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        // Only a full socket buffer keeps the answer; any other failure also returns true, so that
        // Run closes the connection.
        return !(sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
    }
    return true;
}

void CKWDHeldAnswers::Run() {
    std::vector<pollfd> polled;
    for (;;) {
        bool overdue = false;
        Clock::time_point next = Clock::now() + kSlice;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            Clock::time_point const now = Clock::now();
            polled.assign(1, pollfd{m_wakeFd, POLLIN, 0});
            for (auto it = m_answers.begin(); it != m_answers.end();) {
                Answer& answer = *it;
                // Readiness is never taken back, so a half-sent answer goes on even if waiting is
                // switched on again.
                if (!answer.ready && (answer.change <= m_saved || !m_waiting || m_stop))
                    answer.ready = true;
                if (!answer.ready && now >= answer.due) {
                    answer.ready = true;
                    overdue = true;
                }
                // A client that takes its answer no more is given up.
                if ((answer.ready && SendSome(answer)) || now >= answer.sendBy) {
                    ::close(answer.fd);
                    it = m_answers.erase(it);
                    continue;
                }
                // Unready sockets are not polled: an idle one is usually writable, and poll would
                // return at once, over and over.
                if (answer.ready)
                    polled.push_back(pollfd{answer.fd, POLLOUT, 0});
                else
                    next = std::min(next, answer.due);
                next = std::min(next, answer.sendBy);
                ++it;
            }
            if (m_stop && m_answers.empty())
                return;
        }
        if (overdue && m_overdue)
            m_overdue();
        // Rounded up, so that 0.4 ms left waits 1 ms instead of spinning on a zero time-out.
        auto const wait = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now());
        ::poll(polled.data(), polled.size(),
               static_cast<int>(std::clamp<long long>(wait.count(), 0, kSlice.count())));
        uint64_t drained = 0;
        (void)!::read(m_wakeFd, &drained, sizeof drained);
    }
}
