#pragma once
// The history of the host's processes as the kernel reports it: the
// daemon follows the fork, exec and exit events of the process events
// connector (a netlink socket that only root in the initial namespaces may
// open) and keeps, for each process that was forked or ran a new program
// since, when it was forked, by whom, and since when its program is in
// place. With that it can tell whether a process above a caller ran the
// program it runs now already before the caller was forked from it, or
// took it on later (a shell that forks the client in the background and
// then runs another program in its own place).
//
// Order: every event is numbered in the order the socket delivers it; the
// kernel queues a child's fork event before the child runs, and an exec
// event when the new program is in place, so a number compares events as
// they happened. Before a question is answered, every event queued by then
// is read: what happened before the question is known when it is answered.
//
// What is kept: one record per process, found by its process id, dropped
// when the process exits, so the records never outnumber the processes that
// live. A child that never ran a program of its own (a subshell) takes over
// its parent's program time at its fork. When events are lost (the socket's
// queue overflowed), every record is dropped: whatever the lost events held
// cannot be told any more, and only processes forked afterwards count.
//
// Threads: one listener thread reads the socket between Start and Stop; the
// questions come from the request threads. Everything is under one lock.
// Daemon() is the process-wide instance that the daemon starts and stops;
// tests make their own and feed them events through the event input.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

class QZProcessEvents {
public:
    QZProcessEvents();
    ~QZProcessEvents();
    QZProcessEvents(QZProcessEvents const&) = delete;
    QZProcessEvents& operator=(QZProcessEvents const&) = delete;

    static QZProcessEvents& Daemon();

    // Opens the connector, asks for its events and starts the listener
    // thread. False, with the reason, when the connector cannot be opened
    // (not root, another namespace, a kernel without it): then no parent's
    // facts count (ParentCounts says why). True when already running.
    bool Start(std::string& reason);
    // Ends the listener thread and closes the socket; the records are
    // dropped. Safe to call when not started.
    void Stop();
    bool IsFollowing() const;
    // Whether the events come from the kernel's connector (not a test's).
    bool ReadsConnector() const;

    // Whether the facts read from `parent` count for `child`: the kernel
    // reported child's fork by `parent`, `parent` was forked before it (it is
    // the same process, not a later one under a reused id), and the program
    // that `parent` runs (by its own exec, or its parent's taken over at its
    // fork) was in place before `child` was forked, with no event lost since.
    // False with the reason otherwise.
    bool ParentCounts(pid_t child, pid_t parent, std::string& reason);

    // Whether `process` was forked since the record started and has run no
    // program of its own since (a subshell): it runs its parent's program.
    bool RunsWhatItWasForkedWith(pid_t process);

    // The event input: the listener's, or a test's after FollowForTest.
    void Forked(pid_t parent, pid_t child);
    void Executed(pid_t process);
    void Exited(pid_t process);
    void Lost();
    // Follows events fed by the caller, without a connector.
    void FollowForTest();
    // The number of processes with a record (bounded by the live processes).
    size_t Tracked() const;

private:
    struct Record {
        uint64_t forked = 0;  // the fork event's number; 0: not seen
        pid_t parent = 0;     // the parent at that fork
        uint64_t image = 0;   // since when its program is in place; 0: unknown
        bool ran = false;     // ran a program of its own since its fork
    };

    void Listen();
    // Reads every queued message without waiting; under m_lock.
    void DrainLocked();
    void ForkedLocked(pid_t parent, pid_t child);
    void ExecutedLocked(pid_t process);
    void LostLocked();

    mutable std::mutex m_lock;
    std::unordered_map<pid_t, Record> m_records;
    uint64_t m_number = 0;
    bool m_following = false;
    int m_socket = -1;
    int m_wake = -1;  // an eventfd that ends the listener's wait
    int m_ack = -1;   // the kernel's answer to the listen request; -1: none yet
    std::atomic<bool> m_stop{false};
    std::thread m_listener;
};
