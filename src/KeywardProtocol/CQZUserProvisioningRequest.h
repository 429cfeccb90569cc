#pragma once
// A user-provisioning request: a request UUID of its own (apart from the
// request base's), a target user name and address, a provisioning account
// query, and the Safe name, file number (held as text) and policy id of a
// machine account.
//
// XML: "UserProvisioningRequest" inside "RequestBase", holding "UUID",
// "TargetUsername", "TargetAddress", "ProvisioningAccountQuery",
// "MachineAccountSafeName", "MachineAccountFileNumber",
// "MachineAccountPolicyId" (all strings). The same names are the attribute
// names ("UUID" is this request's own UUID); others go to the request base.
// Not synchronised.

#include "KeywardProtocol/CKWDRequestBase.h"

class CQZUserProvisioningRequest
    : public CKWDElementLevel<CQZUserProvisioningRequest, CKWDRequestBase> {
public:
    CQZUserProvisioningRequest();
    CQZUserProvisioningRequest(MuscleString requestUuid, MuscleString targetUsername,
                               MuscleString targetAddress, MuscleString accountQuery,
                               MuscleString safeName, MuscleString fileNumber,
                               MuscleString policyId);
    CQZUserProvisioningRequest(CQZUserProvisioningRequest const&) = default;
    CQZUserProvisioningRequest& operator=(CQZUserProvisioningRequest const&) = default;
    ~CQZUserProvisioningRequest() override;

    Stringic GetMessageElementType() const override;
    CKWDRequestBase* Clone() const override { return new CQZUserProvisioningRequest(*this); }

    MuscleString GetRequestUUID() const { return m_requestUuid; }
    void SetRequestUUID(MuscleString uuid) { m_requestUuid = uuid; }
    MuscleString GetTargetUsername() const { return m_targetUsername; }
    void SetTargetUsername(MuscleString name) { m_targetUsername = name; }
    MuscleString GetTargetAddress() const { return m_targetAddress; }
    void SetTargetAddress(MuscleString address) { m_targetAddress = address; }
    MuscleString GetProvisioningAccountQuery() const { return m_accountQuery; }
    void SetProvisioningAccountQuery(MuscleString query) { m_accountQuery = query; }
    MuscleString GetMachineAccountSafeName() const { return m_safeName; }
    void SetMachineAccountSafeName(MuscleString name) { m_safeName = name; }
    // The stored text read as a decimal number (strtol: leading blanks and a
    // sign allowed, reading stops at the first non-digit; 0 for no digits).
    long GetMachineAccountFileNumber() const;
    // Stores the number's "%ld" text.
    void SetMachineAccountFileNumber(long number);
    MuscleString GetMachineAccountPolicyId() const { return m_policyId; }
    void SetMachineAccountPolicyId(MuscleString id) { m_policyId = id; }

    static Stringic const XML_KEY_USER_PROVISIONING_REQUEST;    // "UserProvisioningRequest"
    static Stringic const XML_KEY_REQUEST_UUID;                 // "UUID"
    static Stringic const XML_KEY_TARGET_USERNAME;              // "TargetUsername"
    static Stringic const XML_KEY_TARGET_ADDRESS;               // "TargetAddress"
    static Stringic const XML_KEY_PROVISIONING_ACCOUNT_QUERY;   // "ProvisioningAccountQuery"
    static Stringic const XML_KEY_MACHINE_ACCOUNT_SAFE_NAME;    // "MachineAccountSafeName"
    static Stringic const XML_KEY_MACHINE_ACCOUNT_FILE_NUMBER;  // "MachineAccountFileNumber"
    static Stringic const XML_KEY_MACHINE_ACCOUNT_POLICY_ID;    // "MachineAccountPolicyId"

    static Stringic const& LevelNodeName() { return XML_KEY_USER_PROVISIONING_REQUEST; }
    static constexpr char kSourceUnit[] = "QZUserProvisioningRequest";

protected:
    friend class CKWDElementLevel<CQZUserProvisioningRequest, CKWDRequestBase>;
    CKWDFields Fields();

private:
    MuscleString m_requestUuid;
    MuscleString m_targetUsername;
    MuscleString m_targetAddress;
    MuscleString m_accountQuery;
    MuscleString m_safeName;
    MuscleString m_fileNumber;
    MuscleString m_policyId;
};
