/*
 * Starts the process state the transport needs and gives its tests the pieces to drive it: hex
 * vectors, socket helpers, a prepared block, a password logon and file fetches. A static
 * registration makes googletest run the start-up before the first test and the matching shutdown
 * after the last one. MakePeerSeal depends on the random handle installed there, so call it from a
 * running test, not from a static initializer. For a fetch, ReceiveToMemory ties the transfer
 * record to the caller's variables, FetchInput builds the request around that record, and the
 * caller frees the received content.
 */
#include "TransportTestSupport.h"

#include "Cryptolib/SymmetricSealFactory.h"
#include "Cryptolib/vqcpdef.h"
#include "Cryptolib/vqcrypto_init.h"
#include "Cryptolib/vqcrypto_provider.h"
#include "Cryptolib/vqcrypto_rng.h"
#include "MultiPlatClient/CommMessages.h"
#include "MultiPlatClient/Comm_server_block.h"
#include "MultiPlatClient/ReceiveFile.h"
#include "MultiPlatClient/TransportHandlerData.h"
#include "MultiPlatClient/UITSLogon.h"
#include "MultiPlatClient/UITSServ.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVaultProtocol.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/VQSVCKeyWords.h"
#include "Owbglbl/TaggedAlloc.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// The process start every test of the transport runs under.
class TransportEnvironment : public ::testing::Environment {
public:
    // A failed ASSERT returns from SetUp, so the transport gets the random handle only after the
    // library, its algorithms and the generator have all started.
    void SetUp() override {
        SQZGI18NGlobal settings;
        settings.m_strCodepageName = "UTF-8";
        CQZGI18NString::Init(settings);
        QZVaultProtocol::Init(0);
        VQSVCKeyWordsInit();
        ASSERT_EQ(vqcrypto_init_ex(0), VQCRYPTO_OK);
        ASSERT_EQ(vqcpdef_register_all_algs(), VQCRYPTO_OK);
        ASSERT_EQ(vqcrypto_rng_init(VQCRYPTO_RNG_OPENSSL, &m_rng), VQCRYPTO_OK);
        SetTransportCryptoProvider(m_rng);
    }
    // The reverse of SetUp: the transport lets go of the handle before it is shut down, so it is
    // not left holding a dead pointer.
    void TearDown() override {
        SetTransportCryptoProvider(nullptr);
        vqcrypto_rng_shutdown(&m_rng);
    }

private:
    vqcrypto_rng_handle* m_rng = nullptr;
};

::testing::Environment* const g_Environment =
    ::testing::AddGlobalTestEnvironment(new TransportEnvironment);

}  // namespace

Bytes FromHex(std::string const& hex) {
    Bytes out;
    // The pending high digit of a pair, or -1 between pairs. For "4f", 4 is held first, then 4 *
    // 16 + 15 = 79 is stored. Blanks may even fall inside a pair.
    int high = -1;
    for (char c : hex) {
        // The cast matters: isspace is undefined for a negative char value.
        if (std::isspace(static_cast<unsigned char>(c)))
            continue;
        int const value = std::isdigit(static_cast<unsigned char>(c))
                              ? c - '0'
                              : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
        if (high < 0) {
            high = value;
        } else {
            out.push_back(static_cast<unsigned char>(high * 16 + value));
            high = -1;
        }
    }
    return out;
}

std::string ToHex(unsigned char const* data, std::size_t length) {
    static char const digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < length; ++i) {
        // High half first: 0xaf gives digits[10] and digits[15], "af".
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 15]);
    }
    return out;
}

std::string DataFile(std::string const& name) {
    return std::string(KEYWARD_TEST_DATA_DIR) + "/" + name;
}

