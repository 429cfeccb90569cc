#include "DAXSu/RUXClientCommon/CRUXRequestMgr.h"

#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "DAXSu/RUXClientCommon/CRUXClientExceptions.h"
#include "DAXSu/RUXClientCommon/CRUXClientLogger.h"
#include "DAXSu/RUXClientCommon/RUXRequestText.h"
#include "KeywardProtocol/CKWDMessageElement.h"
#include "KeywardProtocol/CKWDRequestBase.h"
#include "KeywardProtocol/CKWDResponseBase.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGException.h"
#include "Qorlin/QorlinCommon/CQRLNExceptions.h"
#include "Qorlin/QorlinCommon/CQRLNRequestsMgr.h"
#include "Qorlin/QorlinCommon/CQRLNTcpClient.h"
#include "VQOSLib/xerrnonoteunix.h"

namespace {

constexpr char kSourceFile[] = "DAXSu/RUXClientCommon/RUXRequestMgr";
constexpr char kObjectClass[] = "P14CRUXRequestMgr";
constexpr char kStaticClass[] = "STATIC";
constexpr long kDefaultPathMax = 4096;
constexpr long kPathReserve = 50;
constexpr size_t kDirectoryStep = 4096;
constexpr char kPrompt[] = "Vault password is required in order to continue.\nVault password: ";
constexpr size_t kPasswordRead = 4094;

void Trace(char const* sourceClass, int line, char const* format, ...)
    __attribute__((format(printf, 3, 4)));

void Trace(char const* sourceClass, int line, char const* format, ...) {
    va_list args;
    va_start(args, format);
    CRUXClientLogger::Instance()->LogV(CRUXClientLogger::LOG_CATEGORY_TRACE, true, sourceClass,
                                       kSourceFile, line, format, args);
    va_end(args);
}

#define RUX_MGR_THROW(Type, sourceClass, codeEx, ...)                                     \
    throw Type(#Type, (sourceClass), StFormatMsg(__VA_ARGS__), -1, (codeEx), kSourceFile, \
               __LINE__, true, true)

template <class Map>
void Insert(Map& map, MuscleString const& key, MuscleString const& value, bool secret) {
    typename Map::key_type const k(key);
    if (map.find(k) != map.end()) {
        Trace(kStaticClass, __LINE__, "022I Key %s already exists in map. Map will not be updated.",
              key.Cstr());
        return;
    }
    map.emplace(k, typename Map::mapped_type(value));
    if (secret)
        Trace(kStaticClass, __LINE__,
              "021I Key [%s] with value [****] was successfully inserted into map", key.Cstr());
    else
        Trace(kStaticClass, __LINE__,
              "020I Key [%s] with value [%s] was successfully inserted into map", key.Cstr(),
              value.Cstr());
}

bool IsAccepted(Stringic const& type) {
    return type == CKWDMessageElement::MESSAGE_ELEMENT_TYPE_ACK_RESPONSE ||
           type == CKWDMessageElement::MESSAGE_ELEMENT_TYPE_EXEC_RS_CMD_RESPONSE ||
           type == CKWDMessageElement::MESSAGE_ELEMENT_TYPE_LIST_ACLS_RESPONSE;
}

}  // namespace

CRUXRequestMgr::CRUXRequestMgr() = default;
CRUXRequestMgr::~CRUXRequestMgr() = default;

