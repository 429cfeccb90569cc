#include "Qorlin/QorlinCommon/CQRLNRequestsMgr.h"

#include <signal.h>
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "Cryptolib/vqcpdef.h"
#include "Cryptolib/vqcrypto_hash.h"
#include "Cryptolib/vqcrypto_init.h"
#include "Cryptolib/vqcrypto_library_context.h"
#include "KeywardProtocol/CKWDCryptoUtils.h"
#include "KeywardProtocol/CKWDCryptoUtilsExceptionBase.h"
#include "KeywardProtocol/CKWDErrorResponse.h"
#include "KeywardProtocol/CKWDHeader.h"
#include "KeywardProtocol/CKWDMessage.h"
#include "KeywardProtocol/CKWDProtocolExceptions.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGOS.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGProductPrefix.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGSectionHold.h"
#include "OSObjects/CQZGOSOExceptions.h"
#include "Qorlin/QorlinCommon/CQRLNCallerLock.h"
#include "Qorlin/QorlinCommon/CQRLNExceptions.h"
#include "VQOSLib/xobjectsunix.h"

namespace {

constexpr char kUnit[] = "Qorlin/QorlinCommon/QRLNRequestsMgr";
constexpr int kHashSha1 = 1;
constexpr char kOsRoot[] = "/tmp/";
// "VerificationsFlag" words are read this long at most (longer runs of
// non-blank characters are read as several words).
constexpr int kWordLength = 255;
constexpr char kFlagName[] = "VerificationsFlag";

using Clock = std::chrono::steady_clock;

// Whole seconds (truncated) since `start`.
int SecondsSince(Clock::time_point start) {
    auto const seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start);
    return static_cast<int>(std::min<long long>(seconds.count(), INT_MAX));
}

// What is left of the budget after `spent` seconds; never below 0, so that
// no step is ever handed a negative wait.
int Remaining(int budget, int spent) {
    return std::max(0, budget - spent);
}

// Whether `error`, raised by the send or the receive of a request, tells of a
// connection the daemon closed or reset: its end went away with it.
bool DroppedUnanswered(CQZGException const& error) {
    if (dynamic_cast<TcpConnectionGracefullyClosedException const*>(&error) != nullptr)
        return true;
    bool const sendOrReceive = dynamic_cast<TcpRecieveFailedException const*>(&error) != nullptr ||
                               dynamic_cast<TcpSendFailedException const*>(&error) != nullptr;
    return sendOrReceive && (error.GetCodeEx() == ECONNRESET || error.GetCodeEx() == EPIPE);
}

// `message` of the current version with the AES and 128-bit bits, holding
// `element`.
void Compose(CKWDMessage& message, std::unique_ptr<CKWDMessageElement> element) {
    message.SetHeader(CKWDHeader(CKWDHeader::GetCurrentVersionNumber(),
                                 CKWDHeader::ENCRYPTION_ALGO_AES | CKWDHeader::KEY_SIZE_128));
    message.AddMessageElement(std::move(element));
}

// Such a message holding `element`, written under `encryptor`.
destructablestring WriteMessage(std::unique_ptr<CKWDMessageElement> element,
                                CKWDEncDecBase* encryptor) {
    CKWDMessage message;
    Compose(message, std::move(element));
    message.SetEncryptorDecryptor(encryptor);
    return message.WriteMessageToXmlStr();
}

// A request's text, under the key of the local port it leaves from. It is
// written as soon as the port is bound, before the connect, so that it
// leaves right after the check of the listener (a daemon's pool thread
// that the connection woke then mostly finds it there); and written again
// where the connection was made from another port (a port drawn again, or
// one the connect chose).
class RequestText {
public:
    explicit RequestText(std::unique_ptr<CKWDMessageElement> element) {
        Compose(m_message, std::move(element));
    }
    // Written for the client's port where it is bound and the text is not
    // of it yet.
    void WriteFor(CQRLNTcpClient& client) {
        int const port = client.GetSourcePort();
        if (port == 0 || port == m_port)
            return;
        m_message.SetEncryptorDecryptor(&client.GetEncryptorDecryptor());
        m_text = m_message.WriteMessageToXmlStr();
        m_port = port;
    }
    // The text for the client's port now.
    destructablestring const& For(CQRLNTcpClient& client) {
        WriteFor(client);
        return m_text;
    }

private:
    CKWDMessage m_message;
    destructablestring m_text;
    int m_port = 0;
};

