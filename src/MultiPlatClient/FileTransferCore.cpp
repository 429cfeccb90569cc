#include "MultiPlatClient/FileTransferCore.h"

#include "MultiPlatClient/CommMessages.h"

#include <openssl/crypto.h>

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
