// Fuzz target of the transport's readers of the Vault's sockets: the input
// is what the Vault sends, played on the far end of a socket pair that is
// the session's control or data connection.
//
// Byte 0: bits 0-2 the reader, bit 3 a session with a seal, bits 4-6 the
// Vault's version (without a seal; a sealed session is a 9.80 one); byte 1
// a parameter of the reader. The rest is a list of frames, each two bytes
// (big-endian: bit 15 "send as it stands", bits 0-14 the length) and its
// bytes; in a sealed session every frame without bit 15 is sealed by the
// Vault's seal of the session key first. After the last frame the Vault
// closes its sending side, so that no reader waits.
//
// Readers: 0 interim and final headers (one after another until one fails),
// 1 frames of unknown length, 2 a file fetch into memory, 3 a block read
// into memory, 4 a stream of chunks, 5-6 one whole service call (request
// out, answer in: headers, body, decompression, conversion and the answers
// handed out; without a seal the server-certificate call, the only one that
// goes out in clear), 7 the logon's data connection (the session
// information, the password key agreement, the session record). Results are not checked: every
// refusal is a code; a crash, a leak, a read past a buffer or a hang is the fault.

#include "Cryptolib/ISymmetricSeal.h"
#include "Cryptolib/SymmetricSealFactory.h"
#include "Cryptolib/vqcpdef.h"
#include "Cryptolib/vqcrypto_init.h"
#include "Cryptolib/vqcrypto_provider.h"
#include "Cryptolib/vqcrypto_rng.h"
#include "Cryptolib/vqcrypto_sym.h"
#include "MultiPlatClient/Bundles.h"
#include "MultiPlatClient/CommConnections.h"
#include "MultiPlatClient/CommFraming.h"
#include "MultiPlatClient/CommMessages.h"
#include "MultiPlatClient/ReceiveFile.h"
#include "MultiPlatClient/TransportHandlerData.h"
#include "MultiPlatClient/UITSLogon.h"
#include "MultiPlatClient/UITSServ.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVaultProtocol.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/VQSVCKeyWords.h"
#include "Owbglbl/TaggedAlloc.h"
#include "Owbglbl/VQTransportRecords.h"

#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

constexpr int kVersions[][2] = {{9, 80}, {7, 0},  {5, 50}, {5, 0},
                                {4, 60}, {2, 50}, {1, 60}, {1, 41}};
constexpr long kSealedServices[] = {24, 215, 100, kServiceWaitForNotification};
// The peer writes everything before the reader starts: well below the
// socket pair's buffer.
constexpr std::size_t kMaxInput = 48 * 1024;

vqcrypto_rng_handle* g_rng = nullptr;
std::string g_folder;

void RemoveFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(g_folder, ignored);
}

// The transfer folder empty again: no input sees another's files.
void EmptyFolder() {
    std::error_code ignored;
    for (auto const& entry : std::filesystem::directory_iterator(g_folder, ignored))
        std::filesystem::remove_all(entry.path(), ignored);
}

// The Vault's side of the stream, every frame as it travels.
Bytes Stream(std::uint8_t const* data, std::size_t size, ISymmetricSeal* seal) {
    Bytes out;
    for (std::size_t at = 0; at + 2 <= size;) {
        unsigned const word = (unsigned{data[at]} << 8) | data[at + 1];
        at += 2;
        std::size_t const length = std::min<std::size_t>(word & 0x7FFF, size - at);
        Bytes const plain(data + at, data + at + length);
        at += length;
        if (seal == nullptr || (word & 0x8000) != 0) {
            out.insert(out.end(), plain.begin(), plain.end());
            continue;
        }
        std::vector<unsigned char> sealed;
        if (seal->SealBuffer(plain, sealed) != 0)
            std::abort();
        out.insert(out.end(), sealed.begin(), sealed.end());
    }
    return out;
}

