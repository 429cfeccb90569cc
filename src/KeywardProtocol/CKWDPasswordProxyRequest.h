#pragma once
// The password request of a proxy that asks on behalf of a remote
// application. Besides the remote descriptors it says what triggered it: an
// application ("Application"), or a periodic ("RefreshCachePeriodic") or
// manual ("RefreshCacheManual") refresh of the proxy's own cache; a manual
// refresh makes the daemon bypass its password cache.
//
// XML: inside "PasswordRequest", after the password keys, "RemoteAppDescs"
// then "GetPwdTrigger". A trigger absent or given more than once keeps its
// value. The attribute name "GetPwdTrigger" (the whole name, any case) sets
// and reads the trigger; other names go to the request base. Not synchronised.

#include "KeywardProtocol/CKWDRemoteAppPasswordRequest.h"

class CKWDPasswordProxyRequest : public CKWDRemoteAppPasswordRequest {
public:
    CKWDPasswordProxyRequest();
    CKWDPasswordProxyRequest(CKWDMapList descriptors, CKWDStringList requiredProperties,
                             EPasswordQueryType queryType, Stringic query, int lockTimeSec,
                             Stringic reason, EPasswordQueryFormat queryFormat,
                             CKWDMapList remoteDescriptors, bool failOnPasswordChange,
                             Stringic trigger);
    CKWDPasswordProxyRequest(CKWDPasswordProxyRequest const&) = default;
    CKWDPasswordProxyRequest& operator=(CKWDPasswordProxyRequest const&) = default;
    ~CKWDPasswordProxyRequest() override;

    CKWDXmlNode WriteToXML(int protocolVersion, CKWDXmlDocument& doc, CKWDXmlNode& parent) override;
    CKWDXmlNode LoadFromXML(int protocolVersion, CKWDXmlDocument& doc, CKWDXmlNode& node) override;
    Stringic GetMessageElementType() const override;
    CKWDRequestBase* Clone() const override { return new CKWDPasswordProxyRequest(*this); }
    void SetAttribute(Stringic const& name, MuscleString const& value) override;
    CKWDAttributeValues GetAttribute(Stringic const& name) override;

    // True exactly for "RefreshCacheManual" (case counts).
    bool IsCacheBypass() const override;
    // True for "RefreshCachePeriodic" and "RefreshCacheManual" (case counts).
    bool IsRefreshCacheTrigger() const;

    Stringic GetGetPwdTrigger() const { return m_trigger; }
    void SetGetPwdTrigger(Stringic const& trigger) { m_trigger = trigger; }

    static Stringic const GET_PWD_APPLICATION_TRIGGER;             // "Application"
    static Stringic const GET_PWD_REFRESH_CACHE_PERIODIC_TRIGGER;  // "RefreshCachePeriodic"
    static Stringic const GET_PWD_REFRESH_CACHE_MANUAL_TRIGGER;    // "RefreshCacheManual"
    static Stringic const XML_KEY_GET_PWD_TRIGGER;                 // "GetPwdTrigger"
    static Stringic const XML_KEY_REMOTE_APPLICATION_DESCRIPTORS;  // "RemoteAppDescs"

private:
    Stringic m_trigger;
};