// The one response element of an answer text, taken from the message for
// the caller (no copy of it is made, none left to destroy).
std::unique_ptr<CKWDResponseBase> ReadAnswer(Stringic const& text, CKWDEncDecBase* decryptor) {
    CKWDMessage message;
    message.SetEncryptorDecryptor(decryptor);
    message.LoadMessageFromXmlStr(text);
    CKWDMessage::ElementList elements = message.TakeMessageElements();
    if (elements.size() != 1)
        QRLN_RAISE(CQRLNResponseMessageIsInvalid, kQRLNStaticClass, QRLN_MSG_011E);
    auto* const response = dynamic_cast<CKWDResponseBase*>(elements.front().get());
    if (response == nullptr)
        QRLN_RAISE(CQRLNResponseMessageIsInvalid, kQRLNStaticClass, QRLN_MSG_012E);
    (void)elements.front().release();
    return std::unique_ptr<CKWDResponseBase>(response);
}

[[noreturn]] void RaiseDaemonError(CKWDErrorResponse const& error) {
    QRLNRaiseRequestFailed(error.GetErrorMsg().Cstr(), error.GetErrorCode(), kUnit, __LINE__);
}

void RequireClient(CQRLNTcpClient const* client) {
    if (client == nullptr)
        QRLN_RAISE(CQRLNTcpClientinvalid, kQRLNStaticClass, QRLN_MSG_023E);
}

// The first value of the element's "CredFilePath" descriptor; false when the
// element has none. Asked first, not caught: a request by application id has
// none, and a thrown exception would cost every such request its unwinding.
bool CredFilePath(CKWDRequestBase const& element, Stringic& path) {
    if (!element.IsDescriptorExist(CKWDRequestBase::APPLICATION_DESCRIPTORS_CRED_FILE_PATH))
        return false;
    std::list<Stringic> const values =
        element.GetApplicationDescriptor(CKWDRequestBase::APPLICATION_DESCRIPTORS_CRED_FILE_PATH);
    path = values.empty() ? Stringic() : values.front();
    return true;
}

bool NeedsCallerLock(int flags) {
    return flags == 0 || (flags & CQRLNRequestsMgr::kVerifyOsUser) != 0;
}

// Holds the lock file of the client's local port, binding the client to
// another port while the name is taken; after kLockTries taken names, or
// when no other port can be had (none at all, or the connect chose the
// port), the request goes without a lock file (the daemon then knows the
// caller from the connection alone). So it does when the lock file cannot
// be made or locked at all: a lock folder that another user filled (no
// inode or block left, none kept for root on /tmp), a quota reached, no
// descriptor left, a folder missing or closed; another port would meet the
// same. A port not known yet (the connect will choose it) has nothing to
// hold: the connect's hold takes it.
void HoldCallerLock(CQRLNTcpClient& client, CQRLNCallerLock& lock) {
    if (client.GetSourcePort() == 0)
        return;
    try {
        for (int tries = 1; !lock.Lock(client.GetSourcePort()); ++tries) {
            if (tries >= CQRLNRequestsMgr::kLockTries || client.IsConnected())
                return;
            try {
                client.Open();
            } catch (CQRLNTcpException const&) {
                return;
            }
        }
        lock.Hint(client.GetSocket());
    } catch (UnixCommonUtilsLockFileFailure const&) {
        lock.Release();
    }
}

bool IsAuthenticationFailure(CKWDErrorResponse const& error) {
    return ::strncasecmp(error.GetErrorMsg().Cstr(), CQRLNRequestsMgr::kAuthenticationFailure,
                         std::strlen(CQRLNRequestsMgr::kAuthenticationFailure)) == 0;
}

}  // namespace

CQZGCriticalSection* const CQRLNRequestsMgr::m_pcsSingletonCriticalSection =
    new CQZGCriticalSection();
std::atomic<CQRLNRequestsMgr*> CQRLNRequestsMgr::m_pRequestsMgr{nullptr};
std::atomic<int> CQRLNRequestsMgr::m_bIsInitialized{0};

