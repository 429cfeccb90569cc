#pragma once
// Comm_server_block: the whole client-side state of one Vault session at the
// wire level: where the Vault is, the session's sockets and their expiry
// times, the time-outs, the proxy settings, the session seal and its key
// material, the identity the Vault gave the session at logon (user index,
// ticket, Vault id), the Vault's protocol version and separator, the last
// error texts, the file-transfer counts and the option flags. Every transport
// operation takes the block of its session and leaves its failure text in
// szErrorText.
//
// Ownership. The session layer creates one block per Vault session and
// destroys it after logoff. The block shares the ownership of its seal: a
// child block made by CopyFrom without the seal holds the same seal object as
// its parent (shared_ptr), so either block may drop its share (ReleaseSeal,
// InstallSealFromKey, destruction) without leaving the other with a dangling
// seal. The sockets are closed only by the close operations of
// CommConnections.h, never by the destructor. The parent block is not owned.
//
// Secrets. The session key, the parameter-file password and the proxy
// password are never logged or shown; the destructor and ReleaseSeal wipe the
// key, and the export image leaves the session key, the ticket and both
// passwords out.
//
// Threads. One call at a time per block (the session layer serialises). Two
// fields are written from other threads while a call runs: bForceStopTransaction
// (atomic) and, through ExternalCloseSocket, the sockets.
//
// Failure: the operations below return codes and never throw, except that the
// Unicode strings may raise their own exceptions when the layer is not started.

#include "Cryptolib/ISymmetricSeal.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Owbglbl/BinVersionInfo.h"
#include "Owbglbl/VQTransportRecords.h"

#include <netinet/in.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

struct vqcrypto_rng_handle;

// Proxy types of a Vault definition.
enum EQZGProxyType : std::uint8_t {
    PROXY_TYPE_SOCKS4 = 0,
    PROXY_TYPE_SOCKS5 = 1,
    PROXY_TYPE_HTTPS = 2,
    PROXY_TYPE_HTTP = 3,
    PROXY_TYPE_NOPROXY = 4,
};

// The proxy record of a connection block (filled by the session layer from
// the Vault definition; the proxy handshakes come with the proxy work).
struct ProxySettings {
    std::int64_t lSize;      // the record's own size, set by ResetCommBlockTransport
    std::uint32_t bEnabled;  // a proxy type other than NOPROXY is configured
    std::uint8_t ucType;     // EQZGProxyType
    char szAddress[257];     // host name or dotted IPv4 address
    std::uint16_t usPort;    // host order
    char szUserName[50];
    char szPassword[50];        // a secret: sent only to the proxy
    sockaddr_in SocketAddress;  // resolved by ResolveAddress
    std::int32_t bAuthRequired;
    char szScheme[12];        // "Basic", "NTLM" or empty
    std::uint32_t uiStatus;   // result of the last handshake (401, 407 matter)
    char szDiagnostic[1024];  // the proxy's last reply text
    char szDomain[256];       // NTLM domain
};

// Option flags of a connection block.
enum : std::uint32_t {
    COMM_OPTION_SETMODE = 0x1,  // set and cleared by the SetMode service call
    COMM_OPTION_PREAUTH = 0x2,  // pre-authentication secured session
    COMM_OPTION_TRUST_SELF_SIGNED = 0x4,
    COMM_OPTION_SELF_SIGNED_RADIUS = 0x8,
};

// Session types.
enum : std::uint32_t { COMM_SESSION_TCP = 0, COMM_SESSION_HTTP = 1 };

inline constexpr std::size_t COMM_ERROR_TEXT_SIZE = 257;
inline constexpr std::size_t COMM_SESSION_KEY_SIZE = 80;
inline constexpr std::size_t COMM_TICKET_SIZE = 16;
inline constexpr std::size_t COMM_VAULT_ID_SIZE = 40;
inline constexpr std::size_t COMM_TRANSFER_COUNT_COUNT = 5;
// The seal role of the client side of a Vault session.
inline constexpr int COMM_SEAL_ROLE_CLIENT = 1;