void CRUXRequestMgr::Init(Stringic sessionId, int port, int timeout, bool leaveAllSignals,
                          bool openTerminal) {
    if (m_bInitialized)
        return;
    m_stSessionId = sessionId;
    m_iPort = port;
    m_iTimeout = timeout;
    long const pathMax = ::pathconf("/", _PC_PATH_MAX);
    long const limit = (pathMax > 0 ? pathMax : kDefaultPathMax) - kPathReserve;
    char const* folder = std::getenv("ZEL_TEMP_FOLDER");
    if (folder != nullptr && static_cast<long>(std::strlen(folder)) >= limit)
        RUX_MGR_THROW(CRUXDSInitializationException, kObjectClass, -1,
                      "070E Environment variable [%s] is larger than the maximum allowed size [%d]",
                      "ZEL_TEMP_FOLDER", static_cast<int>(limit));
    m_stTempFolder = MuscleString(folder != nullptr ? folder : "/tmp");
    sigset_t signals;
    sigemptyset(&signals);
    unsigned long flag = 0;
    if (leaveAllSignals) {
        sigfillset(&signals);
        flag = 1;
    } else {
        sigaddset(&signals, SIGHUP);
        sigaddset(&signals, SIGTERM);
    }
    CQRLNRequestsMgr::Instance()->Init(&signals, flag);
    if (openTerminal)
        m_terminal.OpenTerminal();
    m_bInitialized = true;
}

void CRUXRequestMgr::HoldLock() {
    // A taken name is never used (CQRLNCallerLock); whose entry took it is
    // told when every port tried met one: the provider looks for the lock
    // under that name alone, so names that another user planted in a shared
    // folder stop the dialogue, and the user learns where and whose.
    // A port the connect will choose is held once it has chosen it.
    if (m_pTcpClient->GetSourcePort() == 0)
        return;
    uid_t const own = ::geteuid();
    uid_t planter = own;
    for (int tries = 1; !m_lock.Lock(m_pTcpClient->GetSourcePort()); ++tries) {
        struct stat entry {};
        if (::lstat(m_lock.GetPath(), &entry) == 0 && entry.st_uid != own)
            planter = entry.st_uid;
        if (tries < CQRLNRequestsMgr::kLockTries && !m_pTcpClient->IsConnected()) {
            m_pTcpClient->Open();
            continue;
        }
        std::string const folder = CQRLNCallerLock::Folder();
        if (planter == own)
            RUX_MGR_THROW(CRUXInternalException, kObjectClass, -1,
                          "071E Failed to create lock file for local port %d",
                          m_pTcpClient->GetSourcePort());
        RUX_MGR_THROW(CRUXInternalException, kObjectClass, -1,
                      "071E Failed to create lock file for local port %d: the lock file names "
                      "of the %d ports tried in [%s] are taken by entries of uid %u. The lock "
                      "needs a folder in which other users cannot create names (ZEL_TEMP_FOLDER, "
                      "the same for ambrel and the provider)",
                      m_pTcpClient->GetSourcePort(), tries, folder.c_str(),
                      static_cast<unsigned>(planter));
    }
}

void CRUXRequestMgr::ConnectToServer() {
    if (m_pTcpClient)
        return;
    if (m_iPort == 0) {
        m_iPort = kDefaultPort;
        Trace(kObjectClass, __LINE__,
              "016I Command option %c%s was not specified or contained invalid value. Default "
              "value: %s will be used.",
              '-', "port", "18924");
    }
    if (m_iTimeout == 0) {
        m_iTimeout = kDefaultTimeout;
        Trace(kObjectClass, __LINE__,
              "016I Command option %c%s was not specified or contained invalid value. Default "
              "value: %s will be used.",
              '-', "t", "40");
    }
    Trace(kObjectClass, __LINE__, "017I Connecting to server on port %d", m_iPort);
    // A connect refused because nothing listens (the provider restarting)
    // is made again on a new connection, as the client core's requests do:
    // nothing was sent.
    CQRLNRequestsMgr::DaemonAbsence absence(m_iTimeout);
    for (;;) {
        m_pTcpClient = std::make_unique<CQRLNTcpClient>(m_iPort);
        // The local port is bound and its lock file held before the provider
        // can see the connection, so it finds the caller as soon as it looks.
        try {
            m_pTcpClient->Open();
            HoldLock();
            m_pTcpClient->Connect(m_iTimeout, [this] { HoldLock(); });
            break;
        } catch (CQRLNProviderNotListening const&) {
            m_lock.Release();
            m_pTcpClient->Disconnect();
            m_pTcpClient.reset();
            if (!absence.WaitAgain())
                throw;
        }
    }
    Trace(kObjectClass, __LINE__, "018I Client was successfully connected to server");
}

