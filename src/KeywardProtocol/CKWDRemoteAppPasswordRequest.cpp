#include "KeywardProtocol/CKWDRemoteAppPasswordRequest.h"

#include "KeywardProtocol/CKWDProtocolExceptions.h"

namespace {
constexpr char kUnit[] = "KWDRequest";
}

CKWDRemoteAppPasswordRequest::CKWDRemoteAppPasswordRequest(
    CKWDMapList descriptors, CKWDStringList requiredProperties, EPasswordQueryType queryType,
    Stringic query, int lockTimeSec, Stringic reason, EPasswordQueryFormat queryFormat,
    CKWDMapList remoteDescriptors, bool failOnPasswordChange)
    : CKWDPasswordRequest(std::move(descriptors), std::move(requiredProperties), queryType, query,
                          lockTimeSec, reason, queryFormat, failOnPasswordChange),
      m_remoteDescriptors(std::move(remoteDescriptors)) {}

void CKWDRemoteAppPasswordRequest::SetAttribute(Stringic const& name, MuscleString const& value) {
    CKWDRequestBase::SetAttribute(name, value);
}

CKWDAttributeValues CKWDRemoteAppPasswordRequest::GetAttribute(Stringic const& name) {
    return CKWDRequestBase::GetAttribute(name);
}

std::list<Stringic> CKWDRemoteAppPasswordRequest::GetRemoteApplicationDescriptor(
    Stringic const& name) const {
    auto const found = m_remoteDescriptors.find(name);
    if (found == m_remoteDescriptors.end())
        KWD_RAISE(CKWDAppDescriptorNotExistsException, ClassName(), -1, KWD_MSG_007E, name.Cstr());
    return found->second;
}

bool CKWDRemoteAppPasswordRequest::IsRemoteDescriptorExist(Stringic const& name) const {
    return m_remoteDescriptors.find(name) != m_remoteDescriptors.end();
}

void CKWDRemoteAppPasswordRequest::WriteRemoteDescriptors(CKWDXmlDocument& doc, CKWDXmlNode& node,
                                                          Stringic const& key) {
    CKWDSerializable::WriteXmlKeyMapList(doc, key, m_remoteDescriptors, node);
}

void CKWDRemoteAppPasswordRequest::LoadRemoteDescriptors(CKWDXmlNode& node, Stringic const& key) {
    CKWDXmlNode remote = KWDFindLevel(node, key, ClassName().c_str(), kUnit);
    CKWDSerializable::LoadXmlKeyMapList(remote, key, key, m_remoteDescriptors);
}