CQRLNRequestsMgr* CQRLNRequestsMgr::Instance() {
    CQRLNRequestsMgr* manager = m_pRequestsMgr.load(std::memory_order_acquire);
    if (manager != nullptr)
        return manager;
    CQZGSectionHold hold(*m_pcsSingletonCriticalSection);
    manager = m_pRequestsMgr.load(std::memory_order_relaxed);
    if (manager == nullptr) {
        manager = new CQRLNRequestsMgr();
        m_pRequestsMgr.store(manager, std::memory_order_release);
    }
    return manager;
}

void CQRLNRequestsMgr::Terminate() {
    CQZGSectionHold hold(*m_pcsSingletonCriticalSection);
    CQRLNRequestsMgr* manager = m_pRequestsMgr.load(std::memory_order_relaxed);
    if (manager == nullptr)
        return;
    m_pRequestsMgr.store(nullptr, std::memory_order_release);
    m_bIsInitialized.store(0, std::memory_order_release);
    delete manager;
}

CQRLNRequestsMgr::~CQRLNRequestsMgr() {
    CQZGSectionHold hold(*m_pcsSingletonCriticalSection);
    if (m_hHash != nullptr)
        vqcrypto_hash_shutdown(&m_hHash);
    if (m_bCryptoStartedHere) {
        vqcrypto_shutdown();
        // The library context made for the library's own cryptography:
        // kept past the library's end it was lost at each unload (about
        // 140 KB a load in a program that opens and closes the library).
        vqcrypto_release_own_library_context();
    }
    CQZGOS::TermOSInterface();
}

void CQRLNRequestsMgr::Init(void* signalSet, unsigned long osFlags) {
    if (signalSet != nullptr) {
        CQZGSectionHold hold(*m_pcsSingletonCriticalSection);
        InternalInit(signalSet, osFlags);
        return;
    }
    if (m_bIsInitialized.load(std::memory_order_acquire) != 0)
        return;
    CQZGSectionHold hold(*m_pcsSingletonCriticalSection);
    if (m_bIsInitialized.load(std::memory_order_relaxed) != 0)
        return;
    // The OS layer's handlers would take over SIGINT, SIGTERM, SIGHUP,
    // SIGPIPE, SIGSEGV and SIGABRT of the program that loaded the client kit.
    InternalInit(nullptr, XINIT_NO_SIGNAL_HANDLING);
    m_bIsInitialized.store(1, std::memory_order_release);
}

void CQRLNRequestsMgr::InternalInit(void* signalSet, unsigned long osFlags) {
    CQZGProductPrefix::Instance()->SetProductPrefix(m_strProductPrefix);

    XVQOSLibProperties properties{};
    std::snprintf(properties.rootPath, sizeof properties.rootPath, "%s", kOsRoot);
    properties.skipSignals = static_cast<sigset_t const*>(signalSet);
    XInitVQOSLib(static_cast<uint32_t>(osFlags), nullptr, &properties);

    if (!m_bCryptoStarted) {
        bool const running = vqcrypto_is_initialized() != 0;
        // The library runs inside programs that others start: its own
        // cryptography reads no configuration file that their environment
        // names (OPENSSL_CONF), which could have a module of anyone's loaded
        // into the program. The program's OpenSSL reads its own as before.
        if (!running && vqcrypto_use_own_library_context() != 0)
            QRLN_RAISE(CQRLNInitializationFailed, kQRLNStaticClass, QRLN_MSG_502E);
        if (vqcrypto_init_ex(0) != 0)
            QRLN_RAISE(CQRLNInitializationFailed, kQRLNStaticClass, QRLN_MSG_502E);
        m_bCryptoStartedHere = m_bCryptoStartedHere || !running;
        if (vqcpdef_register_all_algs() != 0)
            QRLN_RAISE(CQRLNInitializationFailed, kQRLNStaticClass, QRLN_MSG_503E);
        m_bCryptoStarted = true;
    }
    if (m_hHash == nullptr) {
        vqcrypto_hash_init(kHashSha1, &m_hHash);
        if (m_hHash == nullptr)
            QRLN_RAISE(CQRLNInitializationFailed, kQRLNStaticClass, QRLN_MSG_504E);
    }
}

