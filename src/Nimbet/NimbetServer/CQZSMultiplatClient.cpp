#include "Nimbet/NimbetServer/CQZSMultiplatClient.h"

long CQZSMultiplatClient::Logon(Comm_server_block* block, char const* vaultName, UIContext* context,
                                LogonRequestInfo* info, LogonResult* result, bool keepOtherSessions,
                                char const* clientId) {
    return UITSLogon(block, vaultName, context, info, result, keepOtherSessions, clientId);
}
