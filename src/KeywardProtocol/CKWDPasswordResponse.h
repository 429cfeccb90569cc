#pragma once
// The daemon's answer to a password request: the password, a flags word (no
// bit defined; the daemon sends 0), an alternate password (sent empty), the
// requested properties of the object (names compare without regard to case)
// and whether the Vault is changing the password at this moment.
//
// XML: "PasswordResponse" inside "ResponseBase", holding "Password",
// "Flags", "AlterPassword", "PassProps" (one element per property),
// "PasswordChangeInProcess". Attribute names are the key names, the
// properties as "PassProps.<name>" (008E for a property the map lacks).
//
// Secrets: both passwords are held in wiping strings; every message trace
// masks "Password" and "AlterPassword". Not synchronised.

#include "KeywardProtocol/CKWDResponseBase.h"

class CKWDPasswordResponse : public CKWDElementLevel<CKWDPasswordResponse, CKWDResponseBase> {
public:
    CKWDPasswordResponse();
    CKWDPasswordResponse(unsigned int responseId, destructablestring const& password,
                         unsigned int flags, destructablestring const& alternatePassword,
                         CKWDStringMap const& properties, bool changeInProcess);
    CKWDPasswordResponse(CKWDPasswordResponse const&) = default;
    CKWDPasswordResponse& operator=(CKWDPasswordResponse const&) = default;
    ~CKWDPasswordResponse() override;

    Stringic GetMessageElementType() const override;
    CKWDResponseBase* Clone() const override { return new CKWDPasswordResponse(*this); }

    destructablestring GetPasswordContent() const { return m_password; }
    void SetPasswordContent(destructablestring const& password) { m_password = password; }
    unsigned int GetPasswordFlags() const { return m_flags; }
    void SetPasswordFlags(unsigned int flags) { m_flags = flags; }
    destructablestring GetAlternatePasswordContent() const { return m_alternatePassword; }
    void SetAlternatePasswordContent(destructablestring const& password) {
        m_alternatePassword = password;
    }
    CKWDStringMap GetPasswordProperties() const { return m_properties; }
    void SetPasswordProperties(CKWDStringMap const& properties) { m_properties = properties; }
    bool GetPasswordChangeInProcess() const { return m_changeInProcess; }
    void SetPasswordChangeInProcess(bool inProcess) { m_changeInProcess = inProcess; }

    static Stringic const XML_KEY_PASSWORD_CONTENT;            // "Password"
    static Stringic const XML_KEY_PASSWORD_FLAGS;              // "Flags"
    static Stringic const XML_KEY_ALTERNATE_PASSWORD;          // "AlterPassword"
    static Stringic const XML_KEY_PASSWORD_PROPERTIES;         // "PassProps"
    static Stringic const XML_KEY_PASSWORD_CHANGE_IN_PROCESS;  // "PasswordChangeInProcess"

    static Stringic const& LevelNodeName() { return MESSAGE_ELEMENT_TYPE_PASSWORD_RESPONSE; }

protected:
    friend class CKWDElementLevel<CKWDPasswordResponse, CKWDResponseBase>;
    CKWDFields Fields();

private:
    destructablestring m_password;
    unsigned int m_flags = 0;
    destructablestring m_alternatePassword;
    CKWDStringMap m_properties;
    bool m_changeInProcess = false;
};
