#pragma once
// The privileged-command client's one link to the privileged-command
// provider: the session identifier, the provider's port and time-out, the
// temporary folder of the caller lock file, the controlling terminal and the
// TCP connection. It connects on demand (one connection for the whole run),
// sends the execute-command request, receives the answers, sends the
// acknowledgement, fills the request's terminal, session and folder entries,
// and runs the dialogue of one request with the Vault password prompt.
//
// The connection: a local port is bound first, the caller lock file
// <ZEL_TEMP_FOLDER or /tmp>/RUX<local port> is created (0600, O_EXCL,
// O_NOFOLLOW) and write-locked, then the socket connects and the listener is
// checked (root's, or ZEL_PROVIDER_UID's, else 024E before anything is
// sent). The lock is held until the dialogue ends, so the provider finds the
// caller as the lock's holder while it decides. A taken name is never used:
// another local port is bound; when the names of all kLockTries ports are
// taken, 071E names the port and, when another user's entries took them,
// the folder and that user's uid.
//
// Texts: a request goes out only when every text of it travels as it
// stands (RUXRequestText.h: 077E before a connection is made); the typed
// Vault password is read in the encoding SetVaultTextEncoding names
// (UTF-8 by default: the command guard's).
//
// Secrets: the typed Vault password lives in wiping strings and goes only
// into the request's options map under "p" (replacing a value given on the
// command line); map insertions of it are logged as "[****]".
//
// Failure: CRUXDSInitializationException (070E), CRUXInternalException
// (024E, 026E, 034E, 042E, 067E, 069E, 071E, 077E), the client core's exceptions
// (connection, listener, CQRLNRequestFailed for a provider error) and the
// terminal's. Not synchronised: the main thread.

#include <list>
#include <memory>
#include <string>
#include <utility>

#include "KeywardProtocol/CKWDExecCmdRequest.h"
#include "KeywardProtocol/CKWDExecCmdResponses.h"
#include "KeywardProtocol/KWDTypes.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/destructablestring.h"
#include "OSObjects/CQZGOSOUnixTerminal.h"
#include "Qorlin/QorlinCommon/CQRLNCallerLock.h"

class CQRLNTcpClient;
class CKWDRequestBase;
class CKWDResponseBase;

class CRUXRequestMgr {
public:
    static constexpr int kDefaultPort = 18924;
    static constexpr int kDefaultTimeout = 40;
    static constexpr int kPasswordRequired = 123;
    static constexpr char kLockPrefix[] = "/RUX";

    CRUXRequestMgr();
    ~CRUXRequestMgr();
    CRUXRequestMgr(CRUXRequestMgr const&) = delete;
    CRUXRequestMgr& operator=(CRUXRequestMgr const&) = delete;

    CQRLNTcpClient* GetTcpClient() { return m_pTcpClient.get(); }
    CQZGOSOUnixTerminal* GetUnixTerminal() { return &m_terminal; }
    MuscleString GetTempFolder() const { return m_stTempFolder; }
    void SetTempFolder(MuscleString folder) { m_stTempFolder = folder; }
    bool IsInitialized() const { return m_bInitialized; }
    int GetPort() const { return m_iPort; }
    int GetTimeout() const { return m_iTimeout; }
    // The encoding (an iconv name) of what the user types for the Vault.
    std::string const& GetVaultTextEncoding() const { return m_vaultTextEncoding; }
    void SetVaultTextEncoding(std::string encoding) { m_vaultTextEncoding = std::move(encoding); }

    void Init(Stringic sessionId, int port, int timeout, bool leaveAllSignals, bool openTerminal);
    void ConnectToServer();
    void SendRequestToProvider(CKWDRequestBase* request);
    // A new response the caller owns.
    CKWDResponseBase* RecieveProviderResponse();
    void SendAckToProvider(CKWDAckResponse* ack);
    void Terminate();

    // Inserts a key that is not there yet (the information map's keys
    // compare without regard to case, the options' exactly); a secret value
    // is logged as "[****]".
    static void AddValueToMap(CKWDStringMap& map, MuscleString const& key,
                              MuscleString const& value, bool secret);
    static void AddValueToMap(CKWDSecretMap& map, MuscleString const& key,
                              MuscleString const& value, bool secret);
    static MuscleString ULToStr(unsigned long value);
    // "DAXSU_TTY", "DAXSU_UUID", "DAXSU_CURRENT_DIR".
    void CreateInformationMapInternal(CKWDStringMap& map);
    static std::list<Stringic> ArgvToListString(int count, char** items);
    static MuscleString ResolveCommandPath(char const* path);

    // Sends the request at most `attempts` times; a new response the caller
    // owns, or null when the attempts ran out on password demands.
    CKWDResponseBase* ManageClientServerDialog(CKWDExecCmdRequest* request, int attempts);
    destructablestring GetRequiredPasswordFromTerminal();

private:
    void HoldLock();

    std::unique_ptr<CQRLNTcpClient> m_pTcpClient;
    Stringic m_stSessionId;
    int m_iPort = 0;
    int m_iTimeout = 0;
    bool m_bInitialized = false;
    CQZGOSOUnixTerminal m_terminal;
    MuscleString m_stTempFolder;
    std::string m_vaultTextEncoding = "UTF-8";
    CQRLNCallerLock m_lock{kLockPrefix};
};
