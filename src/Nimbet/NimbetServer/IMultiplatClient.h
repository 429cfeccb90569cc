#pragma once
// IMultiplatClient: the wire client through which the session transactions
// manager logs a session instance's connection block on to the Vault. The
// manager holds one implementation (CQZSMultiplatClient) and reaches it only
// through this interface, so tests can give it another.

#include "MultiPlatClient/UITSLogon.h"

class IMultiplatClient {
public:
    virtual ~IMultiplatClient() = default;
    // The transport's logon (UITSLogon): 0, or its failure code with the text
    // in the block's error text.
    virtual long Logon(Comm_server_block* block, char const* vaultName, UIContext* context,
                       LogonRequestInfo* info, LogonResult* result, bool keepOtherSessions,
                       char const* clientId) = 0;
};
