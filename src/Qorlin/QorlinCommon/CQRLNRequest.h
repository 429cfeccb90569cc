#pragma once
// One request of the client kit: a provider-protocol request element of a
// type the caller names, and the port and time-out of the connection that
// will carry it to the daemon.
//
// CreateRequest appends "Request" to the type and asks the element factory
// (names compare without regard to case: "Password" and "password" give a
// password request). The calling context limits the types: an application
// (MESSAGE_SOURCE_CLIENT: the client library and the command line) may not
// create "MaintenanceRequest" or "ExecCmdRequest", the maintenance tool not
// "ExecCmdRequest" (505E); a type the factory does not know is 013E.
//
// SetAttribute keeps "ConnectionParms.Port" (digits only, 1 to 65535: 017E,
// 019E) and "ConnectionParms.Timeout" (digits only, seconds, 0 allowed:
// 017E) for itself and hands every other name to the element, whose own
// exceptions pass through, with its value as it travels
// (QRLNParameterText.h: read in the caller's encoding, never changed
// silently; 026E where it cannot travel). The caller's encoding is that of
// the calling thread's locale at each call, or the one SetCallerEncoding
// gave. A refused value leaves the earlier one in place.
//
// Ownership: the request owns its element (deleted with it); the caller owns
// the request. Not copyable; one thread at a time.

#include <memory>
#include <string>
#include <utility>

#include "KeywardProtocol/CKWDRequestBase.h"
#include "Qorlin/QorlinCommon/CQRLNObject.h"

class CQRLNRequest : public CQRLNObject {
public:
    enum EMessageSource : int {
        MESSAGE_SOURCE_CLIENT = 0,
        MESSAGE_SOURCE_MAINTENANCE = 1,
        MESSAGE_SOURCE_EXEC_CMD = 2,
    };

    class ConnectionParms {
    public:
        static Stringic const CONNECTION_PARM_PORT;     // "ConnectionParms.Port"
        static Stringic const CONNECTION_PARM_TIMEOUT;  // "ConnectionParms.Timeout"
        static constexpr int kDefaultPort = 18923;
        static constexpr int kDefaultTimeout = 30;
        static constexpr unsigned kMaxPort = 65535;

        int GetConnectionPort() const { return m_iPort; }
        int GetConnectionTimeout() const { return m_iTimeout; }
        void SetConnectionPort(int port) { m_iPort = port; }
        void SetConnectionTimeout(int timeout) { m_iTimeout = timeout; }

    private:
        int m_iPort = kDefaultPort;
        int m_iTimeout = kDefaultTimeout;
    };

    // A new request around a new, empty element of the type; owned by the caller.
    static CQRLNRequest* CreateRequest(Stringic const& type, EMessageSource source);

    // Takes the element over; the connection parameters are the defaults.
    explicit CQRLNRequest(CKWDRequestBase* element);
    ~CQRLNRequest() override;

    void SetAttribute(Stringic const& name, MuscleString const& value);
    // The encoding (an iconv name) the values are given in from now on, in
    // place of the calling thread's locale's; "" goes back to that.
    void SetCallerEncoding(std::string encoding) { m_encoding = std::move(encoding); }
    CKWDAttributeValues GetAttribute(Stringic const& name);
    void SetSdkType(CKWDRequestBase::SDKType type);
    // The element itself, still owned by the request.
    CKWDRequestBase* GetProtocolRequest() const { return m_pProtocolRequest.get(); }
    MuscleString GetApplicationAuthType() const;
    ConnectionParms GetConnectionParms() const { return m_ConnectionParms; }

private:
    std::unique_ptr<CKWDRequestBase> m_pProtocolRequest;
    ConnectionParms m_ConnectionParms;
    std::string m_encoding;
};
