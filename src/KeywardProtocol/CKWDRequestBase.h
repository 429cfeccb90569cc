#pragma once
// The common part of every request a client sends to the daemon: who the
// calling application is (its application descriptors: "AppID",
// "CredFilePath", "CredFileHash" or any other name, compared without regard
// to case, each with a list of values), the SDK type, the executable path,
// the connection time-out, the request UUID, and on the daemon side the call
// stack a client may have sent and the socket the request arrived on.
//
// XML: "RequestBase" holds "AppDescs", "SdkType", "ExecPath",
// "ConnectionTimeout", "UUID", then the node of the concrete request. The
// call stack ("AppCallStack") is read, never written; the send-hash flag and
// the socket fields never travel.
// Attributes: "AppDescs.<name>" (set replaces the list by one value),
// "DontSendHash" (set only: "true" in any case clears the send-hash flag),
// "ConnectionTimeout", "UUID"; anything else is 008E.
//
// Copies carry everything but the socket and its port, with copies of the
// frames. Abstract (the concrete requests give the type and Clone). Not
// synchronised: one thread at a time.

#include "KeywardProtocol/CKWDElementLevel.h"
#include "KeywardProtocol/CKWDMessageElement.h"

class CKWDRequestBase : public CKWDElementLevel<CKWDRequestBase, CKWDMessageElement> {
public:
    // Which kind of client sent the request; the wire carries the number.
    enum SDKType : int {
        SDK_TYPE_NONE = 0,
        SDK_TYPE_CLIENT_LIBRARY = 1,  // set by the client library's request creation
        SDK_TYPE_OTHER = 2,           // also tested by the daemon's authentication
    };

    CKWDRequestBase();
    explicit CKWDRequestBase(CKWDMapList const& descriptors);
    CKWDRequestBase(CKWDRequestBase const& other);
    CKWDRequestBase& operator=(CKWDRequestBase const& other);
    ~CKWDRequestBase() override;

    virtual CKWDRequestBase* Clone() const = 0;

    void SetAttribute(Stringic const& name, MuscleString const& value) override;

    CKWDMapList GetApplicationDescriptors() const { return m_descriptors; }
    // 007E for a name that is not in the map. The request's own list: valid
    // until the descriptor changes or the request goes.
    std::list<Stringic> const& GetApplicationDescriptor(Stringic const& name) const;
    bool IsDescriptorExist(Stringic const& name) const;
    // The descriptor's list becomes exactly `value`; added when missing.
    void AddUpdateApplicationDescriptor(Stringic const& name, MuscleString const& value);
    // "CredFilePath" or "AppID", whichever the map holds: 011E when both are
    // there, 010E when neither is.
    MuscleString GetApplicationAuthType() const;
    // That descriptor's values; an empty list gives one empty value.
    std::list<Stringic> GetApplicationAuthValue() const;

    bool GetSendHash() const { return m_sendHash; }
    void SetSendHash(bool sendHash) { m_sendHash = sendHash; }
    SDKType GetSDKType() const { return static_cast<SDKType>(m_sdkType); }
    void SetSDKType(SDKType type) { m_sdkType = type; }
    MuscleString GetExecutablePath() const { return m_executablePath; }
    void SetExecutablePath(MuscleString const& path) { m_executablePath = path; }
    int GetConnectionTimeout() const { return m_connectionTimeout; }
    void SetConnectionTimeout(int timeout) { m_connectionTimeout = timeout; }
    MuscleString GetRequestUuid() const { return m_uuid; }
    void SetRequestUuid(MuscleString uuid) { m_uuid = uuid; }
    int GetSocket() const { return m_socket; }
    void SetSocket(int socket) { m_socket = socket; }
    int GetSocketPort() const { return m_socketPort; }
    void SetSocketPort(int port) { m_socketPort = port; }
    // A copy of the frames read with the request.
    CKWDCallStack GetStackTrace() const { return m_callStack; }

    static Stringic const XML_KEY_APPLICATION_DESCRIPTORS;         // "AppDescs"
    static Stringic const XML_KEY_SDK_TYPE;                        // "SdkType"
    static Stringic const XML_KEY_CALL_STACK;                      // "AppCallStack"
    static Stringic const XML_KEY_EXECUTABLE_PATH;                 // "ExecPath"
    static Stringic const XML_KEY_CONNECTION_TIMEOUT;              // "ConnectionTimeout"
    static Stringic const XML_KEY_REQUEST_UUID;                    // "UUID"
    static Stringic const APPLICATION_DESCRIPTORS_CRED_FILE_PATH;  // "CredFilePath"
    static Stringic const APPLICATION_DESCRIPTORS_CRED_FILE_HASH;  // "CredFileHash"
    static Stringic const APPLICATION_DESCRIPTORS_APP_ID;          // "AppID"
    static Stringic const DONT_SEND_HASH;                          // "DontSendHash"

    static Stringic const& LevelNodeName() { return MESSAGE_ELEMENT_TYPE_BASE_REQUEST; }
    static constexpr char kSourceUnit[] = "KWDRequest";

protected:
    friend class CKWDElementLevel<CKWDRequestBase, CKWDMessageElement>;
    CKWDFields Fields();

private:
    CKWDMapList m_descriptors;
    bool m_sendHash = true;
    int m_socket = -1;
    int m_socketPort = -1;
    int m_sdkType = SDK_TYPE_NONE;
    CKWDCallStack m_callStack;
    MuscleString m_executablePath;
    int m_connectionTimeout = -1;
    MuscleString m_uuid;
};
