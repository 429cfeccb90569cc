#pragma once
// What a file's store (SendFile) and its fetch (ReceiveFile) both hold while
// they run, and the steps they share: the connection block and call
// context, the file key and the Safe key, the record cipher and the file
// digest, the key material and IV. The destructor releases the crypto
// handles and wipes the material and the IV on every path out.
//
// Frames on the data connection are sealed with a clone of the session's
// seal (it shares the session's replay window): a sealed frame the Vault
// never opens, because the transfer broke, then stays off the chain of the
// control connection, whose next request the Vault would refuse otherwise.
//
// Failure: the functions below return -1 with the block's error text set,
// as the transport's calls do.

#include <cstdint>
#include <memory>

#include "Cryptolib/ISymmetricSeal.h"
#include "Cryptolib/vqcrypto_hash.h"
#include "Cryptolib/vqcrypto_sym.h"
#include "MultiPlatClient/CommFraming.h"
#include "MultiPlatClient/Comm_server_block.h"

struct FileTransferCore {
    Comm_server_block* block = nullptr;
    CommCallContext call{};
    vqcrypto_sym_key* key = nullptr;
    vqcrypto_sym_key* safeKey = nullptr;
    vqcrypto_sym_handle* cipher = nullptr;  // encrypts a store, decrypts a fetch
    vqcrypto_hash_handle* digest = nullptr;
    unsigned char material[80] = {};
    unsigned char iv[16] = {};
    unsigned blockSize = 16;
    std::unique_ptr<ISymmetricSeal> dataSeal;  // null on a session without a seal

    FileTransferCore() = default;
    FileTransferCore(FileTransferCore const&) = delete;
    FileTransferCore& operator=(FileTransferCore const&) = delete;
    ~FileTransferCore();
};

// Makes core.dataSeal from the block's seal: 0, or -1 with the 027 text
// (step `step`).
long FileTransferCloneSeal(FileTransferCore& core, int step);
// -1 with `text` as the block's error text.
long FileTransferFail(FileTransferCore& core, char const* text);
// True on an HTTP-wrapped session: the front end's tags go between steps.
inline bool FileTransferIsHttp(Comm_server_block const* block) {
    return block->uiSessionType == COMM_SESSION_HTTP;
}
// Records per window: the low 16 bits of the first transfer count, 15 when 0.
std::int64_t FileTransferWindowSize(Comm_server_block* block);
// Reads the interim status headers waiting on the control connection,
// without waiting for any; each goes to the user interface (and, on an
// HTTP-wrapped session, is answered with "stts"). A header
// that is no status header ends the polling and is kept in the block for the
// exchange, which would otherwise miss the final answer's header.
void FileTransferPollStatus(FileTransferCore& core);
// One raw record of `length` bytes from the data socket (unsealed by `seal`
// when not null).
long FileTransferReceiveRaw(FileTransferCore& core, void* destination, long length,
                            ISymmetricSeal* seal);
// A 4-byte tag of an HTTP front end from the data socket (its content does
// not matter); FileTransferReceiveRaw's result.
long FileTransferReadTag(FileTransferCore& core);
