#pragma once
// The question of a caller's code (QZCallerReader::CodeAhead) sent as soon
// as a pool thread takes a connection (where it accepted the connection
// itself, as soon as it has made the request's job; else as the job
// begins), before the request is decrypted and parsed: for the process
// that the kernel's record of connects (QZConnectHints) names as the one
// that connected the client's end of the connection the thread serves
// (QZSocketPeerProcess::Serving, its inode), so that a reader reads that
// process's environment and maps while the thread reads the request.
// Nothing the client sends chooses what is read here: only the kernel's
// record names the process, and no user's own files pass (the question of
// a process with no OS-user requirement). The descriptor number the
// record keeps for the connect is told to the holder search's memories as
// the number to read first (QZCandidateNumbers::Seen): an order only.
//
// What the answer tells counts only for that same process and that same
// question: Take hands it over only where the process the identification
// pinned is the one pinned here (the identification's pin lent this one,
// Lendable; else the same pid, while this pin has not ended: a pid is not
// given to another process before its process has ended) and the question
// the caller check would ask of it is this one.
// Anything else the check asks anew, as it would without this. The checks
// made at the confirmation hold for what was read here as for what is read
// later: the pinned process must still hold the socket, on close-on-exec
// descriptors only, so it has run no other image since it came by it.
//
// A Scope lives on the thread that serves the connection, inside its
// AcceptedScope; Ask sends the question where the record names a process
// that can be pinned (nothing where it names none). Its pin stays the
// scope's: the errand taken, and every pin lent it, must end before the
// scope (the request's descriptors end before its job's scope). A question
// not taken by the scope's end is waited out and dropped there, as an
// errand ended unanswered is (QZCallerReader::Errand): after the request's
// answer has gone. Nothing is raised here: what sending met is raised by
// the answer's Answer, where the check takes it. One scope a thread at a
// time (a scope made inside another hides it until it ends). No locks:
// each thread's own.

#include <sys/types.h>

#include <memory>
#include <optional>

#include "OSObjects/CQZGOSOProcess.h"
#include "QZCallerFacts/QZCallerReader.h"

class QZConnectorCode {
public:
    // A question sent and the pin of the process it was sent for. Dropped
    // untaken, it is waited out before its pin is closed.
    struct Question {
        Question() = default;
        ~Question();
        Question(Question const&) = delete;
        Question& operator=(Question const&) = delete;
        // The errand holds the pin's pidfd: it ends first.
        std::unique_ptr<CQZGOSOProcessPin> pin;
        std::unique_ptr<QZCallerReader::Errand> errand;
    };

    class Scope {
    public:
        Scope();
        ~Scope();
        Scope(Scope const&) = delete;
        Scope& operator=(Scope const&) = delete;
        // Sends the question of the connector of the connection served
        // now, once a scope.
        void Ask();
        // Takes the question sent for this scope's connection before the
        // scope was made (Send, while the same connection was served), in
        // place of Ask's; null: Ask sends one.
        void Adopt(std::unique_ptr<Question> sent);

    private:
        friend class QZConnectorCode;
        Scope* m_previous;
        bool m_asked = false;
        Question m_question;
    };

    // The question Ask sends, for the connection this thread serves now
    // (its AcceptedScope), sent here for a scope made later on the
    // connection (Scope::Adopt): the accept of a pool thread sends it as
    // soon as it has made the request's job, so that the reader works
    // while the job is begun. Null where the record names no process that
    // can be pinned.
    static std::unique_ptr<Question> Send();

    // The question of this thread's scope, taken out of it, where it was
    // sent for the process `peer` pins (by the pin lent from the one made
    // here, or by the same pid while the pin made here has not ended) and
    // `asked` is that question (that process, no user's own files passing);
    // null otherwise (it stays the scope's).
    static std::unique_ptr<QZCallerReader::Errand> Take(CQZGOSOProcessPin const& peer,
                                                        QZCallerReader::CodeOf const& asked);
    // The pin of this thread's scope where `socket` is the connection it
    // serves and a question was sent, for the identification to be lent
    // (CQZGOSOProcessPin::Lent) where it pins the same pid; else null.
    static CQZGOSOProcessPin const* Lendable(int socket);
};
