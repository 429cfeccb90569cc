#pragma once
// The connection an authentication exchange runs on: a socket of a
// connection block (the logon's or unlock's data connection), spoken through
// the framed exchange at the Vault's version. Lives on the caller's stack
// for one exchange.

#include "MultiPlatClient/CommConnections.h"
#include "Owbui/Authentication/ClientAuth.h"

class CommAuthChannel : public IAuthChannel {
public:
    // `socket` is the block's socket field the exchange runs on.
    CommAuthChannel(Comm_server_block* block, int* socket, CommCallContext* context)
        : m_pBlock(block), m_pSocket(socket), m_pContext(context) {}

    long SendRecord(std::int64_t recordType, void const* host, long length,
                    ISymmetricSeal* seal) override;
    long ReceiveRecord(std::int64_t recordType, void* host, long length,
                       ISymmetricSeal* seal) override;
    long SendRaw(void const* data, long length) override;
    long ReceiveRaw(void* data, long length) override;
    bool GetSettings(AuthSessionSettings* settings) const override;
    bool HasSessionMarker() const override;
    ISymmetricSeal* SessionSeal() const override;
    vqcrypto_rng_handle* Random() const override;

private:
    Comm_server_block* m_pBlock;
    int* m_pSocket;
    CommCallContext* m_pContext;
};
