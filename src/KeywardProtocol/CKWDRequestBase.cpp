#include "KeywardProtocol/CKWDRequestBase.h"

#include <strings.h>

#include "KeywardProtocol/CKWDProtocolExceptions.h"

namespace {
constexpr char kUnit[] = "KWDRequest";
}

Stringic const CKWDRequestBase::XML_KEY_APPLICATION_DESCRIPTORS("AppDescs");
Stringic const CKWDRequestBase::XML_KEY_SDK_TYPE("SdkType");
Stringic const CKWDRequestBase::XML_KEY_CALL_STACK("AppCallStack");
Stringic const CKWDRequestBase::XML_KEY_EXECUTABLE_PATH("ExecPath");
Stringic const CKWDRequestBase::XML_KEY_CONNECTION_TIMEOUT("ConnectionTimeout");
Stringic const CKWDRequestBase::XML_KEY_REQUEST_UUID("UUID");
Stringic const CKWDRequestBase::APPLICATION_DESCRIPTORS_CRED_FILE_PATH("CredFilePath");
Stringic const CKWDRequestBase::APPLICATION_DESCRIPTORS_CRED_FILE_HASH("CredFileHash");
Stringic const CKWDRequestBase::APPLICATION_DESCRIPTORS_APP_ID("AppID");
Stringic const CKWDRequestBase::DONT_SEND_HASH("DontSendHash");

CKWDRequestBase::CKWDRequestBase() = default;

CKWDRequestBase::CKWDRequestBase(CKWDMapList const& descriptors) : m_descriptors(descriptors) {}

// The socket belongs to the connection the original arrived on.
CKWDRequestBase::CKWDRequestBase(CKWDRequestBase const& other)
    : CKWDElementLevel(other),
      m_descriptors(other.m_descriptors),
      m_sendHash(other.m_sendHash),
      m_sdkType(other.m_sdkType),
      m_callStack(other.m_callStack),
      m_executablePath(other.m_executablePath),
      m_connectionTimeout(other.m_connectionTimeout),
      m_uuid(other.m_uuid) {}

CKWDRequestBase& CKWDRequestBase::operator=(CKWDRequestBase const& other) {
    if (this != &other) {
        m_descriptors = other.m_descriptors;
        m_sendHash = other.m_sendHash;
        m_sdkType = other.m_sdkType;
        m_callStack = other.m_callStack;
        m_executablePath = other.m_executablePath;
        m_connectionTimeout = other.m_connectionTimeout;
        m_uuid = other.m_uuid;
    }
    return *this;
}

CKWDRequestBase::~CKWDRequestBase() = default;

CKWDFields CKWDRequestBase::Fields() {
    using F = CKWDField;
    return {
        F(XML_KEY_APPLICATION_DESCRIPTORS, &m_descriptors),
        F(XML_KEY_SDK_TYPE, &m_sdkType, F::kWire),
        F(XML_KEY_CALL_STACK, &m_callStack, F::kRead),
        F(XML_KEY_EXECUTABLE_PATH, &m_executablePath, F::kWire),
        F(XML_KEY_CONNECTION_TIMEOUT, &m_connectionTimeout),
        F(XML_KEY_REQUEST_UUID, &m_uuid),
    };
}

void CKWDRequestBase::SetAttribute(Stringic const& name, MuscleString const& value) {
    if (IsAttrField(name, DONT_SEND_HASH)) {
        // Only "true" changes anything; "false" does not set the flag back.
        if (strcasecmp(value.Cstr(), "true") == 0)
            m_sendHash = false;
        return;
    }
    CKWDElementLevel::SetAttribute(name, value);
}

std::list<Stringic> const& CKWDRequestBase::GetApplicationDescriptor(Stringic const& name) const {
    auto const found = m_descriptors.find(name);
    if (found == m_descriptors.end())
        KWD_RAISE(CKWDAppDescriptorNotExistsException, ClassName(), -1, KWD_MSG_007E, name.Cstr());
    return found->second;
}

bool CKWDRequestBase::IsDescriptorExist(Stringic const& name) const {
    return m_descriptors.find(name) != m_descriptors.end();
}

void CKWDRequestBase::AddUpdateApplicationDescriptor(Stringic const& name,
                                                     MuscleString const& value) {
    CKWDAccess::SetMapListAttribute(m_descriptors, name, name, value);
}

MuscleString CKWDRequestBase::GetApplicationAuthType() const {
    bool const byFile = IsDescriptorExist(APPLICATION_DESCRIPTORS_CRED_FILE_PATH);
    bool const byId = IsDescriptorExist(APPLICATION_DESCRIPTORS_APP_ID);
    if (byFile && byId)
        KWD_RAISE(CKWDAppDescriptorNotExistsException, ClassName(), -1, KWD_MSG_011E);
    if (!byFile && !byId)
        KWD_RAISE(CKWDAppDescriptorNotExistsException, ClassName(), -1, KWD_MSG_010E);
    return byFile ? APPLICATION_DESCRIPTORS_CRED_FILE_PATH : APPLICATION_DESCRIPTORS_APP_ID;
}

std::list<Stringic> CKWDRequestBase::GetApplicationAuthValue() const {
    std::list<Stringic> values = m_descriptors.find(GetApplicationAuthType())->second;
    if (values.empty())
        values.emplace_back("");
    return values;
}
