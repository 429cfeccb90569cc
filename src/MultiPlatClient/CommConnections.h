#pragma once
// The socket layer of the Vault client transport: the control connection
// (requests and answers) and the data connection (file content, logon
// records) of a Vault session, address resolution, the close modes, the
// communication error texts, the network-speed presets of the file transfer,
// the parameter-file reader and the comparisons of the Vault's version.
//
// Every operation works on one Comm_server_block, directly or through a
// CommCallContext, and leaves its failure text in the block's error text.
// Results: 0 success, else the codes named below. Nothing here takes a lock:
// a block serves one request at a time (the session layer serialises).
// A block with an enabled proxy connects to the proxy and tunnels through
// it (CommProxy.h); an HTTP-wrapped session wraps every send (CommFraming.h).

#include "MultiPlatClient/Comm_server_block.h"
#include "Owbglbl/BinVersionInfo.h"

#include <cstddef>
#include <cstdint>

// The context of one socket operation; owned by the caller (on its stack).
struct CommCallContext {
    Comm_server_block* pBlock;
    std::int32_t iTimeout;  // seconds
    std::int32_t bRawSend;  // send the bytes as they are (around the greeting)

    // HTTP-wrapped sessions (CommFraming.cpp). Writes the POST envelope of a
    // `bodyLength`-byte body (null: none) and the body into `output`; with
    // the HTTP/1.0 flag the connection of `kind` is opened anew first. 0;
    // -1 without a block or when the envelope does not fit `capacity` (an
    // envelope with a line left out would mislead the front end); minus the
    // magnitude of a failed reconnect.
    long ClientWrapSendBuffer(void const* body, long bodyLength, char* output, long capacity,
                              long* outLength, long kind);
    // Sends on the data connection an envelope without body that announces
    // `contentLength` bytes of file content (sent plainly afterwards). The
    // count of header bytes sent, or -1.
    long SendDataConnectionHttpHeader(long contentLength);
};

// Socket kinds (bits).
enum : long { COMM_SOCKET_CONTROL = 1, COMM_SOCKET_DATA = 2 };

// Close modes: 0 always; 1 only on HTTP-wrapped or HTTP/1.0 sessions; any
// other only with the HTTP/1.0 flag.
enum : long { COMM_CLOSE_ALWAYS = 0, COMM_CLOSE_HTTP = 1, COMM_CLOSE_HTTP10 = 2 };

// The 78-byte fixed greeting some Vault front ends expect first on a new
// connection. It has the form of an old TLS client hello but is only a fixed
// prologue: nothing is negotiated and it protects nothing.
inline constexpr std::size_t COMM_GREETING_SIZE = 78;
extern const unsigned char COMM_GREETING[COMM_GREETING_SIZE];

// Makes sure the connection of `kind` is open and usable (reconnecting when
// it expired, died or holds unread bytes), binding a new data connection to
// the control connection's local address. 0, -1, 507, 510, 511, 515, 516, or
// the greeting send's code.
long ClientConnect(long kind, CommCallContext* context);
// Connects `socket` with the request time-out and leaves it blocking.
long ConnectNonBlocking(Comm_server_block* block, int socket, sockaddr const* remote,
                        unsigned remoteLength, sockaddr* local, unsigned localLength,
                        char* errorText);
// Closes every socket of the block and clears its open flag; 523 when the
// block is not open.
long Xtcpcls(Comm_server_block* block);
// Closes the sockets of `kinds` subject to `mode`; -1 without a block.
int ClientCloseSocket(int kinds, CommCallContext* context, long mode);
// A socket of the block goes through ClientCloseSocket; any other socket is
// closed at once.
long ClientCloseSocketBySocket(int socket, CommCallContext* context, long mode);
// Closes a descriptor; used from another thread to end a pending receive.
void ExternalCloseSocket(int socket);

// Transport fields of a block back to their start values.
void ResetCommBlockTransport(Comm_server_block* block);
// "LOG" and the Vault id (at most 40 characters) into `out`; the length.
int GetVaultMutexName(Comm_server_block* block, char* out, unsigned capacity);
// Server name, port, user, password and request time-out from a parameter
// file; 0 or 522. A file that holds a password must be accessible by its
// owner alone; the password never stays in the reader's buffers.
long ReadCommParameterFile(Comm_server_block* block, char const* path);
int IsCommBlockFlagSet(Comm_server_block* block);

// 1 newer, 0 equal, -1 older (wildcard parts skipped).
int CompareVaultVersion(Comm_server_block* block, BINVERSIONINFO const* version);
#define COMM_VERSION_COMPARISONS(X) \
    X(1_41, VERSION_4_1)            \
    X(1_50, VERSION_1_50)           \
    X(1_60, VERSION_1_60)           \
    X(2_00, VERSION_2_00)           \
    X(2_50, VERSION_2_50)           \
    X(3_00, VERSION_3_00)           \
    X(3_10, VERSION_3_10)           \
    X(3_10SR1, VERSION_3_10SR1)     \
    X(3_50, VERSION_3_50)           \
    X(4_00, VERSION_4_00)           \
    X(4_10, VERSION_4_10)           \
    X(4_50, VERSION_4_50)           \
    X(4_60, VERSION_4_60)           \
    X(5_00, VERSION_5_00)           \
    X(5_50, VERSION_5_50)
#define COMM_VERSION_COMPARE_DECL(suffix, constant) \
    int CompareVaultVersion##suffix(Comm_server_block* block);
COMM_VERSION_COMPARISONS(COMM_VERSION_COMPARE_DECL)
#undef COMM_VERSION_COMPARE_DECL

// Network-speed presets of the file transfer.
void SetDefaultNetworkPerformance(Comm_server_block* block);
void SetHighPerformanceNetwork(Comm_server_block* block, int setFirst);
void SetLowPerformanceNetwork(Comm_server_block* block, int setFirst);
int IsLowPerformanceNetwork(double kilobytesPerSecond);
int IsNetworkPerformancePreset(Comm_server_block* block);

// The error text from `format`: filled with `code` and the system error
// number (-1: errno) when it holds "%d", else as it stands; then traced.
// A null format leaves the buffer as it is.
long FormatCommError(char* errorText, char const* format, long code, char const* file, int line,
                     long systemError);
// printf into the error text (at most capacity - 1 characters), then traced.
long FormatCommMessage(char* errorText, std::size_t capacity, char const* format, ...)
    __attribute__((format(printf, 3, 4)));
// The transport's trace point; writes nothing in this system.
void UITSTrace(int level, char const* file, int line, char const* format, ...)
    __attribute__((format(printf, 4, 5)));