bool CQRLNRequestsMgr::DaemonAbsence::WaitAgain() {
    Clock::time_point const now = Clock::now();
    if (!m_absent) {
        m_absent = true;
        m_since = now;
    }
    Clock::time_point const end =
        std::min(m_since + kNotListeningWait, m_start + std::chrono::seconds(m_budget));
    if (now + kReconnectPause >= end)
        return false;
    std::this_thread::sleep_for(kReconnectPause);
    return true;
}

int CQRLNRequestsMgr::DaemonAbsence::Budget() const {
    return Remaining(m_budget, SecondsSince(m_start));
}

CQRLNResponse* CQRLNRequestsMgr::RunRequest(CQRLNRequest* request) {
    CKWDRequestBase* element = request->GetProtocolRequest();
    CQRLNRequest::ConnectionParms const parms = request->GetConnectionParms();
    // The daemon receives the time-out with the request.
    element->SetConnectionTimeout(parms.GetConnectionTimeout());
    int budget = std::max(0, parms.GetConnectionTimeout());

    CQRLNTcpClient client(parms.GetConnectionPort());
    DaemonAbsence absence(budget);
    int attempts = 0;
    bool retry = true;
    int flags = 0;
    bool reconnected = false;
    bool askedAgain = false;
    std::unique_ptr<CKWDResponseBase> kept;
    while (retry && attempts < m_nMaxAttempts) {
        // Everything one attempt holds; the lock goes before the connection
        // (and its encryptor), on every way out.
        struct Connection {
            CQRLNTcpClient& client;
            ~Connection() { client.Disconnect(); }
        } connection{client};
        CQRLNCallerLock lock;

        std::unique_ptr<CKWDRequestBase> sent(element->Clone());
        CompleteApplicationDescriptors(sent.get());

        Clock::time_point const start = Clock::now();
        Stringic credFile;
        if (CredFilePath(*element, credFile))
            flags = GetCredFileVerificationFlags(credFile.Cstr());

        // The lock file of each port the connection is made from.
        bool const locked = NeedsCallerLock(flags);
        CQRLNTcpClient::Hold const hold = [&] {
            if (locked)
                HoldCallerLock(client, lock);
        };
        RequestText text(std::move(sent));
        // The connection and its lock file let go for the next daemon, with
        // what the wait for one has left of the budget.
        auto const awaitNext = [&] {
            lock.Release();
            client.Disconnect();
            budget = absence.Budget();
        };
        // Where nothing of the request reached a daemon that stopped, it is
        // asked again of the next one, once (a refused connect then waits
        // for it); false where it was asked again already or the wait for a
        // daemon is spent.
        auto const askAgainOnce = [&] {
            if (askedAgain || !absence.WaitAgain())
                return false;
            askedAgain = true;
            awaitNext();
            return true;
        };
        try {
            client.Open();
            hold();
            text.WriteFor(client);
            client.Connect(budget, hold);
        } catch (CQRLNProviderNotListening const&) {
            // Nothing was sent: no daemon listens (yet).
            if (!absence.WaitAgain())
                throw;
            awaitNext();
            continue;
        } catch (CQRLNResetBeforeSent const&) {
            // Nothing was sent: the connection was reset in the queue of a
            // daemon that stopped.
            if (!askAgainOnce())
                throw;
            continue;
        } catch (CQRLNListenerNotReached const&) {
            // Nothing was sent: where the flags allow retries, once more on
            // a new connection, after a moment for a full queue to drain.
            if ((flags & kVerifyOsUser) == 0 || reconnected)
                throw;
            reconnected = true;
            lock.Release();
            client.Disconnect();
            std::this_thread::sleep_for(kReconnectPause);
            budget = Remaining(budget, SecondsSince(start));
            continue;
        }
        CKWDEncDecVarKey& encryptor = client.GetEncryptorDecryptor();
        budget = Remaining(budget, SecondsSince(start));
        Stringic answer;
        try {
            Clock::time_point const sendStart = Clock::now();
            client.Send(text.For(client), budget);
            budget = Remaining(budget, SecondsSince(sendStart));
            Clock::time_point const receiveStart = Clock::now();
            client.Recieve(answer, budget);
            budget = Remaining(budget, SecondsSince(receiveStart));
        } catch (CQZGException const& e) {
            // A daemon that stopped closed the connection before any byte of
            // its answer (it had not taken it, or was ending). Once only: a
            // daemon that runs closes a connection unanswered where its
            // caller holds too many.
            if (answer.Length() != 0 || !DroppedUnanswered(e) || !askAgainOnce())
                throw;
            continue;
        }

        std::unique_ptr<CKWDResponseBase> response = ReadAnswer(answer, &encryptor);
        retry = false;
        if (auto const* error = dynamic_cast<CKWDErrorResponse const*>(response.get()))
            retry = (flags & kVerifyOsUser) != 0 && IsAuthenticationFailure(*error);
        else if (lock.IsHeld())
            CQRLNCallerLock::Answered(client.GetSocket());
        // The lock file's name goes first; its descriptor and the socket are
        // then closed together (one call where their numbers are neighbours).
        client.Disconnect(lock.Unname());
        ++attempts;
        if (!retry || attempts >= m_nMaxAttempts)
            kept = std::move(response);
    }

    if (auto const* error = dynamic_cast<CKWDErrorResponse const*>(kept.get()))
        RaiseDaemonError(*error);
    return new CQRLNResponse(kept.release());
}

