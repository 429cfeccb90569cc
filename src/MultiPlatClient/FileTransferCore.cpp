#include "MultiPlatClient/FileTransferCore.h"

#include "MultiPlatClient/CommMessages.h"
#include "MultiPlatClient/TransportHandlerData.h"
#include "MultiPlatClient/UICallbacks.h"

#include <openssl/crypto.h>
#include <poll.h>

FileTransferCore::~FileTransferCore() {
    if (cipher != nullptr)
        vqcrypto_sym_destroy_handle(&cipher);
    if (key != nullptr)
        vqcrypto_sym_destroy_key(&key);
    if (safeKey != nullptr)
        vqcrypto_sym_destroy_key(&safeKey);
    if (digest != nullptr)
        vqcrypto_hash_shutdown(&digest);
    OPENSSL_cleanse(material, sizeof material);
    OPENSSL_cleanse(iv, sizeof iv);
}

long FileTransferCloneSeal(FileTransferCore& core, int step) {
    ISymmetricSeal* const session = core.block->GetSeal();
    if (session == nullptr)
        return 0;
    VQCRYPTO_STATUS code = 0;
    core.dataSeal.reset(session->Clone(&code));
    if (core.dataSeal != nullptr)
        return 0;
    SetCommErrorText(core.block, kOWBCM027S, static_cast<int>(code), step);
    return -1;
}

long FileTransferFail(FileTransferCore& core, char const* text) {
    SetCommErrorText(core.block, "%s", text);
    return -1;
}

std::int64_t FileTransferWindowSize(Comm_server_block* block) {
    std::int64_t const window = block->lTransferCounts[0] & 0xFFFF;
    return window > 0 ? window : 15;
}

long FileTransferReceiveRaw(FileTransferCore& core, void* destination, long length,
                            ISymmetricSeal* seal) {
    constexpr long kTypeRaw = 0;
    long produced = 0;
    return ReceiveTypedRecord(core.block->iDataSocket, kTypeRaw, nullptr, length, seal,
                              COMM_ERROR_TEXT_SIZE, destination, core.block->szErrorText, &produced,
                              &core.call);
}

long FileTransferReadTag(FileTransferCore& core) {
    unsigned char tag[4];
    return FileTransferReceiveRaw(core, tag, sizeof tag, nullptr);
}

void FileTransferPollStatus(FileTransferCore& core) {
    Comm_server_block* block = core.block;
    if (block->iControlSocket == 0 || block->bPendingHeader != 0)
        return;
    if (FileTransferIsHttp(block))
        SkipHttpContinue(block->iControlSocket, 0);
    pollfd item{block->iControlSocket, POLLIN, 0};
    while (::poll(&item, 1, 0) > 0 && (item.revents & POLLIN) != 0) {
        PROCESS_HEADER header{};
        long produced = 0;
        if (ReceiveTypedRecord(block->iControlSocket, VQ_TYPE_PROCESS_HEADER,
                               GetCommBlockVaultVersion(block), 0, block->GetSeal(),
                               COMM_ERROR_TEXT_SIZE, &header, block->szErrorText, &produced,
                               &core.call) != 0)
            return;
        if (header.Operation != VQ_OPERATION_STATUS) {
            block->PendingHeader = header;
            block->bPendingHeader = 1;
            return;
        }
        block->lTransactionId = header.SessionWord;
        SetTransStatusCode(header.TransferWord);
        UIUpdateTransStatus(static_cast<long>(header.TransferWord), block, nullptr);
        SendHttpTag(&block->iControlSocket, "stts", &core.call);
    }
}
