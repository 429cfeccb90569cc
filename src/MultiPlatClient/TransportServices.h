#pragma once
// The Vault service calls that live in the transport itself. Every member
// is a row of one table: its service name and number, the keywords it
// builds from its input record, and what reaches the caller's collector.
// The exported calls run their row through the common course: build the
// request, check its separators, send it through UITSServ, hand over the
// answer. This build carries the logon-permission check and the
// replication check; the other members of the transport (access rules,
// notifications, impersonations, backups) join the same table.
//
// The rows run through the service call frame (VQSVCFrame.h).
//
// Results: 0; -1 for a refused or failed request (text in the connection's
// error text); for a member whose request builder may raise, that
// exception's code with its text. Input records belong to the caller; each
// begins with one machine word the calls do not read.

#include "MultiPlatClient/ServiceCallTypes.h"

#include <cstdint>

class CQZGI18NString;

struct VQSVCCanUserLogonInfoNG {
    std::int64_t lSize;
    CQZGI18NString const* pUserName;
    char const* pszClientId;
    char const* pszClientAddress;
    std::int32_t iOptions;
    std::uint16_t usAuthMethod;
};

struct VQSVCWasObjectReplicatedByRequiredDRsInfoNG {
    std::int64_t lSize;
    std::int32_t iObjectType;
    char const* pszSafeName;
    char const* pszFileName;
    UITSOutput* pOutput;  // required
};

int VQSVCCanUserLogon(VQSVCInfoSTC* info, VQSVCCanUserLogonInfoNG* input);
int VQSVCWasObjectReplicatedByRequiredDRs(VQSVCInfoSTC* info,
                                          VQSVCWasObjectReplicatedByRequiredDRsInfoNG* input);
