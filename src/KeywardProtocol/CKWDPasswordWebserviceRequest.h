#pragma once
// The password request of a web service that asks on behalf of a remote
// application: the password request with the remote descriptors
// ("RemoteAppDescs" inside "PasswordRequest"). It never bypasses the
// daemon's cache. Attribute names go to the request base. Not synchronised.

#include "KeywardProtocol/CKWDRemoteAppPasswordRequest.h"

class CKWDPasswordWebserviceRequest : public CKWDRemoteAppPasswordRequest {
public:
    CKWDPasswordWebserviceRequest();
    CKWDPasswordWebserviceRequest(CKWDMapList descriptors, CKWDStringList requiredProperties,
                                  EPasswordQueryType queryType, Stringic query, int lockTimeSec,
                                  Stringic reason, EPasswordQueryFormat queryFormat,
                                  CKWDMapList remoteDescriptors, bool failOnPasswordChange);
    CKWDPasswordWebserviceRequest(CKWDPasswordWebserviceRequest const&) = default;
    CKWDPasswordWebserviceRequest& operator=(CKWDPasswordWebserviceRequest const&) = default;
    ~CKWDPasswordWebserviceRequest() override;

    CKWDXmlNode WriteToXML(int protocolVersion, CKWDXmlDocument& doc, CKWDXmlNode& parent) override;
    CKWDXmlNode LoadFromXML(int protocolVersion, CKWDXmlDocument& doc, CKWDXmlNode& node) override;
    Stringic GetMessageElementType() const override;
    CKWDRequestBase* Clone() const override { return new CKWDPasswordWebserviceRequest(*this); }

    static Stringic const XML_KEY_REMOTE_APPLICATION_DESCRIPTORS;  // "RemoteAppDescs"
};
