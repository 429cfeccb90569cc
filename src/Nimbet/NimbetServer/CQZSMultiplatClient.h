#pragma once
// CQZSMultiplatClient: the transport's logon behind IMultiplatClient; it
// passes every argument on unchanged and returns the transport's result
// unchanged. No state; any thread (one logon per block at a time, as the
// transport requires).

#include "Nimbet/NimbetServer/IMultiplatClient.h"

class CQZSMultiplatClient : public IMultiplatClient {
public:
    long Logon(Comm_server_block* block, char const* vaultName, UIContext* context,
               LogonRequestInfo* info, LogonResult* result, bool keepOtherSessions,
               char const* clientId) override;
};
