#include "QZCallerFacts/QZConnectorCode.h"

#include <utility>
#include <vector>

#include "OSObjects/CQZGOSOExceptions.h"
#include "QZCallerFacts/QZCandidateNumbers.h"
#include "QZCallerFacts/QZConnectHints.h"
#include "QZCallerFacts/QZSocketPeerProcess.h"

namespace {

thread_local QZConnectorCode::Scope* t_scope = nullptr;

}  // namespace

QZConnectorCode::Scope::Scope() : m_previous(t_scope) {
    t_scope = this;
}

QZConnectorCode::Question::~Question() {
    errand.reset();
    pin.reset();
}

QZConnectorCode::Scope::~Scope() {
    t_scope = m_previous;
    // Untaken: waited out and dropped before its pin is closed (~Question).
}

namespace {

// Pins the process the record names for the connection served now and
// sends its question into `question`; nothing where none can be pinned.
void SendInto(QZConnectorCode::Question& question) {
    QZSocketPeerProcess::Accepted const* serving = QZSocketPeerProcess::Serving();
    if (serving == nullptr || serving->inode == 0)
        return;
    QZConnectHints::Connected const connected = QZConnectHints::ConnectOf(serving->inode);
    int const pid = connected.process;
    if (pid <= 0)
        return;
    // The number the connect was made on is where the holder search reads
    // first (an order only: the search reads its link as any other).
    if (connected.descriptor >= 0)
        QZCandidateNumbers::Seen(serving->inode, connected.descriptor);
    try {
        question.pin =
            std::make_unique<CQZGOSOProcessPin>(pid, CQZGOSOProcessPin::SameAskedLater::Yes);
    } catch (CQZGException const&) {
        // Gone already: nothing to ask of it.
        return;
    }
    question.errand = QZCallerReader::CodeAhead({{pid, std::nullopt}}, question.pin.get());
}

}  // namespace

void QZConnectorCode::Scope::Ask() {
    if (std::exchange(m_asked, true))
        return;
    SendInto(m_question);
}

void QZConnectorCode::Scope::Adopt(std::unique_ptr<Question> sent) {
    if (!sent || m_asked)
        return;
    m_asked = true;
    m_question.errand = std::move(sent->errand);
    m_question.pin = std::move(sent->pin);
}

std::unique_ptr<QZConnectorCode::Question> QZConnectorCode::Send() {
    auto question = std::make_unique<Question>();
    SendInto(*question);
    if (!question->errand)
        return nullptr;
    return question;
}

std::unique_ptr<QZCallerReader::Errand> QZConnectorCode::Take(CQZGOSOProcessPin const& peer,
                                                              QZCallerReader::CodeOf const& asked) {
    Scope* const scope = t_scope;
    if (scope == nullptr || !scope->m_question.errand)
        return nullptr;
    CQZGOSOProcessPin const& pinned = *scope->m_question.pin;
    if (asked.ownUser || asked.pid != peer.Pid() || pinned.Pid() != peer.Pid())
        return nullptr;
    // The peer's pin is one this pin lent: the identification saw it hold the
    // socket. Else the peer was pinned before this look: where the process
    // pinned here has the pid and has not ended now, it had that pid then.
    if (!peer.LentBy(pinned) && !pinned.Same())
        return nullptr;
    return std::move(scope->m_question.errand);
}

CQZGOSOProcessPin const* QZConnectorCode::Lendable(int socket) {
    Scope const* const scope = t_scope;
    QZSocketPeerProcess::Accepted const* serving = QZSocketPeerProcess::Serving();
    if (scope == nullptr || !scope->m_question.errand || serving == nullptr ||
        serving->socket != socket)
        return nullptr;
    return scope->m_question.pin.get();
}