// Every field of a block that is copied as a value: all but the seal, the
// three Unicode strings and the force-stop flag.
struct CommBlockPlainFields {
    char szServerAddress[256];
    char szVaultId[COMM_VAULT_ID_SIZE];  // not terminated when all 40 are used
    std::uint16_t usServerPort;
    std::uint16_t usLocalPort;
    std::int64_t lRequestTimeout;  // milliseconds
    sockaddr_in LocalAddress;
    sockaddr_in RemoteAddress;
    int iControlSocket;  // 0 = none
    int iOutputSocket;   // 0 = none
    std::int64_t lTransactionId;
    std::uint8_t bOpen;
    std::int64_t tLastActivity;
    std::uint32_t bRelogon;
    char szErrorText[COMM_ERROR_TEXT_SIZE];
    char szParmFilePassword[9];                       // a secret
    unsigned char SessionKey[COMM_SESSION_KEY_SIZE];  // a secret
    std::int32_t iSymmetricAlgorithm;
    std::int32_t iHashAlgorithm;
    char szTicket[COMM_TICKET_SIZE + 1];
    std::int64_t lUserIndex;
    std::int64_t lAuthMethod;
    std::int64_t lAuthValue;
    ProxySettings Proxy;
    VAULT_SESSION_INFO SessionInfo;
    class Comm_server_block* pParent;  // not owned
    std::uint32_t bLoggedOff;
    char szSeparator[5];
    int iDataSocket;  // 0 = none
    std::uint32_t uiSessionType;
    std::int64_t tControlExpiry;
    std::int64_t tDataExpiry;
    std::int32_t iSocketKeepPeriod;  // seconds
    std::uint32_t bHttp10;
    std::int64_t lTransferCounts[COMM_TRANSFER_COUNT_COUNT];
    std::uint32_t bGreeting;
    std::uint32_t uiOptionFlags;
    char szCTLFileName[256];
    std::uint32_t bDataNoDelay;
    std::uint32_t bStrictTimeout;
    std::int64_t lMaxServiceDuration;  // milliseconds; <= 0: no bound
    std::uint32_t uiCurrentService;
    std::uint8_t bCapability;     // Vault 7.00+ announcing Unicode credentials
    std::uint8_t bSessionMarker;  // a LONGBE -3 precedes each request and ticket
    // A header that a transfer's status polling read and that was no status
    // header (the final answer's, which the Vault may send the moment the
    // data phase ends): the exchange takes it before reading the socket.
    std::uint8_t bPendingHeader;
    PROCESS_HEADER PendingHeader;
};

class Comm_server_block : public CommBlockPlainFields {
public:
    // Empty strings, every other field zero, the maximum service duration -1.
    Comm_server_block();
    Comm_server_block(Comm_server_block const&) = delete;
    Comm_server_block& operator=(Comm_server_block const&) = delete;
    // Wipes the session key and drops the block's share of the seal.
    virtual ~Comm_server_block();

    // Copies every plain field of `source` into `target`; the target then
    // shares the source's seal. Used by the three operations below.
    static void CopyPlainFields(Comm_server_block* target, Comm_server_block const* source);
    // Drops the own seal, copies the plain fields, the Vault error message and
    // the user name. With `withSeal` and a seal in the source the target gets a
    // clone of it (result: the clone's code); otherwise it shares the source's
    // seal (result 0).
    int CopyFrom(Comm_server_block const* source, bool withSeal);
    // Empties the Vault error message and the error text.
    void ClearError();
    // When the key size of the block's symmetric algorithm is known and
    // `length` reaches it: copies `length` (at most 80) bytes into the session
    // key and replaces the block's seal with a new one made from the 80-byte
    // session key (seal type from the Vault's version and cipher suite byte).
    // Result: the key-size query's code, the seal creation's code, or 0
    // (also when `length` is too short: nothing is installed then).
    int InstallSealFromKey(unsigned length, unsigned char const* key,
                           vqcrypto_rng_handle* provider);
    // The transfer counts as the session layer stores them (records per send
    // in the low 16 bits of the first count, chunk count in the high 16).
    void NormalizeTransferCounts();
    // Drops the block's share of the seal.
    void ReleaseSeal();
    // Fills the remote, proxy and local addresses from the block's texts and
    // marks the block open (CommConnections.cpp); 0 or 518.
    long ResolveAddress();

    // The seal in use (null: none).
    ISymmetricSeal* GetSeal() const { return m_Seal.get(); }
    // Makes `seal` (owned from now on, may be null) the block's seal.
    void SetSeal(ISymmetricSeal* seal) { m_Seal.reset(seal); }
    void ShareSealOf(Comm_server_block const* other) { m_Seal = other->m_Seal; }

    // Export image: the plain fields with the secrets zeroed (session key,
    // ticket, parameter-file password, proxy password), then the Vault error
    // message, one 0x1F and the user name (8-bit, NUL-terminated).
    int GetExportSize();
    // -1 (nothing written) when `size` is below GetExportSize(), else 0.
    int Export(int size, char* buffer);
    // Takes the plain fields and the two texts from an image of Export. The
    // block keeps its own seal and session key (an image carries neither);
    // the caller installs the session's key material before use
    // (SetSessionKeyMaterial). Result 0.
    int Import(char const* buffer);

    CQZGI18NString VaultErrorMessage;
    CQZGI18NString UserName;
    CQZGI18NString ExportText;
    std::atomic<std::uint32_t> bForceStopTransaction{0};

private:
    std::shared_ptr<ISymmetricSeal> m_Seal;
};

// The Vault version inside the session information.
BINVERSIONINFO* GetCommBlockVaultVersion(Comm_server_block* block);
char* GetCommBlockSeparator(Comm_server_block* block);
char* GetCommBlockErrorText(Comm_server_block* block);
// 1 for a Vault older than 9.70, else 3 (the content digest algorithm).
int GetVaultFeatureLevel(Comm_server_block* block);

// The process-wide random handle every seal of the transport gets. Set once
// by the session layer at start-up, before any session is made.
void SetTransportCryptoProvider(vqcrypto_rng_handle* provider);
vqcrypto_rng_handle* GetTransportCryptoProvider();

// Sets the block's error text from a format (at most 256 characters kept).
void SetCommErrorText(Comm_server_block* block, char const* format, ...)
    __attribute__((format(printf, 2, 3)));
