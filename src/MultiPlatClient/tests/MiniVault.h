#pragma once
// A small Vault for the transport's tests, written from the wire layouts:
// it reads and writes the messages of the control connection byte by byte
// (the 1.41 header of a logon, the 5.00 header and 2.50 blocks of a logged-on
// 9.80 Vault), plays the server side of the password key agreement and the
// session records, and answers with end blocks it builds by hand. Each test
// scripts it on a PeerThread; failures are reported with gtest assertions.

#include "Owbglbl/BinVersionInfo.h"
#include "TransportTestSupport.h"

#include <cstdint>
#include <memory>
#include <string>

class ISymmetricSeal;

struct MiniRequest {
    std::int32_t sessionWord = 0;
    std::int64_t totalLengthWire = 0;
    std::int64_t operation = 0;
    std::string userName;
    std::int64_t blockCount = 0;
    Bytes headerBytes;  // the clear header as it travelled (unsealed)
    Bytes blockBytes;   // the clear blocks
    std::string text;   // the first block's request text
    Bytes ticket;       // the first block's 16-byte ticket
    bool ok = false;
};

class MiniVault {
public:
    // Accepts the next connection and reads its first 4 bytes.
    int Accept(std::int32_t* firstWord, int seconds = 10);

    // A logon request: session word -1 already read, 1.41 header and block in
    // clear.
    MiniRequest ReadLogonRequest(int fd);
    // A request of a logged-on session (the session word already read).
    MiniRequest ReadSealedRequest(int fd, std::int32_t sessionWord);

    // Headers: 1.41 layout before the logon's session record, else 5.00.
    static Bytes Header141(std::int64_t operation, std::int32_t sessionWord,
                           std::int32_t transferWord, std::string const& user);
    static Bytes Header500(std::int64_t wireLength, std::int32_t sessionWord,
                           std::int64_t operation, std::string const& user,
                           std::int32_t transferWord, std::int32_t trailer, std::int32_t blocks);
    // An end block at 9.80 (38 bytes).
    static Bytes EndBlock980(std::int32_t rc, std::string const& error, std::int32_t records,
                             std::int32_t outputSize, std::int32_t transactionId);
    // The compression header of method 2 and the run-length coding of
    // `plain` (literal blocks only).
    static Bytes RunLengthBody(Bytes const& plain);

    // Sends a final answer of `plain` (before compression), sealed with the
    // session seal (in clear when `clear` is set).
    bool SendAnswer(int fd, Bytes const& plain, std::string const& user, int blocks = 1,
                    bool clear = false);
    // Sends an interim header (318).
    bool SendStatus(int fd, std::string const& user, std::int32_t transaction);

    // The logon's data connection: session info, key agreement, session
    // record. `wrongProof` sends a proof off by one bit. The session info
    // names `capabilities` and the Vault `version` (9.80 by default; a
    // logon past the session info speaks 9.80 whatever it says).
    bool PlayLogonData(int fd, std::string const& user, std::string const& password,
                       char cipherSuite, bool wrongProof = false,
                       std::string const& capabilities = "UP",
                       BINVERSIONINFO const& version = VERSION_9_80);

    // The unlock's data connection: the key agreement, then the new key
    // under the authentication seal; the session seal changes to it.
    bool PlayUnlockData(int fd, std::string const& user, std::string const& password);

    // The whole logon: request, 316, data connection, final 304.
    bool PlayLogon(std::string const& user, std::string const& password, char cipherSuite,
                   MiniRequest* request = nullptr);

    unsigned short Port() const { return m_listener.Port(); }
    ISymmetricSeal* SessionSeal() const { return m_session.get(); }
    int Control() const { return m_control; }
    void CloseControl();
    Bytes const& SessionKey() const { return m_sessionKey; }
    static constexpr std::int16_t kUserIndex = 5;
    static constexpr std::int32_t kTicket = 5;

private:
    LoopbackListener m_listener;
    // The key agreement on a data connection; the authentication seal.
    std::unique_ptr<ISymmetricSeal> KeyAgreement(int fd, std::string const& user,
                                                 std::string const& password, bool wrongProof);
    std::unique_ptr<ISymmetricSeal> m_session;
    int m_sealType = 2;
    Bytes m_sessionKey;
    int m_control = -1;
};

// Little-endian and big-endian 4-byte values, as the layouts spell them.
Bytes LE32(std::int64_t value);
Bytes BE32(std::int64_t value);
Bytes Text(std::string const& text, std::size_t width);
Bytes Cat(std::initializer_list<Bytes> parts);
