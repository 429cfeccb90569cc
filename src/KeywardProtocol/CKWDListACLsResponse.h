#pragma once
// The command-execution service's answer to a list-ACLs request: the Vault
// user, the privileged account, the command ACLs that apply and the default
// restrictions.
//
// XML: "ListACLsResponse" inside "ResponseBase", holding "VaultUser",
// "PrivilegedAccount", "CommandACLs" (one "CommandACL" each) and
// "DefaultRestictions" (spelt so on the wire; names compare with case).
// Attributes "VaultUser" and "PrivilegedAccount"; the ACLs and restrictions
// are not reachable by name.
//
// The response and its copies share their ACL objects (CKWDCommandACL.h).
// Failure: 005E for an ACL without type or command (ACLs read before it
// stay). Not synchronised.

#include "KeywardProtocol/CKWDResponseBase.h"

class CKWDListACLsResponse : public CKWDElementLevel<CKWDListACLsResponse, CKWDResponseBase> {
public:
    CKWDListACLsResponse();
    CKWDListACLsResponse(unsigned int responseId, MuscleString const& vaultUser,
                         MuscleString const& privilegedAccount, CKWDCommandACLList acls,
                         CKWDCaseSensitiveMap defaultRestrictions);
    ~CKWDListACLsResponse() override;

    Stringic GetMessageElementType() const override;
    CKWDResponseBase* Clone() const override { return new CKWDListACLsResponse(*this); }

    MuscleString GetVaultUser() const { return m_vaultUser; }
    void SetVaultUser(MuscleString user) { m_vaultUser = user; }
    MuscleString GetPrivilegedAccount() const { return m_privilegedAccount; }
    void SetPrivilegedAccount(MuscleString account) { m_privilegedAccount = account; }
    CKWDCommandACLList GetACLs() const { return m_acls; }
    void SetACLs(CKWDCommandACLList acls) { m_acls = std::move(acls); }
    CKWDCaseSensitiveMap GetDefaultRestrictions() const { return m_defaultRestrictions; }
    void SetDefaultRestrictions(CKWDCaseSensitiveMap restrictions) {
        m_defaultRestrictions = std::move(restrictions);
    }

    // The su front end's listing of the answer; `command` is the command the
    // user asked about (empty: all of them). Control characters of the texts
    // (which come from the service) are shown as '?', so that no escape
    // sequence reaches the user's terminal.
    std::string FormatForDisplay(MuscleString const& command) const;

    static Stringic const XML_KEY_LIST_ACLS_RESPONSE;  // "ListACLsResponse"
    static Stringic const XML_KEY_VAULT_USER;          // "VaultUser"
    static Stringic const XML_KEY_PRIVILEGED_ACCOUNT;  // "PrivilegedAccount"
    static Stringic const XML_KEY_RESTRICTIONS;        // "DefaultRestictions"
    static Stringic const XML_KEY_COMMAND_ACLS;        // "CommandACLs"
    static Stringic const XML_KEY_COMMAND_ACL;         // "CommandACL"

    static Stringic const& LevelNodeName() { return XML_KEY_LIST_ACLS_RESPONSE; }
    static constexpr char kSourceUnit[] = "KWDListACLsResponse";

protected:
    friend class CKWDElementLevel<CKWDListACLsResponse, CKWDResponseBase>;
    CKWDFields Fields();

private:
    MuscleString m_vaultUser;
    MuscleString m_privilegedAccount;
    CKWDCommandACLList m_acls;
    CKWDCaseSensitiveMap m_defaultRestrictions;
};
