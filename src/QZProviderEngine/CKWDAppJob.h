#pragma once
// Serves one client connection from start to end: reads one provider-protocol
// message ended by a NUL byte, parses its readable header, chooses the
// decryptor from it, decrypts and parses the elements, requires exactly one
// request element, has the service manager run the handler of its type,
// encrypts and sends the answer followed by a NUL byte and closes the
// connection. An error after the decryptor was chosen is answered with an
// error response under the same decryptor; a message that could not be
// read so far (no readable header, no decryptor for it) is answered with
// its error under the current version's encryptor, which every client of
// this system reads its answers with, and told to the refusal notice
// (SetRefusalNotice) with the peer's port and the reason. Only when the
// current version has no encryptor either is nothing sent.
//
// The daemon's accept loop reads the request before it makes the job
// (SetRequest); a job given only the socket reads it itself. That read is
// bounded: at most the maximum request length, and the whole
// request within the time-out (not each piece of it), so a client that
// trickles bytes cannot hold a pool thread longer than TcpTimeout. The
// time-out counts from the accept (the job's creation), not from the moment
// a pool thread takes the job: a connection that waited its whole TcpTimeout
// in the pool's queue is closed unread, so a crowd of idle connections
// cannot hold every thread in turn while good clients wait behind them.
//
// The job owns the socket and closes it exactly once in every handled
// outcome, or hands it over with an answer made of cache changes not yet
// saved to the cache's saver, which sends it once they are (within the
// time-out) and closes it (CKWDCacheSaver::HoldAnswer): no pool thread waits
// for a disk. The pool runs the job once and deletes it afterwards. It catches every
// CQZGException; only other exceptions leave Execute. While it runs, its
// connection's deadline (the accept plus the time-out) is the thread's
// (QZSocketPeerProcess::Serving): a file hashed for the request after it is
// given up (CKWDHashStop), and a reader process's trip ends there.
//
// The encryptor choice is not part of the engine: the program installs it
// once at start-up (SetEncryptorFactory) before connections are accepted.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGJob.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"
#include "QZCallerFacts/QZConnectorCode.h"
#include "QZCallerFacts/QZSocketPeerProcess.h"

class CKWDEncDecBase;
class CKWDPoolShare;

class CKWDAppJob : public CQZGJob {
public:
    // (protocol version, protocol information, socket) -> a new encryptor
    // owned by the caller, or null when the header allows none.
    using EncryptorFactory = CKWDEncDecBase* (*)(int, int, int);
    // (the peer's uid when the accept loop knew it, the peer's port, the
    // reason): a message the job could not read. Runs on the job's thread;
    // raises nothing.
    using RefusalNotice = void (*)(std::optional<uid_t>, int, std::string const&);

    using Clock = std::chrono::steady_clock;

    // `accepted`: when the connection was accepted (now by default).
    CKWDAppJob(int socket, int timeout, int peerPort, unsigned maxRequestLength,
               Clock::time_point accepted = Clock::now());
    ~CKWDAppJob() override;

    // The request as the daemon's accept loop read it, whole, without its
    // NUL: the job then reads nothing from the socket. Without it the job
    // reads the request itself, within the same bounds. The text moves into
    // the job (`request` is left empty): the message is not copied.
    void SetRequest(Stringic& request);
    // The client end's socket as the accept loop found it in the kernel's
    // socket table (inode, uid): the request's look-ups of the caller take
    // it instead of asking again (QZSocketPeerProcess::AcceptedScope).
    void SetAcceptedPeer(uint64_t inode, uid_t uid);
    // Asks for the connector's code now (QZConnectorCode::Send, under the
    // connection's accepted record), for a thread that runs the job next:
    // a reader reads while the job is begun, and the job's scope takes the
    // question in place of asking again. After SetAcceptedPeer.
    void AskConnectorAhead();
    // The share of the pool that counted this request as holding a thread
    // (CKWDPoolShare::Start for the accepted peer's uid): the job's end,
    // run or not, gives the thread back.
    void SetShare(std::shared_ptr<CKWDPoolShare> share);

    void Execute() override;

    static void SetEncryptorFactory(EncryptorFactory factory);
    // Installed once at start-up, like the encryptor choice; none by default.
    static void SetRefusalNotice(RefusalNotice notice);

private:
    void CloseSocket();
    // The connection as the accept found it, for the look-ups of the caller
    // (QZSocketPeerProcess::AcceptedScope).
    QZSocketPeerProcess::Accepted AcceptedRecord() const;
    // Whole seconds left of the time-out (rounded up); 0 when it is spent.
    int SecondsLeft() const;

    int m_nSocket;
    int m_nTimeout;
    int m_nPeerPort;
    unsigned m_nMaxRequestLength;
    Clock::time_point m_accepted;
    bool m_bRequestRead = false;
    uint64_t m_peerInode = 0;
    uid_t m_peerUid = 0;
    std::shared_ptr<CKWDPoolShare> m_share;
    Stringic m_request;
    std::unique_ptr<QZConnectorCode::Question> m_connectorQuestion;
};
