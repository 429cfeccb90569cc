#pragma once
// The answers to the PAM/NSS requests: the plain response (a response code
// only), the details of a user (the seven passwd fields), the details of a
// group (id, name, members joined by ':') and a list of group ids (joined by
// ','). No program of the system fills or reads them; the factory makes them
// by type name.
//
// XML: "PamNssResponse" inside "ResponseBase", holding "ResponseCode"
// (signed) and the class's keys in the order of its table. The response
// type (0 plain, 2 user details, 3 group details, 4 group list) is a local
// tag, never written: the factory restores it from the element type. Keys
// spell the ids "Uid" and "Gid". Attribute names are the key names; others
// go to the response base.
//
// Secret: the user-details password is held in a wiping string and masked in
// every message trace ("PamNssResponsePassword"). Not synchronised.

#include "KeywardProtocol/CKWDResponseBase.h"

class CQZPamNssResponse : public CKWDElementLevel<CQZPamNssResponse, CKWDResponseBase> {
public:
    enum EPamNssResponseType : int {
        PAMNSS_RESPONSE_TYPE_PLAIN = 0,
        PAMNSS_RESPONSE_TYPE_USER_DETAILS = 2,
        PAMNSS_RESPONSE_TYPE_GROUP_DETAILS = 3,
        PAMNSS_RESPONSE_TYPE_GROUP_LIST = 4,
    };

    explicit CQZPamNssResponse(EPamNssResponseType type = PAMNSS_RESPONSE_TYPE_PLAIN);
    explicit CQZPamNssResponse(unsigned int responseId);
    ~CQZPamNssResponse() override;

    Stringic GetMessageElementType() const override;
    CKWDResponseBase* Clone() const override { return new CQZPamNssResponse(*this); }

    int GetResponseCode() const { return m_responseCode; }
    void SetResponseCode(int code) { m_responseCode = code; }
    EPamNssResponseType GetPamNssResponseType() const { return m_responseType; }

    static Stringic const XML_KEY_PAMNSS_RESPONSE;  // "PamNssResponse"
    static Stringic const XML_KEY_RESPONSE_CODE;    // "ResponseCode"

    static Stringic const& LevelNodeName() { return XML_KEY_PAMNSS_RESPONSE; }
    static constexpr char kSourceUnit[] = "QZPamNssResponse";

protected:
    CQZPamNssResponse(unsigned int responseId, EPamNssResponseType type);

    friend class CKWDElementLevel<CQZPamNssResponse, CKWDResponseBase>;
    // The response code, then the class's own rows.
    CKWDFields Fields();
    virtual CKWDFields InternalFields() { return {}; }

private:
    int m_responseCode = 0;
    EPamNssResponseType m_responseType;
};

class CQZPamNssResponseUserDetails : public CQZPamNssResponse {
public:
    explicit CQZPamNssResponseUserDetails(unsigned int responseId = 0);

    Stringic GetMessageElementType() const override;
    CKWDResponseBase* Clone() const override { return new CQZPamNssResponseUserDetails(*this); }

    MuscleString GetUserName() const { return m_userName; }
    void SetUserName(MuscleString const& name) { m_userName = name; }
    destructablestring GetPassword() const { return m_password; }
    void SetPassword(destructablestring const& password) { m_password = password; }
    unsigned int GetUid() const { return m_uid; }
    void SetUid(unsigned int uid) { m_uid = uid; }
    unsigned int GetGid() const { return m_gid; }
    void SetGid(unsigned int gid) { m_gid = gid; }
    MuscleString GetGcos() const { return m_gcos; }
    void SetGcos(MuscleString const& gcos) { m_gcos = gcos; }
    MuscleString GetDir() const { return m_dir; }
    void SetDir(MuscleString const& dir) { m_dir = dir; }
    MuscleString GetShell() const { return m_shell; }
    void SetShell(MuscleString const& shell) { m_shell = shell; }

    static Stringic const XML_KEY_USER_NAME;  // "PamNssResponseUserName"
    static Stringic const XML_KEY_PASSWORD;   // "PamNssResponsePassword"
    static Stringic const XML_KEY_UID;        // "PamNssResponseUid"
    static Stringic const XML_KEY_GID;        // "PamNssResponseGid"
    static Stringic const XML_KEY_GCOS;       // "PamNssResponseGcos"
    static Stringic const XML_KEY_DIR;        // "PamNssResponseDir"
    static Stringic const XML_KEY_SHELL;      // "PamNssResponseShell"

protected:
    CKWDFields InternalFields() override;

private:
    MuscleString m_userName;
    destructablestring m_password;
    unsigned int m_uid = 0;
    unsigned int m_gid = 0;
    MuscleString m_gcos;
    MuscleString m_dir;
    MuscleString m_shell;
};

class CQZPamNssResponseGroupDetails : public CQZPamNssResponse {
public:
    explicit CQZPamNssResponseGroupDetails(unsigned int responseId = 0);

    Stringic GetMessageElementType() const override;
    CKWDResponseBase* Clone() const override { return new CQZPamNssResponseGroupDetails(*this); }

    MuscleString GetGroupName() const { return m_groupName; }
    void SetGroupName(MuscleString const& name) { m_groupName = name; }
    MuscleString GetGroupMembers() const { return m_members; }
    void SetGroupMembers(MuscleString const& members) { m_members = members; }
    unsigned int GetGid() const { return m_gid; }
    void SetGid(unsigned int gid) { m_gid = gid; }

    static constexpr char GROUP_MEMBERS_DELIMITER = ':';
    static Stringic const XML_KEY_GID;            // "PamNssResponseGid"
    static Stringic const XML_KEY_GROUP_NAME;     // "PamNssResponseGroupName"
    static Stringic const XML_KEY_GROUP_MEMBERS;  // "PamNssResponseGroupMembers"

protected:
    CKWDFields InternalFields() override;

private:
    unsigned int m_gid = 0;
    MuscleString m_groupName;
    MuscleString m_members;
};

class CQZPamNssResponseGroupList : public CQZPamNssResponse {
public:
    explicit CQZPamNssResponseGroupList(unsigned int responseId = 0);

    Stringic GetMessageElementType() const override;
    CKWDResponseBase* Clone() const override { return new CQZPamNssResponseGroupList(*this); }

    MuscleString GetGidList() const { return m_gidList; }
    // Appends the id (decimal, after a ',' unless the list is empty); an id
    // added twice is listed twice.
    void AddGid(unsigned int gid);

    static Stringic const XML_KEY_GID_LIST;  // "PamNssResponseGidList"

protected:
    CKWDFields InternalFields() override;

private:
    MuscleString m_gidList;
};
