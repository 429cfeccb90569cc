#include "KeywardProtocol/CKWDPasswordResponse.h"

Stringic const CKWDPasswordResponse::XML_KEY_PASSWORD_CONTENT("Password");
Stringic const CKWDPasswordResponse::XML_KEY_PASSWORD_FLAGS("Flags");
Stringic const CKWDPasswordResponse::XML_KEY_ALTERNATE_PASSWORD("AlterPassword");
Stringic const CKWDPasswordResponse::XML_KEY_PASSWORD_PROPERTIES("PassProps");
Stringic const CKWDPasswordResponse::XML_KEY_PASSWORD_CHANGE_IN_PROCESS("PasswordChangeInProcess");

CKWDPasswordResponse::CKWDPasswordResponse() = default;

CKWDPasswordResponse::CKWDPasswordResponse(unsigned int responseId,
                                           destructablestring const& password, unsigned int flags,
                                           destructablestring const& alternatePassword,
                                           CKWDStringMap const& properties, bool changeInProcess)
    : CKWDElementLevel(responseId),
      m_password(password),
      m_flags(flags),
      m_alternatePassword(alternatePassword),
      m_properties(properties),
      m_changeInProcess(changeInProcess) {}

CKWDPasswordResponse::~CKWDPasswordResponse() = default;

Stringic CKWDPasswordResponse::GetMessageElementType() const {
    return MESSAGE_ELEMENT_TYPE_PASSWORD_RESPONSE;
}

CKWDFields CKWDPasswordResponse::Fields() {
    return {
        CKWDField(XML_KEY_PASSWORD_CONTENT, static_cast<MuscleString*>(&m_password)),
        CKWDField(XML_KEY_PASSWORD_FLAGS, &m_flags),
        CKWDField(XML_KEY_ALTERNATE_PASSWORD, static_cast<MuscleString*>(&m_alternatePassword)),
        CKWDField(XML_KEY_PASSWORD_PROPERTIES, &m_properties),
        CKWDField(XML_KEY_PASSWORD_CHANGE_IN_PROCESS, &m_changeInProcess),
    };
}
