#pragma once
// The answers that wait for a save of the cache: a request whose answer
// depends on a change not yet on the disk hands its connection and its
// answer here and gives its pool thread back; the answer goes out once a
// save holds the change (SetSaved), or at once while saves are not waited
// for (SetWaiting false: failing or stalled), or when its own wait is over
// (`due`, within the request's time-out: then `overdue` is called, from the
// sender's thread, so that the saver can say that saving stalls).
//
// One thread of its own sends the answers without ever blocking on a
// client: each answer, followed by its NUL, leaves as the client's socket
// takes it, until `sendBy`; a client that takes nothing by then, or whose
// connection fails, is closed without it. Every connection handed here is
// closed here exactly once. The destruction sends what is held at once
// (within a second each) and closes the rest.
//
// Hold, SetSaved and SetWaiting may be called from any thread; `overdue` is
// never called with a lock of this object held. Texts are wiped.

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/destructablestring.h"

class CKWDHeldAnswers {
public:
    using Clock = std::chrono::steady_clock;

    explicit CKWDHeldAnswers(std::function<void()> overdue);
    ~CKWDHeldAnswers();
    CKWDHeldAnswers(CKWDHeldAnswers const&) = delete;
    CKWDHeldAnswers& operator=(CKWDHeldAnswers const&) = delete;

    // Takes the connection `socket` and the answer (`text` is left empty);
    // it goes out once a save holds `change` (or as above).
    void Hold(uint64_t change, int socket, destructablestring& text, Clock::time_point due,
              Clock::time_point sendBy);
    // Saves hold every change up to `saved`.
    void SetSaved(uint64_t saved);
    // Whether answers wait for their changes (true at first).
    void SetWaiting(bool waiting);
    // The answers not yet sent.
    std::size_t Count() const;

private:
    struct Answer {
        uint64_t change;
        int fd;
        destructablestring text;
        std::size_t sent = 0;
        Clock::time_point due;
        Clock::time_point sendBy;
        bool ready = false;
    };
    void Run();
    // Sends what the connection takes now; whether the answer is done with.
    static bool SendSome(Answer& answer);
    void Wake() const;

    std::function<void()> m_overdue;
    mutable std::mutex m_lock;
    std::list<Answer> m_answers;
    uint64_t m_saved = 0;
    bool m_waiting = true;
    bool m_stop = false;
    int m_wakeFd = -1;  // eventfd: a change for the sender to look at
    std::thread m_thread;
};