// Returns the value on the first line whose whole first field equals the name. A missing file or
// name marks the test as failed but lets it run on with an empty value.
Bytes VectorValue(std::string const& file, std::string const& name) {
    std::ifstream in(DataFile(file));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string key, hex;
        // Extraction stops at a blank, so the hex value must be one unbroken word; anything after
        // it on the line is ignored.
        fields >> key >> hex;
        if (key == name)
            return FromHex(hex);
    }
    ADD_FAILURE() << "no value " << name << " in " << file;
    return {};
}

Bytes ReadExactly(int fd, std::size_t n) {
    Bytes out(n);
    std::size_t got = 0;
    while (got < n) {
        pollfd item{fd, POLLIN, 0};
        // The 10 seconds apply to each wait, not to the whole read, so a peer sending in small
        // pieces can take longer in total.
        if (::poll(&item, 1, 10000) <= 0)
            return {};
        ssize_t const r = ::recv(fd, out.data() + got, n - got, 0);
        if (r <= 0)
            return {};
        got += static_cast<std::size_t>(r);
    }
    return out;
}

bool WriteAll(int fd, void const* data, std::size_t n) {
    auto const* bytes = static_cast<unsigned char const*>(data);
    std::size_t done = 0;
    while (done < n) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE
        // could end the whole test process. The loop is needed because send may take only part of
        // the data.
        ssize_t const w = ::send(fd, bytes + done, n - done, MSG_NOSIGNAL);
        if (w <= 0)
            return false;
        done += static_cast<std::size_t>(w);
    }
    return true;
}

LoopbackListener::LoopbackListener() {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves the port at 0, which lets the system choose a free one;
    // getsockname then reads back which it was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(m_fd, 8);
    socklen_t length = sizeof address;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
}

LoopbackListener::~LoopbackListener() {
    ::close(m_fd);
}

// Polling first keeps a test from hanging when no client connects. The caller must close the
// returned descriptor; the destructor closes only the listening socket.
int LoopbackListener::Accept(int seconds) {
    pollfd item{m_fd, POLLIN, 0};
    if (::poll(&item, 1, seconds * 1000) <= 0)
        return -1;
    return ::accept(m_fd, nullptr, nullptr);
}

void PrepareBlock(Comm_server_block* block, unsigned short port) {
    // Comes first, so nothing it resets can undo the settings below.
    ResetCommBlockTransport(block);
    std::strcpy(block->szServerAddress, "127.0.0.1");
    block->usServerPort = port;
    block->lRequestTimeout = 5000;
    block->iSocketKeepPeriod = 60;
    SetRequestTimeout(5000);
    // A failed ASSERT leaves only this helper; the calling test continues unless it checks for a
    // fatal failure itself.
    ASSERT_EQ(block->ResolveAddress(), 0);
}

ISymmetricSeal* MakePeerSeal(int sealType, int symmetricAlgorithm, Bytes const& material) {
    VQCRYPTO_STATUS code = 0;
    ISymmetricSeal* seal = CreateSymmetricSeal(
        sealType, symmetricAlgorithm, static_cast<std::uint32_t>(material.size()), material.data(),
        GetTransportCryptoProvider(), 2, &code);
    // Not fatal: on failure the status is printed and the caller still receives the null pointer.
    EXPECT_NE(seal, nullptr) << code;
    return seal;
}

int AttachSocketPair(Comm_server_block* block, int* field) {
    int pair[2];
    // The two ends are already connected, so no listener, port or address is needed. On failure
    // the block is left as it was.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
        return -1;
    *field = pair[0];
    block->bOpen = 1;
    block->lRequestTimeout = 5000;
    SetRequestTimeout(5000);
    // The caller owns this end and has to close it.
    return pair[1];
}

// Read when TestUnlockSlot runs, so set it before the call that may meet a locked user and keep
// the record alive until that call returns.
LogonRequestInfo* g_TestUnlockInfo = nullptr;