void CQRLNRequestsMgr::SendRequest(CKWDRequestBase* element, CQRLNTcpClient* client, int timeout) {
    RequireClient(client);
    destructablestring const text(WriteMessage(
        std::unique_ptr<CKWDMessageElement>(element->Clone()), &client->GetEncryptorDecryptor()));
    client->Send(text, timeout);
}

void CQRLNRequestsMgr::SendRequestCommon(CQRLNRequest* request, CQRLNTcpClient* client,
                                         int timeout) {
    SendRequest(request->GetProtocolRequest(), client, timeout);
}

CKWDResponseBase* CQRLNRequestsMgr::ReceiveResponse(CQRLNTcpClient* client, int timeout) {
    RequireClient(client);
    Stringic text;
    client->Recieve(text, timeout);
    std::unique_ptr<CKWDResponseBase> response = ReadAnswer(text, &client->GetEncryptorDecryptor());
    if (auto const* error = dynamic_cast<CKWDErrorResponse const*>(response.get()))
        RaiseDaemonError(*error);
    return response.release();
}

CQRLNResponse* CQRLNRequestsMgr::ReceiveResponseCommon(CQRLNTcpClient* client, int timeout) {
    return new CQRLNResponse(ReceiveResponse(client, timeout));
}

void CQRLNRequestsMgr::SendResponse(CKWDResponseBase* element, CQRLNTcpClient* client,
                                    int timeout) {
    RequireClient(client);
    destructablestring const text(WriteMessage(
        std::unique_ptr<CKWDMessageElement>(element->Clone()), &client->GetEncryptorDecryptor()));
    client->Send(text, timeout);
}

void CQRLNRequestsMgr::CompleteApplicationDescriptors(CKWDRequestBase* element) {
    Stringic path;
    if (!element->GetSendHash() || !CredFilePath(*element, path))
        return;
    try {
        MuscleString const hash = CKWDCryptoUtils::GetCredFileHash(path);
        element->AddUpdateApplicationDescriptor(
            CKWDRequestBase::APPLICATION_DESCRIPTORS_CRED_FILE_HASH, hash);
    } catch (CKWDCRYPTOCredFileHashFailure const&) {
        // An unreadable file sends no hash; the daemon decides.
    }
}

int CQRLNRequestsMgr::GetCredFileVerificationFlags(char const* path) {
    std::FILE* file = std::fopen(path, "re");
    if (file == nullptr)
        return kVerifyOsUser;
    char word[kWordLength + 1] = {};
    long value = 0;
    bool found = false;
    while (!found && std::fscanf(file, "%255s", word) == 1) {
        char const* equals = std::strchr(word, '=');
        if (std::strncmp(word, kFlagName, sizeof kFlagName - 1) == 0 && equals != nullptr) {
            value = std::strtol(equals + 1, nullptr, 10);
            found = true;
        }
    }
    // The words are the credential file's text.
    ::explicit_bzero(word, sizeof word);
    std::fclose(file);
    if (!found || value < 1)
        return kVerifyOsUser;
    return static_cast<int>(std::min<long>(value, INT_MAX));
}
