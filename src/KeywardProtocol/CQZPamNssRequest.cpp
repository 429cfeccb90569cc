#include "KeywardProtocol/CQZPamNssRequest.h"

Stringic const CQZPamNssRequest::XML_KEY_PAMNSS_REQUEST("PamNssRequest");
Stringic const CQZPamNssRequest::XML_KEY_PAMNSS_REQUEST_TYPE("PamNssRequestType");
Stringic const CQZPamNssUserRequest::XML_KEY_USERNAME("PamNssRequestUserName");
Stringic const CQZPamNssRequestUserAuth::XML_KEY_PASSWORD("PamNssRequestPassword");
Stringic const CQZPamNssRequestUserDetails::XML_KEY_UID("PamNssRequestUID");
Stringic const CQZPamNssRequestGroupDetails::XML_KEY_GID("PamNssRequestGID");
Stringic const CQZPamNssRequestGroupDetails::XML_KEY_GROUPNAME("PamNssRequestGroupName");

CQZPamNssRequest::~CQZPamNssRequest() = default;

Stringic CQZPamNssRequest::GetMessageElementType() const {
    return MESSAGE_ELEMENT_TYPE_PAMNSS_REQUEST;
}

CKWDFields CQZPamNssRequest::Fields() {
    CKWDFields fields{CKWDField(XML_KEY_PAMNSS_REQUEST_TYPE, &m_requestType)};
    CKWDFields own = InternalFields();
    fields.insert(fields.end(), own.begin(), own.end());
    return fields;
}

Stringic CQZPamNssRequestUserAuth::GetMessageElementType() const {
    return MESSAGE_ELEMENT_TYPE_PAMNSS_AUTH_REQUEST;
}

CKWDFields CQZPamNssRequestUserAuth::InternalFields() {
    CKWDFields fields = CQZPamNssUserRequest::InternalFields();
    fields.emplace_back(XML_KEY_PASSWORD, static_cast<MuscleString*>(&m_password));
    return fields;
}

Stringic CQZPamNssRequestUserAccount::GetMessageElementType() const {
    return MESSAGE_ELEMENT_TYPE_PAMNSS_ACCOUNT_REQUEST;
}

Stringic CQZPamNssRequestUserOpenSession::GetMessageElementType() const {
    return MESSAGE_ELEMENT_TYPE_PAMNSS_OPEN_SESSION_REQUEST;
}

Stringic CQZPamNssRequestUserDetails::GetMessageElementType() const {
    return MESSAGE_ELEMENT_TYPE_PAMNSS_USER_DETAILS_REQUEST;
}

CKWDFields CQZPamNssRequestUserDetails::InternalFields() {
    CKWDFields fields{CKWDField(XML_KEY_UID, &m_uid)};
    CKWDFields user = CQZPamNssUserRequest::InternalFields();
    fields.insert(fields.end(), user.begin(), user.end());
    return fields;
}

Stringic CQZPamNssRequestGroupDetails::GetMessageElementType() const {
    return MESSAGE_ELEMENT_TYPE_PAMNSS_GROUP_DETAILS_REQUEST;
}

CKWDFields CQZPamNssRequestGroupDetails::InternalFields() {
    return {CKWDField(XML_KEY_GID, &m_gid), CKWDField(XML_KEY_GROUPNAME, &m_groupName)};
}