bool WriteAll(int fd, Bytes const& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        ssize_t const put = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (put <= 0)
            return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

void FreeContent(char*& content, std::int64_t length) {
    if (content == nullptr)
        return;
    OPENSSL_cleanse(content, static_cast<std::size_t>(length));
    void* raw = content;
    TaggedFree(&raw);
    content = nullptr;
}

int TakeChunk(char*, std::int64_t, void*, int* release) {
    *release = 1;
    return 1;
}

void CloseField(int* field) {
    if (*field != 0)
        ::close(*field);
    *field = 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SQZGI18NGlobal settings;
    settings.m_strCodepageName = "UTF-8";
    CQZGI18NString::Init(settings);
    QZVaultProtocol::Init(0);
    VQSVCKeyWordsInit();
    if (vqcrypto_init_ex(0) != VQCRYPTO_OK || vqcpdef_register_all_algs() != VQCRYPTO_OK ||
        vqcrypto_rng_init(VQCRYPTO_RNG_OPENSSL, &g_rng) != VQCRYPTO_OK)
        std::abort();
    SetTransportCryptoProvider(g_rng);
    // Scratch files in a memory file system where there is one: a long run
    // then waits on no disk write-back.
    std::error_code ignored;
    std::string folder = std::filesystem::is_directory("/dev/shm", ignored) ? "/dev/shm" : "/tmp";
    folder += "/VaultFrames_fuzz_XXXXXX";
    if (mkdtemp(folder.data()) == nullptr)
        std::abort();
    g_folder = folder;
    std::atexit(RemoveFolder);
    SetTransferTempFolder(g_folder.c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    if (size < 2 || size > kMaxInput)
        return 0;
    if (g_rng == nullptr)
        LLVMFuzzerInitialize(nullptr, nullptr);
    int const reader = data[0] & 7;
    bool const sealed = (data[0] & 8) != 0;
    int const* version = kVersions[sealed ? 0 : (data[0] >> 4) & 7];
    std::uint8_t const parameter = data[1];

    auto block = std::make_unique<Comm_server_block>();
    ResetCommBlockTransport(block.get());
    block->bOpen = 1;
    block->lRequestTimeout = 5000;
    SetRequestTimeout(5000);
    block->iSocketKeepPeriod = 3600;
    block->tControlExpiry = std::time(nullptr) + 3600;
    block->tDataExpiry = std::time(nullptr) + 3600;
    BinVersionInfoSet(&block->SessionInfo.VaultVersion, version[0], version[1], 0, 0);
    block->SessionInfo.EncInfo.CipherSuiteVersion = 2;
    block->iSymmetricAlgorithm = VQCRYPTO_SYM_AES_256;
    block->lTransferCounts[0] = 3;
    for (int i = 1; i < 5; ++i)
        block->lTransferCounts[i] = 2;
    std::strcpy(block->szSeparator, "\xFD");
    block->UserName.SetAscii("fuzzer", -2);
    block->lUserIndex = sealed ? 5 : -1;
    std::unique_ptr<ISymmetricSeal> vault;
    if (sealed) {
        unsigned char key[80];
        for (int i = 0; i < 80; ++i)
            key[i] = static_cast<unsigned char>(i * 7 + 3);
        if (block->InstallSealFromKey(80, key, g_rng) != 0 || block->GetSeal() == nullptr)
            std::abort();
        VQCRYPTO_STATUS code = 0;
        vault.reset(CreateSymmetricSeal(block->GetSeal()->GetSealType(), VQCRYPTO_SYM_AES_256, 80,
                                        key, g_rng, 2, &code));
        OPENSSL_cleanse(key, sizeof key);
        if (vault == nullptr)
            std::abort();
    }
    Bytes const stream = Stream(data + 2, size - 2, vault.get());

    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        std::abort();
    int const peer = pair[1];
    bool const control = reader <= 1 || reader == 5 || reader == 6;
    (control ? block->iControlSocket : block->iDataSocket) = pair[0];
    CommCallContext context{block.get(), 5, 0};

    if (reader == 5 || reader == 6) {
        // The Vault answers once the request has begun to arrive (an unread
        // byte before the request would make the transport reconnect).
        std::thread vaultSide([peer, &stream] {
            pollfd item{peer, POLLIN, 0};
            if (::poll(&item, 1, 30000) == 1 && (item.revents & POLLIN) != 0)
                WriteAll(peer, stream);
            ::shutdown(peer, SHUT_WR);
            char drain[4096];
            while (::recv(peer, drain, sizeof drain, 0) > 0) {
            }
        });
        long const service = sealed ? kSealedServices[parameter % std::size(kSealedServices)]
                                    : static_cast<long>(kServiceGetServerCertificate);
        UITSServNameOnly(block.get(), nullptr, "FuzzService", service);
        CloseField(&block->iControlSocket);
        CloseField(&block->iDataSocket);
        vaultSide.join();
    } else {
        WriteAll(peer, stream);
        ::shutdown(peer, SHUT_WR);
        // What the reader sends back (a stream's acknowledgements) is read
        // and dropped: a Vault that never reads would fill the socket and
        // make the reader wait out its request time-out.
        std::thread drain([peer] {
            char bytes[4096];
            while (::recv(peer, bytes, sizeof bytes, 0) > 0) {
            }
        });
        long got = 0;
        switch (reader) {
            case 0: {
                PROCESS_HEADER header{};
                for (int i = 0; i < 64 && block->iControlSocket != 0; ++i)
                    if (ReceiveTypedRecord(block->iControlSocket, VQ_TYPE_PROCESS_HEADER,
                                           GetCommBlockVaultVersion(block.get()), 0,
                                           block->GetSeal(), COMM_ERROR_TEXT_SIZE, &header,
                                           block->szErrorText, &got, &context) != 0)
                        break;
                break;
            }
            case 1: {
                long const most = 1 + parameter * 16;
                std::vector<unsigned char> frame(static_cast<std::size_t>(most));
                for (int i = 0; i < 64 && block->iControlSocket != 0; ++i)
                    if (ReceiveTypedRecord(block->iControlSocket, 0, nullptr, -most,
                                           block->GetSeal(), COMM_ERROR_TEXT_SIZE, frame.data(),
                                           block->szErrorText, &got, &context) != 0 ||
                        got > most)
                        break;
                break;
            }
            case 2: {
                FileReceiveParms parms;
                char* content = nullptr;
                std::int64_t length = 0;
                parms.iTargetKind = RECEIVE_TO_MEMORY;
                parms.ppContent = &content;
                parms.plContentLength = &length;
                ReceiveFileCommFunction(block.get(), &parms);
                FreeContent(content, length);
                break;
            }
            case 3: {
                BlockReceiveParms parms;
                char* content = nullptr;
                std::int64_t length = 0;
                parms.iTargetKind = RECEIVE_TO_MEMORY;
                parms.ppContent = &content;
                parms.plContentLength = &length;
                ReceiveBlockCommFunction(block.get(), &parms);
                FreeContent(content, length);
                break;
            }
            case 4: {
                BundleStreamRecord record{nullptr, &TakeChunk, nullptr, 0, nullptr};
                ReceiveStreamCommFunction(block.get(), &record);
                break;
            }
            default: {
                CQZGI18NString user;
                CQZGI18NString password;
                user.SetAscii("fuzzer", -2);
                password.SetAscii("fuzz-password", -2);
                LogonRequestInfo info;
                info.pUserName = &user;
                info.Material.pUserName = &user;
                info.Material.pPassword = &password;
                LogonCallbackRecord callback;
                callback.pInfo = &info;
                LogonCommFunction(block.get(), &callback);
                break;
            }
        }
        CloseField(&block->iControlSocket);
        CloseField(&block->iDataSocket);
        ::shutdown(peer, SHUT_RD);  // the drain ends even if a socket stayed open
        drain.join();
    }
    ::close(peer);
    EmptyFolder();
    SetRequestTimeout(0);
    return 0;
}