void CRUXRequestMgr::SendRequestToProvider(CKWDRequestBase* request) {
    if (request == nullptr)
        RUX_MGR_THROW(CRUXInternalException, kObjectClass, -1,
                      "026E Internal Error. %s object was not initialized.", "Request");
    ConnectToServer();
    Trace(kObjectClass, __LINE__, "029I Sending %s to server", "Request");
    CQRLNRequestsMgr::Instance()->SendRequest(request, m_pTcpClient.get(), m_iTimeout);
}

void CRUXRequestMgr::SendAckToProvider(CKWDAckResponse* ack) {
    if (ack == nullptr)
        RUX_MGR_THROW(CRUXInternalException, kObjectClass, -1,
                      "026E Internal Error. %s object was not initialized.", "ACK Response");
    ConnectToServer();
    Trace(kObjectClass, __LINE__, "029I Sending %s to server", "ACK Response");
    CQRLNRequestsMgr::Instance()->SendResponse(ack, m_pTcpClient.get(), m_iTimeout);
}

CKWDResponseBase* CRUXRequestMgr::RecieveProviderResponse() {
    ConnectToServer();
    CKWDResponseBase* response =
        CQRLNRequestsMgr::Instance()->ReceiveResponse(m_pTcpClient.get(), m_iTimeout);
    Trace(kObjectClass, __LINE__, "031I Server resopnse was accepted");
    return response;
}

void CRUXRequestMgr::Terminate() {
    if (!m_bInitialized)
        return;
    m_lock.Release();
    // The connection's encryptor holds objects of the cryptography library,
    // which the client core's end stops: the connection goes first.
    if (m_pTcpClient) {
        m_pTcpClient->Disconnect();
        m_pTcpClient.reset();
    }
    CQRLNRequestsMgr::Terminate();
    m_bInitialized = false;
}

void CRUXRequestMgr::AddValueToMap(CKWDStringMap& map, MuscleString const& key,
                                   MuscleString const& value, bool secret) {
    Insert(map, key, value, secret);
}

void CRUXRequestMgr::AddValueToMap(CKWDSecretMap& map, MuscleString const& key,
                                   MuscleString const& value, bool secret) {
    Insert(map, key, value, secret);
}

MuscleString CRUXRequestMgr::ULToStr(unsigned long value) {
    char buffer[23] = {};
    std::snprintf(buffer, sizeof buffer, "%lu", value);
    return MuscleString(buffer);
}

void CRUXRequestMgr::CreateInformationMapInternal(CKWDStringMap& map) {
    MuscleString tty("tty_unknown");
    try {
        tty = m_terminal.GetTTY();
    } catch (CQZGException const&) {
    }
    Trace(kObjectClass, __LINE__, "068I Identified tty as %s", tty.Cstr());
    AddValueToMap(map, MuscleString("DAXSU_TTY"), tty, false);
    std::vector<char> buffer(kDirectoryStep);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) {
            int const err = errno;
            RUX_MGR_THROW(CRUXInternalException, kObjectClass, -1,
                          "067E Failed to get current directory. Error: %d%s", err,
                          XErrnoNote(err).c_str());
        }
        buffer.assign(buffer.size() + kDirectoryStep, '\0');
    }
    AddValueToMap(map, MuscleString("DAXSU_UUID"), m_stSessionId, false);
    AddValueToMap(map, MuscleString("DAXSU_CURRENT_DIR"), MuscleString(buffer.data()), false);
}

std::list<Stringic> CRUXRequestMgr::ArgvToListString(int count, char** items) {
    std::list<Stringic> list;
    for (int i = 0; i < count; ++i)
        list.emplace_back(items[i]);
    return list;
}

