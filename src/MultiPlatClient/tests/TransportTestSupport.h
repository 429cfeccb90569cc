#pragma once
// Shared pieces of the transport's tests: the process start (Unicode layer,
// protocol role client, keyword texts, cryptography library and the
// transport's random handle), hex helpers, a loopback TCP listener and a
// peer thread that plays the Vault's side of a socket.

#include "MultiPlatClient/CommConnections.h"
#include "MultiPlatClient/VQSVCFileFetch.h"
#include "MultiPlatClient/VQSVCLocations.h"
#include "WireCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using Bytes = std::vector<unsigned char>;

// The station "WS1" of the station calls' tests: 3 violations, from hour -1
// to 22, expiry 100, authentication type -3.
inline VqsvcStationDetails SampleStation() {
    VqsvcStationDetails station{};
    std::strcpy(station.szDescription, "WS1");
    station.lMaxViolations = 3;
    station.FromHour = -1;
    station.ToHour = 22;
    station.Expdt = 100;
    station.AuthType = -3;
    return station;
}

// Bytes from hex text (blanks and line breaks ignored).
Bytes FromHex(std::string const& hex);
std::string ToHex(unsigned char const* data, std::size_t length);
inline std::string ToHex(Bytes const& data) {
    return ToHex(data.data(), data.size());
}

// The values of a "name hex" file of tests/data.
std::string DataFile(std::string const& name);
Bytes VectorValue(std::string const& file, std::string const& name);

// Exactly n bytes from a socket (empty on end or error).
Bytes ReadExactly(int fd, std::size_t n);
bool WriteAll(int fd, void const* data, std::size_t n);
inline bool WriteAll(int fd, Bytes const& data) {
    return WriteAll(fd, data.data(), data.size());
}

// A listening TCP socket on 127.0.0.1 with a free port.
class LoopbackListener {
public:
    LoopbackListener();
    ~LoopbackListener();
    unsigned short Port() const { return m_port; }
    // The next connection (-1 after `seconds` without one).
    int Accept(int seconds = 10);

private:
    int m_fd = -1;
    unsigned short m_port = 0;
};

// A block set up for 127.0.0.1:port, resolved, time-out 5 seconds.
void PrepareBlock(Comm_server_block* block, unsigned short port);

// Runs `body` on its own thread, with the random stream of the test's next
// lane (WireCapture.h); joins on destruction.
class PeerThread {
public:
    explicit PeerThread(std::function<void()> body)
        : m_thread([body = std::move(body), lane = WireCaptureNextLane()] {
              WireCaptureEnterLane(lane);
              body();
          }) {}
    ~PeerThread() {
        if (m_thread.joinable())
            m_thread.join();
    }
    void Join() { m_thread.join(); }

private:
    std::thread m_thread;
};

// One end of a socket pair becomes the block's socket `field` (control or
// data); the block is open, the request time-out 5 seconds. Returns the
// other end, the test's peer.
int AttachSocketPair(Comm_server_block* block, int* field);

// A password logon of `name` with `secret` on `block` ("TestVault", client
// id "CLI"): `user` and `password` are set from the texts and must be kept
// by the caller for the session; with `newPassword`, the logon changes the
// password to it. UITSLogon's result.
class CQZGI18NString;
struct LogonResult;
long PasswordLogon(Comm_server_block* block, CQZGI18NString& user, CQZGI18NString& password,
                   char const* name, char const* secret, std::int32_t options = 0,
                   LogonResult* result = nullptr, bool keepOtherSessions = false,
                   CQZGI18NString const* newPassword = nullptr);

// The user-interface unlock slot of the tests: the unlock service
// ("UnlockServ" for the block's user) with the unlock exchange, whose logon
// parameters are g_TestUnlockInfo.
struct LogonRequestInfo;
extern LogonRequestInfo* g_TestUnlockInfo;
struct UIContext;
int TestUnlockSlot(UIContext* context, Comm_server_block* block);

// A seal of the Vault's side (role 2) from key material.
class ISymmetricSeal;
ISymmetricSeal* MakePeerSeal(int sealType, int symmetricAlgorithm, Bytes const& material);

// Makes `parms` receive into memory: the content (a tagged allocation) into
// *content, its length into *length.
void ReceiveToMemory(FileReceiveParms& parms, char** content, std::int64_t* length);
// The text of a received content (up to its first NUL); the content is wiped,
// freed and set to null. Empty for null.
std::string TakeContent(char*& content, std::int64_t length);

// A file fetch of safe\folder\name (no request id) with the transfer record
// `parms`; the details buffer (`size` bytes) gets the name.
VqsvcFileFetchInfoNG FetchInput(char const* safe, char const* folder, char const* name,
                                FileReceiveParms* parms, char* details, std::int64_t size);
// Every byte of safe\folder\name as a fetch into memory brings it (no
// scan), or "<fetch failed: " and the error text ">".
std::string FetchedBytes(VQSVCInfoSTC* info, char const* safe, char const* folder,
                         char const* name);
