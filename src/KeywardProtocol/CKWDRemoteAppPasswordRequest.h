#pragma once
// What the two password requests sent on behalf of another application have
// in common: the remote application descriptors (the application for which
// the password is asked; the request base's own descriptors name the
// sender), written as "RemoteAppDescs" inside the "PasswordRequest" node, and
// attribute names that go straight to the request base: of the password
// request's own names none is reachable on these forms.
//
// The concrete forms are CKWDPasswordProxyRequest and
// CKWDPasswordWebserviceRequest. Failure: 003E when the "PasswordRequest"
// node holds no or several "RemoteAppDescs", 007E for an unknown remote
// descriptor. Not synchronised.

#include "KeywardProtocol/CKWDPasswordRequest.h"

class CKWDRemoteAppPasswordRequest : public CKWDPasswordRequest {
public:
    void SetAttribute(Stringic const& name, MuscleString const& value) override;
    CKWDAttributeValues GetAttribute(Stringic const& name) override;

    void SetRemoteApplicationDescriptors(CKWDMapList const& descriptors) {
        m_remoteDescriptors = descriptors;
    }
    CKWDMapList GetRemoteApplicationDescriptors() const { return m_remoteDescriptors; }
    std::list<Stringic> GetRemoteApplicationDescriptor(Stringic const& name) const;
    bool IsRemoteDescriptorExist(Stringic const& name) const;

protected:
    CKWDRemoteAppPasswordRequest() = default;
    CKWDRemoteAppPasswordRequest(CKWDMapList descriptors, CKWDStringList requiredProperties,
                                 EPasswordQueryType queryType, Stringic query, int lockTimeSec,
                                 Stringic reason, EPasswordQueryFormat queryFormat,
                                 CKWDMapList remoteDescriptors, bool failOnPasswordChange);

    // "RemoteAppDescs" appended to the "PasswordRequest" node.
    void WriteRemoteDescriptors(CKWDXmlDocument& doc, CKWDXmlNode& node, Stringic const& key);
    // The one "RemoteAppDescs" child of the "PasswordRequest" node.
    void LoadRemoteDescriptors(CKWDXmlNode& node, Stringic const& key);

private:
    CKWDMapList m_remoteDescriptors;
};