int TestUnlockSlot(UIContext*, Comm_server_block* block) {
    VQSVCInfoSTC info{};
    info.lSize = sizeof info;
    info.pCommBlock = block;
    info.pClientAppInfo = GetNimbetClientAppInfo();
    // Every field ends with the block's separator, the last one too: for alice, "0=UnlockServ",
    // separator, "102=alice", separator.
    std::string request = std::string("0=UnlockServ") + block->szSeparator +
                          "102=" + block->UserName.GetAscii() + block->szSeparator;
    UITSOutput output;
    UITSOutputInit(&output);
    long const result = UITSServ(&info, nullptr, request, 0, &output, &UnlockCommFunction,
                                 g_TestUnlockInfo, 0, kServiceUserUnlock, nullptr);
    UITSOutputFree(&output);
    return result == 0 ? 0 : -1;
}

long PasswordLogon(Comm_server_block* block, CQZGI18NString& user, CQZGI18NString& password,
                   char const* name, char const* secret, std::int32_t options, LogonResult* result,
                   bool keepOtherSessions, CQZGI18NString const* newPassword) {
    user.SetAscii(name, -2);
    password.SetAscii(secret, -2);
    // This record ends with the call but points to the caller's strings, which is why they are
    // passed in by reference instead of being created here.
    LogonRequestInfo info;
    info.pUserName = &user;
    info.Material.pUserName = &user;
    info.Material.pPassword = &password;
    info.bOptions = options;
    info.pNewPassword = newPassword;
    return UITSLogon(block, "TestVault", nullptr, &info, result, keepOtherSessions, "CLI");
}

void ReceiveToMemory(FileReceiveParms& parms, char** content, std::int64_t* length) {
    parms.iTargetKind = RECEIVE_TO_MEMORY;
    parms.ppContent = content;
    parms.plContentLength = length;
}

std::string TakeContent(char*& content, std::int64_t length) {
    if (content == nullptr)
        return "";
    std::size_t const size = static_cast<std::size_t>(length);
    // Copies the text before the wipe. For the five bytes "ab\0cd" the result is "ab", yet all
    // five are wiped below.
    std::string const text(content, strnlen(content, size));
    OPENSSL_cleanse(content, size);
    void* raw = content;
    TaggedFree(&raw);
    // The pointer is a reference, so the caller's own variable becomes null and a second call
    // returns an empty text.
    content = nullptr;
    return text;
}

VqsvcFileFetchInfoNG FetchInput(char const* safe, char const* folder, char const* name,
                                FileReceiveParms* parms, char* details, std::int64_t size) {
    // A name longer than the buffer is cut to size - 1 characters and still terminated.
    std::snprintf(details, static_cast<std::size_t>(size), "%s", name);
    VqsvcFileFetchInfoNG fetch{};
    fetch.lSize = sizeof fetch;
    fetch.pszSafeName = safe;
    fetch.pszFolder = folder;
    fetch.pszFileName = name;
    fetch.lRequestId = -1;
    // The request keeps plain pointers, so the transfer record, the details buffer and the name
    // texts must outlive its use.
    fetch.pTransfer = parms;
    fetch.pDetails = details;
    fetch.lDetailsSize = size;
    return fetch;
}

std::string FetchedBytes(VQSVCInfoSTC* info, char const* safe, char const* folder,
                         char const* name) {
    char* content = nullptr;
    std::int64_t length = 0;
    FileReceiveParms parms;
    ReceiveToMemory(parms, &content, &length);
    char buffer[8192];
    VqsvcFileFetchInfoNG fetch = FetchInput(safe, folder, name, &parms, buffer, sizeof buffer);
    fetch.bSkipScan = 1;
    if (VQSVCFileFetch(info, &fetch) != 0)
        return std::string("<fetch failed: ") + info->pCommBlock->szErrorText + ">";
    // Built from the length, so NUL bytes inside the file are kept, unlike in TakeContent.
    std::string bytes(content, static_cast<std::size_t>(length));
    OPENSSL_cleanse(content, static_cast<std::size_t>(length));
    void* raw = content;
    TaggedFree(&raw);
    return bytes;
}
