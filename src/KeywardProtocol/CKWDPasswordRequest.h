#pragma once
// The request by which an application asks the daemon for a password: the
// password query naming the object, its type and format, the properties to
// return with the password, a lock time, a reason, and whether the request
// is to fail while the password is being changed.
//
// XML: "PasswordRequest" inside "RequestBase", holding "RequiredProps" (one
// "Prop" per property), "QueryType", "Query", "LockTime", "Reason",
// "QueryFormat", "FailRequestOnPasswordChange". Attribute names are the key
// names; "QueryFormat" also takes "exact" (1) and "regexp" (2) in any case.
//
// ParsePasswordQuery owns the query grammar: key=value pairs separated by
// ";", a ";" preceded by a backslash belonging to the value. Failures: 503E
// for a query ending in an unescaped ";", 502E for an empty pair, a pair
// without key or "=", a lone pair with an empty value and a key given twice
// (keys compare without regard to case). Not synchronised.

#include "KeywardProtocol/CKWDRequestBase.h"

class CKWDPasswordRequest : public CKWDElementLevel<CKWDPasswordRequest, CKWDRequestBase> {
public:
    enum EPasswordQueryType : int { PASSWORD_QUERY_TYPE_QUERY = 1 };
    enum EPasswordQueryFormat : int {
        PASSWORD_QUERY_FORMAT_EXACT_VALUE = 1,
        PASSWORD_QUERY_FORMAT_REGEXP_VALUE = 2,
    };

    CKWDPasswordRequest();
    CKWDPasswordRequest(CKWDMapList descriptors, CKWDStringList requiredProperties,
                        EPasswordQueryType queryType, Stringic query, int lockTimeSec,
                        Stringic reason, EPasswordQueryFormat queryFormat,
                        bool failOnPasswordChange);
    CKWDPasswordRequest(CKWDPasswordRequest const&) = default;
    CKWDPasswordRequest& operator=(CKWDPasswordRequest const&) = default;
    ~CKWDPasswordRequest() override;

    Stringic GetMessageElementType() const override;
    CKWDRequestBase* Clone() const override { return new CKWDPasswordRequest(*this); }
    // Whether the daemon is to bypass its password cache: never for this form.
    virtual bool IsCacheBypass() const { return false; }

    void SetAttribute(Stringic const& name, MuscleString const& value) override;

    CKWDStringList GetListRequiredPasswordProperties() const { return m_requiredProperties; }
    void SetListRequiredPasswordProperties(CKWDStringList const& list) {
        m_requiredProperties = list;
    }
    EPasswordQueryType GetPasswordQueryType() const {
        return static_cast<EPasswordQueryType>(m_queryType);
    }
    void SetPasswordQueryType(EPasswordQueryType type) { m_queryType = type; }
    Stringic const& GetPasswordQuery() const { return m_query; }
    void SetPasswordQuery(Stringic const& query) { m_query = query; }
    int GetPasswordLockTimeSec() const { return m_lockTimeSec; }
    void SetPasswordLockTimeSec(int seconds) { m_lockTimeSec = seconds; }
    Stringic GetRequestReason() const { return m_reason; }
    void SetRequestReason(Stringic const& reason) { m_reason = reason; }
    EPasswordQueryFormat GetPasswordQueryFormat() const {
        return static_cast<EPasswordQueryFormat>(m_queryFormat);
    }
    void SetPasswordQueryFormat(EPasswordQueryFormat format) { m_queryFormat = format; }
    bool GetFailRequestOnPasswordChange() const { return m_failOnPasswordChange; }
    void SetFailRequestOnPasswordChange(bool fail) { m_failOnPasswordChange = fail; }

    static CKWDStringMap ParsePasswordQuery(Stringic const& query);

    static Stringic const XML_KEY_PASSWORD_REQUEST;                 // "PasswordRequest"
    static Stringic const XML_KEY_REQUIRED_PASSWORD_PROPERTIES;     // "RequiredProps"
    static Stringic const XML_KEY_REQUIRED_PASSWORD_PROPERTY;       // "Prop"
    static Stringic const XML_KEY_PASSWORD_QUERY_TYPE;              // "QueryType"
    static Stringic const XML_KEY_PASSWORD_QUERY;                   // "Query"
    static Stringic const XML_KEY_PASSWORD_LOCK_TIME;               // "LockTime"
    static Stringic const XML_KEY_REQUEST_REASON;                   // "Reason"
    static Stringic const XML_KEY_FAIL_REQUEST_ON_PASSWORD_CHANGE;  // "FailRequestOnPasswordChange"
    static Stringic const XML_KEY_PASSWORD_QUERY_FORMAT;            // "QueryFormat"
    static Stringic const PASSWORD_QUERY_FORMAT_EXACT;              // "exact"
    static Stringic const PASSWORD_QUERY_FORMAT_REGEXP;             // "regexp"
    static Stringic const PASSWORD_QUERY_SEPERATOR;                 // ";"
    static Stringic const PASSWORD_QUERY_ASSIGNMENT;                // "="
    static Stringic const PASSWORD_QUERY_SAFE_NAME;                 // "Safe"
    static Stringic const PASSWORD_QUERY_FOLDER_NAME;               // "Folder"
    static Stringic const PASSWORD_QUERY_OBJECT_NAME;               // "Object"

    static Stringic const& LevelNodeName() { return XML_KEY_PASSWORD_REQUEST; }

protected:
    friend class CKWDElementLevel<CKWDPasswordRequest, CKWDRequestBase>;
    CKWDFields Fields();

private:
    CKWDStringList m_requiredProperties;
    int m_queryType = PASSWORD_QUERY_TYPE_QUERY;
    Stringic m_query;
    int m_lockTimeSec = 0;
    Stringic m_reason;
    int m_queryFormat = PASSWORD_QUERY_FORMAT_EXACT_VALUE;
    bool m_failOnPasswordChange = false;
};
