#pragma once
// The requests an account look-up and authentication module may put to the
// daemon: authenticate a user with a password, check an account, open a
// session, fetch a user entry or a group entry. No program of the system
// sends or answers them; they are made by type name through the factory.
//
// XML: "PamNssRequest" inside "RequestBase", holding "PamNssRequestType"
// (signed; no class gives it a value) and the class's keys in the order of
// its table. Keys spell the ids "UID" and "GID". Attribute names are the key
// names; others go to the request base.
//
// Secret: the authentication request's password is held in a wiping string
// and masked in every message trace ("PamNssRequestPassword").
// Not synchronised.

#include "KeywardProtocol/CKWDRequestBase.h"

class CQZPamNssRequest : public CKWDElementLevel<CQZPamNssRequest, CKWDRequestBase> {
public:
    enum EPamNssRequestType : int { PAMNSS_REQUEST_TYPE_NONE = 0 };

    ~CQZPamNssRequest() override;
    Stringic GetMessageElementType() const override;

    EPamNssRequestType GetPamNssRequestType() const {
        return static_cast<EPamNssRequestType>(m_requestType);
    }
    void SetPamNssRequestType(EPamNssRequestType type) { m_requestType = type; }

    static Stringic const XML_KEY_PAMNSS_REQUEST;       // "PamNssRequest"
    static Stringic const XML_KEY_PAMNSS_REQUEST_TYPE;  // "PamNssRequestType"

    static Stringic const& LevelNodeName() { return XML_KEY_PAMNSS_REQUEST; }
    static constexpr char kSourceUnit[] = "QZPamNssRequest";

protected:
    CQZPamNssRequest() = default;
    CQZPamNssRequest(CQZPamNssRequest const&) = default;
    CQZPamNssRequest& operator=(CQZPamNssRequest const&) = default;

    friend class CKWDElementLevel<CQZPamNssRequest, CKWDRequestBase>;
    // The request type, then the class's own rows.
    CKWDFields Fields();
    virtual CKWDFields InternalFields() = 0;

private:
    int m_requestType = PAMNSS_REQUEST_TYPE_NONE;
};

// The requests that name a user.
class CQZPamNssUserRequest : public CQZPamNssRequest {
public:
    MuscleString GetUserName() const { return m_userName; }
    void SetUserName(MuscleString const& name) { m_userName = name; }

    static Stringic const XML_KEY_USERNAME;  // "PamNssRequestUserName"

protected:
    CKWDFields InternalFields() override { return {CKWDField(XML_KEY_USERNAME, &m_userName)}; }

private:
    MuscleString m_userName;
};

class CQZPamNssRequestUserAuth : public CQZPamNssUserRequest {
public:
    Stringic GetMessageElementType() const override;
    CKWDRequestBase* Clone() const override { return new CQZPamNssRequestUserAuth(*this); }

    destructablestring GetPassword() const { return m_password; }
    void SetPassword(destructablestring const& password) { m_password = password; }

    static Stringic const XML_KEY_PASSWORD;  // "PamNssRequestPassword"

protected:
    CKWDFields InternalFields() override;

private:
    destructablestring m_password;
};

class CQZPamNssRequestUserAccount : public CQZPamNssUserRequest {
public:
    Stringic GetMessageElementType() const override;
    CKWDRequestBase* Clone() const override { return new CQZPamNssRequestUserAccount(*this); }
};

class CQZPamNssRequestUserOpenSession : public CQZPamNssUserRequest {
public:
    Stringic GetMessageElementType() const override;
    CKWDRequestBase* Clone() const override { return new CQZPamNssRequestUserOpenSession(*this); }
};

class CQZPamNssRequestUserDetails : public CQZPamNssUserRequest {
public:
    Stringic GetMessageElementType() const override;
    CKWDRequestBase* Clone() const override { return new CQZPamNssRequestUserDetails(*this); }

    unsigned int GetUID() const { return m_uid; }
    void SetUID(unsigned int uid) { m_uid = uid; }

    static Stringic const XML_KEY_UID;  // "PamNssRequestUID"

protected:
    CKWDFields InternalFields() override;

private:
    unsigned int m_uid = 0;
};

class CQZPamNssRequestGroupDetails : public CQZPamNssRequest {
public:
    Stringic GetMessageElementType() const override;
    CKWDRequestBase* Clone() const override { return new CQZPamNssRequestGroupDetails(*this); }

    unsigned int GetGID() const { return m_gid; }
    void SetGID(unsigned int gid) { m_gid = gid; }
    MuscleString GetGroupName() const { return m_groupName; }
    void SetGroupName(MuscleString const& name) { m_groupName = name; }

    static Stringic const XML_KEY_GID;        // "PamNssRequestGID"
    static Stringic const XML_KEY_GROUPNAME;  // "PamNssRequestGroupName"

protected:
    CKWDFields InternalFields() override;

private:
    unsigned int m_gid = 0;
    MuscleString m_groupName;
};
