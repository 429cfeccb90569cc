#pragma once
// Every client program's way to the provider daemon: a process-wide
// singleton that starts what the client core needs (the product prefix
// "QRL", the OS layer, the cryptography library with its
// algorithms and a SHA-1 hash handle), runs whole requests and offers the
// single steps of an exchange to programs that hold a dialogue of several
// messages on one connection.
//
// RunRequest: up to three exchanges, each on a new connection to 127.0.0.1
// at the request's port: one message whose header is 9.80.0 with the AES and
// 128-bit bits (so the daemon takes the key from the peer port) and whose
// elements part is the request's element, encrypted under the key derived
// from the connection's local port (CQRLNMaterial), and one answer read and
// checked (exactly one element: 011E; a response: 012E). The request's
// time-out is the budget of the whole call: each step gets what is left
// (whole seconds, never below 0), and later attempts get what the earlier
// left. Each connection's socket is bound to a local port first; while the
// exchange runs, that port's caller lock file (CQRLNCallerLock) is held,
// unless the credential file named by "AppDescs.CredFilePath" has
// verification flags without the operating-system-user bit 8. A port whose
// lock file name is taken is given up for another (kLockTries ports in all);
// when every name met is taken, or the lock file cannot be made or locked at
// all (the folder full, out of inodes or over quota, no descriptor left, the
// folder missing: CQZGOSOUnixCommonUtils::LockFile's QZSCU092E and 093E), the
// exchange runs without a lock file. The
// listener is checked before anything is sent (CQRLNTcpClient). With bit 8,
// an error answer beginning "KWDAP087E" (the daemon failed to authenticate
// the caller) is retried; any other answer ends the call. With bit 8 too, a
// connection whose listener had closed, reset or not yet taken it when the
// client looked (CQRLNListenerNotReached, 025E: nothing was sent) is made
// once more, kReconnectPause later (not counted among the exchanges). A
// connect refused because nothing listens at the port (CQRLNProviderNotListening)
// is made again every kReconnectPause for up to kNotListeningWait, never past
// the request's connection time-out, whatever the flags: nothing was sent,
// and a restarting daemon listens again within moments. A request whose
// connection the daemon closed or reset before any byte of the answer is
// made once more in the same way (a stopping daemon drops what it has not
// taken). The last error
// answer is raised as CQRLNRequestFailed (the daemon's text, its code as the
// extended code); any other answer is returned. Every path out, exceptions
// of any kind included, leaves no lock file, socket or encryptor behind.
//
// What the core does not do inside a host application: it installs no
// signal handlers (the OS layer starts with XINIT_NO_SIGNAL_HANDLING unless a
// front end hands a signal set to Init) and never changes the process's
// locale.
//
// Ownership: RunRequest and ReceiveResponse return new objects the caller
// owns. Threads: Instance, Init, Terminate and the destructor run under the
// manager's recursive critical section; RunRequest and the single steps take
// no lock and may run on several threads at once (each call has its own
// connection, messages, encryptor and lock file). The messages of one
// connection share its encryptor (CQRLNTcpClient::GetEncryptorDecryptor):
// the key is derived once a connection, not once a message. It holds
// objects of the cryptography library, which the manager's end stops when it
// started it: a client used with the single steps is disconnected (or
// destroyed) before Terminate. Terminate must not run
// while another thread is inside one of them.
// Failure: exceptions of the generic family (CQRLNExceptions.h, the socket
// functions', the protocol's) pass out; nothing is logged with a secret in
// it.

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "KeywardProtocol/CKWDRequestBase.h"
#include "KeywardProtocol/CKWDResponseBase.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGCriticalSection.h"
#include "Qorlin/QorlinCommon/CQRLNRequest.h"
#include "Qorlin/QorlinCommon/CQRLNResponse.h"
#include "Qorlin/QorlinCommon/CQRLNTcpClient.h"

struct vqcrypto_hash_handle;