MuscleString CRUXRequestMgr::ResolveCommandPath(char const* path) {
    char resolved[PATH_MAX] = {};
    if (::realpath(path, resolved) == nullptr) {
        int const err = errno;
        RUX_MGR_THROW(CRUXInternalException, kStaticClass, -1,
                      "042E Failed to resolve real path of the command. Error %d", err);
    }
    return MuscleString(resolved);
}

destructablestring CRUXRequestMgr::GetRequiredPasswordFromTerminal() {
    for (;;) {
        if (m_terminal.IsTerminalActive()) {
            m_terminal.SetEchoOff();
            m_terminal.SetCanonicalOn();
            m_terminal.Write(MuscleString(kPrompt));
            char line[kPasswordRead + 1] = {};
            size_t length = 0;
            try {
                length = m_terminal.ReadBytes(line, kPasswordRead);
            } catch (...) {
                explicit_bzero(line, sizeof line);
                throw;
            }
            // The line end is no part of the password, whichever the
            // terminal delivered (CR, LF or both).
            while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r'))
                --length;
            destructablestring password(line, static_cast<unsigned>(length));
            explicit_bzero(line, sizeof line);
            m_terminal.Write(MuscleString("\n"));
            m_terminal.SetCanonicalOff();
            return password;
        }
        if (::tcgetpgrp(m_terminal.GetFD()) < 0 &&
            (errno == EIO || errno == EBADF || errno == ENXIO || errno == ENOTTY)) {
            int const err = errno;
            RUX_MGR_THROW(CRUXInternalException, kObjectClass, err,
                          "069E Failed to get an active terminal to read the Vault password. "
                          "Error %d",
                          err);
        }
        ::killpg(::getpgid(0), SIGTTIN);
    }
}

CKWDResponseBase* CRUXRequestMgr::ManageClientServerDialog(CKWDExecCmdRequest* request,
                                                           int attempts) {
    destructablestring password;
    // Nothing is sent, nor a connection made, for a request a text of which
    // cannot travel as it stands.
    if (request != nullptr)
        RUXRequireRequestTravels(*request);
    ConnectToServer();
    if (!m_lock.IsHeld())
        HoldLock();  // a second dialogue on the same connection
    Trace(kObjectClass, __LINE__, "028I Starting client-server dialog");
    std::unique_ptr<CKWDResponseBase> response;
    try {
        int attempt = 0;
        while (!response && attempt < attempts) {
            bool asked = false;
            ++attempt;
            SendRequestToProvider(request);
            Trace(kObjectClass, __LINE__, "030I Waiting for server resopnse. Retries number: %d",
                  attempt);
            try {
                response.reset(RecieveProviderResponse());
            } catch (CQRLNRequestFailed const& e) {
                if (e.GetCodeEx() != kPasswordRequired) {
                    Trace(kObjectClass, __LINE__, "027E Failed to get server response. Reason: %s",
                          e.GetMessage().c_str());
                    throw;
                }
                asked = true;
                Trace(kObjectClass, __LINE__, "036I Waiting for password input");
                password = RUXTypedPasswordAsItTravels(GetRequiredPasswordFromTerminal(),
                                                       m_vaultTextEncoding);
                Trace(kObjectClass, __LINE__, "037I User's password has been read");
                // The typed password replaces one given on the command line:
                // the provider has just refused the request as it was.
                CKWDSecretMap options = request->GetDaxsuOptionsMap();
                options.erase(CKWDExecCmdRequest::DAXSU_OPTION_PASSWORD);
                AddValueToMap(options, CKWDExecCmdRequest::DAXSU_OPTION_PASSWORD, password, true);
                request->SetDaxsuOptionsMap(options);
            }
            if (response && !asked) {
                Stringic const type = response->GetMessageElementType();
                Trace(kObjectClass, __LINE__, "033I Server resopnse type: %s", type.Cstr());
                if (!IsAccepted(type))
                    RUX_MGR_THROW(CRUXInternalException, kObjectClass, -1,
                                  "034E Server response type %s is invalid", type.Cstr());
            }
        }
    } catch (...) {
        m_lock.Release();
        throw;
    }
    m_lock.Release();
    return response.release();
}
