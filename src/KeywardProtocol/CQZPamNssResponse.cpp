#include "KeywardProtocol/CQZPamNssResponse.h"

#include <cstdio>

Stringic const CQZPamNssResponse::XML_KEY_PAMNSS_RESPONSE("PamNssResponse");
Stringic const CQZPamNssResponse::XML_KEY_RESPONSE_CODE("ResponseCode");
Stringic const CQZPamNssResponseUserDetails::XML_KEY_USER_NAME("PamNssResponseUserName");
Stringic const CQZPamNssResponseUserDetails::XML_KEY_PASSWORD("PamNssResponsePassword");
Stringic const CQZPamNssResponseUserDetails::XML_KEY_UID("PamNssResponseUid");
Stringic const CQZPamNssResponseUserDetails::XML_KEY_GID("PamNssResponseGid");
Stringic const CQZPamNssResponseUserDetails::XML_KEY_GCOS("PamNssResponseGcos");
Stringic const CQZPamNssResponseUserDetails::XML_KEY_DIR("PamNssResponseDir");
Stringic const CQZPamNssResponseUserDetails::XML_KEY_SHELL("PamNssResponseShell");
Stringic const CQZPamNssResponseGroupDetails::XML_KEY_GID("PamNssResponseGid");
Stringic const CQZPamNssResponseGroupDetails::XML_KEY_GROUP_NAME("PamNssResponseGroupName");
Stringic const CQZPamNssResponseGroupDetails::XML_KEY_GROUP_MEMBERS("PamNssResponseGroupMembers");
Stringic const CQZPamNssResponseGroupList::XML_KEY_GID_LIST("PamNssResponseGidList");

CQZPamNssResponse::CQZPamNssResponse(EPamNssResponseType type) : m_responseType(type) {}

CQZPamNssResponse::CQZPamNssResponse(unsigned int responseId)
    : CKWDElementLevel(responseId), m_responseType(PAMNSS_RESPONSE_TYPE_PLAIN) {}

CQZPamNssResponse::CQZPamNssResponse(unsigned int responseId, EPamNssResponseType type)
    : CKWDElementLevel(responseId), m_responseType(type) {}

CQZPamNssResponse::~CQZPamNssResponse() = default;

Stringic CQZPamNssResponse::GetMessageElementType() const {
    return MESSAGE_ELEMENT_TYPE_PAMNSS_RESPONSE;
}

CKWDFields CQZPamNssResponse::Fields() {
    CKWDFields fields{CKWDField(XML_KEY_RESPONSE_CODE, &m_responseCode)};
    CKWDFields own = InternalFields();
    fields.insert(fields.end(), own.begin(), own.end());
    return fields;
}

CQZPamNssResponseUserDetails::CQZPamNssResponseUserDetails(unsigned int responseId)
    : CQZPamNssResponse(responseId, PAMNSS_RESPONSE_TYPE_USER_DETAILS) {}

Stringic CQZPamNssResponseUserDetails::GetMessageElementType() const {
    return MESSAGE_ELEMENT_TYPE_PAMNSS_USER_DETAILS_RESPONSE;
}

CKWDFields CQZPamNssResponseUserDetails::InternalFields() {
    return {
        CKWDField(XML_KEY_USER_NAME, &m_userName),
        CKWDField(XML_KEY_PASSWORD, static_cast<MuscleString*>(&m_password)),
        CKWDField(XML_KEY_UID, &m_uid),
        CKWDField(XML_KEY_GID, &m_gid),
        CKWDField(XML_KEY_GCOS, &m_gcos),
        CKWDField(XML_KEY_DIR, &m_dir),
        CKWDField(XML_KEY_SHELL, &m_shell),
    };
}

CQZPamNssResponseGroupDetails::CQZPamNssResponseGroupDetails(unsigned int responseId)
    : CQZPamNssResponse(responseId, PAMNSS_RESPONSE_TYPE_GROUP_DETAILS) {}

Stringic CQZPamNssResponseGroupDetails::GetMessageElementType() const {
    return MESSAGE_ELEMENT_TYPE_PAMNSS_GROUP_DETAILS_RESPONSE;
}

CKWDFields CQZPamNssResponseGroupDetails::InternalFields() {
    return {
        CKWDField(XML_KEY_GID, &m_gid),
        CKWDField(XML_KEY_GROUP_NAME, &m_groupName),
        CKWDField(XML_KEY_GROUP_MEMBERS, &m_members),
    };
}

CQZPamNssResponseGroupList::CQZPamNssResponseGroupList(unsigned int responseId)
    : CQZPamNssResponse(responseId, PAMNSS_RESPONSE_TYPE_GROUP_LIST) {}

Stringic CQZPamNssResponseGroupList::GetMessageElementType() const {
    return MESSAGE_ELEMENT_TYPE_PAMNSS_GROUP_LIST_RESPONSE;
}

void CQZPamNssResponseGroupList::AddGid(unsigned int gid) {
    char text[32] = {};
    std::snprintf(text, sizeof text, "%u", gid);
    if (m_gidList.Length() > 0)
        m_gidList += ',';
    m_gidList += MuscleString(text);
}

CKWDFields CQZPamNssResponseGroupList::InternalFields() {
    return {CKWDField(XML_KEY_GID_LIST, &m_gidList)};
}