class CQRLNRequestsMgr {
public:
    // The bit of a credential file's "VerificationsFlag" that asks the daemon
    // to verify the calling process's user: lock file and retries.
    static constexpr int kVerifyOsUser = 8;
    // The daemon's application-authentication failure, which is retried.
    static constexpr char kAuthenticationFailure[] = "KWDAP087E";
    // Local ports tried for a free lock file name before an exchange runs
    // without one.
    static constexpr int kLockTries = 5;
    // The wait before a connection the listener had not reached is made
    // again: a listener whose queue was full takes some of it meanwhile.
    static constexpr std::chrono::milliseconds kReconnectPause{100};
    // How long a request waits for a port where nothing listens (a connect
    // refused, as while the daemon restarts), asking every kReconnectPause;
    // never longer than the request's connection time-out.
    static constexpr std::chrono::seconds kNotListeningWait{10};

    // The wait of one request for a daemon that is not there: from the first
    // connect refused or connection dropped unanswered, kNotListeningWait at
    // most, and never past the request's whole time-out.
    class DaemonAbsence {
    public:
        using Clock = std::chrono::steady_clock;
        explicit DaemonAbsence(int budget) : m_budget(budget), m_start(Clock::now()) {}
        // Waits kReconnectPause and tells true where the request may be
        // made again; false (at once) where its wait is spent.
        bool WaitAgain();
        // The seconds left of the request's time-out.
        int Budget() const;

    private:
        int const m_budget;
        Clock::time_point const m_start;
        Clock::time_point m_since{};
        bool m_absent = false;
    };

    // The singleton, made on first use.
    static CQRLNRequestsMgr* Instance();
    // Destroys the singleton (a later Instance makes a fresh one, whose Init
    // starts everything again); nothing without one.
    static void Terminate();

    // Without a signal set: the start-up, once per manager (the OS layer
    // without signal handlers). With a set: the start-up on every call, the
    // OS layer's handlers installed except for the signals of the set; what
    // already runs (cryptography, hash) is kept, never made
    // twice. A failed start-up raises and is tried again by the next Init.
    void Init(void* signalSet = nullptr, unsigned long osFlags = 0);

    // The whole request; a new response owned by the caller.
    CQRLNResponse* RunRequest(CQRLNRequest* request);

    // One message out on a connected client: the element as it is (no
    // descriptor completion, no lock file). 023E without a client.
    void SendRequest(CKWDRequestBase* element, CQRLNTcpClient* client, int timeout);
    void SendRequestCommon(CQRLNRequest* request, CQRLNTcpClient* client, int timeout);
    // One answer in: a new element owned by the caller; an error answer is
    // raised as CQRLNRequestFailed. 023E without a client.
    CKWDResponseBase* ReceiveResponse(CQRLNTcpClient* client, int timeout);
    CQRLNResponse* ReceiveResponseCommon(CQRLNTcpClient* client, int timeout);
    // One response out (a front end's acknowledgement). 023E without a client.
    void SendResponse(CKWDResponseBase* element, CQRLNTcpClient* client, int timeout);

    // Adds the hash of the credential file named by "CredFilePath" as
    // "CredFileHash", unless "DontSendHash" turned it off; a missing
    // descriptor or a file that cannot be hashed adds nothing.
    static void CompleteApplicationDescriptors(CKWDRequestBase* element);
    // The credential file's "VerificationsFlag" value; 8 when the file cannot
    // be read, holds no such word, or the value is below 1.
    static int GetCredFileVerificationFlags(char const* path);

    int GetMaxAttempts() const { return m_nMaxAttempts; }

private:
    CQRLNRequestsMgr() = default;
    ~CQRLNRequestsMgr();
    CQRLNRequestsMgr(CQRLNRequestsMgr const&) = delete;
    CQRLNRequestsMgr& operator=(CQRLNRequestsMgr const&) = delete;

    void InternalInit(void* signalSet, unsigned long osFlags);

    std::string m_strProductPrefix = "QRL";
    int m_nMaxAttempts = 3;
    vqcrypto_hash_handle* m_hHash = nullptr;
    // The cryptography library is stopped with the manager only when this
    // manager started it.
    bool m_bCryptoStarted = false;
    bool m_bCryptoStartedHere = false;

    static CQZGCriticalSection* const m_pcsSingletonCriticalSection;
    static std::atomic<CQRLNRequestsMgr*> m_pRequestsMgr;
    static std::atomic<int> m_bIsInitialized;
};
