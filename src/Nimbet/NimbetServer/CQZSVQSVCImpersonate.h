#pragma once
// CQZSVQSVCImpersonate: a logon of the manager's session instance made over
// the connection of another, logged-on instance (the impersonator, the
// instance's parent). The call runs over the impersonator's connection
// block; the wire function sets up the instance's own block (the new block)
// with the new Vault session.
//
//   impersonator-session constructor  full impersonation
//       ("FullImpersonateServ", kind 6: the impersonator's seal vouches for
//       the user);
//   credentials constructor           logon as the user with the user's own
//       credentials ("FullImpersonateVQAuthServ"): RADIUS (7), automatic A
//       (10), automatic B (11), the authentication text (8) or the password
//       (1), chosen in that order from the flags;
//   ticket constructor                partial impersonation
//       ("PartImpersonateServ") with a 16-byte impersonation ticket.
//
// ProcessOutput reads the answer into the caller's SQZGLogonInfo: the logon
// record (24), with TimeDiff the clock difference the wire function measured
// (0 for a partial impersonation), and for the partial impersonation the
// symmetric key of its session record (45); a 45 in the answer of a full
// impersonation is passed over. An answer without a 24 leaves the result as
// it was.
//
// The executor (CQZSVQSVC::Run) tells these calls apart by
// GetImpersonatorServerBlock: it takes the impersonator's pooled
// connections, skips the instance's own logon check and, after a recovery
// that logged the impersonator on again, repeats the call once, refreshing
// the impersonator's seal first (RefreshImpersonatorSeal).
//
// Secrets: the passwords, the RADIUS state, the ticket and the seals stay
// the caller's or are held in wiped types; none is logged, none is copied
// into a record that outlives the call. Everything the constructors are
// given must outlive the object.
//
// Ownership, threads and failures: as CQZSVQSVC.

#include "MultiPlatClient/TransportServices.h"
#include "MultiPlatClient/UITSLogon.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGDestructableBuffer.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/destructablestring.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NDestructibleString.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Nimbet/NimbetServer/CQZSVQSVCwithServerReply.h"

class CQZSCommServerBlock;
struct SQZGLogonInfo;

// The RADIUS exchange's challenge callback of the server half's logons: the
// challenge goes to the thread's callback table, whose slot keeps it in the
// thread's buffer for the logon and ends the exchange.
int QZSAskThreadRadiusCallback(void* context, RADIUS_CHALLENGE const* challenge,
                               RADIUS_RESPONSE* response);

class CQZSVQSVCImpersonate : public CQZSVQSVCwithServerReply {
public:
    // The credentials of a logon as the user (the flags as the caller gave
    // them; RADIUS wins over automatic A, then B, then the text).
    struct Credentials {
        CQZGI18NDestructibleString const* pPassword = nullptr;
        CQZGI18NDestructibleString const* pNewPassword = nullptr;  // empty: no change
        bool bRadius = false;
        bool bText = false;
        bool bAutoA = false;
        bool bAutoB = false;
    };

    // Full impersonation.
    CQZSVQSVCImpersonate(IQZSServiceCallContext* manager, CQZSCommServerBlock& impersonator,
                         MuscleString const& clientId, CQZGI18NString const* userName,
                         Comm_server_block* newBlock, bool disconnectUser, SQZGLogonInfo* result,
                         MuscleString const& clientAddress, CQZGI18NString const* domainName);
    // Partial impersonation; `ticket` holds 16 bytes.
    CQZSVQSVCImpersonate(IQZSServiceCallContext* manager, CQZSCommServerBlock& impersonator,
                         CQZGI18NString const* userName, CQZGDestructableBuffer const& ticket,
                         Comm_server_block* newBlock, SQZGLogonInfo* result);
    // Logon as the user with the user's credentials.
    CQZSVQSVCImpersonate(IQZSServiceCallContext* manager, CQZSCommServerBlock& impersonator,
                         MuscleString const& clientId, CQZGI18NString const* userName,
                         Credentials const& credentials, Comm_server_block* newBlock,
                         bool disconnectUser, SQZGLogonInfo* result,
                         MuscleString const& clientAddress);
    ~CQZSVQSVCImpersonate() override;

    long ProcessOutput() override;
    CQZSCommServerBlock* GetImpersonatorServerBlock() const override { return &m_Impersonator; }
    // The impersonator connection's current seal into the kind-6 data.
    void RefreshImpersonatorSeal() override;

    // The method the logon authenticates with (0 for the partial one).
    long GetMethod() const { return m_AuthInfo.lMethod; }
    bool IsPartial() const { return m_bPartial; }

private:
    void BindCommon(CQZSCommServerBlock& impersonator, CQZGI18NString const* userName,
                    SQZGLogonInfo* result);
    void FillFullRecord(CQZGI18NString const* userName, Comm_server_block* newBlock,
                        bool disconnectUser);

    CQZSCommServerBlock& m_Impersonator;
    VQSVCFullImpersonateExInfoNG m_FullInput{};
    VQSVCPartImpersonateInfoNG m_PartInput{};
    LogonRequestInfo m_AuthInfo;  // the authentication block
    CQZGI18NString m_UserName;    // the user-name copy of the kind data
    destructablestring m_ClientId;
    destructablestring m_ClientAddress;
    destructablestring m_NarrowUser;
    destructablestring m_NarrowPassword;  // a secret (RADIUS)
    destructablestring m_RadiusState;     // a secret
    SQZGLogonInfo* m_pResult = nullptr;   // not owned
    bool m_bPartial = false;
};
